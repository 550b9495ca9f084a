/*
 * Checks the biquad section's designs, processing and state handling against independent
 * references. The cookbook designs are compared with a bilinear transform of analog prototypes
 * written here, and every design's reported response is compared with an FFT of its own impulse
 * response. Single-frequency checks, a stability test and round trips through the
 * Nyquist-correction table cover the rest. The tests depend on one calling rule: GetResponseDb
 * reports from a snapshot, and only a call with a negative frequency refreshes that snapshot from
 * the current design.
 */
#include "plugin/Biquad.h"

#include "plugin/BiquadTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <set>
#include <vector>

using bandtest::kPi;
using bandtest::SectionDb;

namespace
{
double Db(CBiquad& b, double f, double fs)
{
  // A negative frequency refreshes the response snapshot. Without this call, a section designed
  // since its last refresh would report the old response, or 0 dB if it was never refreshed.
  b.GetResponseDb(-1.0, fs);
  return b.GetResponseDb(f, fs);
}

// Returns the section even when Design fails, so a failure is reported by the expectation and the
// caller still gets a usable object.
CBiquad Designed(EBiquadType t, double f, double g, double Q, double fs)
{
  CBiquad b;
  EXPECT_TRUE(b.Design(t, f, g, Q, fs));
  return b;
}

// Analog prototypes of the cookbook, as polynomials in s (s^2, s, 1 coefficients) for the numerator and the
// denominator, with the centre at s = j.
struct Analog
{
  // Coefficients of s^2, s and 1 for the numerator (n) and the denominator (d).
  double n2, n1, n0, d2, d1, d0;
};

// A = 10^(g/40), so A^2 is the linear gain. For the peak at s = j, the numerator is jA/Q and the
// denominator is j/(AQ), giving A^2. For g = 6 that is 10^0.3, about 1.995, which is 6 dB. Types
// without a case get all-zero coefficients.
Analog CookbookPrototype(EBiquadType t, double g, double Q)
{
  const double A = std::pow(10.0, g / 40.0);
  const double sA = std::sqrt(A);
  switch (t)
  {
  case kBiquadPeak:
    return {1, A / Q, 1, 1, 1 / (A * Q), 1};
  case kBiquadHighPass:
    return {1, 0, 0, 1, 1 / Q, 1};
  case kBiquadLowPass:
    return {0, 0, 1, 1, 1 / Q, 1};
  case kBiquadHighShelf:
    return {A * A, A * sA / Q, A, 1, sA / Q, A};
  case kBiquadLowShelf:
    return {A, A * sA / Q, A * A, A, sA / Q, 1};
  case kBiquadBandPassSkirt:
    return {0, 1, 0, 1, 1 / Q, 1};
  case kBiquadBandPass:
    return {0, 1 / Q, 0, 1, 1 / Q, 1};
  case kBiquadNotch:
    return {1, 0, 1, 1, 1 / Q, 1};
  case kBiquadAllPass:
    return {1, -1 / Q, 1, 1, 1 / Q, 1};
  default:
    return {};
  }
}

// Bilinear transform s = K (1 - z^-1) / (1 + z^-1), K = 1 / tan(w0 / 2), normalised by a0.
std::array<double, 6> Bilinear(const Analog& p, double w0)
{
  // K = 1/tan(w0/2) maps the analog centre s = j exactly onto w0. For f = 1000 Hz at fs = 48000
  // Hz, w0 is about 0.1309 and K is about 15.26. The a0 slot is returned as exactly 1, because
  // every term is divided by a0.
  const double K = 1.0 / std::tan(w0 / 2.0);
  const double K2 = K * K;
  const double b0 = p.n2 * K2 + p.n1 * K + p.n0, b1 = 2.0 * (p.n0 - p.n2 * K2), b2 = p.n2 * K2 - p.n1 * K + p.n0;
  const double a0 = p.d2 * K2 + p.d1 * K + p.d0, a1 = 2.0 * (p.d0 - p.d2 * K2), a2 = p.d2 * K2 - p.d1 * K + p.d0;
  return {b0 / a0, b1 / a0, b2 / a0, 1.0, a1 / a0, a2 / a0};
}

// Reads a1 and a2 from indices 4 and 5, so it assumes the array is normalised with a0 = 1.
bool PolesInsideUnitCircle(const std::array<double, 6>& n)
{
  // z^2 + a1 z + a2 has both roots inside |z| < 1 exactly when |a2| < 1 and |a1| < 1 + a2.
  return std::abs(n[5]) < 1.0 && std::abs(n[4]) < 1.0 + n[5];
}
} // namespace

