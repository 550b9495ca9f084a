#include "dsp/filters/Elliptic.h"

#include <cmath>

namespace Dsp::Elliptic
{
namespace
{
// The descending Landen sequence of a modulus: v_n = (1 - k'_{n-1}) / (1 + k'_{n-1}), k'_n = 2 sqrt(k'_{n-1}) /
// (1 + k'_{n-1}), computed from the complementary modulus so that moduli near 1 keep their precision. It converges
// quadratically; terms below 1e-20 no longer change a double.
struct Landen
{
  static constexpr int kMaxSteps = 24;
  double k = 0.0; // the modulus itself, k_0
  double v[kMaxSteps] = {};
  int count = 0;

  Landen(double modulus, double complement) noexcept : k(modulus)
  {
    double kp = complement;
    while (count < kMaxSteps)
    {
      const double next = (1.0 - kp) / (1.0 + kp);
      v[count++] = next;
      if (next < 1e-20) break;
      kp = 2.0 * std::sqrt(kp) / (1.0 + kp);
    }
  }

  double K() const noexcept
  {
    double product = 1.0;
    for (int n = 0; n < count; ++n)
      product *= 1.0 + v[n];
    return doublePi_2 * product;
  }

  // cd(u K, k) from w = cos(u pi / 2) by the ascending recursion.
  complex_t cde(const complex_t& u) const noexcept { return Ascend(std::cos(u * doublePi_2)); }
  // sn(u K, k) from w = sin(u pi / 2).
  complex_t sne(const complex_t& u) const noexcept { return Ascend(std::sin(u * doublePi_2)); }

  // The inverse of cde: u with cd(u K, k) = w.
  complex_t acde(complex_t w) const noexcept
  {
    for (int n = 0; n < count; ++n)
    {
      const double v1 = n == 0 ? k : v[n - 1];
      w = w / (1.0 + std::sqrt(1.0 - w * w * (v1 * v1))) * (2.0 / (1.0 + v[n]));
    }
    return std::acos(w) / doublePi_2;
  }
  // The inverse of sne: u with sn(u K, k) = w.
  complex_t asne(const complex_t& w) const noexcept { return 1.0 - acde(w); }

private:
  complex_t Ascend(complex_t w) const noexcept
  {
    for (int n = count - 1; n >= 0; --n)
      w = (1.0 + v[n]) * w / (1.0 + v[n] * w * w);
    return w;
  }
};
} // namespace

double detail::EllipticK(double k, double kPrime) noexcept
{
  return Landen(k, kPrime).K();
}

void AnalogLowPass::Make(int order, double rippleDb, double rolloff) noexcept
{
  if (order == m_cachedOrder && rippleDb == m_cachedRippleDb && rolloff == m_cachedRolloff) return;
  m_cachedOrder = order;
  m_cachedRippleDb = rippleDb;
  m_cachedRolloff = rolloff;
  Reset();

  // Selectivity: pass band to 1, stop band from xi; the modulus k = 1 / xi.
  const double xi = 5.0 * std::exp(rolloff - 1.0) + 1.0;
  m_xi = xi;
  const double k = 1.0 / xi;
  const double kPrime = std::sqrt((xi - 1.0) * (xi + 1.0)) / xi;
  const Landen landenK(k, kPrime);

  // Degree equation: the modulus k1 of the ripple ratio that order n reaches with this selectivity,
  // k1 = k^n prod sn^4(u_i K, k), u_i = (2i - 1) / n.
  const int pairs = order / 2;
  double k1 = std::pow(k, order);
  for (int i = 1; i <= pairs; ++i)
  {
    const double sn = landenK.sne(complex_t((2.0 * i - 1.0) / order, 0.0)).real();
    k1 *= sn * sn * sn * sn;
  }
  const double epsP = std::sqrt(std::pow(10.0, rippleDb / 10.0) - 1.0);
  m_stopBandDb = 10.0 * std::log10(1.0 + (epsP / k1) * (epsP / k1));
  const Landen landenK1(k1, std::sqrt((1.0 - k1) * (1.0 + k1)));

  // v0 places the poles off the imaginary axis: sn(j v0 N K1, k1) = j / epsP.
  const double v0 =
      (complex_t(0.0, -1.0) * landenK1.asne(complex_t(0.0, 1.0 / epsP)) / static_cast<double>(order)).real();
  const complex_t j(0.0, 1.0);
  for (int i = 1; i <= pairs; ++i)
  {
    const double ui = (2.0 * i - 1.0) / order;
    const complex_t zeta = landenK.cde(complex_t(ui, 0.0));
    const complex_t zero = j / (k * zeta);
    const complex_t pole = j * landenK.cde(complex_t(ui, -v0));
    AddConjugatePairs(pole, zero);
  }
  if (order & 1)
  {
    const complex_t pole = j * landenK.sne(complex_t(0.0, v0));
    Add(complex_t(pole.real(), 0.0), infinity());
  }
  SetNormal(0.0, (order & 1) ? 1.0 : std::pow(10.0, -rippleDb / 20.0));
}
} // namespace Dsp::Elliptic
