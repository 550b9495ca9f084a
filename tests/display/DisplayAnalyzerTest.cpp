// The display analyser against FFTW and closed forms.

#include "display/DisplayAnalyzer.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
// Feeds n samples of signal(t) block by block into channel 0 and analyses after each block.
template <class F> void Feed(CDisplayAnalyzer& a, int blocks, F&& signal, int channel = 0, long start = 0)
{
  for (int b = 0; b < blocks; ++b)
  {
    float* dst = a.NewestBlock(channel);
    for (int i = 0; i < a.mBlockSize; ++i)
      dst[i] = signal(start + static_cast<long>(b) * a.mBlockSize + i);
    a.ProcessFrame();
  }
}

// FTSRS flat-top window, symmetric, unit sum, in double (independent of the library's window code).
std::vector<double> FlatTop(int n)
{
  std::vector<double> w(static_cast<size_t>(n));
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
  {
    const double x = 2.0 * std::numbers::pi * i / (n - 1);
    w[static_cast<size_t>(i)] =
        1.0 - 1.93 * std::cos(x) + 1.29 * std::cos(2 * x) - 0.388 * std::cos(3 * x) + 0.028 * std::cos(4 * x);
    sum += w[static_cast<size_t>(i)];
  }
  for (double& v : w)
    v /= sum;
  return w;
}

TEST(DisplayAnalyzer, SizesGainsAndBallistics)
{
  CDisplayAnalyzer a;
  a.Init(3, 1024, 4096);
  EXPECT_EQ(a.mNumBlocks, 8);
  EXPECT_EQ(a.mWindowLength, 8192);
  for (bool on : a.mChannelEnabled)
    EXPECT_FALSE(on);
  struct G
  {
    int size;
    double dB;
  } gains[] = {{1024, 4}, {2048, 7}, {4096, 10}, {8192, 13}, {16384, 16}, {32768, 19}, {3000, 4}};
  for (const G& g : gains)
    EXPECT_NEAR(20.0 * std::log10(CDisplayAnalyzer::GainForFftSize(g.size)), g.dB, 1e-5) << g.size;

  struct B
  {
    float ms, coef;
  } coefs[] = {{5.f, 0.351953f}, {80.f, 0.936818f}, {10000.f, 0.999478f}, {1.f, 0.0054f}, {0.f, 0.f}};
  for (const B& b : coefs)
  {
    a.mSampleRate = 44100.f;
    a.mAttackMs = b.ms;
    a.UpdateBallistics();
    EXPECT_NEAR(a.mAttackCoef, b.coef, 1e-5f) << b.ms;
  }
  a.mSampleRate = -48000.f; // a rate that is not positive must not make the smoothing diverge
  a.UpdateBallistics();
  EXPECT_LE(a.mAttackCoef, 1.f);
  EXPECT_LE(a.mReleaseCoef, 1.f);
}

TEST(DisplayAnalyzer, MagnitudesMatchFftwOfTheWindowedHistory)
{
  for (int fftSize : {4096, 32768})
  {
    CDisplayAnalyzer a;
    a.Init(1, 1024, fftSize);
    a.mChannelEnabled[0] = true;
    a.mAttackMs = a.mReleaseMs = 0.f; // follow each frame exactly
    a.UpdateBallistics();
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.f, 0.1f);
    const int n = 2 * fftSize;
    std::vector<double> in(static_cast<size_t>(n));
    auto signal = [&](long t)
    {
      const float v = 0.5f * std::sin(0.0123f * static_cast<float>(t)) + noise(rng);
      in[static_cast<size_t>(t % n)] = v;
      return v;
    };
    Feed(a, a.mNumBlocks, signal);
    const auto w = FlatTop(n);
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      x[static_cast<size_t>(i)] = in[static_cast<size_t>(i)] * w[static_cast<size_t>(i)];
    std::vector<fftw_complex> out(static_cast<size_t>(n / 2 + 1));
    fftw_plan p = fftw_plan_dft_r2c_1d(n, x.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    double peak = 0.0;
    std::vector<double> ref(static_cast<size_t>(fftSize));
    for (int k = 0; k < fftSize; ++k)
    {
      ref[static_cast<size_t>(k)] = std::hypot(out[static_cast<size_t>(k)][0], out[static_cast<size_t>(k)][1]) *
                                    CDisplayAnalyzer::GainForFftSize(fftSize);
      peak = std::max(peak, ref[static_cast<size_t>(k)]);
    }
    const float* s = a.Smoothed(0);
    for (int k = 0; k < fftSize; ++k)
      ASSERT_NEAR(s[k], ref[static_cast<size_t>(k)], 1e-4 * peak) << fftSize << " bin " << k;
  }
}

