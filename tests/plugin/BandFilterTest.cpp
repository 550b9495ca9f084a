#include "plugin/BandFilter.h"

#include "dsp/filters/Filter.h"
#include "plugin/BiquadTestUtil.h"
#include "services/Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using bandtest::kPi;
using bandtest::SectionDb;

namespace
{
double Refreshed(CBandFilter& b, double f, double fs)
{
  b.GetResponse(-1.0, fs);
  return b.GetResponse(f, fs);
}

struct Params
{
  int type;
  double f, g, Q;
  int slope;
};

const char* Name(int type)
{
  return type < kNumBandTypes ? kBandTypeNames[type] : "gain";
}

bool StagePolesInside(const CBiquad& s)
{
  const auto n = s.GetNormalizedCoefficients();
  return std::abs(n[5]) < 1.0 && std::abs(n[4]) < 1.0 + n[5];
}
} // namespace

// The response the band reports is what it does: the FFT of its impulse response, for every type and a spread of
// slopes, and two bands in series add in dB.
TEST(BandFilter, ResponseMatchesFftOfImpulseResponse)
{
  const double fs = 48000.0;
  const int n = 1 << 15;
  std::vector<Params> cases;
  for (int t = 0; t <= kBandGainOnly; ++t)
    for (int slope : {0, 1, 2, 5, 15})
      cases.push_back({t, 2000.0, 5.0, 1.5, slope});
  cases.push_back({kBandPeakA, 17000.0, 9.0, 0.8, 0}); // with the extra shelf near the Nyquist frequency
  cases.push_back({kBandFlatTiltA, 300.0, -4.0, 1.0, 0});
  for (const Params& p : cases)
  {
    auto run = std::make_unique<CBandFilter>();
    auto silent = std::make_unique<CBandFilter>();
    run->Design(p.type, p.f, p.g, p.Q, p.slope, fs, false);
    silent->Design(p.type, p.f, p.g, p.Q, p.slope, fs, false);
    const auto spec = bandtest::ImpulseSpectrumDb([&](double x) { return run->Process(x); },
                                                  [&](double x) { return silent->Process(x); }, n);
    run->GetResponse(-1.0, fs);
    for (size_t k = 3; k < spec.size() - 1; k += 101)
    {
      const double freq = static_cast<double>(k) * fs / n;
      if (spec[k] < -120.0) continue;
      double tol = 0.01;
      if (p.type == kBandHighCutA && p.slope % 2 == 0)
        // The first-order stage runs twice on a held sample: a droop of |cos(w / 4)| that the response leaves out.
        tol += std::abs(20.0 * std::log10(std::cos(kPi * freq / fs / 2.0)));
      EXPECT_NEAR(run->GetResponse(freq, fs), spec[k], tol)
          << Name(p.type) << " slope " << p.slope << " at " << freq << " Hz";
    }
  }

  // Two bands in series: the FFT of the chain equals the sum in dB of the two responses.
  auto a = std::make_unique<CBandFilter>(), b = std::make_unique<CBandFilter>();
  auto a0 = std::make_unique<CBandFilter>(), b0 = std::make_unique<CBandFilter>();
  for (CBandFilter* x : {a.get(), a0.get()})
    x->Design(kBandPeakA, 800, 6, 2, 0, fs, false);
  for (CBandFilter* x : {b.get(), b0.get()})
    x->Design(kBandLowCutD, 120, 0, 2.0, 3, fs, false);
  const auto spec = bandtest::ImpulseSpectrumDb([&](double x) { return b->Process(a->Process(x)); },
                                                [&](double x) { return b0->Process(a0->Process(x)); }, n);
  a->GetResponse(-1, fs);
  b->GetResponse(-1, fs);
  for (size_t k = 40; k < spec.size() - 1; k += 97)
  {
    const double freq = static_cast<double>(k) * fs / n;
    EXPECT_NEAR(a->GetResponse(freq, fs) + b->GetResponse(freq, fs), spec[k], 0.01) << freq;
  }
}

