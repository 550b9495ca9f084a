#pragma once
// Shared types of the filter library: complex numbers, root pairs and pole-zero pairs.

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace Dsp
{
using complex_t = std::complex<double>;

constexpr double doublePi = std::numbers::pi;
constexpr double doublePi_2 = std::numbers::pi / 2.0;
constexpr double doubleLn2 = std::numbers::ln2;

inline complex_t infinity() noexcept
{
  return complex_t(std::numeric_limits<double>::infinity(), 0.0);
}

// A root "at infinity": real part +inf and imaginary part 0 (either sign of zero).
inline bool IsInfinite(const complex_t& c) noexcept
{
  return c.real() == std::numeric_limits<double>::infinity() && c.imag() == 0.0;
}

inline bool IsFinite(const complex_t& c) noexcept
{
  return std::isfinite(c.real()) && std::isfinite(c.imag());
}

// Two roots. A single real root is stored in `first` with `second` exactly 0 + 0i.
struct ComplexPair
{
  complex_t first{};
  complex_t second{};

  ComplexPair() = default;
  explicit ComplexPair(const complex_t& c1) : first(c1), second(0.0, 0.0) {}
  ComplexPair(const complex_t& c1, const complex_t& c2) : first(c1), second(c2) {}

  bool IsConjugate() const noexcept { return second == std::conj(first); }
  bool IsReal() const noexcept { return first.imag() == 0.0 && second.imag() == 0.0; }
};

// Two poles with two zeros (a conjugate pair each, or two real roots each), or a single real pole with a single
// real zero, in which case both `second` members are exactly 0 + 0i.
struct PoleZeroPair
{
  ComplexPair poles;
  ComplexPair zeros;

  PoleZeroPair() = default;
  // A single real pole p with a single real zero z.
  PoleZeroPair(const complex_t& p, const complex_t& z) : poles(p), zeros(z) {}
  PoleZeroPair(const complex_t& p1, const complex_t& z1, const complex_t& p2, const complex_t& z2)
      : poles(p1, p2), zeros(z1, z2)
  {
  }

  bool IsSinglePole() const noexcept
  {
    return poles.second == complex_t(0.0, 0.0) && zeros.second == complex_t(0.0, 0.0);
  }
};
} // namespace Dsp
