/*
 * Holds a bounded number of second-order stages and evaluates their combined frequency response.
 * SetLayout builds candidate stages from a pole-zero layout in a local array, scales stage 0 using
 * the static ResponseOf, then passes them to SetStages, which checks and copies them; any
 * rejection leaves the stored stages unchanged.
 */
#include "dsp/filters/Cascade.h"

#include <algorithm>

namespace Dsp
{
// Multiplies every stage's numerator and denominator at z = e^(i 2 pi f) and divides once; with
// count 0 the result is 1. For f = 0.25, czn1 = -i and czn2 = -1.
complex_t Cascade::ResponseOf(const Biquad* stages, int count, double normalizedFrequency) noexcept
{
  const double w = 2.0 * doublePi * normalizedFrequency;
  const complex_t czn1 = std::polar(1.0, -w);
  const complex_t czn2 = std::polar(1.0, -2.0 * w);
  complex_t num(1.0, 0.0);
  complex_t den(1.0, 0.0);
  for (int i = 0; i < count; ++i)
  {
    const Biquad& s = stages[i];
    num *= s.getB0() + s.getB1() * czn1 + s.getB2() * czn2;
    den *= 1.0 + s.getA1() * czn1 + s.getA2() * czn2;
  }
  if (!IsFinite(den) || den == complex_t(0.0, 0.0))
    return complex_t(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
  return num / den;
}

complex_t Cascade::Response(double normalizedFrequency) const noexcept
{
  return ResponseOf(m_stages, m_numStages, normalizedFrequency);
}

bool Cascade::SetStages(const Biquad* stages, int count) noexcept
{
  // All stages are checked before the copy, so a rejected call changes nothing.
  if (count < 0 || count > m_maxStages) return false;
  for (int i = 0; i < count; ++i)
    if (!stages[i].IsFinite()) return false;
  std::copy(stages, stages + count, m_stages);
  m_numStages = count;
  return true;
}

bool Cascade::SetLayout(const PoleZeroLayout& layout) noexcept
{
  const int numStages = layout.GetNumPairs();
  if (layout.HasOverflowed() || numStages > m_maxStages) return false;
  Biquad stages[kCapacityStages];
  for (int i = 0; i < numStages; ++i)
    stages[i].SetPoleZeroForm(layout[i]);
  // Only stage 0 carries the normalisation.
  const complex_t h = ResponseOf(stages, numStages, layout.GetNormalW() / (2.0 * doublePi));
  const double magnitude = std::abs(h);
  // The negated test also rejects a NaN magnitude.
  if (!(magnitude > 0.0) || !std::isfinite(magnitude)) return false;
  const double scale = layout.GetNormalGain() / magnitude;
  if (!std::isfinite(scale)) return false;
  if (numStages > 0) stages[0].ApplyScale(scale);
  return SetStages(stages, numStages);
}

void Cascade::ApplyScale(double scale) noexcept
{
  if (m_numStages > 0) m_stages[0].ApplyScale(scale);
}

std::vector<PoleZeroPair> Cascade::GetPoleZeros() const
{
  std::vector<PoleZeroPair> pairs;
  pairs.reserve(static_cast<size_t>(m_numStages));
  for (int i = 0; i < m_numStages; ++i)
    pairs.push_back(m_stages[i].GetPoleZeroPair());
  return pairs;
}
} // namespace Dsp
