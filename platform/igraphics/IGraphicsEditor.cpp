// IGraphics: window life, resizing, the control list, the mouse dispatch, menus, text entry and dialogs.

#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IGEditorDelegate.h"
#include "platform/os/OpenURL.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

IGraphics::IGraphics(IEditorDelegate& dlg, int width, int height, int fps, float scale)
    : mDelegate(&dlg), mWidth(std::max(1, width)), mHeight(std::max(1, height)), mFPS(fps),
      mDrawScale(scale > 0.f && std::isfinite(scale) ? scale : 1.f), mUIThread(std::this_thread::get_id())
{
}

IGraphics::~IGraphics()
{
  mCaptures.clear();
  mMouseOver = nullptr;
  mPopup.reset();
  mTextEntry.reset();
  mControls.clear();
  mCornerResizer.reset();
}

int IGraphics::WindowWidth() const
{
  return static_cast<int>(std::ceil(mWidth * mDrawScale));
}
int IGraphics::WindowHeight() const
{
  return static_cast<int>(std::ceil(mHeight * mDrawScale));
}

// --- Window ------------------------------------------------------------------------------------------------

bool IGraphics::OpenWindow(void* parent)
{
  const bool made = !mFailContextCreation && CreatePlatformContext(parent);
  mWindowOpen = true;
  SetContextReady(false);
  if (made) SetContextReady(true);
  SetAllControlsDirty();
  return made;
}

void IGraphics::CloseWindow()
{
  ReleaseMouseCapture();
  mPopup.reset();
  mDeferredChoice.reset();
  mTextEntry.reset();
  RemoveAllControls();
  mCornerResizer.reset();
  DestroyPlatformContext();
  SetContextReady(false);
  mWindowOpen = false;
}

// --- Size --------------------------------------------------------------------------------------------------

void IGraphics::SetSizeConstraints(int widthLo, int widthHi, int heightLo, int heightHi)
{
  mMinWidth = std::max(1, std::min(widthLo, widthHi));
  mMaxWidth = std::max(mMinWidth, std::max(widthLo, widthHi));
  mMinHeight = std::max(1, std::min(heightLo, heightHi));
  mMaxHeight = std::max(mMinHeight, std::max(heightLo, heightHi));
}

void IGraphics::SetScaleConstraints(float lo, float hi)
{
  if (!std::isfinite(lo) || !std::isfinite(hi) || lo <= 0.f || hi <= 0.f) return;
  mMinScale = std::min(lo, hi);
  mMaxScale = std::max(lo, hi);
}

void IGraphics::Resize(int w, int h, float scale, bool needsPlatformResize)
{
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
  if (!IsContextReady()) return;
  PlatformResize(needsPlatformResize);
  if (mCornerResizer) mCornerResizer->OnRescale();
  for (auto& c : mControls)
    c->OnRescale();
  SetAllControlsDirty();
  if (mLayoutOnResize)
    if (auto* g = dynamic_cast<IGEditorDelegate*>(mDelegate); g && g->mLayoutFunc) g->mLayoutFunc(this);
  RequestRedraw();
}

// --- Controls ----------------------------------------------------------------------------------------------

IControl* IGraphics::AttachControl(IControl* control, int ctrlTag, const char* group)
{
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
  if (idx < 0 || idx >= NControls()) return nullptr;
  return mControls[static_cast<size_t>(idx)].get();
}

IControl* IGraphics::GetControlWithTag(int ctrlTag) const
{
  if (ctrlTag == kNoTag) return nullptr;
  for (const auto& c : mControls)
    if (c->GetTag() == ctrlTag) return c.get();
  return nullptr;
}

int IGraphics::GetControlIdx(const IControl* control) const
{
  for (size_t i = 0; i < mControls.size(); ++i)
    if (mControls[i].get() == control) return static_cast<int>(i);
  return -1;
}

void IGraphics::RemoveAllControls()
{
  mCaptures.clear();
  mMouseOver = nullptr;
  mMouseOverIdx = -1;
  if (mPopup && mPopup->control != mCornerResizer.get()) mPopup.reset();
  if (mDeferredChoice && mDeferredChoice->control != mCornerResizer.get()) mDeferredChoice.reset();
  if (mTextEntry) mTextEntry.reset();
  mPromptMenus.clear();
  mControls.clear();
}

