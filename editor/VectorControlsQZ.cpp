/*
 * Draws and drives the editor's vector controls. Value fields show a parameter's display text,
 * optionally with its label, and take vertical drags, the wheel and double-click entry; the
 * frequency field formats hertz with fewer decimals as the value grows. Hidden click areas send
 * their action, and one of them opens a popup menu on Ctrl+Shift and maps the chosen item to an
 * action. A filled panel and a text field complete the set.
 */
#include "editor/VectorControlsQZ.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/BitmapControlsQZ.h"
#include "platform/igraphics/TextFit.h"
#include "platform/iplug/IParam.h"
#include "platform/os/FormatC.h"

// --- IVParameterControlQZ --------------------------------------------------------------------------------------

IVParameterControlQZ::IVParameterControlQZ(const IRECT& bounds, int paramIdx, const IText& text, EDirection direction,
                                           double gearing, bool promptDisabled, bool showLabel)
    : IKnobGestureQZ(bounds, paramIdx, direction, gearing), mShowLabel(showLabel)
{
  mText = text;
  mDisablePrompt = promptDisabled;
  mHideCursorOnDrag = true;
}

void IVParameterControlQZ::OnMouseDrag(float, float, float, float dY, const IMouseMod& mod)
{
  // Only the vertical delta moves the value; horizontal motion is ignored.
  DragValue(dY, mod);
}

void IVParameterControlQZ::OnMouseWheel(float, float, const IMouseMod& mod, float d)
{
  WheelValue(mod, d, 1000.0);
}

void IVParameterControlQZ::OnMouseDblClick(float x, float y, const IMouseMod&)
{
  PromptForValue(mRECT, x, y);
}

void IVParameterControlQZ::DrawValueText(IGraphics& g, const std::string& str)
{
  const IParam* param = GetParam();
  std::string s = str;
  // The label is appended, after one space, only when mShowLabel is set and the parameter's label
  // is not empty.
  if (mShowLabel && param && param->GetLabel()[0] != '\0') s += std::string(" ") + param->GetLabel();
  IText text = mText;
  // A disabled field draws its text at half alpha, for example 255 becomes 127.
  if (mDisabled) text.mFGColor.A /= 2;
  DrawFittedText(g, text, s.c_str(), mRECT);
}

void IVParameterControlQZ::Draw(IGraphics& g)
{
  const IParam* param = GetParam();
  if (!param) return;
  WDL_String display;
  param->GetDisplay(display, true);
  DrawValueText(g, display.Get());
}

std::string IVParameterControlHzQZ::FormatHz(double freqHz)
{
  // Rounded to three decimals first, so the rounding decides the number of decimals.
  const double f = std::floor(freqHz * 1000.0 + 0.5) / 1000.0;
  // Below 100 the value shows three decimals, below 1000 two, below 10000 one, and none above
  // that. For example, 99.9996 rounds to 100.000, so it takes "%.2lf" and shows "100.00".
  const char* format = f < 100.0 ? "%.3lf" : f < 1000.0 ? "%.2lf" : f < 10000.0 ? "%.1lf" : "%.0lf";
  char buf[64];
  os::FormatC(buf, sizeof(buf), format, f);
  return buf;
}

void IVParameterControlHzQZ::Draw(IGraphics& g)
{
  const IParam* param = GetParam();
  if (!param) return;
  DrawValueText(g, FormatHz(param->Value()));
}

std::string IVParameterControlHzQZ::GetTextForEntry(int valIdx) const
{
  const IParam* param = GetParam(valIdx);
  // A valIdx with no parameter gives empty text.
  return param ? FormatHz(param->Value()) : std::string();
}

// --- Hidden click areas --------------------------------------------------------------------------------------

void IVClickControlHiddenQZ::OnMouseDown(float, float, const IMouseMod& mod)
{
  mLastMouseMod = mod;
  // The modifiers are stored before the action is sent, so they are in place when the action is
  // handled; a negative action index sends nothing.
  if (mActionIdx > -1) SendControlAction(*this, mActionIdx);
}

