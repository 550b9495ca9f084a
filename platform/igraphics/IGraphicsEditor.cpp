// IGraphics: window life, resizing, the control list, the mouse dispatch, menus, text entry and dialogs.

#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IGEditorDelegate.h"
#include "platform/os/OpenURL.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// Width and height are raised to at least 1, and a scale that is zero, negative or not finite
// becomes 1. The thread that builds the editor is recorded as its UI thread.
IGraphics::IGraphics(IEditorDelegate& dlg, int width, int height, int fps, float scale)
    : mDelegate(&dlg), mWidth(std::max(1, width)), mHeight(std::max(1, height)), mFPS(fps),
      mDrawScale(scale > 0.f && std::isfinite(scale) ? scale : 1.f), mUIThread(std::this_thread::get_id())
{
}

// Captures, hover, popup and text entry are dropped before the controls are destroyed, so none of
// them is left pointing at a freed control. The corner resizer goes last because it is held apart
// from the control list.
IGraphics::~IGraphics()
{
  mFileDialog.reset();
  mMessageBoxes.clear();
  mCaptures.clear();
  mMouseOver = nullptr;
  mPopup.reset();
  mTextEntry.reset();
  mControls.clear();
  mCornerResizer.reset();
}

int IGraphics::WindowWidth() const
{
  // Device size is logical size times scale, rounded up: 300 × 1.5 gives 450, and 301 × 1.5 gives
  // 451.5, which becomes 452.
  return static_cast<int>(std::ceil(mWidth * mDrawScale));
}
int IGraphics::WindowHeight() const
{
  return static_cast<int>(std::ceil(mHeight * mDrawScale));
}

// --- Window ------------------------------------------------------------------------------------------------

bool IGraphics::OpenWindow(void* parent)
{
  // When context creation is set to fail, no platform context is attempted at all. The window
  // still counts as open, so CloseWindow can run its full teardown.
  const bool made = !mFailContextCreation && CreatePlatformContext(parent);
  mWindowOpen = true;
  // Readiness is cleared first and set again only when creation succeeded, so a failed open leaves
  // the editor not ready.
  SetContextReady(false);
  if (made) SetContextReady(true);
  // Once a window exists, every control is drawn at least once.
  SetAllControlsDirty();
  return made;
}

void IGraphics::CloseWindow()
{
  // Open gestures are ended with the host while their controls still exist. Popups, deferred
  // choices and text entry are then dropped, so none of them outlives the controls it refers to.
  ReleaseMouseCapture();
  mPopup.reset();
  mDeferredChoice.reset();
  mTextEntry.reset();
  // What was asked of a person is dropped unanswered: a chooser still open is ended and collected, and no completion
  // runs for an editor that is gone.
  mFileDialog.reset();
  mMessageBoxes.clear();
  // Controls are removed before the platform context is destroyed. The corner resizer is reset
  // separately because RemoveAllControls keeps it.
  RemoveAllControls();
  mCornerResizer.reset();
  DestroyPlatformContext();
  SetContextReady(false);
  mWindowOpen = false;
}

// --- Size --------------------------------------------------------------------------------------------------

void IGraphics::SetSizeConstraints(int widthLo, int widthHi, int heightLo, int heightHi)
{
  // Each pair is ordered whichever way it is given, the minimum is at least 1, and the maximum is
  // at least the minimum. For example, (800, 200, 0, 600) gives a width of 200..800 and a height
  // of 1..600.
  mMinWidth = std::max(1, std::min(widthLo, widthHi));
  mMaxWidth = std::max(mMinWidth, std::max(widthLo, widthHi));
  mMinHeight = std::max(1, std::min(heightLo, heightHi));
  mMaxHeight = std::max(mMinHeight, std::max(heightLo, heightHi));
}

void IGraphics::SetScaleConstraints(float lo, float hi)
{
  // Any non-finite or non-positive bound leaves both scale limits as they were. Bounds given in
  // reverse are swapped.
  if (!std::isfinite(lo) || !std::isfinite(hi) || lo <= 0.f || hi <= 0.f) return;
  mMinScale = std::min(lo, hi);
  mMaxScale = std::max(lo, hi);
}