void IGraphics::ForAllControls(const IControlFunction& func)
{
  for (auto& c : mControls)
    func(*c);
}

void IGraphics::ForControlWithParam(int paramIdx, const IControlFunction& func)
{
  if (paramIdx < 0) return;
  for (auto& c : mControls)
    for (int v = 0; v < c->NVals(); ++v)
      if (c->GetParamIdx(v) == paramIdx)
      {
        func(*c);
        break;
      }
}

void IGraphics::ForControlInGroup(const char* group, const IControlFunction& func)
{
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
  if (mCornerResizer && mCornerResizer->IsDirty()) return true;
  return std::any_of(mControls.begin(), mControls.end(), [](const auto& c) { return c->IsDirty(); });
}

void IGraphics::AttachCornerResizer(ICornerResizerControl* control, EUIResizerMode mode, bool layoutOnResize)
{
  if (!control) return;
  mCornerResizer.reset(control);
  mResizerMode = mode;
  mLayoutOnResize = layoutOnResize;
  control->SetDelegate(*mDelegate);
  control->SetGraphics(this);
  control->OnRescale();
  control->OnResize();
  control->SetDirty(false);
}

void IGraphics::StartResizeGesture()
{
  mResizingInProcess = true;
  mResizeStartScale = mDrawScale;
  mResizeStartX = std::max(1.f, mMouseX * mDrawScale);
  mResizeStartY = std::max(1.f, mMouseY * mDrawScale);
}

void IGraphics::AttachPopupMenuControl(const IText& text, const IRECT&)
{
  mPopupText = text;
}
void IGraphics::AttachTextEntryControl() {}

std::string IGraphics::GetTooltipAtMouse() const
{
  if (!mEnableTooltips || !mMouseOver) return {};
  return mMouseOver->GetTooltip();
}

// --- Mouse -------------------------------------------------------------------------------------------------

IControl* IGraphics::GetMouseControl(float x, float y, bool) const
{
  auto usable = [x, y](const IControl& c)
  { return !c.IsHidden() && !c.IsDisabled() && !c.GetIgnoreMouse() && c.IsHit(x, y); };
  if (mCornerResizer && usable(*mCornerResizer)) return mCornerResizer.get();
  // Last attached is drawn on top, so it is hit first.
  for (auto it = mControls.rbegin(); it != mControls.rend(); ++it)
    if (usable(**it)) return it->get();
  return nullptr;
}

IControl* IGraphics::GetCapturedControl(int touchID) const
{
  auto it = mCaptures.find(touchID);
  return it == mCaptures.end() ? nullptr : it->second.control;
}

void IGraphics::CloseGesture(Capture& capture)
{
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
  captures.swap(mCaptures);
  for (auto& [id, capture] : captures)
    CloseGesture(capture);
  mResizingInProcess = false;
}

void IGraphics::PopupHostContextMenuForParam(IControl*, int paramIdx, float x, float y)
{
  if (mScript) mScript->hostContextMenuParams.push_back(paramIdx);
  mDelegate->PopupHostContextMenuForParam(paramIdx, x, y);
}

