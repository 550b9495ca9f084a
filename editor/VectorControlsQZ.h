#pragma once
// The editor's own controls drawn without bitmaps or not drawn at all: numeric value boxes, the meter value
// texts, rounded panels, hidden click areas and the hidden controls that bind parameters without a visible
// control. UI thread only.

#include "editor/KnobGestureQZ.h"
#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/IPopupMenu.h"

#include <array>
#include <memory>

// A value box: a knob-type control drawn as its parameter's display text (with the unit label).
class IVParameterControlQZ : public IKnobGestureQZ<IKnobControlBase>
{
public:
  IVParameterControlQZ(const IRECT& bounds, int paramIdx, const IText& text, EDirection direction, double gearing,
                       bool promptDisabled, bool showLabel);
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  void Draw(IGraphics& g) override;

  bool mShowLabel;

protected:
  void DrawValueText(IGraphics& g, const std::string& str);
};

// The frequency box: three, two, one or no decimals as the frequency grows.
class IVParameterControlHzQZ : public IVParameterControlQZ
{
public:
  using IVParameterControlQZ::IVParameterControlQZ;
  void Draw(IGraphics& g) override;
  // The entry opens with the frequency as the box shows it.
  std::string GetTextForEntry(int valIdx) const override;
  // The shown text for a frequency in Hz, without the label.
  static std::string FormatHz(double freqHz);
};

// Binds a parameter that has no visible control; empty rectangle, draws nothing.
class IVParameterControlHiddenQZ : public IControl
{
public:
  explicit IVParameterControlHiddenQZ(int paramIdx) : IControl(IRECT(), paramIdx) {}
  void Draw(IGraphics&) override {}
};

// An invisible area that sends an action code on each press.
class IVClickControlHiddenQZ : public IControl
{
public:
  IVClickControlHiddenQZ(const IRECT& bounds, int actionIdx) : IControl(bounds), mActionIdx(actionIdx) {}
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override { mLastMouseMod = IMouseMod(); }
  void Draw(IGraphics&) override {}

  int mActionIdx;
  IMouseMod mLastMouseMod;
};

// An invisible area that sends a click action and answers choices from its own menu with up to three actions; a
// Ctrl+Shift click opens the menu instead.
class IVClickControlHiddenMenuQZ : public IControl
{
public:
  IVClickControlHiddenMenuQZ(const IRECT& bounds, int clickAction, const std::array<int, 3>& itemActions,
                             std::unique_ptr<IPopupMenu> menu, const std::array<int, 3>& itemIdx);
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnPopupMenuSelection(IPopupMenu* menu, int valIdx) override;
  void Draw(IGraphics&) override {}
  IPopupMenu& GetMenu() { return *mMenu; }

  int mClickAction;
  std::array<int, 3> mMenuItemAction;
  std::unique_ptr<IPopupMenu> mMenu;
  std::array<int, 3> mMenuItemIdx;
};

// A filled, optionally rounded and framed panel that takes part in hit-testing.
class IVPanelControlQZ : public IControl
{
public:
  IVPanelControlQZ(const IRECT& bounds, const IColor& fill, bool drawFrame, float cornerRadius,
                   const IColor& frameColor, float frameThickness);
  void Draw(IGraphics& g) override;

  IPattern mFillPattern;
  bool mDrawFrame;
  float mCornerRadius;
  IColor mFrameColor;
  float mFrameThickness;
};

// A text control that redraws only when its text changes.
class IVTextControlQZ : public ITextControl
{
public:
  using ITextControl::ITextControl;
  void SetStr(const char* str) override;
  // The text fitted to the box ("-99.9" in a meter's 30 pixels keeps its sign).
  void Draw(IGraphics& g) override;
};
