// Parameter changes: the source gate, the mirrors, band re-designs, the oversampling and filter-mode switches and
// the latency report.

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "plugin/Korlin4.h"

namespace
{
double RoundTo(double value, int decimals)
{
  const double scale = std::pow(10.0, decimals);
  return std::floor(value * scale + 0.5) / scale;
}

// Parameters whose every change is copied into the spectrum display (the analyser resolution only when it changes).
// clang-format off
constexpr std::array<int, 25> kSpectrumSettingParams = {
    kFilterBypass, kAnalyzerSlope, kPreFilterSpectrum, kPostFilterSpectrum, kShowReference, kRefAGV,
    kShowAnalyzerGrid, kShowAddEQCurves, kEQCheatSheet, kShowCurveAll, kShowCurveLeft, kShowCurveRight,
    kShowCurveMid, kShowCurveSide, kSpectrumCurveType, kShowOnlySelectedCurve, kShowMax, kSpectrogramModeInplace,
    kShowEQInfo, kShowSpectrogram, kSpectrogramColorSet, kSpectrogramColorInverted, kAnalyzerUpdateSpeed,
    kShowFilterResponse, kCurrentFilterNr};
// clang-format on

// Editor actions that read or write files.
bool IsFileAction(int action)
{
  switch (action)
  {
  case kExportPresetTextAction:
  case kLoadPresetAction:
  case kSavePresetAction:
  case kSaveDefaultPresetAction:
  case kRescanUserPresetsAction:
  case kSaveReferenceAction:
  case kLoadReferenceAction:
    return true;
  default:
    return false;
  }
}

// Hosts that take a new latency from the parameter change itself.
bool ReportsLatencyAtOnce(int host, int hostVersion)
{
  switch (host)
  {
  case 7:  // FL Studio
  case 21: // Logic Pro
  case 22: // GarageBand
  case 26: // Studio One
  case 38: // Waveform
  case 45: // Sadie
    return true;
  case 9: // Ableton Live
    return hostVersion == 0;
  default:
    return false;
  }
}
} // namespace

void Korlin4::OnParamChange(int paramIdx, EParamSource source, int /*sampleOffset*/)
{
  switch (source)
  {
  case kUI:
    if (paramIdx >= kNumParams)
    {
      // Action codes: the action fills the work flags, then the closing steps run as for a parameter.
      bool redesignProcessing = false;
      bool redesignDisplay = false;
      int band = -1;
      // An action changes mirrors as a parameter change does and holds the lock throughout; one that reads or
      // writes files keeps the audio thread out of its wait (the values it loads take the lock as they apply).
      std::unique_lock<CriticalSection> lock(mProcessLock, std::defer_lock);
      if (!IsFileAction(paramIdx))
        lock.lock();
      HandleUIAction(paramIdx, redesignProcessing, redesignDisplay, band);
      if (!lock.owns_lock())
        lock.lock();
      CloseParamChange(redesignProcessing, redesignDisplay, band);
      return;
    }
    RecordEditorUndoStep(paramIdx);
    break;
  case kReset:
  case kPresetRecall:
    break;
  case kHost:
  {
    const IParam* param = paramIdx >= 0 && paramIdx < kNumParams ? GetParam(paramIdx) : nullptr;
    if (!param || !param->GetCanAutomate())
      return;
    break;
  }
  default:
    return;
  }

  // The mirrors, the designs and the closing steps change as one step for the other threads (the framework's paths
  // hold the lock already; it is recursive).
  ScopedLock lock(mProcessLock);
  // Per-call work flags: locals, because an action may re-enter OnParamChange.
  bool redesignProcessing = false;
  bool redesignDisplay = false;
  int band = -1;
  if (IsBandParam(paramIdx))
  {
    OnBandParamChange(paramIdx, source, redesignProcessing, redesignDisplay, band);
    // Only this band's settings changed: the other bands' designs would come out as they are.
    CloseParamChange(redesignProcessing, redesignDisplay, band, BandOfParam(paramIdx));
    return;
  }
  if (paramIdx >= 0 && paramIdx < kNumParams)
    OnGlobalParamChange(paramIdx, source, redesignProcessing, redesignDisplay);
  CloseParamChange(redesignProcessing, redesignDisplay, band);
}

