#include "platform/resampler/CDSPResampler.h"
#include "platform/resampler/DotKernels.h"

#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{

using r8b::CDSPResampler24_44k;

constexpr double kAttenDb = 136.32;
// The stop-band floor the tests hold the resampler to.
constexpr double kRejectionDb = 130.0;
const double kRejectionLin = std::pow(10.0, -kRejectionDb / 20.0);

double TransBandFor(double fs)
{
  return fs > 44100.0 ? 10.0 : 3.0;
}

// Runs a whole signal through a resampler in blocks of random size (1..maxIn), collecting every output sample.
std::vector<double> RunStream(CDSPResampler24_44k& rs, const std::vector<double>& in, int maxIn, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> len(1, maxIn);
  std::vector<double> out;
  size_t pos = 0;
  while (pos < in.size())
  {
    const int n = std::min<int>(len(rng), static_cast<int>(in.size() - pos));
    double* op = nullptr;
    const int m = rs.process(in.data() + pos, n, op);
    out.insert(out.end(), op, op + m);
    pos += n;
  }
  return out;
}

std::vector<double> Sine(double freqHz, double rate, int length, double phase = 0.3)
{
  std::vector<double> s(length);
  for (int i = 0; i < length; ++i)
    s[i] = std::sin(2.0 * std::numbers::pi * freqHz * i / rate + phase);
  return s;
}

// Magnitude response in dB of a tap set at numBins + 1 frequencies from 0 to half its rate, by FFTW.
std::vector<double> ResponseDb(const std::vector<double>& taps, int numBins)
{
  const int n = 2 * numBins;
  std::vector<double> buf(n, 0.0);
  std::copy(taps.begin(), taps.end(), buf.begin());
  fftw_complex* spec = fftw_alloc_complex(numBins + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, buf.data(), spec, FFTW_ESTIMATE);
  fftw_execute(plan);
  std::vector<double> db(numBins + 1);
  for (int k = 0; k <= numBins; ++k)
    db[k] = 10.0 * std::log10(spec[k][0] * spec[k][0] + spec[k][1] * spec[k][1] + 1e-300);
  fftw_destroy_plan(plan);
  fftw_free(spec);
  return db;
}

struct RateCase
{
  double fs;
  int factor;
};

const RateCase kRateCases[] = {{44100, 2}, {44100, 4}, {48000, 2},  {48000, 4},
                               {96000, 2}, {96000, 4}, {192000, 2}, {192000, 4}};

TEST(Resampler, StageFiltersMeetRippleAndStopBandByFft)
{
  // Each stage's response on a dense grid: flat to 0.01 dB up to the pass-band edge, at least 130 dB down from
  // the first frequency whose images or aliases could reach the lower rate's band.
  for (double fs : {44100.0, 48000.0})
  {
    const double tb = TransBandFor(fs);
    const double passHz = (1.0 - tb / 100.0) * fs / 2;
    CDSPResampler24_44k rs(fs, 4 * fs, 64, tb, kAttenDb);
    ASSERT_EQ(rs.getStageCount(), 2);
    for (int j = 0; j < 2; ++j)
    {
      const double filterRate = fs * (2 << j);
      const double stopHz = fs * (1 << j) - fs / 2;
      const int bins = 1 << 17;
      const std::vector<double> db = ResponseDb(rs.getStageTaps(j), bins);
      double passMin = 1e9, passMax = -1e9, stopMax = -1e9;
      for (int k = 0; k <= bins; ++k)
      {
        const double f = k * filterRate / (2.0 * bins);
        if (f <= passHz)
        {
          passMin = std::min(passMin, db[k]);
          passMax = std::max(passMax, db[k]);
        }
        else if (f >= stopHz)
        {
          stopMax = std::max(stopMax, db[k]);
        }
      }
      EXPECT_LT(passMax - passMin, 0.01) << fs << " stage " << j;
      EXPECT_LT(std::fabs(passMax), 0.005) << fs << " stage " << j;
      EXPECT_LT(stopMax, -kRejectionDb) << fs << " stage " << j;
    }
  }
}