TEST(DisplayAnalyzer, SineOnABinShowsItsCalibratedLevelAndNoiseItsMean)
{
  CDisplayAnalyzer a;
  a.Init(1, 1024, 4096);
  a.mChannelEnabled[0] = true;
  a.mAttackMs = a.mReleaseMs = 0.f;
  a.UpdateBallistics();
  const int n = 8192, bin = 300;
  Feed(a, 8, [&](long t) { return static_cast<float>(std::sin(2.0 * std::numbers::pi * bin * t / n)); });
  // Amplitude 1 through a unit-sum window: 0.5 per side, times 10 dB.
  EXPECT_NEAR(a.Smoothed(0)[bin], 0.5 * std::pow(10.0, 0.5), 2e-4);

  // White noise of variance s^2: E|X_k|^2 = s^2 sum w^2, so the mean power over bins is gain^2 s^2 sum w^2.
  const auto w = FlatTop(n);
  double sumW2 = 0.0;
  for (double v : w)
    sumW2 += v * v;
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.f, 0.25f);
  double power = 0.0;
  int count = 0;
  for (int rep = 0; rep < 8; ++rep)
  {
    Feed(a, 8, [&](long) { return noise(rng); });
    for (int k = 20; k < 4000; ++k, ++count)
      power += static_cast<double>(a.Smoothed(0)[k]) * a.Smoothed(0)[k];
  }
  const double g = CDisplayAnalyzer::GainForFftSize(4096);
  EXPECT_NEAR(power / count, g * g * 0.0625 * sumW2, 0.05 * g * g * 0.0625 * sumW2);
}

TEST(DisplayAnalyzer, HistoryRotatesOldestFirst)
{
  // A lone impulse is flat in every bin with magnitude gain x w[pos], pos its place in the window.
  CDisplayAnalyzer a;
  a.Init(1, 1024, 4096);
  a.mChannelEnabled[0] = true;
  a.mAttackMs = a.mReleaseMs = 0.f;
  a.UpdateBallistics();
  const auto w = FlatTop(8192);
  a.NewestBlock(0)[0] = 1.f;
  a.ProcessFrame();
  for (int j = 0; j < 8; ++j)
  {
    const double want = CDisplayAnalyzer::GainForFftSize(4096) * std::fabs(w[static_cast<size_t>((7 - j) * 1024)]);
    for (int k : {0, 100, 2000})
      EXPECT_NEAR(a.Smoothed(0)[k], std::max(want, static_cast<double>(FLT_MIN)), 1e-6 + 1e-4 * want) << j;
    Feed(a, 1, [](long) { return 0.f; });
  }
}

TEST(DisplayAnalyzer, SmoothingMaxHoldFloorAndNonFiniteInput)
{
  CDisplayAnalyzer a;
  a.Init(3, 1024, 4096);
  a.mChannelEnabled[0] = true;
  a.mSampleRate = 44100.f;
  a.mAttackMs = 5.f;
  a.mReleaseMs = 10000.f;
  a.UpdateBallistics();
  const int bin = 300;
  auto sine = [&](long t) { return static_cast<float>(std::sin(2.0 * std::numbers::pi * bin * t / 8192.0)); };
  Feed(a, 8, sine); // the history fills up: the level rises with the attack coefficient
  const float full = 0.5f * std::pow(10.f, 0.5f);
  Feed(a, 1, sine, 0, 8 * 1024);
  const float before = a.Smoothed(0)[bin];
  Feed(a, 1, sine, 0, 9 * 1024);
  EXPECT_NEAR(a.Smoothed(0)[bin], full + (before - full) * a.mAttackCoef, 1e-4f);
  EXPECT_GE(a.MaxHold(0)[bin], full - 1e-3f);
  Feed(a, 16, [](long) { return 0.f; }); // 10 s release: still visible
  EXPECT_GT(a.Smoothed(0)[bin], 0.9f * full);
  EXPECT_EQ(a.Smoothed(1)[bin], 0.f); // disabled channel untouched
  a.Reset();
  a.mAttackMs = a.mReleaseMs = 0.f;
  a.UpdateBallistics();
  Feed(a, 1, [](long) { return 0.f; });
  EXPECT_EQ(a.Smoothed(0)[bin], FLT_MIN);
  EXPECT_EQ(a.MaxHold(0)[bin], FLT_MIN);

  Feed(a, 1, [](long t) { return t == 5 ? std::nanf("") : 0.f; });
  Feed(a, 8, [](long) { return 0.f; });
  for (int k = 0; k < 4096; k += 97)
    ASSERT_TRUE(std::isfinite(a.Smoothed(0)[k]));

  a.mNewFrame = false;
  a.Init(3, 1024, 4096); // same sizes: history and spectra kept
  EXPECT_EQ(a.Smoothed(0)[bin], FLT_MIN);
  EXPECT_FALSE(a.mNewFrame);

  // Silence that has settled is not analysed again; the first sound after it is, at once, and a frame is still
  // reported for every packet.
  Feed(a, 16, [](long) { return 0.f; });
  a.mNewFrame = false;
  Feed(a, 1, [](long) { return 0.f; });
  EXPECT_TRUE(a.mNewFrame);
  for (int k = 0; k < 4096; k += 97)
    ASSERT_EQ(a.Smoothed(0)[k], FLT_MIN) << k;
  Feed(a, 1, sine);
  EXPECT_GT(a.Smoothed(0)[bin], 1e-3f);
  EXPECT_GT(a.MaxHold(0)[bin], 1e-3f);
}
} // namespace
