/*
 * Checks the Butterworth filter designs against closed forms and against each other: the frequency
 * response at the layout's normal point, sine gains measured through Process, the DFT of the
 * impulse response, and the bilinear analog prototype. Each test configures a filter through
 * SetParams with a parameter Block, and then either evaluates Response at a frequency normalized
 * to the sample rate or runs samples through Process. Further tests cover the parameter metadata
 * (ranges, mappings and text), how state is kept across redesigns, and stability when parameters
 * are invalid, out of range or random.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "FilterTestUtil.h"

namespace
{
using namespace filter_test;
namespace D = Dsp::Butterworth::Design;

// A block per design of the set, at 48 kHz.
std::vector<Dsp::ParamBlock> TypicalBlocks(double order)
{
  // Blocks are paired with the set's filters by index, so the i-th block must suit the i-th
  // filter; the blocks differ in how many trailing parameters they carry.
  return {Block(48000, order, 1000),          Block(48000, order, 1000),      Block(48000, order, 1000, 6.0),
          Block(48000, order, 3000, -9.0),    Block(48000, order, 2000, 1.5), Block(48000, order, 2000, 2.0),
          Block(48000, order, 2000, 1.0, 7.5)};
}

TEST(FilterCore, ResponseAtNormalPointEqualsNormalGain)
{
  for (double order : {1.0, 2.0, 3.0, 8.0, 16.0})
  {
    auto set = MakeButterworthSet();
    const auto blocks = TypicalBlocks(order);
    for (size_t i = 0; i < set.size(); ++i)
    {
      set[i]->SetParams(blocks[i]);
      auto* base = set[i].get();
      // Read the digital layout's normal point through the design of each concrete type.
      double normalW = 0, normalGain = 0;
      // The generic lambda is instantiated once for each design type; at most one dynamic_cast
      // succeeds, and if none does, normalW and normalGain both stay 0.
      auto probe = [&](auto* f)
      {
        if (f)
        {
          normalW = f->GetDesign().GetLayout().GetNormalW();
          normalGain = f->GetDesign().GetLayout().GetNormalGain();
        }
      };
      probe(dynamic_cast<Dsp::FilterDesign<D::LowPass<16>>*>(base));
      probe(dynamic_cast<Dsp::FilterDesign<D::HighPass<16>>*>(base));
      probe(dynamic_cast<Dsp::FilterDesign<D::LowShelf<16>>*>(base));
      probe(dynamic_cast<Dsp::FilterDesign<D::HighShelf<16>>*>(base));
      probe(dynamic_cast<Dsp::FilterDesign<D::BandPass1<16>>*>(base));
      probe(dynamic_cast<Dsp::FilterDesign<D::BandStop1<16>>*>(base));
      probe(dynamic_cast<Dsp::FilterDesign<D::BandShelf1<16>>*>(base));
      // Response takes cycles per sample, so the normal point in radians is divided by 2π.
      EXPECT_NEAR(std::abs(base->Response(normalW / (2 * Dsp::doublePi))), normalGain, 1e-12)
          << base->GetName() << " order " << order;
    }
  }
}

TEST(FilterCore, ProcessMatchesResponseInAmplitudeAndPhase)
{
  for (double order : {1.0, 2.0, 3.0, 6.0})
  {
    auto set = MakeButterworthSet();
    const auto blocks = TypicalBlocks(order);
    for (size_t i = 0; i < set.size(); ++i)
    {
      set[i]->SetParams(blocks[i]);
      for (double f : {300.0, 1000.0, 2500.0, 9000.0})
      {
        const complex_t expected = set[i]->Response(f / 48000);
        const complex_t measured = MeasureSineGain(*set[i], f / 48000, 24000, 4800);
        // The tolerance is absolute (1e-6) where |expected| is below 1 and relative above that, so
        // high-gain shelves are not held to an impossible absolute bound.
        EXPECT_NEAR(std::abs(measured - expected), 0.0, 1e-6 * std::max(1.0, std::abs(expected)))
            << set[i]->GetName() << " order " << order << " f " << f;
        // The float path runs the same double arithmetic; only its input and output are rounded.
        const complex_t measuredF = MeasureSineGain<float>(*set[i], f / 48000, 24000, 4800);
        EXPECT_NEAR(std::abs(measuredF - expected), 0.0, 1e-5 * std::max(1.0, std::abs(expected)));
      }
    }
  }
}

// Bin k of an n-point DFT of the impulse response equals H(k/n) only if the response has decayed
// within 8192 samples; bin 4096 is Nyquist (0.5) and bin 0 is DC.
TEST(FilterCore, ImpulseResponseDftEqualsResponse)
{
  Dsp::FilterDesign<D::BandShelf1<16>> f;
  f.SetParams(Block(44100, 4, 3000, 2.0, -8.0));
  const int n = 8192;
  std::vector<double> h(n, 0.0);
  h[0] = 1.0;
  double* ptr = h.data();
  // Reset is required so the impulse response starts from zero state.
  f.Reset();
  f.Process(n, &ptr);
  for (int k : {0, 1, 100, 557, 1000, 4096})
  {
    complex_t sum = 0;
    for (int t = 0; t < n; ++t)
      sum += h[t] * std::polar(1.0, -2.0 * Dsp::doublePi * k * t / n);
    EXPECT_NEAR(std::abs(sum - f.Response(static_cast<double>(k) / n)), 0.0, 1e-9) << k;
  }
}

TEST(FilterCore, RedesignKeepsStateAndZeroSamplesDoNothing)
{
  Dsp::FilterDesign<D::LowPass<16>> f, fresh;
  f.SetParams(Block(48000, 4, 500));
  std::vector<double> x(256, 1.0);
  double* p = x.data();
  f.Process(256, &p);
  // s1 comes from stage 0 and s2 from stage 1; requiring s1 to be nonzero makes the later equality
  // checks meaningful.
  const double s1 = f.GetState().GetS1(0), s2 = f.GetState().GetS2(1);
  ASSERT_NE(s1, 0.0);

  double sample = 0.5;
  double* sp = &sample;
  f.Process(0, &sp);
  // A count of zero or a negative count must leave both the sample and the state untouched.
  f.Process(-3, &sp);
  EXPECT_EQ(sample, 0.5);
  EXPECT_EQ(f.GetState().GetS1(0), s1);

  f.SetParams(Block(48000, 4, 2000));
  EXPECT_EQ(f.GetState().GetS1(0), s1);
  EXPECT_EQ(f.GetState().GetS2(1), s2);
  // The next output continues from the old state, unlike a freshly reset filter with the same design.
  fresh.SetParams(Block(48000, 4, 2000));
  double a = 1.0, b = 1.0;
  double* pa = &a;
  double* pb = &b;
  f.Process(1, &pa);
  fresh.Process(1, &pb);
  // f still carries state from 256 samples of 1.0, so its first output after the redesign differs
  // from that of a filter that starts from rest.
  EXPECT_GT(std::abs(a - b), 1e-3);
  f.Reset();
  EXPECT_EQ(f.GetState().GetS1(0), 0.0);
}

TEST(FilterCore, OnlyTheFirstChannelIsProcessed)
{
  Dsp::FilterDesign<D::HighPass<16>> f;
  f.SetParams(Block(44100, 2, 1000));
  double l[4] = {1, 1, 1, 1}, r[4] = {1, 1, 1, 1};
  double* chans[2] = {l, r};
  // Two channel pointers are passed, yet only the first buffer changes.
  f.Process(4, chans);
  EXPECT_NE(l[3], 1.0);
  for (double v : r)
    EXPECT_EQ(v, 1.0);
}

TEST(FilterCore, ParamInfoOutOfRangeThrowsWithItsMessage)
{
  auto set = MakeButterworthSet();
  const int expected[] = {3, 3, 4, 4, 4, 4, 5};
  for (size_t i = 0; i < set.size(); ++i)
  {
    EXPECT_EQ(set[i]->GetNumParams(), expected[i]);
    // -1, the parameter count (one past the last index) and 1000 must all throw logic_error with
    // exactly this message.
    for (int index : {-1, set[i]->GetNumParams(), 1000})
    {
      try
      {
        (void)set[i]->GetParamInfo(index);
        ADD_FAILURE() << "no throw for " << index;
      }
      catch (const std::logic_error& e)
      {
        EXPECT_STREQ(e.what(), "invalid usage of ParamInfo");
      }
    }
    EXPECT_NO_THROW((void)set[i]->GetParamInfo(set[i]->GetNumParams() - 1));
  }
}

TEST(FilterCore, ParamInfoMappingsAndTexts)
{
  using Dsp::ParamId;
  using Dsp::ParamInfo;
  for (auto [id, x] : {std::pair{ParamId::SampleRate, 48000.0},
                       {ParamId::Frequency, 1234.5},
                       {ParamId::Q, 0.3},
                       {ParamId::Gain, -3.5},
                       {ParamId::BandwidthHz, 400.0},
                       {ParamId::PoleAngle, 1.0}})
  {
    const ParamInfo info = ParamInfo::For(id);
    // The control mapping must invert to the native value within 1e-9 relative error for each
    // parameter id.
    EXPECT_NEAR(info.toNativeValue(info.toControlValue(x)), x, 1e-9 * std::abs(x)) << info.name;
  }
  const ParamInfo q = ParamInfo::For(ParamId::Q);
  // Q's control range 0 to 1 maps to 1/16 to 16, and clamp caps values at 16.
  EXPECT_NEAR(q.toNativeValue(0.0), 0.0625, 1e-15);
  EXPECT_NEAR(q.toNativeValue(1.0), 16.0, 1e-12);
  EXPECT_EQ(q.defaultValue, 1.0);
  EXPECT_EQ(q.clamp(100.0), 16.0);
  const ParamInfo order = ParamInfo::For(ParamId::Order);
  EXPECT_EQ(order.toNativeValue(0.5), 9.0); // floor(15 * 0.5 + 1 + 0.5)
  // 15 × 0.47 + 1 + 0.5 = 8.55, which floors to 8.
  EXPECT_EQ(order.toNativeValue(0.47), 8.0);
  // 2000.7 prints as "2000", so frequency text is not rounded to the nearest hertz; the gain and Q
  // strings below keep three significant digits.
  EXPECT_EQ(ParamInfo::For(ParamId::Frequency).toString(2000.7), "2000 Hz");
  const ParamInfo gain = ParamInfo::For(ParamId::Gain);
  EXPECT_EQ(gain.toString(-6.0), "-6.00 dB");
  EXPECT_EQ(gain.toString(0.5), "0.500 dB");
  EXPECT_EQ(gain.toString(12.0), "12.0 dB");
  EXPECT_EQ(order.toString(4.0), "4");
  EXPECT_EQ(q.toString(0.70710678), "0.707");
  EXPECT_STREQ(ParamInfo::For(ParamId::Frequency, true).name, "Center Frequency");
  EXPECT_STREQ(ParamInfo::For(ParamId::ZeroAngle).slug, "Pa");

  Dsp::FilterDesign<D::BandShelf1<16>> shelf;
  const auto defaults = shelf.GetDefaultParams();
  EXPECT_EQ(defaults[0], 44100.0);
  EXPECT_EQ(defaults[1], 2.0);
  EXPECT_EQ(defaults[4], -6.0);
  EXPECT_EQ(shelf.FindParamIndex(ParamId::Gain), 4);
  // FindParamIndex returns -1 for an id the design lacks, here Q on the band shelf.
  EXPECT_EQ(shelf.FindParamIndex(ParamId::Q), -1);
  Dsp::FilterDesign<D::LowShelf<16>> low;
  low.SetParams(Block(96000, 3, 250, 40.0));
  shelf.CopyParamsFrom(low); // gain 40 is clamped into -24..24
  EXPECT_EQ(shelf.GetParams()[0], 96000.0);
  EXPECT_EQ(shelf.GetParams()[1], 3.0);
  EXPECT_EQ(shelf.GetParams()[2], 250.0);
  // The low shelf's gain is its fourth value, yet it lands at index 4 of the band shelf, so
  // parameters are copied by id rather than by position; index 3 is expected to hold 1720.
  EXPECT_EQ(shelf.GetParams()[3], 1720.0);
  EXPECT_EQ(shelf.GetParams()[4], 24.0);
}

TEST(FilterCore, PoleZeroReadBack)
{
  Dsp::FilterDesign<D::LowPass<16>> f;
  f.SetParams(Block(44100, 3, 1000));
  const auto pairs = f.GetPoleZeros();
  // A third-order low-pass gives one conjugate pair and one single pole.
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_FALSE(pairs[0].IsSinglePole());
  EXPECT_TRUE(pairs[1].IsSinglePole());
  // The cascade reads its stages back: the same poles, and the one-pole stage its own pole and zero.
  const auto readBack = f.GetDesign().GetCascade().GetPoleZeros();
  ASSERT_EQ(readBack.size(), 2u);
  EXPECT_NEAR(std::abs(readBack[1].poles.first - pairs[1].poles.first), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(readBack[1].zeros.first - pairs[1].zeros.first), 0.0, 1e-14);
  // The order of the two poles within a conjugate pair is not fixed, so a match with either one is
  // accepted.
  const bool same = std::abs(readBack[0].poles.first - pairs[0].poles.first) < 1e-12 ||
                    std::abs(readBack[0].poles.first - pairs[0].poles.second) < 1e-12;
  EXPECT_TRUE(same);
}

// The one-pole stage is (1 - z z^-1) / (1 - p z^-1): checked in magnitude and phase against the closed form.
TEST(FilterCore, OnePoleStageIsTheMinimumPhaseFirstOrderSection)
{
  Dsp::Biquad stage;
  // By the checks below, the first argument is the pole and the second the zero. At f = 0 the
  // response is 0.2 / 0.7 ≈ 0.286; at f = 0.5, where z1 = -1, it is 1.8 / 1.3 ≈ 1.385.
  stage.SetOnePole(0.3, 0.8);
  for (double f : {0.0, 0.05, 0.2, 0.5})
  {
    const complex_t z1 = std::polar(1.0, -2.0 * Dsp::doublePi * f);
    EXPECT_NEAR(std::abs(stage.Response(f) - (1.0 - 0.8 * z1) / (1.0 - 0.3 * z1)), 0.0, 1e-15) << f;
  }
  const auto pair = stage.GetPoleZeroPair();
  EXPECT_EQ(pair.poles.first, complex_t(0.3, 0.0));
  EXPECT_EQ(pair.zeros.first, complex_t(0.8, 0.0));
}

// The bilinear Butterworth low-pass and high-pass equal the analog prototype 1 / prod(s - s_k) at
// s = j tan(w/2) / tan(w_c/2) (low-pass) and s = tan(w_c/2) / (j tan(w/2)) (high-pass), in phase too: every order keeps
// the polarity of its pass band.
TEST(FilterCore, OddAndEvenOrderCutsMatchTheAnalogPrototypeInPhase)
{
  const double fs = 48000.0, fc = 1000.0;
  for (int order = 1; order <= 6; ++order)
  {
    Dsp::FilterDesign<D::LowPass<16>> lp;
    Dsp::FilterDesign<D::HighPass<16>> hp;
    lp.SetParams(Block(fs, order, fc));
    hp.SetParams(Block(fs, order, fc));
    auto prototype = [order](complex_t s)
    {
      complex_t d = 1.0;
      for (int k = 0; k < order; ++k)
        d *= s - std::polar(1.0, Dsp::doublePi * (2.0 * k + 1.0 + order) / (2.0 * order));
      return 1.0 / d;
    };
    // tan(π fc / fs) is tan(w_c/2). At f = fc the low-pass is evaluated at s = j, the analog
    // cutoff.
    const double tc = std::tan(Dsp::doublePi * fc / fs);
    for (double f : {20.0, 300.0, 1000.0, 3000.0, 15000.0, 23900.0})
    {
      const double t = std::tan(Dsp::doublePi * f / fs);
      const complex_t expectLp = prototype(complex_t(0.0, t / tc));
      const complex_t expectHp = prototype(tc / complex_t(0.0, t));
      EXPECT_NEAR(std::abs(lp.Response(f / fs) - expectLp), 0.0, 1e-9) << "order " << order << " at " << f;
      EXPECT_NEAR(std::abs(hp.Response(f / fs) - expectHp), 0.0, 1e-9) << "order " << order << " at " << f;
    }
    // The pass band's far end: +1, not -1.
    EXPECT_NEAR(hp.Response(0.5).real(), 1.0, 1e-12) << order;
    EXPECT_NEAR(lp.Response(0.0).real(), 1.0, 1e-12) << order;
    // A Nyquist-rate signal comes out of the high-pass with its own sign.
    std::vector<double> x(2000);
    // Alternating ±1 is a tone at exactly Nyquist; after 2000 samples the transient has died out
    // and a pass-band gain of +1 reproduces the input.
    for (size_t i = 0; i < x.size(); ++i)
      x[i] = (i & 1) ? -1.0 : 1.0;
    double* p = x.data();
    hp.Process(static_cast<int>(x.size()), &p);
    EXPECT_NEAR(x.back(), -1.0, 1e-9) << order; // input -1 at odd index 1999
  }
}

// A shelf of any order at 0 dB passes the signal unchanged, sample for sample; at other gains both ends have zero
// phase (G at the shelf end, 1 at the other).
TEST(FilterCore, ShelvesAtZeroGainAreTheIdentityAndKeepZeroPhaseAtBothEnds)
{
  const double fs = 44100.0;
  for (int order = 1; order <= 5; ++order)
  {
    Dsp::FilterDesign<D::LowShelf<16>> ls;
    Dsp::FilterDesign<D::HighShelf<16>> hs;
    Dsp::FilterDesign<D::BandShelf1<16>> bs;
    ls.SetParams(Block(fs, order, 500, 0.0));
    hs.SetParams(Block(fs, order, 5000, 0.0));
    bs.SetParams(Block(fs, order, 2000, 1.0, 0.0));
    for (Dsp::Filter* f : std::initializer_list<Dsp::Filter*>{&ls, &hs, &bs})
    {
      std::vector<double> x = {1.0, -0.5, 0.25, 0.0, 0.75, 0.0, 0.0, -1.0};
      const std::vector<double> in = x;
      double* p = x.data();
      f->Process(static_cast<int>(x.size()), &p);
      for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(x[i], in[i], 1e-12) << f->GetName() << " order " << order << " sample " << i;
    }
    // At 9 dB the low shelf must give 10^(9/20) ≈ 2.818 at DC and 1 at Nyquist, and the -7 dB high
    // shelf ≈ 0.447 at Nyquist; comparing complex values against real targets also checks for zero
    // phase.
    ls.SetParams(Block(fs, order, 500, 9.0));
    hs.SetParams(Block(fs, order, 5000, -7.0));
    const double g9 = std::pow(10.0, 9.0 / 20.0), g7 = std::pow(10.0, -7.0 / 20.0);
    EXPECT_NEAR(std::abs(ls.Response(0.0) - g9), 0.0, 1e-9) << order;
    EXPECT_NEAR(std::abs(ls.Response(0.5) - 1.0), 0.0, 1e-9) << order;
    EXPECT_NEAR(std::abs(hs.Response(0.5) - g7), 0.0, 1e-9) << order;
    EXPECT_NEAR(std::abs(hs.Response(0.0) - 1.0), 0.0, 1e-9) << order;
  }
}

TEST(FilterCore, InvalidDesignsKeepThePreviousOne)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Dsp::FilterDesign<D::BandShelf1<16>> f;
  // Before any valid design the filter passes the signal unchanged.
  double s = 0.25;
  double* sp = &s;
  f.Process(1, &sp);
  EXPECT_EQ(s, 0.25);

  f.SetParams(Block(48000, 4, 1000, 1.0, 6.0));
  const complex_t before = f.Response(0.02);
  // The bad blocks use Q of 0, negative or infinite, NaN frequency, NaN gain, NaN or zero sample
  // rate, NaN order and a gain of 1e5; each one must leave the response exactly as it was.
  const Dsp::ParamBlock bad[] = {
      Block(48000, 4, 1000, 0.0, 6.0),   Block(48000, 4, 1000, -1.0, 6.0), Block(48000, 4, nan, 1.0, 6.0),
      Block(48000, 4, 1000, 1.0, nan),   Block(nan, 4, 1000, 1.0, 6.0),    Block(0.0, 4, 1000, 1.0, 6.0),
      Block(48000, nan, 1000, 1.0, 6.0), Block(48000, 4, 1000, inf, 6.0),  Block(48000, 4, 1000, 1.0, 1e5),
  };
  for (const auto& p : bad)
  {
    f.SetParams(p);
    EXPECT_EQ(f.Response(0.02), before);
    // The state carries over from one bad block to the next, so the outputs must stay finite
    // across the whole sequence.
    std::vector<double> x(64, 1.0);
    double* xp = x.data();
    f.Process(64, &xp);
    for (double v : x)
      ASSERT_TRUE(std::isfinite(v));
  }
}

TEST(FilterCore, NonFiniteStateIsClearedOnRedesign)
{
  Dsp::FilterDesign<D::LowPass<16>> f;
  f.SetParams(Block(48000, 2, 1000));
  double s = std::numeric_limits<double>::quiet_NaN();
  double* sp = &s;
  // A NaN input poisons the state; the redesign below must clear it so that the next output is
  // finite again.
  f.Process(1, &sp);
  ASSERT_FALSE(f.GetState().IsFinite());
  f.SetParams(Block(48000, 2, 1100));
  EXPECT_TRUE(f.GetState().IsFinite());
  s = 1.0;
  f.Process(1, &sp);
  EXPECT_TRUE(std::isfinite(s));
}

TEST(FilterCore, OrderAndFrequencyAreKeptInsideTheStorageAndBelowNyquist)
{
  Dsp::FilterDesign<D::LowPass<16>> big, max;
  big.SetParams(Block(44100, 40, 1000));
  max.SetParams(Block(44100, 16, 1000));
  // Order 40 is limited to 16, giving 8 stages and a response identical to order 16.
  EXPECT_EQ(big.GetDesign().GetNumStages(), 8);
  EXPECT_EQ(big.Response(0.01), max.Response(0.01));
  Dsp::FilterDesign<D::BandPass1<16>> band;
  band.SetParams(Block(44100, 1e9, 1000, 1.0));
  // The band-pass uses one stage per order: 1e9 is clamped to 16 stages, and -5 is raised to 1.
  EXPECT_EQ(band.GetDesign().GetNumStages(), 16);
  band.SetParams(Block(44100, -5, 1000, 1.0));
  EXPECT_EQ(band.GetDesign().GetNumStages(), 1);

  // At and above Nyquist the design stays stable: every pole inside the unit circle.
  for (double f : {22050.0, 30000.0, 44100.0, 80000.0, -10.0, 0.0})
  {
    auto set = MakeButterworthSet();
    for (auto& filter : set)
    {
      filter->SetParams(Block(44100, 5, f, 2.0, 6.0));
      for (const auto& pair : filter->GetPoleZeros())
      {
        EXPECT_LT(std::abs(pair.poles.first), 1.0) << filter->GetName() << " " << f;
        EXPECT_LT(std::abs(pair.poles.second), 1.0) << filter->GetName() << " " << f;
      }
    }
  }
}

TEST(FilterCore, RandomDesignsAreFiniteAndStable)
{
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> order(1, 16);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double rates[] = {22050, 44100, 48000, 96000, 192000, 768000};
  auto set = MakeButterworthSet();
  for (int trial = 0; trial < 300; ++trial)
  {
    const double fs = rates[trial % 6];
    // The frequency is log-uniform from 10 Hz to 0.99 × fs/2, Q is log-uniform from 0.05 to 50,
    // and the gain runs from -30 to +30 dB, beyond the ±24 clamp.
    const double f = 10.0 * std::pow(0.99 * fs / 2 / 10.0, u(rng));
    const double q = 0.05 * std::pow(1000.0, u(rng));
    const double gain = -30.0 + 60.0 * u(rng);
    for (auto& filter : set)
    {
      // Four-parameter filters other than the high-pass take the gain as their fourth value; the
      // rest take Q.
      const double p3 = filter->GetNumParams() == 4 && filter->GetKind() != Dsp::FilterKind::HighPass ? gain : q;
      filter->SetParams(Block(fs, order(rng), f, p3, gain));
      for (const auto& pair : filter->GetPoleZeros())
      {
        ASSERT_LT(std::abs(pair.poles.first), 1.0) << filter->GetName() << " fs " << fs << " f " << f;
        ASSERT_LT(std::abs(pair.poles.second), 1.0);
      }
      const complex_t h = filter->Response(0.1);
      ASSERT_TRUE(std::isfinite(h.real()) && std::isfinite(h.imag())) << filter->GetName();
    }
  }
}
} // namespace

namespace
{
TEST(FilterCore, LayoutBeyondItsCapacityIsRejected)
{
#ifdef NDEBUG
  Dsp::PoleZeroLayout layout(2);
  layout.AddConjugatePairs({-0.5, 0.5}, {-1.0, 0.0});
  // The layout was built with room for 2 poles, and the conjugate pair fills it, so this extra
  // pole is refused and the overflow is flagged.
  layout.Add(Dsp::complex_t(0.5, 0.0), Dsp::complex_t(1.0, 0.0)); // no room: refused, flagged
  EXPECT_EQ(layout.GetNumPoles(), 2);
  EXPECT_TRUE(layout.HasOverflowed());
  layout.SetNormal(0.0, 1.0);
  Dsp::Cascade cascade(1);
  // The cascade must refuse an overflowed layout.
  EXPECT_FALSE(cascade.SetLayout(layout));
  layout.Reset();
  layout.AddConjugatePairs({0.5, 0.5}, {-1.0, 0.0});
  EXPECT_FALSE(layout.HasOverflowed());
  EXPECT_TRUE(cascade.SetLayout(layout));
  // After Reset the layout takes the pair again, and the DC magnitude matches the normal gain of 1
  // at w = 0 that was set before the Reset.
  EXPECT_NEAR(std::abs(cascade.Response(0.0)), 1.0, 1e-14);
#endif
}
} // namespace