void IGraphics::DispatchPress(IControl& control, float x, float y, const IMouseMod& mod, int touchID)
{
  const int valIdx = control.GetValIdxForPos(x, y);
  const int paramIdx = control.GetParamIdx(std::max(valIdx, 0));
  if (!control.mSkipHostContextMenu && mod.R && paramIdx >= 0)
  {
    ReleaseMouseCapture();
    HideMouseCursor(false, false);
    PopupHostContextMenuForParam(&control, paramIdx, x, y);
    return;
  }
  Capture& capture = mCaptures[touchID];
  capture.control = &control;
  capture.lastX = x;
  capture.lastY = y;
  capture.informedParams.clear();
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
    if (mMessageBox)
    {
      MessageBoxMouseDown(pt.x, pt.y); // modal: nothing below it takes the press
      continue;
    }
    if (points.size() == 1)
    {
      mMouseX = pt.x;
      mMouseY = pt.y;
    }
    if (mPopup)
    {
      PopupMouseDown(pt.x, pt.y);
      continue;
    }
    if (mTextEntry)
    {
      // A press outside the entry commits it; inside it is ignored.
      if (mTextEntry->bounds.Contains(pt.x, pt.y)) continue;
      FinishTextEntry(true);
    }
    const int touchID = mEnableMultiTouch ? pt.ms.touchID : 0;
    if (mCaptures.count(touchID)) continue; // that pointer is already pressed
    IControl* control = GetMouseControl(pt.x, pt.y, true);
    if (!control) continue;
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
    Capture capture = it->second;
    IControl* control = capture.control;
    control->OnMouseUp(pt.x, pt.y, pt.ms);
    // The control may have dropped the capture (or the controls) meanwhile.
    it = mCaptures.find(touchID);
    if (it != mCaptures.end() && it->second.control == control)
    {
      CloseGesture(it->second);
      mCaptures.erase(it);
    }
  }
  if (mResizingInProcess && mCaptures.empty()) mResizingInProcess = false;
  // A choice made while the press was held arrives now that it is released, as a window delivers it.
  if (mDeferredChoice && mCaptures.empty())
  {
    const DeferredChoice choice = *mDeferredChoice;
    mDeferredChoice.reset();
    DeliverMenuChoice(choice.control, choice.chosen, choice.valIdx);
  }
  if (points.size() == 1 && mCaptures.empty() && !mPopup) OnMouseOver(points[0].x, points[0].y, points[0].ms);
  RequestRedraw();
}

void IGraphics::OnMouseDrag(const std::vector<IMouseInfo>& points)
{
  if (mMessageBox) return;
  for (const IMouseInfo& pt : points)
  {
    if (mPopup)
    {
      OnMouseOver(pt.x, pt.y, pt.ms);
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
      if (mResizerMode == EUIResizerMode::Size)
        Resize(static_cast<int>(pt.x), static_cast<int>(pt.y), mDrawScale);
      else
      {
        // Device position of the pointer over its position at the press.
        const float fx = pt.x * mDrawScale / mResizeStartX, fy = pt.y * mDrawScale / mResizeStartY;
        Resize(mWidth, mHeight, mResizeStartScale * std::max(fx, fy));
      }
      continue;
    }
    if (pt.dX != 0.f || pt.dY != 0.f) it->second.control->OnMouseDrag(pt.x, pt.y, pt.dX, pt.dY, pt.ms);
  }
  RequestRedraw();
}

bool IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod)
{
  if (mPopup || mTextEntry || mMessageBox)
  {
    OnMouseDown(x, y, mod);
    return true;
  }
  IControl* control = GetMouseControl(x, y, true);
  if (!control) return false;
  mMouseX = x;
  mMouseY = y;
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
  if (mPopup || mTextEntry || mMessageBox) return;
  if (IControl* control = GetMouseControl(x, y, false)) control->OnMouseWheel(x, y, mod, d);
  RequestRedraw();
}

bool IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod)
{
  mMouseX = x;
  mMouseY = y;
  if (mMessageBox)
  {
    MessageBoxMouseOver(x, y);
    return false;
  }
  if (mPopup)
  {
    // Track the item under the pointer for highlighting.
    const int oldLevel = mPopup->hoverLevel, oldItem = mPopup->hoverItem;
    mPopup->hoverLevel = mPopup->hoverItem = -1;
    for (int level = static_cast<int>(mPopup->panels.size()) - 1; level >= 0; --level)
    {
      const IRECT& panel = mPopup->panels[static_cast<size_t>(level)];
      if (!panel.Contains(x, y)) continue;
      mPopup->hoverLevel = level;
      mPopup->hoverItem = static_cast<int>((y - panel.T - 4.f) / (mPopupText.mSize + 6.f));
      break;
    }
    if (oldLevel != mPopup->hoverLevel || oldItem != mPopup->hoverItem) RequestRedraw();
    return false;
  }
  // No hover while a button is held: the pressed control keeps the pointer.
  if (!mCaptures.empty() || !mEnableMouseOver) return false;
  IControl* control = GetMouseControl(x, y, true);
  const bool changed = control != mMouseOver;
  if (changed && mMouseOver) mMouseOver->OnMouseOut();
  mMouseOver = control;
  mMouseOverIdx = GetControlIdx(control);
  if (control) control->OnMouseOver(x, y, mod);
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

// --- Popup menus -------------------------------------------------------------------------------------------

void IGraphics::CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx)
{
  if (mScript)
  {
    mScript->popupMenus.push_back({menu.GetRootTitle(), menu.NItems(), bounds});
    std::vector<int> path;
    if (!mScript->popupChoices.empty())
    {
      path = mScript->popupChoices.front();
      mScript->popupChoices.pop_front();
    }
    // Follow the path through submenus; the answer is the menu holding a choosable item.
    IPopupMenu* current = &menu;
    IPopupMenu* chosen = nullptr;
    for (size_t i = 0; i < path.size() && current; ++i)
    {
      IPopupMenu::Item* item = current->GetItem(path[i]);
      if (!item) break;
      if (i + 1 == path.size())
      {
        if (item->GetIsChoosable())
        {
          current->SetChosenItemIdx(path[i]);
          chosen = current;
        }
        break;
      }
      current = item->GetSubmenu();
    }
    bool pressHeld = false;
    for (const auto& [id, capture] : mCaptures)
      pressHeld |= capture.control == &control;
    if (pressHeld)
      mDeferredChoice = DeferredChoice{&control, chosen, valIdx};
    else
    {
      if (chosen) chosen->ExecFunction();
      control.OnPopupMenuSelection(chosen, valIdx);
    }
    return;
  }
  if (!IsInteractive() || menu.NItems() == 0)
  {
    control.OnPopupMenuSelection(nullptr, valIdx);
    return;
  }
  PopupState state;
  state.control = &control;
  state.root = &menu;
  state.valIdx = valIdx;
  state.anchor = bounds;
  state.open.push_back(&menu);
  mPopup = state;
  LayoutPopupPanels();
  RequestRedraw();
}

