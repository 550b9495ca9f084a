#pragma once
// The editor: a list of controls drawn in attach order over one drawing surface, the mouse dispatch with the
// delegate's gesture hooks, resizing, bitmaps, fonts, paths, text, layers, menus and dialogs.
//
// IGraphics holds everything that does not depend on how pixels are made; a back end (IGraphicsCairo for
// offscreen images and X11 windows, IGraphicsRecorder for tests) implements the few Do* operations. Every public
// drawing call can also be logged (SetCallLog), so tests can check the order and arguments of what was drawn.
//
// Threads: every member runs on the UI thread, except PostToUIThread, which any thread may call.

#include "platform/igraphics/IBitmap.h"
#include "platform/igraphics/IGraphicsStructs.h"
#include "platform/igraphics/IPopupMenu.h"
#include "platform/iplug/IGEditorDelegate.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class IControl;
class ICornerResizerControl;

enum class EFileAction
{
  Open,
  Save,
};

enum EMsgBoxType
{
  kMB_OK = 0,
  kMB_OKCANCEL = 1,
  kMB_YESNOCANCEL = 3,
  kMB_YESNO = 4,
};

enum EMsgBoxResult
{
  kNoResult = 0,
  kOK = 1,
  kCANCEL = 2,
  kYES = 6,
  kNO = 7,
};

// Answers for menus and dialogs, set by a test (or a scripted run) in place of a person, and the record of
// what was asked. When a queue is empty the request is answered as cancelled.
struct IDialogScript
{
  // Path of item indices from the root menu through submenus to the chosen item; an empty path dismisses.
  std::deque<std::vector<int>> popupChoices;
  std::deque<std::optional<std::string>> textEntries; // nullopt: entry cancelled
  std::deque<std::string> files;                      // "": dialog cancelled
  std::deque<EMsgBoxResult> messageBoxResults;        // default kOK

  struct MessageBoxCall
  {
    std::string text, caption;
    EMsgBoxType type;
  };
  struct FileRequest
  {
    std::string name, folder, extensions;
    EFileAction action;
  };
  struct PopupCall
  {
    std::string rootTitle;
    int nItems;
    IRECT bounds;
  };
  std::vector<MessageBoxCall> messageBoxes;
  std::vector<std::string> urls;
  std::vector<FileRequest> fileRequests;
  std::vector<PopupCall> popupMenus;
  std::vector<std::string> textEntryInitialTexts;
  std::vector<int> hostContextMenuParams;
};

// One logged drawing call: the operation name and its arguments.
struct IDrawCall
{
  std::string op;
  std::vector<float> args; // coordinates, radii, thickness ... in call order
  IRECT rect;              // rectangle argument, if any
  IColor color;            // colour argument, or the first stop of a pattern
  std::string text;        // text, font id or bitmap name
  std::string font;        // font id of a text
  float blendWeight = 1.f;
  std::vector<uint8_t> pixels; // copy of an uploaded RGBA buffer
  int pixelW = 0, pixelH = 0;
};

// A path segment as built by the Path* calls (coordinates in editor pixels at scale 1).
struct IPathOp
{
  enum Kind
  {
    kMove,
    kLine,
    kCubic,
    kArc, // centre (p0, p1), radius p2, angles p3 -> p4 in degrees, 0 at 12 o'clock, clockwise
    kClose
  };
  Kind kind;
  float p[6];
};

class IGraphics : public IDelegateUI
{
public:
  using IControlFunction = std::function<void(IControl& control)>;

  // width and height in editor pixels at scale 1; fps is the redraw rate of a window back end; scale is the
  // draw scale (device pixels per editor pixel).
  IGraphics(IEditorDelegate& dlg, int width, int height, int fps = 60, float scale = 1.f);
  ~IGraphics() override;
  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  IEditorDelegate* GetDelegate() const { return mDelegate; }

