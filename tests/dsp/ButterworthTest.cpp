/*
 * Checks Butterworth designs three ways: against reference poles and magnitudes read from a
 * fixture file, against closed-form magnitude formulas over a frequency sweep, and at hand-picked
 * points such as band edges, notches, shelf gains and normalisation ends. Each design is wrapped
 * in FilterDesign, set up through Block(...) and probed with Response at a frequency given as a
 * fraction of the sample rate, so 0.5 is Nyquist. Block, Db and complex_t come from
 * FilterTestUtil. The last test checks that a shelf keeps its prototype when only the corner moves
 * and rebuilds it once when the gain changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FilterTestUtil.h"

namespace
{
using namespace filter_test;
namespace D = Dsp::Butterworth::Design;

// One fixture case: a type tag, order, sample rate, corner or centre frequency, a fourth value
// passed through to Block, the expected poles, and (frequency in Hz, linear magnitude) pairs.
struct ScipyCase
{
  std::string type;
  int order;
  double fs, fc, q;
  std::vector<complex_t> poles;
  std::vector<std::pair<double, double>> magnitudes;
};

std::vector<ScipyCase> LoadScipyCases()
{
  // If the file cannot be opened, getline fails at once and an empty list is returned, which the
  // size assertion in the test then reports.
  std::ifstream in(KORLIN_FIXTURE_DIR "/dsp/butterworth.txt");
  std::vector<ScipyCase> cases;
  std::string line;
  while (std::getline(in, line))
  {
    // Blank lines and lines starting with '#' are skipped.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    ScipyCase c;
    std::string bar;
    // The token after q is read into bar and discarded; it is the separator in front of the pole
    // list.
    ss >> c.type >> c.order >> c.fs >> c.fc >> c.q >> bar;
    std::string tok;
    // Poles are written as real and imaginary pairs. The real part is read as a string so the
    // closing '|' can be recognised before stod converts it.
    while (ss >> tok && tok != "|")
    {
      double im;
      ss >> im;
      c.poles.emplace_back(std::stod(tok), im);
    }
    double f, m;
    // Whatever follows is read as frequency and magnitude pairs until the stream runs dry; a
    // malformed token just ends the list.
    while (ss >> f >> m)
      c.magnitudes.emplace_back(f, m);
    cases.push_back(std::move(c));
  }
  return cases;
}

// Every design is built with a capacity of 16 whatever the case's order, because the order itself
// goes in through Block. Any tag other than lp, hp or bp yields a band stop.
std::unique_ptr<Dsp::Filter> DesignFor(const ScipyCase& c)
{
  std::unique_ptr<Dsp::Filter> f;
  if (c.type == "lp")
    f = std::make_unique<Dsp::FilterDesign<D::LowPass<16>>>();
  else if (c.type == "hp")
    f = std::make_unique<Dsp::FilterDesign<D::HighPass<16>>>();
  else if (c.type == "bp")
    f = std::make_unique<Dsp::FilterDesign<D::BandPass1<16>>>();
  else
    f = std::make_unique<Dsp::FilterDesign<D::BandStop1<16>>>();
  f->SetParams(Block(c.fs, c.order, c.fc, c.q));
  return f;
}

TEST(Butterworth, PolesAndMagnitudesMatchScipy)
{
  const auto cases = LoadScipyCases();
  // The fixture must hold exactly 180 cases.
  ASSERT_EQ(cases.size(), 180u);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(::testing::Message() << c.type << " order " << c.order << " fs " << c.fs << " fc " << c.fc << " q "
                                      << c.q);
    auto f = DesignFor(c);
    std::vector<complex_t> ours;
    // A pair holds one pole when IsSinglePole is true and two otherwise. Flattening gives all our
    // poles, in an order that need not match the reference order.
    for (const auto& pair : f->GetPoleZeros())
    {
      ours.push_back(pair.poles.first);
      if (!pair.IsSinglePole()) ours.push_back(pair.poles.second);
    }
    ASSERT_EQ(ours.size(), c.poles.size());
    // Each reference pole has one of ours within a tolerance (taken at most once).
    std::vector<bool> used(ours.size(), false);
    // Each reference pole claims the nearest unclaimed pole of ours, so a conjugate pair or
    // repeated poles cannot both match the same computed pole.
    for (const auto& p : c.poles)
    {
      size_t best = 0;
      double bestDist = 1e300;
      for (size_t i = 0; i < ours.size(); ++i)
        if (!used[i] && std::abs(ours[i] - p) < bestDist)
        {
          bestDist = std::abs(ours[i] - p);
          best = i;
        }
      used[best] = true;
      EXPECT_LT(bestDist, 1e-9) << "pole " << p;
    }
    for (const auto& [freq, mag] : c.magnitudes)
    {
      // Reference frequencies are in Hz, so they are divided by fs. For example, 1000 Hz at 48000
      // is probed at about 0.0208.
      const double h = std::abs(f->Response(freq / c.fs));
      // Near-zero reference magnitudes would blow up a dB comparison, so there only the linear
      // magnitude has to be tiny.
      if (mag > 1e-9)
        EXPECT_NEAR(Db(h), Db(mag), 1e-6) << "f " << freq;
      else
        EXPECT_LT(h, 1e-8) << "f " << freq;
    }
  }
}

// Closed-form Butterworth magnitudes: low-pass |H|^2 = 1 / (1 + W^2n) with W = tan(pi f/fs) / tan(pi fc/fs); shelves
// |H|^2 = G^2 (1 + (W/g)^2n) / (1 + (W g)^2n) with g^2n = G; band designs with W from the band-pass variable
// X = (t^2 - tl th) / (t (th - tl)), t = tan(pi f/fs), tl and th the tangents of the half edge angles.
double ShelfPower(double w, int n, double gainDb)
{
  // gainDb is amplitude dB, so g is the linear amplitude gain; 9 dB gives about 2.818.
  const double g = std::pow(10.0, gainDb / 20.0);
  // With g1^(2n) = g, w = 1 gives g^2 (1 + 1/g) / (1 + g) = g, which is half the gain in dB (4.5
  // dB for a 9 dB shelf). As w goes to 0 the power tends to g^2 (full gain), and as w grows it
  // tends to 1 (0 dB).
  const double g1 = std::pow(g, 1.0 / (2 * n));
  return g * g * (1 + std::pow(w / g1, 2 * n)) / (1 + std::pow(w * g1, 2 * n));
}

TEST(Butterworth, ClosedFormMagnitudes)
{
  const double fs = 48000;
  // The orders run from 1 to the design's capacity of 16, and the corners range from near DC to a
  // quarter of fs.
  for (int n : {1, 2, 3, 5, 8, 16})
    for (double fc : {40.0, 1000.0, 12000.0})
    {
      SCOPED_TRACE(::testing::Message() << "order " << n << " fc " << fc);
      Dsp::FilterDesign<D::LowPass<16>> lp;
      Dsp::FilterDesign<D::HighPass<16>> hp;
      Dsp::FilterDesign<D::LowShelf<16>> ls;
      Dsp::FilterDesign<D::HighShelf<16>> hs;
      Dsp::FilterDesign<D::BandShelf1<16>> bs;
      lp.SetParams(Block(fs, n, fc));
      hp.SetParams(Block(fs, n, fc));
      ls.SetParams(Block(fs, n, fc, 9.0));
      hs.SetParams(Block(fs, n, fc, -7.0));
      // The 1.3 is the same value handed to LogSymmetricBandEdges below, so the test's band edges
      // match the design's.
      bs.SetParams(Block(fs, n, fc, 1.3, 11.0));
      // Exact points: -3 dB at the corner, half the shelf gain in dB at the corner.
      EXPECT_NEAR(Db(std::abs(lp.Response(fc / fs))), Db(std::sqrt(0.5)), 1e-9);
      EXPECT_NEAR(Db(std::abs(hp.Response(fc / fs))), Db(std::sqrt(0.5)), 1e-9);
      EXPECT_NEAR(Db(std::abs(ls.Response(fc / fs))), 4.5, 1e-9);
      EXPECT_NEAR(Db(std::abs(hs.Response(fc / fs))), -3.5, 1e-9);
      // At DC the low shelf has its full gain and is flat at Nyquist; the high shelf is the
      // reverse.
      EXPECT_NEAR(Db(std::abs(ls.Response(0.0))), 9.0, 1e-9);
      EXPECT_NEAR(Db(std::abs(ls.Response(0.5))), 0.0, 1e-9);
      EXPECT_NEAR(Db(std::abs(hs.Response(0.0))), 0.0, 1e-9);
      EXPECT_NEAR(Db(std::abs(hs.Response(0.5))), -7.0, 1e-9);

      const Dsp::BandEdges e = Dsp::LogSymmetricBandEdges(fs, fc, 1.3);
      // tc pre-warps the corner, so w = t / tc is exactly 1 at f = fc.
      const double tl = std::tan(e.wl / 2), th = std::tan(e.wh / 2), tc = std::tan(Dsp::doublePi * fc / fs);
      // The band shelf reaches its gain where X = 0, the centre in the pre-warped domain (near fc).
      const double fPeak = std::atan(std::sqrt(tl * th)) / Dsp::doublePi;
      EXPECT_NEAR(Db(std::abs(bs.Response(fPeak))), 11.0, 1e-9);
      // The sweep grows by a factor of 1.37 from 20 Hz up to Nyquist, which is 23 points at 48
      // kHz.
      for (double f = 20; f < fs / 2; f *= 1.37)
      {
        const double t = std::tan(Dsp::doublePi * f / fs);
        const double w = t / tc;
        // X is negative below the band centre, and the shelf formula only needs its size.
        const double x = std::abs((t * t - tl * th) / (t * (th - tl)));
        EXPECT_NEAR(std::abs(lp.Response(f / fs)), std::sqrt(1 / (1 + std::pow(w, 2 * n))), 1e-9) << f;
        // A high pass mirrors a low pass, so 1/w replaces w. The same goes for the high shelf
        // below.
        EXPECT_NEAR(std::abs(hp.Response(f / fs)), std::sqrt(1 / (1 + std::pow(1 / w, 2 * n))), 1e-9) << f;
        EXPECT_NEAR(Db(std::abs(ls.Response(f / fs))), 10 * std::log10(ShelfPower(w, n, 9.0)), 1e-8) << f;
        EXPECT_NEAR(Db(std::abs(hs.Response(f / fs))), 10 * std::log10(ShelfPower(1 / w, n, -7.0)), 1e-8) << f;
        EXPECT_NEAR(Db(std::abs(bs.Response(f / fs))), 10 * std::log10(ShelfPower(x, n, 11.0)), 1e-8) << f;
      }
    }
}

TEST(Butterworth, BandPassEdgesAndNormalPoint)
{
  Dsp::FilterDesign<D::BandPass1<16>> bp;
  bp.SetParams(Block(44100, 2, 1000, 1.0));
  // The band transform doubles the pole count, so order 2 gives 4 poles in 2 stages.
  EXPECT_EQ(bp.GetDesign().GetLayout().GetNumPoles(), 4);
  EXPECT_EQ(bp.GetDesign().GetNumStages(), 2);
  // Here the -3 dB points fall at fc/2 and 2fc, and the gain at fc is unity.
  EXPECT_NEAR(std::abs(bp.Response(500.0 / 44100)), std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(std::abs(bp.Response(2000.0 / 44100)), std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(std::abs(bp.Response(1000.0 / 44100)), 1.0, 1e-10);
  // GetNormalW is in radians per sample; multiplying by fs / (2 pi) turns it into Hz. The expected
  // value is within 1 Hz of 1002, near fc but not exactly at it.
  const double normalHz = bp.GetDesign().GetLayout().GetNormalW() / (2 * Dsp::doublePi) * 44100;
  EXPECT_NEAR(normalHz, 1002.0, 1.0);
  bp.SetParams(Block(44100, 3, 1000, 1.0));
  EXPECT_EQ(bp.GetDesign().GetNumStages(), 3);

  // 15000 Hz with Q 0.5: the upper edge 45000 Hz is limited to fs - 1 and then to pi - 0.001.
  const Dsp::BandEdges e = Dsp::LogSymmetricBandEdges(44100, 15000, 0.5);
  // Exact equality checks that the clamped upper edge is produced bit for bit.
  EXPECT_EQ(e.wh, 3.1405926535897932);
  // The lower edge is left alone at 5000 Hz, fc/3.
  EXPECT_NEAR(e.wl, 5000 * 2 * Dsp::doublePi / 44100, 1e-12);
  bp.SetParams(Block(44100, 4, 15000, 0.5));
  // The -3 dB point at the unclamped lower edge still holds at order 4.
  EXPECT_NEAR(std::abs(bp.Response(5000.0 / 44100)), std::sqrt(0.5), 1e-9);
}

TEST(Butterworth, BandStopNotchAndShelfNormalisation)
{
  Dsp::FilterDesign<D::BandStop1<16>> stop;
  stop.SetParams(Block(44100, 1, 1000, 2.0));
  const auto pairs = stop.GetPoleZeros();
  ASSERT_EQ(pairs.size(), 1u);
  const Dsp::BandEdges e = Dsp::LogSymmetricBandEdges(44100, 1000, 2.0);
  // a combines both edge angles; acos(a) is the angle at which the first-order band stop places
  // its zero pair on the unit circle.
  const double a = std::cos((e.wh + e.wl) / 2) / std::cos((e.wh - e.wl) / 2);
  EXPECT_NEAR(std::abs(pairs[0].zeros.first), 1.0, 1e-12);
  EXPECT_NEAR(std::abs(std::arg(pairs[0].zeros.first)), std::acos(a), 1e-12);
  // The notch leaves both ends at unity gain.
  EXPECT_NEAR(std::abs(stop.Response(0.0)), 1.0, 1e-12);
  EXPECT_NEAR(std::abs(stop.Response(0.5)), 1.0, 1e-12);
  // acos(a) is in radians per sample, so dividing by 2 pi gives the fraction of fs that Response
  // takes.
  EXPECT_LT(std::abs(stop.Response(std::acos(a) / (2 * Dsp::doublePi))), 1e-9);

  // A 0 dB band shelf is flat: poles equal zeros.
  Dsp::FilterDesign<D::BandShelf1<16>> flat;
  flat.SetParams(Block(44100, 3, 1000, 1.0, 0.0));
  for (double f : {0.0, 0.01, 0.1, 0.3, 0.5})
    EXPECT_NEAR(std::abs(flat.Response(f)), 1.0, 1e-12);

  // The normalisation end switches at centre / fs = 0.25: Nyquist below it, DC above it.
  for (auto [fc, w] : {std::pair{1000.0, Dsp::doublePi}, {10000.0, Dsp::doublePi}, {12000.0, 0.0}})
  {
    Dsp::FilterDesign<D::BandShelf1<16>> shelf;
    shelf.SetParams(Block(44100, 2, fc, 1.0, 6.0));
    // The normal angle is exactly pi or exactly 0, not just close to either.
    EXPECT_EQ(shelf.GetDesign().GetLayout().GetNormalW(), w) << fc;
    // Dividing by 2 pi maps pi to 0.5 (Nyquist) and 0 to DC, and the shelf must be at unity gain
    // there.
    EXPECT_NEAR(std::abs(shelf.Response(w / (2 * Dsp::doublePi))), 1.0, 1e-12) << fc;
    const Dsp::BandEdges e2 = Dsp::LogSymmetricBandEdges(44100, fc, 1.0);
    const double fPeak = std::atan(std::sqrt(std::tan(e2.wl / 2) * std::tan(e2.wh / 2))) / Dsp::doublePi;
    EXPECT_NEAR(Db(std::abs(shelf.Response(fPeak))), 6.0, 1e-9) << fc;
    if (fc == 1000.0)
    {
      // Only the 1000 Hz case is also checked at fc itself, to a loose 1e-3 dB, since fc and fPeak
      // differ slightly.
      EXPECT_NEAR(Db(std::abs(shelf.Response(fc / 44100))), 6.0, 1e-3);
    }
  }
}

TEST(Butterworth, LowOrderStageCountsAndEdgeCases)
{
  Dsp::FilterDesign<D::LowPass<16>> lp;
  lp.SetParams(Block(48000, 2, 1000));
  EXPECT_NEAR(std::abs(lp.Response(0.0)), 1.0, 1e-14);
  EXPECT_NEAR(std::abs(lp.Response(1000.0 / 48000)), std::sqrt(0.5), 1e-14);
  Dsp::FilterDesign<D::HighPass<16>> hp;
  hp.SetParams(Block(48000, 3, 1000));
  // Order 3 needs two stages: one pole pair and one single pole.
  EXPECT_EQ(hp.GetDesign().GetNumStages(), 2);
  EXPECT_NEAR(std::abs(hp.Response(0.5)), 1.0, 1e-14);
  Dsp::FilterDesign<D::LowShelf<16>> ls;
  ls.SetParams(Block(48000, 1, 1000, 6.0));
  EXPECT_EQ(ls.GetDesign().GetNumStages(), 1);
  EXPECT_NEAR(Db(std::abs(ls.Response(0.0))), 6.0, 1e-12);
  EXPECT_NEAR(Db(std::abs(ls.Response(0.5))), 0.0, 1e-12);
  EXPECT_EQ(lp.GetKind(), Dsp::FilterKind::LowPass);
  EXPECT_EQ(lp.GetName(), "Butterworth Low Pass");
  Dsp::FilterDesign<D::BandStop1<16>> bs;
  EXPECT_EQ(bs.GetKind(), Dsp::FilterKind::HighPass);
  EXPECT_EQ(bs.GetName(), "Butterworth Band Stop");
  EXPECT_STREQ(bs.GetParamInfo(2).name, "Center Frequency");
  EXPECT_EQ(bs.GetParamInfo(3).id, Dsp::ParamId::BandwidthHz);
}

TEST(Butterworth, PrototypeIsCachedByOrderAndGain)
{
  Dsp::Butterworth::LowShelf<16> shelf;
  // The arguments are order, sample rate, corner and gain.
  shelf.Setup(4, 48000, 1000, 6.0);
  const int builds = shelf.GetPrototype().GetBuildCount();
  shelf.Setup(4, 48000, 2000, 6.0);
  // Moving only the corner reuses the cached prototype.
  EXPECT_EQ(shelf.GetPrototype().GetBuildCount(), builds);
  const double before = std::abs(shelf.Response(0.0));
  shelf.Setup(4, 48000, 2000, -6.0);
  // A new gain adds exactly one build, and the DC response shows that the rebuilt prototype is in
  // use.
  EXPECT_EQ(shelf.GetPrototype().GetBuildCount(), builds + 1);
  EXPECT_NEAR(Db(std::abs(shelf.Response(0.0))), -6.0, 1e-9);
  EXPECT_NE(std::abs(shelf.Response(0.0)), before);
}
} // namespace
