#pragma once
// Controls of the editor layer: the IControl base with bound values, the shared bases (bitmap, vector, knob,
// switch, button), the corner resizer, text and panel controls, and the stock bitmap controls.
// UI thread only.

#include "platform/igraphics/IBitmap.h"
#include "platform/igraphics/IGraphicsStructs.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class IEditorDelegate;
class IGraphics;
class IParam;
class IPopupMenu;

class IControl;
using IActionFunction = std::function<void(IControl*)>;

class IControl
{
public:
  // paramIdx kNoParameter binds nothing; a control always has at least one value.
  explicit IControl(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction actionFunc = nullptr);
  IControl(const IRECT& bounds, std::initializer_list<int> params, IActionFunction actionFunc = nullptr);
  IControl(const IRECT& bounds, IActionFunction actionFunc);
  virtual ~IControl() = default;
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  // Virtual operations, in their fixed order.
  virtual void OnMouseDown(float x, float y, const IMouseMod& mod);
  virtual void OnMouseUp(float x, float y, const IMouseMod& mod) {}
  virtual void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {}
  virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod);
  virtual void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {}
  virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
  virtual void OnMouseOut();
  virtual void OnRescale() {}
  virtual void OnResize() {}
  virtual void OnMsgFromDelegate(int msgTag, int dataSize, const void* data) {}
  // menu is the (sub)menu holding the chosen item, or null when the menu was dismissed.
  virtual void OnPopupMenuSelection(IPopupMenu* menu, int valIdx);
  virtual void Draw(IGraphics& g) = 0;
  // If value differs from the current one: SetValue, then SetDirty(true, valIdx).
  virtual void SetValueFromUserInput(double value, int valIdx = 0);
  // Marks the control for redraw; with trigger, sends the bound value(s) to the delegate (valIdx kNoValIdx:
  // all values), updates the other controls bound to the same parameters and runs the action function.
  virtual void SetDirty(bool trigger = true, int valIdx = kNoValIdx);
  // Called by the editor at the start of every frame on each visible control, before it works out what the frame
  // draws. A control that can tell which parts of it changed may replace a whole-control mark by those parts here
  // (SetDirtyArea), or mark itself when something it draws changed without a call that marks it.
  virtual void PrepareFrame(IGraphics& g) {}
  // The part of the control's rectangle that its next Draw covers with opaque pixels whatever lies below: the
  // editor draws nothing below it there. Empty by default.
  virtual IRECT GetOpaqueRECT() const { return IRECT(); }
  // The following are not part of the fixed order above.
  virtual void OnTextEntryCompletion(const char* str, int valIdx) {}
  // The text a value's entry field opens with: the value as the control shows it, without the unit. By default the
  // parameter's display of its value as a number.
  virtual std::string GetTextForEntry(int valIdx) const;
  virtual void SetValue(double value, int valIdx = 0);
  virtual void SetDisabled(bool disable);
  virtual void Hide(bool hide);
  // Value index under the point: 0 for a single value, kNoValIdx when several.
  virtual int GetValIdxForPos(float x, float y) const { return NVals() == 1 ? 0 : kNoValIdx; }
  virtual bool IsHit(float x, float y) const { return mTargetRECT.Contains(x, y); }
  virtual void SetValueFromDelegate(double value, int valIdx = 0);
  // Whether a press at (x, y) with mod may change value valIdx. The dispatch tells the host that an edit of a
  // parameter begins (and ends at the release) only for these, so that a host writing touch automation records
  // nothing for values the gesture leaves alone. Every value by default.
  virtual bool PressMayChangeValue(int valIdx, float x, float y, const IMouseMod& mod) const { return true; }

  double GetValue(int valIdx = 0) const;
  int NVals() const { return static_cast<int>(mVals.size()); }
  int GetParamIdx(int valIdx = 0) const;
  void SetParamIdx(int paramIdx, int valIdx = 0);
  // The bound parameter of the delegate, or null.
  const IParam* GetParam(int valIdx = 0) const;
  void SetValueToDefault(int valIdx = kNoValIdx);
  // Whether the next frame must draw the control, whole or in part.
  bool IsDirty() const { return mDirty || !mDirtyAreas.empty(); }
  // Whether the whole control is marked, as opposed to parts of it.
  bool IsWhollyDirty() const { return mDirty; }
  // Marks only r (editor pixels, within the control's rectangle) for redraw: the next frame draws the control
  // clipped to the parts marked. A control marked whole stays whole.
  void SetDirtyArea(const IRECT& r);
  // The parts marked by SetDirtyArea since the last frame.
  const std::vector<IRECT>& GetDirtyAreas() const { return mDirtyAreas; }
  void SetClean()
  {
    mDirty = false;
    mDirtyAreas.clear();
  }
  // Asks the editor for a value of this control's parameter (a list for enumerations, else a text entry).
  void PromptUserInput(int valIdx = 0);
  void PromptUserInput(const IRECT& bounds, int valIdx = 0);

  const IRECT& GetRECT() const { return mRECT; }
  const IRECT& GetTargetRECT() const { return mTargetRECT; }
  void SetRECT(const IRECT& r) { mRECT = r; }
  void SetTargetRECT(const IRECT& r) { mTargetRECT = r; }
  // Sets both rectangles, clears the mouse-over state and calls OnResize.
  void SetTargetAndDrawRECTs(const IRECT& r);
  // Moves the control keeping its size, then OnResize.
  void SetPosition(float x, float y);
  void SetSize(float w, float h);

  int GetTag() const { return mTag; }
  const std::string& GetGroup() const { return mGroup; }
  void SetTooltip(const char* text) { mTooltip = text ? text : ""; }
  const char* GetTooltip() const { return mTooltip.c_str(); }
  bool IsHidden() const { return mHide; }
  bool IsDisabled() const { return mDisabled; }
  void SetIgnoreMouse(bool ignore) { mIgnoreMouse = ignore; }
  bool GetIgnoreMouse() const { return mIgnoreMouse; }
  void SetMouseDblAsSingleClick(bool single) { mDblAsSingleClick = single; }
  bool GetMouseDblAsSingleClick() const { return mDblAsSingleClick; }
  bool GetMouseIsOver() const { return mMouseIsOver; }
  const IBlend* GetBlend() const { return &mBlend; }
  void SetBlend(const IBlend& blend) { mBlend = blend; }
  void SetActionFunction(IActionFunction func) { mActionFunc = std::move(func); }
  IActionFunction GetActionFunction() const { return mActionFunc; }
  void SetText(const IText& text) { mText = text; }
  const IText& GetText() const { return mText; }
  void SetTextEntryLength(int length) { mTextEntryLength = length; }
  int GetTextEntryLength() const { return mTextEntryLength; }
  void DisablePrompt(bool disable) { mDisablePrompt = disable; }
  bool GetPromptDisabled() const { return mDisablePrompt; }

  IEditorDelegate* GetDelegate() const { return mDelegate; }
  IGraphics* GetUI() const { return mGraphics; }
  // Called by IGraphics when the control is attached.
  void SetDelegate(IEditorDelegate& dlg) { mDelegate = &dlg; }
  void SetGraphics(IGraphics* graphics) { mGraphics = graphics; }
  void SetTagAndGroup(int tag, const char* group)
  {
    mTag = tag;
    mGroup = group ? group : "";
  }
  // Loads the bound values from the delegate's parameters (done on attach).
  void InitValuesFromParams();

  // Lets a parameter-bound control take right-clicks instead of the host's context menu.
  bool mSkipHostContextMenu = false;

