#include "dsp/filters/Legendre.h"

#include <algorithm>
#include <cmath>

namespace Dsp::Legendre
{
void WorkspaceBase::OptimumL(int order, double* out) noexcept
{
  const int n = std::clamp(order, 1, kMaxOrder);
  // Legendre polynomials by (m + 1) P_{m+1} = (2m + 1) x P_m - m P_{m-1}.
  const int k = (n - 1) / 2; // highest Legendre degree used: (n-1)/2 for odd n, (n-2)/2 for even n
  for (auto& row : m_legendre)
    std::fill(std::begin(row), std::end(row), 0.0);
  m_legendre[0][0] = 1.0;
  m_legendre[1][1] = 1.0;
  for (int m = 1; m < k; ++m)
    for (int j = 0; j <= m + 1; ++j)
      m_legendre[m + 1][j] = ((2 * m + 1) * (j > 0 ? m_legendre[m][j - 1] : 0.0) - m * m_legendre[m - 1][j]) / (m + 1);

  // S(x) = sum a_i P_i(x).
  std::fill(std::begin(m_work), std::end(m_work), 0.0);
  if (n & 1)
  {
    // Odd n: a_i = (2i + 1) / (sqrt(2) (k + 1)), i = 0 .. k.
    for (int i = 0; i <= k; ++i)
    {
      const double a = (2 * i + 1) / (std::sqrt(2.0) * (k + 1));
      for (int j = 0; j <= i; ++j)
        m_work[j] += a * m_legendre[i][j];
    }
  }
  else
  {
    // Even n, k = (n - 2)/2: a_i = (2i + 1) / sqrt((k + 1)(k + 2)) for i of the parity of k, others 0.
    const int ke = (n - 2) / 2;
    for (int i = ke & 1; i <= ke; i += 2)
    {
      const double a = (2 * i + 1) / std::sqrt((ke + 1.0) * (ke + 2.0));
      for (int j = 0; j <= i; ++j)
        m_work[j] += a * m_legendre[i][j];
    }
  }
  // The integrand: S(x)^2, times (x + 1) for even n.
  std::fill(std::begin(m_square), std::end(m_square), 0.0);
  for (int i = 0; i <= k; ++i)
    for (int j = 0; j <= k; ++j)
      m_square[i + j] += m_work[i] * m_work[j];
  int degree = 2 * k; // of the integrand
  if (!(n & 1))
  {
    for (int j = degree + 1; j >= 0; --j)
      m_square[j] = (j > 0 ? m_square[j - 1] : 0.0) + m_square[j];
    ++degree;
  }
  // Antiderivative Q(x) with Q(-1) = 0: then L(y) = Q(2y - 1), a polynomial of degree n in y.
  double q[2 * kMaxOrder + 3] = {};
  for (int j = 0; j <= degree; ++j)
    q[j + 1] = m_square[j] / (j + 1);
  double atMinusOne = 0.0;
  for (int j = degree + 1; j >= 0; --j)
    atMinusOne = atMinusOne * -1.0 + q[j];
  q[0] = -atMinusOne;
  // Compose with x = 2y - 1 by Horner: result = ((q_d)(2y - 1) + q_{d-1})(2y - 1) + ...
  double result[kMaxOrder + 2] = {};
  for (int j = degree + 1; j >= 0; --j)
  {
    // result *= (2y - 1)
    double next[kMaxOrder + 2] = {};
    for (int i = 0; i <= n; ++i)
    {
      next[i] -= result[i];
      if (i + 1 <= n) next[i + 1] += 2.0 * result[i];
    }
    next[0] += q[j];
    std::copy(std::begin(next), std::end(next), std::begin(result));
  }
  for (int j = 0; j <= n; ++j)
    out[j] = result[j];
}

void AnalogLowPass::Make(int order, WorkspaceBase& work)
{
  if (order == m_cachedOrder) return;
  Reset();
  double l[WorkspaceBase::kMaxOrder + 1];
  work.OptimumL(order, l);
  // 1 + L(w^2) with w^2 = -s^2: the coefficient of s^(2j) is (-1)^j l_j.
  RootFinder& solver = work.GetRootFinder();
  const int degree = 2 * order;
  for (int j = 0; j <= degree; ++j)
    solver.coef()[j] = complex_t(0.0, 0.0);
  for (int j = 0; j <= order; ++j)
    solver.coef()[2 * j] = complex_t((j & 1) ? -l[j] : l[j], 0.0);
  solver.coef()[0] += 1.0;
  solver.Solve(degree, true, true);
  // The left half-plane roots are the poles.
  complex_t left[2 * WorkspaceBase::kMaxOrder];
  int count = 0;
  for (int i = 0; i < degree && count < order; ++i)
    if (solver.root()[i].real() <= 0.0) left[count++] = solver.root()[i];
  for (int i = 0; i < order / 2; ++i)
    AddConjugatePairs(left[i], infinity());
  if (order & 1) Add(complex_t(left[order / 2].real(), 0.0), infinity());
  m_cachedOrder = order;
}
} // namespace Dsp::Legendre
