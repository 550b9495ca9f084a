/*
 * Carries the shared behaviour of the editor's controls and of their stock kinds. Each control
 * keeps a list of normalised values, each bound to a parameter index, and SetValue clamps every
 * stored value to 0..1. SetDirty(false) only marks the control for redrawing. SetDirty(true) also
 * sends values to the delegate through SendValueFromUI and then runs the action function. Values
 * that come from the delegate go in through SetValueFromDelegate, which redraws without sending,
 * so they are not echoed back. The knob, switch and button bases turn mouse input into a value and
 * a triggered SetDirty, and the bitmap controls pick their frame from that value with
 * FrameForValue.
 */
#include "platform/igraphics/IControl.h"

#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IEditorDelegate.h"

#include <algorithm>
#include <cmath>

// --- IControl ----------------------------------------------------------------------------------------------

IControl::IControl(const IRECT& bounds, int paramIdx, IActionFunction actionFunc)
    : mVals(1), mRECT(bounds), mTargetRECT(bounds), mActionFunc(std::move(actionFunc))
{
  // mVals(1) has already made the single value; this binds it to the parameter.
  mVals[0].paramIdx = paramIdx;
}

IControl::IControl(const IRECT& bounds, std::initializer_list<int> params, IActionFunction actionFunc)
    : mRECT(bounds), mTargetRECT(bounds), mActionFunc(std::move(actionFunc))
{
  for (int p : params)
    mVals.push_back({p, 0.0});
  // An empty list still gets one value with no parameter, so controls built this way have at least
  // one value.
  if (mVals.empty()) mVals.push_back({kNoParameter, 0.0});
}

IControl::IControl(const IRECT& bounds, IActionFunction actionFunc)
    : IControl(bounds, kNoParameter, std::move(actionFunc))
{
}

// This reacts to a right-click only, and PromptUserInput does nothing unless graphics are attached
// and the chosen value is bound to a parameter.
void IControl::OnMouseDown(float x, float y, const IMouseMod& mod)
{
  // Without a behaviour of its own a bound control offers its parameter's value on a right-click.
  if (mod.R) PromptUserInput(GetValIdxForPos(x, y));
}

void IControl::OnMouseDblClick(float x, float y, const IMouseMod& mod)
{
  // A double-click is handled as another mouse-down.
  OnMouseDown(x, y, mod);
}

void IControl::OnMouseOver(float, float, const IMouseMod&)
{
  // The redraw happens only when the hover state changes, and it is untriggered, so no value is
  // sent.
  if (!mMouseIsOver)
  {
    mMouseIsOver = true;
    SetDirty(false);
  }
}

void IControl::OnMouseOut()
{
  if (mMouseIsOver)
  {
    mMouseIsOver = false;
    SetDirty(false);
  }
}

void IControl::OnPopupMenuSelection(IPopupMenu* menu, int valIdx)
{
  // A negative chosen index means no item was picked, so nothing changes.
  if (!menu || valIdx < 0 || menu->GetChosenItemIdx() < 0) return;
  const IParam* param = GetParam(valIdx);
  if (!param) return;
  // Items count up from the parameter's minimum: with a minimum of 1 and item 2 chosen, the plain
  // value 3 is normalised and set.
  SetValueFromUserInput(param->ToNormalized(param->GetMin() + menu->GetChosenItemIdx()), valIdx);
}

void IControl::SetValueFromUserInput(double value, int valIdx)
{
  // Negative indices fall back to the first value.
  if (valIdx < 0) valIdx = 0;
  // An unchanged value causes no redraw, no send and no action.
  if (GetValue(valIdx) != value)
  {
    SetValue(value, valIdx);
    SetDirty(true, valIdx);
  }
}

void IControl::SendValueFromUI(int valIdx)
{
  const int paramIdx = GetParamIdx(valIdx);
  // With no parameter bound or no delegate, nothing is sent and the graphics are not told either.
  if (paramIdx < 0 || !mDelegate) return;
  mDelegate->SendParameterValueFromUI(paramIdx, GetValue(valIdx), true);
  if (mGraphics) mGraphics->UpdatePeerControls(this, paramIdx);
}