void IGraphics::Resize(int w, int h, float scale, bool needsPlatformResize)
{
  // A NaN or infinite scale keeps the current one. Size and scale are then clamped to the limits
  // set by SetSizeConstraints and SetScaleConstraints.
  if (!std::isfinite(scale)) scale = mDrawScale;
  w = std::clamp(w, mMinWidth, mMaxWidth);
  h = std::clamp(h, mMinHeight, mMaxHeight);
  scale = std::clamp(scale, mMinScale, mMaxScale);
  // Nothing changed: return at once. The corner resizer answers every resize with an action that asks for
  // another resize to the same size, which must end here.
  if (w == mWidth && h == mHeight && scale == mDrawScale) return;
  mWidth = w;
  mHeight = h;
  mDrawScale = scale;
  // Without a ready context, the new size and scale are only stored. No platform resize, rescale
  // or redraw happens here.
  if (!IsContextReady()) return;
  PlatformResize(needsPlatformResize);
  // The resizer is rescaled before the controls, matching the order AttachCornerResizer uses. The
  // layout function then sees controls that are already rescaled and marked dirty.
  if (mCornerResizer) mCornerResizer->OnRescale();
  for (auto& c : mControls)
    c->OnRescale();
  SetAllControlsDirty();
  // Layout runs only when the delegate is an IGEditorDelegate with a layout function, and only
  // when the resizer was attached with layout on resize.
  if (mLayoutOnResize)
    if (auto* g = dynamic_cast<IGEditorDelegate*>(mDelegate); g && g->mLayoutFunc) g->mLayoutFunc(this);
  RequestRedraw();
}

// --- Controls ----------------------------------------------------------------------------------------------

IControl* IGraphics::AttachControl(IControl* control, int ctrlTag, const char* group)
{
  // A null control is ignored. Delegate and graphics are set before InitValuesFromParams so the
  // control can read its parameters. The control joins the list before OnResize, so it is already
  // findable during its own layout.
  if (!control) return nullptr;
  control->SetDelegate(*mDelegate);
  control->SetGraphics(this);
  control->SetTagAndGroup(ctrlTag, group);
  control->InitValuesFromParams();
  mControls.emplace_back(control);
  control->OnResize();
  control->SetDirty(false);
  return control;
}

IControl* IGraphics::GetControl(int idx) const
{
  // Indices outside 0..NControls()-1 give null rather than failing.
  if (idx < 0 || idx >= NControls()) return nullptr;
  return mControls[static_cast<size_t>(idx)].get();
}

IControl* IGraphics::GetControlWithTag(int ctrlTag) const
{
  // kNoTag never matches, even on controls that carry it. With duplicate tags, the earliest
  // attached control wins.
  if (ctrlTag == kNoTag) return nullptr;
  for (const auto& c : mControls)
    if (c->GetTag() == ctrlTag) return c.get();
  return nullptr;
}

int IGraphics::GetControlIdx(const IControl* control) const
{
  // Linear search. Null, an unattached control and the corner resizer (which is not in the list)
  // all give -1.
  for (size_t i = 0; i < mControls.size(); ++i)
    if (mControls[i].get() == control) return static_cast<int>(i);
  return -1;
}

void IGraphics::RemoveAllControls()
{
  mCaptures.clear();
  mMouseOver = nullptr;
  mMouseOverIdx = -1;
  // A popup or deferred choice opened by the corner resizer survives, since the resizer is not in
  // the control list and is not removed here.
  if (mPopup && mPopup->control != mCornerResizer.get()) mPopup.reset();
  if (mDeferredChoice && mDeferredChoice->control != mCornerResizer.get()) mDeferredChoice.reset();
  if (mTextEntry) mTextEntry.reset();
  mPromptMenus.clear();
  mControls.clear();
  mFullRedraw = true;
}

void IGraphics::ForAllControls(const IControlFunction& func)
{
  for (auto& c : mControls)
    func(*c);
}

void IGraphics::ForControlWithParam(int paramIdx, const IControlFunction& func)
{
  // A negative parameter index does nothing.
  if (paramIdx < 0) return;
  for (auto& c : mControls)
    for (int v = 0; v < c->NVals(); ++v)
      if (c->GetParamIdx(v) == paramIdx)
      {
        func(*c);
        // A control bound to the same parameter through several values still gets func only once.
        break;
      }
}

void IGraphics::ForControlInGroup(const char* group, const IControlFunction& func)
{
  // A null group is treated as the empty group, so it matches controls whose group is empty.
  const std::string g = group ? group : "";
  for (auto& c : mControls)
    if (c->GetGroup() == g) func(*c);
}

