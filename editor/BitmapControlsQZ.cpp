#include "editor/BitmapControlsQZ.h"

#include <algorithm>
#include <cmath>

#include "platform/igraphics/TextFit.h"
#include "platform/iplug/IEditorDelegate.h"
#include "platform/iplug/IParam.h"

void SendControlAction(IControl& control, int actionIdx)
{
  if (actionIdx != -1 && control.GetDelegate()) control.GetDelegate()->OnParamChange(actionIdx, kUI, -1);
}

IRECT FrameRect(const IRECT& bounds, const IBitmap& bitmap)
{
  const float fw = static_cast<float>(bitmap.FW()), fh = static_cast<float>(bitmap.FH());
  const float l = (bounds.L + bounds.R) / 2.f - fw / 2.f, t = (bounds.T + bounds.B) / 2.f - fh / 2.f;
  return IRECT(l, t, l + fw, t + fh);
}

// --- IBBitmapControlQZ, meters -----------------------------------------------------------------------------

IBBitmapControlQZ::IBBitmapControlQZ(float x, float y, const IBitmap& bitmap)
    : IControl(FrameBounds(x, y, bitmap)), IBitmapBase(bitmap)
{
  AttachIControl(this);
}

IBBitmapControlQZ::Look IBBitmapControlQZ::CurrentLook() const
{
  Look look;
  look.rect = mRECT;
  look.value = GetValue();
  look.weight = mBlend.mWeight;
  look.bitmap = mBitmap.GetAPIBitmap();
  look.valid = true;
  return look;
}

std::optional<IRECT> IBBitmapControlQZ::ValueChangeArea(double from, double to) const
{
  // A strip shows another frame only when the frame index changes.
  const int n = mBitmap.N();
  if (IBitmapBase::FrameForValue(from, n) == IBitmapBase::FrameForValue(to, n)) return std::nullopt;
  return mRECT;
}

void IBBitmapControlQZ::PrepareFrame(IGraphics&)
{
  const Look now = CurrentLook();
  Look valueOnly = mDrawn;
  valueOnly.value = now.value;
  if (!valueOnly.SameAs(now)) return; // never drawn, or more than the value changed: as marked
  const std::optional<IRECT> area = now.value == mDrawn.value ? std::nullopt : ValueChangeArea(mDrawn.value, now.value);
  // Marked or not, what is drawn follows the change: nothing when the picture stays the same.
  SetClean();
  if (!area) return;
  if (*area == mRECT)
    SetDirty(false);
  else
    SetDirtyArea(*area);
}

namespace
{
// Where a meter's peak line lies for a value: the line is drawn there, and a change redraws from there.
float MeterEdgeY(const IRECT& f, double value)
{
  return f.T + static_cast<float>((1.0 - std::clamp(value, 0.0, 1.0)) * f.H());
}
} // namespace

void IBMeterControlQZ::Draw(IGraphics& g)
{
  mDrawn = CurrentLook();
  const double v = std::clamp(GetValue(), 0.0, 1.0);
  if (!(v > 0.0)) return;
  // The image stays in place and is uncovered from the bottom up to the whole device pixel nearest the level: it
  // is never resampled at a fraction of a pixel (which blurs it and costs a pass over the bar every frame).
  const IRECT f = FrameRect(mRECT, mBitmap);
  g.PathClipRegion(IRECT(f.L, BarTop(f, v, g.GetDrawScale()), f.R, f.B));
  g.DrawBitmap(mBitmap, f, 0, 0, &mBlend);
  g.PathClipRegion();
}

float IBMeterControlQZ::BarTop(const IRECT& f, double value, float scale)
{
  const double s = std::max(scale, 1e-3f);
  return static_cast<float>(std::round((f.T + (1.0 - std::clamp(value, 0.0, 1.0)) * f.H()) * s) / s);
}

