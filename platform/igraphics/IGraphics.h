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
#include "platform/igraphics/IFileDialogProcess.h"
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

// Where a file dialog's answer goes: the full path chosen (empty when cancelled) and its folder.
using IFileDialogCompletionHandlerFunc = std::function<void(const std::string& fileName, const std::string& folder)>;
// Where a message box's answer goes: the button chosen.
using IMsgBoxCompletionHandlerFunc = std::function<void(EMsgBoxResult result)>;

// Answers for menus and dialogs, set by a test (or a scripted run) in place of a person, and the record of
// what was asked. When a queue is empty the request is answered as cancelled.
struct IDialogScript
{
  // Path of item indices from the root menu through submenus to the chosen item; an empty path dismisses.
  std::deque<std::vector<int>> popupChoices;
  std::deque<std::optional<std::string>> textEntries; // nullopt: entry cancelled
  std::deque<std::string> files;                      // "": dialog cancelled
  // ServiceDialogs calls a scripted file answer waits for, as a person takes a while; 0: answered at once.
  int fileAnswerPolls = 0;
  std::deque<EMsgBoxResult> messageBoxResults; // default kOK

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
  // Whether what the editor draws can be seen: false while its window is hidden (a host hides its window and keeps
  // the editor) or gone. UI thread.
  virtual bool WindowShown() const { return true; }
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
  // Marks every control, and the whole surface, for the next frame (what opening and resizing do).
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
  // The drawn menu. Level 0 is the root, then each open submenu. A menu taller than the editor shows as many items
  // as fit between two arrows and scrolls (wheel, arrows, its scroll bar, keys); only the items shown are drawn.
  int GetPopupLevels() const { return mPopup ? static_cast<int>(mPopup->levels.size()) : 0; }
  IRECT GetPopupPanelRect(int level) const;
  // Rectangle of an item while it is shown; empty when the menu is closed or the item is scrolled out of view.
  IRECT GetPopupItemRect(int level, int item) const;
  // The arrow at the top (down false) or bottom of a scrolling level; empty when the level does not scroll.
  IRECT GetPopupArrowRect(int level, bool down) const;
  // First item shown at level (0 when the level does not scroll).
  int GetPopupScrollTop(int level) const;
  // The highlighted item (pointer or keys) and its level, -1 for none.
  int GetPopupHighlightLevel() const { return mPopup ? mPopup->hoverLevel : -1; }
  int GetPopupHighlightItem() const { return mPopup ? mPopup->hoverItem : -1; }
  // How long the pointer rests on a submenu's item before the submenu opens, and on another item before it closes.
  static constexpr double kSubmenuDelayMs = 250.0;

  bool GetTextEntryShowing() const { return mTextEntry.has_value(); }
  // The text being typed, and its selection as byte offsets [start, end) (equal: only the caret, at start).
  std::string GetTextEntryString() const { return mTextEntry ? mTextEntry->str : std::string(); }
  std::pair<size_t, size_t> GetTextEntrySelection() const;
  IRECT GetTextEntryRect() const { return mTextEntry ? mTextEntry->bounds : IRECT(); }
  // Whether an open entry is what keys reach (no message box or menu over it).
  bool TextEntryTakesKeys() const { return mTextEntry && !GetMessageBoxShowing() && !mPopup; }
  // Pasted text goes into the entry as typing would (in place of the selection, or at the caret, and only when it
  // fits the entry's length): its first line, other control characters as spaces. Text that is not UTF-8 is not
  // taken.
  void PasteIntoTextEntry(const std::string& text);
  // The window lost the keyboard to another window (the host's, another editor's): an open entry ends as a press
  // outside it ends it (the text applied), unless a box or menu over it would take that press. Menus and boxes stay.
  void OnKeyboardFocusLost();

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
  // Keys. The editor takes keys only while a text entry, a menu or a message box shows (WantsKeys); a window back
  // end selects key events only then, so that every other key goes on to the host's window.
  enum class EKey
  {
    Char, // text typed (UTF-8)
    Backspace,
    Delete,
    Return,
    Escape,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
  };
  bool WantsKeys() const { return mTextEntry.has_value() || mPopup.has_value() || !mMessageBoxes.empty(); }
  // A key press. In a text entry: typing replaces the selection, Shift with the arrows, Home and End extends it,
  // Ctrl with "a" selects everything, Return commits, Escape discards. In a menu: the arrows, Page Up/Down, Home
  // and End move the highlight (scrolling it into view), Right or Return opens a submenu, Return chooses, Left
  // or Escape closes the innermost submenu and Escape at the root closes the menu, a letter goes to the next item
  // that starts with it. Returns whether the key was used; false whenever WantsKeys() is false.
  bool OnKeyDown(EKey key, const std::string& text = std::string(), const IMouseMod& mod = IMouseMod());