void IGraphics::DisableControl(int paramIdx, bool disable)
{
  ForControlWithParam(paramIdx, [disable](IControl& c) { c.SetDisabled(disable); });
}

void IGraphics::HideControl(int paramIdx, bool hide)
{
  ForControlWithParam(paramIdx, [hide](IControl& c) { c.Hide(hide); });
}

void IGraphics::SetAllControlsDirty()
{
  // Besides marking each control, a full redraw is requested. The resizer is marked separately
  // because it is not in the list.
  mFullRedraw = true;
  for (auto& c : mControls)
    c->SetDirty(false);
  if (mCornerResizer) mCornerResizer->SetDirty(false);
}

void IGraphics::SetAllControlsClean()
{
  for (auto& c : mControls)
    c->SetClean();
  if (mCornerResizer) mCornerResizer->SetClean();
}

bool IGraphics::IsDirty() const
{
  // The resizer is checked on its own because any_of below only covers the attached controls.
  if (mCornerResizer && mCornerResizer->IsDirty()) return true;
  return std::any_of(mControls.begin(), mControls.end(), [](const auto& c) { return c->IsDirty(); });
}

void IGraphics::AttachCornerResizer(ICornerResizerControl* control, EUIResizerMode mode, bool layoutOnResize)
{
  if (!control) return;
  mCornerResizer.reset(control);
  mResizerMode = mode;
  // This choice decides whether Resize calls the delegate's layout function after every resize.
  mLayoutOnResize = layoutOnResize;
  control->SetDelegate(*mDelegate);
  control->SetGraphics(this);
  // Rescale then resize, in the same order Resize uses, so the resizer places itself for the
  // current scale.
  control->OnRescale();
  control->OnResize();
  control->SetDirty(false);
}

void IGraphics::StartResizeGesture()
{
  // While this is set, drags of the corner resizer resize the editor. It is cleared when every
  // pointer is released or the capture is released.
  mResizingInProcess = true;
}

void IGraphics::AttachPopupMenuControl(const IText& text, const IRECT&)
{
  // Only the text style is kept; the rectangle is unused.
  mPopupText = text;
}
void IGraphics::AttachTextEntryControl() {}

std::string IGraphics::GetTooltipAtMouse() const
{
  // Empty when tooltips are disabled or nothing is hovered.
  if (!mEnableTooltips || !mMouseOver) return {};
  return mMouseOver->GetTooltip();
}

// --- Mouse -------------------------------------------------------------------------------------------------

IControl* IGraphics::GetMouseControl(float x, float y, bool) const
{
  // Hidden, disabled and mouse-ignoring controls are never hit.
  auto usable = [x, y](const IControl& c)
  { return !c.IsHidden() && !c.IsDisabled() && !c.GetIgnoreMouse() && c.IsHit(x, y); };
  // The corner resizer is tested before any control, so it wins over whatever lies beneath the
  // corner.
  if (mCornerResizer && usable(*mCornerResizer)) return mCornerResizer.get();
  // Last attached is drawn on top, so it is hit first.
  for (auto it = mControls.rbegin(); it != mControls.rend(); ++it)
    if (usable(**it)) return it->get();
  return nullptr;
}

IControl* IGraphics::GetCapturedControl(int touchID) const
{
  auto it = mCaptures.find(touchID);
  // Null for a pointer that is not pressed.
  return it == mCaptures.end() ? nullptr : it->second.control;
}

void IGraphics::CloseGesture(Capture& capture)
{
  // Repeated calls are harmless: gestureOpen is cleared first, and the parameter list is swapped
  // out before the delegate is called. A re-entrant close therefore finds nothing left to end. The
  // gesture end comes before the per-parameter ends.
  if (!capture.gestureOpen || !capture.control) return;
  capture.gestureOpen = false;
  mDelegate->OnUIGestureEnd();
  std::vector<int> informed;
  informed.swap(capture.informedParams);
  for (const int p : informed)
    mDelegate->EndInformHostOfParamChangeFromUI(p);
}