void IControl::SetDirty(bool trigger, int valIdx)
{
  mDirty = true;
  // Untriggered: the control is only marked for redrawing.
  if (!trigger) return;
  // kNoValIdx sends every value; an index out of range sends none.
  if (valIdx == kNoValIdx)
    for (int v = 0; v < NVals(); ++v)
      SendValueFromUI(v);
  else if (valIdx >= 0 && valIdx < NVals())
    SendValueFromUI(valIdx);
  // The action runs after the sends, even when nothing was sent.
  if (mActionFunc) mActionFunc(this);
}

void IControl::SetDirtyArea(const IRECT& r)
{
  // Once the whole control is dirty, separate areas add nothing.
  if (mDirty) return;
  // Parts beyond a handful cost more to clip to than to draw as one.
  constexpr size_t kMaxAreas = 128;
  // At 128 areas the list collapses into one rectangle, the union of them all with r, and later
  // areas are added to it one by one again.
  if (mDirtyAreas.size() >= kMaxAreas)
  {
    IRECT all = r;
    for (const IRECT& a : mDirtyAreas)
      all = all.Union(a);
    mDirtyAreas.assign(1, all);
    return;
  }
  mDirtyAreas.push_back(r);
}

void IControl::SetValue(double value, int valIdx)
{
  // An index out of range, a NaN or an infinity is ignored; anything else is clamped, so 1.3 is
  // stored as 1.0.
  if (valIdx < 0 || valIdx >= NVals() || !std::isfinite(value)) return;
  mVals[static_cast<size_t>(valIdx)].value = std::clamp(value, 0.0, 1.0);
}

void IControl::SetValueFromDelegate(double value, int valIdx)
{
  // The comparison uses the unclamped value, so sending 1.2 while 1.0 is stored sets and redraws
  // every time.
  if (GetValue(valIdx) != value)
  {
    SetValue(value, valIdx);
    SetDirty(false);
  }
}

void IControl::SetDisabled(bool disable)
{
  // A disabled control draws with kDisabledBlendWeight; an enabled one draws at full weight.
  mBlend.mWeight = disable ? kDisabledBlendWeight : 1.f;
  mDisabled = disable;
  SetDirty(false);
}

void IControl::Hide(bool hide)
{
  mHide = hide;
  SetDirty(false);
}

double IControl::GetValue(int valIdx) const
{
  // A value out of range reads as 0.0.
  if (valIdx < 0 || valIdx >= NVals()) return 0.0;
  return mVals[static_cast<size_t>(valIdx)].value;
}

int IControl::GetParamIdx(int valIdx) const
{
  if (valIdx < 0 || valIdx >= NVals()) return kNoParameter;
  return mVals[static_cast<size_t>(valIdx)].paramIdx;
}

void IControl::SetParamIdx(int paramIdx, int valIdx)
{
  if (valIdx >= 0 && valIdx < NVals()) mVals[static_cast<size_t>(valIdx)].paramIdx = paramIdx;
}

const IParam* IControl::GetParam(int valIdx) const
{
  const int p = GetParamIdx(valIdx);
  // A value with no parameter, or a control with no delegate, gives nullptr.
  return (p >= 0 && mDelegate) ? mDelegate->GetParam(p) : nullptr;
}

void IControl::InitValuesFromParams()
{
  // The value is written directly, without clamping or redrawing; values with no parameter keep
  // what they had.
  for (int v = 0; v < NVals(); ++v)
    if (const IParam* p = GetParam(v)) mVals[static_cast<size_t>(v)].value = p->GetNormalized();
}

void IControl::SetValueToDefault(int valIdx)
{
  auto reset = [this](int v)
  {
    // Values with no parameter are left untouched.
    if (const IParam* p = GetParam(v)) SetValue(p->GetDefault(true), v);
  };
  if (valIdx == kNoValIdx)
    for (int v = 0; v < NVals(); ++v)
      reset(v);
  else
    reset(valIdx);
  // The reset is sent and the action runs, even if no value had a parameter.
  SetDirty(true, valIdx);
}

