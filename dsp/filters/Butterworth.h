#pragma once
// Butterworth designs: low-pass, high-pass and shelves by cut-off, band designs by centre and Q (log-symmetric
// edges fc / (1 + 1/Q) and fc (1 + 1/Q)) and by centre and width, all up to order MaxOrder <= 16.
//
// Dsp::Butterworth::LowPass<16> and friends are the design objects (Setup); Dsp::Butterworth::Design::LowPass<16>
// and friends add the parameter block interface, for use as Dsp::FilterDesign<Dsp::Butterworth::Design::...<16>>.

#include "dsp/filters/Design.h"
#include "dsp/filters/Filter.h"
#include "dsp/filters/ParamDesign.h"
#include "dsp/filters/Params.h"

namespace Dsp::Butterworth
{
constexpr int kMaxOrder = 16;

// Analog low-pass prototype of order n: poles on the unit circle in the left half-plane, zeros at infinity;
// normal point 0, gain 1. Rebuilt only when the order changes.
class AnalogLowPass : public PoleZeroLayout
{
public:
  AnalogLowPass() noexcept;
  void Make(int order) noexcept;
  int GetBuildCount() const noexcept { return m_builds; }

private:
  int m_cachedOrder = -1;
  int m_builds = 0;
};

// Analog low-shelf prototype of order n and gain gainDb: gain G = 10^(gainDb/20) at s = 0 and 1 towards infinity;
// normal point pi, gain 1. Rebuilt only when the order or the gain changes.
class AnalogLowShelf : public PoleZeroLayout
{
public:
  AnalogLowShelf() noexcept;
  void Make(int order, double gainDb) noexcept;
  int GetBuildCount() const noexcept { return m_builds; }

private:
  int m_cachedOrder = -1;
  double m_cachedGainDb = 0.0;
  int m_builds = 0;
};

// Every Setup clamps the order to 1 .. MaxOrder and the frequency below Nyquist, and returns false (keeping the
// previous design) when the sample rate, a frequency, Q or the gain is not finite, or Q or the rate is <= 0, or the
// coefficients come out not finite.

class LowPassBase : public CascadeDesign
{
public:
  bool Setup(int order, double sampleRate, double cutoffFrequency) noexcept;
  const AnalogLowPass& GetPrototype() const noexcept { return m_analog; }

protected:
  explicit LowPassBase(int maxOrder) noexcept;
  int m_maxOrder;
  AnalogLowPass m_analog;
};

class HighPassBase : public LowPassBase
{
public:
  bool Setup(int order, double sampleRate, double cutoffFrequency) noexcept;

protected:
  using LowPassBase::LowPassBase;
};

class LowShelfBase : public CascadeDesign
{
public:
  bool Setup(int order, double sampleRate, double cutoffFrequency, double gainDb) noexcept;
  const AnalogLowShelf& GetPrototype() const noexcept { return m_analog; }

protected:
  explicit LowShelfBase(int maxOrder, int digitalPolesPerOrder = 1) noexcept;
  int m_maxOrder;
  AnalogLowShelf m_analog;
};

class HighShelfBase : public LowShelfBase
{
public:
  bool Setup(int order, double sampleRate, double cutoffFrequency, double gainDb) noexcept;

protected:
  using LowShelfBase::LowShelfBase;
};

// Band designs: order n gives 2n poles (n two-pole stages).
class BandPass1Base : public CascadeDesign
{
public:
  bool Setup(int order, double sampleRate, double centerFrequency, double q) noexcept;
  // Centre and width in Hz (edges 2 pi fc - pi w and + 2 pi w, normalised).
  bool SetupWidth(int order, double sampleRate, double centerFrequency, double widthFrequency) noexcept;

protected:
  explicit BandPass1Base(int maxOrder) noexcept;
  int m_maxOrder;
  AnalogLowPass m_analog;
};

class BandStop1Base : public BandPass1Base
{
public:
  bool Setup(int order, double sampleRate, double centerFrequency, double q) noexcept;
  bool SetupWidth(int order, double sampleRate, double centerFrequency, double widthFrequency) noexcept;

protected:
  using BandPass1Base::BandPass1Base;
};

// gainDb at the centre, 0 dB at the far end of the spectrum (Nyquist when centre / fs < 0.25, else DC).
class BandShelf1Base : public LowShelfBase
{
public:
  bool Setup(int order, double sampleRate, double centerFrequency, double q, double gainDb) noexcept;
  bool SetupWidth(int order, double sampleRate, double centerFrequency, double widthFrequency, double gainDb) noexcept;

protected:
  explicit BandShelf1Base(int maxOrder) noexcept : LowShelfBase(maxOrder, 2) {}
};

template <int MaxOrder> class LowPass : public LowPassBase
{
  static_assert(MaxOrder >= 1 && MaxOrder <= kMaxOrder);

public:
  LowPass() noexcept : LowPassBase(MaxOrder) {}
};

template <int MaxOrder> class HighPass : public HighPassBase
{
  static_assert(MaxOrder >= 1 && MaxOrder <= kMaxOrder);

public:
  HighPass() noexcept : HighPassBase(MaxOrder) {}
};

template <int MaxOrder> class LowShelf : public LowShelfBase
{
  static_assert(MaxOrder >= 1 && MaxOrder <= kMaxOrder);

public:
  LowShelf() noexcept : LowShelfBase(MaxOrder) {}
};

template <int MaxOrder> class HighShelf : public HighShelfBase
{
  static_assert(MaxOrder >= 1 && MaxOrder <= kMaxOrder);

public:
  HighShelf() noexcept : HighShelfBase(MaxOrder) {}
};

template <int MaxOrder> class BandPass1 : public BandPass1Base
{
  static_assert(MaxOrder >= 1 && MaxOrder <= kMaxOrder);

public:
  BandPass1() noexcept : BandPass1Base(MaxOrder) {}
};

template <int MaxOrder> class BandStop1 : public BandStop1Base
{
  static_assert(MaxOrder >= 1 && MaxOrder <= kMaxOrder);

public:
  BandStop1() noexcept : BandStop1Base(MaxOrder) {}
};

template <int MaxOrder> class BandShelf1 : public BandShelf1Base
{
  static_assert(MaxOrder >= 1 && MaxOrder <= kMaxOrder);

public:
  BandShelf1() noexcept : BandShelf1Base(MaxOrder) {}
};

// Centre-and-width band designs (width in Hz).
template <int MaxOrder> class BandPass : public BandPass1<MaxOrder>
{
public:
  bool Setup(int order, double sampleRate, double centerFrequency, double widthFrequency) noexcept
  {
    return this->SetupWidth(order, sampleRate, centerFrequency, widthFrequency);
  }
};
template <int MaxOrder> class BandStop : public BandStop1<MaxOrder>
{
public:
  bool Setup(int order, double sampleRate, double centerFrequency, double widthFrequency) noexcept
  {
    return this->SetupWidth(order, sampleRate, centerFrequency, widthFrequency);
  }
};
template <int MaxOrder> class BandShelf : public BandShelf1<MaxOrder>
{
public:
  bool Setup(int order, double sampleRate, double centerFrequency, double widthFrequency, double gainDb) noexcept
  {
    return this->SetupWidth(order, sampleRate, centerFrequency, widthFrequency, gainDb);
  }
};

// The parameter-block designs. The block: p[0] sample rate (Hz), p[1] order (truncated), p[2] cut-off or centre
// (Hz), then p[3] shelf gain (dB) for LowShelf/HighShelf or Q for the band designs, p[4] gain (dB) for BandShelf1.
namespace Design
{
template <int MaxOrder>
using LowPass = OrderedParamDesign<Butterworth::LowPass<MaxOrder>, MaxOrder, FilterKind::LowPass,
                                   "Butterworth Low Pass", false, ParamId::Frequency>;
template <int MaxOrder>
using HighPass = OrderedParamDesign<Butterworth::HighPass<MaxOrder>, MaxOrder, FilterKind::HighPass,
                                    "Butterworth High Pass", false, ParamId::Frequency>;
template <int MaxOrder>
using LowShelf = OrderedParamDesign<Butterworth::LowShelf<MaxOrder>, MaxOrder, FilterKind::LowShelf,
                                    "Butterworth Low Shelf", false, ParamId::Frequency, ParamId::Gain>;
template <int MaxOrder>
using HighShelf = OrderedParamDesign<Butterworth::HighShelf<MaxOrder>, MaxOrder, FilterKind::HighShelf,
                                     "Butterworth High Shelf", false, ParamId::Frequency, ParamId::Gain>;
// The Q designs report kind 1 (high-pass) like the library always has; nothing reads the kind of band designs.
template <int MaxOrder>
using BandPass1 = OrderedParamDesign<Butterworth::BandPass1<MaxOrder>, MaxOrder, FilterKind::HighPass,
                                     "Butterworth Band Pass", true, ParamId::Frequency, ParamId::BandwidthHz>;
template <int MaxOrder>
using BandStop1 = OrderedParamDesign<Butterworth::BandStop1<MaxOrder>, MaxOrder, FilterKind::HighPass,
                                     "Butterworth Band Stop", true, ParamId::Frequency, ParamId::BandwidthHz>;
template <int MaxOrder>
using BandShelf1 =
    OrderedParamDesign<Butterworth::BandShelf1<MaxOrder>, MaxOrder, FilterKind::BandShelf, "Butterworth Band Shelf",
                       true, ParamId::Frequency, ParamId::BandwidthHz, ParamId::Gain>;
} // namespace Design
} // namespace Dsp::Butterworth