  // --- Drawing context and window -------------------------------------------------------------------------
  // True once the back end has a drawing surface. The base class has none.
  virtual bool IsContextReady() const { return false; }
  virtual void SetContextReady(bool ready) {}
  // Creates the window or surface, then sets the ready flag: false, then true when the surface was made.
  // Returns whether the surface exists. The delegate lays the editor out and calls OnUIOpen afterwards.
  bool OpenWindow(void* parent);
  // Drops every control and the surface (the delegate has called OnUIClose before).
  void CloseWindow();
  bool WindowIsOpen() const { return mWindowOpen; }
  // Test hook: the next OpenWindow fails to create its surface.
  void SetFailContextCreation(bool fail) { mFailContextCreation = fail; }

  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  int WindowWidth() const; // device pixels
  int WindowHeight() const;
  float GetDrawScale() const { return mDrawScale; }
  float GetScreenScale() const { return 1.f; }
  int FPS() const { return mFPS; }
  IRECT GetBounds() const { return IRECT(0.f, 0.f, static_cast<float>(mWidth), static_cast<float>(mHeight)); }

  // Clamps to the size and scale limits; does nothing when the result equals the current size and scale.
  // Otherwise stores it, tells the corner resizer and every control (OnRescale), marks all dirty, lays the
  // editor out again when the resizer asked for it and tells the delegate. Without a drawing context only the
  // numbers are stored.
  void Resize(int w, int h, float scale, bool needsPlatformResize = true);
  void SetSizeConstraints(int widthLo, int widthHi, int heightLo, int heightHi);
  int GetMinWidth() const { return mMinWidth; }
  int GetMaxWidth() const { return mMaxWidth; }
  int GetMinHeight() const { return mMinHeight; }
  int GetMaxHeight() const { return mMaxHeight; }
  void SetScaleConstraints(float lo, float hi);
  float GetMinScale() const { return mMinScale; }
  float GetMaxScale() const { return mMaxScale; }

  // --- Controls ---------------------------------------------------------------------------------------------
  // Appends the control (the editor owns it); its index is NControls() - 1. Returns the control.
  IControl* AttachControl(IControl* control, int ctrlTag = kNoTag, const char* group = "");
  IControl* GetControl(int idx) const; // null out of range
  IControl* GetControlWithTag(int ctrlTag) const;
  int GetControlIdx(const IControl* control) const; // -1 when not in the list
  int NControls() const { return static_cast<int>(mControls.size()); }
  void RemoveAllControls();
  void ForAllControls(const IControlFunction& func);
  void ForControlWithParam(int paramIdx, const IControlFunction& func);
  void ForControlInGroup(const char* group, const IControlFunction& func);
  // Disables (or enables) every control bound to paramIdx, hidden ones too.
  void DisableControl(int paramIdx, bool disable);
  void HideControl(int paramIdx, bool hide);
  void SetAllControlsDirty();
  void SetAllControlsClean();
  bool IsDirty() const;

  // The corner grip: kept apart from the list, drawn last, hit first.
  void AttachCornerResizer(ICornerResizerControl* control, EUIResizerMode mode = EUIResizerMode::Scale,
                           bool layoutOnResize = false);
  ICornerResizerControl* GetCornerResizer() const { return mCornerResizer.get(); }
  EUIResizerMode GetResizerMode() const { return mResizerMode; }
  void SetResizerMode(EUIResizerMode mode) { mResizerMode = mode; }
  bool GetLayoutOnResize() const { return mLayoutOnResize; }
  // Called by the corner resizer on its press: drags resize the editor until the release.
  void StartResizeGesture();
  bool GetResizingInProcess() const { return mResizingInProcess; }

  // The drawn popup menu and text entry (used when no script answers).
  void AttachPopupMenuControl(const IText& text = IText(19.f, COLOR_BLACK, nullptr, EAlign::Center, EVAlign::Top),
                              const IRECT& bounds = IRECT());
  void AttachTextEntryControl();
  // True while a menu is open, and while a scripted choice waits for the release of the press that opened it.
  bool GetPopupMenuShowing() const { return mPopup.has_value() || mDeferredChoice.has_value(); }
  // Rectangle of item of the drawn menu at level (0 the root, then each open submenu); empty when not shown.
  IRECT GetPopupItemRect(int level, int item) const;
  bool GetTextEntryShowing() const { return mTextEntry.has_value(); }

