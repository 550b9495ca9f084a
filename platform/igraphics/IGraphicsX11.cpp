#include "platform/igraphics/IGraphicsX11.h"

#include "platform/os/OpenURL.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <cmath>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr unsigned long kDoubleClickMs = 400;
constexpr float kDoubleClickDistance = 4.f;
} // namespace

IGraphicsX11::IGraphicsX11(IEditorDelegate& dlg, int width, int height, int fps, float scale)
    : IGraphicsCairo(dlg, width, height, fps, scale)
{
}

IGraphicsX11::~IGraphicsX11()
{
  DestroyPlatformContext();
}

bool IGraphicsX11::CreatePlatformContext(void* parent)
{
  mDisplay = XOpenDisplay(nullptr);
  if (!mDisplay) return false;
  const int screen = DefaultScreen(mDisplay);
  const Window parentWindow = parent ? reinterpret_cast<Window>(parent) : RootWindow(mDisplay, screen);
  mWindow = XCreateSimpleWindow(mDisplay, parentWindow, 0, 0, static_cast<unsigned>(WindowWidth()),
                                static_cast<unsigned>(WindowHeight()), 0, BlackPixel(mDisplay, screen),
                                BlackPixel(mDisplay, screen));
  XSelectInput(mDisplay, mWindow,
               ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                   StructureNotifyMask | LeaveWindowMask);
  Atom del = XInternAtom(mDisplay, "WM_DELETE_WINDOW", False);
  mDeleteAtom = del;
  XSetWMProtocols(mDisplay, mWindow, &del, 1);
  SetTitle("Korlin4");
  SetSizeHints();
  mSizing = parent ? ESizing::HostWindow : ESizing::WindowManager;
  mHostGivenWidth = mHostGivenHeight = 0;
  if (parent)
  {
    // Inside a host's window (its XEmbed socket): the embedding protocol's version 0, mapped.
    const Atom embedInfo = XInternAtom(mDisplay, "_XEMBED_INFO", False);
    const long info[2] = {0, 1};
    XChangeProperty(mDisplay, mWindow, embedInfo, embedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
  }
  XMapWindow(mDisplay, mWindow);
  mWindowSurface =
      cairo_xlib_surface_create(mDisplay, mWindow, DefaultVisual(mDisplay, screen), WindowWidth(), WindowHeight());
  XFlush(mDisplay);
  CreateSurface();
  mClosed = false;
  return mSurface != nullptr;
}

void IGraphicsX11::DestroyPlatformContext()
{
  if (mWindowSurface) cairo_surface_destroy(mWindowSurface);
  mWindowSurface = nullptr;
  if (mDisplay)
  {
    if (mBlankCursor) XFreeCursor(mDisplay, mBlankCursor);
    if (mWindow) XDestroyWindow(mDisplay, mWindow);
    XCloseDisplay(mDisplay);
  }
  mDisplay = nullptr;
  mWindow = 0;
  mBlankCursor = 0;
  IGraphicsCairo::DestroyPlatformContext();
}

void IGraphicsX11::SetSizeHints()
{
  if (!mDisplay || !mWindow) return;
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  const float s = GetDrawScale();
  hints->flags = PMinSize | PMaxSize;
  hints->min_width = static_cast<int>(std::ceil(GetMinWidth() * s));
  hints->min_height = static_cast<int>(std::ceil(GetMinHeight() * s));
  hints->max_width = static_cast<int>(std::ceil(GetMaxWidth() * s));
  hints->max_height = static_cast<int>(std::ceil(GetMaxHeight() * s));
  XSetWMNormalHints(mDisplay, mWindow, hints);
  XFree(hints);
}

void IGraphicsX11::SetTitle(const char* title)
{
  if (mDisplay && mWindow) XStoreName(mDisplay, mWindow, title);
}

void IGraphicsX11::PlatformResize(bool needsPlatformResize)
{
  IGraphicsCairo::PlatformResize(needsPlatformResize);
  if (!mDisplay) return;
  if (needsPlatformResize)
    XResizeWindow(mDisplay, mWindow, static_cast<unsigned>(WindowWidth()), static_cast<unsigned>(WindowHeight()));
  if (mWindowSurface) cairo_xlib_surface_set_size(mWindowSurface, WindowWidth(), WindowHeight());
  SetSizeHints(); // the limits in device pixels follow the scale
  mNeedsRedraw = true;
}

void IGraphicsX11::EndFrame()
{
  IGraphicsCairo::EndFrame();
  if (!mWindowSurface || !mSurface) return;
  cairo_t* cr = cairo_create(mWindowSurface);
  cairo_set_source_surface(cr, mSurface, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(mWindowSurface);
  XFlush(mDisplay);
}

void IGraphicsX11::HideMouseCursor(bool hide, bool lock)
{
  IGraphics::HideMouseCursor(hide, lock);
  if (!mDisplay) return;
  if (hide)
  {
    if (!mBlankCursor)
    {
      static char empty[1] = {0};
      Pixmap pix = XCreateBitmapFromData(mDisplay, mWindow, empty, 1, 1);
      XColor black{};
      mBlankCursor = XCreatePixmapCursor(mDisplay, pix, pix, &black, &black, 0, 0);
      XFreePixmap(mDisplay, pix);
    }
    XDefineCursor(mDisplay, mWindow, mBlankCursor);
  }
  else
    XUndefineCursor(mDisplay, mWindow);
}

IMouseMod IGraphicsX11::ModFromState(unsigned state, int pressedButton, int releasedButton) const
{
  // X reports the state before the event: add the button just pressed, drop the one just released.
  bool l = (state & Button1Mask) != 0, r = (state & Button3Mask) != 0;
  if (pressedButton == 1) l = true;
  if (pressedButton == 3) r = true;
  if (releasedButton == 1) l = false;
  if (releasedButton == 3) r = false;
  return IMouseMod(l, r, (state & ShiftMask) != 0, (state & ControlMask) != 0, (state & Mod1Mask) != 0);
}

void IGraphicsX11::HandleEvent(void* ev)
{
  XEvent& e = *static_cast<XEvent*>(ev);
  const float s = GetDrawScale();
  switch (e.type)
  {
  case Expose:
    mNeedsRedraw = true;
    break;
  case ConfigureNotify:
    if (e.xconfigure.window == mWindow)
      OnWindowConfigured(e.xconfigure.width, e.xconfigure.height, e.xconfigure.send_event != 0);
    break;
  case ClientMessage:
    if (static_cast<unsigned long>(e.xclient.data.l[0]) == mDeleteAtom) mClosed = true;
    break;
  case ButtonPress:
  {
    const float x = e.xbutton.x / s, y = e.xbutton.y / s;
    const int b = static_cast<int>(e.xbutton.button);
    if (b == 4 || b == 5)
    {
      // Button 4 is the wheel turned away from the user: a positive notch.
      OnMouseWheel(x, y, ModFromState(e.xbutton.state, 0, 0), b == 4 ? 1.f : -1.f);
      break;
    }
    if (b != 1 && b != 3) break;
    const IMouseMod mod = ModFromState(e.xbutton.state, b, 0);
    const bool dbl = b == mLastPressButton && e.xbutton.time - mLastPressTime < kDoubleClickMs &&
                     std::fabs(x - mLastPressX) < kDoubleClickDistance &&
                     std::fabs(y - mLastPressY) < kDoubleClickDistance;
    mLastPressTime = e.xbutton.time;
    mLastPressButton = dbl ? 0 : b; // a third press starts over
    mLastPressX = x;
    mLastPressY = y;
    mLastX = x;
    mLastY = y;
    if (dbl && b == 1)
      OnMouseDblClick(x, y, mod);
    else
      IGraphics::OnMouseDown(x, y, mod);
    break;
  }
  case ButtonRelease:
  {
    const int b = static_cast<int>(e.xbutton.button);
    if (b != 1 && b != 3) break;
    IGraphics::OnMouseUp(e.xbutton.x / s, e.xbutton.y / s, ModFromState(e.xbutton.state, 0, b));
    break;
  }
  case MotionNotify:
  {
    // Only the latest position matters.
    while (XCheckTypedWindowEvent(mDisplay, mWindow, MotionNotify, &e))
    {
    }
    const float x = e.xmotion.x / s, y = e.xmotion.y / s;
    const IMouseMod mod = ModFromState(e.xmotion.state, 0, 0);
    if (mod.L || mod.R)
      IGraphics::OnMouseDrag(x, y, x - mLastX, y - mLastY, mod);
    else
      OnMouseOver(x, y, mod);
    mLastX = x;
    mLastY = y;
    break;
  }
  case LeaveNotify:
    if (!(e.xcrossing.state & (Button1Mask | Button3Mask))) OnMouseOut();
    break;
  case KeyPress:
  {
    char buf[32] = {};
    KeySym sym = 0;
    const int n = XLookupString(&e.xkey, buf, sizeof(buf) - 1, &sym, nullptr);
    EKey key = EKey::Char;
    if (sym == XK_BackSpace)
      key = EKey::Backspace;
    else if (sym == XK_Delete)
      key = EKey::Delete;
    else if (sym == XK_Return || sym == XK_KP_Enter)
      key = EKey::Return;
    else if (sym == XK_Escape)
      key = EKey::Escape;
    else if (sym == XK_Left)
      key = EKey::Left;
    else if (sym == XK_Right)
      key = EKey::Right;
    if (key != EKey::Char || (n > 0 && static_cast<unsigned char>(buf[0]) >= 0x20))
      OnKeyDown(key, key == EKey::Char ? std::string(buf, static_cast<size_t>(n)) : std::string());
    break;
  }
  default:
    break;
  }
}

void IGraphicsX11::OnWindowConfigured(int width, int height, bool synthetic)
{
  // Whatever the editor makes of it, the window shows new pixels.
  mNeedsRedraw = true;
  if (mSizing == ESizing::HostCalls || (mSizing == ESizing::HostWindow && synthetic)) return;
  if (width == WindowWidth() && height == WindowHeight()) return; // the editor's own size coming back
  const float s = GetDrawScale();
  const int ew = static_cast<int>(std::lround(width / s)), eh = static_cast<int>(std::lround(height / s));
  Resize(ew, eh, s, false);
  const bool outside = ew < GetMinWidth() || ew > GetMaxWidth() || eh < GetMinHeight() || eh > GetMaxHeight();
  if (mSizing == ESizing::HostWindow)
  {
    // Taken as the host gave it (to the pixel the scale allows); a size beyond the limits stays the host's, so
    // that the answer below reaches it.
    mHostGivenWidth = outside ? width : WindowWidth();
    mHostGivenHeight = outside ? height : WindowHeight();
  }
  // A size beyond the limits is answered once, with the nearest allowed one (inside a host, a request the host's
  // wrapper passes on).
  if (outside)
    XResizeWindow(mDisplay, mWindow, static_cast<unsigned>(WindowWidth()), static_cast<unsigned>(WindowHeight()));
}

bool IGraphicsX11::PumpEvents()
{
  if (!mDisplay || mClosed) return false;
  while (XPending(mDisplay) && !mClosed)
  {
    XEvent e;
    XNextEvent(mDisplay, &e);
    HandleEvent(&e);
  }
  ProcessQueuedCalls();
  const auto now = std::chrono::steady_clock::now();
  const auto frame = std::chrono::microseconds(1000000 / std::max(1, FPS()));
  if ((mNeedsRedraw || IsDirty()) && now - mLastFrame >= frame)
  {
    mNeedsRedraw = false;
    mLastFrame = now;
    Draw();
  }
  return !mClosed;
}

bool IGraphicsX11::PumpModalEvents()
{
  if (!PumpEvents()) return false;
  pollfd fd{ConnectionNumber(mDisplay), POLLIN, 0};
  poll(&fd, 1, 10);
  return !mClosed;
}

void IGraphicsX11::RunLoop(const std::function<void()>& timer, int timerMs, const std::atomic<bool>* stop,
                           double maxSeconds)
{
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  auto nextTick = start;
  while (PumpEvents())
  {
    if (stop && stop->load()) break;
    const auto now = clock::now();
    if (maxSeconds > 0.0 && std::chrono::duration<double>(now - start).count() >= maxSeconds) break;
    if (now >= nextTick)
    {
      os::ReapFinishedOpeners();
      if (timer) timer();
      nextTick = now + std::chrono::milliseconds(timerMs);
    }
    pollfd fd{ConnectionNumber(mDisplay), POLLIN, 0};
    poll(&fd, 1, 4);
  }
}

bool IGraphicsX11::PlatformPromptForFile(std::string& fileName, std::string& folder, EFileAction action,
                                         const char* extensions)
{
  // A desktop file chooser when zenity is installed, started with an argument list; otherwise cancelled.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  std::vector<std::string> args = {"zenity", "--file-selection"};
  if (action == EFileAction::Save) args.push_back("--save");
  args.push_back("--filename=" + (folder.empty() ? std::string() : folder + "/") + fileName);
  if (extensions && *extensions)
  {
    std::string filter = "--file-filter=";
    std::string exts = extensions;
    size_t pos = 0;
    while (pos < exts.size())
    {
      const size_t end = exts.find(' ', pos);
      filter += "*." + exts.substr(pos, end - pos) + " ";
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    args.push_back(filter);
  }
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string out;
  if (rc == 0)
  {
    char buf[512];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buf, sizeof(buf))) > 0)
      out.append(buf, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.clear();
  }
  close(pipeFds[0]);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  fileName = out;
  return !out.empty();
}