std::optional<IRECT> IBMeterControlQZ::ValueChangeArea(double from, double to) const
{
  // Only the rows between the old top and the new one change.
  const IRECT f = FrameRect(mRECT, mBitmap);
  const float scale = GetUI() ? GetUI()->GetDrawScale() : 1.f;
  const float a = BarTop(f, from, scale), b = BarTop(f, to, scale);
  if (a == b) return std::nullopt;
  return IRECT(f.L, std::min(a, b), f.R, std::max(a, b)).Intersect(mRECT);
}

void IBMeterControlLineQZ::Draw(IGraphics& g)
{
  mDrawn = CurrentLook();
  const IRECT f = FrameRect(mRECT, mBitmap);
  const float y = MeterEdgeY(f, GetValue());
  g.DrawLine(mLineColor, f.L, y, f.R, y, &mBlend, 2.f);
}

std::optional<IRECT> IBMeterControlLineQZ::ValueChangeArea(double from, double to) const
{
  // The old line and the new one, each two pixels thick, and what lies between them.
  const IRECT f = FrameRect(mRECT, mBitmap);
  const float a = MeterEdgeY(f, from), b = MeterEdgeY(f, to);
  return IRECT(f.L, std::min(a, b) - 2.f, f.R, std::max(a, b) + 2.f).Intersect(mRECT);
}

// --- IBClickButtonControlQZ ----------------------------------------------------------------------------------

IBClickButtonControlQZ::IBClickButtonControlQZ(float x, float y, int actionIdx, const IBitmap& bitmap, bool showPressed)
    : IBButtonControl(x, y, bitmap, [](IControl*) {}), mActionIdx(actionIdx), mShowPressed(showPressed)
{
  // Step buttons (undo, redo) take a double-click as two steps. A show-pressed button is a one-shot command (the
  // loudness-match freeze) whose second send would undo the first: its double-click is the one press it began with.
  mDblAsSingleClick = !showPressed;
}

void IBClickButtonControlQZ::OnMouseDown(float, float, const IMouseMod& mod)
{
  mLastMouseMod = mod;
  SendControlAction(*this, mActionIdx);
  if (mShowPressed) SetValue(1.0);
  SetDirty(true);
}

void IBClickButtonControlQZ::OnMouseUp(float, float, const IMouseMod&)
{
  mLastMouseMod = IMouseMod();
  if (mShowPressed) SetValue(0.0);
  SetDirty(true);
}

// --- IBCornerResizerControlQZ --------------------------------------------------------------------------------

IBCornerResizerControlQZ::IBCornerResizerControlQZ(const IRECT& graphicsBounds, float size, const IBitmap& bitmap,
                                                   int sizeChangedAction, int resetSizeAction, int scaleChangedAction,
                                                   int resetScaleAction)
    : ICornerResizerControl(graphicsBounds, size), IBitmapBase(bitmap), mSizeChangedAction(sizeChangedAction),
      mResetSizeAction(resetSizeAction), mScaleChangedAction(scaleChangedAction), mResetScaleAction(resetScaleAction)
{
  AttachIControl(this);
}

void IBCornerResizerControlQZ::OnMouseDown(float, float, const IMouseMod& mod)
{
  if (!mGraphics) return;
  mGraphics->SetResizerMode(mod.C ? EUIResizerMode::Scale : EUIResizerMode::Size);
  mGraphics->StartResizeGesture();
}

void IBCornerResizerControlQZ::OnMouseDblClick(float, float, const IMouseMod& mod)
{
  if (!mGraphics) return;
  mGraphics->SetResizerMode(mod.C ? EUIResizerMode::Scale : EUIResizerMode::Size);
  SendControlAction(*this, mGraphics->GetResizerMode() == EUIResizerMode::Size ? mResetSizeAction : mResetScaleAction);
}

void IBCornerResizerControlQZ::OnRescale()
{
  OnResize();
  if (mGraphics)
    SendControlAction(*this,
                      mGraphics->GetResizerMode() == EUIResizerMode::Size ? mSizeChangedAction : mScaleChangedAction);
}

