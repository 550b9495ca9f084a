// The display analyser against FFTW and closed forms.

#include "display/DisplayAnalyzer.h"
#include "dsp/Fft.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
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

// The analyser written as plainly as it can be: each frame gathers one channel's window oldest block first, applies
// the window, transforms, and updates every bin in scalar code with a branch for each rule. It shares only the
// window values and the transform with the analyser under test, and analyses every frame, silent or not.
struct PlainAnalyser
{
  int blockSize, fftSize;
  std::deque<std::vector<float>> history; // oldest first; back() is the block the next packet fills
  std::vector<float> smoothed, maxHold;

  PlainAnalyser(int blockSizeIn, int fftSizeIn) : blockSize(blockSizeIn), fftSize(fftSizeIn) { Reset(); }
  void Reset()
  {
    history.assign(static_cast<size_t>(2 * fftSize / blockSize), std::vector<float>(static_cast<size_t>(blockSize)));
    smoothed.assign(static_cast<size_t>(fftSize), 0.f);
    maxHold.assign(static_cast<size_t>(fftSize), 0.f);
  }
  void Analyse(const std::vector<float>& window, float gain, float attackCoef, float releaseCoef)
  {
    const int n = 2 * fftSize;
    std::vector<float> buf(static_cast<size_t>(n) + 2, 0.f);
    for (int i = 0; i < n; ++i)
      buf[static_cast<size_t>(i)] = history[static_cast<size_t>(i / blockSize)][static_cast<size_t>(i % blockSize)];
    for (int i = 0; i < n; ++i)
      buf[static_cast<size_t>(i)] *= window[static_cast<size_t>(i)];
    RealFft(buf.data(), n, 1);
    for (size_t k = 0; k < static_cast<size_t>(fftSize); ++k)
    {
      const float re = buf[2 * k];
      const float im = buf[2 * k + 1];
      float m = std::sqrt(re * re + im * im) * gain;
      if (!(m > 0.f) || !std::isfinite(m)) m = FLT_MIN;
      float coefficient = releaseCoef;
      if (m > smoothed[k]) coefficient = attackCoef;
      smoothed[k] = m + (smoothed[k] - m) * coefficient;
      if (m > maxHold[k]) maxHold[k] = m;
    }
  }
  void Rotate()
  {
    history.push_back(std::move(history.front()));
    history.pop_front();
  }
};

// The first bin at which two spectra differ in any bit, or -1.
int FirstDifferentBin(const float* got, const std::vector<float>& want)
{
  for (size_t k = 0; k < want.size(); ++k)
    if (std::bit_cast<std::uint32_t>(got[k]) != std::bit_cast<std::uint32_t>(want[k])) return static_cast<int>(k);
  return -1;
}

TEST(DisplayAnalyzer, FramesEqualAPlainScalarAnalyserBitForBit)
{
  constexpr int kChannels = 3;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // One block per window (the smallest transform a block allows) and several.
  for (int fftSize : {512, 2048})
  {
    SCOPED_TRACE(fftSize);
    CDisplayAnalyzer a;
    a.Init(kChannels, 1024, fftSize);
    a.mSampleRate = 48000.f;
    a.mAttackMs = 5.f;
    a.mReleaseMs = 20.f;
    a.UpdateBallistics();
    std::vector<PlainAnalyser> ref(kChannels, PlainAnalyser(1024, fftSize));
    a.mChannelEnabled[0] = a.mChannelEnabled[2] = true;

    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.f, 0.2f);
    long t = 0;
    int frame = 0, framesAtRest = 0;
    constexpr unsigned kAll = 0b111;
    // Frames of signal(channel, t) written into the channels of the mask; the others are left as the editor leaves a
    // channel it does not show.
    auto run = [&](int frames, unsigned written, const std::function<float(int, long)>& signal)
    {
      for (int f = 0; f < frames; ++f, ++frame, t += 1024)
      {
        for (int c = 0; c < kChannels; ++c)
          if (written & (1u << c))
          {
            float* dst = a.NewestBlock(c);
            auto& want = ref[static_cast<size_t>(c)].history.back();
            for (int i = 0; i < 1024; ++i)
              dst[i] = want[static_cast<size_t>(i)] = signal(c, t + i);
          }
        a.ProcessFrame();
        for (int c = 0; c < kChannels; ++c)
        {
          auto& r = ref[static_cast<size_t>(c)];
          if (a.mChannelEnabled[static_cast<size_t>(c)])
          {
            const auto before = r.smoothed;
            const bool silent = std::all_of(r.history.begin(), r.history.end(),
                                            [](const std::vector<float>& b) {
                                              return std::all_of(b.begin(), b.end(), [](float x) { return x == 0.f; });
                                            });
            r.Analyse(a.mWindow, a.mGain, a.mAttackCoef, a.mReleaseCoef);
            if (silent && r.smoothed == before) ++framesAtRest;
          }
          r.Rotate();
          ASSERT_EQ(FirstDifferentBin(a.Smoothed(c), r.smoothed), -1) << "frame " << frame << " channel " << c;
          ASSERT_EQ(FirstDifferentBin(a.MaxHold(c), r.maxHold), -1) << "frame " << frame << " channel " << c;
        }
      }
    };
    auto sine = [](float amp, float w, long n) { return amp * std::sin(w * static_cast<float>(n)); };
    auto silence = [](int, long) { return 0.f; };
    auto setBallistics = [&](float attackMs, float releaseMs)
    {
      a.mAttackMs = attackMs;
      a.mReleaseMs = releaseMs;
      a.UpdateBallistics();
    };

    // Music on the two shown channels while the hidden one is written too (it is shown later).
    run(12, kAll, [&](int c, long n) { return c == 1 ? noise(rng) : sine(0.5f, 0.01f * (c + 1), n) + noise(rng); });
    // NaN, +Inf and -Inf, each alone in quiet noise, and levels so low that magnitudes fall below FLT_MIN.
    long at = t;
    run(1, kAll,
        [&](int c, long n) { return n == at + (c == 0 ? 5 : 700) ? (c == 0 ? kNaN : kInf) : 0.01f * noise(rng); });
    at = t;
    run(1, kAll, [&](int c, long n) { return c == 0 ? (n == at + 1000 ? -kInf : 0.f) : sine(1e-20f, 0.3f, n); });
    run(2, kAll, [&](int, long n) { return sine(1e-41f, 0.2f, n); });
    // Finite samples whose squared magnitudes overflow.
    run(1, kAll, [&](int c, long n) { return sine(1e30f, 0.1f * (c + 1), n); });
    // Silence until every bin stops moving; then a slower release, and no smoothing at all.
    run(560, kAll, silence);
    setBallistics(5.f, 300.f);
    run(40, kAll, silence);
    setBallistics(0.f, 0.f);
    run(12, kAll, silence);
    // Sound after settled silence; a channel switched on afresh shows denormal-level packets.
    setBallistics(5.f, 20.f);
    a.ResetChannel(2);
    ref[2].Reset();
    run(3, kAll, [&](int c, long n) { return c == 2 ? sine(1e-41f, 0.05f, n) : noise(rng); });
    // The hidden channel shown without a reset: its window holds what was written while it was hidden.
    a.mChannelEnabled[1] = true;
    run(6, 0b101, [&](int, long n) { return sine(0.3f, 0.1f, n); });
    EXPECT_GT(framesAtRest, 0) << "the run never reached silence that changes nothing";
  }
}
} // namespace