TEST(Biquad, CookbookTypesEqualBilinearTransformOfAnalogPrototypes)
{
  // Covers every enum value from kBiquadPeak to kBiquadAllPass. This relies on those values being
  // contiguous and on each one having a prototype case.
  for (int t = kBiquadPeak; t <= kBiquadAllPass; ++t)
    for (double fs : {44100.0, 96000.0})
      for (double f : {50.0, 1000.0, 15000.0})
        for (double g : {-12.0, 6.0})
          for (double Q : {0.3, 1.0, 8.0})
          {
            const auto type = static_cast<EBiquadType>(t);
            const CBiquad b = Designed(type, f, g, Q, fs);
            const auto got = b.GetNormalizedCoefficients();
            const auto want = Bilinear(CookbookPrototype(type, g, Q), 2.0 * kPi * f / fs);
            // The tolerance is relative to the largest reference coefficient, because the
            // magnitudes vary greatly across frequency and Q.
            double scale = 0.0;
            for (double v : want)
              scale = std::max(scale, std::abs(v));
            for (size_t i = 0; i < 6; ++i)
              EXPECT_NEAR(got[i], want[i], 1e-12 * scale)
                  << "type " << t << " fs " << fs << " f " << f << " g " << g << " Q " << Q << " coefficient " << i;
          }
}

TEST(Biquad, ResponseMatchesFftOfImpulseResponse)
{
  // Designs that ring out well within the window; frequencies up to a quarter of the rate.
  const int n = 1 << 14;
  // n = 16384 gives bins fs/n, about 2.93 Hz apart. Stepping by 37 bins samples roughly every 108
  // Hz up to fs/4 = 12000 Hz.
  const double fs = 48000.0;
  for (int t = 0; t < kNumBiquadTypes; ++t)
    for (double f : {300.0, 2500.0, 9000.0})
    {
      const auto type = static_cast<EBiquadType>(t);
      CBiquad run = Designed(type, f, 7.5, 0.9, fs);
      // All three copies start from the same state. The silent run is subtracted from the impulse
      // run to remove the constant left by the denormal offsets, and query is the only copy whose
      // snapshot is refreshed.
      CBiquad silent = run;
      CBiquad query = run;
      query.GetResponseDb(-1.0, fs);
      const auto spec = bandtest::ImpulseSpectrumDb([&](double x) { return run.Process(x); },
                                                    [&](double x) { return silent.Process(x); }, n);
      for (size_t k = 1; k < spec.size() - 1; k += 37)
      {
        const double freq = static_cast<double>(k) * fs / n;
        if (freq > fs / 4.0) break;
        const double want = spec[k];
        // Bins deep in a zero are skipped, because their dB values are dominated by rounding.
        if (want < -150.0) continue;
        double tol = 1e-6;
        // At fs/4 the allowance is |20 log10 cos(pi/8)|, about 0.69 dB, plus the base tolerance.
        if (type == kBiquadLowPass1Double)
        {
          // Run twice on a held sample: the hold adds |cos(w / 4)| to what the query reports for the 2 fs design.
          tol = std::abs(20.0 * std::log10(std::cos(kPi * freq / fs / 2.0))) + 1e-6;
        }
        else if (type == kBiquadLowPassDouble)
        {
          // Zero stuffing folds the 2 fs design: H(w / 2) + H(w / 2 + pi). The query reports H(w / 2) alone.
          using C = std::complex<double>;
          // The raw coefficients are not normalised, but h divides the numerator by the
          // denominator, so the scale cancels out.
          const auto c = run.GetRawCoefficients();
          auto h = [&](double w)
          {
            const C z1 = std::polar(1.0, -w);
            return (c[0] + c[1] * z1 + c[2] * z1 * z1) / (c[3] + c[4] * z1 + c[5] * z1 * z1);
          };
          const double w = 2.0 * kPi * freq / fs;
          EXPECT_NEAR(20.0 * std::log10(std::abs(h(w / 2.0) + h(w / 2.0 + kPi))), want, 1e-6) << "f " << f;
          // The query must match the 2 fs design at w/2 alone, not the folded sum checked just
          // above.
          EXPECT_NEAR(query.GetResponseDb(freq, fs), SectionDb(c, w / 2.0), 1e-9);
          continue;
        }
        EXPECT_NEAR(query.GetResponseDb(freq, fs), want, tol) << "type " << t << " f " << f << " at " << freq;
      }
    }
}

