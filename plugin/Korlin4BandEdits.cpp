// Band edit actions: the edits made on the spectrum display and from the band menu.
// Each edit holds mProcessLock: the parameters and their mirrors change as one step for the host and audio threads.

#include <cmath>

#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"
#include "plugin/Korlin4.h"

namespace
{
double RoundDecimals(double value, int decimals)
{
  const double scale = std::pow(10.0, decimals);
  return std::floor(value * scale + 0.5) / scale;
}

constexpr bool ValidBand(int band)
{
  return band >= 0 && band < kNumBands;
}

// Types whose Q the wheel does not change.
constexpr bool WheelLeavesQ(int type)
{
  return type == 1 || type == 2 || type == 6 || (type >= 10 && type <= 14) || type > 15;
}

// Results of the actions that report the band.
void ReportBand(int band, int active, BandEditResult& result)
{
  result.audioRedesign = active != 0;
  result.displayRedesign = true;
  result.band = band;
}

// The step a command records for a parameter it set: a parameter that already held the value gets a step that
// changes nothing when undone, rather than one that would bring back its value from some earlier edit.
void RecordCommandStep(Korlin4& plug, int paramIdx, bool changed)
{
  if (changed)
    plug.AddUndoStep(paramIdx);
  else
    plug.AddUnchangedUndoStep(paramIdx);
}

// -1, 0 or +1 by the wheel delta truncated to an integer.
int WheelStep(double wheelDelta)
{
  const double w = std::trunc(wheelDelta);
  return w > 0 ? 1 : w < 0 ? -1 : 0;
}
} // namespace

bool Korlin4::SetBandParamIfChanged(int paramIdx, double value)
{
  ScopedLock lock(mProcessLock);
  IParam* param = GetParam(paramIdx);
  if (!param || !std::isfinite(value)) return false;
  const double constrained = param->Constrain(value);
  if (constrained == param->Value()) return false;
  param->Set(constrained);
  InformHostOfParamChange(paramIdx, param->GetNormalized());
  SendParameterValueFromDelegate(paramIdx, param->Value(), false);
  if (IsBandParam(paramIdx))
  {
    const int b = BandOfParam(paramIdx);
    const double v = param->Value();
    switch (FieldOfParam(paramIdx))
    {
    case kFilter_Active:
      mBandActive[b] = static_cast<int>(v);
      break;
    case kFilter_Type:
      mBandType[b] = v >= static_cast<double>(kNumBandTypes) ? 0 : static_cast<int>(v);
      break;
    case kFilter_Source:
      mBandChMode[b] = static_cast<int>(v);
      break;
    case kFilter_Slope:
      mBandSlope[b] = static_cast<int>(v);
      break;
    case kFilter_Gain:
      mBandGain[b] = RoundDecimals(v, 2);
      break;
    case kFilter_Freq:
      mBandFreq[b] = RoundDecimals(v, 3);
      break;
    case kFilter_Q:
      mBandQ[b] = RoundDecimals(v, 3);
      break;
    case kFilter_Solo:
      mBandSolo[b] = static_cast<int>(v);
      break;
    default:
      break;
    }
  }
  return true;
}

void Korlin4::ToggleSelectedBandActive(int band, BandEditResult& result)
{
  ScopedLock lock(mProcessLock);
  if (!ValidBand(band)) return;
  const int idx = BandParamIdx(band, kFilter_Active);
  RecordCommandStep(*this, idx, SetBandParamIfChanged(idx, GetParam(idx)->Int() == 0 ? 1 : 0));
  UpdateShownCurves(band);
  result.audioRedesign = result.displayRedesign = true;
}

void Korlin4::StepSelectedBandChMode(int band, double wheelDelta, BandEditResult& result)
{
  ScopedLock lock(mProcessLock);
  if (!ValidBand(band) || !std::isfinite(wheelDelta)) return;
  const int idx = BandParamIdx(band, kFilter_Source);
  if (SetBandParamIfChanged(idx, GetParam(idx)->Value() + WheelStep(wheelDelta))) AddUndoStep(idx);
  UpdateShownCurves(band);
  ReportBand(band, mBandActive[band], result);
}

int Korlin4::StepSelectedBandSlope(int band, double wheelDelta, BandEditResult& result)
{
  ScopedLock lock(mProcessLock);
  if (!ValidBand(band) || !std::isfinite(wheelDelta)) return 0;
  const int idx = BandParamIdx(band, kFilter_Slope);
  if (SetBandParamIfChanged(idx, GetParam(idx)->Value() + WheelStep(wheelDelta))) AddUndoStep(idx);
  ReportBand(band, mBandActive[band], result);
  return GetParam(idx)->Int();
}

