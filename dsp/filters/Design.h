#pragma once
// The common part of every cascade design: the stages, the digital layout they were laid out from, and the checks
// that keep invalid parameters and non-finite coefficients out of the stages.

#include <algorithm>
#include <cmath>

#include "dsp/filters/Cascade.h"
#include "dsp/filters/Layout.h"

namespace Dsp
{
// Designs keep their normalised frequencies inside (0, 0.5): at or above Nyquist the bilinear maps put poles
// outside the unit circle. The upper limit is 4.4 Hz below Nyquist at 44.1 kHz.
constexpr double kMinNormalizedFrequency = 1e-9;
constexpr double kMaxNormalizedFrequency = 0.4999;

// f / fs clamped into [kMinNormalizedFrequency, kMaxNormalizedFrequency]; fs must be valid.
inline double NormalizedFrequency(double frequencyHz, double sampleRate) noexcept
{
  return std::clamp(frequencyHz / sampleRate, kMinNormalizedFrequency, kMaxNormalizedFrequency);
}

inline bool IsValidSampleRate(double sampleRate) noexcept
{
  return std::isfinite(sampleRate) && sampleRate > 0.0;
}

// An order read from a parameter entry: truncated toward zero and clamped to 1 .. maxOrder; 0 when not finite.
inline int OrderFromParam(double value, int maxOrder) noexcept
{
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(std::trunc(value), 1.0, static_cast<double>(maxOrder)));
}

class CascadeDesign
{
public:
  const Cascade& GetCascade() const noexcept { return m_cascade; }
  const PoleZeroLayout& GetLayout() const noexcept { return m_digital; }
  int GetNumStages() const noexcept { return m_cascade.GetNumStages(); }
  complex_t Response(double normalizedFrequency) const noexcept { return m_cascade.Response(normalizedFrequency); }

protected:
  CascadeDesign(int maxStages, int maxDigitalPoles) noexcept : m_cascade(maxStages), m_digital(maxDigitalPoles) {}

  // An empty layout with this design's capacity, to design into before committing.
  PoleZeroLayout NewLayout() const noexcept { return PoleZeroLayout(m_digital.GetMaxPoles()); }
  // Lays the stages out from `digital` and keeps it; on rejection the previous design stays. Returns acceptance.
  bool Commit(const PoleZeroLayout& digital) noexcept
  {
    if (!m_cascade.SetLayout(digital)) return false;
    m_digital = digital;
    return true;
  }
  // For single-stage designs that write coefficients directly; the layout is read back from the stage.
  bool CommitStage(const Biquad& stage) noexcept
  {
    if (!m_cascade.SetStages(&stage, 1)) return false;
    const PoleZeroPair pair = stage.GetPoleZeroPair();
    m_digital.Reset();
    if (pair.IsSinglePole())
      m_digital.Add(pair.poles.first, pair.zeros.first);
    else
      m_digital.Add(pair.poles, pair.zeros);
    return true;
  }

  Cascade m_cascade;
  PoleZeroLayout m_digital;
};
} // namespace Dsp