protected:
  // Sends value index i to the delegate as an edit from the UI.
  void SendValueFromUI(int valIdx);

  struct Val
  {
    int paramIdx = kNoParameter;
    double value = 0.0;
  };
  std::vector<Val> mVals;
  IRECT mRECT, mTargetRECT;
  int mTag = kNoTag;
  std::string mGroup;
  std::string mTooltip;
  IBlend mBlend;
  IText mText;
  IActionFunction mActionFunc;
  int mTextEntryLength = 7;
  bool mDirty = true;
  bool mHide = false;
  bool mDisabled = false;
  bool mIgnoreMouse = false;
  bool mDblAsSingleClick = false;
  bool mDisablePrompt = true;
  bool mMouseIsOver = false;
  IEditorDelegate* mDelegate = nullptr;
  IGraphics* mGraphics = nullptr;
  std::vector<IRECT> mDirtyAreas;

private:
  friend class IGraphics;
  // Where the editor last saw the control and whether it was shown then: a control that moved or hid is drawn
  // over at its old place too.
  IRECT mFrameRECT;
  bool mFrameShown = false;
};

// Mix-in for controls drawn from a frame strip: frame 1 + round(value x (N - 1)), clipped to 1..N.
class IBitmapBase
{
public:
  explicit IBitmapBase(const IBitmap& bitmap) : mBitmap(bitmap) {}
  virtual ~IBitmapBase() = default;

