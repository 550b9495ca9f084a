// FIR kernels rendered from a band set: magnitude against the band's own response, routing, solo, window, the
// linear-phase conversion (symmetry, unchanged magnitude) and the minimum-phase shape.

#include "plugin/FirKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
// Sample rate used both by the builder calls and by the per-band designs in SimpleKernel, so the
// two always agree.
constexpr double kRate = 48000.0;

// Gives Render one zeroed buffer per kernel through `ptrs`, and lets tests read each buffer back
// by kernel constant. A copy would keep pointers into the original's buffers.
struct Kernels
{
  explicit Kernels(int n) : N(n)
  {
    for (auto& k : data)
      k.assign(static_cast<size_t>(n), 0.0);
    // The pointers are taken only after every vector has been sized, so they refer to the final
    // storage.
    for (int i = 0; i < kNumFirKernels; ++i)
      ptrs[i] = data[static_cast<size_t>(i)].data();
  }
  int N;
  std::array<std::vector<double>, kNumFirKernels> data;
  double* ptrs[kNumFirKernels];
  const std::vector<double>& operator[](int k) const { return data[static_cast<size_t>(k)]; }
};

// |sum_t k[t] e^(-i w t)| in dB, by direct evaluation.
double MagnitudeDb(const std::vector<double>& k, double freqHz, double rate)
{
  // Angular frequency in radians per sample; for example, 1000 Hz at 48000 gives 2π/48, about
  // 0.1309.
  const double w = 2.0 * std::numbers::pi * freqHz / rate;
  // Long double sums keep rounding small across thousands of terms, which matters for comparisons
  // as tight as 1e-6 dB.
  long double re = 0.0L;
  long double im = 0.0L;
  for (size_t t = 0; t < k.size(); ++t)
  {
    re += k[t] * std::cos(w * static_cast<double>(t));
    im -= k[t] * std::sin(w * static_cast<double>(t));
  }
  // A kernel with zero response at freqHz gives minus infinity, because nothing floors the
  // magnitude here.
  return 20.0 * std::log10(std::sqrt(static_cast<double>(re * re + im * im)));
}

// Returns an active band and leaves slope and solo at their FirBandSettings defaults.
FirBandSettings Band(int type, double freqHz, double gainDb, double Q, int mode)
{
  FirBandSettings b;
  b.type = type;
  b.freqHz = freqHz;
  b.gainDb = gainDb;
  b.Q = Q;
  b.channelMode = mode;
  b.active = true;
  return b;
}

// The simple form of CFirKernelBuilder::Render, one kernel at a time: a unit impulse through a freshly designed
// filter per band on the kernel's path, the window, then the zero-phase conversion.
std::vector<double> SimpleKernel(const FirBandSet& bands, int kernel, int N, bool linear)
{
  // The kernel is this unit impulse after it has passed through every band that applies.
  std::vector<double> k(static_cast<size_t>(N), 0.0);
  k[0] = 1.0;
  // If any band is soloed, only soloed bands count. An inactive band never counts, even when it is
  // soloed.
  bool anySolo = false;
  for (const FirBandSettings& b : bands)
    anySolo = anySolo || b.solo;
  for (const FirBandSettings& b : bands)
  {
    if (!b.active || (anySolo && !b.solo)) continue;
    // A band on all channels shapes only the left and right kernels, never mid or side. Each
    // single-channel mode shapes just its own kernel.
    const bool on = (b.channelMode == kChannelAll && (kernel == kKernelLeft || kernel == kKernelRight)) ||
                    (b.channelMode == kChannelLeft && kernel == kKernelLeft) ||
                    (b.channelMode == kChannelRight && kernel == kKernelRight) ||
                    (b.channelMode == kChannelMid && kernel == kKernelMid) ||
                    (b.channelMode == kChannelSide && kernel == kKernelSide);
    CBandFilter filter;
    // A band whose design fails is skipped, just like one that is off.
    if (!on || !filter.Design(b.type, b.freqHz, b.gainDb, b.Q, b.slope, kRate, true)) continue;
    // Each band starts from cleared state and filters the buffer in place, so bands run in series
    // in band-index order.
    filter.Reset();
    filter.ProcessBlock(k.data(), N);
  }
  ApplyKernelWindow(k.data(), N, 0);
  // The linear-phase conversion runs on the already windowed kernel.
  if (linear) MakeLinearPhaseKernel(k.data(), N);
  return k;
}