TEST(Biquad, DefiningPropertiesOfEachDesign)
{
  const double fs = 48000.0;
  struct Case
  {
    EBiquadType type;
    double f, g, Q;
    double at;   // frequency to check
    double want; // dB
    double tol;
  };
  // 20 log10 sqrt(0.5) is about -3.0103 dB, the half-power level expected at a cutoff.
  const double m3 = 20.0 * std::log10(std::sqrt(0.5));
  // The Nyquist and matched peaks are expected to keep some boost at 24000 Hz: 1.18 and 4.13 dB.
  // The cookbook peak has 0 dB there, because its bilinear mapping puts the Nyquist frequency at
  // analog infinity.
  const Case cases[] = {
      {kBiquadPeak, 1000, 6, 1, 1000, 6.0, 1e-9},
      {kBiquadPeak, 1000, 6, 1, 0, 0.0, 1e-9},
      {kBiquadPeak, 1000, 6, 1, 24000, 0.0, 1e-9},
      {kBiquadNyquistPeak, 10000, 6, 1, 10000, 6.0, 1e-9},
      {kBiquadNyquistPeak, 10000, 6, 1, 0, 0.0, 1e-9},
      {kBiquadNyquistPeak, 10000, 6, 1, 24000, 1.18, 0.02},
      {kBiquadNyquistBandPass, 1000, 0, 1, 1000, 0.0, 1e-9},
      {kBiquadNyquistNotch, 1000, 0, 1, 0, 0.0, 1e-9},
      {kBiquadMatchedPeak, 15000, 6, 1, 15000, 6.0, 1e-9},
      {kBiquadMatchedPeak, 15000, 6, 1, 0, 0.0, 1e-9},
      {kBiquadMatchedPeak, 15000, 6, 1, 24000, 4.13, 0.01},
      {kBiquadMatchedHighPass, 1000, 0, 0.7071, 1000, m3, 0.001},
      {kBiquadMatchedLowPass, 1000, 0, 0.7071, 1000, m3, 0.001},
      {kBiquadMatchedBandPass, 1000, 0, 3, 1000, 0.0, 1e-9},
      {kBiquadHighPass1, 1000, 0, 1, 1000, m3, 1e-9},
      {kBiquadLowPass1, 1000, 0, 1, 1000, m3, 1e-9},
      {kBiquadLowPass1Double, 1000, 0, 1, 1000, m3, 1e-9},
      {kBiquadUnity, 1000, 0, 1, 0, 0.0, 1e-12},
      {kBiquadUnity, 1000, 0, 1, 17000, 0.0, 1e-12},
      {kBiquadGain, 1000, -6, 1, 0, -6.0, 1e-12},
      {kBiquadGain, 1000, -6, 1, 24000, -6.0, 1e-12},
  };
  for (const Case& c : cases)
  {
    CBiquad b = Designed(c.type, c.f, c.g, c.Q, fs);
    EXPECT_NEAR(Db(b, c.at, fs), c.want, c.tol) << "type " << c.type << " at " << c.at;
  }
  // Zeros: band-pass at DC, notch at its centre.
  CBiquad bp = Designed(kBiquadNyquistBandPass, 1000, 0, 1, fs);
  // A zero gives a value far below any finite level, so a -150 dB bound stands in for minus
  // infinity.
  EXPECT_LT(Db(bp, 0, fs), -150.0);
  CBiquad notch = Designed(kBiquadNyquistNotch, 1000, 0, 1, fs);
  EXPECT_LT(Db(notch, 1000, fs), -150.0);
}

TEST(Biquad, NyquistPeakTurnsZeroAndTinyCutsIntoSmallBoost)
{
  const auto ref = Designed(kBiquadNyquistPeak, 3000, 0.001, 2, 48000).GetRawCoefficients();
  // Gains of 0 and -0.0005 must give bit-identical coefficients to +0.001, while -0.002 must not.
  // The switch-over lies somewhere between those two cut values.
  EXPECT_EQ(Designed(kBiquadNyquistPeak, 3000, 0.0, 2, 48000).GetRawCoefficients(), ref);
  EXPECT_EQ(Designed(kBiquadNyquistPeak, 3000, -0.0005, 2, 48000).GetRawCoefficients(), ref);
  EXPECT_NE(Designed(kBiquadNyquistPeak, 3000, -0.002, 2, 48000).GetRawCoefficients(), ref);
}