void IGraphics::ReleaseMouseCapture()
{
  // A capture dropped in the middle of a press still ends the edit it began, so the host sees every begin
  // matched by an end.
  std::map<int, Capture> captures;
  // The map is emptied before any gesture is closed, so delegate callbacks that look at captures
  // see none.
  captures.swap(mCaptures);
  for (auto& [id, capture] : captures)
    CloseGesture(capture);
  mResizingInProcess = false;
}

void IGraphics::PopupHostContextMenuForParam(IControl*, int paramIdx, float x, float y)
{
  // A script records the request and still forwards it to the delegate.
  if (mScript) mScript->hostContextMenuParams.push_back(paramIdx);
  mDelegate->PopupHostContextMenuForParam(paramIdx, x, y);
}

void IGraphics::DispatchPress(IControl& control, float x, float y, const IMouseMod& mod, int touchID)
{
  // The value index is -1 when no value lies under the pointer. The max then falls back to value
  // 0's parameter.
  const int valIdx = control.GetValIdxForPos(x, y);
  const int paramIdx = control.GetParamIdx(std::max(valIdx, 0));
  // A right-click on a parameter-bound control opens the host's menu instead of pressing. Any held
  // pointers are released first, so their gestures end.
  if (!control.mSkipHostContextMenu && mod.R && paramIdx >= 0)
  {
    ReleaseMouseCapture();
    HideMouseCursor(false, false);
    PopupHostContextMenuForParam(&control, paramIdx, x, y);
    return;
  }
  // operator[] creates the capture entry for this pointer if it does not exist yet.
  Capture& capture = mCaptures[touchID];
  capture.control = &control;
  capture.lastX = x;
  capture.lastY = y;
  capture.informedParams.clear();
  // Begin is sent only for parameters the press may change. The list is kept so that CloseGesture
  // ends exactly these. The host hears every begin and the gesture start before the control's
  // OnMouseDown can move a value.
  for (int v = 0; v < control.NVals(); ++v)
  {
    const int p = control.GetParamIdx(v);
    if (p < 0 || !control.PressMayChangeValue(v, x, y, mod)) continue;
    mDelegate->BeginInformHostOfParamChangeFromUI(p);
    capture.informedParams.push_back(p);
  }
  mDelegate->OnUIGestureBegin();
  capture.gestureOpen = true;
  control.OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseDown(const std::vector<IMouseInfo>& points)
{
  for (const IMouseInfo& pt : points)
  {
    if (GetMessageBoxShowing())
    {
      MessageBoxMouseDown(pt.x, pt.y); // modal: nothing below it takes the press
      continue;
    }
    // The stored pointer position follows only single-point events, so multi-touch presses do not
    // move it.
    if (points.size() == 1)
    {
      mMouseX = pt.x;
      mMouseY = pt.y;
    }
    // An open popup takes every press, whether or not the press lands on it.
    if (mPopup)
    {
      PopupMouseDown(pt.x, pt.y);
      continue;
    }
    if (mTextEntry)
    {
      // A press inside the entry places the caret; outside, it commits the entry and goes on to the controls.
      if (mTextEntry->bounds.Contains(pt.x, pt.y))
      {
        TextEntryMouseDown(pt.x, pt.y, pt.ms);
        continue;
      }
      FinishTextEntry(true);
    }
    // Without multi-touch every pointer shares id 0, so a second finger is ignored while the first
    // is down.
    const int touchID = mEnableMultiTouch ? pt.ms.touchID : 0;
    if (mCaptures.count(touchID)) continue; // that pointer is already pressed
    IControl* control = GetMouseControl(pt.x, pt.y, true);
    if (!control) continue;
    // Pressing a control other than the hovered one ends the hover first.
    if (mMouseOver && mMouseOver != control)
    {
      mMouseOver->OnMouseOut();
      mMouseOver = nullptr;
    }
    DispatchPress(*control, pt.x, pt.y, pt.ms, touchID);
  }
  RequestRedraw();
}

void IGraphics::OnMouseUp(const std::vector<IMouseInfo>& points)
{
  for (const IMouseInfo& pt : points)
  {
    const int touchID = mEnableMultiTouch ? pt.ms.touchID : 0;
    auto it = mCaptures.find(touchID);
    if (it == mCaptures.end()) continue;
    // The capture is copied because the control's OnMouseUp may release captures and erase this
    // map entry.
    Capture capture = it->second;
    IControl* control = capture.control;
    control->OnMouseUp(pt.x, pt.y, pt.ms);
    // The control may have dropped the capture (or the controls) meanwhile.
    it = mCaptures.find(touchID);
    // The gesture is closed here only if the entry still belongs to the same control. A capture
    // the control dropped itself was already closed by ReleaseMouseCapture.
    if (it != mCaptures.end() && it->second.control == control)
    {
      CloseGesture(it->second);
      mCaptures.erase(it);
    }
  }
  if (mResizingInProcess && mCaptures.empty()) mResizingInProcess = false;
  if (mPopup) mPopup->thumbLevel = -1; // a scroll bar's thumb is let go
  // A choice made while the press was held arrives now that it is released, as a window delivers it.
  if (mDeferredChoice && mCaptures.empty())
  {
    const DeferredChoice choice = *mDeferredChoice;
    mDeferredChoice.reset();
    DeliverMenuChoice(choice.control, choice.chosen, choice.valIdx);
  }
  // Hover is re-evaluated after a single-pointer release, since it was suspended while the button
  // was held.
  if (points.size() == 1 && mCaptures.empty() && !mPopup) OnMouseOver(points[0].x, points[0].y, points[0].ms);
  RequestRedraw();
}

void IGraphics::OnMouseDrag(const std::vector<IMouseInfo>& points)
{
  if (GetMessageBoxShowing()) return;
  for (const IMouseInfo& pt : points)
  {
    if (mPopup)
    {
      PopupMouseDrag(pt.x, pt.y);
      continue;
    }
    const int touchID = mEnableMultiTouch ? pt.ms.touchID : 0;
    auto it = mCaptures.find(touchID);
    if (it == mCaptures.end()) continue;
    mMouseX = pt.x;
    mMouseY = pt.y;
    it->second.lastX = pt.x;
    it->second.lastY = pt.y;
    if (mResizingInProcess && it->second.control == mCornerResizer.get())
    {
      // In size mode, the pointer's logical position becomes the new width and height, so the
      // corner follows the pointer. Resize clamps the result.
      if (mResizerMode == EUIResizerMode::Size)
        Resize(static_cast<int>(pt.x), static_cast<int>(pt.y), mDrawScale);
      else
      {
        // The corner goes where the pointer is, as in size mode: the scale at which the editor's device size reaches
        // the pointer, on the axis that asks for the larger one, so that the editor keeps its shape. A scale from the
        // pointer's travel since the press would scale the press's distance from the corner as well.
        const float pointerX = pt.x * mDrawScale, pointerY = pt.y * mDrawScale;
        // Example: at scale 1 with a 400 × 300 editor, a pointer at (500, 330) gives 500/400 =
        // 1.25 and 330/300 = 1.1. The larger, 1.25, becomes the new scale, before clamping.
        Resize(mWidth, mHeight,
               std::max(pointerX / static_cast<float>(mWidth), pointerY / static_cast<float>(mHeight)));
      }
      continue;
    }
    // Drags with zero movement are not forwarded to the control.
    if (pt.dX != 0.f || pt.dY != 0.f) it->second.control->OnMouseDrag(pt.x, pt.y, pt.dX, pt.dY, pt.ms);
  }
  RequestRedraw();
}

bool IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod)
{
  if (mTextEntry && !GetMessageBoxShowing() && mTextEntry->bounds.Contains(x, y))
  {
    // A double-click in the entry selects all of its text.
    mTextEntry->anchor = 0;
    mTextEntry->caret = mTextEntry->str.size();
    RequestRedraw();
    return true;
  }
  // Over a popup, text entry or message box, a double-click is handled as a plain press.
  if (mPopup || mTextEntry || GetMessageBoxShowing())
  {
    OnMouseDown(x, y, mod);
    return true;
  }
  IControl* control = GetMouseControl(x, y, true);
  if (!control) return false;
  mMouseX = x;
  mMouseY = y;
  // A control that takes double-clicks as single clicks gets a full press, with host notification.
  // Otherwise pointer 0 is captured with no gesture open, so the release sends no gesture end.
  if (control->GetMouseDblAsSingleClick())
    DispatchPress(*control, x, y, mod, 0);
  else
  {
    Capture& capture = mCaptures[0];
    capture.control = control;
    capture.gestureOpen = false;
    capture.lastX = x;
    capture.lastY = y;
    control->OnMouseDblClick(x, y, mod);
  }
  RequestRedraw();
  return true;
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d)
{
  // The wheel is ignored while a message box or text entry is up.
  if (GetMessageBoxShowing() || mTextEntry) return;
  if (mPopup)
  {
    PopupMouseWheel(x, y, d);
    return;
  }
  if (IControl* control = GetMouseControl(x, y, false)) control->OnMouseWheel(x, y, mod, d);
  RequestRedraw();
}

