#pragma once
// Elliptic (Cauer) designs: equiripple pass band and stop band. The prototype's pass band ends at Omega = 1 with
// rippleDb of ripple; `rolloff` sets the selectivity: the stop band begins at Omega = xi = 5 e^(rolloff - 1) + 1,
// and the order then fixes the stop-band attenuation (StopBandDb reports it).

#include "dsp/filters/FamilyDesign.h"

namespace Dsp::Elliptic
{
class AnalogLowPass : public PoleZeroLayout
{
public:
  AnalogLowPass() noexcept : PoleZeroLayout(kMaxFamilyOrder) {}
  // Cached by order, ripple and rolloff. DC gain 1 (odd order) or 10^(-rippleDb / 20) (even order).
  void Make(int order, double rippleDb, double rolloff) noexcept;
  // The minimum stop-band attenuation of the last design, in dB.
  double StopBandDb() const noexcept { return m_stopBandDb; }
  // The stop-band edge of the last design (xi).
  double StopBandEdge() const noexcept { return m_xi; }

private:
  int m_cachedOrder = -1;
  double m_cachedRippleDb = 0.0;
  double m_cachedRolloff = 0.0;
  double m_stopBandDb = 0.0;
  double m_xi = 0.0;
};

namespace detail
{
// Complete elliptic integral of the first kind K(k), given k and k' = sqrt(1 - k^2) (passed separately so that
// moduli near 1 keep their precision).
double EllipticK(double k, double kPrime) noexcept;
// Ripple > 0 and a rolloff whose selectivity stays finite.
inline bool ValidShape(double rippleDb, double rolloff) noexcept
{
  return std::isfinite(rippleDb) && rippleDb > 0.0 && std::isfinite(rolloff) && rolloff < 700.0;
}
} // namespace detail

// Setups: LowPass/HighPass(order, fs, f, rippleDb, rolloff); BandPass/BandStop(order, fs, f, width, rippleDb,
// rolloff).
using LowPassBase = CutoffDesign<AnalogLowPass, false, &detail::ValidShape, double, double>;
using HighPassBase = CutoffDesign<AnalogLowPass, true, &detail::ValidShape, double, double>;
using BandPassBase = BandDesign<AnalogLowPass, false, &detail::ValidShape, double, double>;
using BandStopBase = BandDesign<AnalogLowPass, true, &detail::ValidShape, double, double>;

template <int MaxOrder> using LowPass = OrderOf<LowPassBase, MaxOrder>;
template <int MaxOrder> using HighPass = OrderOf<HighPassBase, MaxOrder>;
template <int MaxOrder> using BandPass = OrderOf<BandPassBase, MaxOrder>;
template <int MaxOrder> using BandStop = OrderOf<BandStopBase, MaxOrder>;
} // namespace Dsp::Elliptic