void IBCornerResizerControlQZ::OnResize()
{
  if (!mGraphics) return;
  const float w = static_cast<float>(mGraphics->Width()), h = static_cast<float>(mGraphics->Height());
  const float s = static_cast<float>(mBitmap.W());
  mRECT = mTargetRECT = IRECT(w - s, h - s, w, h);
}

void IBCornerResizerControlQZ::Draw(IGraphics& g)
{
  const bool active = GetMouseIsOver() || g.GetResizingInProcess();
  g.DrawBitmap(mBitmap, mRECT, active ? 2 : 1, &mBlend);
}

// --- IBKnobMultiControlQZ ------------------------------------------------------------------------------------

IBKnobMultiControlQZ::IBKnobMultiControlQZ(float x, float y, int paramIdx, const IBitmap& bitmap, const IText& text,
                                           const IColor& valueBgColor, int nDigits, EDirection direction,
                                           double gearing, bool promptDisabled)
    : IKnobGestureQZ(x, y, bitmap, paramIdx, direction, gearing), mValueBgColor(valueBgColor),
      mValueWidthStr(static_cast<size_t>(std::max(nDigits, 1)), '0')
{
  mText = text;
  mTextEntryLength = nDigits;
  mDisablePrompt = promptDisabled;
  mHideCursorOnDrag = true;
}

void IBKnobMultiControlQZ::OnMouseDrag(float, float, float, float dY, const IMouseMod& mod)
{
  mLastMouseMod = mod;
  DragValue(dY, mod);
}

void IBKnobMultiControlQZ::OnMouseWheel(float, float, const IMouseMod& mod, float d)
{
  WheelValue(mod, d, 0.0);
}

void IBKnobMultiControlQZ::OnMouseDblClick(float x, float y, const IMouseMod& mod)
{
  mLastMouseMod = mod;
  if (mGraphics) PromptForValue(ValueRect(*mGraphics), x, y);
}

IRECT IBKnobMultiControlQZ::ValueRect(IGraphics& g) const
{
  IRECT box;
  const float w = g.MeasureText(mText, mValueWidthStr.c_str(), box);
  const float h = box.H();
  const float cx = mRECT.MW(), cy = mRECT.MH();
  return IRECT(cx - w / 2.f, cy - h / 2.f, cx + w / 2.f, cy + h / 2.f);
}

// Display text of a parameter's value, with " " and the unit label when it has one.
static std::string ParamDisplayWithLabel(const IParam& param, bool withLabel)
{
  WDL_String display;
  param.GetDisplay(display, true);
  std::string s = display.Get();
  if (withLabel && param.GetLabel()[0] != '\0') s += std::string(" ") + param.GetLabel();
  return s;
}

void IBKnobMultiControlQZ::Draw(IGraphics& g)
{
  DrawBitmap(g);
  const IParam* param = GetParam();
  if (!GetMouseIsOver() || !param) return;
  IText text = mText;
  if (mDisabled) text.mFGColor.A /= 2;
  // A value wider than the digits' box ("-12.50 dB") may use the knob's whole width, on a background as wide as
  // it is drawn, rather than lose its sign or unit at the edges.
  const FittedText fitted = FitText(g, text, ParamDisplayWithLabel(*param, true).c_str(), mRECT.W());
  IRECT r = ValueRect(g);
  IRECT drawn = r;
  const float w = g.MeasureText(fitted.style, fitted.str.c_str(), drawn);
  if (w > r.W()) r = IRECT(std::max(mRECT.L, r.MW() - w / 2.f), r.T, std::min(mRECT.R, r.MW() + w / 2.f), r.B);
  g.FillRect(mValueBgColor, r);
  g.DrawText(fitted.style, fitted.str.c_str(), r);
}

// --- IBPopupMenuQZ -------------------------------------------------------------------------------------------

IBPopupMenuQZ::IBPopupMenuQZ(float x, float y, int paramIdx, const IBitmap& bitmap, bool wheelSteps)
    : IControl(FrameBounds(x, y, bitmap), paramIdx), IBitmapBase(bitmap), mWheelSteps(wheelSteps)
{
  AttachIControl(this);
  mDisablePrompt = false;
  mDblAsSingleClick = true;
}