// The block loops on each vector unit the processor has (the others are skipped); the unit chosen at start-up is
// restored afterwards.
class BandFilterOnUnit : public testing::TestWithParam<CBandFilter::EVectorUnit>
{
protected:
  void SetUp() override
  {
    if (!CBandFilter::HasVectorUnit(GetParam())) GTEST_SKIP() << "the processor lacks this vector unit";
    ASSERT_TRUE(CBandFilter::SetVectorUnit(GetParam()));
  }
  void TearDown() override { CBandFilter::SetVectorUnit(mStartUnit); }

private:
  CBandFilter::EVectorUnit mStartUnit = CBandFilter::GetVectorUnit();
};

std::string UnitName(const testing::TestParamInfo<CBandFilter::EVectorUnit>& unit)
{
  const char* const names[] = {"Baseline", "Avx2", "Avx512"};
  return names[static_cast<int>(unit.param)];
}

INSTANTIATE_TEST_SUITE_P(Units, BandFilterOnUnit,
                         testing::Values(CBandFilter::EVectorUnit::kBaseline, CBandFilter::EVectorUnit::kAvx2,
                                         CBandFilter::EVectorUnit::kAvx512),
                         UnitName);

TEST_P(BandFilterOnUnit, BlockProcessingEqualsSampleProcessing)
{
  const double fs = 96000.0;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (int t = 0; t <= kBandGainOnly; ++t)
  {
    auto one = std::make_unique<CBandFilter>(), block = std::make_unique<CBandFilter>();
    one->Design(t, 700, -7, 3, 4, fs, false);
    block->Design(t, 700, -7, 3, 4, fs, false);
    std::vector<double> buf(300);
    for (double& v : buf)
      v = noise(rng);
    std::vector<double> want(buf.size());
    for (size_t i = 0; i < buf.size(); ++i)
      want[i] = one->Process(buf[i]);
    block->ProcessBlock(buf.data(), 100);
    block->ProcessBlock(buf.data() + 100, 200);
    for (size_t i = 0; i < buf.size(); ++i)
      ASSERT_EQ(buf[i], want[i]) << Name(t) << " sample " << i;
  }
}

TEST_P(BandFilterOnUnit, PairProcessingEqualsEachBandAlone)
{
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (int t = 0; t <= kBandGainOnly; ++t)
    for (double fs : {44100.0, 192000.0})
    {
      auto l = std::make_unique<CBandFilter>(), r = std::make_unique<CBandFilter>();
      auto l1 = std::make_unique<CBandFilter>(), r1 = std::make_unique<CBandFilter>();
      // The right path with other values (same type and slope), as after a routing change.
      for (CBandFilter* x : {l.get(), l1.get()})
        x->Design(t, 900, 5, 2, 2, fs, false);
      for (CBandFilter* x : {r.get(), r1.get()})
        x->Design(t, 4000, -3, 0.5, 2, fs, false);
      std::vector<double> a(257), b(257);
      for (size_t i = 0; i < a.size(); ++i)
        a[i] = noise(rng), b[i] = noise(rng);
      std::vector<double> a1 = a, b1 = b;
      CBandFilter::ProcessBlockPair(*l, a.data(), *r, b.data(), 200);
      CBandFilter::ProcessBlockPair(*l, a.data() + 200, *r, b.data() + 200, 57);
      l1->ProcessBlock(a1.data(), 257);
      r1->ProcessBlock(b1.data(), 257);
      ASSERT_EQ(a, a1) << Name(t);
      ASSERT_EQ(b, b1) << Name(t);
    }
}