std::string IControl::GetTextForEntry(int valIdx) const
{
  const IParam* param = GetParam(valIdx);
  // Without a parameter the entry text is empty.
  if (!param) return {};
  WDL_String display;
  param->GetDisplay(display, false);
  return display.Get();
}

void IControl::PromptUserInput(int valIdx)
{
  PromptUserInput(mRECT, valIdx);
}

void IControl::PromptUserInput(const IRECT& bounds, int valIdx)
{
  if (mGraphics && valIdx >= 0 && GetParamIdx(valIdx) >= 0) mGraphics->PromptUserInput(*this, bounds, valIdx);
}

void IControl::SetTargetAndDrawRECTs(const IRECT& r)
{
  // The draw and target rectangles become equal; the hover flag is cleared because the pointer may
  // no longer be over the new area.
  mRECT = mTargetRECT = r;
  mMouseIsOver = false;
  OnResize();
  SetDirty(false);
}

void IControl::SetPosition(float x, float y)
{
  const float w = mRECT.W(), h = mRECT.H();
  // The target keeps its offset and size: with a draw rectangle (10,10,50,30) and a target
  // (5,5,55,35), SetPosition(100,200) gives (100,200,140,220) and (95,195,145,225).
  const float tdx = mTargetRECT.L - mRECT.L, tdy = mTargetRECT.T - mRECT.T;
  const float tw = mTargetRECT.W(), th = mTargetRECT.H();
  mRECT = IRECT(x, y, x + w, y + h);
  mTargetRECT = IRECT(x + tdx, y + tdy, x + tdx + tw, y + tdy + th);
  OnResize();
  SetDirty(false);
}

void IControl::SetSize(float w, float h)
{
  // The top-left corner stays put, and the target becomes the draw rectangle, losing any offset it
  // had.
  mRECT.R = mRECT.L + w;
  mRECT.B = mRECT.T + h;
  mTargetRECT = mRECT;
  OnResize();
  SetDirty(false);
}

// --- IBitmapBase -------------------------------------------------------------------------------------------

int IBitmapBase::FrameForValue(double value, int nFrames)
{
  // Frames are numbered from 1, so a single frame, or a value that is not finite, gives frame 1.
  if (nFrames <= 1 || !std::isfinite(value)) return 1;
  // With 5 frames, a value of 0.5 gives 1 + lround(2.0) = 3 and 0.6 gives 1 + lround(2.4) = 3; the
  // clamp covers values outside 0..1.
  const int i = 1 + static_cast<int>(std::lround(value * static_cast<double>(nFrames - 1)));
  return std::clamp(i, 1, nFrames);
}

void IBitmapBase::DrawBitmap(IGraphics& g)
{
  // With no attached control there is nothing to draw.
  if (!mControl) return;
  g.DrawBitmap(mBitmap, mControl->GetRECT(), FrameForValue(mControl->GetValue(), mBitmap.N()), mControl->GetBlend());
}

// --- IVectorBase -------------------------------------------------------------------------------------------

void IVectorBase::AttachIControl(IControl* control, const char* label)
{
  mControl = control;
  mLabelStr = label ? label : "";
}

float IVectorBase::GetRoundedCornerRadius(const IRECT& r) const
{
  // The radius is half the shorter side times the clamped roundness: 40 x 20 with a roundness of
  // 0.5 gives 5.
  return std::min(r.W(), r.H()) * 0.5f * std::clamp(mStyle.roundness, 0.f, 1.f);
}

void IVectorBase::DrawBackground(IGraphics& g, const IRECT& r)
{
  g.FillRect(GetColor(kBG), r, mControl ? mControl->GetBlend() : nullptr);
}

