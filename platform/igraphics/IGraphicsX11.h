#pragma once
// X11 window back end: the Cairo image of the editor shown in an Xlib window, with mouse (buttons, wheel,
// modifiers, double-click), keys (as UTF-8) while a text entry, menu or message box shows, resizing by the window
// manager or the host, drawn popup menus and text entry. One window per editor; all calls on the thread that runs
// RunLoop.
//
// X errors never end the host: while an editor is open the process's X error handlers are ours, installed once
// over the ones before them. An error on an editor's own connection is reported on standard error and survived;
// errors of every other connection go on to the handlers that were there before. A window that goes from under the
// editor (it, or the host's window that holds it, destroyed, or the connection lost) ends its drawing quietly.

#include "platform/igraphics/IGraphicsCairo.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;
typedef struct _XGC* GC;
typedef struct _XIM* XIM;
typedef struct _XIC* XIC;

class IGraphicsX11 : public IGraphicsCairo
{
public:
  IGraphicsX11(IEditorDelegate& dlg, int width, int height, int fps = 60, float scale = 1.f);
  ~IGraphicsX11() override;

  // Who gives the window its size, and so which changes of it the editor follows.
  enum class ESizing
  {
    // A top-level window: the editor follows every size the window manager gives (within its limits; a size
    // beyond them is put back at once).
    WindowManager,
    // Inside a host's window that resizes the editor's window itself (VST2 hosts): the editor follows what the
    // host gives it; the window system's replies to the editor's own requests (an XEmbed socket's) are not sizes.
    HostWindow,
    // Inside a host's window that sizes the editor through calls (VST3's onSize): the window's own size changes
    // never resize the editor.
    HostCalls,
  };
  // WindowManager for a window of its own, HostWindow inside a host's window, until set otherwise.
  void SetSizing(ESizing sizing) { mSizing = sizing; }
  ESizing GetSizing() const { return mSizing; }
  // In HostWindow sizing, the device size the host last gave the window (0 x 0 before it gave one): a wrapper
  // that reports the editor's own size changes to the host leaves this one unreported.
  int HostGivenWidth() const { return mHostGivenWidth; }
  int HostGivenHeight() const { return mHostGivenHeight; }

  // Runs the window until it is closed, stop becomes true or maxSeconds pass (0: no limit). timer runs every
  // timerMs milliseconds (the idle tick); frames are drawn at the editor's frame rate when something changed.
  void RunLoop(const std::function<void()>& timer, int timerMs = 20, const std::atomic<bool>* stop = nullptr,
               double maxSeconds = 0.0);
  // Handles the events waiting now, collects a file dialog's answer and draws if needed; returns false once the
  // window was closed. Never blocks.
  bool PumpEvents();
  bool WindowClosed() const { return mClosed; }
  // Whether the window went from under the editor: destroyed, or the host's window that held it, or the connection
  // to the X server lost. The editor then draws nothing more and asks nothing of the server; PumpEvents returns
  // false (and keeps the connection drained). Closing the editor and opening it again makes a new window.
  bool WindowGone() const { return mWindowGone; }
  bool ConnectionLost() const { return mConnectionLost; }
  // Whether the window is viewable (it and every window that holds it mapped). Frames are drawn only then; the
  // first one after the window shows again draws everything.
  bool WindowShown() const override { return mViewable && !mWindowGone; }
  unsigned long GetWindowId() const { return mWindow; }
  Display* GetDisplay() const { return mDisplay; }
  void SetTitle(const char* title);
  // Frames drawn and device pixels sent to the X server since the window opened.
  int64_t FramesShown() const { return mFramesShown; }
  double PixelsShown() const { return mPixelsShown; }
  // Whether frames reach the window from memory the X server shares with the editor (MIT-SHM), not copied down
  // the connection. UI thread.
  bool SharesFramesWithServer() const { return mShared.puts; }
  // Test hook: while false, surfaces made afterwards are never shared with the X server, as when it refuses the
  // memory. True by default. Any thread.
  static void AllowSharedFrames(bool allow);
  // Test hook: while false, windows opened afterwards read keys without an input method, as where none opens (their
  // key symbols' code points). True by default. Any thread.
  static void AllowInputMethod(bool allow);
  // Test hook: while false, windows opened afterwards tell a held key's repeats from its release themselves, as
  // where the X server cannot (XKB's detectable auto-repeat). True by default. Any thread.
  static void AllowDetectableAutoRepeat(bool allow);