TEST(Resampler, UpsampledSineMatchesClosedFormNearPassBandEdge)
{
  // A sine just below the pass-band edge, up-sampled, must be the same sine at the higher rate: any image or
  // ripple shows up as a difference. The stream carries no leading delay, so sample m stands for time m / (k fs).
  for (const RateCase& rc : kRateCases)
  {
    const double tb = TransBandFor(rc.fs);
    const double freqHz = 0.99 * (1.0 - tb / 100.0) * rc.fs / 2;
    CDSPResampler24_44k up(rc.fs, rc.factor * rc.fs, 512, tb, kAttenDb);
    const int length = 4 * up.getLatency() + 4096;
    const std::vector<double> out = RunStream(up, Sine(freqHz, rc.fs, length), 512, 1);
    ASSERT_EQ(static_cast<int>(out.size()), rc.factor * (length - up.getLatency()));
    const std::vector<double> ref = Sine(freqHz, rc.factor * rc.fs, static_cast<int>(out.size()));
    // Skip the onset of the sine, whose spread the filter smears over its own length.
    double maxErr = 0.0;
    for (size_t m = static_cast<size_t>(rc.factor) * 2 * up.getLatency(); m < out.size(); ++m)
      maxErr = std::max(maxErr, std::fabs(out[m] - ref[m]));
    EXPECT_LT(maxErr, kRejectionLin) << rc.fs << " x" << rc.factor;
  }
}

TEST(Resampler, DownsamplerRejectsAliasesAndPassesPassBand)
{
  for (const RateCase& rc : kRateCases)
  {
    const double tb = TransBandFor(rc.fs);
    const double highRate = rc.factor * rc.fs;
    CDSPResampler24_44k down(highRate, rc.fs, 1024, tb, kAttenDb);
    const int outLength = 2048;
    const int length = rc.factor * (outLength + 2 * down.getLatency());
    const int settle = 2 * down.getLatency();
    // Stop band: from the lower Nyquist frequency up to the higher one, nothing may fold back.
    for (double freqHz : {0.5 * rc.fs + 10.0, 0.77 * rc.fs, 0.5 * highRate - 10.0})
    {
      down.clear();
      const std::vector<double> out = RunStream(down, Sine(freqHz, highRate, length), 1024, 2);
      double peak = 0.0;
      for (size_t j = settle; j < out.size(); ++j)
        peak = std::max(peak, std::fabs(out[j]));
      EXPECT_LT(peak, kRejectionLin) << rc.fs << " x" << rc.factor << " at " << freqHz;
    }
    // Pass band: the sine at the lower rate, aligned to the input's first sample.
    const double passHz = 0.99 * (1.0 - tb / 100.0) * rc.fs / 2;
    down.clear();
    const std::vector<double> out = RunStream(down, Sine(passHz, highRate, length), 1024, 3);
    ASSERT_EQ(static_cast<int>(out.size()), length / rc.factor - down.getLatency());
    const std::vector<double> ref = Sine(passHz, rc.fs, static_cast<int>(out.size()));
    double maxErr = 0.0;
    for (size_t j = settle; j < out.size(); ++j)
      maxErr = std::max(maxErr, std::fabs(out[j] - ref[j]));
    EXPECT_LT(maxErr, kRejectionLin) << rc.fs << " x" << rc.factor;
  }
}

TEST(Resampler, RoundTripIsTransparentBelowTransitionBand)
{
  // Several sines spread over the pass band, up and down: the same samples come back (pass-band ripple of both
  // filters well under 0.01 dB, no residue of images).
  for (const RateCase& rc : kRateCases)
  {
    const double tb = TransBandFor(rc.fs);
    const double edgeHz = (1.0 - tb / 100.0) * rc.fs / 2;
    CDSPResampler24_44k up(rc.fs, rc.factor * rc.fs, 256, tb, kAttenDb);
    CDSPResampler24_44k down(rc.factor * rc.fs, rc.fs, rc.factor * 256, tb, kAttenDb);
    const int length = 4 * up.getLatency() + 4096;
    std::vector<double> in(length, 0.0);
    const double freqs[] = {20.0, 997.0, 0.31 * edgeHz, 0.77 * edgeHz, 0.999 * edgeHz};
    for (double f : freqs)
    {
      const std::vector<double> s = Sine(f, rc.fs, length, f);
      for (int i = 0; i < length; ++i)
        in[i] += 0.2 * s[i];
    }
    std::vector<double> out;
    for (int pos = 0; pos < length; pos += 256)
    {
      double* upOut = nullptr;
      const int m = up.process(in.data() + pos, std::min(256, length - pos), upOut);
      double* downOut = nullptr;
      const int n = down.process(upOut, m, downOut);
      out.insert(out.end(), downOut, downOut + n);
    }
    ASSERT_EQ(static_cast<int>(out.size()), length - up.getLatency() - down.getLatency());
    double maxErr = 0.0;
    for (size_t i = 4 * up.getLatency(); i < out.size(); ++i)
      maxErr = std::max(maxErr, std::fabs(out[i] - in[i]));
    // 0.01 dB of the summed amplitude (1.0) would be 1.2e-3; the filters do far better.
    EXPECT_LT(maxErr, 1e-6) << rc.fs << " x" << rc.factor;
  }
}