  void EnableTooltips(bool enable) { mEnableTooltips = enable; }
  bool TooltipsEnabled() const { return mEnableTooltips; }
  void EnableMouseOver(bool enable) { mEnableMouseOver = enable; }
  void EnableMultiTouch(bool enable) { mEnableMultiTouch = enable; }
  bool MultiTouchEnabled() const { return mEnableMultiTouch; }
  // Index in the control list of the control under the pointer, -1 for none.
  int GetMouseOverIdx() const { return mMouseOverIdx; }
  void SetMouseOverIdx(int idx) { mMouseOverIdx = idx; }
  // Tooltip text of the control under the pointer while tooltips are on, else empty.
  std::string GetTooltipAtMouse() const;

  // --- Mouse entry points (x, y in editor pixels at scale 1) ----------------------------------------------
  // A press: the topmost hit control takes the capture; unless a right-click on a parameter control opens the
  // host's menu instead, the delegate is told that the control's parameters are being edited, then
  // OnUIGestureBegin, then the control's OnMouseDown.
  void OnMouseDown(const std::vector<IMouseInfo>& points);
  // A release: for each captured pointer the control's OnMouseUp, then OnUIGestureEnd, then the end of the
  // parameter edit; the capture is dropped. A resize gesture ends here.
  void OnMouseUp(const std::vector<IMouseInfo>& points);
  void OnMouseDrag(const std::vector<IMouseInfo>& points);
  // A double-click goes to the control's OnMouseDblClick, or through the press path when the control treats
  // double-clicks as single clicks. It captures the control, so the release that follows reaches it; gesture
  // hooks run only around the press path.
  bool OnMouseDblClick(float x, float y, const IMouseMod& mod);
  // d in wheel notches, positive away from the user.
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
  // Pointer moved with no button held. Returns whether the control under the pointer changed.
  bool OnMouseOver(float x, float y, const IMouseMod& mod);
  void OnMouseOut();
  // Key typed while the text entry shows (UTF-8 text, or a special key). Returns whether it was used.
  enum class EKey
  {
    Char, // text typed
    Backspace,
    Delete,
    Return,
    Escape,
    Left,
    Right,
  };
  bool OnKeyDown(EKey key, const std::string& text);

