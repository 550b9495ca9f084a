// The plug-in's calls into its editor that follow parameter changes: the display settings pushed into the spectrum
// control, the choice of the EQ curves it shows, and the other refreshers a change asks for.

#include "editor/SpectrumSync.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "display/IVSpectrumControlExt.h"
#include "editor/ControlSync.h"
#include "editor/EditorLayout.h"
#include "platform/igraphics/IGraphics.h"
#include "plugin/Korlin4.h"

namespace
{
// The spectrum control of a built editor, or null.
SpectrumControl* EditorSpectrum(Korlin4& plug)
{
  IGraphics* ui = plug.GetUI();
  if (!ui || !plug.mEditorBuilt || ui->NControls() == 0) return nullptr;
  return dynamic_cast<SpectrumControl*>(ui->GetControlWithTag(kCtrlTagSpectrum));
}

// Release time in ms of each "Analyzer Update Speed" entry; the last one ("AVG") is an average.
constexpr std::array<float, 6> kAnalyzerSpeedMs = {10.f, 40.f, 80.f, 150.f, 250.f, 10000.f};

struct CurveStyle
{
  int curveType;
  int bandsPerOctave;
};
// "Spectrum Curve Type": smoothed, ISO smoothed, raw, then the bar styles by bands per octave.
constexpr std::array<CurveStyle, 8> kCurveStyles = {
    {{0, 12}, {1, 12}, {2, 12}, {3, 6}, {3, 12}, {3, 24}, {3, 36}, {3, 48}}};

constexpr int kMinFftSize = 4096;
constexpr int kNumFftSizes = 4; // 4096, 8192, 16384, 32768
} // namespace

void SyncSpectrumControl(Korlin4& plug)
{
  SpectrumControl* s = EditorSpectrum(plug);
  if (!s) return;
  const bool hostBypass = plug.GetBypassed();
  const bool bypassed = plug.mFilterBypass == 1 || hostBypass;

  const IColor curveColors[3] = {IColor(255, 70, 70, 70), IColor(255, 100, 127, 100), IColor(255, 100, 100, 127)};
  for (size_t c = 0; c < s->mCurveColor.size() && c < 3; ++c)
  {
    s->mCurveColor[c] = curveColors[c];
    s->mMaxColor[c] = curveColors[c].WithAlpha(127);
  }

  s->mShowPre = plug.mPreFilterSpectrum == 1;
  s->UpdateAnalyzerChannels();
  s->mShowPost = plug.mPostFilterSpectrum == 1;
  s->UpdateAnalyzerChannels();
  s->mShowResponse = plug.mShowFilterResponse == 1;
  s->mShowAll = plug.mShowCurveAll != 0;
  s->mShowLeft = plug.mShowCurveLeft != 0;
  s->mShowRight = plug.mShowCurveRight != 0;
  s->mShowMid = plug.mShowCurveMid != 0;
  s->mShowSide = plug.mShowCurveSide != 0;
  s->mShowBandCurves = plug.mShowAddEQCurves == 1;
  s->mShowEqInfo = plug.mShowEQInfo == 1;
  s->mShowReference = plug.mShowReference == 1;
  s->mRefAGV = static_cast<float>(plug.mRefAGV);

  s->SetAnalyzerSpeed(kAnalyzerSpeedMs[0]);
  if (plug.mAnalyzerUpdateSpeed >= 0 && plug.mAnalyzerUpdateSpeed < static_cast<int>(kAnalyzerSpeedMs.size()))
    s->SetAnalyzerSpeed(kAnalyzerSpeedMs[static_cast<size_t>(plug.mAnalyzerUpdateSpeed)]);

  s->mSlope = static_cast<float>(plug.mAnalyzerSlope);
  s->mShowMax = plug.mShowMax == 1;
  const CurveStyle style =
      plug.mSpectrumCurveType >= 0 && plug.mSpectrumCurveType < static_cast<int>(kCurveStyles.size())
          ? kCurveStyles[static_cast<size_t>(plug.mSpectrumCurveType)]
          : CurveStyle{1, 12};
  s->mCurveType = style.curveType;
  s->mBandsPerOctave = style.bandsPerOctave;
  s->mSpectrogramMode = plug.mSpectrogramModeInplace;

  s->mShowSpectrogram = plug.mShowSpectrogram == 1;
  // The spectrogram wants each row to show its own block; the curves want smoothing.
  s->mAnalyzer.mAttackMs = s->mShowSpectrogram ? 0.f : 5.f;
  s->mAnalyzer.mReleaseMs = s->mShowSpectrogram ? 1.f : s->mAnalyzerSpeedMs;
  s->mAnalyzer.UpdateBallistics();
  s->UpdateAnalyzerChannels();

  s->mColorSet = plug.mSpectrogramColorSet;
  s->mColorInverted = plug.mSpectrogramColorInverted != 0;
  s->mShowGrid = plug.mShowAnalyzerGrid == 1;
  s->mCheatSheetIdx = plug.mEQCheatSheet;
  s->mBinding.mSelectedBand = plug.mSelectedBand;
  if (plug.mAnalyzerResolution >= 0 && plug.mAnalyzerResolution < kNumFftSizes)
    s->SetFftSize(kMinFftSize << plug.mAnalyzerResolution);
  s->mEqBypassed = bypassed;
  if (plug.mEditorState) plug.mEditorState->mHostBypassShown = hostBypass;
  s->SetDirty(false, kNoValIdx);
}