void Korlin4::OnParamReset(EParamSource source)
{
  ++mRecallDepth;
  IPlugWrapperBase::OnParamReset(source);
  --mRecallDepth;
  // What the recall changed is designed and built once, now: the bands, then a new path for a new mode or factor
  // (with its kernels), else the kernels of the recalled bands.
  ScopedLock lock(mProcessLock);
  for (int b = 0; b < kNumBands; ++b)
  {
    if (mRecallDesigns & (1u << b))
      DesignProcessingBand(b);
    if (mRecallDisplayDesigns & (1u << b))
      DesignDisplayBand(b);
  }
  mRecallDesigns = mRecallDisplayDesigns = 0;
  if (mSwitchAfterRecall)
    RequestSwitch();
  else
    RequestFIRRebuild();
}

void Korlin4::SetParamIfChanged(int paramIdx, double value) { SetDoubleParamIfChanged(paramIdx, value); }

void Korlin4::SetIntParamIfChanged(int paramIdx, int value)
{
  IParam* param = GetParam(paramIdx);
  if (!param || static_cast<int>(param->Value()) == value)
    return;
  SetParameterValue(paramIdx, param->ToNormalized(value), false);
  SendParameterValueFromDelegate(paramIdx, value, false);
}

void Korlin4::SetDoubleParamIfChanged(int paramIdx, double value)
{
  IParam* param = GetParam(paramIdx);
  // A value computed from audio (the frozen loudness gain) must never reach the host or a saved state as NaN.
  if (!param || !std::isfinite(value) || param->Value() == value)
    return;
  SetParameterValue(paramIdx, param->ToNormalized(value), false);
  SendParameterValueFromDelegate(paramIdx, value, false);
}

void Korlin4::OnBandParamChange(int paramIdx, EParamSource source, bool& redesignProcessing, bool& redesignDisplay, int& band)
{
  const int b = BandOfParam(paramIdx);
  const double value = GetParam(paramIdx)->Value();
  const int intValue = static_cast<int>(value);
  switch (FieldOfParam(paramIdx))
  {
  case kFilter_Active:
    if (intValue != mBandActive[b])
    {
      mBandActive[b] = intValue;
      redesignProcessing = redesignDisplay = true;
    }
    break;
  case kFilter_Type:
    if (intValue != mBandType[b])
    {
      mBandType[b] = intValue >= 0 && intValue < kNumBandTypes ? intValue : 0;
      redesignProcessing = mBandActive[b] > 0;
      redesignDisplay = true;
    }
    break;
  case kFilter_Source:
    if (intValue != mBandChMode[b])
    {
      mBandChMode[b] = std::clamp(intValue, 0, kNumChannelModes - 1);
      redesignProcessing = mBandActive[b] > 0;
      redesignDisplay = true;
    }
    break;
  case kFilter_Slope:
    if (intValue != mBandSlope[b])
    {
      mBandSlope[b] = intValue;
      redesignProcessing = mBandActive[b] > 0;
      redesignDisplay = true;
    }
    break;
  case kFilter_Gain:
  case kFilter_Freq:
  case kFilter_Q:
  {
    const int field = FieldOfParam(paramIdx);
    double& mirror = field == kFilter_Gain ? mBandGain[b] : field == kFilter_Freq ? mBandFreq[b] : mBandQ[b];
    const double rounded = RoundTo(value, field == kFilter_Gain ? 2 : 3);
    if (rounded != mirror)
    {
      mirror = rounded;
      // An edit with the band's own control switches an inactive band on. The undo history belongs to the UI
      // thread, so changes from other sources (host automation on its own thread) never do.
      const int activeIdx = BandParamIdx(b, kFilter_Active);
      mBandActive[b] = GetParam(activeIdx)->Int();
      if (source == kUI)
        AutoActivateBand(paramIdx, &mBandActive[b], activeIdx, 1);
      if (mBandActive[b] != 0)
      {
        band = b;
        redesignProcessing = true;
      }
      redesignDisplay = true;
    }
    break;
  }
  case kFilter_Solo:
    if (intValue != mBandSolo[b])
    {
      mBandSolo[b] = intValue;
      // An edit makes the solo exclusive; a restored state or preset keeps every value it stored.
      if (intValue == 1 && (source == kUI || source == kHost))
        for (int other = 0; other < kNumBands; ++other)
          if (other != b)
          {
            mBandSolo[other] = 0;
            SetParamIfChanged(BandParamIdx(other, kFilter_Solo), 0.0);
          }
      mBandSolo[b] = GetParam(paramIdx)->Int();
      redesignProcessing = mFilterMode > 0; // the FIR kernels include the solo state
    }
    break;
  default:
    break;
  }
}