  // Convenience forms of the entry points for one pointer.
  void OnMouseDown(float x, float y, const IMouseMod& mod);
  void OnMouseUp(float x, float y, const IMouseMod& mod);
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);

  IControl* GetCapturedControl(int touchID = 0) const;
  void ReleaseMouseCapture();
  virtual void HideMouseCursor(bool hide = true, bool lock = true) { mCursorHidden = hide; }
  bool IsCursorHidden() const { return mCursorHidden; }
  // The host's menu for a parameter, through the delegate, where the format and the host offer one (nothing
  // happens otherwise); scripts record the request.
  virtual void PopupHostContextMenuForParam(IControl* control, int paramIdx, float x, float y);

  // --- Menus and dialogs ------------------------------------------------------------------------------------
  void SetScript(IDialogScript* script) { mScript = script; }
  IDialogScript* GetScript() const { return mScript; }
  // Shows menu for control; the choice arrives as control.OnPopupMenuSelection(menu holding the chosen item or
  // null, valIdx) after the chosen menu's function. A window delivers the choice after the release of the press
  // that opened the menu; so does a scripted answer to a menu opened by a press (the choice arrives at the
  // release, after the gesture's end). A scripted answer to any other menu arrives before this returns.
  void CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx = 0);
  // Asks for a new value of the control's parameter: a list of its display texts, or a text entry whose text
  // is parsed, checked (NaN and infinity rejected), constrained and sent through SetValueFromUserInput.
  void PromptUserInput(IControl& control, const IRECT& bounds, int valIdx = 0);
  // A free text entry; the control's OnTextEntryCompletion receives the text (not called when cancelled).
  void CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str = "", int valIdx = 0);
  // Modal file dialog. fileName gets the full path, empty when cancelled; extensions are space separated and
  // the first is appended to a saved name that has none.
  void PromptForFile(std::string& fileName, std::string& folder, EFileAction action = EFileAction::Open,
                     const char* extensions = "");
  template <class Str>
  void PromptForFile(Str& fileName, Str& folder, EFileAction action = EFileAction::Open, const char* extensions = "")
  {
    std::string name(fileName.Get()), dir(folder.Get());
    PromptForFile(name, dir, action, extensions);
    fileName.Set(name.c_str());
    folder.Set(dir.c_str());
  }
  // A modal box with the type's buttons. Scripts answer in tests; a window back end draws the box over the editor
  // and waits for a button (Return picks the first, Escape or closing the window the last); without a window the
  // message goes to standard error and the answer is OK.
  EMsgBoxResult ShowMessageBox(const char* text, const char* caption, EMsgBoxType type = kMB_OK);
  bool GetMessageBoxShowing() const { return mMessageBox.has_value(); }
  // The buttons of the box that shows, left to right (none when no box shows).
  int NMessageBoxButtons() const;
  IRECT GetMessageBoxButtonRect(int i) const;
  // Opens url with the desktop's handler (xdg-open, started with an argument list). Returns whether started.
  bool OpenURL(const char* url, const char* msgWindowTitle = nullptr, const char* confirmMsg = nullptr,
               const char* errMsgOnFailure = nullptr);

  // --- Resources --------------------------------------------------------------------------------------------
  // Folder holding the images (NAME@2X.PNG) and, optionally, fonts.
  static void SetResourceFolder(const std::string& path);
  static std::string GetResourceFolder();
  // fileName is the requested file; known names map to the installed fonts (Roboto, DejaVu for Verdana).
  bool LoadFont(const char* fontID, const char* fileName);
  // name as the layout gives it ("knob.png"); the file looked up is the upper-case name with "@2X" before the
  // extension. An image that cannot be read gives an invalid bitmap.
  IBitmap LoadBitmap(const char* name, int nStates = 1, bool framesAreHorizontal = false, int targetScale = 0);
  IBitmap GetScaledBitmap(const IBitmap& src) { return src; }
  // File name a bitmap name resolves to.
  static std::string BitmapFileName(const std::string& name);

  // --- Drawing (editor pixels at scale 1; a null blend paints at full weight) ----------------------------
  // Draws frame (1-based) of a strip at the top-left of bounds.
  void DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int frame = 1, const IBlend* blend = nullptr);
  // Draws the part of the bitmap starting at (srcX, srcY) (scale-1 pixels) into bounds.
  void DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int srcX, int srcY, const IBlend* blend);
  void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                float thickness = 1.f);
  // Line across bounds at the normalised height y (0 bottom, 1 top).
  void DrawHorizontalLine(const IColor& color, const IRECT& bounds, float y, const IBlend* blend = nullptr,
                          float thickness = 1.f);
  // Line at the normalised x across bounds (0 left, 1 right), at bounds.L + int(x * W).
  void DrawVerticalLine(const IColor& color, const IRECT& bounds, float x, const IBlend* blend = nullptr,
                        float thickness = 1.f);
  void DrawHorizontalLine(const IColor& color, float yi, float xLo, float xHi, const IBlend* blend = nullptr,
                          float thickness = 1.f);
  void DrawVerticalLine(const IColor& color, float xi, float yLo, float yHi, const IBlend* blend = nullptr,
                        float thickness = 1.f);
  void DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr, float thickness = 1.f);
  void FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr);
  void DrawRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius = 5.f, const IBlend* blend = nullptr,
                     float thickness = 1.f);
  void FillRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius = 5.f, const IBlend* blend = nullptr);
  void DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend = nullptr,
                  float thickness = 1.f);
  void FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend = nullptr);
  void DrawTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3,
                    const IBlend* blend = nullptr, float thickness = 1.f);
  void FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3,
                    const IBlend* blend = nullptr);
  void DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend = nullptr,
               float thickness = 1.f);
  // Text aligned in bounds by the style's alignments; not clipped to bounds.
  void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend = nullptr);
  // Width of str in editor pixels; bounds becomes the text's box, aligned in bounds as DrawText would place it.
  float MeasureText(const IText& text, const char* str, IRECT& bounds);

  // Paths: built by the Path* calls, painted and cleared by PathFill / PathStroke.
  void PathClear() { mPath.clear(); }
  void PathMoveTo(float x, float y);
  void PathLineTo(float x, float y);
  void PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2);
  // Angles in degrees, 0 at 12 o'clock, increasing clockwise.
  void PathArc(float cx, float cy, float r, float a1, float a2);
  void PathClose();
  void PathRect(const IRECT& bounds);
  void PathRoundRect(const IRECT& bounds, float cornerRadius);
  void PathCircle(float cx, float cy, float r);
  void PathTriangle(float x1, float y1, float x2, float y2, float x3, float y3);
  void PathConvexPolygon(const float* x, const float* y, int nPoints);
  void PathFill(const IPattern& pattern, const IFillOptions& options = IFillOptions(), const IBlend* blend = nullptr);
  void PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options = IStrokeOptions(),
                  const IBlend* blend = nullptr);
  // Clip to r within the area being drawn (the control's rectangle or the layer); an empty r clips to that
  // area only. Leaves the current path alone.
  void PathClipRegion(const IRECT& r = IRECT());
  bool HasPathSupport() const { return true; }
  const std::vector<IPathOp>& GetPath() const { return mPath; }

  // Layers: drawing between StartLayer and EndLayer goes to an offscreen target over r, sized r times the draw
  // scale in device pixels (rounded up).
  void StartLayer(IControl* owner, const IRECT& r, bool cacheable = false);
  ILayerPtr EndLayer();
  // Composites the layer at its rectangle, scaled back to editor pixels.
  void DrawLayer(const ILayerPtr& layer, const IBlend* blend = nullptr);
  // Replaces the layer's pixels by a buffer of straight-alpha RGBA bytes, rows from the top, tightly packed,
  // PixelWidth x PixelHeight of the layer. A buffer smaller than that is refused.
  bool WriteLayerRGBA(ILayerPtr& layer, const uint8_t* rgba, size_t bytes);
  // The framework name of the RGBA upload.
  bool ApplyShadowMask(ILayerPtr& layer, const uint8_t* rgba, size_t bytes)
  {
    return WriteLayerRGBA(layer, rgba, bytes);
  }
  template <class Buf> bool ApplyShadowMask(ILayerPtr& layer, Buf& buffer)
  {
    return WriteLayerRGBA(layer, reinterpret_cast<const uint8_t*>(buffer.Get()),
                          static_cast<size_t>(buffer.GetSize()) * sizeof(*buffer.Get()));
  }

  // Draws every control (attach order), then the corner resizer and the drawn menu or text entry.
  void Draw();
  void DrawControl(IControl& control);

  // Logs every public drawing call into log (null stops logging).
  void SetCallLog(std::vector<IDrawCall>* log) { mCallLog = log; }

  // --- Delegate side ----------------------------------------------------------------------------------------
  // Runs on the UI thread now, or is queued for ProcessQueuedCalls when called from another thread.
  void PostToUIThread(std::function<void()> call);
  // Runs the calls queued by other threads (the timer and the window loop call it).
  void ProcessQueuedCalls();
  bool IsUIThread() const { return std::this_thread::get_id() == mUIThread; }
  // The editor's UI thread is the one that calls this (the constructing thread by default).
  void SetUIThread() { mUIThread = std::this_thread::get_id(); }
  // Receiving end of the delegate's sends: every control bound to paramIdx shows the value; the tagged
  // control gets the message. Both run synchronously on the UI thread.
  void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized);
  void SendControlValueFromDelegate(int ctrlTag, double normalizedValue);
  void SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize, const void* data);
  // After a control sends a value from the UI: every other control bound to the same parameter shows it.
  void UpdatePeerControls(IControl* caller, int paramIdx);
  // IDelegateUI: how the delegate reaches the open editor.
  void ForwardControlMsg(int ctrlTag, int msgTag, int dataSize, const void* data) override
  {
    SendControlMsgFromDelegate(ctrlTag, msgTag, dataSize, data);
  }
  void ForwardParamValue(int paramIdx, double value, bool normalized) override
  {
    SendParameterValueFromDelegate(paramIdx, value, normalized);
  }