TEST_P(BandFilterOnUnit, ChainOfBandsEqualsBandAfterBand)
{
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  // Every type twice (pairs of like bands, Butterworth types and flat tilt in between) and an odd and an even slope
  // so that first-order stages come and go; the right path takes the types in another order, so that sections of
  // different forms meet across the paths.
  std::vector<std::unique_ptr<CBandFilter>> chainA, chainB, refA, refB;
  for (int i = 0; i < 2 * (kBandGainOnly + 1); ++i)
  {
    const int t = i % (kBandGainOnly + 1);
    const int tb = i < kBandGainOnly + 1 ? t : (5 * i) % (kBandGainOnly + 1);
    const double f = 30.0 * std::pow(1.23, i);
    for (auto* v : {&chainA, &refA})
    {
      v->push_back(std::make_unique<CBandFilter>());
      v->back()->Design(t, f, 2.0, 1.3, i % 3, 96000, false);
    }
    for (auto* v : {&chainB, &refB})
    {
      v->push_back(std::make_unique<CBandFilter>());
      v->back()->Design(tb, f * 1.1, -1.5, 0.9, i % 3, 96000, false);
    }
  }
  std::vector<CBandFilter*> pa, pb;
  for (size_t i = 0; i < chainA.size(); ++i)
    pa.push_back(chainA[i].get()), pb.push_back(chainB[i].get());
  std::vector<double> a(333), b(333);
  for (size_t i = 0; i < a.size(); ++i)
    a[i] = noise(rng), b[i] = noise(rng);
  std::vector<double> ra = a, rb = b;
  CBandFilter::ProcessChainPair(pa.data(), pb.data(), static_cast<int>(pa.size()), a.data(), b.data(), 1);
  CBandFilter::ProcessChainPair(pa.data(), pb.data(), static_cast<int>(pa.size()), a.data() + 1, b.data() + 1, 332);
  for (size_t k = 0; k < refA.size(); ++k)
    for (size_t i = 0; i < ra.size(); ++i)
    {
      ra[i] = refA[k]->Process(ra[i]);
      rb[i] = refB[k]->Process(rb[i]);
    }
  EXPECT_EQ(a, ra);
  EXPECT_EQ(b, rb);

  // One path alone: the chain equals the bands one after the other, and each band's block equals its samples.
  std::vector<double> c(200), rc;
  for (double& v : c)
    v = noise(rng);
  rc = c;
  CBandFilter::ProcessChain(pa.data(), static_cast<int>(pa.size()), c.data(), 200);
  for (auto& band : refA)
    for (double& v : rc)
      v = band->Process(v);
  EXPECT_EQ(c, rc);

  // A non-finite input clears the whole path and leaves finite output.
  std::vector<double> bad = {0.5, NAN, 0.25, 0.0};
  std::vector<double> good = {0.5, 0.5, 0.5, 0.5};
  CBandFilter::ProcessChainPair(pa.data(), pb.data(), static_cast<int>(pa.size()), bad.data(), good.data(), 4);
  for (double v : bad)
    EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(chainA[0]->GetStage(0).GetState(), (std::array<double, 4>{}));
  EXPECT_NE(chainB[0]->GetStage(0).GetState(), (std::array<double, 4>{}));
}

// Long runs of one form (many vectors, in several parts) on one path and on both, in blocks shorter and longer than
// the skew of the sections, give the samples of the bands one after the other.
TEST_P(BandFilterOnUnit, LongRunsOfOneFormInBlocksOfAnyLength)
{
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (int type :
       std::initializer_list<int>{kBandPeakA, kBandLowCutA, kBandHighCutA, kBandFlatTiltA, kBandPeakD, kBandGainOnly})
    for (int count : {1, 3, 6, 12})
      for (bool pair : {false, true})
      {
        std::vector<std::unique_ptr<CBandFilter>> bandsA, bandsB, refA, refB;
        for (int k = 0; k < count; ++k)
          for (auto* v : {&bandsA, &bandsB, &refA, &refB})
          {
            v->push_back(std::make_unique<CBandFilter>());
            const bool b = v == &bandsB || v == &refB;
            v->back()->Design(type, 50.0 * (k + 1) * (b ? 1.3 : 1.0), b ? -2.0 : 3.0, 1.1, k % 4, 48000, false);
          }
        std::vector<CBandFilter*> pa, pb;
        for (int k = 0; k < count; ++k)
          pa.push_back(bandsA[static_cast<size_t>(k)].get()), pb.push_back(bandsB[static_cast<size_t>(k)].get());
        std::vector<double> a(400), b(400);
        for (size_t i = 0; i < a.size(); ++i)
          a[i] = noise(rng), b[i] = noise(rng);
        std::vector<double> ra = a, rb = b;
        size_t pos = 0;
        for (int len : {1, 2, 5, 13, 64, 315})
        {
          if (pair)
            CBandFilter::ProcessChainPair(pa.data(), pb.data(), count, a.data() + pos, b.data() + pos, len);
          else
            CBandFilter::ProcessChain(pa.data(), count, a.data() + pos, len);
          pos += static_cast<size_t>(len);
        }
        for (int k = 0; k < count; ++k)
          for (size_t i = 0; i < a.size(); ++i)
          {
            ra[i] = refA[static_cast<size_t>(k)]->Process(ra[i]);
            if (pair) rb[i] = refB[static_cast<size_t>(k)]->Process(rb[i]);
          }
        ASSERT_EQ(a, ra) << Name(type) << ", " << count << " bands, " << (pair ? "both paths" : "one path");
        ASSERT_EQ(b, rb) << Name(type) << ", " << count << " bands";
      }
}

