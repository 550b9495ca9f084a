/*
 * Embeds a plug-in's editor view in an X11 window of its own and acts as the view's frame, its run
 * loop and the source of its host context menus. Open creates the view and a window of the view's
 * size, maps it, then attaches the view. RunOnce polls the plug-in's descriptors together with the
 * X connection and then answers the X events. Size requests from the view are asked of the window
 * and remembered in mAsked. When the window reports that size back, the pending size is handed to
 * the view. Sizes that no one asked for are treated as the window manager's or the user's, and are
 * fitted to the view's constraints.
 */
#include "host/VST3EditorHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <poll.h>

#include "host/VST3Text.h"

#include <X11/Xlib.h> // last: its macros would rename our own declarations
#include <X11/Xutil.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Compares extent only, not position: a rect from (10,10) to (410,310) matches 400 by 300.
bool SameSize(const ViewRect& a, int width, int height)
{
  return a.getWidth() == width && a.getHeight() == height;
}
} // namespace

// Registered descriptors and timers, driven by poll() on the host's UI thread.
class VST3EditorHost::RunLoop final : public Linux::IRunLoop
{
public:
  // next is the deadline; on firing it becomes now plus interval, so a late pass fires once rather
  // than catching up on every missed interval.
  struct Timer
  {
    Linux::ITimerHandler* handler;
    std::chrono::milliseconds interval;
    std::chrono::steady_clock::time_point next;
  };
  // Kept in registration order, which RunOnce relies on to line each pollfd up with its handler;
  // one handler may hold several descriptors.
  std::vector<std::pair<Linux::IEventHandler*, int>> mHandlers;
  std::vector<Timer> mTimers;

  tresult queryInterface(const TUID iid, void** obj) override
  {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!IdEqual(iid, FUnknown::iid) && !IdEqual(iid, Linux::IRunLoop::iid)) return kNoInterface;
    *obj = static_cast<Linux::IRunLoop*>(this);
    return kResultOk;
  }
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }
  tresult registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
  {
    if (!handler || fd < 0) return kInvalidArgument;
    mHandlers.emplace_back(handler, fd);
    return kResultOk;
  }
  tresult unregisterEventHandler(Linux::IEventHandler* handler) override
  {
    // Removes every descriptor registered for that handler.
    std::erase_if(mHandlers, [handler](const auto& h) { return h.first == handler; });
    return kResultOk;
  }
  tresult registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
  {
    // A zero interval is refused, since it would be due on every pass.
    if (!handler || milliseconds == 0) return kInvalidArgument;
    const auto interval = std::chrono::milliseconds(milliseconds);
    mTimers.push_back({handler, interval, std::chrono::steady_clock::now() + interval});
    return kResultOk;
  }
  tresult unregisterTimer(Linux::ITimerHandler* handler) override
  {
    std::erase_if(mTimers, [handler](const Timer& t) { return t.handler == handler; });
    return kResultOk;
  }
  // Waits at most maxWaitMs for the descriptors (and extraFd), then calls what is due.
  void RunOnce(int extraFd, int maxWaitMs)
  {
    std::vector<pollfd> fds;
    for (const auto& [handler, fd] : mHandlers)
      fds.push_back({fd, POLLIN, 0});
    // Appended after the plug-in's descriptors, so index i of fds still matches mHandlers[i].
    if (extraFd >= 0) fds.push_back({extraFd, POLLIN, 0});
    poll(fds.data(), fds.size(), maxWaitMs);
    const auto handlers = mHandlers; // a handler may unregister itself
    // On a timeout no revents are set, so only the timers below can run.
    for (size_t i = 0; i < handlers.size() && i < fds.size(); ++i)
      if (fds[i].revents & POLLIN) handlers[i].first->onFDIsSet(handlers[i].second);
    const auto now = std::chrono::steady_clock::now();
    const auto timers = mTimers;
    for (const Timer& t : timers)
      if (now >= t.next)
      {
        // Matched by handler, so every timer of that handler is re-armed before its callback runs,
        // and the callback may unregister without disturbing this pass, which walks a copy.
        for (Timer& live : mTimers)
          if (live.handler == t.handler) live.next = now + live.interval;
        t.handler->onTimer();
      }
  }
};

// The host's menu for one parameter: its items (the host's own, and any the plug-in adds) and a popup that records
// where it was asked for and what it lists. The plug-in holds the one reference.
class VST3EditorHost::ContextMenu final : public IContextMenu
{
public:
  // Starts with one reference, the one createContextMenu hands to the plug-in.
  ContextMenu(std::function<void(const std::string&)> record, ParamID id) : mRecord(std::move(record)), mId(id) {}

