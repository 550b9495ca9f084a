// CMFFT against closed forms (constant input, Rayleigh mean of white noise, a bin-centred sine) and the band
// centres against the published preferred-number series.

#include "dsp/MFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
constexpr double kGain = 2.5118864315095801;  // 10^0.4

void FeedMono(CMFFT& a, const std::vector<double>& x, bool smooth = false)
{
  double* in[1] = {const_cast<double*>(x.data())};
  if (smooth)
    a.Process(in, nullptr, static_cast<int>(x.size()));
  else
    a.ProcessNoSmoothing(in, nullptr, static_cast<int>(x.size()));
}

CMFFT& Configure(CMFFT& a, int channels, double fs, int n, int smoothingMode = 0)
{
  a.SetNumInputs(channels);
  a.SetNumOutputs(channels);
  a.SetSampleRate(fs);
  a.SetParam(CMFFT::kParamN, n);
  a.SetParam(CMFFT::kParamSmoothingMode, smoothingMode);
  a.SetParam(CMFFT::kParamSmoothingSource, 0);
  return a;
}

// ISO 3 series R40, typed from the standard's table, and R10 (ISO 266 third-octave nominal values).
const double kR40[40] = {1.00, 1.06, 1.12, 1.18, 1.25, 1.32, 1.40, 1.50, 1.60, 1.70, 1.80, 1.90, 2.00, 2.12,
                         2.24, 2.36, 2.50, 2.65, 2.80, 3.00, 3.15, 3.35, 3.55, 3.75, 4.00, 4.25, 4.50, 4.75,
                         5.00, 5.30, 5.60, 6.00, 6.30, 6.70, 7.10, 7.50, 8.00, 8.50, 9.00, 9.50};
const double kR10[10] = {1.00, 1.25, 1.60, 2.00, 2.50, 3.15, 4.00, 5.00, 6.30, 8.00};
}  // namespace

TEST(MFFT, DefaultsAndInterface)
{
  CMFFT a;
  char name[32] = "xxxxxxxx";
  EXPECT_TRUE(a.GetName(name));
  EXPECT_STREQ(name, "MFFT");
  EXPECT_EQ(name[5], 'x');  // exactly five bytes written
  EXPECT_EQ(a.GetNumParams(), 4);
  EXPECT_EQ(a.GetValue(CMFFT::kValueN), 4096.0);
  EXPECT_EQ(a.GetValue(CMFFT::kValueGridSize), 12.0);
  EXPECT_EQ(a.GetBuffer(CMFFT::kBufferGrid)[0], 10.0);
  EXPECT_EQ(a.GetBuffer(CMFFT::kBufferGrid)[11], 22000.0);
  EXPECT_EQ(a.GetBuffer(CMFFT::kBufferMean), a.GetBuffer(CMFFT::kBufferMeanToo));
  EXPECT_EQ(a.GetBuffer(99), nullptr);
  a.SetParam(CMFFT::kParamSmoothingMode, 3);
  EXPECT_EQ(a.GetValue(CMFFT::kValueGridSize), 67.0);
  EXPECT_NEAR(a.GetBuffer(CMFFT::kBufferGrid)[6], 20.0, 1e-12);
  // The hop stays a power of two of at least 2 whatever is asked.
  for (double asked : {0.0, 1.0, -5.0, 3000.0, std::nan(""), 1e30})
  {
    a.SetParam(CMFFT::kParamN, asked);
    const int n = static_cast<int>(a.GetValue(CMFFT::kValueN));
    EXPECT_TRUE(n >= 2 && (n & (n - 1)) == 0) << asked;
  }
}

