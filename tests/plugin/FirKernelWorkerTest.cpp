// Kernels built on the worker thread: a burst of requests is built once with the newest settings, and the
// finished kernels swap into running engines without a gap.

#include "plugin/FirKernelWorker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace
{
FirBandSet PeakBands(double gainDb)
{
  FirBandSet bands{};
  bands[0].type = kBandPeakA;
  bands[0].freqHz = 1000.0;
  bands[0].gainDb = gainDb;
  bands[0].Q = 1.0;
  bands[0].channelMode = kChannelLeft;
  bands[0].active = true;
  bands[1] = bands[0];
  bands[1].freqHz = 3000.0;
  bands[1].channelMode = kChannelSide;
  return bands;
}

// Engines as the FIR modes run them: unit kernels of N samples, FFT size 2N, primed with N zeros.
void PrimeEngines(CConvolutionEngine& lr, CConvolutionEngine& ms, int N)
{
  CImpulseBuffer unit;
  unit.SetNumChannels(2);
  unit.SetLength(N);
  unit.GetSamples(0)[0] = unit.GetSamples(1)[0] = 1.0;
  std::vector<double> zeros(static_cast<size_t>(N), 0.0);
  const double* prime[] = {zeros.data(), zeros.data()};
  for (CConvolutionEngine* e : {&lr, &ms})
  {
    e->LoadImpulse(&unit, 2 * N, 0, 0, false, false, true);
    e->AddInput(prime, N, 2);
  }
}

// Feeds a unit impulse on both channels and returns what comes out over the next 2N samples.
std::vector<std::vector<double>> ImpulseResponse(CConvolutionEngine& engine, int N)
{
  std::vector<double> in(static_cast<size_t>(2 * N), 0.0);
  in[0] = 1.0;
  const double* ptrs[] = {in.data(), in.data()};
  engine.AddInput(ptrs, 2 * N, 2);
  EXPECT_GE(engine.GetAvailable(2 * N, false), 2 * N);
  double** out = engine.GetOutputBuffers();
  std::vector<std::vector<double>> result = {std::vector<double>(out[0], out[0] + 2 * N),
                                             std::vector<double>(out[1], out[1] + 2 * N)};
  engine.ConsumeOutput(2 * N);
  return result;
}
} // namespace

// The worker starts its thread on Start or on the first request, not before; serials, waits and swaps work
// without it.
TEST(FirKernelWorker, ThreadStartsOnStartOrTheFirstRequest)
{
  CConvolutionEngine lr;
  CConvolutionEngine ms;
  PrimeEngines(lr, ms, 2048);
  {
    CFirKernelWorker worker;
    EXPECT_FALSE(worker.IsStarted());
    EXPECT_EQ(worker.Reserve(), 1u);
    worker.WaitIdle();
    EXPECT_EQ(worker.SwapInto(lr, ms, 2048, false), 0u);
    EXPECT_FALSE(worker.IsStarted());
    worker.Start();
    worker.Start();
    EXPECT_TRUE(worker.IsStarted());
  }
  CFirKernelWorker worker;
  const uint64_t serial = worker.Request(PeakBands(3.0), 48000.0, 2048, false);
  EXPECT_TRUE(worker.IsStarted());
  worker.WaitIdle();
  EXPECT_EQ(worker.SwapInto(lr, ms, 2048, false), serial);
}

TEST(FirKernelWorker, ThreadBurstOfRequestsIsBuiltOnceWithTheNewestSettings)
{
  constexpr int N = 16384;
  CFirKernelWorker worker;
  for (int i = 0; i <= 40; ++i)
    worker.Request(PeakBands(0.25 * i), 48000.0, N, true);
  worker.WaitIdle();
  EXPECT_EQ(worker.GetLastRequest(), 41u);
  EXPECT_GE(worker.GetBuildCount(), 1u);
  EXPECT_LE(worker.GetBuildCount(), 3u) << "a burst should not queue one rebuild per change";

  CConvolutionEngine lr;
  CConvolutionEngine ms;
  PrimeEngines(lr, ms, N);
  EXPECT_EQ(worker.SwapInto(lr, ms, N, true), 41u);
  EXPECT_EQ(worker.SwapInto(lr, ms, N, true), 0u) << "nothing new waits";

  // The engines now hold the kernels of the last request.
  CFirKernelBuilder builder;
  std::vector<std::vector<double>> expected(kNumFirKernels, std::vector<double>(N));
  double* ptrs[kNumFirKernels];
  for (int k = 0; k < kNumFirKernels; ++k)
    ptrs[k] = expected[static_cast<size_t>(k)].data();
  builder.Render(PeakBands(10.0), 48000.0, N, true, ptrs);
  // The engine drops kernel samples that fall below 2^-54 once scaled by 1/(2N), far below any audible level.
  const double tolerance = std::ldexp(2.0 * N, -54) + 1e-14;
  const auto lrOut = ImpulseResponse(lr, N);
  const auto msOut = ImpulseResponse(ms, N);
  for (int i = 0; i < N; ++i)
  {
    ASSERT_NEAR(lrOut[0][static_cast<size_t>(N + i)], expected[kKernelLeft][static_cast<size_t>(i)], tolerance) << i;
    ASSERT_NEAR(lrOut[1][static_cast<size_t>(N + i)], expected[kKernelRight][static_cast<size_t>(i)], tolerance) << i;
    ASSERT_NEAR(msOut[0][static_cast<size_t>(N + i)], expected[kKernelMid][static_cast<size_t>(i)], tolerance) << i;
    ASSERT_NEAR(msOut[1][static_cast<size_t>(N + i)], expected[kKernelSide][static_cast<size_t>(i)], tolerance) << i;
  }
}