  void HideMouseCursor(bool hide = true, bool lock = true) override;

protected:
  bool CreatePlatformContext(void* parent) override;
  void DestroyPlatformContext() override;
  void PlatformResize(bool needsPlatformResize) override;
  void CreateSurface() override;
  void BeginFrame() override;
  void EndFrame() override;
  bool IsInteractive() const override { return true; }
  unsigned long DialogParentWindow() const override;
  void RaiseFileDialog(long pid) override;

private:
  friend struct XConnectionWatch;
  void HandleEvent(void* event);
  // An X error on this editor's connection, from the process's handler on the thread that made the request.
  void OnXError(unsigned long resource, int code, int request, int minor);
  // Asks the server whether the window is viewable, and draws everything once it shows again.
  void UpdateViewable();
  // Selects the structure events of every window that holds the editor's window, so that its unmapping (a host
  // hiding its window), a new parent and the parent's destruction are heard of.
  void WatchAncestors();
  // Who gets the keys. While the editor takes keys (WantsKeys), and until every key pressed into it meanwhile is
  // released, the window selects key events and holds the keyboard focus, so that they reach it whichever window
  // had the focus (a host's toolkit keeps it on a window of its own, beside the editor); then the focus goes back.
  // Otherwise key events are not selected and go on to the host's window, as if the editor were not there.
  // pollKeys asks the server which of those keys are still down, for releases that went elsewhere (a grab).
  void UpdateKeys(bool pollKeys);
  void OnKeyPress(void* keyEvent);
  // Takes the key of the release held back as let go (servers without detectable auto-repeat).
  void EndHeldRelease();
  // Asks the selection's owner for its text as UTF-8 (then as Latin-1), answered in a SelectionNotify that
  // OnSelectionNotify pastes into the entry. Never waits: an answer that does not come within a second is dropped.
  void RequestPaste(unsigned long selection, unsigned long time);
  void OnSelectionNotify(const void* event);
  // The text a key press types, as UTF-8 (empty for none), and its key symbol.
  std::string KeyText(void* keyEvent, unsigned long& keySym);
  // Sets the focus to the window and keeps where it was. byUser: the user's press or key in the window asked for
  // it; otherwise the focus is taken only from a window of the host's (in the window that holds the editor, or of
  // this process), never from another application's. False when the window did not get it (not shown, or a newer
  // change won).
  bool TakeFocus(bool byUser);
  // Whether the focus moving to focus answers a press into the editor: the pointer is over the editor's window and
  // the focus stayed in the top-level window that holds it.
  bool AnswersPressInWindow(unsigned long focus);
  // Gives the focus back, if the editor's window still has it: to the window that had it if that is still shown
  // (and inside the top-level window the window manager manages, where there is one), else that top-level window
  // (through its own protocol where it asks for it), else the pointer's window, so that the host is never left
  // without one.
  void ReturnFocus();
  // The nearest window that holds the editor's window (or is it) and that a window manager manages; 0 without one.
  unsigned long ManagedTopLevel() const;
  // Shows the surface's pixels under the device rectangles (x, y, w, h) in the window.
  void Present(const std::vector<std::array<int, 4>>& rects);
  // Moves the new surface's pixels into a segment the X server attaches, where it can; otherwise leaves the
  // surface as it is. The one place that decides, once per surface.
  void ShareSurface();
  // Has the server let go of the current segment; the surface frees our side of it when it is destroyed.
  void DetachSharedSegment();
  // Returns once the server has read every frame sent from the shared segment, so that drawing cannot change
  // pixels it has yet to read. Waits on the connection for at most a second; a server that stays silent that
  // long gets the surface's frames by copies from then on.
  void WaitForSharedPuts();
  // Sends the frame's scrolls (GetFrameScrolls) as copies the X server makes of the window's own pixels, ahead of
  // the frame's parts; adds to present what a copy moves from parts of the window not yet shown again after an
  // exposure. Where the server does not copy (pixels the window cannot take as they are, a server that stopped
  // answering copies) the scrolled rectangles are shown from the surface instead.
  void CopyScrolledAreas(std::vector<std::array<int, 4>>& present);
  // The server's answer to a copy: the parts it could not copy (hidden, or beyond the window) are shown again
  // from the surface, with what later copies moved of them. Returns whether the event was such an answer.
  bool HandleCopyEvent(const void* event);
  // Returns once the server has answered every copy sent, so that the next copy knows which parts of the window
  // hold what the surface holds. Waits at most a second; a silent server gets no copies from then on.
  void WaitForCopies();
  // A ConfigureNotify of the window: the new device size, and whether a client sent it rather than the server.
  void OnWindowConfigured(int width, int height, bool synthetic);
  // Tells the window manager the editor's size limits in device pixels at the current scale.
  void SetSizeHints();
  IMouseMod ModFromState(unsigned state, int pressedButton, int releasedButton) const;

