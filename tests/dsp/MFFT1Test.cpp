// CMFFT1 against FFTW (the frame transform), the flat-top window's amplitude reading, closed-form ballistics and
// mid/side sums; its helpers against closed forms.

#include "dsp/MFFT1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fftw3.h>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/Window.h"

namespace
{
constexpr double kPi = std::numbers::pi;

CMFFT1& Configure(CMFFT1& a, int channels, double fs, int n, int layout = 0)
{
  a.SetNumInputs(channels);
  a.SetSampleRate(fs);
  a.SetParam(CMFFT1::kParamN, n);
  a.SetParam(CMFFT1::kParamLayout, layout);
  return a;
}

void Feed(CMFFT1& a, std::vector<std::vector<double>>& channels, size_t from, size_t count)
{
  std::vector<double*> in;
  for (auto& c : channels)
    in.push_back(c.data() + from);
  a.Process(in.data(), nullptr, static_cast<int>(count));
}

// |FFTW r2c| of frame x window x 10^0.55, bins 0 .. n - 1 of a 2n frame.
std::vector<double> ReferenceMagnitudes(const std::vector<double>& frame)
{
  const int size = static_cast<int>(frame.size());
  std::vector<double> w(frame.size());
  FillWindow(w.data(), size, WindowType::FlatTop, true);
  std::vector<double> in(frame.size());
  for (size_t i = 0; i < frame.size(); ++i)
    in[i] = frame[i] * w[i] * CMFFT1::kWindowGain;
  std::vector<fftw_complex> out(frame.size() / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(size, in.data(), out.data(), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  std::vector<double> m(frame.size() / 2);
  for (size_t k = 0; k < m.size(); ++k)
    m[k] = std::hypot(out[k][0], out[k][1]);
  return m;
}
} // namespace

TEST(MFFT1, InterfaceAndDefaults)
{
  CMFFT1 a;
  char name[32] = "xxxxxxxxxx";
  EXPECT_TRUE(a.GetName(name));
  EXPECT_STREQ(name, "CMFFT1");
  EXPECT_EQ(a.GetNumParams(), 5);
  EXPECT_EQ(a.GetValue(CMFFT1::kValueN), 4096.0);
  EXPECT_EQ(a.GetValue(CMFFT1::kValueFrameReady), 0.0);
  EXPECT_EQ(a.GetValue(CMFFT1::kValueBandCount), 34.0); // third octaves, 10 Hz .. 22050 Hz
  EXPECT_EQ(a.GetBuffer(CMFFT1::kBufferBandCentres)[33], 22050.0);
  EXPECT_EQ(a.GetBuffer(99), nullptr);
  a.SetParam(CMFFT1::kParamResolution, 3);
  EXPECT_EQ(a.GetValue(CMFFT1::kValueBandCount), 268.0);
  a.SetParam(CMFFT1::kParamSpeed, 0.0);
  EXPECT_EQ(a.GetParam(CMFFT1::kParamSpeed), CMFFT1::kMinSpeed);
  for (double asked : {0.0, -5.0, 3000.0, std::nan(""), 1e30})
  {
    a.SetParam(CMFFT1::kParamN, asked);
    const int n = static_cast<int>(a.GetValue(CMFFT1::kValueN));
    EXPECT_TRUE(n >= CMFFT1::kMinN && n <= CMFFT1::kMaxN && (n & (n - 1)) == 0) << asked;
  }
}

// Each hop analyses the last 2N samples (silence before the first), in hops of N or N/8.
TEST(MFFT1, FrameMagnitudesEqualFftwOfTheWindowedLastFrame)
{
  const int n = 256;
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0.0, 0.3);
  for (int layout : {0, CMFFT1::kLayoutSliding})
  {
    CMFFT1 a;
    Configure(a, 1, 48000, n, layout);
    std::vector<std::vector<double>> x(1, std::vector<double>(5 * n));
    for (double& v : x[0])
      v = noise(rng);
    const int hop = layout ? n / 8 : n;
    // Up to the end of hop 3 (and, sliding, the 13th hop of N/8), in uneven blocks.
    const size_t end = static_cast<size_t>(layout ? 13 * hop : 3 * hop);
    Feed(a, x, 0, 100);
    Feed(a, x, 100, end - 100);
    EXPECT_EQ(a.GetValue(CMFFT1::kValueFramesAnalysed), static_cast<double>(end / static_cast<size_t>(hop)));
    std::vector<double> frame(2 * static_cast<size_t>(n), 0.0);
    for (size_t i = 0; i < frame.size(); ++i)
    {
      const long at = static_cast<long>(end) - 2 * n + static_cast<long>(i);
      frame[i] = at >= 0 ? x[0][static_cast<size_t>(at)] : 0.0;
    }
    const std::vector<double> ref = ReferenceMagnitudes(frame);
    const double* got = a.GetBuffer(CMFFT1::kBufferMagnitude);
    for (int k = 0; k < n; ++k)
      ASSERT_NEAR(got[k], ref[static_cast<size_t>(k)], 1e-12) << "layout " << layout << " bin " << k;
  }
}

// The flat-top window reads a sine's amplitude A as A/2 x 10^0.55 in its strongest bin, wherever the frequency
// falls between bins (its scalloping loss is below 0.01 dB).
TEST(MFFT1, FlatTopReadsASineLevelBetweenBins)
{
  const int n = 1024;
  const double fs = 48000.0, A = 0.5;
  const double binHz = fs / (2.0 * n);
  for (double offset : {0.0, 0.13, 0.25, 0.5, 0.77})
  {
    CMFFT1 a;
    Configure(a, 1, fs, n);
    const double f = (100.0 + offset) * binHz;
    std::vector<std::vector<double>> x(1, std::vector<double>(4 * static_cast<size_t>(n)));
    for (size_t i = 0; i < x[0].size(); ++i)
      x[0][i] = A * std::sin(2.0 * kPi * f * static_cast<double>(i) / fs + 0.3);
    Feed(a, x, 0, x[0].size());
    const double* m = a.GetBuffer(CMFFT1::kBufferMagnitude);
    const double peak = std::max({m[99], m[100], m[101]});
    EXPECT_NEAR(20.0 * std::log10(peak / (A / 2.0 * CMFFT1::kWindowGain)), 0.0, 0.02) << "offset " << offset;
  }
}

// Mid/side storage and the channel choice: a left-only sine is half in mid and half in side; opposite channels sum
// to nothing.
TEST(MFFT1, ChannelChoiceAndMidSide)
{
  const int n = 256;
  const double fs = 48000.0;
  const double f = 40.0 * fs / (2.0 * n); // on bin 40
  std::vector<std::vector<double>> x(2, std::vector<double>(4 * static_cast<size_t>(n)));
  for (size_t i = 0; i < x[0].size(); ++i)
  {
    x[0][i] = std::sin(2.0 * kPi * f * static_cast<double>(i) / fs);
    x[1][i] = 0.0;
  }
  struct Case
  {
    int layout, channel;
    bool opposite;   // right = -left
    double expected; // amplitude seen
  };
  const Case cases[] = {
      {0, -1, false, 1.0},
      {0, 0, false, 1.0},
      {0, 1, false, 0.0},
      {CMFFT1::kLayoutMidSide, 0, false, 0.5},
      {CMFFT1::kLayoutMidSide, 1, false, 0.5},
      {CMFFT1::kLayoutMidSide, -1, false, 1.0},
      {0, -1, true, 0.0},
      {CMFFT1::kLayoutMidSide, 0, true, 0.0},
      {CMFFT1::kLayoutMidSide, 1, true, 1.0},
  };
  for (const Case& c : cases)
  {
    auto input = x;
    if (c.opposite)
      for (size_t i = 0; i < input[0].size(); ++i)
        input[1][i] = -input[0][i];
    CMFFT1 a;
    Configure(a, 2, fs, n, c.layout);
    a.SetParam(CMFFT1::kParamChannel, c.channel);
    Feed(a, input, 0, input[0].size());
    const double got = a.GetBuffer(CMFFT1::kBufferMagnitude)[40] / (CMFFT1::kWindowGain / 2.0);
    EXPECT_NEAR(got, c.expected, 1e-6) << "layout " << c.layout << " channel " << c.channel << " opposite "
                                       << c.opposite;
  }
}

// Ballistics: rising by the attack coefficient 10^(-hop / (T/10 fs)), falling by 10^(-hop / (T fs)); mean and
// maximum over the frames; T of 9.998 s or more keeps the maximum.
TEST(MFFT1, BallisticMeanAndMaximumFollowTheirClosedForms)
{
  const int n = 64;
  const double fs = 8000.0, T = 0.05;
  // A constant: every frame fully inside it reads the same DC magnitude; silence after it reads 0.
  std::vector<std::vector<double>> x(1, std::vector<double>(40 * static_cast<size_t>(n), 0.0));
  for (size_t i = 0; i < 20 * static_cast<size_t>(n); ++i)
    x[0][i] = 0.25;
  const double dc = 0.25 * CMFFT1::kWindowGain;
  const double attack = std::pow(10.0, -n / (T / 10.0 * fs));
  const double release = std::pow(10.0, -n / (T * fs));

  CMFFT1 a;
  Configure(a, 1, fs, n);
  a.SetParam(CMFFT1::kParamSpeed, T);
  std::vector<double> seen, level;
  for (size_t hop = 0; hop < 40; ++hop)
  {
    Feed(a, x, hop * static_cast<size_t>(n), static_cast<size_t>(n));
    seen.push_back(a.GetBuffer(CMFFT1::kBufferMagnitude)[0]);
    level.push_back(a.GetBuffer(CMFFT1::kBufferBallistic)[0]);
  }
  // The first frame is half silence; from the second to the 20th every frame is full: b_k = dc - (dc - b_0) a^k.
  EXPECT_NEAR(level[0], seen[0] * (1.0 - attack), 1e-12);
  for (size_t k = 1; k < 20; ++k)
    EXPECT_NEAR(level[k], dc - (dc - level[0]) * std::pow(attack, static_cast<double>(k)), 1e-12) << k;
  // From hop 21 on the frames hold only silence.
  for (size_t k = 22; k < 40; ++k)
    EXPECT_NEAR(level[k] / level[k - 1], release, 1e-12) << k;
  EXPECT_NEAR(seen[1], dc, 1e-12);
  double meanExpected = 0.0, maxExpected = 0.0;
  for (double m : seen)
    meanExpected += m / static_cast<double>(seen.size()), maxExpected = std::max(maxExpected, m);
  EXPECT_NEAR(a.GetBuffer(CMFFT1::kBufferMean)[0], meanExpected, 1e-12);
  EXPECT_EQ(a.GetBuffer(CMFFT1::kBufferMaxHold)[0], maxExpected);

  CMFFT1 hold;
  Configure(hold, 1, fs, n);
  hold.SetParam(CMFFT1::kParamSpeed, CMFFT1::kPureMaximumSpeed);
  Feed(hold, x, 0, x[0].size());
  EXPECT_EQ(hold.GetBuffer(CMFFT1::kBufferBallistic)[0], maxExpected);
  // The band values are the band averages of the spectra.
  const double* centres = hold.GetBuffer(CMFFT1::kBufferBandCentres);
  std::vector<double> bands(static_cast<size_t>(hold.GetValue(CMFFT1::kValueBandCount)), -1.0);
  AverageBinsInBands(hold.GetBuffer(CMFFT1::kBufferMean), n, centres, static_cast<int>(bands.size()), bands.data(), fs);
  for (size_t i = 0; i < bands.size(); ++i)
    EXPECT_EQ(hold.GetBuffer(CMFFT1::kBufferBandsMean)[i], bands[i] < 0 ? 0.0 : bands[i]) << i;
}

TEST(MFFT1, HelpersFollowTheirClosedForms)
{
  // Bins 0..9 holding k: the mean of 2..5 is 3.5, ends in any order and clamped.
  std::vector<double> ramp(10);
  for (size_t k = 0; k < ramp.size(); ++k)
    ramp[k] = static_cast<double>(k);
  EXPECT_EQ(MeanOfBins(ramp.data(), 10, 2, 5), 3.5);
  EXPECT_EQ(MeanOfBins(ramp.data(), 10, 5, 2), 3.5);
  EXPECT_EQ(MeanOfBins(ramp.data(), 10, -4, 40), 4.5);
  EXPECT_EQ(MeanOfBins(ramp.data(), 0, 0, 3), 0.0);

  // An exponential e^(1 + 0.2 k) is fitted exactly; a falling one below 1 reads 0 where its log is negative.
  std::vector<double> e(32);
  for (size_t k = 0; k < e.size(); ++k)
    e[k] = std::exp(1.0 + 0.2 * static_cast<double>(k));
  double lo = 0, hi = 0;
  ASSERT_TRUE(FitLogMagnitude(e.data(), 32, 3, 20, lo, hi));
  EXPECT_NEAR(lo, 1.6, 1e-12);
  EXPECT_NEAR(hi, 5.0, 1e-12);
  for (size_t k = 0; k < e.size(); ++k)
    e[k] = std::exp(1.0 - 0.1 * static_cast<double>(k));
  ASSERT_TRUE(FitLogMagnitude(e.data(), 32, 0, 31, lo, hi));
  EXPECT_NEAR(lo, 1.0, 1e-12);
  EXPECT_EQ(hi, 0.0);
  std::vector<double> zeros(8, 0.0);
  EXPECT_FALSE(FitLogMagnitude(zeros.data(), 8, 0, 7, lo, hi));

  // Sampling at the nearest bin: bins 0..9 over 0..900 Hz holding k.
  const double centres[] = {0.0, 149.0, 151.0, 990.0, 5000.0};
  double out[5];
  SampleBandsAtCentres(ramp.data(), 10, centres, 5, out, 1800.0); // 10 bins, 100 Hz apart
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 1.0);
  EXPECT_EQ(out[2], 2.0);
  EXPECT_EQ(out[3], 9.0);
  EXPECT_EQ(out[4], 9.0);

  // Geometric grids: 10 Hz to 20480 Hz in thirds of an octave is 11 x 3 + 1 points, each 2^(1/3) apart.
  EXPECT_EQ(CountGeometricBands(10.0, 20480.0, 3), 34);
  EXPECT_EQ(CountGeometricBands(10.0, 20479.0, 3), 33);
  EXPECT_EQ(CountGeometricBands(100.0, 100.0, 12), 1);
  EXPECT_EQ(CountGeometricBands(100.0, 50.0, 12), 0);
  EXPECT_EQ(CountGeometricBands(0.0, 50.0, 12), 0);
  std::vector<double> g(40);
  ASSERT_EQ(BuildGeometricBands(10.0, 20480.0, 3, g.data(), 40), 34);
  for (int i = 0; i < 34; ++i)
    EXPECT_NEAR(g[static_cast<size_t>(i)], 10.0 * std::pow(2.0, i / 3.0), 1e-9 * g[static_cast<size_t>(i)]);
  EXPECT_EQ(BuildGeometricBands(10.0, 20480.0, 3, g.data(), 5), 5);
}
