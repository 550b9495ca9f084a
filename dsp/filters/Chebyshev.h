#pragma once
// Chebyshev type I (equiripple pass band) and type II (equiripple stop band) designs, and the Chebyshev shelf
// prototype that both families share.

#include "dsp/filters/FamilyDesign.h"

namespace Dsp
{
namespace ChebyshevI
{
// Pass band ripple rippleDb up to the edge Omega = 1; DC gain 1 (odd order) or 10^(-rippleDb / 20) (even order).
class AnalogLowPass : public PoleZeroLayout
{
public:
  AnalogLowPass() noexcept : PoleZeroLayout(kMaxFamilyOrder) {}
  void Make(int order, double rippleDb) noexcept;

private:
  int m_cachedOrder = -1;
  double m_cachedRippleDb = 0.0;
};

// Shelf of gain gainDb with ripple r dB in the shelf (type I's ripple; type II passes its stop-band figure). A ripple
// at or above |gainDb| is limited to |gainDb| / 2, where the shelf is still well formed; gain 0 is flat.
class AnalogLowShelf : public PoleZeroLayout
{
public:
  AnalogLowShelf() noexcept : PoleZeroLayout(kMaxFamilyOrder) { SetNormal(doublePi, 1.0); }
  void Make(int order, double gainDb, double r) noexcept;

private:
  int m_cachedOrder = -1;
  double m_cachedGainDb = 0.0;
  double m_cachedR = 0.0;
};
} // namespace ChebyshevI

namespace ChebyshevII
{
// Stop band at least stopBandDb down from the edge Omega = 1; DC gain 1.
class AnalogLowPass : public PoleZeroLayout
{
public:
  AnalogLowPass() noexcept : PoleZeroLayout(kMaxFamilyOrder) { SetNormal(0.0, 1.0); }
  void Make(int order, double stopBandDb) noexcept;

private:
  int m_cachedOrder = -1;
  double m_cachedStopBandDb = 0.0;
};

using AnalogLowShelf = ChebyshevI::AnalogLowShelf;
} // namespace ChebyshevII

namespace chebyshev_detail
{
// The designs of one family; `r` is rippleDb (type I) or stopBandDb (type II), and must be > 0.
inline bool ValidR(double r) noexcept
{
  return std::isfinite(r) && r > 0.0;
}

template <class LowPassProto> using LowPassBase = CutoffDesign<LowPassProto, false, &ValidR, double>;
template <class LowPassProto> using HighPassBase = CutoffDesign<LowPassProto, true, &ValidR, double>;
template <class LowPassProto> using BandPassBase = BandDesign<LowPassProto, false, &ValidR, double>;
template <class LowPassProto> using BandStopBase = BandDesign<LowPassProto, true, &ValidR, double>;

class ShelfBase : public PrototypeDesign<ChebyshevI::AnalogLowShelf>
{
protected:
  ShelfBase(int maxOrder, bool band) noexcept : PrototypeDesign(maxOrder, band) {}
  bool Prepare(int order, double sampleRate, double frequency, double gainDb, double r) noexcept
  {
    if (!Valid(sampleRate, frequency) || !std::isfinite(gainDb) || !ValidR(r)) return false;
    m_proto.Make(ClampOrder(order), gainDb, r);
    return true;
  }
};

class LowShelfBase : public ShelfBase
{
public:
  bool Setup(int order, double sampleRate, double cutoffFrequency, double gainDb, double r) noexcept
  {
    return Prepare(order, sampleRate, cutoffFrequency, gainDb, r) && FinishLowPass(sampleRate, cutoffFrequency);
  }

protected:
  explicit LowShelfBase(int maxOrder) noexcept : ShelfBase(maxOrder, false) {}
};

class HighShelfBase : public ShelfBase
{
public:
  bool Setup(int order, double sampleRate, double cutoffFrequency, double gainDb, double r) noexcept
  {
    return Prepare(order, sampleRate, cutoffFrequency, gainDb, r) && FinishHighPass(sampleRate, cutoffFrequency);
  }

protected:
  explicit HighShelfBase(int maxOrder) noexcept : ShelfBase(maxOrder, false) {}
};

class BandShelfBase : public ShelfBase
{
public:
  bool Setup(int order, double sampleRate, double centerFrequency, double widthFrequency, double gainDb,
             double r) noexcept
  {
    return ValidWidth(widthFrequency) && Prepare(order, sampleRate, centerFrequency, gainDb, r) &&
           FinishBandShelf(sampleRate, centerFrequency, widthFrequency);
  }

protected:
  explicit BandShelfBase(int maxOrder) noexcept : ShelfBase(maxOrder, true) {}
};
} // namespace chebyshev_detail

namespace ChebyshevI
{
// Setups: LowPass/HighPass(order, fs, f, rippleDb); BandPass/BandStop(order, fs, f, width, rippleDb);
// LowShelf/HighShelf(order, fs, f, gainDb, rippleDb); BandShelf(order, fs, f, width, gainDb, rippleDb).
template <int MaxOrder> using LowPass = OrderOf<chebyshev_detail::LowPassBase<AnalogLowPass>, MaxOrder>;
template <int MaxOrder> using HighPass = OrderOf<chebyshev_detail::HighPassBase<AnalogLowPass>, MaxOrder>;
template <int MaxOrder> using BandPass = OrderOf<chebyshev_detail::BandPassBase<AnalogLowPass>, MaxOrder>;
template <int MaxOrder> using BandStop = OrderOf<chebyshev_detail::BandStopBase<AnalogLowPass>, MaxOrder>;
template <int MaxOrder> using LowShelf = OrderOf<chebyshev_detail::LowShelfBase, MaxOrder>;
template <int MaxOrder> using HighShelf = OrderOf<chebyshev_detail::HighShelfBase, MaxOrder>;
template <int MaxOrder> using BandShelf = OrderOf<chebyshev_detail::BandShelfBase, MaxOrder>;
} // namespace ChebyshevI

namespace ChebyshevII
{
// As ChebyshevI, with stopBandDb in place of rippleDb.
template <int MaxOrder> using LowPass = OrderOf<chebyshev_detail::LowPassBase<AnalogLowPass>, MaxOrder>;
template <int MaxOrder> using HighPass = OrderOf<chebyshev_detail::HighPassBase<AnalogLowPass>, MaxOrder>;
template <int MaxOrder> using BandPass = OrderOf<chebyshev_detail::BandPassBase<AnalogLowPass>, MaxOrder>;
template <int MaxOrder> using BandStop = OrderOf<chebyshev_detail::BandStopBase<AnalogLowPass>, MaxOrder>;
template <int MaxOrder> using LowShelf = OrderOf<chebyshev_detail::LowShelfBase, MaxOrder>;
template <int MaxOrder> using HighShelf = OrderOf<chebyshev_detail::HighShelfBase, MaxOrder>;
template <int MaxOrder> using BandShelf = OrderOf<chebyshev_detail::BandShelfBase, MaxOrder>;
} // namespace ChebyshevII
} // namespace Dsp