  tresult queryInterface(const TUID iid, void** obj) override
  {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!IdEqual(iid, FUnknown::iid) && !IdEqual(iid, IContextMenu::iid)) return kNoInterface;
    *obj = static_cast<IContextMenu*>(this);
    // The caller owns the reference this adds and must release it.
    addRef();
    return kResultOk;
  }
  uint32 addRef() override { return ++mRefCount; }
  uint32 release() override
  {
    const uint32 count = --mRefCount;
    // The last release deletes the menu; nothing else keeps it.
    if (count == 0) delete this;
    return count;
  }
  int32 getItemCount() override { return static_cast<int32>(mItems.size()); }
  tresult getItem(int32 index, IContextMenuItem& item, IContextMenuTarget** target) override
  {
    if (index < 0 || index >= getItemCount()) return kInvalidArgument;
    item = mItems[static_cast<size_t>(index)].first;
    if (target) *target = mItems[static_cast<size_t>(index)].second;
    return kResultOk;
  }
  tresult addItem(const IContextMenuItem& item, IContextMenuTarget* target) override
  {
    mItems.emplace_back(item, target);
    return kResultOk;
  }
  tresult removeItem(const IContextMenuItem& item, IContextMenuTarget* target) override
  {
    // Matches by tag and target, not by name, and removes only the first match.
    const auto found =
        std::find_if(mItems.begin(), mItems.end(),
                     [&](const auto& entry) { return entry.first.tag == item.tag && entry.second == target; });
    if (found == mItems.end()) return kResultFalse;
    mItems.erase(found);
    return kResultOk;
  }
  tresult popup(int32 x, int32 y) override
  {
    // Nothing is shown on screen; a line such as: context menu for parameter 5 at (10, 20): "Gain:
    // -6 dB", "Reset to Default" goes to the record callback.
    std::string line = "context menu for parameter " + std::to_string(mId) + " at (" + std::to_string(x) + ", " +
                       std::to_string(y) + "):";
    for (size_t i = 0; i < mItems.size(); ++i)
      line += (i == 0 ? " \"" : ", \"") + ToUtf8(mItems[i].first.name, 128) + "\"";
    if (mRecord) mRecord(line);
    return kResultOk;
  }

private:
  std::function<void(const std::string&)> mRecord;
  ParamID mId;
  uint32 mRefCount = 1;
  std::vector<std::pair<IContextMenuItem, IContextMenuTarget*>> mItems;
};

// Each recorded line goes to record; the run loop lives as long as this host.
VST3EditorHost::VST3EditorHost(std::function<void(const std::string&)> record)
    : mRecord(std::move(record)), mRunLoop(std::make_unique<RunLoop>())
{
}

VST3EditorHost::~VST3EditorHost()
{
  Close();
}

tresult VST3EditorHost::queryInterface(const TUID iid, void** obj)
{
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  // The run loop is reached through the frame, so a plug-in asking the frame for IRunLoop gets the
  // owned loop object.
  if (IdEqual(iid, FUnknown::iid) || IdEqual(iid, IPlugFrame::iid))
    *obj = static_cast<IPlugFrame*>(this);
  else if (IdEqual(iid, IComponentHandler3::iid))
    *obj = static_cast<IComponentHandler3*>(this);
  else if (IdEqual(iid, Linux::IRunLoop::iid))
    *obj = static_cast<Linux::IRunLoop*>(mRunLoop.get());
  else
    return kNoInterface;
  return kResultOk;
}

bool VST3EditorHost::Open(const std::string& title)
{
  // Only one view at a time: any earlier view and window are torn down first.
  Close();
  IPlugView* view = mController ? mController->createView("editor") : nullptr;
  if (!view) return false;
  Display* display = XOpenDisplay(nullptr);
  // Fails without an X display or without support for embedding by X11 window id; the view is
  // released either way.
  if (!display || view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
  {
    if (display) XCloseDisplay(display);
    view->release();
    return false;
  }
  mView = view;
  mDisplay = display;
  view->setFrame(this);
  ViewRect rect{};
  view->getSize(&rect);
  mResizable = view->canResize() == kResultTrue;
  const int screen = DefaultScreen(display);
  // X rejects a zero-sized window, so a view reporting 0 by 0 gets 1 by 1.
  mWindowWidth = std::max(rect.getWidth(), 1);
  mWindowHeight = std::max(rect.getHeight(), 1);
  mWindow = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(mWindowWidth),
                                static_cast<unsigned>(mWindowHeight), 0, BlackPixel(display, screen),
                                BlackPixel(display, screen));
  XStoreName(display, mWindow, title.c_str());
  Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  mDeleteAtom = deleteAtom;
  XSetWMProtocols(display, mWindow, &deleteAtom, 1);
  // SubstructureRedirectMask makes the plug-in's child window send its map and configure requests
  // to us as events, which RunOnce answers, instead of acting directly.
  XSelectInput(display, mWindow, StructureNotifyMask | SubstructureRedirectMask);
  mGiven = ViewRect{0, 0, mWindowWidth, mWindowHeight};
  SetSizeHints();
  XMapWindow(display, mWindow);
  // The window is mapped and synced before attached, so the server already has it when the plug-in
  // embeds into it.
  XSync(display, False);
  mClosed = false;
  if (view->attached(reinterpret_cast<void*>(mWindow), kPlatformTypeX11EmbedWindowID) != kResultOk)
  {
    // Close releases the view and destroys the window made above.
    Close();
    return false;
  }
  return true;
}

