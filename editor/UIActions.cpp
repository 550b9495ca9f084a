// The plug-in's answers to the editor's action codes: presets and references from the chosen files, meters, view,
// editor size and scale, loudness-match freeze, undo and redo, and the spectrum display's gestures and band menu.
// They live beside the editor because they read its controls back by tag; the plug-in reaches them through the
// editor's link.

#include "editor/UIActions.h"

#include <algorithm>
#include <cmath>

#include "display/IVSpectrumControlExt.h"
#include "editor/BitmapControlsQZ.h"
#include "editor/ControlSync.h"
#include "editor/EditorLayout.h"
#include "editor/MenusQZ.h"
#include "editor/SpectrumSync.h"
#include "plugin/Korlin4.h"
#include "services/PresetExport.h"
#include "services/UserPresets.h"
#include "services/XMLPreset.h"

namespace
{
constexpr double kAuditionMaxGainDb = 30.0;
constexpr double kAuditionMaxFreqHz = 22000.0;
// The audition sections are stable only below half the rate they run at, and 22 kHz is above that for rates below
// 44 kHz: the frequency stays just under half the rate (44.1 kHz still allows 22 kHz).
constexpr double kAuditionMaxFreqOfRate = 0.499;

// The editor's control with tag as the type the action expects; null without an editor or for another type.
template <typename T> T* ControlWithTag(Korlin4& plug, int tag)
{
  IGraphics* ui = plug.GetUI();
  return ui ? dynamic_cast<T*>(ui->GetControlWithTag(tag)) : nullptr;
}

SpectrumControl* Spectrum(Korlin4& plug) { return ControlWithTag<SpectrumControl>(plug, kCtrlTagSpectrum); }

// Shift held on the click that sent the undo or redo action.
bool ShiftClicked(Korlin4& plug, int ctrlIdx)
{
  IGraphics* ui = plug.GetUI();
  const auto* button = ui ? dynamic_cast<const IBClickButtonControlQZ*>(ui->GetControl(ctrlIdx)) : nullptr;
  return button && button->mLastMouseMod.S;
}

bool AnyKey(const IMouseMod& mod) { return mod.S || mod.C || mod.A; }

// Sets a parameter and records an undo step only when its value really changed: the history takes a parameter's
// previous value as the step's start, which is stale for a parameter that kept its value.
void SetWithUndoStep(Korlin4& plug, int paramIdx, double value)
{
  const double before = plug.GetParam(paramIdx)->Value();
  plug.SetDoubleParamIfChanged(paramIdx, value);
  if (plug.GetParam(paramIdx)->Value() != before)
    plug.AddUndoStep(paramIdx, -1);
}
} // namespace

std::string FileExtensionAfterLastSeparator(const std::string& path)
{
  const size_t dot = path.rfind('.');
  const size_t sep = path.find_last_of("/\\");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
    return std::string();
  return path.substr(dot);
}

double FixedGUIScaleForEntry(int v, double minScale, double maxScale, double defaultScale)
{
  if (v == 0)
    return minScale;
  if (v >= 1 && v <= 9)
    return 0.5 + 0.25 * v;
  if (v == 10)
    return maxScale;
  return defaultScale;
}

ESpectrumGesture ChooseSpectrumGesture(const SpectrumReport& r, const IMouseMod& mod)
{
  using G = ESpectrumGesture;
  const bool band = r.hoverBand >= 0;
  // A release is a release whatever the press left set: read as a press it would carry out the press (or a band
  // menu command) a second time.
  if (r.up) return G::kAuditionOff;
  if (r.down && mod.L)
  {
    if (band)
      return AnyKey(mod) ? G::kNone : G::kSelectBand;
    if (!r.noBandHit)
      return G::kShowCurvesForAll;
    return mod.A ? G::kAudition : G::kNone;
  }
  if (r.down && mod.R)
    return band && !AnyKey(mod) ? G::kBandMenu : G::kNone;
  if (r.dblClick && mod.L)
  {
    if (band && mod.C && !mod.S)
      return G::kResetBand;
    if (band && !AnyKey(mod))
      return G::kToggleBand;
    return G::kNone;
  }
  if (r.drag && mod.L)
  {
    if (band)
      return mod.C ? G::kDragGain : mod.A ? G::kDragFreq : G::kDragGainFreq;
    // As the press: only an Alt drag moves the audition filter, a plain drag must not switch it on.
    return r.noBandHit && mod.A ? G::kAudition : G::kNone;
  }
  if (r.wheel)
  {
    if (!band)
      return G::kNone;
    return mod.S ? G::kWheelQFine : mod.C ? G::kWheelChMode : mod.A ? G::kWheelSlope : G::kWheelQ;
  }
  return G::kNone;
}

