#include "display/AnalyzerBins.h"

#include <cfloat>

// Branch-free and free of calls (nothing from the library, whose inline functions would bring their own errno
// rules), so that the compiler vectorises the loop. The sqrt's argument is a sum of squares, never below zero: it
// could not set errno anyway, so building without errno handling changes no result.
void UpdateAnalyzerBins(const float* __restrict spectrum, int bins, float gainLin, float attackCoef, float releaseCoef,
                        float* __restrict smoothed, float* __restrict maxHold) noexcept
{
  for (int k = 0; k < bins; ++k)
  {
    const float re = spectrum[2 * k];
    const float im = spectrum[2 * k + 1];
    const float raw = __builtin_sqrtf(re * re + im * im) * gainLin;
    // Non-finite input must not poison the smoothed spectrum for good: it counts as silence.
    const float m = raw > 0.f && raw <= FLT_MAX ? raw : FLT_MIN;
    const float old = smoothed[k];
    const float coefficient = m > old ? attackCoef : releaseCoef;
    smoothed[k] = m + (old - m) * coefficient;
    const float held = maxHold[k];
    maxHold[k] = held < m ? m : held;
  }
}