// What the display relies on: biquad bands answer from the snapshot of the last refresh (0 dB before any), the
// Butterworth bands from their current design; a refresh returns 0.
TEST(BandFilter, ResponseSnapshotFollowsRefreshes)
{
  const double fs = 96000.0;
  auto a = std::make_unique<CBandFilter>();
  a->Design(kBandPeakA, 1000, 6, 1, 0, fs, true);
  EXPECT_EQ(a->GetResponse(1000, fs), 0.0);
  EXPECT_EQ(a->GetResponse(-1, fs), 0.0);
  EXPECT_NEAR(a->GetResponse(1000, fs), 6.0, 1e-9);
  a->Design(kBandPeakA, 1000, -9, 1, 0, fs, true);
  EXPECT_NEAR(a->GetResponse(1000, fs), 6.0, 1e-9);
  a->GetResponse(-1, fs);
  EXPECT_NEAR(a->GetResponse(1000, fs), -9.0, 1e-9);
  // Every section that runs is refreshed: sixteen band-pass stages, the first-order stage of an odd-order cut.
  a->Design(kBandBandPassA, 1000, 0, 2, 15, fs, true);
  a->GetResponse(-1, fs);
  EXPECT_NEAR(a->GetResponse(1000, fs), 0.0, 1e-6);
  EXPECT_LT(a->GetResponse(100, fs), -16 * 20.0);
  a->Design(kBandLowCutA, 1000, 0, 0.7071, 2, fs, true);
  a->GetResponse(-1, fs);
  EXPECT_NEAR(a->GetResponse(10, fs), -18.06 * std::log2(100.0) + 0.0, 1.0);

  auto d = std::make_unique<CBandFilter>();
  d->Design(kBandPeakD, 1000, 6, 1, 1, fs, true);
  EXPECT_NEAR(d->GetResponse(1000, fs), 6.0, 0.01); // no refresh needed
  EXPECT_EQ(d->GetResponse(-1, fs), 0.0);
}

TEST(BandFilter, ClampsTypeSlopeAndFrequency)
{
  auto b = std::make_unique<CBandFilter>();
  b->Design(kBandPeakA, 5, 3, 1, 0, 48000, false);
  EXPECT_EQ(b->GetFrequency(), 10.0);
  b->Design(kBandPeakA, 30000, 3, 1, 0, 44100, false);
  EXPECT_EQ(b->GetFrequency(), 0.99 * 22050.0);
  for (int type : {20, 17, -1, -100})
  {
    b->Design(type, 1000, 3, 1, 0, 48000, true);
    EXPECT_EQ(b->GetType(), kBandPeakA) << type;
  }
  b->Design(kBandGainOnly, 1000, -6, 1, 0, 48000, true);
  EXPECT_EQ(b->GetType(), kBandGainOnly);
  EXPECT_NEAR(Refreshed(*b, 5000, 48000), -6.0, 1e-12);
  // A slope beyond the sixteen stages is held at 15 (sixteen identical sections, order 16).
  b->Design(kBandBandPassA, 1000, 0, 1, 40, 48000, true);
  EXPECT_EQ(b->GetSlope(), 15);
  EXPECT_EQ(b->GetStageCount(), 16);
  b->Design(kBandLowCutD, 1000, 0, 1, 99, 48000, true);
  EXPECT_EQ(b->GetSlope(), 15);
  b->Design(kBandLowCutD, 1000, 0, 1, -4, 48000, true);
  EXPECT_EQ(b->GetSlope(), 0);
  // The response at or above the Nyquist frequency is read 1 Hz below it.
  b->Design(kBandHighShelfD, 3000, 6, 1, 2, 48000, true);
  EXPECT_EQ(b->GetResponse(24000, 48000), b->GetResponse(23999, 48000));
  EXPECT_EQ(b->GetResponse(90000, 48000), b->GetResponse(23999, 48000));
  // Non-finite parameters are refused and change nothing.
  EXPECT_FALSE(b->Design(kBandPeakA, NAN, 0, 1, 0, 48000, false));
  EXPECT_FALSE(b->Design(kBandPeakA, 1000, 0, 0.0, 0, 48000, false));
  EXPECT_EQ(b->GetType(), kBandHighShelfD);
}