TEST(MFFT, ConstantInputGivesHalfThenFullDcAndSumsChannels)
{
  CMFFT a;
  const int n = 256;
  Configure(a, 2, 48000, n);
  const double c = 0.3;
  std::vector<double> left(n, 0.1), right(n, c - 0.1);
  double* in[2] = {left.data(), right.data()};
  a.ProcessNoSmoothing(in, nullptr, n - 1);
  EXPECT_EQ(a.GetValue(CMFFT::kValueFrameReady), 0.0);
  double* rest[2] = {left.data() + n - 1, right.data() + n - 1};
  a.ProcessNoSmoothing(rest, nullptr, 1);
  EXPECT_EQ(a.GetValue(CMFFT::kValueFrameReady), 1.0);
  // The first frame is half zeros; a symmetric window of even length puts exactly half its sum in each half.
  EXPECT_NEAR(a.GetBuffer(CMFFT::kBufferMean)[0], 0.5 * c * kGain, 1e-12);
  a.ProcessNoSmoothing(in, nullptr, n);
  EXPECT_NEAR(a.GetBuffer(CMFFT::kBufferMean)[0], 0.75 * c * kGain, 1e-12);
  EXPECT_NEAR(a.GetBuffer(CMFFT::kBufferMaxHold)[0], c * kGain, 1e-12);

  // Clearing keeps the history: the next frame is full again.
  a.SetParam(CMFFT::kParamClear, 0);
  EXPECT_EQ(a.GetValue(CMFFT::kValueFrameReady), 0.0);
  EXPECT_EQ(a.GetBuffer(CMFFT::kBufferMean)[0], 0.0);
  a.ProcessNoSmoothing(in, nullptr, n);
  EXPECT_NEAR(a.GetBuffer(CMFFT::kBufferMean)[0], c * kGain, 1e-12);
}

TEST(MFFT, MaxHoldAndPeakFollowTheirRules)
{
  CMFFT a;
  const int n = 64;
  Configure(a, 1, 44100, n, 3);  // Process with per-frame smoothing
  std::vector<double> one(n, 1.0), zero(n, 0.0);
  double* in1[1] = {one.data()};
  double* in0[1] = {zero.data()};
  a.Process(in1, nullptr, n);  // DC: g/2
  a.Process(in1, nullptr, n);  // g
  a.Process(in0, nullptr, n);  // g/2 (half the frame is still ones)
  a.Process(in0, nullptr, n);  // 0
  EXPECT_NEAR(a.GetBuffer(CMFFT::kBufferMaxHold)[0], kGain, 1e-12);
  // The peak falls to a quarter per frame that does not exceed it: g -> g/4 -> g/16.
  // It is reached only through the smoothing (source 1 puts maxHold in A and peak in B).
  CMFFT p;
  Configure(p, 1, 44100, n, 1);
  p.SetParam(CMFFT::kParamSmoothingSource, 1);
  for (auto* in : {in1, in1, in0, in0})
    p.Process(in, nullptr, n);
  // With smoothing mode 1 the grid's first point (10 Hz) maps to bin 0.
  EXPECT_NEAR(p.GetBuffer(CMFFT::kBufferSmoothedA)[0], kGain, 1e-12);
  EXPECT_NEAR(p.GetBuffer(CMFFT::kBufferSmoothedB)[0], kGain / 16, 1e-12);
}

TEST(MFFT, WhiteNoiseIsFlatAtTheRayleighMean)
{
  const int n = 1024;
  const double sigma = 0.25;
  CMFFT a;
  Configure(a, 1, 48000, n);
  std::mt19937 rng(42);
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<double> x(n);
  for (double& v : x)
    v = noise(rng);
  FeedMono(a, x);
  a.SetParam(CMFFT::kParamClear, 0);  // drop the half-empty first frame
  const int frames = 600;
  x.resize(static_cast<size_t>(frames) * n);
  for (double& v : x)
    v = noise(rng);
  FeedMono(a, x);

  // A bin of windowed Gaussian noise is complex Gaussian with E|X|^2 = sigma^2 sum(w^2); its magnitude is Rayleigh
  // with mean sqrt(pi)/2 times the root of that. For a four-term Blackman-Harris window of M points scaled to unit
  // sum, sum(w^2) = (a0^2 + (a1^2 + a2^2 + a3^2)/2) / (M a0^2) up to O(1/M^2) (Harris' coefficients).
  const double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  const double m = 2.0 * n;
  const double sumW2 = (a0 * a0 + 0.5 * (a1 * a1 + a2 * a2 + a3 * a3)) / (m * a0 * a0);
  const double expected = std::sqrt(std::numbers::pi) / 2.0 * sigma * std::sqrt(sumW2) * kGain;

  const double* mean = a.GetBuffer(CMFFT::kBufferMean);
  double total = 0.0;
  int count = 0;
  for (int k = 8; k < n - 8; ++k)
  {
    // One bin averages 600 frames of a Rayleigh variable (relative spread 0.52): about 2 % per bin.
    EXPECT_NEAR(mean[k] / expected, 1.0, 0.12) << "bin " << k;
    total += mean[k];
    ++count;
  }
  EXPECT_NEAR(total / count / expected, 1.0, 0.005);
}