protected:
  // Back-end operations.
  virtual bool CreatePlatformContext(void* parent) { return true; }
  virtual void DestroyPlatformContext() {}
  // Resizes the surface (and, when asked, the window) to the current size and scale.
  virtual void PlatformResize(bool needsPlatformResize) {}
  virtual void BeginFrame() {}
  virtual void EndFrame() {}
  virtual void DoFillPath(const IPattern& pattern, const IFillOptions& options, float weight) = 0;
  virtual void DoStrokePath(const IPattern& pattern, float thickness, const IStrokeOptions& options, float weight) = 0;
  // r is already limited to the current drawing area.
  virtual void DoSetClip(const IRECT& r) = 0;
  virtual void DoDrawBitmap(const IBitmap& bitmap, const IRECT& dest, float srcX, float srcY, float weight) = 0;
  virtual void DoDrawText(const IText& text, const char* str, const IRECT& bounds, float weight) = 0;
  // Width and height of str in editor pixels, and the ascent used to place it.
  virtual void DoMeasureText(const IText& text, const char* str, float& width, float& ascent, float& descent) = 0;
  // Begins drawing into layer (pushes a target); DoEndLayer pops it.
  virtual void DoStartLayer(ILayer& layer) = 0;
  virtual void DoEndLayer() = 0;
  virtual void DoDrawLayer(const ILayer& layer, float weight) = 0;
  virtual void DoSaveState() {}
  virtual void DoRestoreState() {}
  // Native menu, text entry or file dialog of a back end, used when no script answers. The defaults cancel.
  virtual bool PlatformPromptForFile(std::string& fileName, std::string& folder, EFileAction action,
                                     const char* extensions);
  virtual EMsgBoxResult PlatformShowMessageBox(const char* text, const char* caption, EMsgBoxType type);
  virtual bool PlatformOpenURL(const char* url);
  // Whether a person can answer drawn menus and entries (a window back end).
  virtual bool IsInteractive() const { return false; }
  // Shows the drawn message box and handles the window's events until one of its buttons is chosen.
  EMsgBoxResult RunModalMessageBox(const char* text, const char* caption, EMsgBoxType type);
  // Handles the events waiting now (waiting briefly for more) and redraws; false once no answer can come (the
  // window closed, or a back end without events).
  virtual bool PumpModalEvents() { return false; }
  virtual void RequestRedraw() {}

  void Log(IDrawCall&& call);
  IRECT CurrentDrawArea() const;
  // Box of str placed in bounds by the style's alignments, and its ascent (for the baseline).
  IRECT TextBoxFor(const IText& text, const char* str, const IRECT& bounds, float* ascent);

  std::vector<IPathOp> mPath;