IVClickControlHiddenMenuQZ::IVClickControlHiddenMenuQZ(const IRECT& bounds, int clickAction,
                                                       const std::array<int, 3>& itemActions,
                                                       std::unique_ptr<IPopupMenu> menu,
                                                       const std::array<int, 3>& itemIdx)
    : IControl(bounds), mClickAction(clickAction), mMenuItemAction(itemActions), mMenu(std::move(menu)),
      mMenuItemIdx(itemIdx)
{
  // A null menu is replaced by an empty one, so mMenu is never null afterwards and OnMouseDown
  // needs no null test.
  if (!mMenu) mMenu = std::make_unique<IPopupMenu>();
}

void IVClickControlHiddenMenuQZ::OnMouseDown(float, float, const IMouseMod& mod)
{
  // The menu holds developer commands: only a Ctrl+Shift click, which no user gesture of the editor uses, opens it.
  if (mod.C && mod.S && mMenu->NItems() > 0 && mGraphics)
  {
    mGraphics->CreatePopupMenu(*this, *mMenu, mRECT, 0);
    return;
  }
  // Any other click sends the click action, as does a Ctrl+Shift click when the menu is empty or
  // there is no graphics context.
  SendControlAction(*this, mClickAction);
}

void IVClickControlHiddenMenuQZ::OnPopupMenuSelection(IPopupMenu* menu, int)
{
  // Selections from any other menu are ignored.
  if (!menu || menu != mMenu.get()) return;
  const int chosen = menu->GetChosenItemIdx();
  // Slots holding -1 never match. The first slot whose index equals the chosen item sends its
  // action; if no slot matches, nothing is sent.
  for (size_t i = 0; i < mMenuItemIdx.size(); ++i)
    if (mMenuItemIdx[i] != -1 && mMenuItemIdx[i] == chosen)
    {
      SendControlAction(*this, mMenuItemAction[i]);
      return;
    }
}

// --- IVPanelControlQZ, IVTextControlQZ -----------------------------------------------------------------------

IVPanelControlQZ::IVPanelControlQZ(const IRECT& bounds, const IColor& fill, bool drawFrame, float cornerRadius,
                                   const IColor& frameColor, float frameThickness)
    : IControl(bounds), mFillPattern(fill), mDrawFrame(drawFrame), mCornerRadius(cornerRadius), mFrameColor(frameColor),
      mFrameThickness(frameThickness)
{
  mIgnoreMouse = false;
}

void IVPanelControlQZ::Draw(IGraphics& g)
{
  // The fill uses a rounded path only for a positive radius, and the frame follows the same shape.
  if (mCornerRadius > 0.f)
    g.PathRoundRect(mRECT, mCornerRadius);
  else
    g.PathRect(mRECT);
  g.PathFill(mFillPattern);
  if (mDrawFrame)
  {
    if (mCornerRadius > 0.f)
      g.DrawRoundRect(mFrameColor, mRECT, mCornerRadius, &mBlend, mFrameThickness);
    else
      g.DrawRect(mFrameColor, mRECT, &mBlend, mFrameThickness);
  }
}

void IVTextControlQZ::Draw(IGraphics& g)
{
  // A fully transparent background is not filled, and an empty string draws no text.
  if (mBGColor.A > 0) g.FillRect(mBGColor, mRECT, &mBlend);
  if (!mStr.empty()) DrawFittedText(g, mText, mStr.c_str(), mRECT, &mBlend);
}

void IVTextControlQZ::SetStr(const char* str)
{
  const char* s = str ? str : "";
  // Null text becomes empty. Unchanged text returns early, so the control is not marked dirty and
  // is not redrawn.
  if (mStr == s) return;
  ITextControl::SetStr(s);
  SetDirty(true);
}