// Slopes measured one octave apart in the stop band, well past the corner: 6 dB per octave
// for each order, far enough from the next order to tell them apart.
TEST(BandFilter, CutSlopesFollowTheOrder)
{
  const double fs = 768000.0;
  for (int type : {kBandLowCutA, kBandHighCutA, kBandLowCutD, kBandHighCutD})
    for (int slope : {0, 1, 2, 7, 15})
    {
      auto b = std::make_unique<CBandFilter>();
      const bool low = type == kBandLowCutA || type == kBandLowCutD;
      const double fc = low ? 10000.0 : 300.0;
      b->Design(type, fc, 0, 0.7071, slope, fs, true);
      const int order = slope + 1;
      // Identical second-order stages reach their asymptote later than one Butterworth design of the same order.
      const double depthDb = b->UsesButterworth() ? 40.0 : std::max(30.0, 12.5 * order);
      const double octaves = depthDb / (6.02 * order);
      const double f1 = low ? fc * std::pow(2.0, -octaves) : fc * std::pow(2.0, octaves);
      const double f2 = low ? f1 / 2.0 : f1 * 2.0;
      const double perOctave = Refreshed(*b, f1, fs) - b->GetResponse(f2, fs);
      EXPECT_NEAR(perOctave, 6.02 * order, 2.0) << Name(type) << " slope " << slope;
    }
  // "A - Low Cut" with slope 0 runs only the first-order stage; slope 1 one matched stage; 15 eight stages.
  auto b = std::make_unique<CBandFilter>();
  b->Design(kBandLowCutA, 1000, 0, 0.7071, 0, 48000, true);
  EXPECT_EQ(b->GetStageCount(), 0);
  EXPECT_NEAR(Refreshed(*b, 1000, 48000), -3.0103, 1e-3);
  b->Design(kBandLowCutA, 1000, 0, 0.7071, 1, 48000, true);
  EXPECT_EQ(b->GetStageCount(), 1);
  EXPECT_NEAR(Refreshed(*b, 1000, 48000), -3.0103, 1e-3);
  b->Design(kBandLowCutA, 1000, 0, 0.7071, 15, 48000, true);
  EXPECT_EQ(b->GetStageCount(), 8);
  b->Design(kBandHighCutA, 1000, 0, 0.7071, 2, 48000, true);
  EXPECT_EQ(b->GetStageCount(), 1);
  EXPECT_EQ(b->GetFirstOrderStage().GetType(), kBiquadLowPass1Double);
}