void Korlin4::OnGlobalParamChange(int paramIdx, EParamSource source, bool& redesignProcessing, bool& redesignDisplay)
{
  IParam* param = GetParam(paramIdx);
  const double value = param->Value();
  const int intValue = static_cast<int>(value);
  switch (paramIdx)
  {
  case kGUIScale:
  case kGUIWidth:
  case kGUIHeight:
    if (value != mGUIScale || GetParam(kGUIWidth)->Int() != mGUIWidth || GetParam(kGUIHeight)->Int() != mGUIHeight)
    {
      mGUIScale = GetParam(kGUIScale)->Value();
      mGUIWidth = GetParam(kGUIWidth)->Int();
      mGUIHeight = GetParam(kGUIHeight)->Int();
      mPendingResize = true;
    }
    break;
  case kToggleTooltips:
    if (intValue != mToggleTooltips)
    {
      mToggleTooltips = intValue;
      SyncEditor(kSyncTooltips);
    }
    break;
  case kos_mode:
    if (intValue != mOSMode)
    {
      mOSMode = intValue;
      RequestSwitch();
      redesignDisplay = true;
    }
    break;
  case kFilterMode:
    if (intValue != mFilterMode)
    {
      mFilterMode = intValue;
      RequestSwitch();
      redesignDisplay = true;
    }
    break;
  case kFilterBypass:
    mFilterBypass = intValue;
    break;
  case kHold:
    mHold = intValue;
    break;
  case kPhase:
    mPhase = intValue;
    break;
  case kAnalyzerMode:
    mAnalyzerMode = intValue;
    break;
  case kMainMeterMode:
  case kMainMeterChannelMode:
  {
    // The meters belong to the audio thread: it sets them up for a new mode at its next block.
    if (paramIdx == kMainMeterMode)
      mMainMeterMode = intValue;
    else
      mMainMeterChannelMode = intValue;
    mAudio.meterChannelMode = mMainMeterChannelMode;
    if (paramIdx == kMainMeterChannelMode)
      SyncEditor(kSyncViewState);
    break;
  }
  case kKOVALiteMode:
    if (intValue != mKOVALiteMode)
    {
      mKOVALiteMode = intValue;
      RequestLoudnessSetup();
      // Matching starts from a frozen gain of 0 dB; after an edit the stored parameter says so too, so that a
      // saved state sounds the same when restored. A restore sets the parameter itself right after.
      if (mKOVALiteMode != kLoudnessMatchOff && (source == kUI || source == kHost))
      {
        mKOVALiteGain = 0.0;
        SetParamIfChanged(kKOVALiteGain, 0.0);
      }
    }
    break;
  case kOutputGain:
    mOutputGain = value;
    break;
  case kFScale:
    mFScale = value;
    break;
  case kFOffset:
    mFOffset = value;
    break;
  case kGScale:
    mGScale = value;
    break;
  case kEQScale:
    mEQScale = value;
    break;
  case kDBOffset:
    mDBOffset = RoundTo(value, 1);
    break;
  case kAnalyzerSlope:
    mAnalyzerSlope = value;
    break;
  case kLinkEQ:
    mLinkEQ = intValue;
    SyncEditor(kSyncViewState);
    break;
  case kAnalyzerSpeed:
    mAnalyzerSpeed = value;
    break;
  case kPreFilterSpectrum:
    mPreFilterSpectrum = intValue;
    break;
  case kPostFilterSpectrum:
    mPostFilterSpectrum = intValue;
    break;
  case kShowReference:
    mShowReference = intValue;
    break;
  case kRefAGV:
    mRefAGV = RoundTo(value, 1);
    break;
  case kShowAnalyzerGrid:
    mShowAnalyzerGrid = intValue;
    break;
  case kShowAddEQCurves:
    mShowAddEQCurves = intValue;
    break;
  case kShowMusicalNote:
    mShowMusicalNote = intValue;
    break;
  case kEQCheatSheet:
    mEQCheatSheet = intValue;
    break;
  case kLargeScope:
    if (intValue != mLargeScope)
    {
      mLargeScope = intValue;
      SyncEditor(kSyncViewState);
    }
    break;
  case kShowCurveAll:
    mShowCurveAll = intValue;
    break;
  case kShowCurveLeft:
    mShowCurveLeft = intValue;
    break;
  case kShowCurveRight:
    mShowCurveRight = intValue;
    break;
  case kShowCurveMid:
    mShowCurveMid = intValue;
    break;
  case kShowCurveSide:
    mShowCurveSide = intValue;
    break;
  case kSpectrumCurveType:
    mSpectrumCurveType = intValue;
    break;
  case kShowOnlySelectedCurve:
    mShowOnlySelectedCurve = intValue;
    break;
  case kShowMax:
    mShowMax = intValue;
    break;
  case kHiResAnalyzer:
    mHiResAnalyzer = intValue;
    break;
  case kFrequencyTracking:
    mFrequencyTracking = intValue;
    break;
  case kSpectrogramModeInplace:
    mSpectrogramModeInplace = intValue;
    break;
  case kPredictivePostSpectrum:
    mPredictivePostSpectrum = intValue;
    break;
  case kDeltaPostReferenceSpectrum:
    mDeltaPostReferenceSpectrum = intValue;
    break;
  case kShowEQInfo:
    mShowEQInfo = intValue;
    break;
  case kShowSpectrogram:
    mShowSpectrogram = intValue;
    break;
  case kSpectrogramColorSet:
    mSpectrogramColorSet = intValue;
    break;
  case kSpectrogramColorInverted:
    mSpectrogramColorInverted = intValue;
    break;
  case kSpectrogramOrientation:
    mSpectrogramOrientation = intValue;
    break;
  case kSpectrogramFrequencyScale:
    mSpectrogramFrequencyScale = intValue;
    break;
  case kSpectrogramLegend:
    mSpectrogramLegend = intValue;
    break;
  case kOnlineUpdateCheck:
    mOnlineUpdateCheck = intValue;
    break;
  case kResetSpectrum:
    mResetSpectrum = intValue;
    if (intValue == 1)
      SyncEditor(kSyncResetAnalyzer);
    break;
  case kKOVALiteGain:
    mKOVALiteGain = value;
    mLoudnessMatch.SetFrozenGainDb(value);
    break;
  case kAnalyzerUpdateSpeed:
    mAnalyzerUpdateSpeed = intValue;
    break;
  case kShowFilterResponse:
    mShowFilterResponse = intValue;
    break;
  case kCurrentFilterNr:
    mSelectedBand = intValue;
    break;
  case kAnalyzerResolution:
    if (intValue != mAnalyzerResolution)
    {
      mAnalyzerResolution = intValue;
      SyncEditor(kSyncSpectrum);
    }
    break;
  default:
    break; // 135, 148, 150: nothing beyond the closing steps
  }
  if (std::find(kSpectrumSettingParams.begin(), kSpectrumSettingParams.end(), paramIdx) != kSpectrumSettingParams.end())
    SyncEditor(kSyncSpectrum);
  (void)redesignProcessing;
}