void VST3EditorHost::Close()
{
  // The view is removed and loses its frame before its last release; the window is destroyed
  // before the display closes. A second call finds nothing left to remove.
  if (mView)
  {
    mView->removed();
    mView->setFrame(nullptr);
    mView->release();
    mView = nullptr;
  }
  if (mDisplay)
  {
    if (mWindow) XDestroyWindow(mDisplay, mWindow);
    XCloseDisplay(mDisplay);
  }
  mDisplay = nullptr;
  mWindow = 0;
  mChild = 0;
  mAsked.clear();
  mPending.reset();
}

bool VST3EditorHost::RunOnce(int maxWaitMs)
{
  if (!mDisplay || !mView) return false;
  // The X connection is the extra descriptor, so X events also end the wait.
  mRunLoop->RunOnce(ConnectionNumber(mDisplay), maxWaitMs);
  // mDisplay is checked on every pass because handlers or timers may call Close.
  while (mDisplay && XPending(mDisplay))
  {
    XEvent e;
    XNextEvent(mDisplay, &e);
    if (e.type == ClientMessage && static_cast<unsigned long>(e.xclient.data.l[0]) == mDeleteAtom)
      mClosed = true;
    else if (e.type == DestroyNotify && e.xdestroywindow.window == mWindow)
    {
      // Destroyed from outside: closed, and nothing more is asked of it.
      mClosed = true;
      mWindow = 0;
      mChild = 0;
    }
    else if (e.type == ConfigureNotify && e.xconfigure.window == mWindow)
      OnWindowConfigured(e.xconfigure.width, e.xconfigure.height);
    else if (e.type == MapRequest && e.xmaprequest.parent == mWindow)
    {
      // Embedded: the window gets the size the view was given, then shows.
      mChild = e.xmaprequest.window;
      // The child starts at the size last given to the view, not the size it asked for.
      XResizeWindow(mDisplay, mChild, static_cast<unsigned>(mGiven.getWidth()),
                    static_cast<unsigned>(mGiven.getHeight()));
      XMapWindow(mDisplay, mChild);
    }
    else if (e.type == ConfigureRequest && e.xconfigurerequest.parent == mWindow)
      OnChildConfigureRequest(e.xconfigurerequest.window);
  }
  return !mClosed;
}

