/*
 * Finds the roots of the polynomial in m_a. Solve copies it to m_ad, takes one root at a time with
 * Laguerre starting from x = 0, stores it, and deflates m_ad by it. It may then refine each root
 * with Laguerre on the full m_a and sort them. A Laguerre failure propagates out of Solve as
 * std::logic_error.
 */
#include "dsp/filters/RootFinder.h"

#include <algorithm>
#include <stdexcept>

namespace Dsp
{
namespace
{
constexpr double kEpsilon = 0x1p-52;
constexpr int kStepsBetweenFractions = 10;
constexpr int kMaxIterations = 80;
// Fractional steps taken every tenth iteration, to break limit cycles.
constexpr double kFraction[] = {0.0, 0.5, 0.25, 0.75, 0.13, 0.38, 0.62, 0.88, 1.0};
} // namespace

void RootFinder::Laguerre(int degree, const complex_t* a, complex_t& x) const
{
  const double m = degree;
  for (int iter = 1; iter <= kMaxIterations; ++iter)
  {
    // The polynomial and its first two derivatives at x, with the rounding bound of the evaluation.
    complex_t b = a[degree];
    double err = std::abs(b);
    complex_t d(0.0, 0.0), f(0.0, 0.0);
    const double abx = std::abs(x);
    for (int j = degree - 1; j >= 0; --j)
    {
      // Horner for three values at once: b ends as p(x), d as p'(x), and f as p''(x) / 2.
      f = x * f + d;
      d = x * d + b;
      b = x * b + a[j];
      err = std::abs(b) + abx * err;
    }
    err *= kEpsilon;
    // Stops once |p(x)| is within the rounding bound of its own evaluation.
    if (std::abs(b) <= err) return;
    const complex_t g = d / b;
    const complex_t g2 = g * g;
    const complex_t h = g2 - 2.0 * f / b;
    const complex_t sq = std::sqrt((m - 1.0) * (m * h - g2));
    complex_t gp = g + sq;
    const complex_t gm = g - sq;
    const double abp = std::abs(gp), abm = std::abs(gm);
    // Uses the larger denominator, which gives the smaller step and avoids dividing by a value
    // near zero.
    if (abp < abm) gp = gm;
    // If both denominators vanish, steps a length of 1 + |x| at an angle set by iter.
    const complex_t dx = std::max(abp, abm) > 0.0 ? m / gp : std::polar(1.0 + abx, static_cast<double>(iter));
    const complex_t x1 = x - dx;
    if (x == x1) return;
    if (iter % kStepsBetweenFractions != 0)
      x = x1;
    else
      x -= kFraction[iter / kStepsBetweenFractions] * dx;
  }
  throw std::logic_error("laguerre failed");
}

void RootFinder::Solve(int degree, bool polish, bool sort)
{
  degree = std::clamp(degree, 1, kMaxDegree);
  m_degree = degree;
  std::copy(m_a, m_a + degree + 1, m_ad);
  for (int j = degree; j >= 1; --j)
  {
    complex_t x(0.0, 0.0);
    Laguerre(j, m_ad, x);
    // A root whose imaginary part is negligible against its real part is taken as real.
    if (std::abs(x.imag()) <= 2.0 * 1e-30 * std::abs(x.real())) x = complex_t(x.real(), 0.0);
    // The first root found goes into the last slot, index degree - 1.
    m_root[j - 1] = x;
    // Deflate by (x - root).
    complex_t b = m_ad[j];
    for (int jj = j - 1; jj >= 0; --jj)
    {
      const complex_t c = m_ad[jj];
      // Synthetic division: the quotient of degree j - 1 overwrites m_ad in place.
      m_ad[jj] = b;
      b = x * b + c;
    }
  }
  if (polish)
    for (int j = 0; j < degree; ++j)
      Laguerre(degree, m_a, m_root[j]);
  if (sort) SortRoots(degree);
}

complex_t RootFinder::EvaluatePolynomial(const complex_t& x) const noexcept
{
  if (x == complex_t(0.0, 0.0)) return m_a[0];
  const double r = std::abs(x), theta = std::arg(x);
  complex_t sum = m_a[0];
  for (int k = 1; k <= m_degree; ++k)
    sum += m_a[k] * std::polar(std::pow(r, k), k * theta);
  return sum;
}

void RootFinder::SortRoots(int count) noexcept
{
  count = std::clamp(count, 0, kMaxDegree);
  for (int j = 1; j < count; ++j)
  {
    const complex_t x = m_root[j];
    int i = j - 1;
    for (; i >= 0; --i)
    {
      // Breaks on an equal or larger imaginary part, so roots with equal imaginary parts keep
      // their order.
      if (m_root[i].imag() >= x.imag()) break;
      m_root[i + 1] = m_root[i];
    }
    m_root[i + 1] = x;
  }
}
} // namespace Dsp
