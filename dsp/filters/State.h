#pragma once
// Direct Form II processing state of one channel: two values (s1, s2) per stage.

#include <cmath>
#include <type_traits>

#include "dsp/filters/Cascade.h"

namespace Dsp
{
class DirectFormII
{
public:
  // Kept with the state for callers that add a denormal offset of their own; the process loop does not use it.
  static constexpr double kOffset = 1e-36;

  void Reset() noexcept
  {
    for (double& v : m_state)
      v = 0.0;
  }

  bool IsFinite() const noexcept
  {
    for (double v : m_state)
      if (!std::isfinite(v)) return false;
    return true;
  }

  // Filters numSamples samples in place through every stage of `cascade`:
  //   w = x - a1 s1 - a2 s2;  y = b0 w + b1 s1 + b2 s2;  s2 = s1; s1 = w.
  // Each sum has 0.0 added, which turns a negative zero into a positive zero and does nothing else. The loop runs
  // one stage over the whole block before the next; the samples are the same as running every stage per sample.
  // Float samples go through the same double arithmetic and state. Real-time safe.
  template <typename Sample> void Process(int numSamples, Sample* samples, const Cascade& cascade) noexcept
  {
    if (numSamples <= 0 || !samples) return;
    const int numStages = cascade.GetNumStages();
    if constexpr (std::is_same_v<Sample, double>)
    {
      for (int s = 0; s < numStages; ++s)
      {
        const Biquad& b = cascade[s];
        const double a1 = b.getA1(), a2 = b.getA2(), b0 = b.getB0(), b1 = b.getB1(), b2 = b.getB2();
        double s1 = m_state[2 * s], s2 = m_state[2 * s + 1];
        for (int i = 0; i < numSamples; ++i)
        {
          const double w = samples[i] - a1 * s1 - a2 * s2 + 0.0;
          const double y = b0 * w + b1 * s1 + b2 * s2 + 0.0;
          s2 = s1;
          s1 = w;
          samples[i] = y;
        }
        m_state[2 * s] = s1;
        m_state[2 * s + 1] = s2;
      }
    }
    else
    {
      // Other sample types are rounded only once, after the last stage.
      for (int i = 0; i < numSamples; ++i)
      {
        double x = static_cast<double>(samples[i]);
        for (int s = 0; s < numStages; ++s)
        {
          const Biquad& b = cascade[s];
          double& s1 = m_state[2 * s];
          double& s2 = m_state[2 * s + 1];
          const double w = x - b.getA1() * s1 - b.getA2() * s2 + 0.0;
          x = b.getB0() * w + b.getB1() * s1 + b.getB2() * s2 + 0.0;
          s2 = s1;
          s1 = w;
        }
        samples[i] = static_cast<Sample>(x);
      }
    }
  }

  // The (s1, s2) of one stage.
  double GetS1(int stage) const noexcept { return m_state[2 * stage]; }
  double GetS2(int stage) const noexcept { return m_state[2 * stage + 1]; }

private:
  double m_state[2 * Cascade::kCapacityStages] = {};
};
} // namespace Dsp