bool IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod)
{
  mMouseX = x;
  mMouseY = y;
  if (GetMessageBoxShowing())
  {
    MessageBoxMouseOver(x, y);
    return false;
  }
  if (mPopup)
  {
    PopupMouseOver(x, y);
    return false;
  }
  // No hover while a button is held: the pressed control keeps the pointer.
  if (!mCaptures.empty() || !mEnableMouseOver) return false;
  IControl* control = GetMouseControl(x, y, true);
  const bool changed = control != mMouseOver;
  if (changed && mMouseOver) mMouseOver->OnMouseOut();
  mMouseOver = control;
  // The index is -1 when nothing is hovered or the hovered control is the corner resizer.
  mMouseOverIdx = GetControlIdx(control);
  if (control) control->OnMouseOver(x, y, mod);
  // A redraw is requested only when the hovered control changes.
  if (changed) RequestRedraw();
  return changed;
}

void IGraphics::OnMouseOut()
{
  if (mMouseOver) mMouseOver->OnMouseOut();
  mMouseOver = nullptr;
  mMouseOverIdx = -1;
  RequestRedraw();
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod)
{
  // The single-point forms wrap one point with zero movement. Its touch id comes from the
  // modifier.
  OnMouseDown(std::vector<IMouseInfo>{{x, y, 0.f, 0.f, mod}});
}
void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod)
{
  OnMouseUp(std::vector<IMouseInfo>{{x, y, 0.f, 0.f, mod}});
}
void IGraphics::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod)
{
  OnMouseDrag(std::vector<IMouseInfo>{{x, y, dX, dY, mod}});
}

