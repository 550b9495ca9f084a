#pragma once
// The editor's own bitmap controls (suffix QZ): overlays, meters, buttons, switches, selectors, knobs, the
// corner resizer and the update icon. Each replaces a few operations of a control of the editor layer; the rest
// is that layer's behaviour. Controls with an action code report a click as OnParamChange(code, kUI, -1).
// UI thread only.

#include "editor/KnobGestureQZ.h"
#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"

#include <optional>

// Sends an action code to the delegate as a UI edit; -1 sends nothing.
void SendControlAction(IControl& control, int actionIdx);

// A frame-sized rectangle centred in the control rectangle.
IRECT FrameRect(const IRECT& bounds, const IBitmap& bitmap);

// Overlays, logo, band frames, LEDs, meter backgrounds: draws the frame for its value, ignores the mouse.
class IBBitmapControlQZ : public IControl, public IBitmapBase
{
public:
  IBBitmapControlQZ(float x, float y, const IBitmap& bitmap);
  void OnMouseDown(float, float, const IMouseMod&) override {}
  void OnMouseUp(float, float, const IMouseMod&) override {}
  void OnMouseDrag(float, float, float, float, const IMouseMod&) override {}
  void OnMouseDblClick(float, float, const IMouseMod&) override {}
  void OnMouseWheel(float, float, const IMouseMod&, float) override {}
  void Draw(IGraphics& g) override
  {
    DrawBitmap(g);
    mDrawn = CurrentLook();
  }
  // Meters and LEDs are set on every meter tick, changed or not: a frame draws them only where their look
  // changed since they were drawn (and marks them when it changed without a mark).
  void PrepareFrame(IGraphics& g) override;

protected:
  // Everything the control's picture depends on.
  struct Look
  {
    IRECT rect;
    double value = 0.0;
    float weight = 1.f;
    const void* bitmap = nullptr;
    bool valid = false;
    bool SameAs(const Look& o) const
    {
      return valid && o.valid && rect == o.rect && value == o.value && weight == o.weight && bitmap == o.bitmap;
    }
  };
  Look CurrentLook() const;
  // The part of the control that differs between the pictures of two looks that differ only in their value;
  // none when the pictures are the same.
  virtual std::optional<IRECT> ValueChangeArea(double from, double to) const;
  Look mDrawn;
};

// Level bar: the image is uncovered from the bottom up to the value (0-1), never shifted.
class IBMeterControlQZ : public IBBitmapControlQZ
{
public:
  using IBBitmapControlQZ::IBBitmapControlQZ;
  void Draw(IGraphics& g) override;

protected:
  std::optional<IRECT> ValueChangeArea(double from, double to) const override;

private:
  // The top of the bar shown for a value, on the frame rectangle f drawn at scale.
  static float BarTop(const IRECT& f, double value, float scale);
};

// Peak line over a meter; the bitmap gives only the size.
class IBMeterControlLineQZ : public IBBitmapControlQZ
{
public:
  IBMeterControlLineQZ(float x, float y, const IBitmap& bitmap, const IColor& lineColor)
      : IBBitmapControlQZ(x, y, bitmap), mLineColor(lineColor)
  {
  }
  void Draw(IGraphics& g) override;

protected:
  std::optional<IRECT> ValueChangeArea(double from, double to) const override;

private:
  IColor mLineColor;
};

// A button that sends an action code on each press (on a step button a double-click arrives as a second press).
class IBClickButtonControlQZ : public IBButtonControl
{
public:
  IBClickButtonControlQZ(float x, float y, int actionIdx, const IBitmap& bitmap, bool showPressed);
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float, float, float, float, const IMouseMod&) override {}
  void OnMouseDblClick(float, float, const IMouseMod&) override {}
  void OnMouseWheel(float, float, const IMouseMod&, float) override {}
  void OnMouseOver(float, float, const IMouseMod&) override { SetDirty(false); }
  void OnMouseOut() override { SetDirty(false); }
  void Draw(IGraphics& g) override { DrawBitmap(g); }

  int mActionIdx;
  IMouseMod mLastMouseMod;
  bool mShowPressed;
};