TEST(MFFT, BinCentredSinePeaksAtHalfItsAmplitude)
{
  const int n = 2048;
  const double fs = 44100.0;
  const int bin = 300;
  const double amp = 0.8;
  CMFFT a;
  Configure(a, 1, fs, n);
  std::vector<double> x(static_cast<size_t>(n) * 20);
  for (size_t t = 0; t < x.size(); ++t)
    x[t] = amp * std::sin(2.0 * std::numbers::pi * bin * static_cast<double>(t) / (2.0 * n) + 0.3);
  FeedMono(a, std::vector<double>(x.begin(), x.begin() + n));
  a.SetParam(CMFFT::kParamClear, 0);
  FeedMono(a, std::vector<double>(x.begin() + n, x.end()));
  const double* mean = a.GetBuffer(CMFFT::kBufferMean);
  // The window sums to 1 before its gain, so a sine centred on a bin reads A/2 there.
  EXPECT_NEAR(mean[bin] / (amp / 2 * kGain), 1.0, 1e-4);
  EXPECT_LT(mean[bin + 1], mean[bin]);
  EXPECT_LT(mean[bin - 1], mean[bin]);
  // Far from the tone the four-term window leaves nothing above about -90 dB.
  for (int k : {0, 100, 290, 310, 600, 2000})
    EXPECT_LT(mean[k], mean[bin] * 1e-4) << "bin " << k;
}

TEST(BandCenters, CountsAndSeriesMatchThePreferredNumbers)
{
  CMFFT a;
  EXPECT_EQ(CountBandCenters(a, 0), 34);
  EXPECT_EQ(CountBandCenters(a, 1), 67);
  EXPECT_EQ(CountBandCenters(a, 2), 134);
  EXPECT_EQ(CountBandCenters(a, 3), 268);
  EXPECT_EQ(CountBandCenters(a, 7), 268);

  // Resolution 2 is the R40 series from 10 Hz up, its last point (21200) replaced by 22050.
  std::vector<double> c(134);
  GetBandCenters(a, 2, c.data());
  std::vector<double> want;
  for (double decade : {10.0, 100.0, 1000.0, 10000.0})
    for (double r : kR40)
      if (r * decade <= 22050.0)
        want.push_back(std::round(r * decade * 100.0) / 100.0);
  ASSERT_EQ(want.size(), 134u);
  want.back() = 22050.0;
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(c[i], want[i]) << i;
  EXPECT_EQ(c[1], 10.6);
  EXPECT_EQ(c[3], 11.8);
  EXPECT_EQ(c[131], 19000.0);

  // Resolution 0 is the third-octave series 10, 12.5, 16 ... 20000, then 22050.
  std::vector<double> t(34);
  GetBandCenters(a, 0, t.data());
  for (int i = 0; i < 33; ++i)
    EXPECT_EQ(t[static_cast<size_t>(i)], kR10[i % 10] * std::pow(10.0, 1 + i / 10)) << i;
  EXPECT_EQ(t[33], 22050.0);

  // The table-level form writes the same list and respects a short capacity.
  std::vector<double> d(134);
  EXPECT_EQ(GetBandCenters(2, d.data(), 134), 134);
  EXPECT_EQ(d, c);
  EXPECT_EQ(GetBandCenters(2, d.data(), 10), 10);

  EXPECT_EQ(GetBandCenter(a, -1, 0, 0, 10.0, 100.0), 11.0);  // 10 ... 100 at 1/3 octave
  EXPECT_EQ(GetBandCenter(a, -2, 0, 0, 10.0, 0.0), 80.0);
  EXPECT_EQ(GetBandCenter(a, 10, 80, 2, 0, 0), 18.0);  // R40 entry 10 of the first decade
  EXPECT_EQ(GetBandCenter(a, 1000, 0, 3, 0, 0), 97500.0);  // kept inside the table
}