void IVectorBase::DrawLabel(IGraphics& g)
{
  if (mStyle.showLabel && !mLabelStr.empty() && mControl)
    g.DrawText(mStyle.labelText, mLabelStr.c_str(), mLabelBounds, mControl->GetBlend());
}

void IVectorBase::DrawValue(IGraphics& g, bool)
{
  if (mStyle.showValue && !mValueStr.empty() && mControl)
    g.DrawText(mStyle.valueText, mValueStr.c_str(), mValueBounds, mControl->GetBlend());
}

IRECT IVectorBase::MakeRects(const IRECT& parent, bool)
{
  IRECT clickable = parent;
  // A label strip needs non-empty text, while a value strip does not; neither is made when it is
  // drawn inside the widget.
  const bool label = mStyle.showLabel && !mLabelStr.empty() && !mLabelInWidget;
  const bool value = mStyle.showValue && !mValueInWidget;
  // Each strip is the text size plus 4 pixels high.
  mLabelBounds = label ? parent.GetFromTop(mStyle.labelText.mSize + 4.f) : IRECT();
  if (label) clickable = clickable.GetReducedFromTop(mLabelBounds.H());
  mValueBounds = value ? parent.GetFromBottom(mStyle.valueText.mSize + 4.f) : IRECT();
  if (value) clickable = clickable.GetReducedFromBottom(mValueBounds.H());
  const float frac = std::clamp(mStyle.widgetFrac, 0.f, 1.f);
  // Both sides are scaled and the result is centred: 0.8 of 100 x 50 leaves 80 x 40.
  if (frac < 1.f) clickable = clickable.GetCentredInside(clickable.W() * frac, clickable.H() * frac);
  // The shadow's room is taken from the right and bottom edges.
  if (mStyle.drawShadows && mStyle.shadowOffset > 0.f)
    clickable = clickable.GetReducedFromRight(mStyle.shadowOffset).GetReducedFromBottom(mStyle.shadowOffset);
  mWidgetBounds = clickable;
  return clickable;
}

// --- IKnobControlBase --------------------------------------------------------------------------------------

IKnobControlBase::IKnobControlBase(const IRECT& bounds, int paramIdx, EDirection direction, double gearing)
    : IControl(bounds, paramIdx), mDirection(direction), mGearing(gearing)
{
}

void IKnobControlBase::OnMouseDown(float, float, const IMouseMod&)
{
  mMouseDown = true;
  // The drag accumulates from the value at the press.
  mMouseDragValue = GetValue();
  if (mHideCursorOnDrag && mGraphics) mGraphics->HideMouseCursor(true, true);
  SetDirty(false);
}

void IKnobControlBase::OnMouseUp(float, float, const IMouseMod&)
{
  mMouseDown = false;
  if (mHideCursorOnDrag && mGraphics) mGraphics->HideMouseCursor(false, false);
  SetDirty(false);
}

void IKnobControlBase::OnMouseDrag(float, float, float dX, float dY, const IMouseMod& mod)
{
  // With mod.C the gearing is ten times larger, so the same movement changes the value a tenth as
  // much.
  const double gearing = mod.C ? mGearing * 10.0 : mGearing;
  const IRECT r = GetKnobDragBounds();
  if (mDirection == EDirection::Vertical)
  {
    // r.T - r.B is negative, so moving up raises the value: over a height of 100 with a gearing of
    // 1, dY = -10 adds 0.1.
    if (r.H() > 0.f) mMouseDragValue += static_cast<double>(dY) / static_cast<double>(r.T - r.B) / gearing;
  }
  else if (r.W() > 0.f)
    mMouseDragValue += static_cast<double>(dX) / static_cast<double>(r.R - r.L) / gearing;
  // The accumulated value is clamped too, so reversing after an overshoot takes effect at once.
  mMouseDragValue = std::clamp(mMouseDragValue, 0.0, 1.0);
  SetValue(mMouseDragValue);
  SetDirty(true);
}

