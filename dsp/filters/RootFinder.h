#pragma once
// Roots of a complex polynomial by Laguerre's method with deflation, optional polishing and sorting.

#include "dsp/filters/Common.h"

namespace Dsp
{
class RootFinder
{
public:
  static constexpr int kMaxDegree = 50;

  // coef()[k] multiplies x^k, k = 0 .. degree; write them before Solve.
  complex_t* coef() noexcept { return m_a; }
  const complex_t* coef() const noexcept { return m_a; }
  // root()[i], i = 0 .. degree - 1, after Solve.
  const complex_t* root() const noexcept { return m_root; }

  // Finds the `degree` roots (degree clamped to 1 .. kMaxDegree). With `polish`, each root is refined on the full
  // polynomial; with `sort`, the roots are ordered by decreasing imaginary part. Throws
  // std::logic_error("laguerre failed") when an iteration does not converge.
  void Solve(int degree, bool polish = true, bool sort = true);
  // Sum of coef k * x^k; the constant coefficient for x = 0.
  complex_t EvaluatePolynomial(const complex_t& x) const noexcept;
  // Orders the first `count` roots by decreasing imaginary part.
  void SortRoots(int count) noexcept;

private:
  void Laguerre(int degree, const complex_t* a, complex_t& x) const;

  int m_degree = 0;
  complex_t m_a[kMaxDegree + 1];
  complex_t m_ad[kMaxDegree + 1];
  complex_t m_root[kMaxDegree];
};
} // namespace Dsp