TEST(Biquad, GainBelowFloorGivesOnlyTheOffset)
{
  // At -144 dB, b0 is exactly zero, so every output is the bare denormal offset, whatever the
  // input.
  CBiquad b = Designed(kBiquadGain, 1000, -144.0, 1, 48000);
  EXPECT_EQ(b.GetNormalizedCoefficients()[0], 0.0);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(b.Process(1.0), CBiquad::kDenormalOffset);
}

TEST(Biquad, FreshSectionAndUnknownTypeOutputOnlyTheOffsets)
{
  CBiquad fresh;
  EXPECT_EQ(fresh.Process(0.5), CBiquad::kDenormalOffset);
  EXPECT_EQ(fresh.GetResponseDb(1000, 48000), 0.0);
  CBiquad unknown;
  // An out-of-range type is still reported as a successful design. It leaves every raw coefficient
  // zero, and processing then yields only the offset.
  EXPECT_TRUE(unknown.Design(static_cast<EBiquadType>(25), 1000, 0, 1, 48000));
  EXPECT_EQ(unknown.GetRawCoefficients(), (std::array<double, 6>{}));
  EXPECT_EQ(unknown.Process(0.5), CBiquad::kDenormalOffset);
}

TEST(Biquad, SnapshotFreezesResponseUntilRefresh)
{
  CBiquad b;
  b.Design(kBiquadPeak, 1000, 6, 1, 48000);
  // Before any refresh, the snapshot reports 0 dB at every frequency. A negative-frequency call
  // also returns 0 while it refreshes.
  EXPECT_EQ(b.GetResponseDb(1000, 48000), 0.0); // never refreshed
  EXPECT_EQ(b.GetResponseDb(-5, 48000), 0.0);
  EXPECT_NEAR(b.GetResponseDb(1000, 48000), 6.0, 1e-9);
  b.Design(kBiquadPeak, 1000, -3, 1, 48000);
  // A redesign leaves the snapshot alone, so the query still shows +6 dB until the next
  // negative-frequency call.
  EXPECT_NEAR(b.GetResponseDb(1000, 48000), 6.0, 1e-9);
  b.GetResponseDb(-1, 48000);
  EXPECT_NEAR(b.GetResponseDb(1000, 48000), -3.0, 1e-9);
}

TEST(Biquad, RedesignAndCopyKeepStateAndSnapshot)
{
  CBiquad a;
  a.Design(kBiquadLowPass, 500, 0, 0.7, 48000);
  for (int i = 0; i < 10; ++i)
    a.Process(1.0);
  const auto state = a.GetState();
  // Redesigning keeps the filter memory, so a change of parameters does not reset the signal path.
  a.Design(kBiquadHighPass, 5000, 0, 0.7, 48000);
  EXPECT_EQ(a.GetState(), state);

  CBiquad src;
  src.Design(kBiquadPeak, 2000, 9, 2, 48000);
  a.GetResponseDb(-1, 48000);
  const double frozen = a.GetResponseDb(2000, 48000);
  // CopyCoefficients takes the type and coefficients from src. It keeps this section's filter
  // state and its refreshed snapshot, so the 2000 Hz reading stays frozen at the old design.
  a.CopyCoefficients(src);
  EXPECT_EQ(a.GetState(), state);
  EXPECT_EQ(a.GetNormalizedCoefficients(), src.GetNormalizedCoefficients());
  EXPECT_EQ(a.GetType(), kBiquadPeak);
  EXPECT_EQ(a.GetResponseDb(2000, 48000), frozen);
}