void IGraphics::LayoutPopupPanels()
{
  if (!mPopup) return;
  const float rowH = mPopupText.mSize + 6.f;
  mPopup->panels.clear();
  float x = mPopup->anchor.L, y = mPopup->anchor.B;
  for (size_t level = 0; level < mPopup->open.size(); ++level)
  {
    const IPopupMenu& m = *mPopup->open[level];
    float w = 60.f;
    for (int i = 0; i < m.NItems(); ++i)
    {
      IRECT r;
      w = std::max(w, MeasureText(mPopupText, m.GetDisplayText(i).c_str(), r) + 44.f);
    }
    const float h = rowH * static_cast<float>(m.NItems()) + 8.f;
    IRECT panel = IRECT::MakeXYWH(x, y, w, h);
    // Keep the panel inside the editor where it fits.
    if (panel.R > mWidth) panel = panel.GetHShifted(std::max(-panel.L, mWidth - panel.R));
    if (panel.B > mHeight) panel = panel.GetVShifted(std::max(-panel.T, mHeight - panel.B));
    mPopup->panels.push_back(panel);
    if (level + 1 < mPopup->open.size())
    {
      // The next level opens beside the item that owns it.
      const IPopupMenu* sub = mPopup->open[level + 1];
      int owner = 0;
      for (int i = 0; i < m.NItems(); ++i)
        if (m.GetItem(i)->GetSubmenu() == sub) owner = i;
      x = panel.R;
      y = panel.T + 4.f + rowH * static_cast<float>(owner);
    }
  }
}

bool IGraphics::PopupMouseDown(float x, float y)
{
  const float rowH = mPopupText.mSize + 6.f;
  for (int level = static_cast<int>(mPopup->panels.size()) - 1; level >= 0; --level)
  {
    const IRECT& panel = mPopup->panels[static_cast<size_t>(level)];
    if (!panel.Contains(x, y)) continue;
    IPopupMenu* m = mPopup->open[static_cast<size_t>(level)];
    const int idx = static_cast<int>((y - panel.T - 4.f) / rowH);
    IPopupMenu::Item* item = m->GetItem(idx);
    if (!item) return true;
    if (item->GetSubmenu() && item->GetEnabled())
    {
      mPopup->open.resize(static_cast<size_t>(level) + 1);
      mPopup->open.push_back(item->GetSubmenu());
      LayoutPopupPanels();
    }
    else if (item->GetIsChoosable())
    {
      m->SetChosenItemIdx(idx);
      FinishPopup(m);
    }
    RequestRedraw();
    return true;
  }
  FinishPopup(nullptr); // a press outside dismisses the menu
  return false;
}