  // Runs what waits on time: a submenu opens once the pointer has rested on its item (and closes once it rests
  // on another one), a menu scrolls while the pointer rests on one of its arrows. Window back ends call it from
  // their loop; tests call it after moving their clock.
  void ProcessTimers();
  // The clock the menus read, in milliseconds; a steady clock unless a test sets its own.
  void SetClock(std::function<double()> nowMs) { mClock = std::move(nowMs); }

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
  // Asks for a new value of the control's parameter: a list of its display texts, or a text entry that opens on
  // the control's GetTextForEntry, all of it selected. The text is read by the parameter's StringToValue (the
  // units it shows; text that names no value changes nothing) and sent through SetValueFromUserInput.
  void PromptUserInput(IControl& control, const IRECT& bounds, int valIdx = 0);
  // A free text entry; the control's OnTextEntryCompletion receives the text (not called when cancelled).
  void CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str = "", int valIdx = 0);
  // A file dialog that never holds up the editor: fileName and folder suggest where it starts, extensions (space
  // separated) filter what it lists. completion receives the full path chosen, or "" when the dialog was cancelled
  // or could not be shown; a saved name without an extension gets the first one offered (when that names a file
  // that exists, a message box asks before it is replaced; "No" answers ""). A script answers before
  // this returns (or after fileAnswerPolls calls of ServiceDialogs); a window starts the desktop's chooser, whose
  // answer ServiceDialogs collects; when no chooser program can be started a message box says what to install;
  // an editor without a window answers "" at once. The completion never runs once the editor has closed.
  // Returns false, and only brings the open one to the front, while another dialog of this editor is open.
  bool PromptForFile(const std::string& fileName, const std::string& folder, EFileAction action, const char* extensions,
                     IFileDialogCompletionHandlerFunc completion);
  bool GetFileDialogShowing() const { return mFileDialog.has_value(); }
  // Collects the answer of a file dialog that has ended and hands it to its completion. Never blocks. The window's
  // event pump calls it; an editor without one is polled by its owner.
  void ServiceDialogs();
  // A box with the type's buttons, modal for this editor only: while it shows, presses, drags, wheels and keys
  // reach no control (OnKeyDown uses Return, Enter and Escape and reports other keys unused), and the host's event
  // loop runs on. A script answers at once; without a window the message
  // goes to standard error and the answer is OK; both return the answer and also pass it to completion. A window
  // draws the box over the editor and returns kNoResult: completion (may be null) receives the button chosen
  // (Return or Enter picks the first, Escape the last). A box asked for while one shows waits behind it.
  EMsgBoxResult ShowMessageBox(const char* text, const char* caption, EMsgBoxType type = kMB_OK,
                               IMsgBoxCompletionHandlerFunc completion = nullptr);
  bool GetMessageBoxShowing() const { return !mMessageBoxes.empty(); }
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
  // The same, drawing into the pixels of spare (a layer given up) when they have the size needed: a layer drawn
  // anew now and then need not be made anew. spare is empty afterwards.
  void StartLayer(IControl* owner, const IRECT& r, ILayerPtr& spare);
  ILayerPtr EndLayer();
  // Composites the layer at its rectangle, scaled back to editor pixels.
  void DrawLayer(const ILayerPtr& layer, const IBlend* blend = nullptr);
  // The same for a layer whose rows are a ring: row topRow shows at the layer's top, the rows after it below, and
  // rows 0 to topRow - 1 last. A picture that scrolls by rows then only writes its new rows.
  void DrawLayerRolled(const ILayerPtr& layer, int topRow, const IBlend* blend = nullptr);
  // A copy of the pixels drawn so far under r (grown to whole device pixels) on the current target, and the copy
  // put back unchanged (replacing what is there, within the clip). A control keeps what lies below it this way
  // while that does not change (see IsBelowDirty).
  ILayerPtr TakeSnapshot(IControl* owner, const IRECT& r, ILayerPtr spare = nullptr);
  void DrawSnapshot(const ILayerPtr& layer);
  // Replaces the layer's pixels by a buffer of straight-alpha RGBA bytes, rows from the top, tightly packed,
  // PixelWidth x PixelHeight of the layer. A buffer smaller than that is refused.
  bool WriteLayerRGBA(ILayerPtr& layer, const uint8_t* rgba, size_t bytes);
  // Replaces rows firstRow to firstRow + rows - 1 of the layer by straight-alpha RGBA rows of PixelWidth pixels,
  // tightly packed. Rows beyond the layer are refused.
  bool WriteLayerRowsRGBA(ILayerPtr& layer, int firstRow, const uint8_t* rgba, int rows);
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

  // Draws one frame: what changed since the last one. The frame's region is the union of the areas marked dirty
  // (whole controls, parts of controls, the old and new places of moved or hidden controls, of the tooltip and
  // of the drawn menu, text entry and message box), aligned to device pixels; the whole surface after opening,
  // resizing, a scale change or SetAllControlsDirty. Within the region every control it touches is drawn in
  // attach order (but those under a control that covers them opaquely), then the corner resizer and the
  // overlays, all clipped to the region; a window back end shows only the region. The surface keeps the rest
  // from the frames before. A frame in which nothing changed draws nothing and shows nothing.
  void Draw();
  // Draws one control whole, outside any frame (tests, and the frame's own drawing).
  void DrawControl(IControl& control);
  // Called from a control's PrepareFrame: in this frame the pixels the owner shows within r (grown to whole device
  // pixels) move up by rows device pixels, on the surface and in the window (where the window system copies its
  // own pixels, nothing of them is sent): a picture that scrolls draws only what is new. The owner marks dirty
  // what it draws anew within r (the rows uncovered at the bottom, whatever of its own does not move with the
  // picture); the frame adds what others draw over r (controls attached after the owner, the corner resizer, the
  // overlays), where it lies and where the pixels moving there come from. Where the pixels cannot be moved (a frame
  // that draws everything, or something below the owner changed within r) the frame draws all of r instead. The
  // owner is drawn in that frame.
  void ScrollArea(IControl& owner, const IRECT& r, int rows);
  // A move of the frame being drawn, or of the last frame drawn: device pixels x, y, w, h, moved up by rows.
  struct IFrameScroll
  {
    int x = 0, y = 0, w = 0, h = 0, rows = 0;
  };
  const std::vector<IFrameScroll>& GetFrameScrolls() const { return mFrameScrolls; }
  // The device-pixel-aligned rectangles (editor pixels) of the frame being drawn, or of the last frame drawn;
  // empty when the last frame drew nothing.
  const std::vector<IRECT>& GetFrameRegion() const { return mFrameRegion; }
  // For each rectangle of the region, whether a control covers it opaquely (nothing below it is drawn there).
  const std::vector<bool>& GetFrameRegionCovered() const { return mFrameCovered; }
  // Total area of the last frame's region in device pixels.
  double GetFrameRegionPixels() const;
  bool InFrame() const { return mInFrame; }
  // The area the drawing under way can reach: the control's rectangle (in a frame, the part of it being drawn)
  // or the layer; the whole editor outside any drawing. Drawing code may leave out what lies beyond it.
  IRECT GetDrawArea() const { return CurrentDrawArea(); }
  // Narrows the drawing area (and the clip) to r within it, until PopDrawArea: drawing that costs by the extent
  // of what it draws rather than by the pixels it changes can be done piece by piece. A pop that is followed at
  // once by another push or a PathClipRegion may leave the clip as it is (setting a clip of many rectangles is
  // not free).
  void PushDrawArea(const IRECT& r);
  void PopDrawArea(bool restoreClip = true);
  // Whether the frame being drawn draws all of r (always true outside a frame).
  bool RegionCovers(const IRECT& r) const;
  // Whether, in the frame being drawn, anything drawn before control (below it) changed within r: a control
  // that keeps a copy of what lies below it must take a new one. Always true outside a frame and in a frame that
  // draws the whole surface.
  bool IsBelowDirty(const IControl& control, const IRECT& r) const;
  // r grown to whole device pixels (editor pixels).
  IRECT AlignToDevice(const IRECT& r) const;
  // The parts of the layers' area (editor pixels) where a row of any of them differs from the row rows below it,
  // found in bands of a few rows and merged into at most maxRects rectangles; the last rows rows are not compared.
  // The layers cover the same device pixels. A picture moving up by rows under or between them looks the same as
  // the whole drawn anew everywhere else. Returns false, appending nothing, for layers that do not match.
  static bool FindRowsUnlikeBelow(const std::vector<const ILayer*>& layers, int rows, std::vector<IRECT>& out,
                                  size_t maxRects);
  // Merges rectangles until none overlaps another and at most maxRects remain: two become their union when that
  // adds little area (overlapping or nearly touching ones); past the limit the pair that adds the least.
  static void MergeRects(std::vector<IRECT>& rects, size_t maxRects);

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
  // A frame's target, clipped to the frame's region (GetFrameRegion), and the showing of that region.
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
  // A back end that shows pixels draws the two parts of a rolled layer; others take it as the layer drawn.
  virtual void DoDrawLayerRolled(const ILayer& layer, int topRow, float weight) { DoDrawLayer(layer, weight); }
  // Copies the current target's pixels under the layer into it; puts them back (replacing, within the clip).
  virtual void DoTakeSnapshot(ILayer& layer) {}
  virtual void DoDrawSnapshot(const ILayer& layer) {}
  virtual void DoSaveState() {}
  virtual void DoRestoreState() {}
  virtual bool PlatformOpenURL(const char* url);
  // Whether a person can answer drawn menus, entries, message boxes and file dialogs (a window back end).
  virtual bool IsInteractive() const { return false; }
  // The top-level X window a file dialog is kept above, for the chooser programs that take one (0: none).
  virtual unsigned long DialogParentWindow() const { return 0; }
  // Brings the window of the chooser process pid to the front (one that went behind the host's window).
  virtual void RaiseFileDialog(long pid) {}
  // Something the overlays show (menu, text entry, message box, tooltip) may have changed: the next frame draws
  // their old and new places.
  void RequestRedraw() { mOverlaysChanged = true; }
  // Makes the next frame draw the whole surface.
  void RequestFullRedraw() { mFullRedraw = true; }

  void Log(IDrawCall&& call);
  IRECT CurrentDrawArea() const;
  // Makes area the drawing area that clips are limited to, as DrawControl does for a control's rectangle.
  void SetDrawArea(const IRECT& area);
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
  // One open (sub)menu of the drawn cascade.
  struct PopupLevel
  {
    IPopupMenu* menu = nullptr;
    IRECT panel;        // the whole panel, arrows and scroll bar included
    int ownerItem = -1; // item of the level above that opened it
    int scrollTop = 0;  // first item shown
    int rows = 0;       // items shown at once: all, unless the level scrolls
    bool scrolls = false;
  };
  struct PopupState
  {
    IControl* control = nullptr;
    IPopupMenu* root = nullptr;
    int valIdx = 0;
    IRECT anchor;
    std::vector<PopupLevel> levels; // the cascade from the root
    int hoverLevel = -1, hoverItem = -1;
    double hoverSinceMs = 0.0;
    bool hoverSettled = true;           // the cascade already follows the highlighted item
    int arrowLevel = -1, arrowStep = 0; // an arrow under the resting pointer: level and direction
    double nextArrowScrollMs = 0.0;
    int thumbLevel = -1;    // a scroll bar's thumb being dragged
    float thumbGrabY = 0.f; // pointer offset from the thumb's top
  };
  struct MessageBoxState
  {
    std::string text, caption;
    EMsgBoxType type = kMB_OK;
    IMsgBoxCompletionHandlerFunc completion;
    int hover = -1; // button under the pointer
  };
  struct FileDialogState
  {
    std::unique_ptr<IFileDialogProcess> process; // null for a scripted answer
    std::string scriptedAnswer;
    int pollsLeft = 0;
    EFileAction action = EFileAction::Open;
    std::string extensions;
    IFileDialogCompletionHandlerFunc completion;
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
    size_t caret = 0, anchor = 0; // byte offsets; the selection lies between them
    int limit = 0;                // characters at most, 0 for any number
  };

  IControl* GetMouseControl(float x, float y, bool mouseOver = false) const;
  void DispatchPress(IControl& control, float x, float y, const IMouseMod& mod, int touchID);
  void CloseGesture(Capture& capture);
  void FinishPopup(IPopupMenu* chosenMenu);
  // Ends the open file dialog with fileName ("" for none) and runs its completion.
  void FinishFileDialog(std::string fileName);
  // Closes the box that shows with result and runs its completion; the next waiting box shows.
  void FinishMessageBox(EMsgBoxResult result);
  // Runs the chosen menu's function and tells the control, when it is still part of the editor.
  void DeliverMenuChoice(IControl* control, IPopupMenu* chosenMenu, int valIdx);
  void FinishTextEntry(bool commit);
  void ApplyUserText(IControl& control, int valIdx, const std::string& str);
  void DrawPopupOverlay();
  // The message box: its panel, the lines of its text (wrapped to the editor) and its caption as drawn (made to
  // fit the panel), its buttons; input while it shows.
  struct MessageBoxLayout
  {
    IRECT panel;
    std::vector<std::string> lines;
    IText captionStyle;
    std::string caption;
  };
  MessageBoxLayout LayOutMessageBox() const;
  IRECT MessageBoxPanel() const { return LayOutMessageBox().panel; }
  void DrawMessageBoxOverlay();
  void MessageBoxMouseDown(float x, float y);
  void MessageBoxMouseOver(float x, float y);
  bool MessageBoxKeyDown(EKey key);
  void DrawTextEntryOverlay();
  // The tooltip of the control under the resting pointer, in a box below and right of it, kept inside the editor.
  void DrawTooltipOverlay();
  // The drawn menu (IGraphicsMenus.cpp).
  double NowMs() const;
  // Opens menu as the next level of the cascade beside item ownerItem of the level above (the root below the
  // anchor), laid out to fit the editor.
  void PushPopupLevel(IPopupMenu* menu, int ownerItem);
  // Runs the open menu's update function and, when it changed the menu, closes the submenus whose items went and
  // lays every level out again around the items the person was at.
  void UpdateOpenPopup();
  // Sizes level anew for its items, heldItem's row kept at heldTop where the window allows (-1: the rows stay).
  void LayOutPopupLevelAgain(int level, int heldItem, float heldTop);
  // Closes every level above level.
  void TruncatePopup(int level);
  float PopupRowHeight() const { return mPopupText.mSize + 6.f; }
  // Widest item text of menu plus the room for its tick and submenu mark.
  float PopupMenuWidth(const IPopupMenu& menu);
  // Top of the first item row and the scroll bar's track of a level.
  float PopupItemsTop(const PopupLevel& level) const;
  IRECT PopupTrackRect(const PopupLevel& level) const;
  IRECT PopupThumbRect(const PopupLevel& level) const;
  // Level and item under the point (item -1 over a panel's arrow, bar or margin); false outside every panel.
  bool PopupHitTest(float x, float y, int& level, int& item) const;
  void SetPopupScroll(int level, int scrollTop);
  void ScrollPopupItemIntoView(int level, int item);
  void SetPopupHighlight(int level, int item, bool fromPointer);
  // The tooltip's box (empty when none shows) and the tooltip's text.
  IRECT TooltipBox(std::string* tip = nullptr);
  // Where the overlays showing now draw, in the order they are drawn.
  void CollectOverlayRects(std::vector<IRECT>& out);
  // Where an overlay with this box draws: a pixel of margin for a frame stroked across its edges.
  static IRECT OverlayArea(const IRECT& box) { return box.GetPadded(1.f); }
  // Where a menu level draws: its panel, its shadow to the lower right and a pixel of margin.
  static IRECT PopupLevelArea(const PopupLevel& level);
  // Works out the frame's region (mFrameRegion, device-aligned, merged) and the dirty areas of the controls
  // (mFrameDirty); returns whether anything is to be drawn.
  bool CollectFrameRegion();
  // Adds r, grown to device pixels and limited to the surface, to the region being collected.
  void AddToRegion(const IRECT& r);
  // Turns the frame's scroll requests into moves (mFrameScrolls) and the region they need; overlays are where the
  // overlays draw now and drew in the frame before.
  void CollectFrameScrolls(const std::vector<IRECT>& overlays, const std::vector<IRECT>& lastOverlays);
  bool PopupMouseDown(float x, float y);
  void PopupMouseOver(float x, float y);
  void PopupMouseDrag(float x, float y);
  void PopupMouseWheel(float x, float y, float d);
  bool PopupKeyDown(EKey key, const std::string& text);
  // The next item at level after item in direction step (+1, -1) that a person can act on, wrapping round the
  // ends when asked; -1 for none.
  int NextActionablePopupItem(int level, int item, int step, bool wrap) const;
  // The text entry (IGraphicsTextEntry.cpp).
  void OpenTextEntry(IControl& control, const IText& text, const IRECT& bounds, const std::string& str, int valIdx,
                     bool forParam);
  bool TextEntryKeyDown(EKey key, const std::string& text, const IMouseMod& mod);
  void TextEntryMouseDown(float x, float y, const IMouseMod& mod);
  // Byte offset of the character boundary in the entry's text nearest to x.
  size_t TextEntryOffsetAt(float x);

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
  std::function<double()> mClock;
  std::deque<MessageBoxState> mMessageBoxes; // the first shows, the others wait
  std::optional<FileDialogState> mFileDialog;
  std::map<const IControl*, std::shared_ptr<IPopupMenu>> mPromptMenus; // lists opened by PromptUserInput
  IDialogScript* mScript = nullptr;

  std::vector<IDrawCall>* mCallLog = nullptr;
  std::vector<IRECT> mAreaStack; // drawing areas: control rectangle, layers
  std::vector<ILayerPtr> mLayerStack;

  // Frames.
  bool mFullRedraw = true;
  bool mOverlaysChanged = false;
  bool mInFrame = false;
  bool mFrameFull = false;
  std::vector<IRECT> mFrameRegion;  // editor pixels, on device-pixel boundaries
  std::vector<bool> mFrameCovered;  // per region rectangle: covered by an opaque control
  std::vector<IRECT> mLastOverlays; // where the overlays drew in the last frame
  struct FrameDirt
  {
    int controlIdx; // -1: the corner resizer
    IRECT area;
  };
  std::vector<FrameDirt> mFrameDirty; // what changed, in control order, for IsBelowDirty
  struct ScrollRequest
  {
    IControl* owner = nullptr;
    IRECT rect;
    int rows = 0;
  };
  std::vector<ScrollRequest> mScrollRequests; // asked for in the frame being prepared
  std::vector<IFrameScroll> mFrameScrolls;    // those the frame carries out
  std::vector<const IControl*> mScrollOwners;
  std::vector<IRECT> mScratchRects;

  std::thread::id mUIThread;
  std::mutex mQueueMutex;
  std::deque<std::function<void()>> mQueue;
};