int Korlin4::StepSelectedBandFreq(int band, double dragDecades, bool fine, BandEditResult& result)
{
  ScopedLock lock(mProcessLock);
  if (!ValidBand(band) || !std::isfinite(dragDecades)) return -1;
  const int idx = BandParamIdx(band, kFilter_Freq);
  const double freq = GetParam(idx)->Value();
  const bool changed = SetBandParamIfChanged(idx, std::pow(10.0, std::log10(freq) + dragDecades * (fine ? 0.1 : 1.0)));
  ReportBand(band, mBandActive[band], result);
  return changed ? idx : -1;
}

int Korlin4::GainStepParamIdx(int band) const
{
  if (!ValidBand(band)) return -1;
  const int type = mBandType[band];
  if (BandTypeHasGain(type)) return BandParamIdx(band, kFilter_Gain);
  return type <= 15 ? BandParamIdx(band, kFilter_Q) : -1;
}

int Korlin4::StepSelectedBandGain(int band, double dragDb, bool fine, BandEditResult& result)
{
  ScopedLock lock(mProcessLock);
  if (!ValidBand(band) || !std::isfinite(dragDb)) return -1;
  const double step = dragDb * (fine ? 0.1 : 1.0);
  const int idx = GainStepParamIdx(band);
  double value = 0.0;
  if (idx < 0) return -1;
  if (idx == BandParamIdx(band, kFilter_Gain))
    value = GetParam(idx)->Value() - step;
  else
  {
    const double q = std::fabs(mBandQ[band]);
    const double levelDb = q <= 6.309e-8 ? -144.0 : 20.0 * std::log10(q);
    value = levelDb - step > -144.0 ? std::pow(10.0, (levelDb - step) / 20.0) : 0.0;
  }
  const bool changed = SetBandParamIfChanged(idx, value);
  ReportBand(band, mBandActive[band], result);
  return changed ? idx : -1;
}

void Korlin4::StepSelectedBandQ(int band, double wheelDelta, bool fine, BandEditResult& result)
{
  ScopedLock lock(mProcessLock);
  if (!ValidBand(band) || !std::isfinite(wheelDelta)) return;
  if (!WheelLeavesQ(mBandType[band]))
  {
    const int idx = BandParamIdx(band, kFilter_Q);
    if (SetBandParamIfChanged(idx, GetParam(idx)->Value() - wheelDelta * (fine ? 0.01 : 0.1))) AddUndoStep(idx);
  }
  ReportBand(band, mBandActive[band], result);
}

void Korlin4::InvertAllBandGains(BandEditResult& result)
{
  ScopedLock lock(mProcessLock);
  for (int b = 0; b < kNumBands; ++b)
  {
    if (!BandTypeHasGain(mBandType[b])) continue;
    // One step per band of a gain type, a band at 0 dB included.
    const int idx = BandParamIdx(b, kFilter_Gain);
    const double gainDb = GetParam(idx)->Value();
    RecordCommandStep(*this, idx, gainDb != 0.0 && SetBandParamIfChanged(idx, -gainDb));
    result.audioRedesign = result.displayRedesign = true;
  }
}

void Korlin4::ResetSelectedBand(int band, BandEditResult& result)
{
  ScopedLock lock(mProcessLock);
  if (!ValidBand(band)) return;
  // No undo step: a reset is final.
  for (int field : {kFilter_Type, kFilter_Source, kFilter_Slope, kFilter_Freq, kFilter_Gain, kFilter_Q})
  {
    const int idx = BandParamIdx(band, field);
    SetBandParamIfChanged(idx, GetParam(idx)->GetDefault());
  }
  UpdateShownCurves(band);
  ReportBand(band, mBandActive[band], result);
}

void Korlin4::RemoveSelectedBand(int band, BandEditResult& result)
{
  ScopedLock lock(mProcessLock);
  if (!ValidBand(band)) return;
  // Two steps, the frequency's and the switch's, also for a band already off and out of the way.
  const int freq = BandParamIdx(band, kFilter_Freq);
  RecordCommandStep(*this, freq, SetBandParamIfChanged(freq, 48000.0));
  const int active = BandParamIdx(band, kFilter_Active);
  RecordCommandStep(*this, active, SetBandParamIfChanged(active, 0));
  UpdateShownCurves(band);
  ReportBand(band, mBandActive[band], result);
}

int Korlin4::AutoActivateBand(int editedParamIdx, int* activeMirror, int activeParamIdx, int value)
{
  ScopedLock lock(mProcessLock);
  if (!activeMirror) return 0;
  IGraphics* ui = GetUI();
  if (!ui || *activeMirror >= 1) return *activeMirror;
  // Only an edit made with the control under the pointer counts: automation of the same parameter does not.
  const IControl* over = ui->GetControl(ui->GetMouseOverIdx());
  if (editedParamIdx != -1 && !(over && over->GetParamIdx() == editedParamIdx)) return *activeMirror;
  *activeMirror = value;
  if (SetBandParamIfChanged(activeParamIdx, value)) AddUndoStep(activeParamIdx);
  return *activeMirror;
}
