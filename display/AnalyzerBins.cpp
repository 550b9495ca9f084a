#include "display/AnalyzerBins.h"

#include <cfloat>

namespace
{
// Branch-free and free of calls (nothing from the library, whose inline functions would bring their own errno
// rules), so that the compiler vectorises the loop. The sqrt's argument is a sum of squares, never below zero: it
// could not set errno anyway, so building without errno handling changes no result. A silent window skips the
// transform: its magnitudes are all zero, and only it needs to know whether anything changed.
template <bool kSilent>
bool Update(const float* __restrict spectrum, int bins, float gainLin, float attackCoef, float releaseCoef,
            float* __restrict smoothed, float* __restrict maxHold) noexcept
{
  int changed = 0;
  for (int k = 0; k < bins; ++k)
  {
    float raw = 0.f;
    if constexpr (!kSilent)
    {
      const float re = spectrum[2 * k];
      const float im = spectrum[2 * k + 1];
      raw = __builtin_sqrtf(re * re + im * im) * gainLin;
    }
    // Non-finite input must not poison the smoothed spectrum for good: it counts as silence.
    const float m = raw > 0.f && raw <= FLT_MAX ? raw : FLT_MIN;
    const float old = smoothed[k];
    const float coefficient = m > old ? attackCoef : releaseCoef;
    const float next = m + (old - m) * coefficient;
    smoothed[k] = next;
    const float held = maxHold[k];
    maxHold[k] = held < m ? m : held;
    if constexpr (kSilent) changed |= (next != old) | (held < m);
  }
  return changed != 0;
}
} // namespace

void UpdateAnalyzerBins(const float* spectrum, int bins, float gainLin, float attackCoef, float releaseCoef,
                        float* smoothed, float* maxHold) noexcept
{
  Update<false>(spectrum, bins, gainLin, attackCoef, releaseCoef, smoothed, maxHold);
}

bool UpdateAnalyzerBinsSilent(int bins, float attackCoef, float releaseCoef, float* smoothed, float* maxHold) noexcept
{
  return Update<true>(nullptr, bins, 0.f, attackCoef, releaseCoef, smoothed, maxHold);
}
