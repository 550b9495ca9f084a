#include "dsp/filters/Chebyshev.h"

#include <cmath>

namespace Dsp
{
void ChebyshevI::AnalogLowPass::Make(int order, double rippleDb) noexcept
{
  if (order == m_cachedOrder && rippleDb == m_cachedRippleDb) return;
  m_cachedOrder = order;
  m_cachedRippleDb = rippleDb;
  Reset();
  // A 1 dB ripple gives eps = sqrt(10^0.1 - 1) ≈ 0.509.
  const double eps = std::sqrt(std::pow(10.0, rippleDb / 10.0) - 1.0);
  const double v0 = std::asinh(1.0 / eps) / order;
  const double sinhV0 = -std::sinh(v0);
  const double coshV0 = std::cosh(v0);
  const double n2 = 2.0 * order;
  for (int i = 0; i < order / 2; ++i)
  {
    // Angles stay negative; order 4 gives -3pi/8 and -pi/8.
    const double theta = (2 * i + 1 - order) * doublePi / n2;
    AddConjugatePairs(complex_t(sinhV0 * std::cos(theta), coshV0 * std::sin(theta)), infinity());
  }
  if (order & 1) Add(complex_t(sinhV0, 0.0), infinity());
  // Odd orders reach 0 dB at DC; even orders sit at the bottom of the ripple there.
  SetNormal(0.0, (order & 1) ? 1.0 : std::pow(10.0, -rippleDb / 20.0));
}

void ChebyshevI::AnalogLowShelf::Make(int order, double gainDb, double r) noexcept
{
  if (order == m_cachedOrder && gainDb == m_cachedGainDb && r == m_cachedR) return;
  m_cachedOrder = order;
  m_cachedGainDb = gainDb;
  m_cachedR = r;
  Reset();
  // Coincident poles and zeros at -1 cancel, while the root count still follows the order, so the
  // stage count matches the non-flat case.
  if (gainDb == 0.0)
  {
    // No shelf: poles equal zeros.
    for (int i = 0; i < order / 2; ++i)
      Add(ComplexPair(complex_t(-1.0, 0.0), complex_t(-1.0, 0.0)),
          ComplexPair(complex_t(-1.0, 0.0), complex_t(-1.0, 0.0)));
    if (order & 1) Add(complex_t(-1.0, 0.0), complex_t(-1.0, 0.0));
    return;
  }
  const double gDb = -gainDb;
  // The ripple must stay below the shelf's gain: at r >= |gain| the band-edge gain h reaches 1, where the design
  // degenerates (a right half-plane zero and a wrong shelf gain). Such a ripple is limited to half the gain.
  const double ripple = r < std::abs(gDb) ? r : 0.5 * std::abs(gDb);
  const double g = std::copysign(ripple, gDb);
  const double gain = std::pow(10.0, gDb / 20.0);
  const double h = std::pow(10.0, (gDb - g) / 20.0);
  // With gainDb = -6 and r = 1: gain ≈ 1.995, h ≈ 1.778, e ≈ 0.616.
  const double e = std::sqrt((gain * gain - h * h) / (h * h - 1.0));
  const double u = std::sqrt(1.0 / (e * e) + 1.0);
  const double a = std::log(std::pow(u * h + gain / e, 1.0 / order));
  const double b = std::log(std::pow(1.0 / e + u, 1.0 / order));
  const double sinhA = std::sinh(a), coshA = std::cosh(a), sinhB = std::sinh(b), coshB = std::cosh(b);
  const double n2 = 2.0 * order;
  for (int i = 0; i < order / 2; ++i)
  {
    const double theta = (2 * i + 1) * doublePi / n2;
    const double sn = std::sin(theta), cs = std::cos(theta);
    AddConjugatePairs(complex_t(-sn * sinhA, cs * coshA), complex_t(-sn * sinhB, cs * coshB));
  }
  if (order & 1) Add(complex_t(-sinhA, 0.0), complex_t(-sinhB, 0.0));
}

void ChebyshevII::AnalogLowPass::Make(int order, double stopBandDb) noexcept
{
  if (order == m_cachedOrder && stopBandDb == m_cachedStopBandDb) return;
  m_cachedOrder = order;
  m_cachedStopBandDb = stopBandDb;
  Reset();
  // A 40 dB stop band gives 1 / eps = sqrt(9999) ≈ 100.
  const double eps = 1.0 / std::sqrt(std::pow(10.0, stopBandDb / 10.0) - 1.0);
  const double v0 = std::asinh(1.0 / eps) / order;
  const double sinhV0 = std::sinh(v0), coshV0 = std::cosh(v0);
  const double n2 = 2.0 * order;
  // m takes odd values below the order's even part, once per pair; order 5 uses m = 1 and 3.
  for (int m = 1; m <= 2 * (order / 2) - 1; m += 2)
  {
    const double theta = (m - order) * doublePi / n2;
    const double a = -sinhV0 * std::cos(theta);
    const double b = coshV0 * std::sin(theta);
    const double d = a * a + b * b;
    // (a + ib) / d equals 1 / (a - ib), an inverted ellipse point; the zero sits on the imaginary
    // axis at 1 / cos(m pi / 2n).
    AddConjugatePairs(complex_t(a / d, b / d), complex_t(0.0, 1.0 / std::cos(m * doublePi / n2)));
  }
  if (order & 1) Add(complex_t(-1.0 / sinhV0, 0.0), infinity());
}
} // namespace Dsp
