/*
 * Tests the level meter against reference behaviour: K-weighting coefficients and frequency
 * response, EBU momentary and short-term loudness against libebur128 and steady test tones, peak,
 * RMS and VU ballistics with the clip hold, mode fallback, reset, channel routing, block feeding,
 * and reads from a second thread. Helpers in the anonymous namespace build stereo test signals and
 * run libebur128 and the meter hop by hop, giving two sequences compared index by index. Meter
 * readings are linear, so tests turn them into dB with Db before comparing with expected LUFS or
 * dBFS.
 */
#include "plugin/LevelMeter.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// A reading of 0 gives -inf here, which is why a silent channel's loudness can be expected below
// -200.
double Db(double linear)
{
  return 20.0 * std::log10(linear);
}
double FromDb(double db)
{
  return std::pow(10.0, db / 20.0);
}

// size() reports only the left length, so every helper keeps both vectors the same length.
struct Stereo
{
  std::vector<double> l, r;
  size_t size() const { return l.size(); }
};

// The sample count truncates seconds times fs, for example 1.34 s at 48 kHz gives 64320 samples.
// The phase restarts at 0 on each call.
Stereo Sine(double freqHz, double amplitudeL, double amplitudeR, double seconds, double fs)
{
  Stereo s;
  const size_t n = static_cast<size_t>(seconds * fs);
  s.l.resize(n);
  s.r.resize(n);
  for (size_t i = 0; i < n; ++i)
  {
    const double v = std::sin(2.0 * kPi * freqHz * static_cast<double>(i) / fs);
    s.l[i] = amplitudeL * v;
    s.r[i] = amplitudeR * v;
  }
  return s;
}

void Append(Stereo& to, const Stereo& from)
{
  to.l.insert(to.l.end(), from.l.begin(), from.l.end());
  to.r.insert(to.r.end(), from.r.begin(), from.r.end());
}

// Loudness published by libebur128 after every hop of the signal: momentary (400 ms) and short-term (3 s).
struct Reference
{
  std::vector<double> momentary, shortTerm;
};

// A trailing partial hop is dropped, as in MeterLoudness, so the two sequences line up index for
// index.
Reference Ebur128Loudness(const Stereo& s, double fs, size_t hop)
{
  ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(fs), EBUR128_MODE_M | EBUR128_MODE_S);
  Reference ref;
  // One hop of frames, L and R interleaved, the layout libebur128 takes for two channels; reused
  // for every hop.
  std::vector<double> interleaved(2 * hop);
  for (size_t start = 0; start + hop <= s.size(); start += hop)
  {
    for (size_t i = 0; i < hop; ++i)
    {
      interleaved[2 * i] = s.l[start + i];
      interleaved[2 * i + 1] = s.r[start + i];
    }
    ebur128_add_frames_double(st, interleaved.data(), hop);
    double m = 0.0, sh = 0.0;
    ebur128_loudness_momentary(st, &m);
    ebur128_loudness_shortterm(st, &sh);
    ref.momentary.push_back(m);
    ref.shortTerm.push_back(sh);
  }
  ebur128_destroy(&st);
  return ref;
}

// The meter's loudness in LUFS after every hop (the samples between the hop ends are fed too).
std::vector<double> MeterLoudness(EMeterMode mode, const Stereo& s, double fs, EMeterSelector selector = kMeterSelBoth)
{
  CLevelMeter meter;
  meter.SetMode(mode, fs);
  // The hop comes from the meter's own update period, so the comparison relies on it equalling the
  // 100 ms hop used for the reference; ReadingChangesOnlyEvery100ms checks that.
  const size_t hop = static_cast<size_t>(meter.GetUpdatePeriodSamples());
  std::vector<double> out;
  for (size_t start = 0; start + hop <= s.size(); start += hop)
  {
    for (size_t i = start; i < start + hop; ++i)
      meter.Process(s.l[i], s.r[i], selector);
    // Read only after the last sample of each hop, where the EBU reading is expected to change.
    out.push_back(Db(meter.GetReading()));
  }
  return out;
}

// Noise bursts of random length and level, different on the two channels, with gaps of silence.
Stereo NoiseBursts(double seconds, double fs, unsigned seed)
{
  // A fixed seed makes the bursts identical on every run.
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_real_distribution<double> lengthS(0.03, 0.9), levelDb(-45.0, -8.0), coin(0.0, 1.0);
  Stereo s;
  const size_t total = static_cast<size_t>(seconds * fs);
  while (s.size() < total)
  {
    // Each burst lasts 30 to 900 ms and about a quarter are silent; the two channels get
    // independent levels between -45 and -8 dB.
    const size_t n = static_cast<size_t>(lengthS(rng) * fs);
    const bool silent = coin(rng) < 0.25;
    const double gl = silent ? 0.0 : FromDb(levelDb(rng)), gr = silent ? 0.0 : FromDb(levelDb(rng));
    for (size_t i = 0; i < n; ++i)
    {
      s.l.push_back(gl * noise(rng));
      s.r.push_back(gr * noise(rng));
    }
  }
  // The last burst overshoots total, so both channels are cut back to the exact length.
  s.l.resize(total);
  s.r.resize(total);
  return s;
}