void IGraphics::FinishPopup(IPopupMenu* chosenMenu)
{
  if (!mPopup) return;
  PopupState state = *mPopup;
  mPopup.reset();
  DeliverMenuChoice(state.control, chosenMenu, state.valIdx);
}

void IGraphics::DeliverMenuChoice(IControl* control, IPopupMenu* chosenMenu, int valIdx)
{
  if (chosenMenu) chosenMenu->ExecFunction();
  if (control && (GetControlIdx(control) >= 0 || control == mCornerResizer.get()))
    control->OnPopupMenuSelection(chosenMenu, valIdx);
  RequestRedraw();
}

IRECT IGraphics::GetPopupItemRect(int level, int item) const
{
  if (!mPopup || level < 0 || level >= static_cast<int>(mPopup->panels.size())) return IRECT();
  const IPopupMenu& m = *mPopup->open[static_cast<size_t>(level)];
  if (item < 0 || item >= m.NItems()) return IRECT();
  const IRECT& panel = mPopup->panels[static_cast<size_t>(level)];
  const float rowH = mPopupText.mSize + 6.f;
  return IRECT(panel.L + 4.f, panel.T + 4.f + rowH * static_cast<float>(item), panel.R - 4.f,
               panel.T + 4.f + rowH * static_cast<float>(item + 1));
}

void IGraphics::DrawPopupOverlay()
{
  // The tick of checked items comes from a font that has it (U+2713), whatever font the menu's text uses.
  static const char* const kTickFont = "DejaVu Sans";
  LoadFont(kTickFont, "DejaVuSans.ttf");
  for (size_t level = 0; level < mPopup->panels.size(); ++level)
  {
    const IRECT& panel = mPopup->panels[level];
    const IPopupMenu& m = *mPopup->open[level];
    FillRect(IColor(90, 0, 0, 0), panel.GetTranslated(3.f, 3.f));
    FillRoundRect(IColor(255, 36, 38, 42), panel, 4.f);
    DrawRoundRect(IColor(255, 70, 74, 80), panel, 4.f);
    for (int i = 0; i < m.NItems(); ++i)
    {
      const IPopupMenu::Item& item = *m.GetItem(i);
      const IRECT row = GetPopupItemRect(static_cast<int>(level), i);
      if (item.GetIsSeparator())
      {
        DrawLine(IColor(255, 70, 74, 80), row.L + 4.f, row.MH(), row.R - 4.f, row.MH());
        continue;
      }
      const bool hover = mPopup->hoverLevel == static_cast<int>(level) && mPopup->hoverItem == i;
      if (hover && item.GetEnabled()) FillRoundRect(IColor(255, 60, 120, 200), row, 3.f);
      IText t = mPopupText.WithAlign(EAlign::Near).WithVAlign(EVAlign::Middle);
      t.mFGColor = item.GetEnabled() ? COLOR_LIGHT_GRAY : IColor(255, 110, 110, 110);
      if (item.GetChecked())
      {
        IText tick = t;
        tick.mFont = kTickFont;
        DrawText(tick, "\xE2\x9C\x93", row.GetReducedFromLeft(2.f));
      }
      DrawText(t, m.GetDisplayText(i).c_str(), row.GetReducedFromLeft(20.f));
      if (item.GetSubmenu()) DrawText(t.WithAlign(EAlign::Far), ">", row.GetReducedFromRight(4.f));
    }
  }
}

// --- Text entry --------------------------------------------------------------------------------------------

void IGraphics::CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str, int valIdx)
{
  if (mScript)
  {
    mScript->textEntryInitialTexts.push_back(str ? str : "");
    std::optional<std::string> answer;
    if (!mScript->textEntries.empty())
    {
      answer = mScript->textEntries.front();
      mScript->textEntries.pop_front();
    }
    if (answer) control.OnTextEntryCompletion(answer->c_str(), valIdx);
    return;
  }
  if (!IsInteractive()) return;
  mTextEntry = TextEntryState{&control, text, bounds, str ? str : "", valIdx, false};
  RequestRedraw();
}

void IGraphics::FinishTextEntry(bool commit)
{
  if (!mTextEntry) return;
  TextEntryState state = *mTextEntry;
  mTextEntry.reset();
  if (!commit || GetControlIdx(state.control) < 0) return;
  if (state.forParam)
    ApplyUserText(*state.control, state.valIdx, state.str);
  else
    state.control->OnTextEntryCompletion(state.str.c_str(), state.valIdx);
  RequestRedraw();
}