TEST(Resampler, UpAndDownDelayAlikeAndByWholeLowerRateSamples)
{
  for (const RateCase& rc : kRateCases)
  {
    const double tb = TransBandFor(rc.fs);
    CDSPResampler24_44k up(rc.fs, rc.factor * rc.fs, 512, tb, kAttenDb);
    CDSPResampler24_44k down(rc.factor * rc.fs, rc.fs, rc.factor * 512, tb, kAttenDb);
    EXPECT_EQ(up.getLatency(), down.getLatency());
    EXPECT_GT(up.getLatency(), 0);
    EXPECT_EQ(up.getMaxOutLen(), rc.factor * 512);
    EXPECT_GE(down.getMaxOutLen(), 512);
  }
  // The sharper band at 44100 Hz costs a longer filter than 10 % at 48000 Hz.
  CDSPResampler24_44k narrow(44100, 88200, 64, 3.0, kAttenDb);
  CDSPResampler24_44k wide(48000, 96000, 64, 10.0, kAttenDb);
  EXPECT_GT(narrow.getLatency(), 2 * wide.getLatency());
}

TEST(Resampler, BlockContractHoldsForRandomBlockSizes)
{
  // Nothing until the delay has passed, then exactly k n (up) or n (down, from k n) per call.
  for (const RateCase& rc : kRateCases)
  {
    const double tb = TransBandFor(rc.fs);
    const int maxIn = 300;
    CDSPResampler24_44k up(rc.fs, rc.factor * rc.fs, maxIn, tb, kAttenDb);
    CDSPResampler24_44k down(rc.factor * rc.fs, rc.fs, rc.factor * maxIn, tb, kAttenDb);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> len(1, maxIn);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> in(maxIn);
    long consumedUp = 0, consumedDown = 0;
    for (int call = 0; call < 200; ++call)
    {
      const int n = len(rng);
      for (int i = 0; i < n; ++i)
        in[i] = noise(rng);
      double* upOut = nullptr;
      const int m = up.process(in.data(), n, upOut);
      const long beforeUp = consumedUp;
      consumedUp += n;
      const long expectUp =
          rc.factor * (std::max(0L, consumedUp - up.getLatency()) - std::max(0L, beforeUp - up.getLatency()));
      ASSERT_EQ(m, expectUp) << rc.fs << " x" << rc.factor << " call " << call;
      double* downOut = nullptr;
      const int d = down.process(upOut, m, downOut);
      const long beforeDown = consumedDown;
      consumedDown += m / rc.factor;
      const long expectDown =
          std::max(0L, consumedDown - down.getLatency()) - std::max(0L, beforeDown - down.getLatency());
      ASSERT_EQ(d, expectDown) << rc.fs << " x" << rc.factor << " call " << call;
      if (consumedUp - n >= up.getLatency() + down.getLatency())
      {
        ASSERT_EQ(d, n);
      }
      for (int j = 0; j < d; ++j)
        ASSERT_TRUE(std::isfinite(downOut[j]));
    }
  }
}

