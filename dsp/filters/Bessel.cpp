#include "dsp/filters/Bessel.h"

#include <cmath>

namespace Dsp::Bessel
{
namespace
{
double Factorial(int n) noexcept
{
  double f = 1.0;
  for (int i = 2; i <= n; ++i)
    f *= i;
  return f;
}

void LoadReverseBessel(RootFinder& solver, int order, double constantScale) noexcept
{
  for (int k = 0; k <= order; ++k)
    solver.coef()[k] = complex_t(ReverseBesselCoefficient(order, k), 0.0);
  solver.coef()[0] *= constantScale;
}

// Roots sorted by decreasing imaginary part: the first n/2 with their conjugates, and for odd n the middle (real)
// root on its own.
void AddSortedRoots(PoleZeroLayout& layout, int order, const RootFinder& poles, const RootFinder* zeros) noexcept
{
  for (int i = 0; i < order / 2; ++i)
    layout.AddConjugatePairs(poles.root()[i], zeros ? zeros->root()[i] : infinity());
  if (order & 1)
    layout.Add(complex_t(poles.root()[order / 2].real(), 0.0),
               zeros ? complex_t(zeros->root()[order / 2].real(), 0.0) : infinity());
}
} // namespace

double ReverseBesselCoefficient(int n, int k) noexcept
{
  return Factorial(2 * n - k) / (std::pow(2.0, n - k) * Factorial(k) * Factorial(n - k));
}

void AnalogLowPass::Make(int order, RootFinder& solver)
{
  if (order == m_cachedOrder) return;
  Reset();
  LoadReverseBessel(solver, order, 1.0);
  solver.Solve(order, true, true);
  AddSortedRoots(*this, order, solver, nullptr);
  m_cachedOrder = order;
}

void AnalogLowShelf::Make(int order, double gainDb, RootFinder& solver)
{
  if (order == m_cachedOrder && gainDb == m_cachedGainDb) return;
  Reset();
  LoadReverseBessel(solver, order, 1.0);
  solver.Solve(order, true, true);
  // Keep the poles while the zeros are solved with the same finder.
  complex_t poles[kMaxFamilyOrder];
  for (int i = 0; i < order; ++i)
    poles[i] = solver.root()[i];
  LoadReverseBessel(solver, order, std::pow(10.0, gainDb / 20.0));
  solver.Solve(order, true, true);
  // The zeros' polynomial may have real roots where the poles' has conjugate pairs: pair the conjugate zeros first,
  // then the real ones two by two, leaving one real zero for the odd real pole.
  ComplexPair zeroPairs[kMaxFamilyOrder / 2];
  complex_t realZeros[kMaxFamilyOrder];
  int numPairs = 0, numReal = 0;
  for (int i = 0; i < order; ++i)
  {
    // Polishing may leave a real root with a rounding-size imaginary part.
    const complex_t z = solver.root()[i];
    if (std::abs(z.imag()) <= 1e-12 * std::abs(z))
      realZeros[numReal++] = complex_t(z.real(), 0.0);
    else if (z.imag() > 0.0 && numPairs < order / 2)
      zeroPairs[numPairs++] = ComplexPair(z, std::conj(z));
  }
  for (int r = 0; numPairs < order / 2 && r + 1 < numReal; r += 2)
    zeroPairs[numPairs++] = ComplexPair(realZeros[r], realZeros[r + 1]);
  for (int i = 0; i < order / 2; ++i)
    Add(ComplexPair(poles[i], std::conj(poles[i])), zeroPairs[i]);
  if (order & 1)
    Add(complex_t(poles[order / 2].real(), 0.0), numReal > 0 ? realZeros[numReal - 1] : complex_t(0.0, 0.0));
  m_cachedOrder = order;
  m_cachedGainDb = gainDb;
}

bool LowShelfBase::Setup(int order, double sampleRate, double cutoffFrequency, double gainDb, RootFinder& solver)
{
  if (!Valid(sampleRate, cutoffFrequency) || !std::isfinite(gainDb)) return false;
  m_proto.Make(ClampOrder(order), gainDb, solver);
  return FinishLowPass(sampleRate, cutoffFrequency);
}
} // namespace Dsp::Bessel