bool IGraphics::OnKeyDown(EKey key, const std::string& text)
{
  if (mMessageBox) return MessageBoxKeyDown(key);
  if (!mTextEntry) return false;
  switch (key)
  {
  case EKey::Backspace:
    // Drop one UTF-8 character.
    while (!mTextEntry->str.empty())
    {
      const unsigned char c = static_cast<unsigned char>(mTextEntry->str.back());
      mTextEntry->str.pop_back();
      if ((c & 0xC0) != 0x80) break;
    }
    break;
  case EKey::Return:
    FinishTextEntry(true);
    return true;
  case EKey::Escape:
    FinishTextEntry(false);
    return true;
  case EKey::Char:
  {
    const int limit = mTextEntry->control->GetTextEntryLength();
    if (limit <= 0 || static_cast<int>(mTextEntry->str.size()) < limit) mTextEntry->str += text;
    break;
  }
  default:
    break;
  }
  RequestRedraw();
  return true;
}

void IGraphics::DrawTooltipOverlay()
{
  // No tooltip while a button is held: the pointer belongs to the gesture.
  if (!mCaptures.empty()) return;
  const std::string tip = GetTooltipAtMouse();
  if (tip.empty()) return;
  const IText text(12.f, COLOR_BLACK, nullptr, EAlign::Near, EVAlign::Middle);
  IRECT measured;
  const float textW = MeasureText(text, tip.c_str(), measured);
  constexpr float kPad = 4.f, kOffsetX = 12.f, kOffsetY = 18.f;
  const float w = textW + 2.f * kPad, h = text.mSize + 2.f * kPad;
  float x = mMouseX + kOffsetX, y = mMouseY + kOffsetY;
  x = std::max(0.f, std::min(x, static_cast<float>(mWidth) - w));
  if (y + h > static_cast<float>(mHeight)) y = std::max(0.f, mMouseY - h - 4.f); // above the pointer instead
  const IRECT box(x, y, x + w, y + h);
  FillRect(IColor(255, 255, 255, 225), box);
  DrawRect(IColor(255, 118, 118, 118), box);
  DrawText(text, tip.c_str(), IRECT(x + kPad, y, x + w - kPad, y + h));
}

void IGraphics::DrawTextEntryOverlay()
{
  const TextEntryState& te = *mTextEntry;
  FillRect(te.text.mTEBGColor, te.bounds);
  DrawRect(IColor(255, 60, 120, 200), te.bounds);
  IText t = te.text.WithFGColor(te.text.mTEFGColor);
  DrawText(t, (te.str + "|").c_str(), te.bounds);
}

namespace
{
// Parses a number in the C locale; false for anything else, including NaN and infinity.
bool ParseFiniteNumber(const std::string& s, double& out)
{
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
    ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
    --e;
  if (b < e && s[b] == '+') ++b;
  if (b >= e) return false;
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(s.data() + b, s.data() + e, v);
  if (ec != std::errc() || !std::isfinite(v)) return false;
  // Allow a unit after the number ("12 dB", "1000 Hz").
  for (const char* p = ptr; p < s.data() + e; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p)) && !std::isalpha(static_cast<unsigned char>(*p)) && *p != '%')
      return false;
  out = v;
  return true;
}
} // namespace

void IGraphics::ApplyUserText(IControl& control, int valIdx, const std::string& str)
{
  const IParam* param = control.GetParam(valIdx);
  if (!param) return;
  double value = 0.0;
  bool found = false;
  for (int i = 0; i < param->NDisplayTexts() && !found; ++i)
  {
    double v = 0.0;
    const char* t = param->GetDisplayTextAtIdx(i, &v);
    if (t && str == t)
    {
      value = v;
      found = true;
    }
  }
  if (!found && !ParseFiniteNumber(str, value)) return;
  control.SetValueFromUserInput(param->ToNormalized(param->Constrain(value)), valIdx);
}