TEST(Resampler, OneSampleCallsMatchWholeBlocks)
{
  // A latency probe feeds single samples: the first output comes after exactly the delay (k x latency inputs
  // for a down-sampler), and the samples equal those of long blocks, which take the fast-convolution path.
  for (bool upward : {true, false})
  {
    for (const RateCase& rc : kRateCases)
    {
      const double tb = TransBandFor(rc.fs);
      const double src = upward ? rc.fs : rc.factor * rc.fs;
      const double dst = upward ? rc.factor * rc.fs : rc.fs;
      CDSPResampler24_44k a(src, dst, 4096, tb, kAttenDb);
      CDSPResampler24_44k b(src, dst, 4096, tb, kAttenDb);
      std::mt19937 rng(11);
      std::normal_distribution<double> noise(0.0, 0.3);
      const int delayIn = upward ? a.getLatency() : rc.factor * a.getLatency();
      const int length = delayIn + 3000;
      std::vector<double> in(length);
      for (double& v : in)
        v = noise(rng);
      int silentCalls = 0;
      bool started = false;
      std::vector<double> single;
      for (int i = 0; i < length; ++i)
      {
        double* op = nullptr;
        const int n = a.process(&in[i], 1, op);
        ASSERT_LE(n, upward ? rc.factor : 1);
        if (n == 0 && !started) ++silentCalls;
        started = started || n > 0;
        single.insert(single.end(), op, op + n);
      }
      EXPECT_EQ(silentCalls, delayIn) << rc.fs << " x" << rc.factor << (upward ? " up" : " down");
      std::vector<double> whole;
      for (int pos = 0; pos < length; pos += 4096)
      {
        double* op = nullptr;
        const int n = b.process(in.data() + pos, std::min(4096, length - pos), op);
        whole.insert(whole.end(), op, op + n);
      }
      ASSERT_EQ(single.size(), whole.size());
      double maxDiff = 0.0;
      for (size_t j = 0; j < whole.size(); ++j)
        maxDiff = std::max(maxDiff, std::fabs(single[j] - whole[j]));
      EXPECT_LT(maxDiff, 1e-13) << rc.fs << " x" << rc.factor << (upward ? " up" : " down");
    }
  }
}

// One stage of the cascade written out as the plain convolution it stands for: the input zero-stuffed (up) or
// not, filtered by the whole tap set, the filter's delay of G output-rate samples (up) or G input-rate samples
// (down) dropped, and every output (up) or every second one (down) kept.
std::vector<double> PlainStage(const std::vector<double>& taps, const std::vector<double>& x, bool upward)
{
  const int numTaps = static_cast<int>(taps.size());
  const int g = (numTaps - 1) / 2;
  const long len = static_cast<long>(x.size());
  auto input = [&](long i) -> double
  {
    if (!upward) return i >= 0 && i < len ? x[i] : 0.0;
    return i >= 0 && i < 2 * len && i % 2 == 0 ? 2.0 * x[i / 2] : 0.0;
  };
  // Outputs whose inputs have all arrived: those the resampler gives for the same input.
  const long count = upward ? 2 * (len - g / 2) : (len - g + 1) / 2;
  std::vector<double> y(std::max(count, 0L));
  for (long m = 0; m < count; ++m)
  {
    const long centre = upward ? m + g : 2 * m + g;
    double sum = 0.0;
    for (int t = 0; t < numTaps; ++t)
      sum += taps[t] * input(centre - t);
    y[m] = sum;
  }
  return y;
}

TEST(Resampler, OutputEqualsPlainConvolutionWithTheStageTaps)
{
  // Whatever way a call computes its samples (fast convolution of chunk pairs or of a lone chunk, the half-band
  // form, or the direct inner products of short calls), they are the plain convolution's up to rounding.
  // The bound is about forty times the largest rounding error seen, on noise of about 0.3 RMS.
  constexpr double kBound = 1e-13;
  for (bool upward : {true, false})
  {
    for (const RateCase& rc : kRateCases)
    {
      const double tb = TransBandFor(rc.fs);
      const double src = upward ? rc.fs : rc.factor * rc.fs;
      const double dst = upward ? rc.factor * rc.fs : rc.fs;
      const int length = upward ? 6000 : 6000 * rc.factor;
      std::mt19937 rng(21);
      std::normal_distribution<double> noise(0.0, 0.3);
      std::vector<double> in(length);
      for (double& v : in)
        v = noise(rng);
      for (int block : {1, 61, 512, 700, 4096})
      {
        const int maxIn = upward ? block : block * rc.factor;
        CDSPResampler24_44k rs(src, dst, maxIn, tb, kAttenDb);
        std::vector<double> expect = in;
        const int stages = rs.getStageCount();
        for (int s = 0; s < stages; ++s)
          expect = PlainStage(rs.getStageTaps(upward ? s : stages - 1 - s), expect, upward);
        std::vector<double> got;
        for (int pos = 0; pos < length; pos += maxIn)
        {
          double* op = nullptr;
          const int n = rs.process(in.data() + pos, std::min(maxIn, length - pos), op);
          got.insert(got.end(), op, op + n);
        }
        ASSERT_GT(got.size(), 1000u);
        const size_t common = std::min(got.size(), expect.size());
        EXPECT_GE(common + rc.factor, got.size()) << "outputs the plain form cannot give yet";
        double maxDiff = 0.0;
        for (size_t j = 0; j < common; ++j)
          maxDiff = std::max(maxDiff, std::fabs(got[j] - expect[j]));
        EXPECT_LT(maxDiff, kBound) << rc.fs << " x" << rc.factor << (upward ? " up" : " down") << " block " << block;
      }
    }
  }
}

