#include "platform/resampler/KaiserDesign.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace r8b
{

double KaiserBeta(double attenDb)
{
  if (attenDb > 50.0) return 0.1102 * (attenDb - 8.7);
  if (attenDb >= 21.0) return 0.5842 * std::pow(attenDb - 21.0, 0.4) + 0.07886 * (attenDb - 21.0);
  return 0.0;
}

double KaiserOrder(double attenDb, double transitionNorm)
{
  assert(transitionNorm > 0.0);
  return (attenDb - 7.95) / (2.285 * 2.0 * std::numbers::pi * transitionNorm);
}

double BesselI0(double x)
{
  // Terms grow until k exceeds x / 2, then fall fast; 1e-21 relative keeps the window exact in double.
  const double halfX = 0.5 * x;
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 500; ++k)
  {
    const double r = halfX / k;
    term *= r * r;
    sum += term;
    if (term < sum * 1e-21) break;
  }
  return sum;
}

void DesignKaiserLowpass(double* taps, int numTaps, double cutoffNorm, double beta, double dcGain)
{
  assert(numTaps >= 1 && (numTaps & 1) == 1);
  const int centre = (numTaps - 1) / 2;
  const double i0Beta = BesselI0(beta);
  const double twoFc = 2.0 * cutoffNorm;
  double sum = 0.0;
  for (int i = 0; i <= centre; ++i)
  {
    const int t = i - centre; // -centre..0
    const double ratio = centre > 0 ? static_cast<double>(t) / centre : 0.0;
    const double window = BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - ratio * ratio))) / i0Beta;
    const double x = std::numbers::pi * twoFc * t;
    const double sinc = t == 0 ? 1.0 : std::sin(x) / x;
    const double h = twoFc * sinc * window;
    // Written to both halves so the symmetry that gives linear phase is exact, not merely close.
    taps[i] = h;
    taps[numTaps - 1 - i] = h;
    sum += i == centre ? h : 2.0 * h;
  }
  const double scale = dcGain / sum;
  for (int i = 0; i < numTaps; ++i)
    taps[i] *= scale;
}

} // namespace r8b
