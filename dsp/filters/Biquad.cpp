/*
 * Stores one second-order stage with a1 .. b2 divided by a0, builds it from poles and zeros, reads
 * the poles and zeros back, and evaluates its frequency response. The pole-zero setters write a0 =
 * 1, and Response uses a constant term of 1 in the denominator.
 */
#include "dsp/filters/Biquad.h"

namespace Dsp
{
namespace
{
// Roots of a z^2 + b z + c by the quadratic formula with a complex square root.
ComplexPair QuadraticRoots(double a, double b, double c) noexcept
{
  const complex_t d = std::sqrt(complex_t(b * b - 4.0 * a * c, 0.0));
  return ComplexPair((-b + d) / (2.0 * a), (-b - d) / (2.0 * a));
}

// The coefficients (c1, c2) of 1 + c1 z^-1 + c2 z^-2 from two roots: a conjugate pair or two real roots.
void RootsToCoefficients(const complex_t& r1, const complex_t& r2, double& c1, double& c2) noexcept
{
  // A nonzero imaginary part marks a conjugate pair, so r2 is not read: (1 - r z^-1)(1 - conj(r)
  // z^-1) has c1 = -2 Re r and c2 = |r|^2; for r = 0.5 + 0.5i, c1 = -1 and c2 = 0.5.
  if (r1.imag() != 0.0)
  {
    c1 = -2.0 * r1.real();
    c2 = std::norm(r1);
  }
  else
  {
    // Two real roots 0.5 and -0.5 give c1 = 0 and c2 = -0.25.
    c1 = -(r1.real() + r2.real());
    c2 = r1.real() * r2.real();
  }
}
} // namespace

void Biquad::SetCoefficients(double a0, double a1, double a2, double b0, double b1, double b2) noexcept
{
  m_a0 = a0;
  m_a1 = a1 / a0;
  m_a2 = a2 / a0;
  m_b0 = b0 / a0;
  m_b1 = b1 / a0;
  m_b2 = b2 / a0;
}

void Biquad::SetIdentity() noexcept
{
  m_a0 = 1.0;
  m_a1 = m_a2 = m_b1 = m_b2 = 0.0;
  m_b0 = 1.0;
}

void Biquad::SetOnePole(double pole, double zero) noexcept
{
  m_a0 = 1.0;
  m_a1 = -pole;
  m_a2 = 0.0;
  m_b0 = 1.0;
  m_b1 = -zero;
  m_b2 = 0.0;
}

void Biquad::SetTwoPole(const complex_t& pole1, const complex_t& zero1, const complex_t& pole2,
                        const complex_t& zero2) noexcept
{
  m_a0 = 1.0;
  RootsToCoefficients(pole1, pole2, m_a1, m_a2);
  m_b0 = 1.0;
  RootsToCoefficients(zero1, zero2, m_b1, m_b2);
}

void Biquad::SetPoleZeroForm(const PoleZeroPair& pair, double gain) noexcept
{
  if (pair.IsSinglePole())
    SetOnePole(pair.poles.first.real(), pair.zeros.first.real());
  else
    SetTwoPole(pair.poles.first, pair.zeros.first, pair.poles.second, pair.zeros.second);
  ApplyScale(gain);
}

PoleZeroPair Biquad::GetPoleZeroPair() const noexcept
{
  const double a = m_a0;
  PoleZeroPair pair;
  // A nonzero a2 or b2 means a second-order stage, solved as a quadratic; otherwise the stage is
  // read as first order.
  if (a * m_a2 != 0.0 || a * m_b2 != 0.0)
  {
    pair.poles = QuadraticRoots(a, a * m_a1, a * m_a2);
    pair.zeros = QuadraticRoots(a * m_b0, a * m_b1, a * m_b2);
  }
  else
  {
    pair.poles = ComplexPair(complex_t(-a * m_a1, 0.0));
    pair.zeros = ComplexPair(complex_t(-(a * m_b1) / (a * m_b0), 0.0));
  }
  return pair;
}

void Biquad::ApplyScale(double scale) noexcept
{
  m_b0 *= scale;
  m_b1 *= scale;
  m_b2 *= scale;
}

complex_t Biquad::Response(double normalizedFrequency) const noexcept
{
  // Example f = 0.25: w = pi/2, so z^-1 = -i and z^-2 = -1.
  const double w = 2.0 * doublePi * normalizedFrequency;
  const complex_t czn1 = std::polar(1.0, -w);
  const complex_t czn2 = std::polar(1.0, -2.0 * w);
  const complex_t num = m_b0 + m_b1 * czn1 + m_b2 * czn2;
  const complex_t den = 1.0 + m_a1 * czn1 + m_a2 * czn2;
  // A zero or non-finite denominator yields NaN rather than a division.
  if (!Dsp::IsFinite(den) || den == complex_t(0.0, 0.0))
    return complex_t(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
  return num / den;
}

bool Biquad::IsFinite() const noexcept
{
  return std::isfinite(m_a1) && std::isfinite(m_a2) && std::isfinite(m_b0) && std::isfinite(m_b1) &&
         std::isfinite(m_b2);
}
} // namespace Dsp
