// The split-format transform the resampler's fast convolution runs on, against FFTW.
#include "platform/fft/FftCore.h"
#include "platform/resampler/SplitFft.h"

#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
struct Split
{
  std::vector<double> re, im;
  explicit Split(int n) : re(static_cast<size_t>(n)), im(static_cast<size_t>(n)) {}
};

Split RandomSplit(int n, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  Split x(n);
  for (int i = 0; i < n; ++i)
  {
    x.re[static_cast<size_t>(i)] = dist(rng);
    x.im[static_cast<size_t>(i)] = dist(rng);
  }
  return x;
}

// FFTW's unscaled transform of x; sign FFTW_FORWARD (e^-) or FFTW_BACKWARD (e^+).
Split Reference(const Split& x, int sign)
{
  const int n = static_cast<int>(x.re.size());
  fftw_complex* buf = fftw_alloc_complex(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
  {
    buf[i][0] = x.re[static_cast<size_t>(i)];
    buf[i][1] = x.im[static_cast<size_t>(i)];
  }
  fftw_plan plan = fftw_plan_dft_1d(n, buf, buf, sign, FFTW_ESTIMATE);
  fftw_execute(plan);
  Split y(n);
  for (int i = 0; i < n; ++i)
  {
    y.re[static_cast<size_t>(i)] = buf[i][0];
    y.im[static_cast<size_t>(i)] = buf[i][1];
  }
  fftw_destroy_plan(plan);
  fftw_free(buf);
  return y;
}

double MaxDifference(const Split& a, const Split& b)
{
  double worst = 0.0;
  for (size_t i = 0; i < a.re.size(); ++i)
    worst = std::max({worst, std::fabs(a.re[i] - b.re[i]), std::fabs(a.im[i] - b.im[i])});
  return worst;
}

// Every size from the smallest to beyond the resampler's largest, both directions; odd and even pass counts.
TEST(ResamplerSplitFft, MatchesFftwInBothDirections)
{
  for (int log2n = 2; log2n <= 14; ++log2n)
  {
    const int n = 1 << log2n;
    const Split x = RandomSplit(n, static_cast<unsigned>(log2n));
    fftcore::SplitPlan plan;
    ASSERT_TRUE(fftcore::MakeSplitPlan(log2n, plan));
    Split forward(n), inverse(n);
    ASSERT_TRUE(fftcore::ForwardSplit(plan, x.re.data(), x.im.data(), forward.re.data(), forward.im.data()));
    ASSERT_TRUE(fftcore::InverseSplit(plan, x.re.data(), x.im.data(), inverse.re.data(), inverse.im.data()));
    // Rounding grows with log2 n; the values themselves reach about sqrt(n).
    const double tolerance = 1e-15 * std::sqrt(n) * log2n * 8;
    EXPECT_LT(MaxDifference(forward, Reference(x, FFTW_FORWARD)), tolerance) << "n = " << n;
    EXPECT_LT(MaxDifference(inverse, Reference(x, FFTW_BACKWARD)), tolerance) << "n = " << n;
  }
}

// Point k of a spectrum in bit-reversed order sits at index reverse(k): the log2n low bits of k reversed.
Split BitReversed(const Split& x, int log2n)
{
  const int n = 1 << log2n;
  Split y(n);
  for (int k = 0; k < n; ++k)
  {
    int r = 0;
    for (int bit = 0; bit < log2n; ++bit)
      r |= ((k >> bit) & 1) << (log2n - 1 - bit);
    y.re[static_cast<size_t>(r)] = x.re[static_cast<size_t>(k)];
    y.im[static_cast<size_t>(r)] = x.im[static_cast<size_t>(k)];
  }
  return y;
}

TEST(ResamplerSplitFft, BitReversedFormsMatchFftwReordered)
{
  // To bit-reversed order: FFTW's spectrum reordered. From it: the transform of the sequence that the reordered
  // input stands for, in natural order.
  for (int log2n = 2; log2n <= 14; ++log2n)
  {
    const int n = 1 << log2n;
    const Split x = RandomSplit(n, static_cast<unsigned>(100 + log2n));
    fftcore::SplitPlan plan;
    ASSERT_TRUE(fftcore::MakeSplitPlan(log2n, plan));
    const double tolerance = 1e-15 * std::sqrt(n) * log2n * 8;
    Split out(n);
    ASSERT_TRUE(fftcore::ForwardSplitToBitReversed(plan, x.re.data(), x.im.data(), out.re.data(), out.im.data()));
    EXPECT_LT(MaxDifference(out, BitReversed(Reference(x, FFTW_FORWARD), log2n)), tolerance) << "n = " << n;
    const Split y = BitReversed(x, log2n);
    ASSERT_TRUE(fftcore::ForwardSplitFromBitReversed(plan, y.re.data(), y.im.data(), out.re.data(), out.im.data()));
    EXPECT_LT(MaxDifference(out, Reference(x, FFTW_FORWARD)), tolerance) << "n = " << n;
    ASSERT_TRUE(fftcore::InverseSplitFromBitReversed(plan, y.re.data(), y.im.data(), out.re.data(), out.im.data()));
    EXPECT_LT(MaxDifference(out, Reference(x, FFTW_BACKWARD)), tolerance) << "n = " << n;
  }
}

TEST(ResamplerSplitFft, SizesOutOfRangeMakeNoPlanAndNoOutput)
{
  for (int log2n : {-1, 0, 1, fftcore::kMaxLog2 + 1})
  {
    fftcore::SplitPlan plan;
    EXPECT_FALSE(fftcore::MakeSplitPlan(log2n, plan)) << "log2n = " << log2n;
    EXPECT_EQ(plan.log2n, -1);
  }
  const Split x = RandomSplit(8, 1);
  Split out(8);
  out.re.assign(8, 7.0);
  EXPECT_FALSE(fftcore::ForwardSplit(fftcore::SplitPlan{}, x.re.data(), x.im.data(), out.re.data(), out.im.data()));
  EXPECT_EQ(out.re, std::vector<double>(8, 7.0));
}

// The resampler's adapter: a forward and an inverse transform give the input back, times the size.
TEST(ResamplerSplitFft, AdapterRoundTripScalesBySize)
{
  r8b::CSplitFft fft;
  fft.Setup(512);
  ASSERT_EQ(fft.GetSize(), 512);
  const Split x = RandomSplit(512, 9);
  Split spectrum(512), back(512);
  fft.Forward(x.re.data(), x.im.data(), spectrum.re.data(), spectrum.im.data());
  fft.Inverse(spectrum.re.data(), spectrum.im.data(), back.re.data(), back.im.data());
  for (size_t i = 0; i < back.re.size(); ++i)
  {
    back.re[i] /= 512.0;
    back.im[i] /= 512.0;
  }
  EXPECT_LT(MaxDifference(back, x), 1e-14);
}
} // namespace