// Passes only with exactly one sample within 1e-5 of 1.0, at index `at`, and every other sample
// within 1e-12 of zero.
bool IsScaledUnitImpulse(const std::vector<double>& k, size_t at)
{
  for (size_t i = 0; i < k.size(); ++i)
    if (i == at ? std::fabs(k[i] - 1.0) > 1e-5 : std::fabs(k[i]) > 1e-12) return false;
  return true;
}
} // namespace

TEST(FirKernel, LengthsAndLatenciesPerMode)
{
  // The zero-latency mode has no kernel. The other lengths depend on both the mode and the second
  // argument.
  EXPECT_EQ(FirKernelLength(kZeroLatency, 1), 0);
  EXPECT_EQ(FirKernelLength(kMinimumPhaseEco, 1), 2048);
  EXPECT_EQ(FirKernelLength(kMinimumPhaseHigh, 2), 8192);
  EXPECT_EQ(FirKernelLength(kLinearPhaseMax, 4), 65536);
  // Minimum-phase latency is twice the kernel length and linear-phase latency three times; for
  // example, 3 × 65536 = 196608.
  EXPECT_EQ(FirLatency(kMinimumPhaseMax, 16384), 2 * 16384);
  EXPECT_EQ(FirLatency(kLinearPhaseEco, 2048), 3 * 2048);
  EXPECT_EQ(FirLatency(kLinearPhaseMax, 65536), 196608);
  EXPECT_EQ(FirLatency(kZeroLatency, 2048), 0);
}

TEST(FirKernel, NoBandOnGivesUnitImpulses)
{
  FirBandSet bands{};
  // This band would shape every kernel, but it is switched off, so all four kernels must stay unit
  // impulses.
  bands[3] = Band(kBandPeakA, 1000.0, 6.0, 1.0, kChannelAll);
  bands[3].active = false;
  CFirKernelBuilder builder;
  for (const bool linear : {false, true})
  {
    Kernels k(2048);
    // The linear-phase form centres the impulse at N/2, here 1024. The minimum-phase form leaves
    // it at 0.
    builder.Render(bands, kRate, 2048, linear, k.ptrs);
    for (int i = 0; i < kNumFirKernels; ++i)
      EXPECT_TRUE(IsScaledUnitImpulse(k[i], linear ? 1024 : 0)) << "kernel " << i << " linear " << linear;
  }
}

// A left peak shapes the left kernel only, with the band's own magnitude response; the other three pass.
TEST(FirKernel, MagnitudeFollowsTheBandResponseOnItsRouting)
{
  struct Row
  {
    FirBandSettings band;
    int kernel;
  };
  const Row rows[] = {
      {Band(kBandPeakA, 1000.0, 6.0, 1.0, kChannelLeft), kKernelLeft},
      {Band(kBandLowShelfA, 300.0, -4.0, 0.7, kChannelRight), kKernelRight},
      {Band(kBandPeakD, 2000.0, 3.0, 2.0, kChannelMid), kKernelMid},
      {Band(kBandHighShelfA, 5000.0, 5.0, 0.7, kChannelSide), kKernelSide},
  };
  CFirKernelBuilder builder;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.kernel);
    FirBandSet bands{};
    bands[5] = row.band;
    Kernels k(4096);
    builder.Render(bands, kRate, 4096, false, k.ptrs);
    for (int i = 0; i < kNumFirKernels; ++i)
    {
      if (i == row.kernel) continue;
      // A band routed to one kernel must leave the other three exactly as unit impulses.
      EXPECT_TRUE(IsScaledUnitImpulse(k[i], 0)) << "kernel " << i;
    }

    CBandFilter reference;
    reference.Design(row.band.type, row.band.freqHz, row.band.gainDb, row.band.Q, row.band.slope, kRate, true);
    reference.GetResponse(-1.0, kRate);
    // 4096 samples hold these bands' decay far below 0.05 dB.
    for (const double f : {50.0, 200.0, 700.0, 1000.0, 2000.0, 5000.0, 12000.0})
      EXPECT_NEAR(MagnitudeDb(k[row.kernel], f, kRate), reference.GetResponse(f, kRate), 0.05) << f << " Hz";
  }
}