namespace
{
// The host hears of a band drag's edits as of a knob's: begun before the first change of each parameter the drag
// moves (the gain, or Q, when it moves vertically; the frequency when it moves sideways), ended with the gesture.
void BeginBandDragEdits(Korlin4& plug, int band, float dragDb, float dragDecades)
{
  if (dragDb != 0.f) plug.BeginParamEditInGesture(plug.GainStepParamIdx(band));
  if (dragDecades != 0.f) plug.BeginParamEditInGesture(BandParamIdx(band, kFilter_Freq));
}

void DispatchSpectrumGesture(Korlin4& plug, bool& redesignProcessing, bool& redesignDisplay, int& band)
{
  SpectrumControl* spectrum = Spectrum(plug);
  if (!spectrum)
    return;
  SpectrumReport report;
  report.down = spectrum->mDownReport;
  report.dblClick = spectrum->mDblClickReport;
  report.drag = spectrum->mDragReport;
  report.wheel = spectrum->mWheelReport;
  report.up = spectrum->mUpReport;
  report.noBandHit = spectrum->mNoBandHit;
  report.hoverBand = spectrum->mBinding.mHoverBand;
  const IMouseMod mod = spectrum->mBinding.mMod;
  const int b = report.hoverBand;

  BandEditResult edit;
  edit.band = band;
  bool bandEdited = true;
  using G = ESpectrumGesture;
  switch (ChooseSpectrumGesture(report, mod))
  {
  case G::kSelectBand:
    UpdateShownCurves(plug, b);
    plug.SetIntParamIfChanged(kCurrentFilterNr, b);
    plug.mSelectedBand = plug.GetParam(kCurrentFilterNr)->Int();
    spectrum->mBinding.mSelectedBand = plug.mSelectedBand;
    SyncSpectrumControl(plug);
    UpdateGuiViewState(plug);
    bandEdited = false;
    break;
  case G::kAudition:
  {
    bool changed = false;
    StartAuditionFilter(plug, changed);
    bandEdited = false;
    break;
  }
  case G::kShowCurvesForAll:
    UpdateShownCurves(plug, -1);
    bandEdited = false;
    break;
  case G::kBandMenu:
    ApplyBandMenuCommand(plug, redesignProcessing, redesignDisplay, band);
    bandEdited = false;
    break;
  case G::kResetBand:
    plug.ResetSelectedBand(b, edit);
    break;
  case G::kToggleBand:
    plug.ToggleSelectedBandActive(b, edit);
    break;
  case G::kDragGain:
    BeginBandDragEdits(plug, b, spectrum->mDragDb, 0.f);
    plug.AddUndoStep(plug.StepSelectedBandGain(b, spectrum->mDragDb, mod.S, edit), -1);
    break;
  case G::kDragFreq:
    BeginBandDragEdits(plug, b, 0.f, spectrum->mDragDecades);
    plug.AddUndoStep(-1, plug.StepSelectedBandFreq(b, spectrum->mDragDecades, mod.S, edit));
    break;
  case G::kDragGainFreq:
  {
    BeginBandDragEdits(plug, b, spectrum->mDragDb, spectrum->mDragDecades);
    // One step for the diagonal drag: both parameters undo together.
    const int gainIdx = plug.StepSelectedBandGain(b, spectrum->mDragDb, mod.S, edit);
    const int freqIdx = plug.StepSelectedBandFreq(b, spectrum->mDragDecades, mod.S, edit);
    plug.AddUndoStep(gainIdx, freqIdx);
    break;
  }
  case G::kWheelQFine:
  case G::kWheelQ:
    plug.StepSelectedBandQ(b, spectrum->mWheelDelta, mod.S, edit);
    break;
  case G::kWheelChMode:
    plug.StepSelectedBandChMode(b, spectrum->mWheelDelta, edit);
    break;
  case G::kWheelSlope:
    plug.StepSelectedBandSlope(b, spectrum->mWheelDelta, edit);
    break;
  case G::kAuditionOff:
    plug.mPreviewFilter.active = false;
    spectrum->mAuditionActive = false;
    bandEdited = false;
    break;
  case G::kNone:
    bandEdited = false;
    break;
  }
  if (!bandEdited)
    return;
  redesignProcessing = redesignProcessing || edit.audioRedesign;
  redesignDisplay = redesignDisplay || edit.displayRedesign;
  band = edit.band;
  UpdateAllBandCtrlsForType(plug);
}

// The reference import: a .ref file directly, an audio file through the idle work's capture.
void LoadReferenceFromChoice(Korlin4& plug, const std::string& path)
{
  const std::string ext = FileExtensionAfterLastSeparator(path);
  if (ext == ".ref")
  {
    if (!plug.mReference.LoadReferenceFile(path.c_str()))
      plug.SetMessage("Error Load", path.c_str());
  }
  else if (ext == ".wav" || ext == ".aiff")
  {
    plug.mCaptureFile.Set(path.c_str());
    plug.mCaptureState = 7;
  }
}

// The preset bar's chosen file, "" when there is none.
std::string ChosenPresetFile(Korlin4& plug)
{
  const auto* bar = ControlWithTag<IBPresetMenuQZ>(plug, kCtrlTagPresetMenu);
  return bar ? bar->GetFileName() : std::string();
}

// The option menu's chosen file for the item in layout slot itemSlot, "" when there is none.
std::string ChosenOptionFile(Korlin4& plug, int itemSlot)
{
  const auto* menu = ControlWithTag<IBOptionMenuQZ>(plug, kCtrlTagOptionMenu);
  if (!menu || !plug.mEditorState)
    return std::string();
  return menu->GetItemFileName(plug.mEditorState->mCtrlIdx[static_cast<size_t>(itemSlot)]);
}

void SetGUIScale(Korlin4& plug, double scale, bool resize)
{
  plug.SetDoubleParamIfChanged(kGUIScale, scale);
  plug.mGUIScale = plug.GetParam(kGUIScale)->Value();
  if (resize)
    plug.mPendingResize = true;
}

void SetGUISize(Korlin4& plug, int width, int height, bool resize)
{
  // The parameters keep the size within their ranges; the mirrors take what they hold.
  plug.SetIntParamIfChanged(kGUIWidth, width);
  plug.SetIntParamIfChanged(kGUIHeight, height);
  plug.mGUIWidth = plug.GetParam(kGUIWidth)->Int();
  plug.mGUIHeight = plug.GetParam(kGUIHeight)->Int();
  if (resize)
    plug.mPendingResize = true;
}

void FreezeLoudnessGain(Korlin4& plug)
{
  if (plug.mKOVALiteMode != kLoudnessMatchOff)
  {
    SetWithUndoStep(plug, kKOVALiteGain, plug.mLoudnessMatch.GetLastGainDb());
    plug.mKOVALiteGain = plug.GetParam(kKOVALiteGain)->Value();
    plug.mKOVALiteMode = kLoudnessMatchOff;
    SetWithUndoStep(plug, kKOVALiteMode, kLoudnessMatchOff);
    // The matching stops at the audio thread's next block and the gain it reached stays.
    ScopedLock lock(plug.mProcessLock);
    plug.mLoudnessMatch.SetFrozenGainDb(plug.mKOVALiteGain);
    plug.RequestLoudnessSetup();
    return;
  }
  SetWithUndoStep(plug, kKOVALiteGain, 0.0);
  plug.mKOVALiteGain = 0.0;
  plug.mLoudnessMatch.SetFrozenGainDb(0.0);
}

void ResetAnalyzerView(Korlin4& plug)
{
  struct ViewParam
  {
    int paramIdx;
    double Korlin4::*mirror;
  };
  static constexpr ViewParam kViewParams[] = {{kFScale, &Korlin4::mFScale},
                                              {kFOffset, &Korlin4::mFOffset},
                                              {kGScale, &Korlin4::mGScale},
                                              {kEQScale, &Korlin4::mEQScale},
                                              {kGOffset, &Korlin4::mGOffset}};
  for (const ViewParam& view : kViewParams)
  {
    IParam* param = plug.GetParam(view.paramIdx);
    plug.SetDoubleParamIfChanged(view.paramIdx, param->GetDefault());
    plug.*view.mirror = param->Value();
  }
}

// Tells the user which file was not written and why, in the words of the writer ("Permission denied", "No space
// left on device", "folder not found").
void ReportSaveFailure(Korlin4& plug, const std::string& path, const std::string& reason)
{
  plug.SetMessage("Error Save",
                  (path + "\n" + (reason.empty() ? std::string("it could not be written") : reason)).c_str());
}
} // namespace