private:
  struct Capture
  {
    IControl* control = nullptr;
    bool gestureOpen = false;        // OnUIGestureBegin was sent for this press
    std::vector<int> informedParams; // parameters the host was told are being edited
    float lastX = 0.f, lastY = 0.f;
  };
  struct PopupState
  {
    IControl* control = nullptr;
    IPopupMenu* root = nullptr;
    int valIdx = 0;
    IRECT anchor;
    std::vector<IPopupMenu*> open; // cascade from the root
    std::vector<IRECT> panels;
    int hoverLevel = -1, hoverItem = -1;
  };
  struct MessageBoxState
  {
    std::string text, caption;
    EMsgBoxType type = kMB_OK;
    std::optional<EMsgBoxResult> result;
    int hover = -1; // button under the pointer
  };
  // A scripted menu choice held until the press that opened the menu is released.
  struct DeferredChoice
  {
    IControl* control = nullptr;
    IPopupMenu* chosen = nullptr; // null: dismissed
    int valIdx = 0;
  };
  struct TextEntryState
  {
    IControl* control = nullptr;
    IText text;
    IRECT bounds;
    std::string str;
    int valIdx = 0;
    bool forParam = false;
  };

  IControl* GetMouseControl(float x, float y, bool mouseOver = false) const;
  void DispatchPress(IControl& control, float x, float y, const IMouseMod& mod, int touchID);
  void CloseGesture(Capture& capture);
  void FinishPopup(IPopupMenu* chosenMenu);
  // Runs the chosen menu's function and tells the control, when it is still part of the editor.
  void DeliverMenuChoice(IControl* control, IPopupMenu* chosenMenu, int valIdx);
  void FinishTextEntry(bool commit);
  void ApplyUserText(IControl& control, int valIdx, const std::string& str);
  void DrawPopupOverlay();
  // The message box: its panel, the lines of its text (wrapped to the editor), its buttons; input while it shows.
  IRECT MessageBoxPanel(std::vector<std::string>* lines = nullptr) const;
  void DrawMessageBoxOverlay();
  void MessageBoxMouseDown(float x, float y);
  void MessageBoxMouseOver(float x, float y);
  bool MessageBoxKeyDown(EKey key);
  void DrawTextEntryOverlay();
  // The tooltip of the control under the resting pointer, in a box below and right of it, kept inside the editor.
  void DrawTooltipOverlay();
  bool PopupMouseDown(float x, float y);
  void LayoutPopupPanels();

  IEditorDelegate* mDelegate;
  int mWidth, mHeight, mFPS;
  float mDrawScale;
  int mMinWidth = 1, mMaxWidth = 1 << 14, mMinHeight = 1, mMaxHeight = 1 << 14;
  float mMinScale = 0.5f, mMaxScale = 3.f;
  bool mWindowOpen = false;
  bool mFailContextCreation = false;

  std::vector<std::unique_ptr<IControl>> mControls;
  std::unique_ptr<ICornerResizerControl> mCornerResizer;
  EUIResizerMode mResizerMode = EUIResizerMode::Scale;
  bool mLayoutOnResize = false;
  bool mResizingInProcess = false;
  float mResizeStartScale = 1.f, mResizeStartX = 1.f, mResizeStartY = 1.f;

  std::map<int, Capture> mCaptures; // by touch id
  IControl* mMouseOver = nullptr;
  int mMouseOverIdx = -1;
  float mMouseX = 0.f, mMouseY = 0.f;
  bool mEnableTooltips = false, mEnableMouseOver = true, mEnableMultiTouch = false;
  bool mCursorHidden = false;

  IText mPopupText = IText(19.f, COLOR_BLACK, nullptr, EAlign::Center, EVAlign::Top);
  std::optional<PopupState> mPopup;
  std::optional<DeferredChoice> mDeferredChoice;
  std::optional<TextEntryState> mTextEntry;
  std::optional<MessageBoxState> mMessageBox;
  std::map<const IControl*, std::shared_ptr<IPopupMenu>> mPromptMenus; // lists opened by PromptUserInput
  IDialogScript* mScript = nullptr;

  std::vector<IDrawCall>* mCallLog = nullptr;
  std::vector<IRECT> mAreaStack; // drawing areas: control rectangle, layers
  std::vector<ILayerPtr> mLayerStack;

  std::thread::id mUIThread;
  std::mutex mQueueMutex;
  std::deque<std::function<void()>> mQueue;
};
