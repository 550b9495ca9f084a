#pragma once
// Pole-zero layouts: the roots of an analog prototype or of a digital design, with the frequency and gain at which
// the finished cascade is normalised.

#include <cassert>

#include "dsp/filters/Common.h"

namespace Dsp
{
class PoleZeroLayout
{
public:
  static constexpr int kCapacityPoles = 32;

  // `maxPoles` (1..32) is the most this layout may hold: 16 for prototypes and low/high/shelf designs of order
  // 16, 32 for the band designs.
  explicit PoleZeroLayout(int maxPoles = kCapacityPoles) noexcept
      : m_maxPoles(maxPoles > 0 && maxPoles <= kCapacityPoles ? maxPoles : kCapacityPoles)
  {
  }

  void Reset() noexcept
  {
    m_numPoles = 0;
    m_overflow = false;
  }
  int GetNumPoles() const noexcept { return m_numPoles; }
  int GetMaxPoles() const noexcept { return m_maxPoles; }
  // Pairs in use: a single real pole occupies a pair of its own.
  int GetNumPairs() const noexcept { return (m_numPoles + 1) / 2; }
  bool HasOverflowed() const noexcept { return m_overflow; }

  // Adds a single real pole with a single real zero (counts one pole).
  void Add(const complex_t& pole, const complex_t& zero) noexcept
  {
    assert(!(m_numPoles & 1) && m_numPoles + 1 <= m_maxPoles);
    if ((m_numPoles & 1) || m_numPoles + 1 > m_maxPoles)
    {
      m_overflow = true;
      return;
    }
    m_pairs[m_numPoles / 2] = PoleZeroPair(pole, zero);
    ++m_numPoles;
  }
  // Adds a pole with its conjugate and a zero with its conjugate (counts two poles).
  void AddConjugatePairs(const complex_t& pole, const complex_t& zero) noexcept
  {
    Add(ComplexPair(pole, std::conj(pole)), ComplexPair(zero, std::conj(zero)));
  }
  // Adds two poles and two zeros (counts two poles).
  void Add(const ComplexPair& poles, const ComplexPair& zeros) noexcept
  {
    assert(!(m_numPoles & 1) && m_numPoles + 2 <= m_maxPoles);
    if ((m_numPoles & 1) || m_numPoles + 2 > m_maxPoles)
    {
      m_overflow = true;
      return;
    }
    m_pairs[m_numPoles / 2].poles = poles;
    m_pairs[m_numPoles / 2].zeros = zeros;
    m_numPoles += 2;
  }

  const PoleZeroPair& operator[](int pairIndex) const noexcept
  {
    assert(pairIndex >= 0 && pairIndex < GetNumPairs());
    return m_pairs[pairIndex];
  }

  double GetNormalW() const noexcept { return m_normalW; }
  double GetNormalGain() const noexcept { return m_normalGain; }
  void SetNormal(double w, double gain) noexcept
  {
    m_normalW = w;
    m_normalGain = gain;
  }

private:
  int m_numPoles = 0;
  int m_maxPoles;
  bool m_overflow = false;
  double m_normalW = 0.0;
  double m_normalGain = 0.0;
  PoleZeroPair m_pairs[kCapacityPoles / 2];
};
} // namespace Dsp