void HandleEditorAction(Korlin4& plug, int action, bool& redesignProcessing, bool& redesignDisplay, int& band)
{
  IGraphics* ui = plug.GetUI();
  switch (action)
  {
  case kAboutAction:
    if (ui) plug.mAboutRequested = true;
    break;
  case kCheckUpdateAction:
    if (ui) plug.mUpdateCheckRequested = true;
    break;
  case kExportPresetTextAction:
  {
    std::string reason;
    if (!ExportPresetText(plug, kPresetParams, plug.mPluginDataPath, &reason))
      ReportSaveFailure(plug, JoinPath(PluginDataFolder(plug), kPresetTextFileName), reason);
    break;
  }
  case kLoadPresetAction:
  {
    const std::string path = ChosenPresetFile(plug);
    if (path.empty()) break;
    std::string name, reason;
    // A cancelled dialog or a file that does not read changes nothing, the undo history included; the user is told
    // of the failure and its reason. The history of the old settings goes only once the new ones are in place.
    if (IXMLPreset::LoadPresetXML(plug, path.c_str(), name, false, false, &reason))
      plug.HandleUndoAction(kClearUndoAction);
    else
      plug.SetMessage("Error Load", (path + "\n" + reason).c_str());
    break;
  }
  case kSavePresetAction:
  {
    const std::string path = ChosenPresetFile(plug);
    if (path.empty())
      break;
    char folder[kSplitPathMax] = {}, name[kSplitPathMax] = {};
    SplitPath(path.c_str(), folder, name, nullptr);
    std::string reason;
    if (!IXMLPreset::SavePresetXML(plug, path.c_str(), name, &reason)) ReportSaveFailure(plug, path, reason);
    // A folder the user may write to but not list takes the file, and neither the preset menu nor a file dialog
    // will ever show it.
    else if (const std::string unlisted = UserPresetCache::ListingError(folder); !unlisted.empty())
      plug.SetMessage("Preset saved", (path + "\nSaved, but its folder cannot be listed: " + unlisted).c_str());
    break;
  }
  case kSaveDefaultPresetAction:
    if (ui)
    {
      // The format's own folder, where construction reads the default from.
      const std::string folder = plug.mFormatDataPath.Get();
      std::string reason;
      if (!IXMLPreset::SaveDefaultPresetXML(plug, folder.c_str(), &reason))
        ReportSaveFailure(plug, JoinPath(folder, kDefaultPresetFileName), reason);
    }
    break;
  case kRescanUserPresetsAction:
    if (ui) plug.mPresetStore.RescanUserPresets(plug, plug.mPluginDataPath.Get());
    break;
  case kClearUndoAction:
  case kUndoAction:
  case kRedoAction:
  {
    const int button = !plug.mEditorState      ? -1
                       : action == kUndoAction ? plug.mEditorState->mCtrlIdxUndo
                                               : plug.mEditorState->mCtrlIdxRedo;
    plug.HandleUndoAction(action, action != kClearUndoAction && ShiftClicked(plug, button));
    break;
  }
  case kResetMeter1Action:
  case kResetMeter2Action:
    if (ui)
    {
      // Requests: the audio thread clears the meters before their next sample.
      for (CLevelMeter* meter : {&plug.mMeterL, &plug.mMeterR})
      {
        meter->RequestReset();
        meter->GetPeakHold().RequestClear();
      }
    }
    break;
  case kSaveReferenceAction:
  {
    const std::string path = ChosenOptionFile(plug, kOptItemSaveRef);
    std::string reason;
    if (!path.empty() && !plug.mReference.SaveReferenceFile(path.c_str(), &reason))
      ReportSaveFailure(plug, path, reason);
    break;
  }
  case kLoadReferenceAction:
  {
    const std::string path = ChosenOptionFile(plug, kOptItemLoadRef);
    if (!path.empty()) LoadReferenceFromChoice(plug, path);
    break;
  }
  case kSpectrumControlAction:
    DispatchSpectrumGesture(plug, redesignProcessing, redesignDisplay, band);
    break;
  case kResetAnalyzerViewAction:
    ResetAnalyzerView(plug);
    break;
  case kGUISizeChangedAction:
  case kGUIScaleChangedAction:
    // The editor was resized, by its corner in either mode, by the window manager or by the host: the parameters
    // keep both its size and its scale, so that no later resize brings back a stale one.
    if (ui)
    {
      SetGUIScale(plug, ui->GetDrawScale(), false);
      SetGUISize(plug, ui->Width(), ui->Height(), false);
    }
    break;
  case kResetGUISizeAction:
    if (ui) SetGUISize(plug, kEditorWidth, kEditorHeight, true);
    break;
  case kResetGUIScaleAction:
    if (ui) SetGUIScale(plug, 1.0, true);
    break;
  case kSetMinGUIScaleAction:
    if (ui) SetGUIScale(plug, plug.GetParam(kGUIScale)->GetMin(), true);
    break;
  case kFreezeLoudnessGainAction:
    FreezeLoudnessGain(plug);
    break;
  case kFixedGUIScaleParam:
    if (const IParam* extra = plug.GetExtraParam(kFixedGUIScaleParam))
    {
      const IParam* scale = plug.GetParam(kGUIScale);
      SetGUIScale(plug, FixedGUIScaleForEntry(extra->Int(), scale->GetMin(), scale->GetMax(), scale->GetDefault()),
                  true);
    }
    break;
  default:
    break;
  }
}

