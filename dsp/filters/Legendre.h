#pragma once
// Legendre (optimum-L) designs: the steepest cut-off with a monotonic pass band; -3 dB at the cut-off.
// |H(j w)|^2 = 1 / (1 + L_n(w^2)) with the optimum-L polynomial L_n built from Legendre polynomials.

#include "dsp/filters/FamilyDesign.h"
#include "dsp/filters/RootFinder.h"

namespace Dsp::Legendre
{
// Work arrays for building the optimum-L polynomial and solving for its roots.
class WorkspaceBase
{
public:
  static constexpr int kMaxOrder = kMaxFamilyOrder;
  // Fills `out` (n + 1 entries, out[j] multiplies w^(2j)) with the coefficients of L_n(w^2), 1 <= n <= 16.
  void OptimumL(int order, double* out) noexcept;
  RootFinder& GetRootFinder() noexcept { return m_solver; }

private:
  double m_legendre[kMaxOrder + 1][kMaxOrder + 1] = {}; // P_i(x), coefficient of x^j at [i][j]
  double m_work[2 * kMaxOrder + 2] = {};
  double m_square[2 * kMaxOrder + 2] = {};
  RootFinder m_solver;
};

class AnalogLowPass : public PoleZeroLayout
{
public:
  AnalogLowPass() noexcept : PoleZeroLayout(kMaxFamilyOrder) { SetNormal(0.0, 1.0); }
  // Cached by order. May throw std::logic_error("laguerre failed").
  void Make(int order, WorkspaceBase& work);

private:
  int m_cachedOrder = -1;
};

using LowPassBase =
    OwnWorkspace<CutoffDesign<AnalogLowPass, false, &AnyWorkspace<WorkspaceBase>, WorkspaceBase&>, WorkspaceBase>;
using HighPassBase =
    OwnWorkspace<CutoffDesign<AnalogLowPass, true, &AnyWorkspace<WorkspaceBase>, WorkspaceBase&>, WorkspaceBase>;
using BandPassBase =
    OwnWorkspace<BandDesign<AnalogLowPass, false, &AnyWorkspace<WorkspaceBase>, WorkspaceBase&>, WorkspaceBase>;
using BandStopBase =
    OwnWorkspace<BandDesign<AnalogLowPass, true, &AnyWorkspace<WorkspaceBase>, WorkspaceBase&>, WorkspaceBase>;

template <int MaxOrder> using LowPass = OrderOf<LowPassBase, MaxOrder>;
template <int MaxOrder> using HighPass = OrderOf<HighPassBase, MaxOrder>;
template <int MaxOrder> using BandPass = OrderOf<BandPassBase, MaxOrder>;
template <int MaxOrder> using BandStop = OrderOf<BandStopBase, MaxOrder>;
} // namespace Dsp::Legendre