// --- Keys --------------------------------------------------------------------------------------------------

bool IGraphics::OnKeyDown(EKey key, const std::string& text, const IMouseMod& mod)
{
  // The topmost of what takes keys answers; without one the key belongs to the host.
  if (GetMessageBoxShowing()) return MessageBoxKeyDown(key);
  // Checked in order: message box, popup, then text entry. A false result leaves the key to the
  // host.
  if (mPopup) return PopupKeyDown(key, text);
  if (mTextEntry) return TextEntryKeyDown(key, text, mod);
  return false;
}

// --- Tooltip -----------------------------------------------------------------------------------------------

namespace
{
const IText kTooltipText(12.f, COLOR_BLACK, nullptr, EAlign::Near, EVAlign::Middle);
constexpr float kTooltipPad = 4.f;
} // namespace

IRECT IGraphics::TooltipBox(std::string* tipOut)
{
  // No tooltip while a button is held: the pointer belongs to the gesture.
  if (!mCaptures.empty() || mTextEntry || mPopup) return IRECT();
  const std::string tip = GetTooltipAtMouse();
  if (tip.empty()) return IRECT();
  IRECT measured;
  const float textW = MeasureText(kTooltipText, tip.c_str(), measured);
  constexpr float kOffsetX = 12.f, kOffsetY = 18.f;
  // The box is the text width plus 4 on each side, and 12 + 8 = 20 high. A pointer at (100, 50)
  // places it at (112, 68).
  const float w = textW + 2.f * kTooltipPad, h = kTooltipText.mSize + 2.f * kTooltipPad;
  float x = mMouseX + kOffsetX, y = mMouseY + kOffsetY;
  // The box is kept inside the editor horizontally. Example: in a 200-high editor with the pointer
  // at y = 190, 208 + 20 > 200, so y becomes 190 − 20 − 4 = 166.
  x = std::max(0.f, std::min(x, static_cast<float>(mWidth) - w));
  if (y + h > static_cast<float>(mHeight)) y = std::max(0.f, mMouseY - h - 4.f); // above the pointer instead
  if (tipOut) *tipOut = tip;
  return IRECT(x, y, x + w, y + h);
}