void ApplyBandMenuCommand(Korlin4& plug, bool& audioRedesign, bool& displayRedesign, int& band)
{
  SpectrumControl* spectrum = Spectrum(plug);
  if (!spectrum)
    return;
  const int b = spectrum->mBinding.mHoverBand;
  if (b < 0 || b >= kNumBands)
    return;
  const int item = spectrum->mMenuCommandItem;
  BandEditResult edit;
  edit.band = band;
  edit.audioRedesign = audioRedesign;
  edit.displayRedesign = displayRedesign;
  // Sets field of band b from the menu with one undo step; a change reports the band for re-design. Choosing the
  // value the band already has still records its step, one that changes nothing when undone.
  auto setField = [&](EBandParam field, double value) {
    const int idx = BandParamIdx(b, field);
    if (!plug.SetBandParamIfChanged(idx, value))
    {
      plug.AddUnchangedUndoStep(idx);
      return;
    }
    plug.AddUndoStep(idx);
    edit.audioRedesign = plug.mBandActive[static_cast<size_t>(b)] != 0;
    edit.displayRedesign = true;
    edit.band = b;
  };
  switch (spectrum->mMenuCommand)
  {
  case kBandMenuToggleActive:
    plug.ToggleSelectedBandActive(b, edit);
    break;
  case kBandMenuSetType:
    setField(kFilter_Type, item);
    break;
  case kBandMenuSetChannel:
    setField(kFilter_Source, item);
    UpdateShownCurves(plug, b);
    break;
  case kBandMenuSetSlope:
    setField(kFilter_Slope, item);
    break;
  case kBandMenuReset:
    plug.ResetSelectedBand(b, edit);
    break;
  case kBandMenuInvertGain:
    if (BandTypeHasGain(plug.mBandType[static_cast<size_t>(b)]))
      setField(kFilter_Gain, -plug.GetParam(BandParamIdx(b, kFilter_Gain))->Value());
    break;
  case kBandMenuInvertGainAll:
    plug.InvertAllBandGains(edit);
    break;
  case kBandMenuMoveOut:
    plug.ResetSelectedBand(b, edit);
    plug.RemoveSelectedBand(b, edit);
    break;
  case kBandMenuToggleSolo:
  {
    // A menu solo adds to the others' (they keep their values) and is not an undo step. The FIR modes hold the
    // solo state in their kernels, so there it needs a new build to be heard.
    const int idx = BandParamIdx(b, kFilter_Solo);
    plug.SetBandParamIfChanged(idx, plug.GetParam(idx)->Int() == 0 ? 1 : 0);
    if (plug.mFilterMode > 0)
    {
      edit.audioRedesign = true;
      edit.band = -1;
    }
    break;
  }
  default:
    return;
  }
  audioRedesign = edit.audioRedesign;
  displayRedesign = edit.displayRedesign;
  band = edit.band;
  UpdateAllBandCtrlsForType(plug);
}

void StartAuditionFilter(Korlin4& plug, bool& changed)
{
  if (!plug.GetUI() || !plug.mEditorBuilt || plug.GetUI()->NControls() == 0) return;
  SpectrumControl* spectrum = Spectrum(plug);
  if (!spectrum)
    return;
  {
    // The audio thread runs the sections while the filter is on: designed inside the lock, switched on after.
    ScopedLock lock(plug.mProcessLock);
    const double rate = plug.mCachedSampleRate * plug.GetProcessingFactor();
    const double gainDb = std::min(static_cast<double>(spectrum->mClickDb), kAuditionMaxGainDb);
    const double freqHz =
        std::min({static_cast<double>(spectrum->mClickHz), kAuditionMaxFreqHz, kAuditionMaxFreqOfRate * rate});
    if (!std::isfinite(gainDb) || !std::isfinite(freqHz) || freqHz <= 0.0)
      return;
    if (!plug.mPreviewFilter.active) plug.mPreviewFilter.Clear();
    plug.mPreviewFilter.gain = gainDb;
    plug.mPreviewFilter.frequency = freqHz;
    plug.mPreviewFilter.Design(rate);
  }
  plug.mPreviewFilter.active = true;
  spectrum->mAuditionActive = true;
  changed = true;
}
