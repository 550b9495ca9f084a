/*
 * Checks the Dsp filter families against fixture files and against properties that follow from
 * each design. Fixture lines in families.txt are parsed into Reference records. DesignFor turns
 * each record into a design, and its poles and sampled magnitudes are compared with the reference
 * values. Separate fixtures cover the polynomial root finder and the Legendre prototype poles. The
 * later tests probe ripple, stop bands, shelves, order clamping, rejected arguments, custom
 * stages, the RBJ cookbook designs, SimpleFilter processing, and the parameter-block FilterDesign
 * wrappers, which must respond exactly like their direct Setup calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FilterTestUtil.h"

namespace
{
using namespace filter_test;

// One parsed line of families.txt: the design parameters, the expected analog-to-digital poles,
// and sampled magnitudes.
struct Reference
{
  // family selects the design namespace in DesignFor ("butterworth", "bessel", "cheby1", "cheby2",
  // anything else elliptic). type selects lowpass, highpass or bandpass, and anything else builds
  // a band stop.
  std::string family, type;
  int order = 0;
  // width is passed as the second frequency only to band designs. param is the family's extra
  // Setup argument: Chebyshev ripple or attenuation, or the elliptic design's last argument.
  double fs = 0, fc = 0, width = 0, param = 0;
  std::vector<complex_t> poles;
  // Pairs of (frequency in Hz, linear magnitude); the frequency is divided by fs before it is
  // given to Response.
  std::vector<std::pair<double, double>> magnitudes;
};

// Reads real/imaginary token pairs until a "|" token or the end of the stream, and consumes the
// "|". The real part is read as a string so the separator can be recognised; e.g. "0.5 -1 0.2 0 |
// ..." yields {0.5-1i, 0.2+0i}.
std::vector<complex_t> ReadPairs(std::istringstream& ss)
{
  std::vector<complex_t> v;
  std::string tok;
  while (ss >> tok && tok != "|")
  {
    double im;
    ss >> im;
    v.emplace_back(std::stod(tok), im);
  }
  return v;
}

std::vector<Reference> LoadFamilies()
{
  // The path is formed by string-literal concatenation, so the macro must expand to a literal. An
  // unopenable file reads no lines and returns an empty vector, which the caller's size check
  // rejects.
  std::ifstream in(KORLIN_FIXTURE_DIR "/dsp/families.txt");
  std::vector<Reference> out;
  std::string line, bar;
  while (std::getline(in, line))
  {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    Reference r;
    // Line layout: family type order fs fc width param | poles... | f m f m ...; bar swallows the
    // first separator so ReadPairs starts at the poles.
    ss >> r.family >> r.type >> r.order >> r.fs >> r.fc >> r.width >> r.param >> bar;
    r.poles = ReadPairs(ss);
    double f, m;
    // ReadPairs has already consumed the second "|", so the rest of the line is (frequency,
    // magnitude) pairs.
    while (ss >> f >> m)
      r.magnitudes.emplace_back(f, m);
    out.push_back(std::move(r));
  }
  return out;
}

// Designs the reference case with the matching family; the shared_ptr keeps the concrete type's destructor.
std::shared_ptr<Dsp::CascadeDesign> DesignFor(const Reference& r)
{
  // Only three flags are needed: when none is set, make falls through to the band-stop type.
  const bool lp = r.type == "lowpass", hp = r.type == "highpass", bp = r.type == "bandpass";
  // The four prototype arguments are used only through decltype to name the concrete type. make
  // allocates a fresh instance of the chosen type and hands it to setup.
  auto make = [&](auto lowPass, auto highPass, auto bandPass, auto bandStop,
                  auto setup) -> std::shared_ptr<Dsp::CascadeDesign>
  {
    if (lp) return setup(std::make_shared<decltype(lowPass)>());
    if (hp) return setup(std::make_shared<decltype(highPass)>());
    if (bp) return setup(std::make_shared<decltype(bandPass)>());
    return setup(std::make_shared<decltype(bandStop)>());
  };
  // extra holds the family-specific trailing Setup arguments, copied into the returned generic
  // lambda. r is captured by reference, which is safe here because the lambda runs before
  // DesignFor returns.
  auto setupWith = [&](auto... extra)
  {
    return [&r, extra...](auto d) -> std::shared_ptr<Dsp::CascadeDesign>
    {
      bool ok;
      // Low and high pass designs accept (order, fs, fc, extra...); band designs do not, and take
      // width as the fourth argument. For example, cheby1 lowpass calls Setup(order, fs, fc,
      // param), and cheby1 bandpass calls Setup(order, fs, fc, width, param).
      if constexpr (requires { d->Setup(r.order, r.fs, r.fc, extra...); })
        ok = d->Setup(r.order, r.fs, r.fc, extra...);
      else
        ok = d->Setup(r.order, r.fs, r.fc, r.width, extra...);
      // EXPECT rather than ASSERT, so a failed Setup still returns the design and the pole and
      // magnitude checks report the mismatch.
      EXPECT_TRUE(ok);
      return d;
    };
  };
  // Butterworth is handled apart from make: only band pass and band stop are built, and any
  // non-bandpass type gets BandStop.
  if (r.family == "butterworth")
  {
    if (bp)
    {
      auto d = std::make_shared<Dsp::Butterworth::BandPass<16>>();
      EXPECT_TRUE(d->Setup(r.order, r.fs, r.fc, r.width));
      return d;
    }
    auto d = std::make_shared<Dsp::Butterworth::BandStop<16>>();
    EXPECT_TRUE(d->Setup(r.order, r.fs, r.fc, r.width));
    return d;
  }
  if (r.family == "bessel")
    return make(Dsp::Bessel::LowPass<16>(), Dsp::Bessel::HighPass<16>(), Dsp::Bessel::BandPass<16>(),
                Dsp::Bessel::BandStop<16>(), setupWith());
  if (r.family == "cheby1")
    return make(Dsp::ChebyshevI::LowPass<16>(), Dsp::ChebyshevI::HighPass<16>(), Dsp::ChebyshevI::BandPass<16>(),
                Dsp::ChebyshevI::BandStop<16>(), setupWith(r.param));
  if (r.family == "cheby2")
    return make(Dsp::ChebyshevII::LowPass<16>(), Dsp::ChebyshevII::HighPass<16>(), Dsp::ChebyshevII::BandPass<16>(),
                Dsp::ChebyshevII::BandStop<16>(), setupWith(r.param));
  // Elliptic designs receive a fixed 0.5 ahead of param. The elliptic property test below fills
  // the same position with its ripple figure.
  return make(Dsp::Elliptic::LowPass<16>(), Dsp::Elliptic::HighPass<16>(), Dsp::Elliptic::BandPass<16>(),
              Dsp::Elliptic::BandStop<16>(), setupWith(0.5, r.param));
}

// Flattens the layout's pairs into a pole list; a single-pole pair contributes only its first
// pole. Order 3, for example, has two pairs, one of them single, and yields three poles.
std::vector<complex_t> PolesOf(const Dsp::PoleZeroLayout& layout)
{
  std::vector<complex_t> v;
  for (int i = 0; i < layout.GetNumPairs(); ++i)
  {
    v.push_back(layout[i].poles.first);
    if (!layout[i].IsSinglePole()) v.push_back(layout[i].poles.second);
  }
  return v;
}

// Largest distance from a reference root to its nearest unused computed root.
double RootDistance(std::vector<complex_t> ours, const std::vector<complex_t>& expected)
{
  // A count mismatch returns a value larger than any tolerance, so the caller's comparison fails.
  if (ours.size() != expected.size()) return 1e300;
  double worst = 0;
  for (const auto& e : expected)
  {
    // Greedy nearest match. Erasing the chosen root prevents two reference roots from sharing one
    // computed root. For expected {1+1i, 1-1i} and ours {1-1i, 1+1i}, the first matches index 1,
    // which is then removed, and the second matches the remaining root. ours is a by-value copy,
    // so the caller's vector is untouched.
    size_t best = 0;
    for (size_t i = 1; i < ours.size(); ++i)
      if (std::abs(ours[i] - e) < std::abs(ours[best] - e)) best = i;
    worst = std::max(worst, std::abs(ours[best] - e));
    ours.erase(ours.begin() + static_cast<long>(best));
  }
  return worst;
}

TEST(FilterFamilies, PolesAndMagnitudesMatchScipy)
{
  const auto refs = LoadFamilies();
  // Requires more than 150 records, so a missing or truncated fixture fails instead of passing
  // with no cases.
  ASSERT_GT(refs.size(), 150u);
  for (const auto& r : refs)
  {
    SCOPED_TRACE(::testing::Message() << r.family << " " << r.type << " order " << r.order << " fc " << r.fc
                                      << " param " << r.param);
    const auto design = DesignFor(r);
    // scipy's elliptic design solves its degree equation numerically; the others are closed forms or roots.
    const double poleTol = r.family == "ellip" ? 1e-7 : (r.family == "bessel" ? 1e-9 : 1e-10);
    EXPECT_LT(RootDistance(PolesOf(design->GetLayout()), r.poles), poleTol);
    for (const auto& [f, mag] : r.magnitudes)
    {
      // Response takes frequency as a fraction of the sample rate.
      const double h = std::abs(design->Response(f / r.fs));
      // Reference magnitudes at or below 1e-8 (about -160 dB) are checked linearly, because their
      // decibel value grows without bound as the magnitude approaches zero.
      if (mag > 1e-8)
        EXPECT_NEAR(Db(h), Db(mag), r.family == "ellip" ? 1e-4 : 1e-6) << "f " << f;
      else
        EXPECT_LT(h, 1e-7) << "f " << f;
    }
  }
}

TEST(FilterFamilies, RootFinderMatchesNumpyRoots)
{
  // Each line holds: degree, degree+1 complex coefficients (coefficient k multiplies x^k), "|",
  // then the expected roots.
  std::ifstream in(KORLIN_FIXTURE_DIR "/dsp/roots.txt");
  std::string line;
  int cases = 0;
  while (std::getline(in, line))
  {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    int degree;
    ss >> degree;
    const auto coef = ReadPairs(ss);
    const auto expected = ReadPairs(ss);
    ASSERT_EQ(static_cast<int>(coef.size()), degree + 1);
    Dsp::RootFinder solver;
    for (int k = 0; k <= degree; ++k)
      solver.coef()[k] = coef[k];
    // The same two flags as in the edge-case test. The checks below depend on their effect: roots
    // sorted by decreasing imaginary part.
    solver.Solve(degree, true, true);
    std::vector<complex_t> ours(solver.root(), solver.root() + degree);
    EXPECT_LT(RootDistance(ours, expected), 1e-9) << "degree " << degree;
    for (int i = 1; i < degree; ++i)
      EXPECT_GE(ours[i - 1].imag(), ours[i].imag()); // sorted by decreasing imaginary part
    for (const auto& root : ours)
      EXPECT_LT(std::abs(solver.EvaluatePolynomial(root)), 1e-9);
    ++cases;
  }
  // The exact count detects both missing and extra fixture lines.
  EXPECT_EQ(cases, 16);
}

TEST(FilterFamilies, RootFinderEdgeCases)
{
  Dsp::RootFinder solver;
  // Roots -1 and -2 with a negligible imaginary part in the constant: a negative real root counts as real too.
  solver.coef()[0] = complex_t(2.0, 1e-40);
  solver.coef()[1] = 3.0;
  solver.coef()[2] = 1.0;
  solver.Solve(2, true, true);
  // Exact zero: the near-real roots -1 and -2 must come back purely real.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(solver.root()[i].imag(), 0.0) << solver.root()[i];
  // Exact equality shows that Solve leaves coefficient 0, including its tiny imaginary part,
  // unchanged.
  EXPECT_EQ(solver.EvaluatePolynomial(0.0), complex_t(2.0, 1e-40));

  // A polynomial that cannot converge (NaN coefficient) throws the library's error.
  solver.coef()[0] = std::numeric_limits<double>::quiet_NaN();
  // Only std::logic_error is caught; any other exception type escapes to gtest and fails the test.
  try
  {
    solver.Solve(2);
    ADD_FAILURE() << "no throw";
  }
  catch (const std::logic_error& e)
  {
    EXPECT_STREQ(e.what(), "laguerre failed");
  }
}

TEST(FilterFamilies, LegendreMatchesPublishedOptimumLPoles)
{
  // Each line holds order, "|", and the published analog prototype poles.
  std::ifstream in(KORLIN_FIXTURE_DIR "/dsp/optimum_l.txt");
  std::string line, bar;
  int cases = 0;
  while (std::getline(in, line))
  {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    int order;
    ss >> order >> bar;
    const auto expected = ReadPairs(ss);
    // The analog prototype is built directly with its own workspace, with no digital transform, so
    // its poles compare against published values to 1e-12.
    Dsp::Legendre::AnalogLowPass proto;
    Dsp::Legendre::WorkspaceBase work;
    proto.Make(order, work);
    EXPECT_LT(RootDistance(PolesOf(proto), expected), 1e-12) << "order " << order;
    ++cases;
  }
  EXPECT_EQ(cases, 5);

  // -3 dB at the cut-off and a monotonic pass band, up to order 16.
  for (int order : {1, 2, 3, 6, 9, 12, 16})
  {
    Dsp::Legendre::LowPass<16> lp;
    ASSERT_TRUE(lp.Setup(order, 48000, 2000));
    // At the cut-off (2000 Hz of 48 kHz) the magnitude is sqrt(0.5), i.e. about -3.01 dB.
    EXPECT_NEAR(std::abs(lp.Response(2000.0 / 48000)), std::sqrt(0.5), 1e-8) << order;
    EXPECT_NEAR(std::abs(lp.Response(0.0)), 1.0, 1e-12) << order;
    // previous starts above any reachable gain. The 25 Hz sweep takes 81 samples from DC to the
    // cut-off, and each may not exceed the last by more than 1e-12.
    double previous = 2.0;
    for (double f = 0; f <= 2000; f += 25)
    {
      const double h = std::abs(lp.Response(f / 48000));
      EXPECT_LE(h, previous + 1e-12) << order << " " << f;
      previous = h;
    }
    Dsp::Legendre::HighPass<16> hp;
    ASSERT_TRUE(hp.Setup(order, 48000, 2000));
    EXPECT_NEAR(std::abs(hp.Response(2000.0 / 48000)), std::sqrt(0.5), 1e-8) << order;
  }
}

// Elliptic properties beyond the scipy comparison: equiripple pass band within the ripple, the stop band at least
// the attenuation the order reaches, zeros on the unit circle.
TEST(FilterFamilies, EllipticRippleStopBandAndZeros)
{
  const double fs = 48000, fc = 4000, ripple = 0.5;
  for (int order : {2, 3, 4, 5, 7})
    for (double rolloff : {-1.0, 0.0, 1.5})
    {
      SCOPED_TRACE(::testing::Message() << "order " << order << " rolloff " << rolloff);
      Dsp::Elliptic::LowPass<16> lp;
      ASSERT_TRUE(lp.Setup(order, fs, fc, ripple, rolloff));
      const auto& proto = lp.GetPrototype();
      // maxPass starts at 0 dB, so a pass band that never reaches 0 dB is still caught by the 0 dB
      // expectation below.
      double maxPass = 0, minPass = 1e9;
      // The step fc/400 gives 10 Hz spacing, 401 samples including both band edges.
      for (double f = 0; f <= fc; f += fc / 400)
      {
        const double db = Db(std::abs(lp.Response(f / fs)));
        maxPass = std::max(maxPass, db);
        minPass = std::min(minPass, db);
      }
      EXPECT_NEAR(maxPass, 0.0, 1e-6);
      EXPECT_NEAR(minPass, -ripple, 1e-3);
      // The analog stop-band edge xi maps to the pre-warped digital frequency.
      const double fStop = std::atan(proto.StopBandEdge() * std::tan(Dsp::doublePi * fc / fs)) / Dsp::doublePi;
      for (double f = fStop; f < 0.5; f += 0.002)
        EXPECT_LE(Db(std::abs(lp.Response(f))), -proto.StopBandDb() + 1e-6) << f;
      // Only two-pole pairs are checked; single-pole stages are skipped.
      for (int i = 0; i < lp.GetLayout().GetNumPairs(); ++i)
      {
        if (!lp.GetLayout()[i].IsSinglePole())
        {
          EXPECT_NEAR(std::abs(lp.GetLayout()[i].zeros.first), 1.0, 1e-12);
        }
      }
    }
}

TEST(FilterFamilies, ChebyshevRippleAndStopBand)
{
  const double fs = 48000, fc = 3000;
  for (int order : {2, 3, 6, 9})
  {
    Dsp::ChebyshevI::LowPass<16> one;
    ASSERT_TRUE(one.Setup(order, fs, fc, 1.0));
    double maxPass = -1e9, minPass = 1e9;
    // A 5 Hz sweep over the pass band, with 1 dB ripple.
    for (double f = 0; f <= fc; f += 5)
    {
      const double db = Db(std::abs(one.Response(f / fs)));
      maxPass = std::max(maxPass, db);
      minPass = std::min(minPass, db);
    }
    EXPECT_NEAR(maxPass, 0.0, 1e-4) << order;
    EXPECT_NEAR(minPass, -1.0, 1e-4) << order;
    EXPECT_NEAR(Db(std::abs(one.Response(0))), (order & 1) ? 0.0 : -1.0, 1e-9);

    Dsp::ChebyshevII::LowPass<16> two;
    ASSERT_TRUE(two.Setup(order, fs, fc, 50.0));
    // Chebyshev II is set up with 50 dB attenuation; everything from the cut-off to Nyquist must
    // stay below -50 dB.
    for (double f = fc; f < fs / 2; f += 50)
      EXPECT_LE(Db(std::abs(two.Response(f / fs))), -50.0 + 1e-6) << order << " " << f;
    EXPECT_NEAR(std::abs(two.Response(0)), 1.0, 1e-12);
  }
}

TEST(FilterFamilies, ShelvesReachTheirGainAndZeroDbAtTheFarEnd)
{
  const double fs = 48000;
  for (int order : {1, 2, 3, 4, 7})
    for (double gain : {-12.0, 6.0})
    {
      SCOPED_TRACE(::testing::Message() << "order " << order << " gain " << gain);
      Dsp::ChebyshevI::LowShelf<16> c1l;
      Dsp::ChebyshevI::HighShelf<16> c1h;
      Dsp::ChebyshevII::LowShelf<16> c2l;
      Dsp::ChebyshevI::BandShelf<16> c1b;
      Dsp::Bessel::LowShelf<16> bl;
      Dsp::Butterworth::BandShelf<16> bb;
      // Shelf Setup order: (order, fs, corner, gain, ripple); the band shelves take a centre and
      // width in place of the corner.
      ASSERT_TRUE(c1l.Setup(order, fs, 1000, gain, 0.5));
      ASSERT_TRUE(c1h.Setup(order, fs, 1000, gain, 0.5));
      ASSERT_TRUE(c2l.Setup(order, fs, 1000, gain, 30.0));
      ASSERT_TRUE(c1b.Setup(order, fs, 2000, 1000, gain, 0.5));
      ASSERT_TRUE(bl.Setup(order, fs, 1000, gain));
      ASSERT_TRUE(bb.Setup(order, fs, 2000, 1000, gain));
      // Odd orders reach the gain at DC; even orders sit at the other edge of the shelf's ripple (0.5 dB, and half
      // the gain for a ripple figure above the gain).
      const Dsp::CascadeDesign* lows[] = {&c1l, &c2l, &bl};
      // Bessel has no ripple figure, so its DC gain equals the shelf gain at every order. Example
      // for an even order with gain -12 and c1l: -12 - copysign(0.5, -12) = -11.5 dB. For c2l with
      // gain 6 the expected value is 6 - 3 = 3 dB.
      const double ripples[] = {0.5, std::abs(gain) / 2, 0.0};
      for (int i = 0; i < 3; ++i)
      {
        // Response(0.5) is Nyquist, the far end of a low shelf.
        EXPECT_NEAR(Db(std::abs(lows[i]->Response(0.5))), 0.0, 1e-9) << i;
        const double dc = Db(std::abs(lows[i]->Response(0.0)));
        EXPECT_NEAR(dc, (order & 1) ? gain : gain - std::copysign(ripples[i], gain), 1e-9) << i;
        // Minimum phase: every zero in the left half-plane.
        for (int k = 0; k < lows[i]->GetLayout().GetNumPairs(); ++k)
          EXPECT_LT(std::abs(lows[i]->GetLayout()[k].zeros.first), 1.0) << i;
      }
      EXPECT_NEAR(Db(std::abs(c1h.Response(0.0))), 0.0, 1e-9);
      // The high shelf meets its gain at Nyquist only within the 0.5 dB ripple.
      EXPECT_NEAR(Db(std::abs(c1h.Response(0.5))), gain, 0.5 + 1e-9);
      EXPECT_NEAR(Db(std::abs(c1b.Response(0.5))), 0.0, 1e-9);
      EXPECT_NEAR(Db(std::abs(bb.Response(0.5))), 0.0, 1e-9);
      // The band shelves reach their gain inside the band.
      double peak = 0;
      for (double f = 1500; f <= 2500; f += 2)
        peak = gain > 0 ? std::max(peak, Db(std::abs(bb.Response(f / fs))))
                        : std::min(peak, Db(std::abs(bb.Response(f / fs))));
      EXPECT_NEAR(peak, gain, 1e-3);
    }
}

TEST(FilterFamilies, OrdersBeyondTheStorageAreClamped)
{
  Dsp::Bessel::LowPass<16> a, b;
  // Order 40 exceeds the storage of 16. The clamped result must equal an order-16 design exactly,
  // in pole count and in response.
  ASSERT_TRUE(a.Setup(40, 48000, 1000));
  ASSERT_TRUE(b.Setup(16, 48000, 1000));
  EXPECT_EQ(a.GetLayout().GetNumPoles(), 16);
  EXPECT_EQ(a.Response(0.05), b.Response(0.05));
  Dsp::ChebyshevI::BandPass<16> band;
  ASSERT_TRUE(band.Setup(100, 48000, 3000, 1000, 1.0));
  // A band transform doubles the poles, so storage 16 gives 32 poles even for order 100.
  EXPECT_EQ(band.GetLayout().GetNumPoles(), 32);
  Dsp::Elliptic::LowPass<4> small;
  ASSERT_TRUE(small.Setup(9, 48000, 1000, 0.5, 0.0));
  EXPECT_EQ(small.GetLayout().GetNumPoles(), 4);
  Dsp::RootFinder solver;
  // Coefficients describe -1 + x^kMaxDegree, whose roots all lie on the unit circle. Degree 80 is
  // requested beyond kMaxDegree, and the call must not throw.
  for (int k = 0; k <= Dsp::RootFinder::kMaxDegree; ++k)
    solver.coef()[k] = k == 0 ? -1.0 : (k == Dsp::RootFinder::kMaxDegree ? 1.0 : 0.0);
  EXPECT_NO_THROW(solver.Solve(80, false, false)); // x^50 - 1
  EXPECT_NEAR(std::abs(solver.root()[0]), 1.0, 1e-12);
}

TEST(FilterFamilies, InvalidArgumentsKeepThePreviousDesign)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Dsp::ChebyshevI::LowPass<16> c;
  ASSERT_TRUE(c.Setup(4, 48000, 1000, 1.0));
  const complex_t before = c.Response(0.01);
  // Zero ripple, a NaN cut-off and a negative sample rate must each return false. The unchanged
  // response then shows that none of them overwrote the working design.
  EXPECT_FALSE(c.Setup(4, 48000, 1000, 0.0));
  EXPECT_FALSE(c.Setup(4, 48000, nan, 1.0));
  EXPECT_FALSE(c.Setup(4, -1, 1000, 1.0));
  EXPECT_EQ(c.Response(0.01), before);
  Dsp::RBJ::LowPass rbj;
  ASSERT_TRUE(rbj.Setup(48000, 1000, 0.7));
  EXPECT_FALSE(rbj.Setup(48000, 1000, 0.0));
  EXPECT_FALSE(rbj.Setup(48000, nan, 0.7));
  // An RBJ low pass has magnitude Q at its corner, so 0.7 here shows the original Q survived the
  // rejected calls.
  EXPECT_NEAR(std::abs(rbj.Response(1000.0 / 48000)), 0.7, 1e-12);
}

TEST(FilterFamilies, CustomStages)
{
  Dsp::Custom::OnePole one;
  // Setup(scale, pole, zero) gives scale (1 - zero z^-1)/(1 - pole z^-1). z1 below is z^-1 = e^{-j
  // 2 pi f}, so zero -0.3 appears as +0.3.
  ASSERT_TRUE(one.Setup(0.5, 0.9, -0.3));
  for (double f : {0.0, 0.1, 0.37})
  {
    const complex_t z1 = std::polar(1.0, -2 * Dsp::doublePi * f);
    EXPECT_NEAR(std::abs(one.Response(f) - 0.5 * (1.0 + 0.3 * z1) / (1.0 - 0.9 * z1)), 0.0, 1e-14);
  }
  Dsp::Custom::TwoPole two;
  // Arguments: scale, pole radius, pole angle, zero radius, zero angle. The unit-radius zero at
  // angle 1.9 rad nulls the response at f = 1.9/(2 pi), about 0.302.
  ASSERT_TRUE(two.Setup(2.0, 0.8, 0.6, 1.0, 1.9));
  const auto pair = two.GetCascade()[0].GetPoleZeroPair();
  EXPECT_NEAR(std::abs(pair.poles.first), 0.8, 1e-14);
  EXPECT_NEAR(std::abs(std::arg(pair.poles.first)), 0.6, 1e-14);
  EXPECT_NEAR(std::abs(std::arg(pair.zeros.first)), 1.9, 1e-14);
  EXPECT_LT(std::abs(two.Response(1.9 / (2 * Dsp::doublePi))), 1e-14);
  EXPECT_NEAR(two.GetCascade()[0].getB0(), 2.0, 1e-15);
}

// The cookbook's defining properties.
TEST(FilterFamilies, RbjCookbookProperties)
{
  // fn is about 0.0227 of the sample rate. The Setup results are not checked here; the property
  // checks detect a failed design.
  const double fs = 44100, f0 = 1000, fn = f0 / fs;
  for (double q : {0.5, 0.7071, 3.0})
  {
    SCOPED_TRACE(q);
    Dsp::RBJ::LowPass lp;
    Dsp::RBJ::HighPass hp;
    Dsp::RBJ::BandPassSkirtGain skirt;
    Dsp::RBJ::BandPassPeakGain peak;
    Dsp::RBJ::BandStop notch;
    Dsp::RBJ::AllPass all;
    lp.Setup(fs, f0, q);
    hp.Setup(fs, f0, q);
    skirt.Setup(fs, f0, q);
    peak.Setup(fs, f0, q);
    notch.Setup(fs, f0, q);
    all.Setup(fs, f0, q);
    EXPECT_NEAR(std::abs(lp.Response(fn)), q, 1e-12);
    EXPECT_NEAR(std::abs(lp.Response(0)), 1.0, 1e-12);
    EXPECT_NEAR(std::abs(lp.Response(0.5)), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(hp.Response(fn)), q, 1e-12);
    EXPECT_NEAR(std::abs(hp.Response(0.5)), 1.0, 1e-12);
    EXPECT_NEAR(std::abs(skirt.Response(fn)), q, 1e-12);
    EXPECT_NEAR(std::abs(peak.Response(fn)), 1.0, 1e-12);
    EXPECT_LT(std::abs(notch.Response(fn)), 1e-12);
    EXPECT_NEAR(std::abs(notch.Response(0)), 1.0, 1e-12);
    for (double f : {0.0, 0.01, fn, 0.3, 0.5})
      EXPECT_NEAR(std::abs(all.Response(f)), 1.0, 1e-12);
    // An all-pass of this order has phase ±pi at its centre frequency; the absolute value accepts
    // either sign.
    EXPECT_NEAR(std::abs(std::arg(all.Response(fn))), Dsp::doublePi, 1e-9);
  }
  for (double gain : {-9.0, 6.0, 15.0})
  {
    SCOPED_TRACE(gain);
    Dsp::RBJ::BandShelf bell;
    Dsp::RBJ::LowShelf low;
    Dsp::RBJ::HighShelf high;
    bell.Setup(fs, f0, gain, 1.0);
    low.Setup(fs, f0, gain, 1.0);
    high.Setup(fs, f0, gain, 1.0);
    EXPECT_NEAR(Db(std::abs(bell.Response(fn))), gain, 1e-10);
    EXPECT_NEAR(Db(std::abs(bell.Response(0))), 0.0, 1e-10);
    EXPECT_NEAR(Db(std::abs(low.Response(0))), gain, 1e-10);
    EXPECT_NEAR(Db(std::abs(low.Response(0.5))), 0.0, 1e-10);
    // Both shelves pass through half their decibel gain at f0.
    EXPECT_NEAR(Db(std::abs(low.Response(fn))), gain / 2, 1e-10);
    // The high shelf's corner is at f0 itself (half the gain there), not at fs/2 - f0.
    EXPECT_NEAR(Db(std::abs(high.Response(0))), 0.0, 1e-10);
    EXPECT_NEAR(Db(std::abs(high.Response(0.5))), gain, 1e-10);
    EXPECT_NEAR(Db(std::abs(high.Response(fn))), gain / 2, 1e-10);
  }
}

TEST(FilterFamilies, SimpleFilterProcessesLikeItsResponse)
{
  Dsp::SimpleFilter<Dsp::ChebyshevII::BandStop<16>> f;
  ASSERT_TRUE(f.Setup(3, 48000, 5000, 2000, 40.0));
  const double fn = 1200.0 / 48000;
  // One second of a 1200 Hz sine, filtered in place. The 5000 Hz band stop, 2000 Hz wide, leaves
  // 1200 Hz in its pass band.
  std::vector<double> x(48000);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = std::sin(2 * Dsp::doublePi * fn * static_cast<double>(i));
  f.Process(static_cast<int>(x.size()), x.data());
  const complex_t h = f.Response(fn);
  // After 47000 samples of settling, the output matches the steady-state sine scaled by |H| and
  // shifted by arg H to 1e-8.
  const double i = 47000;
  EXPECT_NEAR(x[47000], std::abs(h) * std::sin(2 * Dsp::doublePi * fn * i + std::arg(h)), 1e-8);
}
} // namespace

namespace
{
// The parameter-block designs behave as their direct designs, through the Filter interface.
TEST(FilterFamilies, ParameterBlockDesignsMatchTheirSetups)
{
  using namespace Dsp;
  // Param blocks put the sample rate in slot 0 and Setup's remaining arguments after it. For
  // example, Setup(3, 48000, 2000, 800, -6, 0.5) corresponds to Block(48000, 3, 2000, 800, -6,
  // 0.5).
  auto check = [](Filter& f, const ParamBlock& p, const CascadeDesign& direct, const char* name, int numParams)
  {
    SCOPED_TRACE(name);
    f.SetParams(p);
    EXPECT_EQ(f.GetName(), name);
    EXPECT_EQ(f.GetNumParams(), numParams);
    // Index numParams is one past the last parameter and must throw.
    EXPECT_THROW((void)f.GetParamInfo(numParams), std::logic_error);
    EXPECT_EQ(f.GetParamInfo(0).id, ParamId::SampleRate);
    for (double x : {0.0, 0.01, 0.07, 0.2, 0.45})
      EXPECT_EQ(f.Response(x), direct.Response(x)) << x;
    double s = 1.0;
    double* sp = &s;
    // A single sample is passed through the channel-pointer form of Process; it only has to come
    // out finite.
    f.Process(1, &sp);
    EXPECT_TRUE(std::isfinite(s));
  };
  {
    FilterDesign<ChebyshevI::Design::BandShelf<8>> f;
    ChebyshevI::BandShelf<8> d;
    d.Setup(3, 48000, 2000, 800, -6, 0.5);
    check(f, Block(48000, 3, 2000, 800, -6, 0.5), d, "Chebyshev I Band Shelf", 6);
  }
  {
    FilterDesign<Elliptic::Design::HighPass<16>> f;
    Elliptic::HighPass<16> d;
    d.Setup(5, 44100, 300, 0.1, 0.5);
    ParamBlock p = Block(44100, 5, 300, 0.1, 0.5);
    check(f, p, d, "Elliptic High Pass", 5);
    EXPECT_EQ(f.GetParamInfo(4).id, ParamId::TransitionWidth);
  }
  {
    FilterDesign<Bessel::Design::BandStop<16>> f;
    Bessel::BandStop<16> d;
    d.Setup(4, 96000, 5000, 2000);
    check(f, Block(96000, 4, 5000, 2000), d, "Bessel Band Stop", 4);
    EXPECT_STREQ(f.GetParamInfo(2).name, "Center Frequency");
  }
  {
    FilterDesign<Legendre::Design::LowPass<16>> f;
    Legendre::LowPass<16> d;
    d.Setup(7, 48000, 1000);
    check(f, Block(48000, 7, 1000), d, "Legendre Low Pass", 3);
  }
  {
    FilterDesign<RBJ::Design::HighShelf> f;
    RBJ::HighShelf d;
    d.Setup(48000, 1000, 4, 1);
    check(f, Block(48000, 1000, 4, 1), d, "RBJ High Shelf", 4);
    EXPECT_EQ(f.GetKind(), FilterKind::HighShelf);
  }
  {
    FilterDesign<Custom::Design::TwoPole> f;
    Custom::TwoPole d;
    d.Setup(1.0, 0.9, 0.5, 1.0, 2.0);
    // The direct call's leading 1.0 has no block slot; slot 0 holds the sample rate instead.
    check(f, Block(48000, 0.9, 0.5, 1.0, 2.0), d, "Custom Two-Pole", 5);
  }
  {
    FilterDesign<Butterworth::Design::BandShelf<16>> f;
    Butterworth::BandShelf<16> d;
    d.Setup(2, 48000, 3000, 1000, 5);
    check(f, Block(48000, 2, 3000, 1000, 5), d, "Butterworth Band Shelf", 5);
  }
}
} // namespace

namespace
{
// Each wrapper must build from its own defaults: a finite response at 0.02, at least one pole-zero
// entry, and non-empty text for every parameter value.
template <class Design> void BuildOneFromDefaults()
{
  Dsp::FilterDesign<Design> f;
  f.SetParams(f.GetDefaultParams());
  SCOPED_TRACE(f.GetName());
  const auto h = f.Response(0.02);
  EXPECT_TRUE(std::isfinite(h.real()) && std::isfinite(h.imag()));
  EXPECT_GT(f.GetPoleZeros().size(), 0u);
  for (int i = 0; i < f.GetNumParams(); ++i)
    EXPECT_FALSE(f.GetParamInfo(i).toString(f.GetParams()[i]).empty());
}

// The fold expression instantiates and runs BuildOneFromDefaults for each listed design, left to
// right.
template <class... Designs> void BuildFromDefaults()
{
  (BuildOneFromDefaults<Designs>(), ...);
}

TEST(FilterFamilies, EveryParameterBlockDesignBuildsFromItsDefaults)
{
  using namespace Dsp;
  BuildFromDefaults<Bessel::Design::LowPass<16>, Bessel::Design::HighPass<16>, Bessel::Design::BandPass<16>,
                    Bessel::Design::BandStop<16>, Bessel::Design::LowShelf<16>>();
  BuildFromDefaults<Legendre::Design::LowPass<16>, Legendre::Design::HighPass<16>, Legendre::Design::BandPass<16>,
                    Legendre::Design::BandStop<16>>();
  BuildFromDefaults<ChebyshevI::Design::LowPass<16>, ChebyshevI::Design::HighPass<16>, ChebyshevI::Design::BandPass<16>,
                    ChebyshevI::Design::BandStop<16>, ChebyshevI::Design::LowShelf<16>,
                    ChebyshevI::Design::HighShelf<16>, ChebyshevI::Design::BandShelf<16>>();
  BuildFromDefaults<ChebyshevII::Design::LowPass<16>, ChebyshevII::Design::HighPass<16>,
                    ChebyshevII::Design::BandPass<16>, ChebyshevII::Design::BandStop<16>,
                    ChebyshevII::Design::LowShelf<16>, ChebyshevII::Design::HighShelf<16>,
                    ChebyshevII::Design::BandShelf<16>>();
  BuildFromDefaults<Elliptic::Design::LowPass<16>, Elliptic::Design::HighPass<16>, Elliptic::Design::BandPass<16>,
                    Elliptic::Design::BandStop<16>>();
  BuildFromDefaults<Butterworth::Design::BandPass<16>, Butterworth::Design::BandStop<16>,
                    Butterworth::Design::BandShelf<16>>();
  BuildFromDefaults<RBJ::Design::LowPass, RBJ::Design::HighPass, RBJ::Design::BandPassSkirtGain,
                    RBJ::Design::BandPassPeakGain, RBJ::Design::BandStop, RBJ::Design::AllPass, RBJ::Design::LowShelf,
                    RBJ::Design::HighShelf, RBJ::Design::BandShelf>();
  BuildFromDefaults<Custom::Design::OnePole, Custom::Design::TwoPole>();
}
} // namespace