TEST(Resampler, ClearRestoresStartingState)
{
  for (bool upward : {true, false})
  {
    const double lo = 48000.0, hi = 4 * 48000.0;
    CDSPResampler24_44k used(upward ? lo : hi, upward ? hi : lo, 256, 10.0, kAttenDb);
    CDSPResampler24_44k fresh(upward ? lo : hi, upward ? hi : lo, 256, 10.0, kAttenDb);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.5);
    std::vector<double> junk(4000), in(3000);
    for (double& v : junk)
      v = noise(rng);
    for (double& v : in)
      v = noise(rng);
    RunStream(used, junk, 256, 9);
    used.clear();
    const std::vector<double> a = RunStream(used, in, 256, 4);
    const std::vector<double> b = RunStream(fresh, in, 256, 4);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_EQ(a[i], b[i]) << i;
  }
}

TEST(Resampler, FactorOnePassesSamplesThrough)
{
  CDSPResampler24_44k one(48000, 48000, 64, 10.0, kAttenDb);
  EXPECT_EQ(one.getLatency(), 0);
  const std::vector<double> in = Sine(1000, 48000, 64);
  double* op = nullptr;
  ASSERT_EQ(one.process(in.data(), 64, op), 64);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(op[i], in[i]);
}

TEST(Resampler, RejectsRatiosOtherThanPowersOfTwoAndBadRates)
{
  EXPECT_THROW(CDSPResampler24_44k(44100, 48000, 64, 3.0, kAttenDb), std::invalid_argument);
  EXPECT_THROW(CDSPResampler24_44k(44100, 3 * 44100, 64, 3.0, kAttenDb), std::invalid_argument);
  EXPECT_THROW(CDSPResampler24_44k(44100, 512 * 44100.0, 64, 3.0, kAttenDb), std::invalid_argument);
  EXPECT_THROW(CDSPResampler24_44k(0, 44100, 64, 3.0, kAttenDb), std::invalid_argument);
  EXPECT_THROW(CDSPResampler24_44k(NAN, 44100, 64, 3.0, kAttenDb), std::invalid_argument);
  EXPECT_NO_THROW(CDSPResampler24_44k(44100, 8 * 44100, 64, 3.0, kAttenDb));
}

TEST(Resampler, OverlongInputIsCutToMaxInLen)
{
  CDSPResampler24_44k up(48000, 96000, 16, 10.0, kAttenDb);
  std::vector<double> in(64, 0.25);
  double* op = nullptr;
  int total = 0;
  for (int i = 0; i < 40; ++i)
  {
    const int m = up.process(in.data(), 64, op);
    ASSERT_LE(m, up.getMaxOutLen());
    total += m;
  }
  EXPECT_EQ(total, 2 * (40 * 16 - up.getLatency()));
}

