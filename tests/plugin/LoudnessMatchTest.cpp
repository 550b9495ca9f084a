/*
 * Tests CLoudnessMatch, which takes an input and an output stereo sample pair and returns a gain
 * that brings the output's level back to the input's. Each test calls Setup with a mode, a
 * latency, a sample rate and a limit in dB, then feeds samples one at a time through GetGain or in
 * blocks through ProcessBlock, and reads the state back through GetLastGainDb, GetFrozenGainDb,
 * GetLatency and GetMode. The tests cover convergence, the exact level envelope, the limit clamp,
 * delaying the input by the latency, a latency change during a run, the frozen gain of Off mode,
 * block and per-sample equality, out-of-range set-up and reads from a second thread.
 */
#include "plugin/LoudnessMatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Converts dB to linear amplitude: 6 dB gives about 1.995 and -20 dB gives 0.1.
double FromDb(double db)
{
  return std::pow(10.0, db / 20.0);
}
double Db(double linear)
{
  return 20.0 * std::log10(linear);
}

// Stereo noise in bursts of different levels and lengths, as programme material.
struct Programme
{
  // Bursts fills both channels to the same length.
  std::vector<double> l, r;
};

// Appends bursts of 200 to 6000 samples at a level drawn from -50 to -6 dB, then trims to n
// because the last burst overshoots. The seed fixes the programme, so each test sees the same
// material on every run.
Programme Bursts(size_t n, unsigned seed)
{
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_int_distribution<int> length(200, 6000);
  std::uniform_real_distribution<double> levelDb(-50.0, -6.0);
  Programme p;
  while (p.l.size() < n)
  {
    const int len = length(rng);
    const double g = FromDb(levelDb(rng));
    for (int i = 0; i < len; ++i)
    {
      p.l.push_back(g * noise(rng));
      // The right channel sits 6 dB below the left, so the two channels differ in level and only
      // their combined power can match.
      p.r.push_back(0.5 * g * noise(rng));
    }
  }
  p.l.resize(n);
  p.r.resize(n);
  return p;
}
} // namespace

// The output is g times the input on both channels, so the matching gain must settle at 1/g, which
// is -eqDb in dB.
TEST(LoudnessMatch, OutputGainChangeConvergesToItsInverse)
{
  const double fs = 48000.0;
  const Programme in = Bursts(static_cast<size_t>(8 * fs), 11);
  for (const ELoudnessMatchMode mode : {kLoudnessMatchFast, kLoudnessMatchSlow})
  {
    for (const double eqDb : {6.0, -5.0, 11.5})
    {
      CLoudnessMatch match;
      // Latency 0 and a 12 dB limit: the largest difference tested, 11.5 dB, stays inside the
      // limit, so the clamp does not decide the result.
      match.Setup(mode, 0, fs, 12.0);
      const double g = FromDb(eqDb);
      // Noise bursts on a steady bed, so that the level of both sides is well defined at the end.
      double gain = 1.0;
      for (size_t i = 0; i < in.l.size(); ++i)
      {
        // A steady sine added to the left channel keeps both levels above zero between bursts.
        const double l = in.l[i] + 0.05 * std::sin(0.05 * static_cast<double>(i));
        const double r = in.r[i];
        gain = match.GetGain(l, r, g * l, g * r);
      }
      const double tolerance = mode == kLoudnessMatchFast ? 0.01 : 0.1;
      EXPECT_NEAR(Db(gain), -eqDb, tolerance) << mode << " " << eqDb;
      // GetLastGainDb must report the latest GetGain result in dB.
      EXPECT_NEAR(match.GetLastGainDb(), Db(gain), 1e-9);
    }
  }
}