TEST(FirKernel, BandsInSeriesAndSoloSelectsBands)
{
  FirBandSet bands{};
  bands[0] = Band(kBandPeakA, 1000.0, 6.0, 1.0, kChannelAll);
  bands[1] = Band(kBandPeakA, 4000.0, -6.0, 1.0, kChannelAll);
  CFirKernelBuilder builder;
  Kernels both(4096);
  builder.Render(bands, kRate, 4096, false, both.ptrs);
  // The 0.5 dB tolerance leaves room for the other band's skirt, which lies two octaves away.
  EXPECT_NEAR(MagnitudeDb(both[kKernelLeft], 1000.0, kRate), 6.0, 0.5);
  EXPECT_NEAR(MagnitudeDb(both[kKernelRight], 4000.0, kRate), -6.0, 0.5);

  // With band 1 soloed, the left kernel holds only the 4000 Hz cut, so 200 Hz must come out flat
  // within 0.05 dB.
  bands[1].solo = true;
  Kernels solo(4096);
  builder.Render(bands, kRate, 4096, false, solo.ptrs);
  EXPECT_NEAR(MagnitudeDb(solo[kKernelLeft], 4000.0, kRate), -6.0, 0.05);
  EXPECT_NEAR(MagnitudeDb(solo[kKernelLeft], 200.0, kRate), 0.0, 0.05);
}

TEST(FirKernel, LinearPhaseIsSymmetricWithTheMinimumPhaseMagnitude)
{
  FirBandSet bands{};
  bands[0] = Band(kBandPeakA, 800.0, 9.0, 3.0, kChannelAll);
  bands[1] = Band(kBandHighCutA, 9000.0, 0.0, 0.7, kChannelRight);
  CFirKernelBuilder builder;
  constexpr int N = 2048;
  Kernels minimum(N);
  Kernels linear(N);
  builder.Render(bands, kRate, N, false, minimum.ptrs);
  builder.Render(bands, kRate, N, true, linear.ptrs);
  for (const int kernel : {kKernelLeft, kKernelRight})
  {
    SCOPED_TRACE(kernel);
    const auto& lin = linear[kernel];
    double peak = 0.0;
    for (double v : lin)
      peak = std::max(peak, std::fabs(v));
    // Each sample j past the centre must mirror the sample j before it. Sample 0 has no partner
    // and is not checked.
    for (int j = 1; j < N / 2; ++j)
      ASSERT_NEAR(lin[N / 2 + j], lin[N / 2 - j], 1e-12 * peak) << j;
    // The magnitude at the transform's bins is the minimum-phase kernel's exactly, up to rounding.
    for (const int bin : {0, 17, 34, 100, 384, 1024})
    {
      // Bin k lies at k × 48000 / 2048 Hz; for example, bin 17 is 398.4375 Hz and bin 1024 is
      // 24000 Hz, the Nyquist frequency.
      const double f = bin * kRate / N;
      EXPECT_NEAR(MagnitudeDb(lin, f, kRate), MagnitudeDb(minimum[kernel], f, kRate), 1e-6) << "bin " << bin;
    }
  }
}

TEST(FirKernel, MinimumPhaseEnergyIsAtTheFront)
{
  FirBandSet bands{};
  bands[0] = Band(kBandPeakA, 500.0, 12.0, 4.0, kChannelAll);
  CFirKernelBuilder builder;
  constexpr int N = 4096;
  Kernels minimum(N);
  Kernels linear(N);
  builder.Render(bands, kRate, N, false, minimum.ptrs);
  builder.Render(bands, kRate, N, true, linear.ptrs);
  // Returns the fraction of the kernel's total energy that falls in samples [from, to).
  auto energyShare = [](const std::vector<double>& k, size_t from, size_t to)
  {
    double part = 0.0;
    double all = 0.0;
    for (size_t i = 0; i < k.size(); ++i)
    {
      all += k[i] * k[i];
      if (i >= from && i < to) part += k[i] * k[i];
    }
    return part / all;
  };
  // The minimum-phase kernel holds over 99% of its energy in the first 512 of 4096 samples. The
  // linear-phase kernel holds it within 256 samples of the centre at 2048.
  EXPECT_GT(energyShare(minimum[kKernelLeft], 0, N / 8), 0.99);
  EXPECT_GT(energyShare(linear[kKernelLeft], N / 2 - N / 16, N / 2 + N / 16), 0.99);
  EXPECT_LT(energyShare(linear[kKernelLeft], 0, N / 8), 0.01);
}

TEST(FirKernel, WindowFallsFromOneToZero)
{
  std::vector<double> k(1000, 1.0);
  ApplyKernelWindow(k.data(), 1000, 0);
  EXPECT_NEAR(k[0], 1.0, 1e-5);
  EXPECT_NEAR(k[999], 0.0, 1e-10);
  for (size_t i = 1; i < k.size(); ++i)
    ASSERT_LE(k[i], k[i - 1]);
  // The checked value fits a squared Hann term (0.5 − 0.5·cos(2π(i + N)/(2N − 1)))² with N = 1000.
  // That term gives 1 at i = 0 and 0 at i = N − 1, matching the endpoints checked above.
  EXPECT_NEAR(k[500], std::pow(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * 1500.0 / 1999.0), 2.0), 1e-12);
}