void Korlin4::CloseParamChange(bool redesignProcessing, bool redesignDisplay, int band, int designBand)
{
  if (designBand < 0)
    designBand = band;
  const int first = designBand >= 0 ? designBand : 0;
  const int last = designBand >= 0 ? designBand + 1 : kNumBands;
  // A recall designs each band once, at its end, rather than once for each of its parameters.
  const bool deferred = mRecallDepth.load() > 0;
  const unsigned bits = ((1u << last) - 1u) & ~((1u << first) - 1u);
  if (redesignProcessing)
  {
    {
      ScopedLock lock(mProcessLock);
      if (deferred)
        mRecallDesigns |= bits;
      else
        for (int b = first; b < last; ++b)
          DesignProcessingBand(b);
    }
    // In the FIR modes the worker renders the new kernels; a burst of changes becomes one rebuild.
    RequestFIRRebuild();
  }
  SyncAudioMirrors();
  if (redesignDisplay)
  {
    if (deferred || !OnUIThread())
    {
      // The display is the editor's: a host's change off the UI thread (automation on the audio thread or a pool
      // thread of the host's) leaves the designs to the UI thread's next look (the idle tick, or the curve's next
      // query), and a recall to its end.
      ScopedLock lock(mProcessLock);
      (deferred ? mRecallDisplayDesigns : mPendingDisplayDesigns) |= bits;
    }
    else
      for (int b = first; b < last; ++b)
        DesignDisplayBand(b);
    // A band's type decides which of its boxes apply; its activity and channel which curves show.
    SyncEditor(kSyncBandCtrls | kSyncShownCurves, band);
  }

  if (OnUIThread())
    RefreshBandView();

  mMeterTick = true;
  mLedTick = true;
  if (ReportsLatencyAtOnce(GetHost(), GetHostVersion()) && mPDCLatency != GetLatency())
    ReportLatency(mPDCLatency);
}

void Korlin4::RefreshBandView()
{
  ScopedLock lock(mProcessLock);
  mBandView.active = mBandActive;
  mBandView.type = mBandType;
  mBandView.chMode = mBandChMode;
  mBandView.slope = mBandSlope;
  mBandView.solo = mBandSolo;
  mBandView.gain = mBandGain;
  mBandView.freq = mBandFreq;
  mBandView.q = mBandQ;
}