TEST(BandCenters, AverageBinsInBandsOnARamp)
{
  // spectrum[k] = k, so a band's mean over bins lo..hi is (lo + hi) / 2.
  const int bins = 101;
  std::vector<double> s(bins);
  for (int k = 0; k < bins; ++k)
    s[static_cast<size_t>(k)] = k;
  const double fs = 200.0;  // bin width 1 Hz
  const double centres[5] = {10.5, 20.0, 40.7, 70.0, 100.0};
  double out[5] = {-1, -1, -1, -1, -1};
  AverageBinsInBands(s.data(), bins, centres, 5, out, fs);
  EXPECT_EQ(out[0], 10.0);               // single bin at its own centre
  EXPECT_EQ(out[1], (10 + 40) / 2.0);    // bins 10 .. 40
  EXPECT_EQ(out[2], (20 + 70) / 2.0);    // bins 20 .. 70
  EXPECT_EQ(out[3], (40 + 100) / 2.0);   // bins 40 .. 100
  EXPECT_EQ(out[4], 100.0);

  // Centres above fs/2 (a low-rate file against the 22050 Hz grid): those bands are left as they were and nothing
  // is read outside the spectrum.
  const double wide[4] = {10.0, 50.0, 150.0, 22050.0};
  double kept[4] = {-1, -1, -1, -1};
  AverageBinsInBands(s.data(), bins, wide, 4, kept, fs);
  EXPECT_EQ(kept[0], 10.0);
  EXPECT_EQ(kept[1], -1.0);  // its next centre (150) is above 100 Hz
  EXPECT_EQ(kept[2], -1.0);
  EXPECT_EQ(kept[3], -1.0);
  // A rate of 0 or NaN writes nothing.
  AverageBinsInBands(s.data(), bins, wide, 4, kept, 0.0);
  AverageBinsInBands(s.data(), bins, wide, 4, kept, std::nan(""));
  EXPECT_EQ(kept[1], -1.0);
}

TEST(BandCenters, CaptureGridAtLowRatesStaysInsideTheSpectrum)
{
  for (double fs : {8000.0, 22050.0, 32000.0, 44100.0, 48000.0})
  {
    CMFFT a;
    Configure(a, 1, fs, 16384);
    std::vector<double> centres(static_cast<size_t>(CountBandCenters(a, 2)));
    GetBandCenters(a, 2, centres.data());
    std::vector<double> spectrum(16384, 1.0);
    std::vector<double> levels(centres.size(), -1.0);
    SmoothToBands(spectrum.data(), 16384, centres.data(), static_cast<int>(centres.size()), levels.data(), fs);
    for (size_t i = 0; i < centres.size(); ++i)
    {
      const double next = i + 1 < centres.size() ? centres[i + 1] : centres[i];
      EXPECT_EQ(levels[i], next <= fs / 2 ? 1.0 : -1.0) << fs << " point " << i;
    }
  }
}

// The exponential average keeps b = 10^(-N / (0.01 fs)) of its old value per frame: a tenth for every 10 ms of
// signal, whatever the hop. DC frames read g/2, g, g/2, 0 (the first and third half-filled); reached through the
// smoothing (source 0 puts the mean in A and the exponential average in B; the first band is bin 0).
TEST(MFFT, ExponentialAverageForgetsATenthPerTenMilliseconds)
{
  struct Case
  {
    int n;
    double fs;
    double expected[4]; // in units of the full-frame DC reading g
  };
  const Case cases[] = {
      {64, 6400.0, {0.45, 0.945, 0.5445, 0.05445}},         // one frame is 10 ms: b = 0.1
      {128, 6400.0, {0.495, 0.99495, 0.5049495, 0.005049495}}, // two frames' worth: b = 0.01
  };
  for (const Case& c : cases)
  {
    CMFFT a;
    Configure(a, 1, c.fs, c.n, 1);
    a.SetParam(CMFFT::kParamSmoothingSource, 0);
    std::vector<double> one(static_cast<size_t>(c.n), 1.0), zero(static_cast<size_t>(c.n), 0.0);
    double* in1[1] = {one.data()};
    double* in0[1] = {zero.data()};
    double** frames[4] = {in1, in1, in0, in0};
    for (int k = 0; k < 4; ++k)
    {
      a.Process(frames[k], nullptr, c.n);
      EXPECT_NEAR(a.GetBuffer(CMFFT::kBufferSmoothedB)[0], c.expected[k] * kGain, 1e-12) << c.n << " frame " << k;
    }
  }
}