TEST(LoudnessMatch, StepFollowsTheTwoStepEnvelopeAndSettlesToATenthInHalfTheTime)
{
  // Constant power p on both sides, then the output steps to 4p: each level moves by c^2 per sample, so
  // gain(k) = sqrt(p (1 - c^(2 n)) / (4p + (p (1 - c^(2 t0)) - 4p) c^(2k))), n = t0 + k.
  const double fs = 48000.0, x = 0.5, p = 2.0 * x * x;
  // The envelope time is 0.6 s in fast mode and 3.0 s in slow mode.
  for (const auto& [mode, seconds] : {std::pair{kLoudnessMatchFast, 0.6}, std::pair{kLoudnessMatchSlow, 3.0}})
  {
    CLoudnessMatch match;
    match.Setup(mode, 0, fs, 12.0);
    // c is chosen so that c^(seconds·fs) = 0.1. Levels use c² per sample, so after t0 samples
    // c^(2·t0) = 0.01 of the start remains.
    const double c = std::pow(10.0, -1.0 / (seconds * fs));
    EXPECT_DOUBLE_EQ(match.GetCoef(), c);
    const int t0 = static_cast<int>(seconds * fs);
    for (int n = 1; n <= t0; ++n)
      ASSERT_EQ(match.GetGain(x, x, x, x), 1.0) << "equal levels on both sides";
    // Both levels started at zero and rose together, so at t0 the output level is p(1 − 0.01) =
    // 0.99p, with p = 0.5.
    const double outAtT0 = p * (1.0 - std::pow(c, 2.0 * t0));
    const int tenth = static_cast<int>(std::lround(seconds / 2.0 * fs));
    for (int k = 1; k <= 2 * tenth; ++k)
    {
      const double g = match.GetGain(x, x, 2.0 * x, 2.0 * x);
      const double inLevel = p * (1.0 - std::pow(c, 2.0 * (t0 + k)));
      const double outLevel = 4.0 * p + (outAtT0 - 4.0 * p) * std::pow(c, 2.0 * k);
      // Matching to 1e-9 means the gain is exactly sqrt(input level / output level) of this
      // recursion, with no further smoothing.
      ASSERT_NEAR(g, std::sqrt(inLevel / outLevel), 1e-9) << k;
      if (k == tenth)
      {
        // With fast mode, tenth = 14400 and c^(2·14400) = 10^(−28800/28800) = 0.1 of the step
        // remains.
        EXPECT_NEAR((outLevel - 4.0 * p) / (outAtT0 - 4.0 * p), 0.1, 1e-6) << "a tenth left after T / 2";
      }
    }
  }
}

TEST(LoudnessMatch, SilenceGivesUnityAndLargeDifferencesStopAtTheLimit)
{
  const double fs = 44100.0;
  CLoudnessMatch match;
  match.Setup(kLoudnessMatchFast, 0, fs, 12.0);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(match.GetGain(0.0, 0.0, 0.0, 0.0), 1.0);
  EXPECT_EQ(match.GetLastGainDb(), 0.0);

  for (const double diffDb : {20.0, -20.0})
  {
    // Setup again restarts the levels for each sign of the difference.
    match.Setup(kLoudnessMatchFast, 0, fs, 12.0);
    double g = 0.0;
    for (int i = 0; i < 44100; ++i)
    {
      const double s = 0.1 * std::sin(0.03 * i);
      g = match.GetGain(s, s, FromDb(diffDb) * s, FromDb(diffDb) * s);
    }
    // A ±20 dB difference exceeds the 12 dB limit, so the gain stops at ∓12 dB exactly.
    EXPECT_NEAR(Db(g), diffDb > 0 ? -12.0 : 12.0, 1e-12);
    EXPECT_NEAR(match.GetLastGainDb(), diffDb > 0 ? -12.0 : 12.0, 1e-12);
  }
}

TEST(LoudnessMatch, InputPowerIsDelayedByTheLatency)
{
  const double fs = 48000.0;
  const int latency = 4096;
  const Programme in = Bursts(static_cast<size_t>(2 * fs), 3);
  // Reads zero for the first d samples, like a delay line that starts from silence.
  auto delayed = [&](const std::vector<double>& x, size_t i, int d) { return i >= size_t(d) ? x[i - size_t(d)] : 0.0; };

  // The output is the input `latency` samples later, as through a latent but neutral EQ: no correction at all.
  CLoudnessMatch match;
  match.Setup(kLoudnessMatchFast, latency, fs, 12.0);
  EXPECT_EQ(match.GetLatency(), latency);
  for (size_t i = 0; i < in.l.size(); ++i)
    ASSERT_NEAR(match.GetGain(in.l[i], in.r[i], delayed(in.l, i, latency), delayed(in.r, i, latency)), 1.0, 1e-12) << i;

  // Told the wrong latency, the matched gain pumps with the bursts.
  match.Setup(kLoudnessMatchFast, latency - 1500, fs, 12.0);
  // Told 2596 samples instead of 4096, the two power windows miss each other by 1500 samples and
  // the gain swings by more than 1 dB.
  double worst = 0.0;
  for (size_t i = 0; i < in.l.size(); ++i)
    worst = std::max(
        worst, std::abs(Db(match.GetGain(in.l[i], in.r[i], delayed(in.l, i, latency), delayed(in.r, i, latency)))));
  EXPECT_GT(worst, 1.0);

  // Until the delayed input arrives, a sounding output is pulled down by the whole limit.
  match.Setup(kLoudnessMatchSlow, latency, fs, 12.0);
  // During the first latency samples the delayed input is still silent while the output sounds, so
  // the gain sits at the −12 dB limit.
  for (int i = 0; i < latency; ++i)
    ASSERT_NEAR(Db(match.GetGain(0.5, 0.5, 0.5, 0.5)), -12.0, 1e-12) << i;
  double g = 0.0;
  for (int i = 0; i < 1000; ++i)
    g = match.GetGain(0.5, 0.5, 0.5, 0.5);
  EXPECT_GT(Db(g), -11.0) << "and rises once it has";
}