TEST(BandFilter, DefiningGainsOfShelvesPeaksAndBands)
{
  const double fs = 48000.0;
  struct Case
  {
    Params p;
    double at, want, tol;
  };
  const double m3 = -3.0103;
  const Case cases[] = {
      {{kBandPeakA, 1000, 7, 2, 0}, 1000, 7, 1e-6},       {{kBandPeakA, 1000, 7, 2, 0}, 0, 0, 1e-3},
      {{kBandLowShelfA, 300, -9, 0.7, 0}, 1, -9, 0.01},   {{kBandHighShelfA, 3000, 4, 0.7, 0}, 23999, 4, 0.01},
      {{kBandTiltShelfA, 1000, 6, 0.7, 0}, 1, -6, 0.01},  {{kBandTiltShelfA, 1000, 6, 0.7, 0}, 23999, 6, 0.01},
      {{kBandBandPassA, 1000, 0, 4, 3}, 1000, 0, 1e-6},   {{kBandNotchA, 1000, 0, 4, 0}, 1, 0, 1e-3},
      {{kBandPeakD, 1000, -8, 1, 3}, 1000, -8, 0.01},     {{kBandLowCutD, 1000, 0, 0.7, 3}, 1000, m3, 0.01},
      {{kBandHighCutD, 1000, 0, 0.7, 3}, 1000, m3, 0.01}, {{kBandLowShelfD, 500, 6, 1, 3}, 1, 6, 0.01},
      {{kBandLowShelfD, 500, 6, 1, 3}, 500, 3, 0.01},     {{kBandHighShelfD, 5000, -6, 1, 1}, 23999, -6, 0.01},
      {{kBandTiltShelfD, 1000, 6, 1, 1}, 1, -6, 0.01},    {{kBandTiltShelfD, 1000, 6, 1, 1}, 23999, 6, 0.01},
      {{kBandBandPassD, 1000, 0, 1, 1}, 1000, 0, 0.01},   {{kBandBandPassD, 1000, 0, 1, 0}, 500, m3, 0.01},
      {{kBandBandPassD, 1000, 0, 1, 0}, 2000, m3, 0.01},
  };
  for (const Case& c : cases)
  {
    auto b = std::make_unique<CBandFilter>();
    b->Design(c.p.type, c.p.f, c.p.g, c.p.Q, c.p.slope, fs, true);
    EXPECT_NEAR(Refreshed(*b, c.at, fs), c.want, c.tol) << Name(c.p.type) << " at " << c.at;
  }
  auto notch = std::make_unique<CBandFilter>();
  notch->Design(kBandNotchA, 1000, 0, 4, 0, fs, true);
  EXPECT_LT(Refreshed(*notch, 1000, fs), -100.0);
}

TEST(BandFilter, PeakAtBaseRateAddsCorrectionShelf)
{
  auto base = std::make_unique<CBandFilter>(), over = std::make_unique<CBandFilter>();
  base->Design(kBandPeakA, 15000, 6, 1, 0, 44100, false);
  over->Design(kBandPeakA, 15000, 6, 1, 0, 44100, true);
  EXPECT_TRUE(base->ExtraShelfOn());
  EXPECT_FALSE(over->ExtraShelfOn());
  EXPECT_NEAR(Refreshed(*base, 15000, 44100), 6.0, 0.01);
  // Near the top it lies between the plain design at the base rate and the same peak at four times the rate.
  const double limit = 0.99 * 22050;
  CBiquad quad;
  quad.Design(kBiquadMatchedPeak, 15000, 6, 1, 4 * 44100);
  quad.GetResponseDb(-1, 4 * 44100);
  const double plain = Refreshed(*over, limit, 44100);
  const double corrected = base->GetResponse(limit, 44100);
  const double analog = quad.GetResponseDb(limit, 4 * 44100);
  EXPECT_GT(corrected, std::min(plain, analog));
  EXPECT_LT(corrected, std::max(plain, analog));
  EXPECT_NEAR(plain, 4.72, 0.02);
  EXPECT_NEAR(corrected, 4.11, 0.02);
}

TEST(BandFilter, FlatTiltOffsetFollowsFrequency)
{
  auto b = std::make_unique<CBandFilter>();
  b->Design(kBandFlatTiltA, 1000, 5, 1, 0, 48000, false);
  EXPECT_NEAR(b->GetGainOffsetDb(), 0.0, 1e-12);
  b->Design(kBandFlatTiltA, 100, 3, 1, 0, 48000, false);
  EXPECT_NEAR(b->GetGainOffsetDb(), 4.0, 1e-12);
  EXPECT_NEAR(b->GetLinearGain(), std::pow(10.0, 4.0 / 20.0), 1e-12);
  // The tilt itself is fixed about 1 kHz: moving the frequency moves only the level.
  auto c = std::make_unique<CBandFilter>();
  c->Design(kBandFlatTiltA, 1000, 3, 1, 0, 48000, false);
  for (double f : {50.0, 1000.0, 12000.0})
    EXPECT_NEAR(Refreshed(*b, f, 48000) - Refreshed(*c, f, 48000), 4.0, 1e-9);
}