void FollowHostBypass(Korlin4& plug)
{
  // The host's switch is a flag the format wrapper sets on whatever thread the host uses, and no parameter change
  // reports it: each tick compares it with what the display last showed, and only a change costs more.
  const bool hostBypass = plug.GetBypassed();
  if (!plug.mEditorState || hostBypass == plug.mEditorState->mHostBypassShown) return;
  plug.mEditorState->mHostBypassShown = hostBypass;
  // The filter bypass mirror changes under the lock on other threads.
  ScopedLock lock(plug.mProcessLock);
  if (SpectrumControl* s = EditorSpectrum(plug))
  {
    s->mEqBypassed = plug.mFilterBypass == 1 || hostBypass;
    s->SetDirty(false, kNoValIdx);
  }
}

void UpdateShownCurves(Korlin4& plug, int band)
{
  SpectrumControl* s = EditorSpectrum(plug);
  if (!s) return;
  // All, Left, Right, Mid, Side: indexed by a band's channel mode.
  std::array<int, kNumChannelModes> show{};
  auto channelOf = [&plug](int b)
  { return static_cast<size_t>(std::clamp(plug.mBandChMode[b], 0, kNumChannelModes - 1)); };
  if (plug.mShowOnlySelectedCurve != 0)
  {
    if (band >= 0 && band < kNumBands)
    {
      if (plug.mBandActive[band] == 0) return; // a band that is off leaves the curves as they are
      show[channelOf(band)] = 1;
    }
  }
  else
  {
    bool anyActive = false;
    for (int b = 0; b < kNumBands; ++b)
      if (plug.mBandActive[b] != 0)
      {
        show[channelOf(b)] = 1;
        anyActive = true;
      }
    if (!anyActive) show[kChannelAll] = 1;
  }

  int* const mirrors[kNumChannelModes] = {&plug.mShowCurveAll, &plug.mShowCurveLeft, &plug.mShowCurveRight,
                                          &plug.mShowCurveMid, &plug.mShowCurveSide};
  for (int c = 0; c < kNumChannelModes; ++c)
  {
    plug.SetIntParamIfChanged(kShowCurveAll + c, show[static_cast<size_t>(c)]);
    // The parameter handler does not run for these: the mirrors follow here, so that the next synchronisation of
    // the display keeps the flags.
    *mirrors[c] = show[static_cast<size_t>(c)];
  }
  s->mShowAll = show[kChannelAll] != 0;
  s->mShowLeft = show[kChannelLeft] != 0;
  s->mShowRight = show[kChannelRight] != 0;
  s->mShowMid = show[kChannelMid] != 0;
  s->mShowSide = show[kChannelSide] != 0;
  s->SetDirty(false, kNoValIdx);
}

void SyncEditorNow(Korlin4& plug, unsigned what, int band)
{
  // The band controls and the curve flags first: the display synchronisation reads the curve mirrors.
  if (what & Korlin4::kSyncBandCtrls) UpdateAllBandCtrlsForType(plug);
  if (what & Korlin4::kSyncShownCurves) UpdateShownCurves(plug, band);
  if (what & Korlin4::kSyncViewState) UpdateGuiViewState(plug);
  if (what & Korlin4::kSyncTooltips)
    if (IGraphics* ui = plug.GetUI()) ui->EnableTooltips(plug.mToggleTooltips > 0);
  if (what & Korlin4::kSyncResetAnalyzer)
    if (SpectrumControl* s = EditorSpectrum(plug)) s->mAnalyzer.Reset();
  if (what & Korlin4::kSyncSpectrum)
  {
    SyncSpectrumControl(plug);
    // The band strip shows the selected band as the display does, whichever of the parameters a restore brought in
    // first.
    UpdateSelectedBandFrame(plug);
  }
}
