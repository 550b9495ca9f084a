#pragma once
// Bessel designs: poles at the roots of the reverse Bessel polynomial (delay-normalised prototype), found with
// the root finder. Setups may throw std::logic_error("laguerre failed") from the root finder.

#include "dsp/filters/FamilyDesign.h"
#include "dsp/filters/RootFinder.h"

namespace Dsp::Bessel
{
// Coefficient k (k = 0 .. n) of the reverse Bessel polynomial of order n: (2n - k)! / (2^(n - k) k! (n - k)!).
double ReverseBesselCoefficient(int n, int k) noexcept;

class AnalogLowPass : public PoleZeroLayout
{
public:
  AnalogLowPass() noexcept : PoleZeroLayout(kMaxFamilyOrder) { SetNormal(0.0, 1.0); }
  // Cached by order.
  void Make(int order, RootFinder& solver);

private:
  int m_cachedOrder = -1;
};

// Zeros at the roots of the polynomial with its constant coefficient multiplied by 10^(gainDb / 20).
class AnalogLowShelf : public PoleZeroLayout
{
public:
  AnalogLowShelf() noexcept : PoleZeroLayout(kMaxFamilyOrder) { SetNormal(doublePi, 1.0); }
  // Cached by order and gain.
  void Make(int order, double gainDb, RootFinder& solver);

private:
  int m_cachedOrder = -1;
  double m_cachedGainDb = 0.0;
};

using LowPassBase =
    OwnWorkspace<CutoffDesign<AnalogLowPass, false, &AnyWorkspace<RootFinder>, RootFinder&>, RootFinder>;
using HighPassBase =
    OwnWorkspace<CutoffDesign<AnalogLowPass, true, &AnyWorkspace<RootFinder>, RootFinder&>, RootFinder>;
using BandPassBase = OwnWorkspace<BandDesign<AnalogLowPass, false, &AnyWorkspace<RootFinder>, RootFinder&>, RootFinder>;
using BandStopBase = OwnWorkspace<BandDesign<AnalogLowPass, true, &AnyWorkspace<RootFinder>, RootFinder&>, RootFinder>;

class LowShelfBase : public PrototypeDesign<AnalogLowShelf>
{
public:
  bool Setup(int order, double sampleRate, double cutoffFrequency, double gainDb, RootFinder& solver);
  bool Setup(int order, double sampleRate, double cutoffFrequency, double gainDb)
  {
    return Setup(order, sampleRate, cutoffFrequency, gainDb, m_solver);
  }

protected:
  explicit LowShelfBase(int maxOrder) noexcept : PrototypeDesign(maxOrder, false) {}
  RootFinder m_solver;
};

template <int MaxOrder> using LowPass = OrderOf<LowPassBase, MaxOrder>;
template <int MaxOrder> using HighPass = OrderOf<HighPassBase, MaxOrder>;
template <int MaxOrder> using BandPass = OrderOf<BandPassBase, MaxOrder>;
template <int MaxOrder> using BandStop = OrderOf<BandStopBase, MaxOrder>;
template <int MaxOrder> using LowShelf = OrderOf<LowShelfBase, MaxOrder>;
} // namespace Dsp::Bessel