void IGraphics::DrawTooltipOverlay()
{
  std::string tip;
  const IRECT box = TooltipBox(&tip);
  if (box.Empty()) return;
  FillRect(IColor(255, 255, 255, 225), box);
  DrawRect(IColor(255, 118, 118, 118), box);
  DrawText(kTooltipText, tip.c_str(), IRECT(box.L + kTooltipPad, box.T, box.R - kTooltipPad, box.B));
}

void IGraphics::CollectOverlayRects(std::vector<IRECT>& out)
{
  // These rectangles mark the overlay areas: tooltip, text entry, each popup level, and the whole
  // editor under a message box.
  if (const IRECT tip = TooltipBox(); !tip.Empty()) out.push_back(OverlayArea(tip));
  if (mTextEntry) out.push_back(OverlayArea(mTextEntry->bounds));
  if (mPopup)
    for (const PopupLevel& level : mPopup->levels)
      out.push_back(PopupLevelArea(level));
  if (GetMessageBoxShowing()) out.push_back(GetBounds()); // the box dims the whole editor
}

// --- Dialogs -----------------------------------------------------------------------------------------------

namespace
{
constexpr const char* kNoChooserCaption = "File dialog";
constexpr const char* kNoChooserText = "No file dialog program could be started. Install zenity (on Debian or Ubuntu: "
                                       "sudo apt-get install zenity), or kdialog on a KDE desktop, and try again.";
} // namespace

bool IGraphics::PromptForFile(const std::string& fileName, const std::string& folder, EFileAction action,
                              const char* extensions, IFileDialogCompletionHandlerFunc completion)
{
  // Only one chooser exists at a time. A second request returns false and brings the running
  // chooser forward.
  if (mFileDialog)
  {
    // A person who asks again has most likely lost the chooser behind another window.
    if (mFileDialog->process) RaiseFileDialog(static_cast<long>(mFileDialog->process->Pid()));
    return false;
  }
  FileDialogState dialog;
  dialog.action = action;
  dialog.extensions = extensions ? extensions : "";
  dialog.completion = std::move(completion);
  // Under a script, the request is recorded and the next queued answer, if any, is taken. The
  // dialog finishes after fileAnswerPolls calls of ServiceDialogs, or at once when that count is 0
  // or less.
  if (mScript)
  {
    mScript->fileRequests.push_back({fileName, folder, dialog.extensions, action});
    if (!mScript->files.empty())
    {
      dialog.scriptedAnswer = mScript->files.front();
      mScript->files.pop_front();
    }
    dialog.pollsLeft = mScript->fileAnswerPolls;
    mFileDialog = std::move(dialog);
    if (mFileDialog->pollsLeft <= 0) FinishFileDialog(mFileDialog->scriptedAnswer);
    return true;
  }
  // Without interaction or a ready context, the completion runs at once with an empty name, as for
  // a cancel.
  if (!IsInteractive() || !IsContextReady())
  {
    mFileDialog = std::move(dialog);
    FinishFileDialog("");
    return true;
  }
  IFileDialogProcess::Request request;
  request.fileName = fileName;
  request.folder = folder;
  request.action = action;
  request.extensions = dialog.extensions;
  request.title = action == EFileAction::Save ? "Save File" : "Open File";
  request.parentWindow = DialogParentWindow();
  dialog.process = IFileDialogProcess::Start(request);
  const bool started = dialog.process != nullptr;
  mFileDialog = std::move(dialog);
  // When no chooser could be started, the person is told and the request completes as cancelled.
  if (!started)
  {
    ShowMessageBox(kNoChooserText, kNoChooserCaption, kMB_OK);
    FinishFileDialog("");
  }
  return true;
}

void IGraphics::ServiceDialogs()
{
  if (!mFileDialog) return;
  if (!mFileDialog->process)
  {
    // Each call counts one poll of a scripted dialog. The answer is delivered when the count
    // reaches zero.
    if (--mFileDialog->pollsLeft <= 0) FinishFileDialog(mFileDialog->scriptedAnswer);
    return;
  }
  switch (mFileDialog->process->Poll())
  {
  case IFileDialogProcess::EState::Running:
    return;
  case IFileDialogProcess::EState::Chosen:
    FinishFileDialog(mFileDialog->process->Path());
    return;
  case IFileDialogProcess::EState::Cancelled:
    FinishFileDialog("");
    return;
  case IFileDialogProcess::EState::Failed:
  {
    const std::string text = "The file dialog could not be shown (" + mFileDialog->process->Error() + ").";
    ShowMessageBox(text.c_str(), kNoChooserCaption, kMB_OK);
    FinishFileDialog("");
    return;
  }
  }
}

