#pragma once
// korlin4-host's side of a VST3 editor: a top-level X11 window of its own that embeds the plug-in's view, the plug
// frame that sizes it, the run loop that drives it, and the host's context menu for a parameter. Everything runs on
// the thread that calls Open and RunOnce (the host's UI thread).
//
// Sizing, as hosts do it: the view asks with resizeView; the window follows and the view hears the size in onSize,
// either inside resizeView (as Ardour answers) or once the window reports its new size (hosts that resize later). A
// size the window manager or the person gives the window goes through checkSizeConstraint to onSize, and the window
// takes the size the view can take. The view's own window is held as an XEmbed socket holds it (Ardour's GtkSocket):
// its map and configure requests come to the host, which answers a configure request with the window's current
// size and gives the window the size it gave the view.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/formats/vst3/VST3Interfaces.h"

typedef struct _XDisplay Display;

class VST3EditorHost final : public Steinberg::IPlugFrame, public Steinberg::Vst::IComponentHandler3
{
public:
  enum class Answer
  {
    AtOnce,      // the window is resized and onSize called inside resizeView
    AfterWindow, // resizeView returns at once; onSize follows when the window reports the size
  };

  // record gets one line per host event worth telling (context menus).
  explicit VST3EditorHost(std::function<void(const std::string&)> record = {});
  ~VST3EditorHost();
  VST3EditorHost(const VST3EditorHost&) = delete;
  VST3EditorHost& operator=(const VST3EditorHost&) = delete;

  void SetAnswer(Answer answer) { mAnswer = answer; }
  // Whether the component handler answers for IComponentHandler3 (Ardour 7's does not). On by default.
  void SetOffersContextMenus(bool offers) { mOffersContextMenus = offers; }
  bool OffersContextMenus() const { return mOffersContextMenus; }
  // The controller whose editor Open shows.
  void SetController(Steinberg::Vst::IEditController* controller) { mController = controller; }
  // Creates the controller's editor view and embeds it in a new window named title on the display DISPLAY names.
  // False when there is no controller or display, or the view refuses; nothing stays open then.
  bool Open(const std::string& title);
  // Handles what is due, waiting at most maxWaitMs for it: the view's descriptors and timers, the window's events.
  // False once the window was closed (by the window manager) or nothing is open.
  bool RunOnce(int maxWaitMs);
  // Detaches and releases the view and destroys the window.
  void Close();

  Display* GetDisplay() const { return mDisplay; }
  unsigned long GetWindow() const { return mWindow; }
  Steinberg::IPlugView* GetView() const { return mView; }
  // How often the view asked for a size, and how often it was given one.
  int ResizeRequests() const { return mResizeRequests; }
  int SizesGiven() const { return mSizesGiven; }
  // The size last given to the view, in its pixels.
  Steinberg::ViewRect GivenSize() const { return mGiven; }

  // FUnknown: the frame answers the run loop too, as Linux hosts do. Host objects live as long as the host, so
  // reference counts are not kept.
  Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 addRef() override { return 1; }
  Steinberg::uint32 release() override { return 1; }
  // IPlugFrame
  Steinberg::tresult resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;
  // IComponentHandler3: a menu of the host's for the parameter while the view is open, listing the parameter and
  // what the host offers for it; its popup is recorded.
  Steinberg::Vst::IContextMenu* createContextMenu(Steinberg::IPlugView* plugView,
                                                  const Steinberg::Vst::ParamID* paramID) override;

  class RunLoop;
  class ContextMenu;

private:
  void OnWindowConfigured(int width, int height);
  // The view's window asked to be configured: it hears its current geometry, as from a socket.
  void OnChildConfigureRequest(unsigned long child);
  // Asks the window system for a size of the window.
  void AskWindow(int width, int height);
  void GiveSize(const Steinberg::ViewRect& rect);
  // The window manager's limits for the window: the view's smallest and largest sizes.
  void SetSizeHints();

  std::function<void(const std::string&)> mRecord;
  Answer mAnswer = Answer::AtOnce;
  bool mOffersContextMenus = true;
  std::unique_ptr<RunLoop> mRunLoop;
  Steinberg::Vst::IEditController* mController = nullptr;
  Steinberg::IPlugView* mView = nullptr;
  Display* mDisplay = nullptr;
  unsigned long mWindow = 0;
  unsigned long mChild = 0; // the view's window, once it asked to be mapped
  unsigned long mDeleteAtom = 0;
  bool mClosed = false;
  bool mResizable = false;
  int mWindowWidth = 0, mWindowHeight = 0;     // as the window last reported it
  std::vector<std::pair<int, int>> mAsked;     // sizes asked of the window system, not yet reported back
  std::optional<Steinberg::ViewRect> mPending; // a size the view asked for, given when the window has it
  Steinberg::ViewRect mGiven{};
  int mResizeRequests = 0, mSizesGiven = 0;
};