// The corner grip: a plain drag resizes, a Ctrl-drag scales; a double-click resets size or scale.
class IBCornerResizerControlQZ : public ICornerResizerControl, public IBitmapBase
{
public:
  IBCornerResizerControlQZ(const IRECT& graphicsBounds, float size, const IBitmap& bitmap, int sizeChangedAction,
                           int resetSizeAction, int scaleChangedAction, int resetScaleAction);
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnRescale() override;
  void OnResize() override;
  void Draw(IGraphics& g) override;

  int mSizeChangedAction, mResetSizeAction, mScaleChangedAction, mResetScaleAction;
};

// A bitmap knob that shows its value with the unit label while the mouse is over it.
class IBKnobMultiControlQZ : public IKnobGestureQZ<IBKnobControl>
{
public:
  IBKnobMultiControlQZ(float x, float y, int paramIdx, const IBitmap& bitmap, const IText& text,
                       const IColor& valueBgColor, int nDigits, EDirection direction, double gearing,
                       bool promptDisabled);
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  void Draw(IGraphics& g) override;
  // Rectangle of the value text, centred on the control.
  IRECT ValueRect(IGraphics& g) const;

  IColor mValueBgColor;
  std::string mValueWidthStr;
};

// Enumerated selector: a press lists the parameter's display texts; the wheel optionally steps through them.
class IBPopupMenuQZ : public IControl, public IBitmapBase
{
public:
  IBPopupMenuQZ(float x, float y, int paramIdx, const IBitmap& bitmap, bool wheelSteps);
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  void OnMouseOver(float, float, const IMouseMod&) override { SetDirty(false); }
  void OnMouseOut() override { SetDirty(false); }
  void OnRescale() override;
  void Draw(IGraphics& g) override { DrawBitmap(g); }

  bool mWheelSteps;
};

// Momentary button bound to a parameter: each press sends 1, each release 0.
class IBPushControlQZ : public IBSwitchControl
{
public:
  IBPushControlQZ(float x, float y, const IBitmap& bitmap, int paramIdx);
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float, float, float, float, const IMouseMod&) override {}
  void OnMouseDblClick(float, float, const IMouseMod&) override {}
  void OnMouseWheel(float, float, const IMouseMod&, float) override {}

  IMouseMod mLastMouseMod;
};

// On/off switch bound to a parameter.
class IBSwitchControlQZ : public IBSwitchControl
{
public:
  IBSwitchControlQZ(float x, float y, int paramIdx, const IBitmap& bitmap);
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseOver(float, float, const IMouseMod&) override { SetDirty(false); }
  void OnMouseOut() override { SetDirty(false); }
  void Draw(IGraphics& g) override { DrawBitmap(g); }

  IMouseMod mLastMouseMod;
};

// A band's on/off switch with its number drawn over it, black when on and grey when off.
class IBSwitchControlTextOVQZ : public IBSwitchControl
{
public:
  IBSwitchControlTextOVQZ(const IRECT& bounds, const IBitmap& bitmap, int paramIdx, const char* text,
                          const IColor& onColor, const IColor& offColor, const IText& style);
  void Draw(IGraphics& g) override;

  std::string mOverlayText;
  IColor mOnTextColor, mOffTextColor;
};

// The update icon: a press asks for a version check; values sent to it never change its look.
class IBUpdateControlQZ : public IControl, public IBitmapBase
{
public:
  IBUpdateControlQZ(float x, float y, const IBitmap& bitmap, int actionIdx);
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float, float, const IMouseMod&) override {}
  void OnMouseDrag(float, float, float, float, const IMouseMod&) override {}
  void OnMouseDblClick(float, float, const IMouseMod&) override {}
  void OnMouseWheel(float, float, const IMouseMod&, float) override {}
  void Draw(IGraphics& g) override;
  void SetValue(double, int = 0) override {}

  int mActionIdx;
};
