#pragma once
// A chain of second-order stages laid out from a pole-zero layout, with its response.

#include <vector>

#include "dsp/filters/Biquad.h"
#include "dsp/filters/Layout.h"

namespace Dsp
{
class Cascade
{
public:
  static constexpr int kCapacityStages = 16;

  explicit Cascade(int maxStages = kCapacityStages) noexcept
      : m_maxStages(maxStages > 0 && maxStages <= kCapacityStages ? maxStages : kCapacityStages)
  {
  }

  int GetNumStages() const noexcept { return m_numStages; }
  int GetMaxStages() const noexcept { return m_maxStages; }
  const Biquad& operator[](int stage) const noexcept { return m_stages[stage]; }

  // Lays the stages out from `layout`: one stage per pair, one-pole stages for single roots, then stage 0 scaled so
  // that |H(normalW)| = normalGain. A layout that does not fit, or whose coefficients or scale come out not finite
  // (or |H(normalW)| = 0), is rejected: the previous stages stay and false is returned. Allocates nothing.
  bool SetLayout(const PoleZeroLayout& layout) noexcept;
  // Sets `count` stages directly (single-stage designs); rejected like SetLayout when not finite.
  bool SetStages(const Biquad* stages, int count) noexcept;
  // The cascade's complex response at the normalised frequency f (fraction of the sample rate, 0..0.5); NaN + NaN i
  // when the denominator is 0 or not finite. Real-time safe.
  complex_t Response(double normalizedFrequency) const noexcept;
  // Multiplies stage 0's numerator by `scale`.
  void ApplyScale(double scale) noexcept;
  // One pair per stage, read back from the coefficients. Allocates.
  std::vector<PoleZeroPair> GetPoleZeros() const;

  static complex_t ResponseOf(const Biquad* stages, int count, double normalizedFrequency) noexcept;

private:
  int m_numStages = 0;
  int m_maxStages;
  Biquad m_stages[kCapacityStages];
};
} // namespace Dsp