  void AttachIControl(IControl* control) { mControl = control; }
  // Frame index (1-based) for a value 0-1.
  static int FrameForValue(double value, int nFrames);
  void DrawBitmap(IGraphics& g);
  const IBitmap& GetBitmap() const { return mBitmap; }
  void SetBitmap(const IBitmap& bitmap) { mBitmap = bitmap; }

protected:
  IBitmap mBitmap;
  IControl* mControl = nullptr;
};

// Mix-in for controls drawn with vectors in a style: label, value text and widget rectangles.
class IVectorBase
{
public:
  explicit IVectorBase(const IVStyle& style, bool labelInWidget = false, bool valueInWidget = false)
      : mStyle(style), mLabelInWidget(labelInWidget), mValueInWidget(valueInWidget)
  {
  }
  virtual ~IVectorBase() = default;

  void AttachIControl(IControl* control, const char* label);
  virtual void DrawWidget(IGraphics& g) {}
  virtual void DrawBackground(IGraphics& g, const IRECT& r);
  virtual void DrawLabel(IGraphics& g);
  virtual void DrawValue(IGraphics& g, bool mouseOver);
  // Splits parent into label, widget and value rectangles; with label and value hidden, widget fraction 1 and
  // no shadows the widget rectangle is parent itself. Returns the widget rectangle.
  IRECT MakeRects(const IRECT& parent, bool hasHandle = false);

  const IVStyle& GetStyle() const { return mStyle; }
  void SetStyle(const IVStyle& style) { mStyle = style; }
  const IColor& GetColor(EVColor c) const { return mStyle.GetColor(c); }
  void SetColor(EVColor c, const IColor& color) { mStyle.colorSpec.mColors[static_cast<size_t>(c)] = color; }
  void SetLabelStr(const char* s) { mLabelStr = s ? s : ""; }
  void SetValueStr(const char* s) { mValueStr = s ? s : ""; }
  const std::string& GetLabelStr() const { return mLabelStr; }
  const std::string& GetValueStr() const { return mValueStr; }
  float GetRoundedCornerRadius(const IRECT& r) const;

protected:
  IControl* mControl = nullptr;
  IVStyle mStyle;
  bool mLabelInWidget = false, mValueInWidget = false;
  std::string mLabelStr, mValueStr;
  IRECT mWidgetBounds, mLabelBounds, mValueBounds;
  float mTrackSize = 2.f;
};

// Knob behaviour: a drag changes the value by the drag distance over the drag bounds divided by the gearing
// (ten times finer with Ctrl); the wheel steps by 0.01 (0.1 with Ctrl).
class IKnobControlBase : public IControl
{
public:
  IKnobControlBase(const IRECT& bounds, int paramIdx = kNoParameter, EDirection direction = EDirection::Vertical,
                   double gearing = 4.0);

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  virtual IRECT GetKnobDragBounds() const { return mRECT; }
  void SetGearing(double gearing) { mGearing = gearing; }
  double GetGearing() const { return mGearing; }
  bool IsMouseDown() const { return mMouseDown; }

protected:
  EDirection mDirection;
  double mGearing;
  double mMouseDragValue = 0.0;
  bool mMouseDown = false;
  bool mHideCursorOnDrag = true;
};

// Switch behaviour: each press moves to the next of N states, wrapping back to the first.
class ISwitchControlBase : public IControl
{
public:
  ISwitchControlBase(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction actionFunc = nullptr,
                     int numStates = 2);

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  int GetNumStates() const { return mNumStates; }
  // Current state 0..N-1.
  int GetSelectedIdx() const;

protected:
  int mNumStates;
  bool mMouseDown = false;
};