  Display* mDisplay = nullptr;
  unsigned long mWindow = 0;
  unsigned long mDeleteAtom = 0;
  unsigned long mBlankCursor = 0;
  cairo_surface_t* mWindowSurface = nullptr;
  GC mGC = nullptr;           // the window's graphics context
  bool mDirectUpload = false; // the window takes the surface's pixels as they are
  int mDepth = 24;
  bool mClosed = false;
  bool mWindowGone = false;
  bool mConnectionLost = false;
  unsigned long mParent = 0; // the host's window that holds the editor's (0 for a window of its own)
  std::vector<unsigned long> mAncestors;
  bool mViewable = false;
  bool mViewableStale = true;   // a map or unmap came since the server was last asked
  bool mAncestorsStale = false; // a window on the way to the root got a new parent or went
  bool mKeysSelected = false;
  bool mDetectableRepeat = false; // the server sends a held key's repeats as presses alone
  // Without that, a release is held back until a press of the same key at the same moment shows it was a repeat,
  // or until that press would have come.
  struct HeldRelease
  {
    unsigned code = 0;
    unsigned long time = 0;
    std::chrono::steady_clock::time_point seen;
  };
  std::optional<HeldRelease> mHeldRelease;
  // The input method, for keys as UTF-8 (compose sequences, any layout); without one, key symbols are read as code
  // points.
  XIM mInputMethod = nullptr;
  XIC mInputContext = nullptr;
  // Keys: WantsKeys at the last UpdateKeys; codes of keys pressed into the window and not released yet; the focus is
  // to be taken at the next UpdateKeys; a press or key in the window came since the last one.
  bool mKeySession = false;
  std::vector<unsigned> mKeysDown;
  bool mFocusWanted = false;
  bool mFocusRetryOnShow = false; // the window was not shown when it asked
  bool mUserInput = false;
  // The focus was taken and is to be given back to mFocusReturn (a window, or PointerRoot or None) with its revert.
  bool mFocusTaken = false;
  unsigned long mFocusReturn = 0;
  int mFocusReturnRevert = 0;
  // Parts of the window the X server lost (Expose) since the last frame: shown again from the surface.
  std::vector<std::array<int, 4>> mExposed;
  std::vector<std::array<int, 4>> mPresentRects;
  ESizing mSizing = ESizing::WindowManager;
  int mHostGivenWidth = 0, mHostGivenHeight = 0;
  float mLastX = 0.f, mLastY = 0.f;
  // Double-click detection: a press of the same button soon after and near the previous one.
  unsigned long mLastPressTime = 0;
  int mLastPressButton = 0;
  float mLastPressX = -100.f, mLastPressY = -100.f;
  std::chrono::steady_clock::time_point mLastFrame{};
  int64_t mFramesShown = 0;
  double mPixelsShown = 0.0;
  // Event type of a shared put's completion; 0 where frames are never shared (no MIT-SHM, a remote display, or
  // pixels the window cannot take as they are).
  int mSharedCompletionEvent = 0;
  // The segment holding the surface's pixels while the server has it attached.
  struct SharedSegment
  {
    uint32_t xid = 0;     // the server's name for it
    bool puts = false;    // frames are sent from it
    int putsInFlight = 0; // puts sent whose completion has not arrived
  } mShared;
  // Copies of the window's pixels: their own graphics context (which asks for the server's answers), and the
  // copies sent whose answers have not arrived.
  GC mCopyGC = nullptr;
  struct Copy
  {
    std::array<int, 4> rect; // x, y, w, h moved up by rows
    int rows = 0;
  };
  std::vector<Copy> mCopiesInFlight;
  bool mCopiesAnswered = true;
  // The paste whose answer is awaited: the selection, the form asked for, the time of the key or click.
  struct PasteRequest
  {
    unsigned long selection = 0, target = 0, time = 0;
    std::chrono::steady_clock::time_point deadline;
  };
  std::optional<PasteRequest> mPaste;
};