// The plug-in's latency changes with a filter-mode or oversampling switch while the matching runs: the new delay
// reads the input that came that long ago, so a neutral chain stays exactly neutral through the change, with no
// restart of the levels and no stretch of silence in the delayed input.
TEST(LoudnessMatch, ALatencyChangeKeepsTheMatchGoing)
{
  const double fs = 48000.0;
  const Programme in = Bursts(static_cast<size_t>(2 * fs), 4);
  auto delayed = [&](const std::vector<double>& x, size_t i, int d) { return i >= size_t(d) ? x[i - size_t(d)] : 0.0; };
  // The latencies shrink, grow past the earlier ones, and reach 0. Each of the five parts is
  // 96000/5 = 19200 samples long.
  const int latencies[] = {4096, 1200, 30000, 0, 7000};
  CLoudnessMatch match;
  match.Setup(kLoudnessMatchSlow, latencies[0], fs, 12.0);
  const size_t part = in.l.size() / std::size(latencies);
  for (size_t k = 0; k < std::size(latencies); ++k)
  {
    const int latency = latencies[k];
    if (k > 0)
      match.SetLatency(latency);
    EXPECT_EQ(match.GetLatency(), latency);
    for (size_t i = k * part; i < (k + 1) * part; ++i)
      ASSERT_NEAR(match.GetGain(in.l[i], in.r[i], delayed(in.l, i, latency), delayed(in.r, i, latency)), 1.0, 1e-12)
          << "latency " << latency << " at " << i;
  }
}

TEST(LoudnessMatch, OffAppliesTheFrozenGainAndFreezeHoldsTheMatchedGain)
{
  const double fs = 48000.0;
  CLoudnessMatch match;
  EXPECT_EQ(match.GetMode(), kLoudnessMatchOff);
  // A new instance is Off with a frozen gain of 0 dB, so the levels play no part in the result.
  EXPECT_EQ(match.GetGain(0.3, 0.3, 0.9, 0.9), 1.0) << "frozen gain 0 dB at construction";
  const struct
  {
    double frozenDb, gain;
  } cases[] = {{3.0, FromDb(3.0)}, {-20.0, 0.1}, {-143.9, FromDb(-143.9)}, {-144.0, 0.0}, {-200.0, 0.0}};
  for (const auto& c : cases)
  {
    match.SetFrozenGainDb(c.frozenDb);
    EXPECT_DOUBLE_EQ(match.GetGain(0.3, 0.3, 0.9, 0.9), c.gain) << c.frozenDb;
  }
  match.SetFrozenGainDb(std::nan(""));
  // NaN leaves the −200 dB of the last case in place.
  EXPECT_EQ(match.GetFrozenGainDb(), -200.0) << "non-finite values are ignored";

  match.SetFrozenGainDb(3.0);
  match.Setup(kLoudnessMatchOff, 100, fs, 12.0);
  EXPECT_EQ(match.GetFrozenGainDb(), 3.0) << "a set-up while off keeps the frozen gain";
  match.Setup(kLoudnessMatchSlow, 100, fs, 12.0);
  EXPECT_EQ(match.GetFrozenGainDb(), 0.0) << "matching clears it";

  // The freeze action: match, take the last gain as the frozen gain, switch off.
  match.Setup(kLoudnessMatchFast, 0, fs, 12.0);
  // Three seconds of output at twice the input gives 20·log10(0.5) ≈ −6.02 dB.
  for (int i = 0; i < 3 * 48000; ++i)
  {
    const double s = 0.2 * std::sin(0.01 * i);
    match.GetGain(s, s, 2.0 * s, 2.0 * s);
  }
  const double lastDb = match.GetLastGainDb();
  EXPECT_NEAR(lastDb, -6.02, 0.01);
  match.SetFrozenGainDb(lastDb);
  match.Setup(kLoudnessMatchOff, 0, fs, 12.0);
  for (int i = 0; i < 100; ++i)
    ASSERT_DOUBLE_EQ(match.GetGain(0.0, 0.0, 1.0, 1.0), FromDb(lastDb));
}