// Button behaviour: a press sets the value to 1 and runs the action.
class IButtonControlBase : public IControl
{
public:
  IButtonControlBase(const IRECT& bounds, IActionFunction actionFunc);
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
};

// The corner grip. A press starts the editor's resize gesture; the editor keeps it in the bottom-right corner.
class ICornerResizerControl : public IControl
{
public:
  ICornerResizerControl(const IRECT& graphicsBounds, float size, const IColor& color = COLOR_TRANSLUCENT_GRIP(),
                        const IColor& mouseOverColor = COLOR_BLACK, const IColor& dragColor = COLOR_BLACK);

  void Draw(IGraphics& g) override;
  void OnRescale() override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  float GetSize() const { return mSize; }

private:
  static IColor COLOR_TRANSLUCENT_GRIP() { return IColor(50, 0, 0, 0); }
  float mSize;
  IColor mColor, mMouseOverColor, mDragColor;
};

// A text in a rectangle over an optional background.
class ITextControl : public IControl
{
public:
  ITextControl(const IRECT& bounds, const char* str = "", const IText& text = IText(),
               const IColor& bgColor = COLOR_TRANSPARENT, bool setBoundsBasedOnStr = false);

  void Draw(IGraphics& g) override;
  // Stores the text (and refits the bounds when asked to); does not mark the control dirty.
  virtual void SetStr(const char* str);
  const char* GetStr() const { return mStr.c_str(); }
  void SetBoundsBasedOnStr();
  void SetBoundsBasedOnStrFlag(bool on) { mSetBoundsBasedOnStr = on; }
  bool GetSetBoundsBasedOnStr() const { return mSetBoundsBasedOnStr; }

protected:
  std::string mStr;
  IColor mBGColor;
  bool mSetBoundsBasedOnStr = false;
};

// A filled rectangle; ignores the mouse unless told otherwise.
class IPanelControl : public IControl
{
public:
  IPanelControl(const IRECT& bounds, const IColor& color, bool drawFrame = false);
  IPanelControl(const IRECT& bounds, const IPattern& pattern, bool drawFrame = false);
  void Draw(IGraphics& g) override;

protected:
  IPattern mPattern;
  bool mDrawFrame;
};

// Stock bitmap controls.
class IBitmapControl : public IControl, public IBitmapBase
{
public:
  IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter);
  IBitmapControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx = kNoParameter);
  void Draw(IGraphics& g) override { DrawBitmap(g); }
};

class IBKnobControl : public IKnobControlBase, public IBitmapBase
{
public:
  IBKnobControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter,
                EDirection direction = EDirection::Vertical, double gearing = 4.0);
  IBKnobControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx = kNoParameter,
                EDirection direction = EDirection::Vertical, double gearing = 4.0);
  void Draw(IGraphics& g) override { DrawBitmap(g); }
};

class IBSwitchControl : public ISwitchControlBase, public IBitmapBase
{
public:
  IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter);
  IBSwitchControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx = kNoParameter);
  void Draw(IGraphics& g) override { DrawBitmap(g); }
};

class IBButtonControl : public IButtonControlBase, public IBitmapBase
{
public:
  IBButtonControl(float x, float y, const IBitmap& bitmap, IActionFunction actionFunc = nullptr);
  IBButtonControl(const IRECT& bounds, const IBitmap& bitmap, IActionFunction actionFunc = nullptr);
  void Draw(IGraphics& g) override { DrawBitmap(g); }
};

// Rectangle of a bitmap's frame with its top-left corner at (x, y).
inline IRECT FrameBounds(float x, float y, const IBitmap& bitmap)
{
  return IRECT(x, y, x + static_cast<float>(bitmap.FW()), y + static_cast<float>(bitmap.FH()));
}

// A control drawn by a function (tests, simple decorations).
class ILambdaControl : public IControl
{
public:
  using DrawFunc = std::function<void(IGraphics& g, ILambdaControl& control)>;
  ILambdaControl(const IRECT& bounds, DrawFunc draw, int paramIdx = kNoParameter)
      : IControl(bounds, paramIdx), mDrawFunc(std::move(draw))
  {
  }
  void Draw(IGraphics& g) override;

private:
  DrawFunc mDrawFunc;
};
