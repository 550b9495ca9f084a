/*
 * Pushes plug-in state into editor controls that no parameter drives: which band controls are
 * enabled for a filter type, the meter bars, peak lines, peak readouts and clip LEDs, the undo and
 * redo buttons, and the loudness-match LED. Controls are reached through GetCtrlAtIdx, which
 * returns null until the editor is built, so each routine does nothing before then.
 * UpdateControlsOnTick is the idle entry point and picks which groups to refresh on a tick.
 */
#include "editor/ControlSync.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/EditorLayout.h"
#include "editor/VectorControlsQZ.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/os/FormatC.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"

void SetControlValueIfChanged(Korlin4& plug, int ctrlIdx, double value)
{
  IControl* c = GetCtrlAtIdx(plug, ctrlIdx);
  // The equality test keeps repeated ticks from redrawing a control whose value has not moved.
  if (!c || c->GetValue() == value) return;
  c->SetValue(value, 0);
  c->SetDirty(true, kNoValIdx);
}

void UpdateBandCtrlsForType(Korlin4& plug, int band, int type)
{
  IGraphics* ui = plug.GetUI();
  if (!ui || !plug.mEditorBuilt || ui->NControls() == 0 || band < 0 || band >= kNumBands) return;
  const int slope = BandParamIdx(band, kFilter_Slope), gain = BandParamIdx(band, kFilter_Gain),
            q = BandParamIdx(band, kFilter_Q);
  // Re-enabling all three first means a type change never leaves a control disabled by the
  // previous type.
  for (int p : {slope, gain, q})
    ui->DisableControl(p, false);
  // Type codes not listed, such as 9, keep Slope, Gain and Q all enabled.
  switch (type)
  {
  case 0:
  case 3:
  case 4:
  case 5:
    ui->DisableControl(slope, true);
    break;
  case 1:
  case 2:
  case 7:
  case 8:
  case 10:
  case 11:
  case 15:
    ui->DisableControl(gain, true);
    break;
  case 6:
    ui->DisableControl(slope, true);
    ui->DisableControl(q, true);
    break;
  case 12:
  case 13:
  case 14:
    ui->DisableControl(q, true);
    break;
  default:
    break;
  }
}

void UpdateAllBandCtrlsForType(Korlin4& plug)
{
  for (int b = 0; b < kNumBands; ++b)
    UpdateBandCtrlsForType(plug, b, plug.mBandType[static_cast<size_t>(b)]);
}

double MeterControlValue(double linear)
{
  // 20 / ln 10, so that the natural logarithm times this constant gives 20 log10 of the level.
  constexpr double kDbPerNeper = 20.0 / 2.302585092994046;
  // Zero or negative levels read as the -60 dB floor. A level of 1.0 gives 0 dB and maps to 60 /
  // 72 ≈ 0.833; a level of 0.5 gives about -6.02 dB and maps to about 0.750.
  const double db = linear > 0.0 ? std::clamp(kDbPerNeper * std::log(linear), -60.0, 12.0) : -60.0;
  return (db + 60.0) / 72.0;
}

void UpdateMeterControls(Korlin4& plug)
{
  // GetCtrlAtIdx finds control 0 only once the editor is built and has controls, so this one check
  // covers every lookup below.
  if (!GetCtrlAtIdx(plug, 0) || !plug.mEditorState) return;
  const KorlinEditorState& st = *plug.mEditorState;
  const CLevelMeter* meters[2] = {&plug.mMeterL, &plug.mMeterR};
  for (int m = 0; m < 2; ++m)
  {
    const int slot = m == 0 ? kCtrlIdxMeterL : kCtrlIdxMeterR;
    const CLevelMeter& meter = *meters[m];
    const double peak = meter.GetPeakHold().GetValue();
    // Unlike SetControlValueIfChanged, this sets and marks the control on every tick. The meter
    // controls' PrepareFrame then narrows the redraw to the area whose look changed.
    auto set = [&](int s, double v)
    {
      if (IControl* c = GetCtrlAtIdx(plug, st.mCtrlIdx[static_cast<size_t>(s)]))
      {
        c->SetValue(v, 0);
        c->SetDirty(true, kNoValIdx);
      }
    };
    set(slot, MeterControlValue(meter.GetReading() * meter.GetOffsetGain()));
    set(slot + 1, MeterControlValue(peak));
    if (auto* text = dynamic_cast<IVTextControlQZ*>(GetCtrlAtIdx(plug, st.mCtrlIdx[static_cast<size_t>(slot + 2)])))
    {
      // Peak in dB, rounded half up to one decimal. A peak of 0.5 gives -6.0206; times 10 plus 0.5
      // is -59.706, which floors to -60, so the readout is -6.0. A zero peak gives -infinity,
      // which fails the test below and prints "-inf".
      const double t = std::floor(20.0 / 2.302585092994046 * std::log(peak) * 10.0 + 0.5) / 10.0;
      char buf[32];
      if (t > -99.9)
        os::FormatC(buf, sizeof(buf), "%.1lf", t);
      else
        std::snprintf(buf, sizeof(buf), "%s", "-inf");
      text->SetStr(buf);
    }
    set(slot + 3, std::clamp(plug.mClipHold[m].GetValue(), 0.0, 1.0));
  }
}

void UpdateUndoRedoButtons(Korlin4& plug)
{
  if (!plug.mEditorState) return;
  SetControlValueIfChanged(plug, plug.mEditorState->mCtrlIdxUndo, plug.CanUndo() ? 1.0 : 0.0);
  SetControlValueIfChanged(plug, plug.mEditorState->mCtrlIdxRedo, plug.CanRedo() ? 1.0 : 0.0);
}

void UpdateControlsOnTick(Korlin4& plug, bool meterTick, bool ledTick)
{
  if (meterTick)
  {
    UpdateMeterControls(plug);
    UpdateUndoRedoButtons(plug);
  }
  if (ledTick && plug.mEditorState)
  {
    // The loudness-match settings change under the process lock on whatever thread the host uses.
    ScopedLock lock(plug.mProcessLock);
    const bool frozenGainActive =
        plug.mKOVALiteMode == kLoudnessMatchOff && std::fabs(plug.mLoudnessMatch.GetFrozenGainDb()) > 0.1;
    SetControlValueIfChanged(plug, plug.mEditorState->mCtrlIdx[kCtrlIdxGainMatchLed], frozenGainActive ? 1.0 : 0.0);
  }
}
