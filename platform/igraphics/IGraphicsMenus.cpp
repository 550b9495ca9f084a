// IGraphics: popup menus. A script answers them in tests; otherwise the editor draws the menu as a cascade of
// panels that fits the window, scrolls a level taller than the window, follows the pointer (a submenu opens once
// the pointer rests on its item) and the keys.

#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
constexpr float kPanelInset = 4.f;      // between a panel's edge and its rows
constexpr float kArrowHeight = 16.f;    // the arrows of a level that scrolls
constexpr float kScrollBarWidth = 8.f;  // its scroll bar, right of the rows
constexpr float kMinThumbHeight = 12.f; // a thumb a pointer can still catch in a list of 20000
constexpr double kArrowScrollMs = 50.0; // one row per step while the pointer rests on an arrow
constexpr int kWheelRows = 3;           // rows per wheel notch
constexpr float kPopupShadow = 3.f;     // a panel's shadow, to the lower right
// A long menu is sized by its longest texts only: measuring every one of 20000 preset names would take most of a
// frame. A shorter name that is still wider is clipped at the panel's edge.
constexpr size_t kMeasuredItems = 128;

bool Actionable(const IPopupMenu::Item* item)
{
  return item && item->GetEnabled() && !item->GetIsSeparator() && !item->GetIsTitle();
}