TEST(BandFilter, ButterworthCutResonanceShelf)
{
  auto b = std::make_unique<CBandFilter>();
  b->Design(kBandLowCutD, 1000, 0, 0.5, 0, 48000, false);
  const Dsp::ParamBlock& flat = b->GetDesign(1, kDesignBandShelf).GetParams();
  EXPECT_EQ(flat[1], 1.0);
  EXPECT_NEAR(flat[4], 0.0, 1e-12); // Q raised to 0.7: no bump
  EXPECT_NEAR(flat[3], std::sqrt(0.7), 1e-12);
  b->Design(kBandLowCutD, 1000, 0, 0.5, 2, 48000, false);
  const Dsp::ParamBlock& dip = b->GetDesign(1, kDesignBandShelf).GetParams();
  EXPECT_NEAR(dip[4], 20.0 * std::log10(0.5 / 0.7), 1e-12);
  EXPECT_NEAR(dip[4], -2.92, 0.005);
  EXPECT_NEAR(dip[3], std::sqrt(0.5) * 2.0, 1e-12);
  EXPECT_EQ(dip[1], 1.0);
  EXPECT_EQ(b->GetDesign(0, kDesignHighPass).GetParams()[1], 3.0);
}

TEST(BandFilter, GainChangeKeepsStateTypeOrSlopeChangeClearsIt)
{
  auto b = std::make_unique<CBandFilter>();
  b->Design(kBandLowCutA, 300, 0, 0.7, 3, 48000, true);
  for (int i = 0; i < 100; ++i)
    b->Process(std::sin(0.01 * i));
  const auto state = b->GetStage(0).GetState();
  b->Design(kBandLowCutA, 300, 0, 2.0, 3, 48000, true); // Q only
  EXPECT_EQ(b->GetStage(0).GetState(), state);
  b->Design(kBandLowCutA, 300, 0, 2.0, 4, 48000, true); // slope
  EXPECT_EQ(b->GetStage(0).GetState(), (std::array<double, 4>{}));

  for (int i = 0; i < 100; ++i)
    b->Process(std::sin(0.01 * i));
  b->Design(kBandHighCutA, 300, 0, 2.0, 4, 48000, true); // type
  EXPECT_EQ(b->GetStage(0).GetState(), (std::array<double, 4>{}));

  // The same for the Butterworth designs: a following impulse response shows whether old state survived.
  auto d = std::make_unique<CBandFilter>(), fresh = std::make_unique<CBandFilter>();
  d->Design(kBandLowShelfD, 300, 6, 1, 3, 48000, true);
  fresh->Design(kBandLowShelfD, 300, 6, 1, 5, 48000, true);
  for (int i = 0; i < 100; ++i)
    d->Process(1.0);
  d->Design(kBandLowShelfD, 300, 6, 1, 5, 48000, true);
  for (int i = 0; i < 50; ++i)
  {
    const double x = i == 0 ? 1.0 : 0.0;
    EXPECT_EQ(d->Process(x), fresh->Process(x));
  }
}

TEST(BandFilter, NonFiniteInputClearsTheBand)
{
  for (int t : {kBandPeakA, kBandLowCutA, kBandPeakD, kBandTiltShelfD})
  {
    auto b = std::make_unique<CBandFilter>();
    b->Design(t, 1000, 6, 1, 3, 48000, false);
    b->Process(0.5);
    EXPECT_EQ(b->Process(NAN), 0.0);
    for (int i = 0; i < 10; ++i)
      EXPECT_TRUE(std::isfinite(b->Process(0.5))) << Name(t);
    // An infinity anywhere in a block, the last odd samples included.
    for (size_t at = 0; at < 7; ++at)
    {
      std::vector<double> block(7, 0.1);
      block[at] = INFINITY;
      b->ProcessBlock(block.data(), 7);
      for (double v : block)
        EXPECT_TRUE(std::isfinite(v)) << Name(t) << " infinity at " << at;
      EXPECT_TRUE(b->StateIsFinite());
    }
    EXPECT_TRUE(std::isfinite(b->Process(0.5)));
  }
}