TEST(Biquad, DoubleRateTypesRunAtTwiceTheRate)
{
  // Type 12: the 2 fs design on the zero-stuffed input, every other output, times 2.
  // Type 15: the 2 fs design on the input held for two samples, every second output.
  for (EBiquadType t : {kBiquadLowPassDouble, kBiquadLowPass1Double})
  {
    CBiquad b = Designed(t, 3000, 0, 0.8, 44100);
    const auto c = b.GetNormalizedCoefficients();
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    // The reference section adds the same 1e-24 offsets at input and output and uses normalised
    // coefficients with the a0 term left out.
    auto tick = [&](double x)
    {
      x += 1e-24;
      const double y = c[0] * x + c[1] * x1 + c[2] * x2 - c[4] * y1 - c[5] * y2 + 1e-24;
      x2 = x1, x1 = x, y2 = y1, y1 = y;
      return y;
    };
    for (int i = 0; i < 64; ++i)
    {
      // A sine with an extra step at sample 5 exercises both smooth and abrupt input.
      const double x = std::sin(0.3 * i) + (i == 5 ? 1.0 : 0.0);
      double want;
      if (t == kBiquadLowPassDouble)
      {
        // Zero stuffing: the real sample, then a zero. The first output is kept and doubled to
        // restore the energy halved by the inserted zeros.
        want = 2.0 * tick(x);
        tick(0.0);
      }
      else
      {
        // Sample hold: the same input is fed twice, and only the second output is kept.
        tick(x);
        want = tick(x);
      }
      EXPECT_NEAR(b.Process(x), want, 1e-13); // the section sums its terms in its own order
    }
  }
}

TEST(Biquad, NonFiniteDesignKeepsThePreviousOne)
{
  CBiquad b = Designed(kBiquadPeak, 1000, 6, 1, 48000);
  const auto before = b.GetRawCoefficients();
  EXPECT_FALSE(b.Design(kBiquadUnity, 0.0, 0, 1, 48000));         // 1 / tan(0)
  EXPECT_FALSE(b.Design(kBiquadPeak, 1000, 6, 0.0, 48000));       // Q 0
  EXPECT_FALSE(b.Design(kBiquadNyquistPeak, 24000, 6, 1, 48000)); // Nyquist: 0 / 0 in the core
  EXPECT_EQ(b.GetRawCoefficients(), before);
  EXPECT_EQ(b.GetType(), kBiquadPeak);
}

TEST(Biquad, NoDenormalStateAfterSignalStops)
{
  for (EBiquadType t : {kBiquadMatchedPeak, kBiquadMatchedLowPass, kBiquadMatchedBandPass, kBiquadLowPass1Double})
  {
    // A low 200 Hz design with Q 4 and 12 dB rings long. After 4800 samples of sine, 480000 zeros
    // (ten seconds at 48 kHz) give the state time to decay towards subnormal values.
    CBiquad b = Designed(t, 200, 12, 4, 48000);
    for (int i = 0; i < 4800; ++i)
      b.Process(std::sin(0.05 * i));
    for (int i = 0; i < 480000; ++i)
      b.Process(0.0);
    for (double s : b.GetState())
      EXPECT_NE(std::fpclassify(s), FP_SUBNORMAL);
  }
}

// The faults of the matched designs: the over-damped peak multiplied an underflowed exp by an overflowed cosh (NaN),
// and the band-pass (and, less, the peak) lost the gain at the centre to cancellation at low frequency and high Q at
// high rates.
TEST(Biquad, MatchedDesignsStayFiniteAndExactOverTheFullRange)
{
  const double rates[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000, 768000};
  const double qs[] = {0.01, 0.05, 0.3, 0.7071, 2, 10, 40, 100};
  const double gains[] = {-48, -40, -12, 0, 6, 24, 48};
  for (double fs : rates)
    for (double fr = 10.0; fr <= 0.99 * fs / 2.0; fr *= 1.9)
      for (double Q : qs)
      {
        CBiquad bp;
        ASSERT_TRUE(bp.Design(kBiquadMatchedBandPass, fr, 0, Q, fs)) << fs << " " << fr << " " << Q;
        const auto c = bp.GetNormalizedCoefficients();
        EXPECT_TRUE(PolesInsideUnitCircle(c));
        // The band-pass must sit at 0 dB at its centre and the peak must sit at exactly g there,
        // with 0 dB at DC, to within 0.01 dB.
        EXPECT_NEAR(SectionDb(c, 2.0 * kPi * fr / fs), 0.0, 0.01) << "band pass fs " << fs << " f " << fr << " Q " << Q;
        for (double g : gains)
        {
          CBiquad pk;
          ASSERT_TRUE(pk.Design(kBiquadMatchedPeak, fr, g, Q, fs)) << fs << " " << fr << " " << Q << " " << g;
          const auto pc = pk.GetNormalizedCoefficients();
          EXPECT_TRUE(PolesInsideUnitCircle(pc));
          EXPECT_NEAR(SectionDb(pc, 2.0 * kPi * fr / fs), g, 0.01) << "peak fs " << fs << " f " << fr << " Q " << Q;
          EXPECT_NEAR(SectionDb(pc, 0.0), 0.0, 0.01) << "peak fs " << fs << " f " << fr << " Q " << Q;
        }
      }
  // The case that gave NaN: Q 0.01, -40 dB at 10 kHz, 44.1 kHz; the peak still lands on its gain.
  CBiquad pk = Designed(kBiquadMatchedPeak, 10000, -40, 0.01, 44100);
  EXPECT_NEAR(SectionDb(pk.GetNormalizedCoefficients(), 2.0 * kPi * 10000 / 44100), -40.0, 0.01);
  EXPECT_NEAR(SectionDb(pk.GetNormalizedCoefficients(), 0.0), 0.0, 1e-6);
}

