#pragma once
// One second-order stage (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2). Every stage the library builds has
// a0 = 1; the denominator's constant term is taken as 1 by the response and the process loops.

#include "dsp/filters/Common.h"

namespace Dsp
{
class Biquad
{
public:
  double getA0() const noexcept { return m_a0; }
  double getA1() const noexcept { return m_a1; }
  double getA2() const noexcept { return m_a2; }
  double getB0() const noexcept { return m_b0; }
  double getB1() const noexcept { return m_b1; }
  double getB2() const noexcept { return m_b2; }

  // Stores a0 unchanged and the other five divided by a0.
  void SetCoefficients(double a0, double a1, double a2, double b0, double b1, double b2) noexcept;
  // a0 = b0 = 1, everything else 0.
  void SetIdentity() noexcept;
  // A one-pole stage from real pole p and zero z: a1 = -p, b0 = 1, b1 = -z. The numerator (1 - z z^-1) is minimum
  // phase for |z| <= 1: an odd-order high-pass keeps its polarity, and an odd-order shelf at 0 dB is the identity
  // (the form -z + z^-1 has the same magnitude but turns these into inversions and all-passes).
  void SetOnePole(double pole, double zero) noexcept;
  // A two-pole stage: a conjugate pair (or two real roots) of poles and of zeros, a0 = b0 = 1.
  void SetTwoPole(const complex_t& pole1, const complex_t& zero1, const complex_t& pole2,
                  const complex_t& zero2) noexcept;
  // From a pole-zero pair (two-pole or single), then b0, b1 and b2 multiplied by `gain`.
  void SetPoleZeroForm(const PoleZeroPair& pair, double gain = 1.0) noexcept;
  // Reads the pair back from the coefficients (a single pole -a1 with the zero -b1/b0 when a2 and b2 are 0).
  PoleZeroPair GetPoleZeroPair() const noexcept;
  // b0 of the pair read back.
  double GetGain() const noexcept { return m_b0; }
  // Multiplies the numerator by `scale`.
  void ApplyScale(double scale) noexcept;
  // Complex response at the normalised frequency f (fraction of the sample rate).
  complex_t Response(double normalizedFrequency) const noexcept;
  bool IsFinite() const noexcept;

private:
  // Stored in the order a0, a1, a2, b1, b2, b0.
  double m_a0 = 1.0;
  double m_a1 = 0.0;
  double m_a2 = 0.0;
  double m_b1 = 0.0;
  double m_b2 = 0.0;
  double m_b0 = 1.0;
};
} // namespace Dsp