// Logarithmic sine sweep over the audio band, the right channel 6 dB below the left.
Stereo Sweep(double seconds, double fs)
{
  Stereo s;
  const size_t n = static_cast<size_t>(seconds * fs);
  // The top frequency is capped at 0.45 fs so the sweep stays below Nyquist at low rates; k is the
  // log of the frequency ratio.
  const double f1 = 20.0, f2 = std::min(20000.0, 0.45 * fs), k = std::log(f2 / f1);
  for (size_t i = 0; i < n; ++i)
  {
    const double t = static_cast<double>(i) / fs;
    // Integrating 2 pi f1 exp(k t / T) over time gives this phase, so the instantaneous frequency
    // runs from f1 at t = 0 to f1 exp(k) = f2 at t = T.
    const double phase = 2.0 * kPi * f1 * seconds / k * (std::exp(t / seconds * k) - 1.0);
    s.l.push_back(0.25 * std::sin(phase));
    s.r.push_back(0.125 * std::sin(phase));
  }
  return s;
}

// Each hop where the reference is above -70 must agree within 0.1 LU, and more than half the hops
// must have been compared, so a mostly silent signal cannot pass by skipping.
void ExpectMatchesReference(const std::vector<double>& ours, const std::vector<double>& ref, const char* what)
{
  ASSERT_EQ(ours.size(), ref.size());
  int compared = 0;
  for (size_t k = 0; k < ref.size(); ++k)
  {
    // The negated comparison also skips -inf and NaN reference values.
    if (!(ref[k] > -70.0)) continue; // below anything a meter shows
    EXPECT_NEAR(ours[k], ref[k], 0.1) << what << " at hop " << k;
    ++compared;
  }
  EXPECT_GT(compared, static_cast<int>(ref.size()) / 2) << what;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// K-weighting

TEST(KWeighting, CoefficientsAt48kHzEqualBs1770)
{
  // Both stages are checked against fixed coefficients to 1e-12; the high-pass numerator is
  // exactly 1, -2, 1.
  const KWeightingFilter::Coefs shelf = KWeightingFilter::Design(KWeightingFilter::kShelf, 48000.0);
  EXPECT_NEAR(shelf.b0, 1.53512485958697, 1e-12);
  EXPECT_NEAR(shelf.b1, -2.69169618940638, 1e-12);
  EXPECT_NEAR(shelf.b2, 1.19839281085285, 1e-12);
  EXPECT_NEAR(shelf.a1, -1.69065929318241, 1e-12);
  EXPECT_NEAR(shelf.a2, 0.73248077421585, 1e-12);
  const KWeightingFilter::Coefs hp = KWeightingFilter::Design(KWeightingFilter::kHighPass, 48000.0);
  EXPECT_NEAR(hp.b0, 1.0, 1e-12);
  EXPECT_NEAR(hp.b1, -2.0, 1e-12);
  EXPECT_NEAR(hp.b2, 1.0, 1e-12);
  EXPECT_NEAR(hp.a1, -1.99004745483398, 1e-12);
  EXPECT_NEAR(hp.a2, 0.99007225036621, 1e-12);
}

namespace
{
// Evaluates the biquad transfer function at z^-1 = exp(-j 2 pi f / fs), with a0 taken as 1.
std::complex<double> Digital(const KWeightingFilter::Coefs& c, double f, double fs)
{
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / fs);
  return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
}

// H(s) = (VH s^2 + VB s / Q + VK) / (s^2 + s / Q + 1), s = j f / f0.
std::complex<double> Analogue(const KWeightingFilter::Prototype& p, double f)
{
  // s is scaled so that the prototype's f0 sits at s = j.
  const std::complex<double> s(0.0, f / p.f0Hz);
  return (p.vh * s * s + p.vb * s / p.q + p.vk) / (s * s + s / p.q + 1.0);
}
} // namespace