TEST(Resampler, SimdKernelsAgreeWithPlainSums)
{
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 96;
  std::vector<double> x(n + 8), c0(n), c1(n);
  for (double& v : x)
    v = u(rng);
  for (int i = 0; i < n; ++i)
  {
    c0[i] = u(rng);
    c1[i] = u(rng);
  }
  auto plain = [&](const double* xs, const std::vector<double>& c)
  {
    double s = 0.0;
    for (int i = 0; i < n; ++i)
      s += xs[i] * c[i];
    return s;
  };
  for (const r8b::DotKernels* k : {&r8b::GetDotKernels(), &r8b::GetGenericDotKernels()})
  {
    EXPECT_NEAR(k->dot(x.data(), c0.data(), n), plain(x.data(), c0), 1e-12);
    double y[4];
    k->dot2x2(x.data(), c0.data(), c1.data(), n, y);
    EXPECT_NEAR(y[0], plain(x.data(), c0), 1e-12);
    EXPECT_NEAR(y[1], plain(x.data(), c1), 1e-12);
    EXPECT_NEAR(y[2], plain(x.data() + 1, c0), 1e-12);
    EXPECT_NEAR(y[3], plain(x.data() + 1, c1), 1e-12);
    k->dot2(x.data() + 3, c0.data(), c1.data(), n, y);
    EXPECT_NEAR(y[0], plain(x.data() + 3, c0), 1e-12);
    EXPECT_NEAR(y[1], plain(x.data() + 3, c1), 1e-12);
    k->dot4(x.data(), 2, c0.data(), n, y);
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(y[j], plain(x.data() + 2 * j, c0), 1e-12);
  }
}

TEST(Resampler, SymmetricAndSpectralKernelsAgreeWithPlainLoops)
{
  // Each kernel set (this CPU's and the portable one) against the loops written out, for symmetric spans of
  // both parities and output counts that leave a tail past the vector width.
  std::mt19937 rng(6);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const r8b::DotKernels* k : {&r8b::GetDotKernels(), &r8b::GetGenericDotKernels()})
  {
    for (int span : {1, 2, 19, 20, 41})
    {
      const int count = 37;
      std::vector<double> taps(span), x(count + span), y(count);
      for (int t = 0; t <= (span - 1) / 2; ++t)
        taps[t] = taps[span - 1 - t] = u(rng);
      for (double& v : x)
        v = u(rng);
      k->symmetric(x.data(), taps.data(), span, y.data(), count);
      for (int j = 0; j < count; ++j)
      {
        double plain = 0.0;
        for (int t = 0; t < span; ++t)
          plain += taps[t] * x[j + t];
        EXPECT_NEAR(y[j], plain, 1e-13) << "span " << span << " output " << j;
      }
    }
    const int n = 32;
    std::vector<double> z[2], a[2], b[2], y[2];
    for (std::vector<double>* v : {z, a, b})
      for (int part = 0; part < 2; ++part)
      {
        v[part].resize(n);
        for (double& e : v[part])
          e = u(rng);
      }
    y[0].resize(n);
    y[1].resize(n);
    k->multiply(z[0].data(), z[1].data(), a[0].data(), a[1].data(), y[0].data(), y[1].data(), n);
    for (int i = 0; i < n; ++i)
    {
      const std::complex<double> p = std::complex<double>(z[0][i], z[1][i]) * std::complex<double>(a[0][i], a[1][i]);
      EXPECT_NEAR(y[0][i], p.real(), 1e-15);
      EXPECT_NEAR(y[1][i], p.imag(), 1e-15);
    }
    k->fold(z[0].data(), z[1].data(), a[0].data(), a[1].data(), b[0].data(), b[1].data(), y[0].data(), y[1].data(), n);
    // The spectra are in bit-reversed order: index i holds point reverse(i), whose mirror -reverse(i) sits at
    // reverse(-reverse(i)).
    auto reverse = [](int i)
    {
      int r = 0;
      for (int bit = 0; bit < 5; ++bit)
        r |= ((i >> bit) & 1) << (4 - bit);
      return r;
    };
    for (int i = 0; i < n; ++i)
    {
      const int m = reverse((n - reverse(i)) % n);
      const std::complex<double> p =
          std::complex<double>(z[0][i], z[1][i]) * std::complex<double>(a[0][i], a[1][i]) +
          std::conj(std::complex<double>(z[0][m], z[1][m])) * std::complex<double>(b[0][i], b[1][i]);
      EXPECT_NEAR(y[0][i], p.real(), 1e-15) << i;
      EXPECT_NEAR(y[1][i], p.imag(), 1e-15) << i;
    }
  }
}

} // namespace
