#pragma once
// Building blocks of the design families: a design that runs an analog prototype and one transform, the standard
// cut-off and band designs built on it, the template that fixes a design's maximum order, and a filter that adds
// processing state to any design.

#include <algorithm>
#include <utility>

#include "dsp/filters/Design.h"
#include "dsp/filters/State.h"
#include "dsp/filters/Transforms.h"

namespace Dsp
{
constexpr int kMaxFamilyOrder = 16;

// Runs a prototype (a PoleZeroLayout with its own Make) and then a transform. Low-pass-like designs of order n have
// n poles; band designs 2n.
template <class Prototype> class PrototypeDesign : public CascadeDesign
{
public:
  const Prototype& GetPrototype() const noexcept { return m_proto; }

protected:
  PrototypeDesign(int maxOrder, bool band) noexcept
      : CascadeDesign(band ? maxOrder : (maxOrder + 1) / 2, band ? 2 * maxOrder : maxOrder), m_maxOrder(maxOrder)
  {
  }

  int ClampOrder(int order) const noexcept { return std::clamp(order, 1, m_maxOrder); }
  static bool Valid(double sampleRate, double frequency) noexcept
  {
    return IsValidSampleRate(sampleRate) && std::isfinite(frequency);
  }
  static bool ValidWidth(double widthHz) noexcept { return std::isfinite(widthHz) && widthHz > 0.0; }

  bool FinishLowPass(double sampleRate, double frequency) noexcept
  {
    PoleZeroLayout digital = NewLayout();
    LowPassTransform(NormalizedFrequency(frequency, sampleRate), digital, m_proto);
    return Commit(digital);
  }
  bool FinishHighPass(double sampleRate, double frequency) noexcept
  {
    PoleZeroLayout digital = NewLayout();
    HighPassTransform(NormalizedFrequency(frequency, sampleRate), digital, m_proto);
    return Commit(digital);
  }
  bool FinishBandPass(double sampleRate, double centre, double width) noexcept
  {
    PoleZeroLayout digital = NewLayout();
    return BandPassTransform(NormalizedFrequency(centre, sampleRate), width / sampleRate, digital, m_proto) &&
           Commit(digital);
  }
  bool FinishBandStop(double sampleRate, double centre, double width) noexcept
  {
    PoleZeroLayout digital = NewLayout();
    return BandStopTransform(NormalizedFrequency(centre, sampleRate), width / sampleRate, digital, m_proto) &&
           Commit(digital);
  }
  // Band pass of a shelf prototype, normalised to 0 dB at the far end from the band.
  bool FinishBandShelf(double sampleRate, double centre, double width) noexcept
  {
    PoleZeroLayout digital = NewLayout();
    const double fc = NormalizedFrequency(centre, sampleRate);
    if (!BandPassTransform(fc, width / sampleRate, digital, m_proto)) return false;
    digital.SetNormal(fc < 0.25 ? doublePi : 0.0, 1.0);
    return Commit(digital);
  }

  int m_maxOrder;
  Prototype m_proto;
};

// The standard designs of a family: cut-off (low-pass, or high-pass when High) and band (band-pass, or band-stop
// when Stop). Setup checks the frequencies and the shape arguments (ValidShape(shape...): ripple, stop band,
// workspace, ...), makes the prototype with Make(order, shape...) and transforms it; it is noexcept where Make is.
template <class Prototype, bool High, auto ValidShape, class... Shape>
class CutoffDesign : public PrototypeDesign<Prototype>
{
  static constexpr bool kNoThrow = noexcept(std::declval<Prototype&>().Make(1, std::declval<Shape>()...));

public:
  bool Setup(int order, double sampleRate, double cutoffFrequency, Shape... shape) noexcept(kNoThrow)
  {
    if (!this->Valid(sampleRate, cutoffFrequency) || !ValidShape(shape...)) return false;
    this->m_proto.Make(this->ClampOrder(order), shape...);
    return High ? this->FinishHighPass(sampleRate, cutoffFrequency) : this->FinishLowPass(sampleRate, cutoffFrequency);
  }

protected:
  explicit CutoffDesign(int maxOrder) noexcept : PrototypeDesign<Prototype>(maxOrder, false) {}
};

template <class Prototype, bool Stop, auto ValidShape, class... Shape>
class BandDesign : public PrototypeDesign<Prototype>
{
  static constexpr bool kNoThrow = noexcept(std::declval<Prototype&>().Make(1, std::declval<Shape>()...));

public:
  bool Setup(int order, double sampleRate, double centerFrequency, double widthFrequency,
             Shape... shape) noexcept(kNoThrow)
  {
    if (!this->Valid(sampleRate, centerFrequency) || !this->ValidWidth(widthFrequency) || !ValidShape(shape...))
      return false;
    this->m_proto.Make(this->ClampOrder(order), shape...);
    return Stop ? this->FinishBandStop(sampleRate, centerFrequency, widthFrequency)
                : this->FinishBandPass(sampleRate, centerFrequency, widthFrequency);
  }

protected:
  explicit BandDesign(int maxOrder) noexcept : PrototypeDesign<Prototype>(maxOrder, true) {}
};

// The shape check of prototypes whose only shape argument is a workspace.
template <class Workspace> bool AnyWorkspace(Workspace&) noexcept
{
  return true;
}

// A design whose last Setup argument is a workspace (a root finder): Setup without it uses the design's own.
template <class Base, class Workspace> class OwnWorkspace : public Base
{
public:
  using Base::Setup;
  template <class... Args>
  requires requires(Base& base, Workspace& work) { base.Setup(std::declval<Args>()..., work); }
  bool Setup(Args... args) { return Base::Setup(args..., m_work); }

protected:
  using Base::Base;
  Workspace m_work;
};

// Fixes the maximum order of a design whose constructor takes it: OrderOf<LowPassBase, 16>.
template <class Base, int MaxOrder> class OrderOf : public Base
{
  static_assert(MaxOrder >= 1 && MaxOrder <= kMaxFamilyOrder);

public:
  OrderOf() noexcept : Base(MaxOrder) {}
};

// Any design plus one channel of Direct Form II state: design with Setup, then Process/Reset. Designing keeps the
// state (a state that is no longer finite is cleared by ClearIfNotFinite, which Setup callers may call).
template <class DesignClass, class StateType = DirectFormII> class SimpleFilter : public DesignClass
{
public:
  template <typename Sample> void Process(int numSamples, Sample* samples) noexcept
  {
    m_state.Process(numSamples, samples, this->GetCascade());
  }
  void Reset() noexcept { m_state.Reset(); }
  void ClearIfNotFinite() noexcept
  {
    if (!m_state.IsFinite()) m_state.Reset();
  }
  const StateType& GetState() const noexcept { return m_state; }

private:
  StateType m_state;
};
} // namespace Dsp