TEST(FirKernelWorker, ThreadKernelsOfAnotherLengthWaitForTheCaller)
{
  CFirKernelWorker worker;
  CConvolutionEngine lr;
  CConvolutionEngine ms;
  PrimeEngines(lr, ms, 2048);
  EXPECT_EQ(worker.SwapInto(lr, ms, 2048, false), 0u);
  worker.Request(PeakBands(3.0), 48000.0, 4096, false);
  worker.WaitIdle();
  EXPECT_EQ(worker.SwapInto(lr, ms, 2048, false), 0u);
  EXPECT_EQ(lr.GetFftSize(), 4096);
  // After the caller's own length change the waiting kernels fit.
  PrimeEngines(lr, ms, 4096);
  EXPECT_EQ(worker.SwapInto(lr, ms, 4096, false), 1u);
}

// Kernels finished for settings that have moved on since (a newer request, or a build the caller made itself) are
// never swapped in, nor kernels of the other phase type of the same length.
TEST(FirKernelWorker, ThreadOnlyKernelsOfTheNewestSettingsAreSwappedIn)
{
  constexpr int N = 2048;
  CFirKernelWorker worker;
  CConvolutionEngine lr;
  CConvolutionEngine ms;
  PrimeEngines(lr, ms, N);

  const uint64_t first = worker.Request(PeakBands(3.0), 48000.0, N, false);
  worker.WaitIdle();
  const uint64_t own = worker.Reserve();
  EXPECT_GT(own, first);
  EXPECT_EQ(worker.SwapInto(lr, ms, N, false), 0u) << "built for settings older than the caller's own";

  const uint64_t linear = worker.Request(PeakBands(3.0), 48000.0, N, true);
  worker.WaitIdle();
  EXPECT_EQ(worker.SwapInto(lr, ms, N, false), 0u) << "linear-phase kernels in minimum-phase engines";
  EXPECT_EQ(worker.SwapInto(lr, ms, N, true), linear);

  // A request the worker has not started is dropped by Reserve: nothing is built for it.
  worker.WaitIdle();
  const uint64_t builds = worker.GetBuildCount();
  worker.Request(PeakBands(1.0), 48000.0, N, true);
  worker.Reserve();
  worker.WaitIdle();
  EXPECT_LE(worker.GetBuildCount(), builds + 1);
  EXPECT_EQ(worker.SwapInto(lr, ms, N, true), 0u);
}

// Blocks keep running under the engines' lock while the worker builds; each block swaps in whatever is ready.
TEST(FirKernelWorker, ThreadSwapsWhileBlocksRunWithoutGaps)
{
  constexpr int N = 2048;
  CFirKernelWorker worker;
  CConvolutionEngine lr;
  CConvolutionEngine ms;
  PrimeEngines(lr, ms, N);
  std::mutex processLock;

  std::vector<double> x(1 << 15);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = std::sin(0.01 * static_cast<double>(i));
  uint64_t lastSwapped = 0;
  bool allReady = true;
  bool allFinite = true;
  int request = 0;
  for (int block = 0; block < 20000 && (request < 20 || lastSwapped != worker.GetLastRequest()); ++block)
  {
    if (block % 5 == 0 && request < 20)
    {
      ++request;
      worker.Request(PeakBands(0.5 * request), 48000.0, N, request % 2 == 0);
    }
    std::lock_guard<std::mutex> lock(processLock);
    if (const uint64_t serial = worker.SwapInto(lr, ms, N, request % 2 == 0)) lastSwapped = serial;
    const size_t pos = static_cast<size_t>(block) * 256 % (x.size() - 256);
    const double* in[] = {x.data() + pos, x.data() + pos};
    for (CConvolutionEngine* e : {&lr, &ms})
    {
      e->AddInput(in, 256, 2);
      allReady = allReady && e->GetAvailable(256, false) >= 256;
      double** out = e->GetOutputBuffers();
      for (int ch = 0; ch < 2 && out[ch]; ++ch)
        for (int i = 0; i < 256; ++i)
          allFinite = allFinite && std::isfinite(out[ch][i]);
      e->ConsumeOutput(256);
    }
    if (block % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(allReady);
  EXPECT_TRUE(allFinite);
  EXPECT_EQ(lastSwapped, worker.GetLastRequest());
}