TEST(FirKernel, ResampleKernelLinearCopiesOrInterpolates)
{
  const std::vector<double> src = {1.0, 3.0, 5.0, 7.0};
  std::vector<double> dst(4, -1.0);
  // With equal rates and lengths, the samples come through unchanged.
  ResampleKernelLinear(src.data(), 4, 96000.0, dst.data(), 4, 96000.0);
  EXPECT_EQ(dst, src);

  // Half the rate ratio: every step is half a source sample, values scaled by the ratio.
  std::vector<double> up(8, -1.0);
  ResampleKernelLinear(src.data(), 4, 48000.0, up.data(), 8, 96000.0);
  // The last output sits at source position 3.5, between 7 and the zero past the end, which gives
  // 3.5; times the 0.5 ratio that is 1.75.
  const double expected[] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 7.0 * 0.5};
  for (size_t i = 0; i < 8; ++i)
    EXPECT_NEAR(up[i], expected[i] * 0.5, 1e-15) << i;
}

// The builder shares work between kernels (one render of a band on both sides, equal kernels finished once, two
// kernels per zero-phase transform pair); every kernel still equals the simple form's: the same samples for the
// minimum-phase modes, within 1e-12 of the kernel's peak for the linear-phase ones.
TEST(FirKernel, SharedWorkGivesTheKernelsOfTheSimpleForm)
{
  const FirBandSettings left = Band(kBandPeakA, 400.0, -4.0, 1.5, kChannelLeft);
  const FirBandSettings right = Band(kBandHighCutD, 9000.0, 0.0, 0.7, kChannelRight);
  const FirBandSettings mid = Band(kBandLowShelfD, 200.0, -2.0, 0.7, kChannelMid);
  const FirBandSettings side = Band(kBandHighShelfA, 6000.0, -30.0, 0.7, kChannelSide);
  const FirBandSettings all = Band(kBandPeakD, 1500.0, 12.0, 4.0, kChannelAll);
  const FirBandSettings lowCut = Band(kBandLowCutA, 40.0, 0.0, 0.7, kChannelAll);
  struct Row
  {
    const char* name;
    std::vector<FirBandSettings> bands; // in band order from band 0
    int soloBand;                       // -1: none
  };
  // The rows cover several mixes: all four kernels distinct, bands only on both sides, orders
  // where a one-sided band comes first or last, a mid-only set, a solo, and an empty set.
  const Row rows[] = {
      {"four different kernels", {lowCut, left, right, all, mid, side}, -1},
      {"bands on both sides only", {lowCut, all}, -1},
      {"a right band first, then both", {right, all, lowCut}, -1},
      {"a left band last", {all, lowCut, left}, -1},
      {"mid only", {mid}, -1},
      {"side only, under a solo", {all, side, left}, 1},
      {"no band", {}, -1},
  };
  CFirKernelBuilder builder;
  for (const Row& row : rows)
    for (const int N : {2048, 3000})
      for (const bool linear : {false, true})
      {
        SCOPED_TRACE(testing::Message() << row.name << ", N " << N << ", linear " << linear);
        FirBandSet bands{};
        for (size_t j = 0; j < row.bands.size(); ++j)
          bands[j] = row.bands[j];
        // In the solo row, index 1 is the side band, so only the side kernel may differ from a
        // unit impulse.
        if (row.soloBand >= 0) bands[static_cast<size_t>(row.soloBand)].solo = true;
        Kernels k(N);
        builder.Render(bands, kRate, N, linear, k.ptrs);
        for (int kernel = 0; kernel < kNumFirKernels; ++kernel)
        {
          const std::vector<double> expected = SimpleKernel(bands, kernel, N, linear);
          // Exact equality is required everywhere except linear phase at N = 2048, which is
          // compared within a tolerance instead.
          if (!linear || N != 2048)
          {
            EXPECT_EQ(k[kernel], expected) << "kernel " << kernel;
            continue;
          }
          double peak = 0.0;
          double error = 0.0;
          for (size_t i = 0; i < expected.size(); ++i)
          {
            peak = std::max(peak, std::fabs(expected[i]));
            error = std::max(error, std::fabs(k[kernel][i] - expected[i]));
          }
          // The largest error over all samples must stay within 1e-12 of the expected kernel's
          // peak magnitude.
          EXPECT_LE(error, 1e-12 * peak) << "kernel " << kernel;
        }
      }
}