// ProcessBlock must scale the output buffers in place exactly as per-sample GetGain does, in every
// mode, including Off with a frozen −4 dB.
TEST(LoudnessMatch, BlockEqualsPerSampleIncludingMono)
{
  const double fs = 44100.0;
  const Programme in = Bursts(30000, 9);
  for (const bool mono : {false, true})
  {
    for (const ELoudnessMatchMode mode : {kLoudnessMatchOff, kLoudnessMatchFast, kLoudnessMatchSlow})
    {
      CLoudnessMatch a, b;
      a.SetFrozenGainDb(-4.0);
      b.SetFrozenGainDb(-4.0);
      // A latency of 1234 samples spans several 512-sample block boundaries.
      a.Setup(mode, 1234, fs, 12.0);
      b.Setup(mode, 1234, fs, 12.0);
      std::vector<double> outL(in.l.size()), outR(in.l.size());
      for (size_t i = 0; i < in.l.size(); ++i)
      {
        outL[i] = 1.7 * in.l[i] + 0.2 * in.r[i];
        outR[i] = 0.6 * in.r[i];
      }
      std::vector<double> blockL = outL, blockR = outR;
      for (size_t i = 0; i < in.l.size(); ++i)
      {
        const double g = a.GetGain(in.l[i], mono ? 0.0 : in.r[i], outL[i], mono ? 0.0 : outR[i]);
        outL[i] *= g;
        // In mono, the block path gets null right pointers and the per-sample path gets zero right
        // samples, so outR and blockR both stay unscaled.
        if (!mono) outR[i] *= g;
      }
      for (size_t start = 0; start < in.l.size(); start += 512)
      {
        // 30000 samples make 58 full blocks and a last block of 304.
        const int n = static_cast<int>(std::min<size_t>(512, in.l.size() - start));
        b.ProcessBlock(in.l.data() + start, mono ? nullptr : in.r.data() + start, blockL.data() + start,
                       mono ? nullptr : blockR.data() + start, n);
      }
      ASSERT_EQ(outL, blockL) << mono << " " << mode;
      ASSERT_EQ(outR, blockR) << mono << " " << mode;
      EXPECT_EQ(a.GetLastGainDb(), b.GetLastGainDb());
    }
  }
}

TEST(LoudnessMatch, OutOfRangeSetupAndInputStaySafe)
{
  // The ring is sized for 1000 samples at construction, so larger latencies clamp to 1000.
  CLoudnessMatch match(1000);
  match.Setup(kLoudnessMatchFast, 5000, 48000.0, 12.0);
  EXPECT_EQ(match.GetLatency(), 1000) << "clamped to the ring sized at construction";
  // A negative latency reads back as 0, and a NaN limit leaves the limit at 12 dB.
  match.Setup(kLoudnessMatchFast, -3, 0.0, std::nan(""));
  EXPECT_EQ(match.GetLatency(), 0);
  EXPECT_EQ(match.GetLimitDb(), 12.0);
  // An unknown mode falls back to Off, and a 500 dB limit is capped at 144 dB.
  match.Setup(static_cast<ELoudnessMatchMode>(9), 10, 48000.0, 500.0);
  EXPECT_EQ(match.GetMode(), kLoudnessMatchOff);
  EXPECT_EQ(match.GetLimitDb(), 144.0);

  match.Setup(kLoudnessMatchFast, 10, 48000.0, 12.0);
  // NaN and infinite samples must not poison the levels: one second later the gain is finite and
  // at −6.02 dB.
  match.GetGain(std::nan(""), HUGE_VAL, -HUGE_VAL, 0.0);
  double g = 0.0;
  for (int i = 0; i < 48000; ++i)
    g = match.GetGain(0.1, 0.1, 0.2, 0.2);
  EXPECT_TRUE(std::isfinite(g));
  EXPECT_NEAR(Db(g), -6.02, 0.01);
}

TEST(LoudnessMatchThread, GainsAreReadAndFrozenGainWrittenBesideTheAudioThread)
{
  CLoudnessMatch match;
  // In fast mode the frozen gain that the other thread writes does not enter the result, so the
  // final gain still reflects 0.5 against 0.25.
  match.Setup(kLoudnessMatchFast, 256, 48000.0, 12.0);
  std::atomic<bool> done{false};
  std::thread ui(
      [&]
      {
        double sink = 0.0;
        for (int i = 0; !done.load(); ++i)
        {
          sink += match.GetLastGainDb() + match.GetFrozenGainDb() + static_cast<int>(match.GetMode());
          match.SetFrozenGainDb(static_cast<double>(i % 7));
        }
        EXPECT_TRUE(std::isfinite(sink));
      });
  std::vector<double> in(512, 0.25), outL(512), outR(512);
  // 2000 blocks of 512 samples run about 21 seconds of audio.
  for (int b = 0; b < 2000; ++b)
  {
    std::fill(outL.begin(), outL.end(), 0.5);
    std::fill(outR.begin(), outR.end(), 0.5);
    match.ProcessBlock(in.data(), in.data(), outL.data(), outR.data(), 512);
  }
  done = true;
  ui.join();
  EXPECT_NEAR(match.GetLastGainDb(), -6.02, 0.01);
}