// Every band type over the whole parameter range at processing and display rates: finite designs, poles inside
// the unit circle, finite output, and the matched band-pass on 0 dB at its centre.
class BandFilterSweep : public testing::TestWithParam<double>
{
};

TEST_P(BandFilterSweep, EveryTypeStaysFiniteAndStable)
{
  const double fs = GetParam();
  auto b = std::make_unique<CBandFilter>();
  std::vector<double> burst(24);
  for (size_t i = 0; i < burst.size(); ++i)
    burst[i] = (i % 3 == 0 ? 1.0 : -0.7);
  std::vector<double> buf(burst.size());
  for (int t = 0; t <= kBandGainOnly; ++t)
  {
    const bool sloped = t == kBandLowCutA || t == kBandHighCutA || t == kBandBandPassA || t == kBandNotchA ||
                        (t >= kBandPeakD && t <= kBandBandPassD);
    for (int slope : {0, 1, 8, 15})
    {
      if (!sloped && slope > 0) break;
      for (double f : {10.0, 23.0, 53.0, 122.0, 280.0, 640.0, 1500.0, 3400.0, 7900.0, 18000.0, 41000.0, 48000.0})
        for (double Q : {0.01, 0.1, 0.7071, 4.0, 30.0, 100.0})
          for (double g : {-48.0, -15.0, 0.0, 15.0, 48.0})
          {
            ASSERT_TRUE(b->Design(t, f, g, Q, slope, fs, false));
            if (!b->UsesButterworth())
            {
              const int n = t == kBandBandPassA || t == kBandNotchA ? 1 : 4;
              for (int s = 0; s < n; ++s)
                ASSERT_TRUE(StagePolesInside(b->GetStage(s)))
                    << Name(t) << " f " << f << " Q " << Q << " g " << g << " fs " << fs;
              if (b->ExtraShelfOn())
              {
                ASSERT_TRUE(StagePolesInside(b->GetExtraShelf()));
              }
              ASSERT_TRUE(StagePolesInside(b->GetFirstOrderStage()) || b->GetFirstOrderStage().GetType() == 0);
              if (t == kBandBandPassA && g == 0.0)
              {
                ASSERT_NEAR(SectionDb(b->GetStage(0).GetNormalizedCoefficients(), 2.0 * kPi * b->GetFrequency() / fs),
                            0.0, 0.01)
                    << "f " << f << " Q " << Q << " fs " << fs;
              }
            }
            else
            {
              std::vector<const Dsp::Filter*> used = {&b->GetDesign(0, b->GetPrimary())};
              if (t == kBandLowCutD || t == kBandHighCutD || t == kBandTiltShelfD)
                used.push_back(&b->GetDesign(1, b->GetSecondary()));
              for (const Dsp::Filter* d : used)
                for (const auto& pz : d->GetPoleZeros())
                  ASSERT_TRUE(std::abs(pz.poles.first) < 1.0 && std::abs(pz.poles.second) < 1.0)
                      << Name(t) << " f " << f << " Q " << Q << " g " << g << " fs " << fs;
              ASSERT_TRUE(std::isfinite(b->GetResponse(b->GetFrequency(), fs))) << Name(t);
            }
            std::copy(burst.begin(), burst.end(), buf.begin());
            b->ProcessBlock(buf.data(), static_cast<int>(buf.size()));
            for (double v : buf)
              ASSERT_TRUE(std::isfinite(v)) << Name(t) << " f " << f << " Q " << Q << " g " << g << " fs " << fs;
            b->Reset();
          }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BandFilterRates, BandFilterSweep,
                         testing::Values(44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0,
                                         768000.0));