void IGraphics::PromptUserInput(IControl& control, const IRECT& bounds, int valIdx)
{
  if (valIdx < 0) valIdx = 0;
  const IParam* param = control.GetParam(valIdx);
  if (!param) return;
  const bool isList = param->Type() == IParam::kTypeEnum || param->Type() == IParam::kTypeBool;
  if (isList)
  {
    // A list of the values, current one checked; the choice arrives through OnPopupMenuSelection.
    auto menu = std::make_shared<IPopupMenu>();
    const int n = static_cast<int>(std::lround(param->GetRange())) + 1;
    const int current = static_cast<int>(std::lround(param->Value() - param->GetMin()));
    for (int i = 0; i < n; ++i)
    {
      WDL_String display;
      param->GetDisplay(param->GetMin() + i, false, display, true);
      menu->AddItem(display.Get(), -1, i == current ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
    }
    mPromptMenus[&control] = menu;
    CreatePopupMenu(control, *menu, bounds, valIdx);
    return;
  }
  WDL_String display;
  param->GetDisplay(display, false);
  if (mScript)
  {
    mScript->textEntryInitialTexts.push_back(display.Get());
    std::optional<std::string> answer;
    if (!mScript->textEntries.empty())
    {
      answer = mScript->textEntries.front();
      mScript->textEntries.pop_front();
    }
    if (answer) ApplyUserText(control, valIdx, *answer);
    return;
  }
  if (!IsInteractive()) return;
  mTextEntry = TextEntryState{&control, control.GetText(), bounds, display.Get(), valIdx, true};
  RequestRedraw();
}

// --- Dialogs -----------------------------------------------------------------------------------------------

void IGraphics::PromptForFile(std::string& fileName, std::string& folder, EFileAction action, const char* extensions)
{
  const std::string exts = extensions ? extensions : "";
  if (mScript)
  {
    mScript->fileRequests.push_back({fileName, folder, exts, action});
    std::string answer;
    if (!mScript->files.empty())
    {
      answer = mScript->files.front();
      mScript->files.pop_front();
    }
    fileName = answer;
  }
  else if (!PlatformPromptForFile(fileName, folder, action, extensions))
    fileName.clear();
  if (fileName.empty()) return;
  // A saved name without an extension gets the first one offered.
  const std::string first = exts.substr(0, exts.find(' '));
  const size_t slash = fileName.find_last_of('/');
  const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  if (action == EFileAction::Save && !first.empty() && base.find('.') == std::string::npos) fileName += "." + first;
  if (slash != std::string::npos) folder = fileName.substr(0, slash);
}

EMsgBoxResult IGraphics::ShowMessageBox(const char* text, const char* caption, EMsgBoxType type)
{
  if (mScript)
  {
    mScript->messageBoxes.push_back({text ? text : "", caption ? caption : "", type});
    if (mScript->messageBoxResults.empty()) return kOK;
    const EMsgBoxResult r = mScript->messageBoxResults.front();
    mScript->messageBoxResults.pop_front();
    return r;
  }
  return PlatformShowMessageBox(text ? text : "", caption ? caption : "", type);
}

bool IGraphics::OpenURL(const char* url, const char*, const char*, const char*)
{
  if (!url || !*url) return false;
  if (mScript)
  {
    mScript->urls.push_back(url);
    return true;
  }
  return PlatformOpenURL(url);
}

bool IGraphics::PlatformPromptForFile(std::string&, std::string&, EFileAction, const char*)
{
  return false;
}

EMsgBoxResult IGraphics::PlatformShowMessageBox(const char* text, const char* caption, EMsgBoxType type)
{
  if (IsInteractive() && IsContextReady()) return RunModalMessageBox(text, caption, type);
  std::fprintf(stderr, "[%s] %s\n", caption, text);
  return kOK;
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
  const double norm = normalized ? value : param->ToNormalized(value);
  for (auto& c : mControls)
    for (int v = 0; v < c->NVals(); ++v)
      if (c->GetParamIdx(v) == paramIdx) c->SetValueFromDelegate(norm, v);
}

void IGraphics::SendControlValueFromDelegate(int ctrlTag, double normalizedValue)
{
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
  for (int v = 0; v < caller->NVals() && !found; ++v)
    if (caller->GetParamIdx(v) == paramIdx)
    {
      value = caller->GetValue(v);
      found = true;
    }
  if (!found) return;
  for (auto& c : mControls)
  {
    if (c.get() == caller) continue;
    for (int v = 0; v < c->NVals(); ++v)
      if (c->GetParamIdx(v) == paramIdx) c->SetValueFromDelegate(value, v);
  }
}