TEST(Biquad, QCorrectionTableIsMonotoneThroughItsTellingRows)
{
  // 22041 rows cover 10 Hz to 22050 Hz in 1 Hz steps, so the row for hz is at index hz - 10.
  ASSERT_EQ(kNyquistQCorrection.size(), 22041u);
  const std::pair<int, double> telling[] = {{10, 0.951},    {503, 0.951},   {504, 0.953},   {1000, 0.953},
                                            {6258, 0.999},  {6259, 1.000},  {10000, 1.056}, {16000, 1.234},
                                            {20000, 1.539}, {22000, 1.874}, {22050, 1.886}};
  for (auto [hz, factor] : telling)
    EXPECT_EQ(kNyquistQCorrection[static_cast<size_t>(hz - 10)].qFactor, factor) << hz << " Hz";
  std::set<double> distinct;
  for (size_t i = 0; i < kNyquistQCorrection.size(); ++i)
  {
    const NyquistQRow& row = kNyquistQCorrection[i];
    distinct.insert(row.qFactor);
    if (i > 0)
    {
      EXPECT_GE(row.qFactor, kNyquistQCorrection[i - 1].qFactor);
    }
    // Each factor has at most three decimals. The normFreq tolerance allows rounding of hz/44100
    // to six decimals.
    EXPECT_EQ(row.qFactor, std::round(row.qFactor * 1000.0) / 1000.0);
    EXPECT_NEAR(row.normFreq, static_cast<double>(i + 10) / 44100.0, 0.5e-6 + 1e-12);
  }
  EXPECT_EQ(*distinct.begin(), 0.951);
  EXPECT_EQ(*distinct.rbegin(), 1.886);
  EXPECT_EQ(kNyquistQCorrection[6260 - 10].qFactor, 1.000); // 1.000 holds past 6259 Hz up to the next step

  // The frequency is rescaled to a 44.1 kHz rate and 10 is subtracted. For example, 30000/96000 ×
  // 44100 = 13781.25, and 13781.25 - 10 gives row 13771. Values below 10 Hz clamp to row 0, and
  // values above 22050 Hz clamp to row 22040.
  EXPECT_EQ(NyquistQCorrectionRow(30000, 96000), 13771);
  EXPECT_EQ(NyquistQCorrectionRow(5, 44100), 0);
  EXPECT_EQ(NyquistQCorrectionRow(10, 48000), 0);
  EXPECT_EQ(NyquistQCorrectionRow(23000, 44100), 22040);
  EXPECT_EQ(NyquistQCorrectionRow(1000, 44100), 990);
}

TEST(Biquad, PreviewSectionIsUnityBandPassBeforeItsGain)
{
  const double fs = 48000, f = 1200;
  CPreviewSection a, b;
  // Both sections are designed identically, so a second section in series should double the dB at
  // the centre.
  a.Design(0.5, f, 10.0, fs);
  b.Design(0.5, f, 10.0, fs);
  // Steady-state amplitude of a sine at the centre through one and two sections.
  double peak1 = 0, peak2 = 0;
  for (int i = 0; i < 48000; ++i)
  {
    const double x = std::sin(2.0 * kPi * f * i / fs);
    const double y1 = a.Process(x);
    const double y2 = b.Process(y1);
    // Only samples after 40000 count, so the transient has settled before the peak amplitude is
    // measured.
    if (i > 40000) peak1 = std::max(peak1, std::abs(y1)), peak2 = std::max(peak2, std::abs(y2));
  }
  // One section gives +10 dB at its centre and two in series give +20 dB. The band-pass shape
  // therefore adds no loss at the centre.
  EXPECT_NEAR(20.0 * std::log10(peak1), 10.0, 0.01);
  EXPECT_NEAR(20.0 * std::log10(peak2), 20.0, 0.01);
}