char LowerAscii(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

IRECT IGraphics::PopupLevelArea(const PopupLevel& level)
{
  return OverlayArea(level.panel.Union(level.panel.GetTranslated(kPopupShadow, kPopupShadow)));
}

double IGraphics::NowMs() const
{
  if (mClock) return mClock();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
  mPopup = std::move(state);
  PushPopupLevel(&menu, -1);
  RequestRedraw();
}

// --- Layout ------------------------------------------------------------------------------------------------

float IGraphics::PopupMenuWidth(const IPopupMenu& menu)
{
  std::vector<std::pair<size_t, int>> byLength; // (bytes, item)
  byLength.reserve(static_cast<size_t>(menu.NItems()));
  for (int i = 0; i < menu.NItems(); ++i)
    byLength.emplace_back(std::strlen(menu.GetItemText(i)), i);
  if (byLength.size() > kMeasuredItems)
  {
    std::nth_element(byLength.begin(), byLength.begin() + kMeasuredItems, byLength.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    byLength.resize(kMeasuredItems);
  }
  float w = 60.f;
  for (const auto& [bytes, i] : byLength)
  {
    IRECT r;
    w = std::max(w, MeasureText(mPopupText, menu.GetDisplayText(i).c_str(), r) + 44.f);
  }
  return w;
}

float IGraphics::PopupItemsTop(const PopupLevel& level) const
{
  return level.panel.T + kPanelInset + (level.scrolls ? kArrowHeight : 0.f);
}

void IGraphics::PushPopupLevel(IPopupMenu* menu, int ownerItem)
{
  PopupState& p = *mPopup;
  PopupLevel level;
  level.menu = menu;
  level.ownerItem = ownerItem;
  const int n = menu->NItems();
  const float rowH = PopupRowHeight();
  const float editorH = static_cast<float>(mHeight), editorW = static_cast<float>(mWidth);
  float w = PopupMenuWidth(*menu);
  float h = rowH * static_cast<float>(n) + 2.f * kPanelInset;
  level.rows = n;
  if (h > editorH && n > 1)
  {
    // Taller than the editor: as many rows as fit between the two arrows.
    level.scrolls = true;
    const float room = editorH - 2.f * kPanelInset - 2.f * kArrowHeight;
    level.rows = std::clamp(static_cast<int>(std::floor(room / rowH)), 1, n);
    h = rowH * static_cast<float>(level.rows) + 2.f * kPanelInset + 2.f * kArrowHeight;
    w += kScrollBarWidth;
  }
  w = std::min(w, editorW);

  float x = p.anchor.L, y = p.anchor.B;
  const PopupLevel* parent = p.levels.empty() ? nullptr : &p.levels.back();
  if (parent)
  {
    // Beside the item that owns it, its first row level with that item.
    const IRECT owner = GetPopupItemRect(static_cast<int>(p.levels.size()) - 1, ownerItem);
    x = parent->panel.R;
    y = (owner.Empty() ? parent->panel.T : owner.T) - kPanelInset - (level.scrolls ? kArrowHeight : 0.f);
  }
  IRECT panel = IRECT::MakeXYWH(x, y, w, h);
  if (panel.R > editorW)
  {
    // A submenu that has no room on the right opens on the left of its parent when it fits there.
    if (parent && parent->panel.L - w >= 0.f)
      panel = IRECT::MakeXYWH(parent->panel.L - w, y, w, h);
    else
      panel = panel.GetHShifted(std::max(-panel.L, editorW - panel.R));
  }
  if (panel.B > editorH) panel = panel.GetVShifted(std::max(-panel.T, editorH - panel.B));
  level.panel = panel;
  p.levels.push_back(level);

  // A long list opens at its checked item (the current preset), so the person sees where they are.
  if (level.scrolls)
    for (int i = 0; i < n; ++i)
      if (menu->GetItem(i)->GetChecked())
      {
        ScrollPopupItemIntoView(static_cast<int>(p.levels.size()) - 1, i);
        break;
      }
}

void IGraphics::TruncatePopup(int level)
{
  PopupState& p = *mPopup;
  if (static_cast<int>(p.levels.size()) > level + 1) p.levels.resize(static_cast<size_t>(std::max(level + 1, 0)));
  if (p.hoverLevel > level) p.hoverLevel = p.hoverItem = -1;
  if (p.arrowLevel > level) p.arrowLevel = -1;
  if (p.thumbLevel > level) p.thumbLevel = -1;
}

IRECT IGraphics::GetPopupPanelRect(int level) const
{
  if (!mPopup || level < 0 || level >= GetPopupLevels()) return IRECT();
  return mPopup->levels[static_cast<size_t>(level)].panel;
}

IRECT IGraphics::GetPopupItemRect(int level, int item) const
{
  if (!mPopup || level < 0 || level >= GetPopupLevels()) return IRECT();
  const PopupLevel& lv = mPopup->levels[static_cast<size_t>(level)];
  if (item < lv.scrollTop || item >= lv.scrollTop + lv.rows || item >= lv.menu->NItems()) return IRECT();
  const float rowH = PopupRowHeight();
  const float top = PopupItemsTop(lv) + rowH * static_cast<float>(item - lv.scrollTop);
  const float right = lv.panel.R - kPanelInset - (lv.scrolls ? kScrollBarWidth : 0.f);
  return IRECT(lv.panel.L + kPanelInset, top, right, top + rowH);
}

IRECT IGraphics::GetPopupArrowRect(int level, bool down) const
{
  if (!mPopup || level < 0 || level >= GetPopupLevels()) return IRECT();
  const PopupLevel& lv = mPopup->levels[static_cast<size_t>(level)];
  if (!lv.scrolls) return IRECT();
  const float l = lv.panel.L + kPanelInset, r = lv.panel.R - kPanelInset;
  return down ? IRECT(l, lv.panel.B - kPanelInset - kArrowHeight, r, lv.panel.B - kPanelInset)
              : IRECT(l, lv.panel.T + kPanelInset, r, lv.panel.T + kPanelInset + kArrowHeight);
}

int IGraphics::GetPopupScrollTop(int level) const
{
  if (!mPopup || level < 0 || level >= GetPopupLevels()) return 0;
  return mPopup->levels[static_cast<size_t>(level)].scrollTop;
}

IRECT IGraphics::PopupTrackRect(const PopupLevel& level) const
{
  const float top = PopupItemsTop(level);
  return IRECT(level.panel.R - kPanelInset - kScrollBarWidth, top, level.panel.R - kPanelInset,
               top + PopupRowHeight() * static_cast<float>(level.rows));
}

IRECT IGraphics::PopupThumbRect(const PopupLevel& level) const
{
  const IRECT track = PopupTrackRect(level);
  const int n = level.menu->NItems();
  const int maxTop = std::max(n - level.rows, 1);
  const float thumbH = std::min(
      track.H(), std::max(kMinThumbHeight, track.H() * static_cast<float>(level.rows) / static_cast<float>(n)));
  const float t = track.T + (track.H() - thumbH) * static_cast<float>(level.scrollTop) / static_cast<float>(maxTop);
  return IRECT(track.L, t, track.R, t + thumbH);
}

bool IGraphics::PopupHitTest(float x, float y, int& level, int& item) const
{
  level = item = -1;
  for (int l = GetPopupLevels() - 1; l >= 0; --l)
  {
    const PopupLevel& lv = mPopup->levels[static_cast<size_t>(l)];
    if (!lv.panel.Contains(x, y)) continue;
    level = l;
    const float top = PopupItemsTop(lv);
    const int row = static_cast<int>(std::floor((y - top) / PopupRowHeight()));
    const float right = lv.panel.R - kPanelInset - (lv.scrolls ? kScrollBarWidth : 0.f);
    if (y >= top && row >= 0 && row < lv.rows && x < right && lv.scrollTop + row < lv.menu->NItems())
      item = lv.scrollTop + row;
    return true;
  }
  return false;
}

// --- Scrolling and highlight -------------------------------------------------------------------------------

void IGraphics::SetPopupScroll(int level, int scrollTop)
{
  PopupLevel& lv = mPopup->levels[static_cast<size_t>(level)];
  scrollTop = std::clamp(scrollTop, 0, std::max(lv.menu->NItems() - lv.rows, 0));
  if (scrollTop == lv.scrollTop) return;
  lv.scrollTop = scrollTop;
  // The rows moved under any open submenu: it closes rather than stand beside another item.
  TruncatePopup(level);
  if (mPopup->hoverLevel == level && GetPopupItemRect(level, mPopup->hoverItem).Empty())
    mPopup->hoverLevel = mPopup->hoverItem = -1;
  RequestRedraw();
}

void IGraphics::ScrollPopupItemIntoView(int level, int item)
{
  const PopupLevel& lv = mPopup->levels[static_cast<size_t>(level)];
  if (item < lv.scrollTop)
    SetPopupScroll(level, item);
  else if (item >= lv.scrollTop + lv.rows)
    SetPopupScroll(level, item - lv.rows + 1);
}

void IGraphics::SetPopupHighlight(int level, int item, bool fromPointer)
{
  PopupState& p = *mPopup;
  if (level == p.hoverLevel && item == p.hoverItem) return;
  p.hoverLevel = level;
  p.hoverItem = item;
  p.hoverSinceMs = NowMs();
  // Only a pointer resting on an item changes the cascade; keys open and close submenus themselves.
  p.hoverSettled = !fromPointer || item < 0;
  RequestRedraw();
}

int IGraphics::NextActionablePopupItem(int level, int item, int step, bool wrap) const
{
  const IPopupMenu& m = *mPopup->levels[static_cast<size_t>(level)].menu;
  const int n = m.NItems();
  if (n == 0) return -1;
  for (int k = 1; k <= n; ++k)
  {
    int i = item + step * k;
    if (wrap)
      i = ((i % n) + n) % n;
    else if (i < 0 || i >= n)
      return -1;
    if (Actionable(m.GetItem(i))) return i;
  }
  return -1;
}

void IGraphics::ProcessTimers()
{
  if (!mPopup) return;
  UpdateOpenPopup();
  const double now = NowMs();
  PopupState& p = *mPopup;
  if (!p.hoverSettled && p.hoverLevel >= 0 && p.hoverItem >= 0 && now - p.hoverSinceMs >= kSubmenuDelayMs)
  {
    p.hoverSettled = true;
    const int level = p.hoverLevel, item = p.hoverItem;
    const IPopupMenu::Item* it = p.levels[static_cast<size_t>(level)].menu->GetItem(item);
    IPopupMenu* sub = it && it->GetEnabled() ? it->GetSubmenu() : nullptr;
    const bool open =
        sub && static_cast<int>(p.levels.size()) > level + 1 && p.levels[static_cast<size_t>(level) + 1].menu == sub;
    if (!open)
    {
      TruncatePopup(level);
      if (sub) PushPopupLevel(sub, item);
      RequestRedraw();
    }
  }
  if (p.arrowLevel >= 0 && now >= p.nextArrowScrollMs)
  {
    p.nextArrowScrollMs = now + kArrowScrollMs;
    SetPopupScroll(p.arrowLevel, p.levels[static_cast<size_t>(p.arrowLevel)].scrollTop + p.arrowStep);
  }
}

// --- A menu that changes while it shows ---------------------------------------------------------------------

namespace
{
// The index of item in menu, -1 when it is no longer there. item is only compared, never read: it may be gone.
int IndexOfItem(const IPopupMenu& menu, const IPopupMenu::Item* item)
{
  for (int i = 0; item && i < menu.NItems(); ++i)
    if (menu.GetItem(i) == item) return i;
  return -1;
}
} // namespace

void IGraphics::UpdateOpenPopup()
{
  PopupState& p = *mPopup;
  if (!p.root->HasUpdateFunction()) return;
  // What the person is at on each level, to be found again by its Item: the item held in place (the highlighted
  // one, else the owner of the submenu that shows beside it, else the first row shown) and the top of its row; the
  // item that opened the level; and the panel as it was.
  struct Held
  {
    const IPopupMenu::Item* item = nullptr;
    float top = 0.f;
    const IPopupMenu::Item* owner = nullptr;
    IRECT panel;
  };
  std::vector<Held> held(p.levels.size());
  for (size_t l = 0; l < p.levels.size(); ++l)
  {
    const PopupLevel& lv = p.levels[l];
    const int level = static_cast<int>(l);
    int at = l + 1 < p.levels.size() ? p.levels[l + 1].ownerItem : lv.scrollTop;
    if (p.hoverLevel == level && !GetPopupItemRect(level, p.hoverItem).Empty()) at = p.hoverItem;
    held[l].item = lv.menu->GetItem(at);
    held[l].top = GetPopupItemRect(level, at).T;
    if (l > 0) held[l].owner = p.levels[l - 1].menu->GetItem(lv.ownerItem);
    held[l].panel = lv.panel;
  }
  const IPopupMenu::Item* highlighted =
      p.hoverLevel >= 0 ? p.levels[static_cast<size_t>(p.hoverLevel)].menu->GetItem(p.hoverItem) : nullptr;

  if (!p.root->Update()) return;

  // A submenu whose item went, or opens another menu now, closes with the levels beyond it.
  for (size_t l = 1; l < p.levels.size(); ++l)
  {
    const IPopupMenu& parent = *p.levels[l - 1].menu;
    const int owner = IndexOfItem(parent, held[l].owner);
    if (owner < 0 || parent.GetItem(owner)->GetSubmenu() != p.levels[l].menu)
    {
      TruncatePopup(static_cast<int>(l) - 1);
      break;
    }
    p.levels[l].ownerItem = owner;
  }
  for (size_t l = 0; l < p.levels.size(); ++l)
  {
    LayOutPopupLevelAgain(static_cast<int>(l), IndexOfItem(*p.levels[l].menu, held[l].item), held[l].top);
    // A submenu that opened against a side of the level before it stays against that side, however wide either
    // became; one that had to overlap it stays where it is.
    if (l == 0) continue;
    IRECT& panel = p.levels[l].panel;
    const IRECT& before = held[l].panel;
    const IRECT& parentBefore = held[l - 1].panel;
    const IRECT& parentNow = p.levels[l - 1].panel;
    if (std::fabs(before.L - parentBefore.R) < 0.5f)
      panel = panel.GetHShifted(parentNow.R - panel.L);
    else if (std::fabs(before.R - parentBefore.L) < 0.5f)
      panel = panel.GetHShifted(parentNow.L - panel.R);
    panel = panel.GetHShifted(std::max(-panel.L, std::min(0.f, static_cast<float>(mWidth) - panel.R)));
  }

  // The highlighted item keeps its highlight where it is; when it went, the item now under the pointer takes it.
  if (p.hoverLevel >= 0 && p.hoverLevel < GetPopupLevels())
  {
    const int item = IndexOfItem(*p.levels[static_cast<size_t>(p.hoverLevel)].menu, highlighted);
    if (item >= 0)
      p.hoverItem = item;
    else
    {
      int level = -1, under = -1;
      const bool inside = PopupHitTest(mMouseX, mMouseY, level, under);
      p.hoverLevel = p.hoverItem = -1;
      SetPopupHighlight(inside ? level : -1, under, true);
    }
  }
  RequestRedraw();
}

void IGraphics::LayOutPopupLevelAgain(int level, int heldItem, float heldTop)
{
  PopupLevel& lv = mPopup->levels[static_cast<size_t>(level)];
  const int n = lv.menu->NItems();
  const float rowH = PopupRowHeight();
  const float editorH = static_cast<float>(mHeight), editorW = static_cast<float>(mWidth);
  const bool scrolled = lv.scrolls;
  float w = PopupMenuWidth(*lv.menu);
  float h = rowH * static_cast<float>(n) + 2.f * kPanelInset;
  lv.rows = n;
  lv.scrolls = h > editorH && n > 1;
  if (lv.scrolls)
  {
    const float room = editorH - 2.f * kPanelInset - 2.f * kArrowHeight;
    lv.rows = std::clamp(static_cast<int>(std::floor(room / rowH)), 1, n);
    h = rowH * static_cast<float>(lv.rows) + 2.f * kPanelInset + 2.f * kArrowHeight;
    w += kScrollBarWidth;
  }
  // Never narrower while it shows: the pointer stays over the row it was over.
  w = std::min(std::max(w, lv.panel.W()), editorW);
  const float arrows = lv.scrolls ? kArrowHeight : 0.f;
  const int maxTop = std::max(n - lv.rows, 0);
  float top = lv.panel.T;
  int scrollTop = std::clamp(lv.scrollTop, 0, maxTop);
  if (heldItem >= 0)
  {
    // The held item's row stays where it was: the panel moves, or the level scrolls, by what came before it.
    if (lv.scrolls)
    {
      const float panelTop = std::clamp(scrolled ? lv.panel.T : heldTop - kPanelInset - arrows, 0.f, editorH - h);
      const int row = static_cast<int>(std::lround((heldTop - panelTop - kPanelInset - arrows) / rowH));
      scrollTop = std::clamp(heldItem - row, 0, maxTop);
    }
    else
      scrollTop = 0;
    top = heldTop - kPanelInset - arrows - rowH * static_cast<float>(heldItem - scrollTop);
  }
  top = std::clamp(top, 0.f, std::max(editorH - h, 0.f));
  const float left = std::clamp(lv.panel.L, 0.f, std::max(editorW - w, 0.f));
  lv.panel = IRECT::MakeXYWH(left, top, w, h);
  lv.scrollTop = scrollTop;
}

// --- Pointer and keys --------------------------------------------------------------------------------------

void IGraphics::PopupMouseOver(float x, float y)
{
  PopupState& p = *mPopup;
  int level = -1, item = -1;
  const bool inside = PopupHitTest(x, y, level, item);
  int arrowStep = 0;
  if (inside && GetPopupArrowRect(level, false).Contains(x, y)) arrowStep = -1;
  if (inside && GetPopupArrowRect(level, true).Contains(x, y)) arrowStep = 1;
  if (arrowStep == 0)
    p.arrowLevel = -1;
  else if (p.arrowLevel != level || p.arrowStep != arrowStep)
  {
    // Resting on an arrow scrolls a row at once, then one every few frames.
    p.arrowLevel = level;
    p.arrowStep = arrowStep;
    p.nextArrowScrollMs = NowMs() + kArrowScrollMs;
    SetPopupScroll(level, p.levels[static_cast<size_t>(level)].scrollTop + arrowStep);
  }
  SetPopupHighlight(inside ? level : -1, item, true);
}

bool IGraphics::PopupMouseDown(float x, float y)
{
  int level = -1, item = -1;
  if (!PopupHitTest(x, y, level, item))
  {
    FinishPopup(nullptr); // a press outside dismisses the menu
    return false;
  }
  PopupLevel& lv = mPopup->levels[static_cast<size_t>(level)];
  if (lv.scrolls)
  {
    const int page = std::max(lv.rows - 1, 1);
    if (GetPopupArrowRect(level, false).Contains(x, y))
    {
      SetPopupScroll(level, lv.scrollTop - page);
      return true;
    }
    if (GetPopupArrowRect(level, true).Contains(x, y))
    {
      SetPopupScroll(level, lv.scrollTop + page);
      return true;
    }
    const IRECT track = PopupTrackRect(lv);
    if (track.Contains(x, y))
    {
      const IRECT thumb = PopupThumbRect(lv);
      if (thumb.Contains(x, y))
      {
        mPopup->thumbLevel = level;
        mPopup->thumbGrabY = y - thumb.T;
      }
      else
        SetPopupScroll(level, lv.scrollTop + (y < thumb.T ? -page : page));
      return true;
    }
  }
  IPopupMenu::Item* it = lv.menu->GetItem(item);
  if (!Actionable(it)) return true;
  if (IPopupMenu* sub = it->GetSubmenu())
  {
    const bool open = GetPopupLevels() > level + 1 && mPopup->levels[static_cast<size_t>(level) + 1].menu == sub;
    if (!open)
    {
      TruncatePopup(level);
      PushPopupLevel(sub, item);
    }
    SetPopupHighlight(level, item, false);
  }
  else if (it->GetIsChoosable())
  {
    lv.menu->SetChosenItemIdx(item);
    FinishPopup(lv.menu);
  }
  RequestRedraw();
  return true;
}

void IGraphics::PopupMouseDrag(float x, float y)
{
  PopupState& p = *mPopup;
  if (p.thumbLevel < 0)
  {
    PopupMouseOver(x, y);
    return;
  }
  const PopupLevel& lv = p.levels[static_cast<size_t>(p.thumbLevel)];
  const IRECT track = PopupTrackRect(lv), thumb = PopupThumbRect(lv);
  const float travel = track.H() - thumb.H();
  const int maxTop = lv.menu->NItems() - lv.rows;
  if (travel <= 0.f || maxTop <= 0) return;
  const float t = std::clamp((y - p.thumbGrabY - track.T) / travel, 0.f, 1.f);
  SetPopupScroll(p.thumbLevel, static_cast<int>(std::lround(t * static_cast<float>(maxTop))));
}

void IGraphics::PopupMouseWheel(float x, float y, float d)
{
  int level = -1, item = -1;
  if (!PopupHitTest(x, y, level, item)) level = GetPopupLevels() - 1;
  // A notch away from the user scrolls towards the first item. Smooth scrolling sends fractions of a notch.
  int rows = static_cast<int>(std::lround(d * kWheelRows));
  if (rows == 0 && d != 0.f) rows = d > 0.f ? 1 : -1;
  SetPopupScroll(level, mPopup->levels[static_cast<size_t>(level)].scrollTop - rows);
  PopupMouseOver(x, y); // another item is under the pointer now
}

bool IGraphics::PopupKeyDown(EKey key, const std::string& text)
{
  PopupState& p = *mPopup;
  const int deepest = GetPopupLevels() - 1;
  const int level = p.hoverLevel >= 0 ? p.hoverLevel : deepest;
  const int item = p.hoverLevel >= 0 ? p.hoverItem : -1;
  const PopupLevel& lv = p.levels[static_cast<size_t>(level)];
  const int n = lv.menu->NItems();
  auto highlight = [this](int l, int i)
  {
    if (i < 0) return;
    TruncatePopup(l); // the highlight moved to another item: what that item did not open closes
    ScrollPopupItemIntoView(l, i);
    SetPopupHighlight(l, i, false);
  };
  auto openSubmenu = [this, level, item]() -> bool
  {
    const IPopupMenu::Item* it = mPopup->levels[static_cast<size_t>(level)].menu->GetItem(item);
    IPopupMenu* sub = Actionable(it) ? it->GetSubmenu() : nullptr;
    if (!sub) return false;
    if (!(GetPopupLevels() > level + 1 && mPopup->levels[static_cast<size_t>(level) + 1].menu == sub))
    {
      TruncatePopup(level);
      PushPopupLevel(sub, item);
    }
    const int first = NextActionablePopupItem(level + 1, -1, 1, false);
    if (first >= 0)
    {
      ScrollPopupItemIntoView(level + 1, first);
      SetPopupHighlight(level + 1, first, false);
    }
    RequestRedraw();
    return true;
  };
  auto closeLevel = [this](int l)
  {
    const int owner = mPopup->levels[static_cast<size_t>(l)].ownerItem;
    TruncatePopup(l - 1);
    SetPopupHighlight(l - 1, owner, false);
    RequestRedraw();
  };
  const int page = std::max(lv.rows - 1, 1);
  switch (key)
  {
  case EKey::Up:
    highlight(level, NextActionablePopupItem(level, item < 0 ? n : item, -1, true));
    break;
  case EKey::Down:
    highlight(level, NextActionablePopupItem(level, item, 1, true));
    break;
  case EKey::Home:
    highlight(level, NextActionablePopupItem(level, -1, 1, false));
    break;
  case EKey::End:
    highlight(level, NextActionablePopupItem(level, n, -1, false));
    break;
  case EKey::PageDown:
  {
    // The last item a page further on, or the next one when that page holds none.
    const int target = std::min((item < 0 ? lv.scrollTop : item) + page, n - 1);
    int i = NextActionablePopupItem(level, target + 1, -1, false);
    if (i <= item) i = NextActionablePopupItem(level, item, 1, false);
    highlight(level, i);
    break;
  }
  case EKey::PageUp:
  {
    const int target = std::max((item < 0 ? lv.scrollTop : item) - page, 0);
    int i = NextActionablePopupItem(level, target - 1, 1, false);
    if (item >= 0 && i >= item) i = NextActionablePopupItem(level, item, -1, false);
    highlight(level, i);
    break;
  }
  case EKey::Right:
    if (item >= 0) openSubmenu();
    break;
  case EKey::Left:
    if (level > 0) closeLevel(level);
    break;
  case EKey::Escape:
    // The innermost submenu first, then the menu itself.
    if (deepest > 0)
      closeLevel(deepest);
    else
      FinishPopup(nullptr);
    break;
  case EKey::Return:
  {
    if (item < 0 || openSubmenu()) break;
    IPopupMenu::Item* it = lv.menu->GetItem(item);
    if (it && it->GetIsChoosable())
    {
      IPopupMenu* menu = lv.menu;
      menu->SetChosenItemIdx(item);
      FinishPopup(menu);
    }
    break;
  }
  case EKey::Char:
  {
    // A letter goes to the next item whose text starts with it.
    if (text.empty() || n == 0) break;
    const char wanted = LowerAscii(text[0]);
    for (int k = 1; k <= n; ++k)
    {
      const int i = (item + k + n) % n;
      if (Actionable(lv.menu->GetItem(i)) && LowerAscii(lv.menu->GetItemText(i)[0]) == wanted)
      {
        highlight(level, i);
        break;
      }
    }
    break;
  }
  default:
    break;
  }
  return true; // the menu is modal: no key reaches the controls below while it shows
}

// --- Closing -----------------------------------------------------------------------------------------------

void IGraphics::FinishPopup(IPopupMenu* chosenMenu)
{
  if (!mPopup) return;
  PopupState state = std::move(*mPopup);
  mPopup.reset();
  DeliverMenuChoice(state.control, chosenMenu, state.valIdx);
  // The menu held the pointer: what lies under it now (a key closed the menu, the pointer did not move) shows its
  // hover and tooltip rather than the control that opened the menu.
  if (!mPopup && mCaptures.empty()) OnMouseOver(mMouseX, mMouseY, IMouseMod());
}

void IGraphics::DeliverMenuChoice(IControl* control, IPopupMenu* chosenMenu, int valIdx)
{
  if (chosenMenu) chosenMenu->ExecFunction();
  if (control && (GetControlIdx(control) >= 0 || control == mCornerResizer.get()))
    control->OnPopupMenuSelection(chosenMenu, valIdx);
  RequestRedraw();
}

// --- Drawing -----------------------------------------------------------------------------------------------

void IGraphics::DrawPopupOverlay()
{
  // The tick of checked items comes from a font that has it (U+2713), whatever font the menu's text uses.
  static const char* const kTickFont = "DejaVu Sans";
  LoadFont(kTickFont, "DejaVuSans.ttf");
  const IColor frame(255, 70, 74, 80), dim(255, 110, 110, 110);
  for (int level = 0; level < GetPopupLevels(); ++level)
  {
    const PopupLevel& lv = mPopup->levels[static_cast<size_t>(level)];
    const IRECT& panel = lv.panel;
    SetDrawArea(PopupLevelArea(lv));
    FillRect(IColor(90, 0, 0, 0), panel.GetTranslated(kPopupShadow, kPopupShadow));
    FillRoundRect(IColor(255, 36, 38, 42), panel, 4.f);
    DrawRoundRect(frame, panel, 4.f);
    // The owner of the next level stays marked while its submenu is open.
    const int openOwner = level + 1 < GetPopupLevels() ? mPopup->levels[static_cast<size_t>(level) + 1].ownerItem : -1;
    PathClipRegion(panel); // a name wider than the panel is cut at its edge
    const int last = std::min(lv.scrollTop + lv.rows, lv.menu->NItems());
    for (int i = lv.scrollTop; i < last; ++i)
    {
      const IPopupMenu::Item& item = *lv.menu->GetItem(i);
      const IRECT row = GetPopupItemRect(level, i);
      if (item.GetIsSeparator())
      {
        DrawLine(frame, row.L + 4.f, row.MH(), row.R - 4.f, row.MH());
        continue;
      }
      const bool hover = mPopup->hoverLevel == level && mPopup->hoverItem == i;
      if (hover && item.GetEnabled())
        FillRoundRect(IColor(255, 60, 120, 200), row, 3.f);
      else if (i == openOwner)
        FillRoundRect(IColor(255, 52, 70, 96), row, 3.f);
      IText t = mPopupText.WithAlign(EAlign::Near).WithVAlign(EVAlign::Middle);
      t.mFGColor = item.GetEnabled() ? COLOR_LIGHT_GRAY : dim;
      if (item.GetChecked())
      {
        IText tick = t;
        tick.mFont = kTickFont;
        DrawText(tick, "\xE2\x9C\x93", row.GetReducedFromLeft(2.f));
      }
      DrawText(t, lv.menu->GetDisplayText(i).c_str(), row.GetReducedFromLeft(20.f).GetReducedFromRight(16.f));
      if (item.GetSubmenu()) DrawText(t.WithAlign(EAlign::Far), ">", row.GetReducedFromRight(4.f));
    }
    if (!lv.scrolls) continue;
    // Arrows, lit while there is more to that side, and the scroll bar.
    for (const bool down : {false, true})
    {
      const IRECT a = GetPopupArrowRect(level, down);
      const bool more = down ? lv.scrollTop + lv.rows < lv.menu->NItems() : lv.scrollTop > 0;
      const IColor c = more ? COLOR_LIGHT_GRAY : frame;
      const float cx = a.MW(), cy = a.MH(), s = 5.f;
      if (down)
        FillTriangle(c, cx - s, cy - s / 2.f, cx + s, cy - s / 2.f, cx, cy + s / 2.f);
      else
        FillTriangle(c, cx - s, cy + s / 2.f, cx + s, cy + s / 2.f, cx, cy - s / 2.f);
    }
    FillRoundRect(IColor(255, 48, 51, 56), PopupTrackRect(lv), 3.f);
    FillRoundRect(mPopup->thumbLevel == level ? COLOR_LIGHT_GRAY : dim, PopupThumbRect(lv), 3.f);
  }
  PathClipRegion();
}