void IGraphics::FinishFileDialog(std::string fileName)
{
  if (!mFileDialog) return;
  const EFileAction action = mFileDialog->action;
  const std::string exts = mFileDialog->extensions;
  IFileDialogCompletionHandlerFunc completion = std::move(mFileDialog->completion);
  // The state is cleared before the completion runs, so the completion may open another dialog.
  mFileDialog.reset(); // the completion may open the next dialog
  std::string folder;
  bool extended = false;
  if (!fileName.empty())
  {
    // A saved name without an extension gets the first one offered.
    const std::string first = exts.substr(0, exts.find(' '));
    const size_t slash = fileName.find_last_of('/');
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    extended = action == EFileAction::Save && !first.empty() && base.find('.') == std::string::npos;
    if (extended) fileName += "." + first;
    // The folder has no trailing slash. A name without a slash gives an empty folder.
    if (slash != std::string::npos) folder = fileName.substr(0, slash);
  }
  RequestRedraw();
  if (!completion) return;
  // The chooser asked before replacing the name as typed, not the name with the extension added: that file is not
  // replaced unless the person agrees.
  struct stat st
  {
  };
  // The question is asked only when an extension was added and a file with that name exists.
  // Declining passes an empty name and folder.
  if (extended && stat(fileName.c_str(), &st) == 0)
  {
    const std::string base = fileName.substr(fileName.find_last_of('/') + 1);
    const std::string question = "A file named \"" + base + "\" already exists. Do you want to replace it?";
    ShowMessageBox(question.c_str(), "Save File", kMB_YESNO,
                   [completion, fileName, folder](EMsgBoxResult r)
                   {
                     const bool replace = r == kYES || r == kOK; // a script's default answer is the first button
                     completion(replace ? fileName : std::string(), replace ? folder : std::string());
                   });
    return;
  }
  completion(fileName, folder);
}

bool IGraphics::OpenURL(const char* url, const char*, const char*, const char*)
{
  // A null or empty address returns false.
  if (!url || !*url) return false;
  // Under a script, the address is recorded instead of opened.
  if (mScript)
  {
    mScript->urls.push_back(url);
    return true;
  }
  return PlatformOpenURL(url);
}

bool IGraphics::PlatformOpenURL(const char* url)
{
  // Started without waiting: the browser may run for as long as the person likes, the editor goes on.
  return os::OpenURL(url);
}

// --- Delegate side -----------------------------------------------------------------------------------------

void IGraphics::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized)
{
  const IParam* param = mDelegate->GetParam(paramIdx);
  if (!param) return;
  // Plain values are converted to normalized form first, so controls always receive normalized
  // values.
  const double norm = normalized ? value : param->ToNormalized(value);
  for (auto& c : mControls)
    for (int v = 0; v < c->NVals(); ++v)
      if (c->GetParamIdx(v) == paramIdx) c->SetValueFromDelegate(norm, v);
}

void IGraphics::SendControlValueFromDelegate(int ctrlTag, double normalizedValue)
{
  // Only the first control carrying the tag is updated.
  if (IControl* c = GetControlWithTag(ctrlTag)) c->SetValueFromDelegate(normalizedValue);
}

void IGraphics::SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize, const void* data)
{
  if (IControl* c = GetControlWithTag(ctrlTag)) c->OnMsgFromDelegate(msgTag, dataSize, data);
}

void IGraphics::UpdatePeerControls(IControl* caller, int paramIdx)
{
  if (paramIdx < 0 || !caller) return;
  double value = 0.0;
  bool found = false;
  // The value is taken from the caller's first value bound to the parameter. A caller not bound to
  // it changes nothing.
  for (int v = 0; v < caller->NVals() && !found; ++v)
    if (caller->GetParamIdx(v) == paramIdx)
    {
      value = caller->GetValue(v);
      found = true;
    }
  if (!found) return;
  for (auto& c : mControls)
  {
    // The caller already holds the value, so only its peers are set.
    if (c.get() == caller) continue;
    for (int v = 0; v < c->NVals(); ++v)
      if (c->GetParamIdx(v) == paramIdx) c->SetValueFromDelegate(value, v);
  }
}