void IBPopupMenuQZ::OnMouseDown(float, float, const IMouseMod&)
{
  PromptUserInput(0);
}

void IBPopupMenuQZ::OnMouseWheel(float, float, const IMouseMod&, float d)
{
  const IParam* param = GetParam();
  if (!mWheelSteps || !param || !(param->GetRange() > 0.0)) return;
  // A wheel step away from the user selects the previous entry (the parameters concerned start at 0).
  const double plain = std::trunc(param->Value());
  const double value = std::clamp((plain - std::trunc(static_cast<double>(d))) / param->GetRange(), 0.0, 1.0);
  SetValue(value);
  SetDirty(true);
}

void IBPopupMenuQZ::OnRescale()
{
  if (mGraphics) mBitmap = mGraphics->GetScaledBitmap(mBitmap);
}

// --- Switches ------------------------------------------------------------------------------------------------

IBPushControlQZ::IBPushControlQZ(float x, float y, const IBitmap& bitmap, int paramIdx)
    : IBSwitchControl(x, y, bitmap, paramIdx)
{
}

void IBPushControlQZ::OnMouseDown(float, float, const IMouseMod& mod)
{
  mLastMouseMod = mod;
  mMouseDown = true;
  SetValue(1.0);
  SetDirty(true);
}

void IBPushControlQZ::OnMouseUp(float, float, const IMouseMod&)
{
  mLastMouseMod = IMouseMod();
  mMouseDown = false;
  SetValue(0.0);
  SetDirty(true);
}

IBSwitchControlQZ::IBSwitchControlQZ(float x, float y, int paramIdx, const IBitmap& bitmap)
    : IBSwitchControl(x, y, bitmap, paramIdx)
{
}

void IBSwitchControlQZ::OnMouseDown(float x, float y, const IMouseMod& mod)
{
  mLastMouseMod = mod;
  ISwitchControlBase::OnMouseDown(x, y, mod);
}

void IBSwitchControlQZ::OnMouseUp(float x, float y, const IMouseMod& mod)
{
  mLastMouseMod = IMouseMod();
  ISwitchControlBase::OnMouseUp(x, y, mod);
}

IBSwitchControlTextOVQZ::IBSwitchControlTextOVQZ(const IRECT& bounds, const IBitmap& bitmap, int paramIdx,
                                                 const char* text, const IColor& onColor, const IColor& offColor,
                                                 const IText& style)
    : IBSwitchControl(bounds, bitmap, paramIdx), mOverlayText(text ? text : ""), mOnTextColor(onColor),
      mOffTextColor(offColor)
{
  mText = style;
}

void IBSwitchControlTextOVQZ::Draw(IGraphics& g)
{
  DrawBitmap(g);
  const bool on = std::lround(GetValue() * static_cast<double>(mBitmap.N() - 1)) != 0;
  IText text = mText.WithFGColor(on ? mOnTextColor : mOffTextColor);
  if (mDisabled) text.mFGColor.A /= 2;
  DrawFittedText(g, text, mOverlayText.c_str(), mRECT, &mBlend);
}

// --- IBUpdateControlQZ ---------------------------------------------------------------------------------------

IBUpdateControlQZ::IBUpdateControlQZ(float x, float y, const IBitmap& bitmap, int actionIdx)
    : IControl(FrameBounds(x, y, bitmap)), IBitmapBase(bitmap), mActionIdx(actionIdx)
{
  AttachIControl(this);
  SetTooltip("Click to check for updates");
}

void IBUpdateControlQZ::OnMouseDown(float, float, const IMouseMod&)
{
  SendControlAction(*this, mActionIdx);
}

void IBUpdateControlQZ::Draw(IGraphics& g)
{
  g.DrawBitmap(mBitmap, FrameRect(mRECT, mBitmap), GetMouseIsOver() ? 2 : 1, &mBlend);
}
