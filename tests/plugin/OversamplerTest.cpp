#include "plugin/Oversampler.h"
#include "services/Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace
{

// The block path of the engine with the bands left out: up, copy to the output buffers, down, and a silent
// block whenever the down-sampled count is not the host block's.
void ProcessThrough(COversampler& os, double** in, double** out, int n)
{
  const int m = os.Upsample(in, n, 2);
  for (int c = 0; c < 2; ++c)
    if (m > 0) std::copy(os.GetUpsampled()[c], os.GetUpsampled()[c] + m, os.GetOutputBuffers()[c]);
  const int count = os.Downsample(m, 2);
  for (int c = 0; c < 2; ++c)
  {
    if (count == n)
      std::copy(os.GetDownsampled()[c], os.GetDownsampled()[c] + n, out[c]);
    else
      std::fill(out[c], out[c] + n, 0.0);
  }
}

// Runs a stereo signal through in blocks of random size up to blockSize; returns the left output.
std::vector<double> RunBlocks(COversampler& os, const std::vector<double>& left, const std::vector<double>& right,
                              int blockSize, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> len(1, blockSize);
  std::vector<double> outL(left.size()), outR(left.size());
  size_t pos = 0;
  while (pos < left.size())
  {
    const int n = std::min<int>(len(rng), static_cast<int>(left.size() - pos));
    double* in[2] = {const_cast<double*>(left.data() + pos), const_cast<double*>(right.data() + pos)};
    double* out[2] = {outL.data() + pos, outR.data() + pos};
    ProcessThrough(os, in, out, n);
    pos += n;
  }
  return outL;
}

std::vector<double> Noise(int n, unsigned seed)
{
  std::mt19937 rng(seed);
  std::normal_distribution<double> d(0.0, 0.3);
  std::vector<double> v(n);
  for (double& x : v)
    x = d(rng);
  return v;
}

// Lag (0..maxLag) at which y best matches x, by direct cross-correlation.
int CrossCorrelationLag(const std::vector<double>& x, const std::vector<double>& y, int maxLag)
{
  int best = -1;
  double bestValue = -1e300;
  for (int lag = 0; lag <= maxLag; ++lag)
  {
    double s = 0.0;
    for (size_t i = lag; i < y.size(); ++i)
      s += y[i] * x[i - lag];
    if (s > bestValue)
    {
      bestValue = s;
      best = lag;
    }
  }
  return best;
}

TEST(Oversampler, FactorFromModeCoversEveryMode)
{
  const int expected[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
  for (int mode = 0; mode <= 8; ++mode)
    EXPECT_EQ(OSFactorFromMode(mode), expected[mode]);
  EXPECT_EQ(OSFactorFromMode(-1), 1);
  EXPECT_EQ(OSFactorFromMode(9), 1);
  EXPECT_EQ(OSFactorFromMode(kOS2x), 2);
  EXPECT_EQ(OSFactorFromMode(kOS4x), 4);
}

TEST(Oversampler, ReportedLatencyIsTheCrossCorrelatedRoundTrip)
{
  // White noise through the block path: the delay that maximises the cross-correlation is the latency the
  // plug-in reports, and the delayed input comes back sample for sample.
  for (double fs : {44100.0, 48000.0, 96000.0, 192000.0})
  {
    for (int mode : {kOS2x, kOS4x})
    {
      const int factor = OSFactorFromMode(mode);
      COversampler os;
      os.Init(factor, 4, fs, 512, 2, 2, 2);
      const int latency = CalcTotalLatency(os, mode, kZeroLatency, 0);
      ASSERT_EQ(latency, os.GetLatency(factor));
      ASSERT_GT(latency, 0);
      const int length = 3 * latency + 6000;
      const std::vector<double> left = Noise(length, 1), right = Noise(length, 2);
      const std::vector<double> out = RunBlocks(os, left, right, 512, 3);
      EXPECT_EQ(CrossCorrelationLag(left, out, latency + 200), latency) << fs << " x" << factor;
      // Transparent apart from the white noise's share above the pass band.
      double err = 0.0, ref = 0.0;
      for (int i = 2 * latency + 512; i < length; ++i)
      {
        err += (out[i] - left[i - latency]) * (out[i] - left[i - latency]);
        ref += left[i - latency] * left[i - latency];
      }
      EXPECT_LT(err / ref, 0.12) << fs << " x" << factor;
    }
  }
}

TEST(Oversampler, PassBandSignalComesBackDelayedByTheLatency)
{
  // A sine below the transition band: after the latency the output is the input, to -120 dB.
  for (double fs : {44100.0, 96000.0})
  {
    COversampler os;
    os.Init(4, 4, fs, 256, 2, 2, 2);
    const int latency = os.GetCurrentLatency();
    const int length = 3 * latency + 3000;
    std::vector<double> sine(length);
    for (int i = 0; i < length; ++i)
      sine[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 15000.0 * i / fs);
    const std::vector<double> out = RunBlocks(os, sine, sine, 256, 4);
    double maxErr = 0.0;
    for (int i = 3 * latency; i < length; ++i)
      maxErr = std::max(maxErr, std::fabs(out[i] - sine[i - latency]));
    EXPECT_LT(maxErr, 1e-6) << fs;
  }
}

TEST(Oversampler, InitSetsUpBuffersAndTransitionBand)
{
  COversampler os;
  EXPECT_EQ(os.GetFactor(), -1);
  EXPECT_EQ(os.GetBlockSize(), -1);
  os.Init(2, 4, 48000, 512, 2, 2, 2);
  EXPECT_EQ(os.GetFactor(), 2);
  EXPECT_EQ(os.GetMaxFactor(), 4);
  EXPECT_EQ(os.GetUpInputLength(), 512);
  EXPECT_EQ(os.GetDownInputLength(), 2048);
  EXPECT_DOUBLE_EQ(os.GetTransBandPercent(), 10.0);
  for (int c = 0; c < 2; ++c)
  {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(os.GetInputBuffers()[c]) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(os.GetOutputBuffers()[c]) % 64, 0u);
  }
  os.Init(2, 4, 44100, 512, 2, 2, 2);
  EXPECT_DOUBLE_EQ(os.GetTransBandPercent(), 3.0);
  // The narrower band costs a longer filter, hence more latency.
  COversampler wide;
  wide.Init(2, 4, 48000, 512, 2, 2, 2);
  EXPECT_GT(os.GetLatency(2), wide.GetLatency(2));
  EXPECT_EQ(os.GetLatency(1), 0);
  EXPECT_EQ(os.GetLatency(8), 0); // not built
}

TEST(Oversampler, RebuildsOnlyOnBlockSizeOrIntegerRateChange)
{
  COversampler os;
  os.Init(2, 4, 48000.0, 512, 2, 2, 2);
  EXPECT_EQ(os.GetBuildCount(), 1);
  os.Init(2, 8, 48000.7, 512, 1, 1, 1); // channel counts, maximum factor, fraction of the rate
  EXPECT_EQ(os.GetBuildCount(), 1);
  EXPECT_EQ(os.GetMaxFactor(), 4);
  EXPECT_EQ(os.GetNumInputs(), 2);
  os.Init(2, 4, 48000.0, 256, 2, 2, 2);
  EXPECT_EQ(os.GetBuildCount(), 2);
  os.Init(2, 4, 44100.0, 256, 2, 2, 2);
  EXPECT_EQ(os.GetBuildCount(), 3);
  os.Init(2, 512, 96000.0, 256, 2, 2, 2); // above the limit: nothing changes
  EXPECT_EQ(os.GetBuildCount(), 3);
  EXPECT_EQ(os.GetSampleRate(), 44100.0);
}

TEST(Oversampler, SetFactorIgnoresFactorsAboveMaximumAndStartsFromSilence)
{
  COversampler os;
  os.Init(2, 4, 48000, 128, 2, 2, 2);
  os.SetFactor(8);
  EXPECT_EQ(os.GetFactor(), 2);

  // Run noise at 2x, switch to 4x: the first blocks are silent and the rest equals a fresh oversampler's.
  const std::vector<double> noise = Noise(4000, 5);
  RunBlocks(os, noise, noise, 128, 6);
  os.SetFactor(4);
  EXPECT_EQ(os.GetFactor(), 4);
  COversampler fresh;
  fresh.Init(4, 4, 48000, 128, 2, 2, 2);
  const std::vector<double> signal = Noise(3000, 7);
  const std::vector<double> a = RunBlocks(os, signal, signal, 128, 8);
  const std::vector<double> b = RunBlocks(fresh, signal, signal, 128, 8);
  const int latency = os.GetCurrentLatency();
  for (int i = 0; i < latency; ++i)
    ASSERT_EQ(a[i], 0.0);
  for (size_t i = 0; i < a.size(); ++i)
    ASSERT_EQ(a[i], b[i]);

  // A factor that is not a power of two runs unresampled.
  os.SetFactor(3);
  EXPECT_EQ(os.GetFactor(), 1);
  EXPECT_EQ(os.GetCurrentLatency(), 0);
}

TEST(Oversampler, FactorOnePassesBlocksUnchanged)
{
  COversampler os;
  os.Init(1, 4, 44100, 64, 2, 2, 2);
  const std::vector<double> noise = Noise(500, 9);
  const std::vector<double> out = RunBlocks(os, noise, noise, 64, 10);
  EXPECT_EQ(out, noise);
  EXPECT_EQ(CalcTotalLatency(os, kOSOff, kZeroLatency, 0), 0);
}

TEST(Oversampler, BlockLongerThanBlockSizeIsRefusedNotOverrun)
{
  COversampler os;
  os.Init(2, 4, 48000, 64, 2, 2, 2);
  std::vector<double> big(1000, 0.5);
  double* in[2] = {big.data(), big.data()};
  EXPECT_EQ(os.Upsample(in, 1000, 2), 0);
  EXPECT_EQ(os.Downsample(4 * 1000, 2), 0);
  // Without Init nothing is built: every call answers 0.
  COversampler empty;
  EXPECT_EQ(empty.Upsample(in, 16, 2), 0);
  EXPECT_EQ(empty.Downsample(32, 2), 0);
  EXPECT_EQ(empty.GetUpsampler(0), nullptr);
}

TEST(Oversampler, TotalLatencyAddsFilterModeLatencyAtProcessingRate)
{
  COversampler os;
  EXPECT_EQ(CalcTotalLatency(os, kOS2x, kZeroLatency, 0), 0); // factor -1 before Init
  os.Init(4, 4, 48000, 512, 2, 2, 2);
  const int l4 = os.GetLatency(4);
  // LinearPhase Max at 4x: N = 65536 at the processing rate, FIR latency 3 N, a quarter of it in host samples.
  EXPECT_EQ(CalcTotalLatency(os, kOS4x, kLinearPhaseMax, 3 * 65536), 49152 + l4);
  EXPECT_EQ(CalcTotalLatency(os, kOS4x, kZeroLatency, 3 * 65536), l4);
  EXPECT_EQ(CalcTotalLatency(os, kOS4x, -1, 3 * 65536), l4);
  // Integer division of an odd FIR latency.
  EXPECT_EQ(CalcTotalLatency(os, kOS4x, kMinimumPhaseEco, 1023), 255 + l4);
  os.SetFactor(2);
  EXPECT_EQ(CalcTotalLatency(os, kOS2x, kLinearPhaseEco, 1000), 500 + os.GetLatency(2));
}

struct FakePlug
{
  int host = -1;
  std::atomic<int> latency{0};
  std::atomic<int> calls{0};
  int GetHost() const { return host; }
  void SetLatency(int samples)
  {
    latency.store(samples);
    calls.fetch_add(1);
  }
};

TEST(Oversampler, ReportLatencyWaitsForTheHostAndRunsFromAnyThread)
{
  FakePlug plug;
  ReportLatency(plug, 123);
  EXPECT_EQ(plug.calls.load(), 0);
  plug.host = 2;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back(
        [&plug, t]
        {
          for (int i = 0; i < 1000; ++i)
            ReportLatency(plug, 100 + t);
        });
  for (std::thread& th : threads)
    th.join();
  EXPECT_EQ(plug.calls.load(), 3000);
  EXPECT_GE(plug.latency.load(), 100);
  EXPECT_LE(plug.latency.load(), 102);
}

} // namespace