TEST(KWeighting, ResponseMatchesAnaloguePrototypeAtEveryRate)
{
  // Rates from 8 kHz to 384 kHz, so the design must hold far from 48 kHz too.
  for (const double fs : {8000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0})
  {
    for (const KWeightingFilter::Prototype& p : {KWeightingFilter::kShelf, KWeightingFilter::kHighPass})
    {
      const KWeightingFilter::Coefs c = KWeightingFilter::Design(p, fs);
      // Test frequencies grow by a factor of 1.25 from 5 Hz to just below Nyquist.
      for (double f = 5.0; f < 0.49 * fs; f *= 1.25)
      {
        // The bilinear transform maps f exactly onto the analogue frequency tan(pi f / fs) / tan(pi f0 / fs) x f0.
        const double warped = std::tan(kPi * f / fs) / std::tan(kPi * p.f0Hz / fs) * p.f0Hz;
        EXPECT_NEAR(std::abs(Digital(c, f, fs) - Analogue(p, warped)), 0.0, 1e-9) << fs << " Hz, f " << f;
        // Up to a quarter of the rate the curve stays on the unwarped analogue one (at 22.05 kHz and above).
        if (fs >= 22050.0 && f <= 0.25 * fs)
        {
          EXPECT_NEAR(Db(std::abs(Digital(c, f, fs))), Db(std::abs(Analogue(p, f))), 0.05) << fs << " Hz, f " << f;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------------
// EBU loudness against libebur128

TEST(LevelMeterEbu, MomentaryAndShortTermMatchLibebur128OnNoiseBurstsAndSweep)
{
  for (const double fs : {44100.0, 48000.0, 96000.0})
  {
    // The hop is 100 ms rounded to whole samples, for example 4410 at 44.1 kHz and 9600 at 96 kHz.
    const size_t hop = static_cast<size_t>(std::llround(0.1 * fs));
    Stereo bursts = NoiseBursts(9.0, fs, 7);
    const Reference refBursts = Ebur128Loudness(bursts, fs, hop);
    ExpectMatchesReference(MeterLoudness(kMeterEBUML, bursts, fs), refBursts.momentary, "ML bursts");
    ExpectMatchesReference(MeterLoudness(kMeterEBUSL, bursts, fs), refBursts.shortTerm, "SL bursts");

    const Stereo sweep = Sweep(6.0, fs);
    const Reference refSweep = Ebur128Loudness(sweep, fs, hop);
    ExpectMatchesReference(MeterLoudness(kMeterEBUML, sweep, fs), refSweep.momentary, "ML sweep");
    ExpectMatchesReference(MeterLoudness(kMeterEBUSL, sweep, fs), refSweep.shortTerm, "SL sweep");
  }
}

TEST(LevelMeterEbu, Tech3341SteadySinesReadTheirLevel)
{
  const double fs = 48000.0;
  for (const double dbfs : {-23.0, -33.0})
  {
    // Four seconds of 1 kHz at the same level on both channels; the final momentary and short-term
    // readings must equal that level within 0.1 LU.
    const Stereo s = Sine(1000.0, FromDb(dbfs), FromDb(dbfs), 4.0, fs);
    const std::vector<double> m = MeterLoudness(kMeterEBUML, s, fs), sl = MeterLoudness(kMeterEBUSL, s, fs);
    EXPECT_NEAR(m.back(), dbfs, 0.1);
    EXPECT_NEAR(sl.back(), dbfs, 0.1);
    EXPECT_NEAR(m[4], dbfs, 0.1) << "the momentary window is full after 0.4 s";
    // m[2] is read after 300 ms, with the 400 ms window three quarters filled; averaging over the
    // whole window would put it about 10 log10(0.75) = -1.25 dB low, past the 1 dB margin.
    EXPECT_LT(m[2], dbfs - 1.0) << "and not before";
  }
}

TEST(LevelMeterEbu, Tech3341AlternatingSinesHoldConstantLoudness)
{
  const double fs = 48000.0;
  // 1 kHz, 1.34 s at -20 dBFS then 1.66 s at -30 dBFS: every 3 s window reads -23 LUFS.
  Stereo shortTerm;
  for (int i = 0; i < 3; ++i)
  {
    // An amplitude of 0.1 is -20 dBFS.
    Append(shortTerm, Sine(1000.0, 0.1, 0.1, 1.34, fs));
    Append(shortTerm, Sine(1000.0, FromDb(-30.0), FromDb(-30.0), 1.66, fs));
  }
  const std::vector<double> sl = MeterLoudness(kMeterEBUSL, shortTerm, fs);
  // From hop 30 on, a full 3 s window of the pattern has been seen.
  for (size_t k = 30; k < sl.size(); ++k)
    EXPECT_NEAR(sl[k], -23.0, 0.1) << "hop " << k;

  // 0.18 s at -20 dBFS then 0.22 s at -30 dBFS: every 400 ms window reads -23 LUFS.
  Stereo momentary;
  for (int i = 0; i < 10; ++i)
  {
    Append(momentary, Sine(1000.0, 0.1, 0.1, 0.18, fs));
    Append(momentary, Sine(1000.0, FromDb(-30.0), FromDb(-30.0), 0.22, fs));
  }
  const std::vector<double> m = MeterLoudness(kMeterEBUML, momentary, fs);
  // 4800 is the 100 ms hop at 48 kHz, so the reference indices match those of m.
  const Reference ref = Ebur128Loudness(momentary, fs, 4800);
  for (size_t k = 4; k < m.size(); ++k)
  {
    EXPECT_NEAR(m[k], -23.0, 0.1) << "hop " << k;
    EXPECT_NEAR(m[k], ref.momentary[k], 0.01) << "hop " << k;
  }
}

TEST(LevelMeterEbu, FullScale997HzOnOneChannelReadsMinus3Lufs)
{
  // BS.1770's calibration: a 997 Hz sine at 0 dBFS in one channel measures -3.01 LKFS; here at -20 dBFS.
  const double fs = 48000.0;
  // An amplitude of 0.1 on the left channel only, for one second; both the two-channel sum and the
  // left channel alone must read the single-channel figure.
  const Stereo s = Sine(997.0, 0.1, 0.0, 1.0, fs);
  for (const EMeterSelector sel : {kMeterSelBoth, kMeterSelLeft})
    EXPECT_NEAR(MeterLoudness(kMeterEBUML, s, fs, sel).back(), -23.01, 0.05);
  EXPECT_LT(MeterLoudness(kMeterEBUML, s, fs, kMeterSelRight).back(), -200.0) << "the silent channel alone";
}

TEST(LevelMeterEbu, ReadingChangesOnlyEvery100ms)
{
  for (const double fs : {44100.0, 48000.0, 11025.0})
  {
    CLevelMeter meter;
    meter.SetMode(kMeterEBUML, fs);
    // llround rounds halves away from zero: at 11025 Hz the hop is 1102.5 rounded to 1103, and the
    // windows are whole multiples of it, 4412 and 33090 samples.
    const int hop = static_cast<int>(std::llround(0.1 * fs));
    EXPECT_EQ(meter.GetUpdatePeriodSamples(), hop);
    EXPECT_EQ(meter.GetWindowSamples(), 4 * hop) << "400 ms";
    meter.SetMode(kMeterEBUSL, fs);
    EXPECT_EQ(meter.GetWindowSamples(), 30 * hop) << "3 s";
    meter.SetMode(kMeterEBUML, fs);
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 0.1);
    double last = meter.GetReading();
    // Between hop ends the reading must not move at all, and on each hop end it must change; with
    // random noise a repeated value there is very unlikely.
    for (int i = 1; i <= 5 * hop; ++i)
    {
      meter.Process(noise(rng), noise(rng), kMeterSelBoth);
      const double now = meter.GetReading();
      if (i % hop == 0)
      {
        EXPECT_NE(now, last) << "sample " << i;
      }
      else
      {
        ASSERT_EQ(now, last) << "sample " << i;
      }
      last = now;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------------
// Peak, RMS and VU ballistics

TEST(LevelMeterPeak, ImpulseFallsToATenthIn300msAndHoldLineStays3s)
{
  const double fs = 48000.0;
  CLevelMeter meter;
  HoldFollower clip;
  SetupClipHold(clip, fs);
  meter.SetMode(kMeterPeak, fs);
  // Per-sample release factor such that release^(0.3 fs) = 0.1, a fall of 20 dB in 300 ms.
  const double release = std::pow(10.0, -1.0 / (0.3 * fs));
  const int hold = static_cast<int>(3.0 * fs);
  for (int n = 0; n <= hold + 2; ++n)
  {
    // Only the first sample is nonzero, left 1.0 and right -0.5, so the peak is the larger
    // magnitude, 1.0.
    meter.Feed(n == 0 ? 1.0 : 0.0, n == 0 ? -0.5 : 0.0, kMeterSelBoth, clip);
    if (n <= 20000)
    {
      ASSERT_NEAR(meter.GetReading(), std::pow(release, n), 1e-12) << n;
    }
    if (n == static_cast<int>(0.3 * fs))
    {
      EXPECT_NEAR(meter.GetReading(), 0.1, 1e-9);
    }
    // The hold line keeps 1.0 through sample 3 fs and must be 0 by two samples later.
    if (n <= hold)
    {
      ASSERT_EQ(meter.GetPeakHold().GetValue(), 1.0) << n;
    }
  }
  EXPECT_EQ(meter.GetPeakHold().GetValue(), 0.0) << "the hold line drops at once after 3 s";
  EXPECT_EQ(clip.GetValue(), 0.0) << "1.0 is not above full scale";
}

TEST(LevelMeterPeak, UnselectedChannelIsIgnored)
{
  CLevelMeter meter;
  meter.SetMode(kMeterPeak, 48000.0);
  // With kMeterSelSide the second input is measured, as in mid/side routing where the side signal
  // is passed in the right slot.
  meter.Process(0.2, -0.7, kMeterSelLeft);
  EXPECT_DOUBLE_EQ(meter.GetReading(), 0.2);
  meter.Reset();
  meter.Process(0.2, -0.7, kMeterSelSide);
  EXPECT_DOUBLE_EQ(meter.GetReading(), 0.7);
  meter.Reset();
  meter.Process(0.2, -0.7, kMeterSelBoth);
  EXPECT_DOUBLE_EQ(meter.GetReading(), 0.7);
}

TEST(LevelMeterRms, WindowFillsAsSquareRootAndSineReadsFullScale)
{
  const double fs = 48000.0;
  CLevelMeter meter;
  meter.SetMode(kMeterRMS, fs);
  // A 0.6 s window, 28800 samples at 48 kHz, with the RMS reading updated on every sample.
  const int window = static_cast<int>(0.6 * fs);
  EXPECT_EQ(meter.GetWindowSamples(), window);
  EXPECT_EQ(meter.GetUpdatePeriodSamples(), 1);
  // A DC step: the mean rises as n / N while the window fills, then stays.
  for (int n = 1; n <= window + 100; ++n)
  {
    meter.Process(0.5, 0.0, kMeterSelLeft);
    if (n % 997 == 0 || n == window)
    {
      // For example after 14400 samples of 0.5 the mean square is 0.25 times 0.5, so the reading
      // is 0.5 sqrt(0.5), about 0.354.
      ASSERT_NEAR(meter.GetReading(), 0.5 * std::sqrt(std::min(n, window) / static_cast<double>(window)), 1e-12);
    }
  }
  EXPECT_NEAR(meter.GetReading(), 0.5, 1e-12);

  meter.SetMode(kMeterRMS, fs);
  const Stereo s = Sine(1000.0, 1.0, 1.0, 1.0, fs);
  for (size_t i = 0; i < s.size(); ++i)
    meter.Process(s.l[i], s.r[i], kMeterSelBoth);
  // A full-scale sine has an RMS of 1/sqrt(2); the 3 dB offset lifts it only to about 0.9988,
  // because sqrt(2) is 3.01 dB.
  EXPECT_NEAR(meter.GetReading(), std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(meter.GetReading() * meter.GetOffsetGain(), 0.9988, 1e-4);
}

TEST(LevelMeterRms, LongRunDoesNotDrift)
{
  // Alternating loud and very quiet passages: a subtract-only running sum would leave rounding residue behind.
  const double fs = 8000.0;
  CLevelMeter meter;
  meter.SetMode(kMeterRMS, fs);
  // The last second is quiet (rep 19 is odd) and fills the 0.6 s window, so the exact reading is
  // 1e-6; residue from squares near 1e6 in the loud passages would swamp it.
  for (int rep = 0; rep < 20; ++rep)
  {
    for (int i = 0; i < 8000; ++i)
      meter.Process(rep % 2 ? 1e-6 : 1000.0 * std::sin(0.1 * i), 0.0, kMeterSelLeft);
  }
  EXPECT_NEAR(meter.GetReading(), 1e-6, 1e-15);
}

TEST(LevelMeterVu, StepMeetsVuBallisticsAndSineAtMinus18ReadsZeroVu)
{
  const double fs = 48000.0;
  CLevelMeter meter;
  meter.SetMode(kMeterVU, fs);
  // DC on both channels settles at 3 pi / 4 x / (1 + 0.4975...) exactly; the VU characteristic asks for 99 % of the
  // final reading in 300 ms +-10 % and an overshoot of 1 % to 1.5 %.
  const double x = 0.25, final = 0.75 * kPi * x / (1.0 + 0.49751243781094534);
  int t99 = -1;
  double peak = 0.0;
  for (int n = 1; n <= 3 * 48000; ++n)
  {
    meter.Process(x, -x, kMeterSelBoth);
    // t99 is the first sample reaching 99 % of the final reading, and peak tracks the overshoot
    // above it.
    if (t99 < 0 && meter.GetReading() >= 0.99 * final) t99 = n;
    peak = std::max(peak, meter.GetReading());
  }
  EXPECT_NEAR(meter.GetReading(), final, 1e-9);
  EXPECT_NEAR(t99 / fs, 0.3, 0.03);
  EXPECT_GE(peak / final, 1.01);
  EXPECT_LE(peak / final, 1.015);

  for (const bool oneChannel : {false, true})
  {
    meter.SetMode(kMeterVU, fs);
    // A -18 dBFS 997 Hz sine; with the 18 dB offset, both channels must average 1.0 and one
    // channel 0.5.
    const Stereo s = Sine(997.0, FromDb(-18.0), oneChannel ? 0.0 : FromDb(-18.0), 3.0, fs);
    double sum = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
    {
      meter.Process(s.l[i], s.r[i], kMeterSelBoth);
      // Averaged over the last 4800 samples, 100 ms, instead of a single sample's reading.
      if (i >= s.size() - 4800) sum += meter.GetReading() * meter.GetOffsetGain();
    }
    EXPECT_NEAR(sum / 4800.0, oneChannel ? 0.5 : 1.0, 0.005) << (oneChannel ? "one channel" : "both");
  }
}

TEST(LevelMeterClip, OverFullScaleLightsFor3sThenFades)
{
  const double fs = 48000.0;
  CLevelMeter meter;
  HoldFollower clip;
  SetupClipHold(clip, fs);
  meter.SetMode(kMeterRMS, fs);
  // 0.1 dB above full scale for one second, then 100 ms of zeros.
  const Stereo loud = Sine(1000.0, FromDb(0.1), FromDb(0.1), 1.0, fs);
  const Stereo silence = Sine(1000.0, 0.0, 0.0, 0.1, fs);
  Stereo s = loud;
  Append(s, silence); // the RMS window takes a few ms to fall below full scale
  int lastOver = -1;
  for (size_t i = 0; i < s.size(); ++i)
  {
    meter.Feed(s.l[i], s.r[i], kMeterSelBoth, clip);
    // lastOver is the last sample where the offset RMS reading exceeds full scale.
    if (meter.GetReading() * meter.GetOffsetGain() > 1.0) lastOver = static_cast<int>(i);
  }
  // The reading must stay over full scale until at most 9 samples before the loud part ends, and
  // must drop within the first half of the silence.
  ASSERT_GT(lastOver, static_cast<int>(loud.size()) - 10);
  ASSERT_LT(lastOver, static_cast<int>(loud.size() + silence.size() / 2));
  EXPECT_EQ(clip.GetValue(), 1.0);
  const int hold = static_cast<int>(3.0 * fs);
  // After the 3 s hold the clip value falls by a factor of ten per 100 ms.
  const double release = std::pow(10.0, -1.0 / (0.1 * fs));
  for (int n = static_cast<int>(s.size()); n < lastOver + hold + static_cast<int>(0.2 * fs); ++n)
  {
    meter.Feed(0.0, 0.0, kMeterSelBoth, clip);
    if (n <= lastOver + hold)
    {
      ASSERT_EQ(clip.GetValue(), 1.0) << n - lastOver;
    }
    else
    {
      // The fade is counted from lastOver plus the hold, so the hold runs from the last
      // over-full-scale reading, not from the end of the loud signal.
      ASSERT_NEAR(clip.GetValue(), std::pow(release, n - lastOver - hold), 1e-9) << n - lastOver;
    }
  }
  EXPECT_LT(clip.GetValue(), 0.02);
}

// ---------------------------------------------------------------------------------------------------------------------
// Modes, reset, routing

TEST(LevelMeter, ModeSetsOffsetAndUnknownModeMeansPeak)
{
  CLevelMeter meter;
  const struct
  {
    int mode;
    double offsetDb;
  } cases[] = {{kMeterPeak, 0.0}, {kMeterRMS, 3.0}, {kMeterEBUML, 0.0}, {kMeterEBUSL, 0.0},
               {kMeterVU, 18.0},  {7, 0.0},         {-1, 0.0}};
  for (const auto& c : cases)
  {
    meter.SetMode(static_cast<EMeterMode>(c.mode), 44100.0);
    EXPECT_NEAR(Db(meter.GetOffsetGain()), c.offsetDb, 1e-12) << c.mode;
    if (c.mode > kMeterVU || c.mode < 0)
    {
      EXPECT_EQ(meter.GetMode(), kMeterPeak);
    }
  }
  // kDbPerNeper turns a natural-log ratio into dB: 20 / ln 10, about 8.686.
  EXPECT_DOUBLE_EQ(CLevelMeter::kDbPerNeper, 20.0 / std::log(10.0));
}

TEST(LevelMeter, EveryModeChangeAndRateKeepsReadingsFinite)
{
  // Walks the meter through every transition (window sizes grow and shrink) with signal between, including rates at
  // the edges and non-finite input: the readings stay finite and non-negative.
  CLevelMeter meter;
  HoldFollower clip;
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0.0, 0.3);
  // The rates include zero, negative, NaN and 1e9, and the mode order makes the windows both grow
  // and shrink between changes.
  for (const double fs : {44100.0, 192000.0, 8000.0, 0.0, -5.0, std::nan(""), 1e9, 48000.0})
  {
    for (const int mode : {kMeterEBUSL, kMeterRMS, kMeterEBUML, kMeterVU, kMeterPeak, kMeterEBUSL, kMeterRMS})
    {
      meter.SetMode(static_cast<EMeterMode>(mode), fs);
      for (int i = 0; i < 3000; ++i)
      {
        // One NaN and one infinity reach the left channel, and the selector cycles through the
        // values 0 to 4.
        const double a = (i == 100) ? std::nan("") : (i == 200 ? HUGE_VAL : noise(rng));
        meter.Feed(a, noise(rng), static_cast<EMeterSelector>(i % 5), clip);
        ASSERT_TRUE(std::isfinite(meter.GetReading()) && meter.GetReading() >= 0.0) << fs << " " << mode;
      }
    }
  }
}

TEST(LevelMeter, ResetRestartsFromAnEmptyWindow)
{
  const double fs = 48000.0;
  const Stereo s = Sine(440.0, 0.3, 0.2, 1.5, fs);
  CLevelMeter fresh, reused;
  fresh.SetMode(kMeterEBUML, fs);
  reused.SetMode(kMeterEBUML, fs);
  for (size_t i = 0; i < s.size(); ++i)
    reused.Process(-s.r[i], s.l[i], kMeterSelBoth);
  ASSERT_GT(reused.GetReading(), 0.0);
  reused.Reset();
  EXPECT_EQ(reused.GetReading(), 0.0);
  for (size_t i = 0; i < s.size(); ++i)
  {
    fresh.Process(s.l[i], s.r[i], kMeterSelBoth);
    reused.Process(s.l[i], s.r[i], kMeterSelBoth);
    // A relative tolerance, since both readings rise from zero together.
    ASSERT_NEAR(reused.GetReading(), fresh.GetReading(), 1e-9 * fresh.GetReading()) << i;
  }
}

TEST(LevelMeter, RequestedResetShowsZeroAtOnceAndAppliesBeforeTheNextSample)
{
  CLevelMeter meter;
  meter.SetMode(kMeterPeak, 48000.0);
  HoldFollower clip;
  meter.Feed(0.8, 0.0, kMeterSelBoth, clip);
  // Both requests are made between samples; the readings must already show 0, and the next Feed
  // must start from empty.
  meter.RequestReset();
  meter.GetPeakHold().RequestClear();
  EXPECT_EQ(meter.GetReading(), 0.0);
  EXPECT_EQ(meter.GetPeakHold().GetValue(), 0.0);
  meter.Feed(0.1, 0.0, kMeterSelBoth, clip);
  EXPECT_DOUBLE_EQ(meter.GetReading(), 0.1) << "restarted from 0, not released from 0.8";
  EXPECT_DOUBLE_EQ(meter.GetPeakHold().GetValue(), 0.1);
}

TEST(LevelMeterRouting, ChannelModesFeedTheRightMeters)
{
  // Peak meters: the input is (0.5, 0.1), the output (0.04, -0.3); M = (L + R) / 2, S = (L - R) / 2.
  const struct
  {
    EMeterChannelMode mode;
    double left, right; // expected readings, -1 = untouched
  } cases[] = {
      {kMeterInOut, 0.5, 0.3}, {kMeterInLR, 0.5, 0.1},    {kMeterOutLR, 0.04, 0.3},
      {kMeterInMS, 0.3, 0.2},  {kMeterOutMS, 0.13, 0.17}, {kMeterOff, -1.0, -1.0},
  };
  // Worked values: input M = 0.3, S = 0.2; output M = (0.04 - 0.3) / 2 = -0.13, read as 0.13, and
  // S = 0.17. kMeterInOut shows the input peak 0.5 and the output peak 0.3.
  for (const auto& c : cases)
  {
    CLevelMeter meterL, meterR;
    HoldFollower clipL, clipR;
    meterL.SetMode(kMeterPeak, 48000.0);
    meterR.SetMode(kMeterPeak, 48000.0);
    // Each call feeds one tap, and the channel mode decides which meter, if any, that tap reaches
    // and in what form.
    FeedMeters(c.mode, EMeterTap::kInput, 0.5, 0.1, meterL, meterR, clipL, clipR);
    FeedMeters(c.mode, EMeterTap::kOutput, 0.04, -0.3, meterL, meterR, clipL, clipR);
    EXPECT_NEAR(meterL.GetReading(), c.left < 0 ? 0.0 : c.left, 1e-12) << c.mode;
    EXPECT_NEAR(meterR.GetReading(), c.right < 0 ? 0.0 : c.right, 1e-12) << c.mode;
    EXPECT_NEAR(meterL.GetPeakHold().GetValue(), c.left < 0 ? 0.0 : c.left, 1e-12) << c.mode;
  }
}

TEST(LevelMeterRouting, BlockFeedEqualsPerSampleFeedInEveryMode)
{
  const double fs = 44100.0;
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0.0, 0.5);
  std::vector<double> l(20000), r(20000);
  for (size_t i = 0; i < l.size(); ++i)
  {
    l[i] = noise(rng);
    r[i] = 0.3 * noise(rng);
  }
  // Every meter mode is paired with every channel mode.
  for (int mode = 0; mode < kNumMeterModes; ++mode)
    for (int channels = 0; channels < kNumMeterChannelModes; ++channels)
    {
      CLevelMeter a[2], b[2];
      HoldFollower clipA[2], clipB[2];
      for (int k = 0; k < 2; ++k)
      {
        a[k].SetMode(static_cast<EMeterMode>(mode), fs);
        b[k].SetMode(static_cast<EMeterMode>(mode), fs);
        SetupClipHold(clipA[k], fs);
        SetupClipHold(clipB[k], fs);
      }
      const auto cm = static_cast<EMeterChannelMode>(channels);
      for (size_t i = 0; i < l.size(); ++i)
        FeedMeters(cm, EMeterTap::kOutput, 4.0 * l[i], r[i], a[0], a[1], clipA[0], clipA[1]);
      // Blocks of 333 samples; 20000 = 60 x 333 + 20, so the last block has 20 samples.
      for (size_t start = 0; start < l.size(); start += 333)
      {
        const int n = static_cast<int>(std::min<size_t>(333, l.size() - start));
        std::vector<double> gained(l.begin() + static_cast<long>(start), l.begin() + static_cast<long>(start) + n);
        for (double& v : gained)
          v *= 4.0;
        FeedMetersBlock(cm, EMeterTap::kOutput, gained.data(), r.data() + start, n, b[0], b[1], clipB[0], clipB[1]);
      }
      for (int k = 0; k < 2; ++k)
      {
        // Exact equality: the block feed must give bit-identical readings, hold and clip values.
        EXPECT_EQ(a[k].GetReading(), b[k].GetReading()) << mode << " " << channels;
        EXPECT_EQ(a[k].GetPeakHold().GetValue(), b[k].GetPeakHold().GetValue()) << mode << " " << channels;
        EXPECT_EQ(clipA[k].GetValue(), clipB[k].GetValue()) << mode << " " << channels;
      }
    }
}

// The two taps fed in one loop give what each meter's own block feed gives, in every mode and channel mode.
TEST(LevelMeterRouting, BothTapsInOneLoopEqualEachMeterFedAlone)
{
  const double fs = 48000.0;
  std::mt19937 rng(8);
  std::normal_distribution<double> noise(0.0, 0.4);
  std::vector<double> inL(9000), inR(9000), outL(9000), outR(9000);
  for (size_t i = 0; i < inL.size(); ++i)
  {
    inL[i] = noise(rng), inR[i] = 0.5 * noise(rng);
    outL[i] = 3.0 * noise(rng), outR[i] = noise(rng);
  }
  for (int mode = 0; mode < kNumMeterModes; ++mode)
    for (int channels = 0; channels < kNumMeterChannelModes; ++channels)
    {
      CLevelMeter a[2], b[2];
      HoldFollower clipA[2], clipB[2];
      for (int k = 0; k < 2; ++k)
      {
        a[k].SetMode(static_cast<EMeterMode>(mode), fs);
        b[k].SetMode(static_cast<EMeterMode>(mode), fs);
        SetupClipHold(clipA[k], fs);
        SetupClipHold(clipB[k], fs);
      }
      const auto cm = static_cast<EMeterChannelMode>(channels);
      // Blocks of 700 samples; 9000 = 12 x 700 + 600, so the last block is shorter.
      for (size_t start = 0; start < inL.size(); start += 700)
      {
        const int n = static_cast<int>(std::min<size_t>(700, inL.size() - start));
        FeedMetersBlockBothTaps(cm, inL.data() + start, inR.data() + start, outL.data() + start, outR.data() + start,
                                n, a[0], a[1], clipA[0], clipA[1]);
        // Each meter alone, as the channel mode routes it.
        const bool in = cm == kMeterInLR || cm == kMeterInMS;
        const double* l = (in ? inL : outL).data() + start;
        const double* r = (in ? inR : outR).data() + start;
        // Mid and side are built as in the routing test: M = (L + R) / 2, S = (L - R) / 2.
        std::vector<double> mid(static_cast<size_t>(n)), side(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
          mid[static_cast<size_t>(i)] = (l[i] + r[i]) * 0.5, side[static_cast<size_t>(i)] = (l[i] - r[i]) * 0.5;
        switch (cm)
        {
        case kMeterInOut:
          b[0].FeedBlock(inL.data() + start, inR.data() + start, n, kMeterSelBoth, clipB[0]);
          b[1].FeedBlock(outL.data() + start, outR.data() + start, n, kMeterSelBoth, clipB[1]);
          break;
        case kMeterInLR:
        case kMeterOutLR:
          b[0].FeedBlock(l, r, n, kMeterSelLeft, clipB[0]);
          b[1].FeedBlock(l, r, n, kMeterSelRight, clipB[1]);
          break;
        case kMeterInMS:
        case kMeterOutMS:
          b[0].FeedBlock(mid.data(), side.data(), n, kMeterSelMid, clipB[0]);
          b[1].FeedBlock(mid.data(), side.data(), n, kMeterSelSide, clipB[1]);
          break;
        // kMeterOff feeds nothing to b, so a must also stay unfed by the both-taps call.
        default:
          break;
        }
      }
      for (int k = 0; k < 2; ++k)
      {
        EXPECT_EQ(a[k].GetReading(), b[k].GetReading()) << mode << " " << channels;
        EXPECT_EQ(a[k].GetPeakHold().GetValue(), b[k].GetPeakHold().GetValue()) << mode << " " << channels;
        EXPECT_EQ(clipA[k].GetValue(), clipB[k].GetValue()) << mode << " " << channels;
      }
    }
}

TEST(LevelMeter, TickPeriodIsAtLeastOneSample)
{
  // At 1000 / 60 ms per tick: 48000 / 60 = 800 and 44100 / 60 = 735 samples; 30 Hz would give 0.5,
  // which is raised to 1, as are zero and NaN rates.
  EXPECT_EQ(MeterTickPeriodSamples(1000.0 / 60.0, 48000.0), 800);
  EXPECT_EQ(MeterTickPeriodSamples(1000.0 / 60.0, 44100.0), 735);
  EXPECT_EQ(MeterTickPeriodSamples(1000.0 / 60.0, 30.0), 1);
  EXPECT_EQ(MeterTickPeriodSamples(1000.0 / 60.0, 0.0), 1);
  EXPECT_EQ(MeterTickPeriodSamples(1000.0 / 60.0, std::nan("")), 1);
}

TEST(LevelMeterThread, ReadersAndResetRequestsRunBesideTheAudioThread)
{
  CLevelMeter meter;
  HoldFollower clip;
  meter.SetMode(kMeterEBUML, 48000.0);
  SetupClipHold(clip, 48000.0);
  std::atomic<bool> done{false};
  // The second thread calls every getter and issues reset and clear requests every 64 iterations,
  // while this thread feeds 2000 blocks of 256 samples of 0.5.
  std::thread ui(
      [&]
      {
        double sink = 0.0;
        for (int i = 0; !done.load(); ++i)
        {
          // Summing the reads keeps them in use and catches any non-finite value.
          sink += meter.GetReading() + meter.GetOffsetGain() + meter.GetPeakHold().GetValue() + clip.GetValue();
          if (i % 64 == 0)
          {
            meter.RequestReset();
            meter.GetPeakHold().RequestClear();
            clip.RequestClear();
          }
        }
        EXPECT_TRUE(std::isfinite(sink));
      });
  std::vector<double> block(256, 0.5);
  for (int b = 0; b < 2000; ++b)
    meter.FeedBlock(block.data(), block.data(), 256, kMeterSelBoth, clip);
  // done is set only after the audio loop ends, and join waits for the reader before the final
  // check.
  done = true;
  ui.join();
  EXPECT_TRUE(std::isfinite(meter.GetReading()));
}