void VST3EditorHost::AskWindow(int width, int height)
{
  if (!mWindow) return;
  // Each request is remembered so its ConfigureNotify can be recognised as ours.
  mAsked.emplace_back(width, height);
  XResizeWindow(mDisplay, mWindow, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void VST3EditorHost::GiveSize(const ViewRect& rect)
{
  mGiven = rect;
  ++mSizesGiven;
  ViewRect given = rect;
  // The view gets a copy because onSize may write to the rect.
  mView->onSize(&given);
  if (mChild && mDisplay)
    XResizeWindow(mDisplay, mChild, static_cast<unsigned>(rect.getWidth()), static_cast<unsigned>(rect.getHeight()));
  SetSizeHints(); // the view's limits in its pixels follow its scale
}

void VST3EditorHost::OnChildConfigureRequest(unsigned long child)
{
  // Grants nothing: the child is sent a synthetic ConfigureNotify with its current geometry, so
  // its size stays the one given to the view.
  XWindowAttributes now{};
  if (!XGetWindowAttributes(mDisplay, child, &now)) return;
  XEvent reply{};
  reply.xconfigure.type = ConfigureNotify;
  reply.xconfigure.event = child;
  reply.xconfigure.window = child;
  reply.xconfigure.x = now.x;
  reply.xconfigure.y = now.y;
  reply.xconfigure.width = now.width;
  reply.xconfigure.height = now.height;
  reply.xconfigure.border_width = now.border_width;
  XSendEvent(mDisplay, child, False, StructureNotifyMask, &reply);
}

void VST3EditorHost::OnWindowConfigured(int width, int height)
{
  if (width == mWindowWidth && height == mWindowHeight) return; // moved, not resized
  mWindowWidth = width;
  mWindowHeight = height;
  // One of our own requests coming back (and any older ones it overtook).
  const auto ours = std::find(mAsked.begin(), mAsked.end(), std::make_pair(width, height));
  // Example: asks for 400x300 and then 500x350 leave mAsked as [(400,300),(500,350)]. A report of
  // 500x350 erases both and gives a pending 500x350. A report of 400x300 erases only the first and
  // keeps the pending size.
  if (ours != mAsked.end())
  {
    mAsked.erase(mAsked.begin(), ours + 1);
    if (mPending && SameSize(*mPending, width, height))
    {
      const ViewRect rect = *mPending;
      mPending.reset();
      GiveSize(rect);
    }
    return;
  }
  // The window manager or the person sized the window: that size, as the view can take it, is the view's, and
  // whatever was asked before is overtaken.
  mAsked.clear();
  mPending.reset();
  if (!mResizable)
  {
    // A fixed-size view pulls the window back to its given size.
    AskWindow(mGiven.getWidth(), mGiven.getHeight());
    return;
  }
  ViewRect rect{0, 0, width, height};
  // Example: dragged to 450x320 and constrained to 450x300, the window is asked for 450x300 and
  // the view is given it now. When that size comes back it is found in mAsked and given nothing
  // more.
  mView->checkSizeConstraint(&rect);
  if (!SameSize(rect, width, height)) AskWindow(rect.getWidth(), rect.getHeight());
  GiveSize(rect);
}

tresult VST3EditorHost::resizeView(IPlugView* view, ViewRect* newSize)
{
  if (!view || view != mView || !newSize || newSize->getWidth() <= 0 || newSize->getHeight() <= 0)
    return kInvalidArgument;
  ++mResizeRequests;
  const ViewRect rect = *newSize;
  // Only when no asks are outstanding, since a later report would still change the window.
  if (SameSize(rect, mWindowWidth, mWindowHeight) && mAsked.empty())
  {
    // The window has that size already: no report of it will come.
    mPending.reset();
    GiveSize(rect);
    return kResultOk;
  }
  AskWindow(rect.getWidth(), rect.getHeight());
  // With AtOnce the view gets its size before the window confirms it; otherwise the size waits in
  // mPending for the matching report.
  if (mAnswer == Answer::AtOnce)
  {
    GiveSize(rect);
    return kResultOk;
  }
  mPending = rect;
  return kResultOk;
}

void VST3EditorHost::SetSizeHints()
{
  if (!mDisplay || !mWindow || !mView) return;
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  // A resizable view's bounds come from constraining 1 by 1 and 32768 by 32768; a fixed one is
  // held to its given size.
  ViewRect least{0, 0, 1, 1}, most{0, 0, 1 << 15, 1 << 15};
  if (mResizable)
  {
    mView->checkSizeConstraint(&least);
    mView->checkSizeConstraint(&most);
  }
  else
    least = most = mGiven;
  hints->flags = PMinSize | PMaxSize;
  hints->min_width = least.getWidth();
  hints->min_height = least.getHeight();
  hints->max_width = most.getWidth();
  hints->max_height = most.getHeight();
  XSetWMNormalHints(mDisplay, mWindow, hints);
  XFree(hints);
}

IContextMenu* VST3EditorHost::createContextMenu(IPlugView* plugView, const ParamID* paramID)
{
  // Only for the view that is open, as hosts make menus for a view they show.
  if (!mView || plugView != mView || !mController) return nullptr;
  // With no parameter the menu is built for kNoParamId and holds no items.
  auto* menu = new ContextMenu(mRecord, paramID ? *paramID : kNoParamId);
  auto add = [menu](const std::string& name, int32 tag, int32 flags)
  {
    IContextMenuItem item{};
    ToString128(name, item.name);
    item.tag = tag;
    item.flags = flags;
    menu->addItem(item, nullptr);
  };
  if (paramID)
  {
    // The parameter and its value, then what a host offers for a parameter.
    for (int32 i = 0; i < mController->getParameterCount(); ++i)
    {
      ParameterInfo info{};
      // Parameter ids are matched across all indices; an unknown id leaves only the reset item.
      if (mController->getParameterInfo(i, info) != kResultOk || info.id != *paramID) continue;
      String128 value{};
      mController->getParamStringByValue(info.id, mController->getParamNormalized(info.id), value);
      const std::string units = ToUtf8(info.units, 128);
      add(ToUtf8(info.title, 128) + ": " + ToUtf8(value, 128) + (units.empty() ? "" : " " + units), 0,
          IContextMenuItem::kIsDisabled);
      break;
    }
    add("Reset to Default", 1, 0);
  }
  return menu;
}