void IKnobControlBase::OnMouseWheel(float, float, const IMouseMod& mod, float d)
{
  // Each wheel unit moves the value by 0.01, or by 0.1 with mod.C.
  const double step = mod.C ? 0.1 : 0.01;
  SetValue(std::clamp(GetValue() + static_cast<double>(d) * step, 0.0, 1.0));
  SetDirty(true);
}

// --- ISwitchControlBase ------------------------------------------------------------------------------------

ISwitchControlBase::ISwitchControlBase(const IRECT& bounds, int paramIdx, IActionFunction actionFunc, int numStates)
    : IControl(bounds, paramIdx, std::move(actionFunc)), mNumStates(std::max(2, numStates))
{
  mDblAsSingleClick = true;
}

void ISwitchControlBase::OnMouseDown(float, float, const IMouseMod&)
{
  mMouseDown = true;
  // Each press steps by 1/(n-1): with 3 states the value goes 0, 0.5, 1 and then back to 0. The
  // 1.001 margin keeps rounding, such as three steps of 1/3, from skipping the last state.
  double v = GetValue() + 1.0 / static_cast<double>(mNumStates - 1);
  if (v > 1.001) v = 0.0;
  SetValue(v);
  SetDirty(true);
}

void ISwitchControlBase::OnMouseUp(float, float, const IMouseMod&)
{
  mMouseDown = false;
  SetDirty(false);
}

int ISwitchControlBase::GetSelectedIdx() const
{
  // With 3 states a value of 0.5 gives index 1.
  return static_cast<int>(std::lround(GetValue() * static_cast<double>(mNumStates - 1)));
}

// --- IButtonControlBase ------------------------------------------------------------------------------------

IButtonControlBase::IButtonControlBase(const IRECT& bounds, IActionFunction actionFunc)
    : IControl(bounds, kNoParameter, std::move(actionFunc))
{
  mDblAsSingleClick = true;
}

void IButtonControlBase::OnMouseDown(float, float, const IMouseMod&)
{
  // A press sets the value to 1 and sends it.
  SetValue(1.0);
  SetDirty(true);
}

void IButtonControlBase::OnMouseUp(float, float, const IMouseMod&)
{
  // A release sets the value to 0 but only redraws, so the 0 is not sent.
  SetValue(0.0);
  SetDirty(false);
}

// --- ICornerResizerControl ---------------------------------------------------------------------------------

ICornerResizerControl::ICornerResizerControl(const IRECT& graphicsBounds, float size, const IColor& color,
                                             const IColor& mouseOverColor, const IColor& dragColor)
    : IControl(graphicsBounds.GetFromBRHC(size, size)), mSize(size), mColor(color), mMouseOverColor(mouseOverColor),
      mDragColor(dragColor)
{
}

void ICornerResizerControl::Draw(IGraphics& g)
{
  // A resize in progress wins over hovering, and hovering over the plain colour.
  const IColor& c = g.GetResizingInProcess() ? mDragColor : (GetMouseIsOver() ? mMouseOverColor : mColor);
  // The triangle's corners are bottom-left, top-right and bottom-right, so it fills the
  // lower-right half of the bounds.
  g.FillTriangle(c, mRECT.L, mRECT.B, mRECT.R, mRECT.T, mRECT.R, mRECT.B);
}

void ICornerResizerControl::OnRescale()
{
  // After a rescale the control is anchored again to the bottom-right corner of the graphics
  // bounds.
  if (mGraphics) mRECT = mTargetRECT = mGraphics->GetBounds().GetFromBRHC(mSize, mSize);
}

void ICornerResizerControl::OnMouseDown(float, float, const IMouseMod&)
{
  if (mGraphics) mGraphics->StartResizeGesture();
}

// This is empty so that a double-click does not reach the base's handler, which would call
// OnMouseDown again.
void ICornerResizerControl::OnMouseDblClick(float, float, const IMouseMod&) {}

// --- ITextControl ------------------------------------------------------------------------------------------

ITextControl::ITextControl(const IRECT& bounds, const char* str, const IText& text, const IColor& bgColor,
                           bool setBoundsBasedOnStr)
    : IControl(bounds), mStr(str ? str : ""), mBGColor(bgColor), mSetBoundsBasedOnStr(setBoundsBasedOnStr)
{
  mText = text;
  mIgnoreMouse = true;
}

void ITextControl::Draw(IGraphics& g)
{
  // The background is filled only when its colour is not fully transparent.
  if (mBGColor.A > 0) g.FillRect(mBGColor, mRECT, &mBlend);
  if (!mStr.empty()) g.DrawText(mText, mStr.c_str(), mRECT, &mBlend);
}

void ITextControl::SetStr(const char* str)
{
  mStr = str ? str : "";
  // The bounds are measured again only when the control was built to follow its string.
  if (mSetBoundsBasedOnStr) SetBoundsBasedOnStr();
}

void ITextControl::SetBoundsBasedOnStr()
{
  // Without graphics the bounds stay as they are.
  if (!mGraphics) return;
  IRECT r = mRECT;
  // r starts as the current bounds, and after MeasureText it becomes both the draw and the target
  // rectangle.
  mGraphics->MeasureText(mText, mStr.c_str(), r);
  mRECT = mTargetRECT = r;
}

// --- IPanelControl -----------------------------------------------------------------------------------------

IPanelControl::IPanelControl(const IRECT& bounds, const IColor& color, bool drawFrame)
    : IControl(bounds), mPattern(color), mDrawFrame(drawFrame)
{
  mIgnoreMouse = true;
}

IPanelControl::IPanelControl(const IRECT& bounds, const IPattern& pattern, bool drawFrame)
    : IControl(bounds), mPattern(pattern), mDrawFrame(drawFrame)
{
  mIgnoreMouse = true;
}

void IPanelControl::Draw(IGraphics& g)
{
  g.PathRect(mRECT);
  g.PathFill(mPattern, IFillOptions(), &mBlend);
  if (mDrawFrame) g.DrawRect(COLOR_LIGHT_GRAY, mRECT, &mBlend);
}

// --- Stock bitmap controls ---------------------------------------------------------------------------------

IBitmapControl::IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx)
    : IBitmapControl(FrameBounds(x, y, bitmap), bitmap, paramIdx)
{
}

IBitmapControl::IBitmapControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx)
    : IControl(bounds, paramIdx), IBitmapBase(bitmap)
{
  // Attaches this control to the bitmap base; DrawBitmap draws nothing while that base has no
  // control.
  AttachIControl(this);
}

IBKnobControl::IBKnobControl(float x, float y, const IBitmap& bitmap, int paramIdx, EDirection direction,
                             double gearing)
    : IBKnobControl(FrameBounds(x, y, bitmap), bitmap, paramIdx, direction, gearing)
{
}

IBKnobControl::IBKnobControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx, EDirection direction,
                             double gearing)
    : IKnobControlBase(bounds, paramIdx, direction, gearing), IBitmapBase(bitmap)
{
  AttachIControl(this);
}

IBSwitchControl::IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx)
    : IBSwitchControl(FrameBounds(x, y, bitmap), bitmap, paramIdx)
{
}

IBSwitchControl::IBSwitchControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx)
    : ISwitchControlBase(bounds, paramIdx, nullptr, bitmap.N()), IBitmapBase(bitmap)
{
  AttachIControl(this);
}

IBButtonControl::IBButtonControl(float x, float y, const IBitmap& bitmap, IActionFunction actionFunc)
    : IBButtonControl(FrameBounds(x, y, bitmap), bitmap, std::move(actionFunc))
{
}

IBButtonControl::IBButtonControl(const IRECT& bounds, const IBitmap& bitmap, IActionFunction actionFunc)
    : IButtonControlBase(bounds, std::move(actionFunc)), IBitmapBase(bitmap)
{
  AttachIControl(this);
}

// --- ILambdaControl ----------------------------------------------------------------------------------------

void ILambdaControl::Draw(IGraphics& g)
{
  // Without a draw function nothing is drawn.
  if (mDrawFunc) mDrawFunc(g, *this);
}
