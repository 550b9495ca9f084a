#include "platform/igraphics/IGraphicsX11.h"

#include "platform/os/OpenURL.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <poll.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{
constexpr unsigned long kDoubleClickMs = 400;
constexpr float kDoubleClickDistance = 4.f;
// Everything the window listens to but keys. Keys are selected only while the editor takes them: a window that
// selects them keeps them from its parent (X passes an event up only to windows that ask for it), and a host's
// shortcuts (Space for play) must work while the pointer rests over the editor. Focus changes say when someone
// else took the focus the editor held; the pointer coming in, when to take it back.
constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            StructureNotifyMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask;
constexpr long kKeyMask = KeyPressMask | KeyReleaseMask;

std::atomic<bool> gSharedFramesAllowed{true};
std::atomic<bool> gInputMethodAllowed{true};
std::atomic<bool> gDetectableRepeatAllowed{true};
// Where the server sends a held key's repeats as a release and a press, the press follows within this time.
constexpr int kRepeatPairMs = 20;
// A paste waits this long for the selection's owner to answer; a later answer is dropped.
constexpr int kPasteWaitMs = 1000;
// The most of a selection read for a paste: far more than an entry holds, so that only text that could never fit
// is refused for its length.
constexpr long kPasteMaxBytes = 4096;
// How long a frame waits for the server to have read the previous one from shared memory. It normally has, a
// frame later; a server silent for this long is stuck, and the editor stops depending on its answers.
constexpr int kSharedPutWaitMs = 1000;
// Ties a shared segment's mapping to the surface drawn in it: it goes when the last reference to the surface does.
cairo_user_data_key_t gSegmentKey;

int NativeByteOrder()
{
  const uint32_t probe = 1;
  unsigned char first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 1 ? LSBFirst : MSBFirst;
}

// A segment id means the same memory to the server only on this machine: a display reached over the network
// (even through localhost, as ssh forwards it) gets frames copied down the connection.
bool IsLocalConnection(Display* display)
{
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  return getsockname(ConnectionNumber(display), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
         address.ss_family == AF_UNIX;
}
} // namespace

// The process's X error handlers, which the host shares: ours while an editor is open, over the ones that were
// there before (Xlib's own end the process). Errors of the editors' connections stop here; every other
// connection's go on to the handlers before ours. Xlib calls them on the thread that made the failing request, and
// each editor's connection is used by its editor's thread alone.
struct XConnectionWatch
{
  // Installs the handlers with the first editor; the editor's display and window must be made.
  static void Watch(IGraphicsX11& editor)
  {
    Registry& r = Get();
    std::lock_guard lock(r.mutex);
    const SetExitHandler setExitHandler = ExitHandlerSetter();
    if (!r.installed)
    {
      r.previous = XSetErrorHandler(OnError);
      // Where Xlib cannot be kept from exiting after a lost connection, its handler stays.
      if (setExitHandler) r.previousIO = XSetIOErrorHandler(OnIOError);
      r.installed = true;
    }
    r.editors.push_back({&editor, editor.mDisplay, editor.mWindow});
    // After the IO error handler, Xlib calls the connection's exit handler, which exits unless replaced.
    if (setExitHandler) setExitHandler(editor.mDisplay, KeepRunning, nullptr);
  }

  // Once the editor's display is closed. The last editor gives the handlers back unless others came over ours
  // meanwhile: those may pass errors on to ours, which must then outlive the module.
  static void Unwatch(IGraphicsX11& editor)
  {
    Registry& r = Get();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.editors, [&editor](const Entry& e) { return e.editor == &editor; });
    if (!r.editors.empty() || !r.installed) return;
    const XErrorHandler current = XSetErrorHandler(r.previous);
    XIOErrorHandler currentIO = OnIOError;
    if (r.previousIO) currentIO = XSetIOErrorHandler(r.previousIO);
    if (current == OnError && currentIO == OnIOError)
    {
      r.installed = false;
      return;
    }
    XSetErrorHandler(current);
    if (r.previousIO) XSetIOErrorHandler(currentIO);
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&OnError), &self) && self.dli_fname)
      dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }

  // Whether window is the window of an open editor of this process other than editor. Any thread.
  static bool IsOtherEditorsWindow(unsigned long window, const IGraphicsX11& editor)
  {
    Registry& r = Get();
    std::lock_guard lock(r.mutex);
    return std::any_of(r.editors.begin(), r.editors.end(),
                       [&](const Entry& e) { return e.window == window && e.editor != &editor; });
  }

private:
  using SetExitHandler = void (*)(Display*, void (*)(Display*, void*), void*);
  struct Entry
  {
    IGraphicsX11* editor;
    Display* display;
    unsigned long window;
  };
  struct Registry
  {
    std::mutex mutex;
    std::vector<Entry> editors;
    XErrorHandler previous = nullptr;
    XIOErrorHandler previousIO = nullptr;
    bool installed = false;
  };
  static Registry& Get()
  {
    static Registry registry;
    return registry;
  }
  // The exit handler came with libX11 1.7: looked up where the module runs, not where it was built.
  static SetExitHandler ExitHandlerSetter()
  {
    static const SetExitHandler setter = []
    {
      void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
      const auto found = x11 ? reinterpret_cast<SetExitHandler>(dlsym(x11, "XSetIOErrorExitHandler")) : nullptr;
      if (x11) dlclose(x11);
      return found;
    }();
    return setter;
  }
  // The newest editor on display: a closed connection's address may be a new connection's before the old editor
  // leaves the list.
  static IGraphicsX11* Find(Display* display)
  {
    Registry& r = Get();
    std::lock_guard lock(r.mutex);
    for (auto it = r.editors.rbegin(); it != r.editors.rend(); ++it)
      if (it->display == display) return it->editor;
    return nullptr;
  }
  static int OnError(Display* display, XErrorEvent* error)
  {
    // Only this thread closes the editor found, so it outlives the call without the lock.
    if (IGraphicsX11* editor = Find(display))
    {
      editor->OnXError(error->resourceid, error->error_code, error->request_code, error->minor_code);
      return 0;
    }
    XErrorHandler previous = nullptr;
    {
      std::lock_guard lock(Get().mutex);
      previous = Get().previous;
    }
    return previous ? previous(display, error) : 0;
  }
  static void KeepRunning(Display*, void*) {}
  static int OnIOError(Display* display)
  {
    if (IGraphicsX11* editor = Find(display))
    {
      // Xlib answers every later call on the connection at once, with nothing.
      editor->mConnectionLost = true;
      editor->mWindowGone = true;
      return 0;
    }
    XIOErrorHandler previous = nullptr;
    {
      std::lock_guard lock(Get().mutex);
      previous = Get().previousIO;
    }
    return previous ? previous(display) : 0;
  }
};

void IGraphicsX11::AllowSharedFrames(bool allow)
{
  gSharedFramesAllowed = allow;
}

void IGraphicsX11::AllowInputMethod(bool allow)
{
  gInputMethodAllowed = allow;
}

void IGraphicsX11::AllowDetectableAutoRepeat(bool allow)
{
  gDetectableRepeatAllowed = allow;
}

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
  mWindowGone = mConnectionLost = mViewable = false;
  mViewableStale = true;
  mAncestors.clear();
  const int screen = DefaultScreen(mDisplay);
  const Window parentWindow = parent ? reinterpret_cast<Window>(parent) : RootWindow(mDisplay, screen);
  mParent = parent ? parentWindow : 0;
  mWindow = XCreateSimpleWindow(mDisplay, parentWindow, 0, 0, static_cast<unsigned>(WindowWidth()),
                                static_cast<unsigned>(WindowHeight()), 0, BlackPixel(mDisplay, screen),
                                BlackPixel(mDisplay, screen));
  // Before anything can fail on the connection: its errors are the editor's from here on.
  XConnectionWatch::Watch(*this);
  XSelectInput(mDisplay, mWindow, kEventMask);
  WatchAncestors();
  mKeysSelected = mKeySession = mFocusWanted = mFocusRetryOnShow = mUserInput = mFocusTaken = false;
  mKeysDown.clear();
  mHeldRelease.reset();
  mPaste.reset();
  // A held key sends presses only, and its one release when let go (this connection's setting, not the host's);
  // where the server cannot, a repeat is told by its release and press at the same moment.
  Bool detectable = False;
  mDetectableRepeat = gDetectableRepeatAllowed && XkbSetDetectableAutoRepeat(mDisplay, True, &detectable) && detectable;
  // An input method of the process's locale (the host's); the keys' text comes as UTF-8 whatever the locale.
  mInputMethod = gInputMethodAllowed ? XOpenIM(mDisplay, nullptr, nullptr, nullptr) : nullptr;
  if (mInputMethod)
  {
    mInputContext = XCreateIC(mInputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, mWindow,
                              XNFocusWindow, mWindow, nullptr);
    if (!mInputContext)
    {
      XCloseIM(mInputMethod);
      mInputMethod = nullptr;
    }
  }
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
  // Parts of frames go to the window as they are in the surface when the window's pixels have the surface's
  // layout (24-bit true colour in 32-bit words); otherwise whole frames go through the drawing library.
  const Visual* visual = DefaultVisual(mDisplay, screen);
  const int depth = DefaultDepth(mDisplay, screen);
  mDirectUpload = visual->c_class == TrueColor && (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 &&
                  visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
  mDepth = depth;
  // The server reads a shared surface's words as they lie in memory, without the conversion XPutImage makes.
  mSharedCompletionEvent = 0;
  if (mDirectUpload && ImageByteOrder(mDisplay) == NativeByteOrder() && IsLocalConnection(mDisplay) &&
      XShmQueryExtension(mDisplay))
    mSharedCompletionEvent = XShmGetEventBase(mDisplay) + ShmCompletion;
  mGC = XCreateGC(mDisplay, mWindow, 0, nullptr);
  XFlush(mDisplay);
  CreateSurface();
  mClosed = false;
  return mSurface != nullptr;
}

void IGraphicsX11::DestroyPlatformContext()
{
  if (mWindowSurface)
  {
    // The drawing library keeps what it made for this connection (clip regions among them) until its device is
    // finished: finish it while the connection is open.
    cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(mWindowSurface));
    cairo_surface_destroy(mWindowSurface);
    cairo_device_finish(device);
    cairo_device_destroy(device);
  }
  mWindowSurface = nullptr;
  if (mDisplay)
  {
    // Closing while an entry, menu or box holds the focus: it goes back before the window does.
    if (mFocusTaken && mWindow) ReturnFocus();
    if (mInputContext) XDestroyIC(mInputContext);
    if (mInputMethod) XCloseIM(mInputMethod);
    mInputContext = nullptr;
    mInputMethod = nullptr;
    DetachSharedSegment();
    if (mGC) XFreeGC(mDisplay, mGC);
    if (mCopyGC) XFreeGC(mDisplay, mCopyGC);
    if (mBlankCursor) XFreeCursor(mDisplay, mBlankCursor);
    if (mWindow) XDestroyWindow(mDisplay, mWindow);
    // Errors of what was still on its way (a window gone meanwhile) arrive while it closes: still ours.
    XCloseDisplay(mDisplay);
    XConnectionWatch::Unwatch(*this);
  }
  mDisplay = nullptr;
  mWindow = 0;
  mBlankCursor = 0;
  mGC = nullptr;
  mCopyGC = nullptr;
  mCopiesInFlight.clear();
  mCopiesAnswered = true;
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
  SetSizeHints();   // the limits in device pixels follow the scale
  mExposed.clear(); // the frame after a resize shows everything
}

void IGraphicsX11::CreateSurface()
{
  DetachSharedSegment();
  IGraphicsCairo::CreateSurface();
  ShareSurface();
}

void IGraphicsX11::ShareSurface()
{
  if (!mSurface || !mSharedCompletionEvent || !gSharedFramesAllowed) return;
  const int w = cairo_image_surface_get_width(mSurface), h = cairo_image_surface_get_height(mSurface);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
  // The server reads rows padded as its own pixmap format pads them: they must be the drawing library's rows.
  XShmSegmentInfo unused{};
  XImage* layout =
      XShmCreateImage(mDisplay, DefaultVisual(mDisplay, DefaultScreen(mDisplay)), static_cast<unsigned>(mDepth),
                      ZPixmap, nullptr, &unused, static_cast<unsigned>(w), static_cast<unsigned>(h));
  const bool sameRows = layout && layout->bits_per_pixel == 32 && layout->bytes_per_line == stride;
  if (layout) XFree(layout); // the structure alone: it has no pixels
  if (!sameRows) return;

  // Fails with a full /dev/shm or the system's limits on segments.
  const int id = shmget(IPC_PRIVATE, static_cast<size_t>(stride) * static_cast<size_t>(h), IPC_CREAT | 0600);
  if (id < 0) return;
  void* address = shmat(id, nullptr, 0);
  xcb_connection_t* connection = XGetXCBConnection(mDisplay);
  uint32_t xid = 0;
  bool attached = false;
  if (address != reinterpret_cast<void*>(-1))
  {
    xid = xcb_generate_id(connection);
    // Checked, so that a refusal comes back here instead of to the process's X error handler, which is the
    // host's. Read-only: the server never writes our pixels.
    if (xid != static_cast<uint32_t>(-1))
    {
      xcb_generic_error_t* error =
          xcb_request_check(connection, xcb_shm_attach_checked(connection, xid, static_cast<uint32_t>(id), 1));
      attached = error == nullptr;
      std::free(error);
    }
  }
  // Both sides hold it now (or one never will): the system frees it once both let go, even after a crash.
  shmctl(id, IPC_RMID, nullptr);
  if (!attached)
  {
    if (address != reinterpret_cast<void*>(-1)) shmdt(address);
    return;
  }
  cairo_surface_t* shared =
      cairo_image_surface_create_for_data(static_cast<unsigned char*>(address), CAIRO_FORMAT_ARGB32, w, h, stride);
  if (cairo_surface_set_user_data(shared, &gSegmentKey, address, [](void* a) { shmdt(a); }) != CAIRO_STATUS_SUCCESS)
  {
    cairo_surface_destroy(shared);
    shmdt(address);
    xcb_shm_detach(connection, xid);
    xcb_flush(connection);
    return;
  }
  cairo_surface_destroy(mSurface);
  mSurface = shared;
  mShared.xid = xid;
  mShared.puts = true;
}

void IGraphicsX11::DetachSharedSegment()
{
  // Behind every put from it on the connection: the server has read them all before it lets go.
  if (mShared.xid && mDisplay)
  {
    xcb_connection_t* connection = XGetXCBConnection(mDisplay);
    xcb_shm_detach(connection, mShared.xid);
    xcb_flush(connection);
  }
  mShared = {};
}

void IGraphicsX11::WaitForSharedPuts()
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSharedPutWaitMs);
  while (mShared.puts && mShared.putsInFlight > 0 && !mWindowGone)
  {
    XEvent e;
    if (XCheckTypedEvent(mDisplay, mSharedCompletionEvent, &e))
    {
      HandleEvent(&e);
      continue;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0)
    {
      // Copies never wait for the server; a put it reads late still shows a frame at least this new.
      mShared.puts = false;
      break;
    }
    // Everything that had arrived is in the queue now: the connection turns readable only with more.
    pollfd fd{ConnectionNumber(mDisplay), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
}

void IGraphicsX11::BeginFrame()
{
  WaitForSharedPuts();
  IGraphicsCairo::BeginFrame();
}

void IGraphicsX11::Present(const std::vector<std::array<int, 4>>& rects)
{
  if (!mWindowSurface || !mSurface || rects.empty()) return;
  cairo_surface_flush(mSurface);
  const int w = cairo_image_surface_get_width(mSurface), h = cairo_image_surface_get_height(mSurface);
  if (mDirectUpload)
  {
    // The surface's words (native-endian ARGB) are the window's pixels: each part is sent as it is.
    XImage* image =
        XCreateImage(mDisplay, DefaultVisual(mDisplay, DefaultScreen(mDisplay)), static_cast<unsigned>(mDepth), ZPixmap,
                     0, reinterpret_cast<char*>(cairo_image_surface_get_data(mSurface)), static_cast<unsigned>(w),
                     static_cast<unsigned>(h), 32, cairo_image_surface_get_stride(mSurface));
    if (image)
    {
      image->byte_order = NativeByteOrder();
      XShmSegmentInfo segment{};
      segment.shmseg = mShared.xid;
      segment.shmaddr = image->data; // the surface starts the segment
      segment.readOnly = True;
      if (mShared.puts) image->obdata = reinterpret_cast<char*>(&segment);
      // The last part sent from the segment asks for the server's completion event: the server takes requests in
      // order, so once it has read that part it has read every one before it.
      auto clamped = [&](const std::array<int, 4>& r)
      {
        const int x = std::clamp(r[0], 0, w), y = std::clamp(r[1], 0, h);
        return std::array<int, 4>{x, y, std::clamp(r[0] + r[2], 0, w) - x, std::clamp(r[1] + r[3], 0, h) - y};
      };
      size_t last = rects.size();
      for (size_t i = 0; i < rects.size(); ++i)
        if (const auto c = clamped(rects[i]); c[2] > 0 && c[3] > 0) last = i;
      for (size_t i = 0; i < rects.size(); ++i)
      {
        const auto [x, y, rw, rh] = clamped(rects[i]);
        if (rw <= 0 || rh <= 0) continue;
        if (mShared.puts)
        {
          // The server reads the pixels when it gets to the request.
          const bool completion = i == last;
          XShmPutImage(mDisplay, mWindow, mGC, image, x, y, x, y, static_cast<unsigned>(rw), static_cast<unsigned>(rh),
                       completion ? True : False);
          if (completion) ++mShared.putsInFlight;
        }
        else
          XPutImage(mDisplay, mWindow, mGC, image, x, y, x, y, static_cast<unsigned>(rw), static_cast<unsigned>(rh));
        mPixelsShown += static_cast<double>(rw) * rh;
      }
      image->data = nullptr; // the surface's, not the image's
      image->obdata = nullptr;
      XDestroyImage(image);
      XFlush(mDisplay);
      return;
    }
  }
  cairo_t* cr = cairo_create(mWindowSurface);
  cairo_set_source_surface(cr, mSurface, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(mWindowSurface);
  XFlush(mDisplay);
  mPixelsShown += static_cast<double>(w) * h;
}

void IGraphicsX11::EndFrame()
{
  IGraphicsCairo::EndFrame();
  const double s = GetDrawScale();
  mPresentRects.clear();
  for (const IRECT& r : GetFrameRegion())
  {
    const int l = static_cast<int>(std::lround(r.L * s)), t = static_cast<int>(std::lround(r.T * s));
    mPresentRects.push_back(
        {l, t, static_cast<int>(std::lround(r.R * s)) - l, static_cast<int>(std::lround(r.B * s)) - t});
  }
  CopyScrolledAreas(mPresentRects);
  Present(mPresentRects);
  ++mFramesShown;
}

void IGraphicsX11::CopyScrolledAreas(std::vector<std::array<int, 4>>& present)
{
  const std::vector<IFrameScroll>& scrolls = GetFrameScrolls();
  if (scrolls.empty() || !mWindowSurface) return;
  if (!mDirectUpload) return; // the whole surface goes to the window
  WaitForCopies();
  if (!mCopiesAnswered)
  {
    for (const IFrameScroll& m : scrolls)
      present.push_back({m.x, m.y, m.w, m.h});
    return;
  }
  if (!mCopyGC)
  {
    XGCValues values{};
    values.graphics_exposures = True;
    mCopyGC = XCreateGC(mDisplay, mWindow, GCGraphicsExposures, &values);
  }
  for (const IFrameScroll& m : scrolls)
  {
    // Parts lost to an exposure hold no picture yet: what the copy moves of them is shown again too.
    for (const auto& e : mExposed)
    {
      const int l = std::max(e[0], m.x), r = std::min(e[0] + e[2], m.x + m.w);
      const int t = std::max(e[1] - m.rows, m.y), b = std::min(e[1] + e[3] - m.rows, m.y + m.h);
      if (l < r && t < b) present.push_back({l, t, r - l, b - t});
    }
    XCopyArea(mDisplay, mWindow, mWindow, mCopyGC, m.x, m.y + m.rows, static_cast<unsigned>(m.w),
              static_cast<unsigned>(m.h - m.rows), m.x, m.y);
    mCopiesInFlight.push_back({{m.x, m.y, m.w, m.h}, m.rows});
  }
}

bool IGraphicsX11::HandleCopyEvent(const void* event)
{
  const XEvent& e = *static_cast<const XEvent*>(event);
  bool answered = false;
  if (e.type == GraphicsExpose && e.xgraphicsexpose.drawable == mWindow)
  {
    mExposed.push_back({e.xgraphicsexpose.x, e.xgraphicsexpose.y, e.xgraphicsexpose.width, e.xgraphicsexpose.height});
    answered = e.xgraphicsexpose.count == 0;
  }
  else if (e.type == NoExpose && e.xnoexpose.drawable == mWindow)
    answered = true;
  else
    return false;
  if (answered && !mCopiesInFlight.empty())
  {
    // An exposure not yet shown again may have come before the copy: the copy moved its empty pixels up.
    const Copy c = mCopiesInFlight.front();
    mCopiesInFlight.erase(mCopiesInFlight.begin());
    const size_t n = mExposed.size();
    for (size_t i = 0; i < n; ++i)
    {
      const auto ex = mExposed[i];
      const int l = std::max(ex[0], c.rect[0]), r = std::min(ex[0] + ex[2], c.rect[0] + c.rect[2]);
      const int t = std::max(ex[1] - c.rows, c.rect[1]), b = std::min(ex[1] + ex[3] - c.rows, c.rect[1] + c.rect[3]);
      if (l < r && t < b) mExposed.push_back({l, t, r - l, b - t});
    }
  }
  return true;
}

void IGraphicsX11::WaitForCopies()
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSharedPutWaitMs);
  auto isAnswer = [](Display*, XEvent* e, XPointer window)
  {
    const auto w = reinterpret_cast<Window>(window);
    return static_cast<Bool>((e->type == GraphicsExpose && e->xgraphicsexpose.drawable == w) ||
                             (e->type == NoExpose && e->xnoexpose.drawable == w));
  };
  while (!mCopiesInFlight.empty() && !mWindowGone)
  {
    XEvent e;
    if (XCheckIfEvent(mDisplay, &e, isAnswer, reinterpret_cast<XPointer>(mWindow)))
    {
      HandleCopyEvent(&e);
      continue;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0)
    {
      mCopiesAnswered = false;
      mCopiesInFlight.clear();
      break;
    }
    pollfd fd{ConnectionNumber(mDisplay), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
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

namespace
{
// The code point a key symbol types, for a connection without an input method: Latin-1 symbols are their code
// points, and those from 0x1000100 on carry one (how layouts give U+2212, the minus sign, and how xdotool types
// what no key shows).
uint32_t CodePointOfKeySym(KeySym sym)
{
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return static_cast<uint32_t>(sym);
  if (sym >= 0x1000100 && sym <= 0x110FFFF) return static_cast<uint32_t>(sym - 0x1000000);
  return 0;
}

std::string Utf8(uint32_t cp)
{
  std::string s;
  if (cp < 0x80)
    s += static_cast<char>(cp);
  else if (cp < 0x800)
  {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  else if (cp < 0x10000)
  {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  else
  {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

xcb_get_input_focus_reply_t CurrentFocus(xcb_connection_t* c)
{
  xcb_get_input_focus_reply_t focus{};
  if (xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr))
  {
    focus = *r;
    free(r);
  }
  return focus;
}

// The requests below come back checked: a window that went meanwhile is an answer, never a call of the process's
// error handler (a host's, or Xlib's, which ends the process).
bool IsShown(xcb_connection_t* c, xcb_window_t w)
{
  xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  const bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  free(r);
  return viewable;
}

// w and the windows that hold it, nearest first, without the root; empty when w is gone.
std::vector<xcb_window_t> WindowAndAncestors(xcb_connection_t* c, xcb_window_t w)
{
  std::vector<xcb_window_t> chain;
  for (int depth = 0; depth < 64 && w != XCB_NONE; ++depth)
  {
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!r) return {};
    const bool top = r->parent == XCB_NONE || r->parent == r->root;
    const xcb_window_t root = r->root, parent = r->parent;
    free(r);
    if (w == root) break;
    chain.push_back(w);
    if (top) break;
    w = parent;
  }
  return chain;
}

bool IsWithin(xcb_connection_t* c, xcb_window_t w, xcb_window_t ancestor)
{
  const std::vector<xcb_window_t> chain = WindowAndAncestors(c, w);
  return std::find(chain.begin(), chain.end(), ancestor) != chain.end();
}

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name)
{
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  free(r);
  return atom;
}

// Whether w lies in a top-level window of this process: the nearest window up from it that names a process
// (_NET_WM_PID, as toolkits set it on their top-level windows) names this one.
bool IsOwnWindow(xcb_connection_t* c, xcb_window_t w)
{
  const xcb_atom_t pidAtom = InternAtom(c, "_NET_WM_PID");
  if (pidAtom == XCB_ATOM_NONE) return false;
  for (const xcb_window_t window : WindowAndAncestors(c, w))
  {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    const bool named = r && r->format == 32 && xcb_get_property_value_length(r) == 4;
    const uint32_t pid = named ? *static_cast<const uint32_t*>(xcb_get_property_value(r)) : 0;
    free(r);
    if (named) return pid == static_cast<uint32_t>(getpid());
  }
  return false;
}

// Whether window w lists protocol among its WM_PROTOCOLS.
bool SpeaksProtocol(xcb_connection_t* c, xcb_window_t w, xcb_atom_t protocols, xcb_atom_t protocol)
{
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, protocols, XCB_ATOM_ATOM, 0, 64), nullptr);
  bool found = false;
  if (r && r->format == 32)
  {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    const int n = xcb_get_property_value_length(r) / 4;
    found = std::find(atoms, atoms + n, protocol) != atoms + n;
  }
  free(r);
  return found;
}
} // namespace

unsigned long IGraphicsX11::ManagedTopLevel() const
{
  // A window manager marks each window it manages with WM_STATE; the editor's own top-level window is one of them.
  xcb_connection_t* c = XGetXCBConnection(mDisplay);
  const xcb_atom_t wmState = InternAtom(c, "WM_STATE");
  if (wmState == XCB_ATOM_NONE) return 0;
  for (const xcb_window_t w : WindowAndAncestors(c, static_cast<xcb_window_t>(mWindow)))
  {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
    const bool managed = r && r->type != XCB_ATOM_NONE;
    free(r);
    if (managed) return w;
  }
  return 0;
}

void IGraphicsX11::OnXError(unsigned long resource, int code, int request, int minor)
{
  // The window (or the host's that held it) went: the editor stops drawing. What it still had on its way fails the
  // same way and needs no word.
  if ((code == BadWindow || code == BadDrawable) && resource != 0 && (resource == mWindow || resource == mParent))
    mWindowGone = true;
  if (mWindowGone) return;
  char text[160] = {};
  XGetErrorText(mDisplay, code, text, sizeof(text));
  std::fprintf(stderr, "Korlin4 editor: X error %s (request %d.%d, resource 0x%lx)\n", text, request, minor, resource);
}

void IGraphicsX11::WatchAncestors()
{
  xcb_connection_t* c = XGetXCBConnection(mDisplay);
  const std::vector<xcb_window_t> chain = WindowAndAncestors(c, static_cast<xcb_window_t>(mWindow));
  // Checked: a window of the host's that went meanwhile is no error of the editor's.
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  for (size_t i = 1; i < chain.size(); ++i)
    if (std::find(mAncestors.begin(), mAncestors.end(), chain[i]) == mAncestors.end())
      free(xcb_request_check(c, xcb_change_window_attributes_checked(c, chain[i], XCB_CW_EVENT_MASK, &mask)));
  mAncestors.assign(chain.begin() + (chain.empty() ? 0 : 1), chain.end());
  mAncestorsStale = false;
  mViewableStale = true;
}

void IGraphicsX11::UpdateViewable()
{
  mViewableStale = false;
  const bool viewable = IsShown(XGetXCBConnection(mDisplay), static_cast<xcb_window_t>(mWindow));
  // Frames skipped while hidden: what the window shows again is drawn whole.
  if (viewable && !mViewable) RequestFullRedraw();
  mViewable = viewable;
}

bool IGraphicsX11::AnswersPressInWindow(unsigned long focus)
{
  xcb_connection_t* c = XGetXCBConnection(mDisplay);
  xcb_query_pointer_reply_t* p =
      xcb_query_pointer_reply(c, xcb_query_pointer(c, static_cast<xcb_window_t>(mWindow)), nullptr);
  const bool inside =
      p && p->same_screen && p->win_x >= 0 && p->win_y >= 0 && p->win_x < WindowWidth() && p->win_y < WindowHeight();
  free(p);
  return inside && IsWithin(c, static_cast<xcb_window_t>(focus), static_cast<xcb_window_t>(DialogParentWindow()));
}

bool IGraphicsX11::TakeFocus(bool byUser)
{
  xcb_connection_t* c = XGetXCBConnection(mDisplay);
  const xcb_window_t self = static_cast<xcb_window_t>(mWindow);
  const xcb_get_input_focus_reply_t before = CurrentFocus(c);
  if (before.focus == self) return true;
  // Unasked (a box the plug-in shows from its idle work), the focus is taken only from no window in particular or
  // from a window of the host's: one in the window that holds the editor, or in another window of this process
  // (a host's main window, where it keeps the focus without a window manager).
  if (!byUser && before.focus != XCB_NONE && before.focus != XCB_INPUT_FOCUS_POINTER_ROOT &&
      !IsWithin(c, before.focus, static_cast<xcb_window_t>(DialogParentWindow())) && !IsOwnWindow(c, before.focus))
    return false;
  // The server's time of now, not the click's: a window manager focuses the host's window for the same click, and
  // the host's toolkit answers it with the click's time, a moment after the editor asked (same thread, another
  // connection). Stamped so, that answer comes too late to undo this.
  if (xcb_generic_error_t* error =
          xcb_request_check(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, self, XCB_CURRENT_TIME)))
  {
    free(error);
    mFocusRetryOnShow = true; // not shown yet
    return false;
  }
  if (CurrentFocus(c).focus != self) return false; // a change with a later time had come first
  if (!mFocusTaken)
  {
    mFocusReturn = before.focus;
    mFocusReturnRevert = before.revert_to;
  }
  mFocusTaken = true;
  return true;
}

void IGraphicsX11::ReturnFocus()
{
  mFocusTaken = false;
  xcb_connection_t* c = XGetXCBConnection(mDisplay);
  const xcb_window_t self = static_cast<xcb_window_t>(mWindow);
  if (CurrentFocus(c).focus != self) return; // moved on since: whoever moved it decided
  const auto managed = static_cast<xcb_window_t>(ManagedTopLevel());
  if (managed == self) return; // the editor's own top-level window: the focus is where the window manager put it
  auto target = static_cast<xcb_window_t>(mFocusReturn);
  uint8_t revert = static_cast<uint8_t>(mFocusReturnRevert);
  // The window that had it, unless it went, or it lies outside the window the window manager made active for the
  // input that took the focus (its own change then came too late to count), or it is another editor's (it held the
  // focus for an entry, menu or box of its own, which lost it to this one).
  const bool back = target != XCB_NONE && target != XCB_INPUT_FOCUS_POINTER_ROOT && IsShown(c, target) &&
                    (!managed || IsWithin(c, target, managed)) &&
                    !XConnectionWatch::IsOtherEditorsWindow(target, *this);
  if (!back)
  {
    revert = XCB_INPUT_FOCUS_PARENT;
    target = XCB_INPUT_FOCUS_POINTER_ROOT;
    if (managed && IsShown(c, managed))
    {
      const xcb_atom_t protocols = InternAtom(c, "WM_PROTOCOLS"), takeFocus = InternAtom(c, "WM_TAKE_FOCUS");
      if (SpeaksProtocol(c, managed, protocols, takeFocus))
      {
        // It puts the focus on a window of its own choice (a toolkit's focus window).
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = managed;
        m.type = protocols;
        m.data.data32[0] = takeFocus;
        m.data.data32[1] = XCB_CURRENT_TIME;
        if (xcb_generic_error_t* error = xcb_request_check(
                c, xcb_send_event_checked(c, 0, managed, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m))))
          free(error);
        else
          return;
      }
      target = managed;
    }
  }
  if (xcb_generic_error_t* error =
          xcb_request_check(c, xcb_set_input_focus_checked(c, revert, target, XCB_CURRENT_TIME)))
  {
    free(error);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME); // it went just now
  }
  xcb_flush(c);
}

void IGraphicsX11::UpdateKeys(bool pollKeys)
{
  if (!mDisplay || !mWindow || mWindowGone) return;
  const bool want = WantsKeys();
  const bool byUser = std::exchange(mUserInput, false);
  if (want != mKeySession)
  {
    mKeySession = want;
    mFocusWanted = want;
    if (mInputContext && want)
      XSetICFocus(mInputContext);
    else if (mInputContext)
      XUnsetICFocus(mInputContext);
  }
  if (!want) mFocusWanted = false;
  if (!want && pollKeys && !mKeysDown.empty())
  {
    // A key whose release went elsewhere (to a grab) is up all the same.
    char keys[32] = {};
    XQueryKeymap(mDisplay, keys);
    std::erase_if(mKeysDown, [&keys](unsigned code) { return code > 255 || !(keys[code / 8] & (1 << (code % 8))); });
  }
  const bool hold = want || !mKeysDown.empty();
  if (hold != mKeysSelected)
  {
    XSelectInput(mDisplay, mWindow, hold ? kEventMask | kKeyMask : kEventMask);
    mKeysSelected = hold;
  }
  if (mFocusWanted)
  {
    mFocusWanted = false;
    TakeFocus(byUser);
  }
  if (!hold && mFocusTaken) ReturnFocus();
  XFlush(mDisplay);
}

std::string IGraphicsX11::KeyText(void* keyEvent, unsigned long& keySym)
{
  XKeyEvent& key = *static_cast<XKeyEvent*>(keyEvent);
  char buf[64] = {};
  KeySym sym = 0;
  if (mInputContext)
  {
    Status status = 0;
    int n = Xutf8LookupString(mInputContext, &key, buf, sizeof(buf), &sym, &status);
    std::string text;
    if (status == XBufferOverflow)
    {
      text.resize(static_cast<size_t>(n));
      n = Xutf8LookupString(mInputContext, &key, text.data(), n, &sym, &status);
      text.resize(static_cast<size_t>(std::max(n, 0)));
    }
    else
      text.assign(buf, static_cast<size_t>(std::max(n, 0)));
    keySym = sym;
    return status == XLookupChars || status == XLookupBoth ? text : std::string();
  }
  const int n = XLookupString(&key, buf, sizeof(buf) - 1, &sym, nullptr);
  keySym = sym;
  if (const uint32_t cp = CodePointOfKeySym(sym)) return Utf8(cp);
  // The keypad's digits and signs, which XLookupString gives as text.
  if (n == 1 && buf[0] >= 0x20 && buf[0] < 0x7F) return std::string(buf, 1);
  return std::string();
}

void IGraphicsX11::OnKeyPress(void* keyEvent)
{
  XKeyEvent& key = *static_cast<XKeyEvent*>(keyEvent);
  // Its release comes here too, whatever the press does.
  if (std::find(mKeysDown.begin(), mKeysDown.end(), key.keycode) == mKeysDown.end()) mKeysDown.push_back(key.keycode);
  if (!WantsKeys()) return; // a press while only releases were awaited: it belongs to nobody
  unsigned long sym = 0;
  const std::string text = KeyText(&key, sym);
  const unsigned state = key.state;
  const IMouseMod mod(false, false, (state & ShiftMask) != 0, (state & ControlMask) != 0, (state & Mod1Mask) != 0);
  if (mod.C && (sym == XK_v || sym == XK_V) && TextEntryTakesKeys())
  {
    RequestPaste(XInternAtom(mDisplay, "CLIPBOARD", False), key.time);
    return;
  }
  static const struct
  {
    KeySym sym;
    EKey key;
  } kKeys[] = {
      {XK_BackSpace, EKey::Backspace},
      {XK_Delete, EKey::Delete},
      {XK_KP_Delete, EKey::Delete},
      {XK_Return, EKey::Return},
      {XK_KP_Enter, EKey::Return},
      {XK_Escape, EKey::Escape},
      {XK_Left, EKey::Left},
      {XK_KP_Left, EKey::Left},
      {XK_Right, EKey::Right},
      {XK_KP_Right, EKey::Right},
      {XK_Up, EKey::Up},
      {XK_KP_Up, EKey::Up},
      {XK_Down, EKey::Down},
      {XK_KP_Down, EKey::Down},
      {XK_Home, EKey::Home},
      {XK_KP_Home, EKey::Home},
      {XK_End, EKey::End},
      {XK_KP_End, EKey::End},
      {XK_Page_Up, EKey::PageUp},
      {XK_KP_Page_Up, EKey::PageUp},
      {XK_Page_Down, EKey::PageDown},
      {XK_KP_Page_Down, EKey::PageDown},
  };
  for (const auto& k : kKeys)
    if (sym == k.sym)
    {
      OnKeyDown(k.key, std::string(), mod);
      return;
    }
  if (mod.C && ((sym >= XK_a && sym <= XK_z) || (sym >= XK_A && sym <= XK_Z)))
    OnKeyDown(EKey::Char, std::string(1, static_cast<char>(sym | 0x20)), mod); // Ctrl+A and such
  else if (!text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F)
    OnKeyDown(EKey::Char, text, mod);
}

void IGraphicsX11::EndHeldRelease()
{
  if (mHeldRelease) std::erase(mKeysDown, mHeldRelease->code);
  mHeldRelease.reset();
}

void IGraphicsX11::RequestPaste(unsigned long selection, unsigned long time)
{
  const Atom utf8 = XInternAtom(mDisplay, "UTF8_STRING", False);
  mPaste =
      PasteRequest{selection, utf8, time, std::chrono::steady_clock::now() + std::chrono::milliseconds(kPasteWaitMs)};
  XConvertSelection(mDisplay, selection, utf8, XInternAtom(mDisplay, "KORLIN4_PASTE", False), mWindow, time);
  XFlush(mDisplay);
}

void IGraphicsX11::OnSelectionNotify(const void* event)
{
  const XSelectionEvent& answer = static_cast<const XEvent*>(event)->xselection;
  if (!mPaste || answer.requestor != mWindow || answer.selection != mPaste->selection ||
      answer.target != mPaste->target)
    return;
  const Atom utf8 = XInternAtom(mDisplay, "UTF8_STRING", False);
  if (answer.property == None)
  {
    // No UTF-8 from this owner: Latin-1 text then, as older programs keep it.
    if (mPaste->target == utf8)
    {
      mPaste->target = XA_STRING;
      XConvertSelection(mDisplay, mPaste->selection, XA_STRING, XInternAtom(mDisplay, "KORLIN4_PASTE", False), mWindow,
                        mPaste->time);
      XFlush(mDisplay);
    }
    else
      mPaste.reset();
    return;
  }
  mPaste.reset();
  Atom type = None;
  int format = 0;
  unsigned long length = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(mDisplay, mWindow, answer.property, 0, kPasteMaxBytes / 4, False, AnyPropertyType, &type,
                         &format, &length, &after, &data) != Success)
    return;
  std::string text;
  if (data && format == 8 && (type == utf8 || type == XA_STRING))
    text.assign(reinterpret_cast<const char*>(data), length);
  if (data) XFree(data);
  // A transfer in parts (INCR) is for more than an entry ever holds: refused. Deleting the property would start
  // it; left alone, the owner gives up.
  if (type == XInternAtom(mDisplay, "INCR", False)) return;
  XDeleteProperty(mDisplay, mWindow, answer.property);
  // Longer than was read: taken only when its first line, all an entry takes, ends within it.
  if (after > 0 && text.find_first_of("\r\n") == std::string::npos) return;
  if (type == XA_STRING)
  {
    std::string latin1;
    latin1.swap(text);
    for (const char c : latin1)
      text += Utf8(static_cast<unsigned char>(c));
  }
  PasteIntoTextEntry(text);
}

void IGraphicsX11::HandleEvent(void* ev)
{
  XEvent& e = *static_cast<XEvent*>(ev);
  if (mSharedCompletionEvent && e.type == mSharedCompletionEvent)
  {
    // A segment let go of since has nothing left to wait for.
    if (reinterpret_cast<const XShmCompletionEvent&>(e).shmseg == mShared.xid && mShared.putsInFlight > 0)
      --mShared.putsInFlight;
    return;
  }
  if (HandleCopyEvent(&e)) return;
  const float s = GetDrawScale();
  switch (e.type)
  {
  case Expose:
    // The surface still holds the picture: the window gets it back without drawing anything.
    mExposed.push_back({e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height});
    // Shown now: the focus that could not be given to it before can be.
    if (std::exchange(mFocusRetryOnShow, false) && WantsKeys()) mFocusWanted = true;
    break;
  case ConfigureNotify:
    if (e.xconfigure.window == mWindow)
      OnWindowConfigured(e.xconfigure.width, e.xconfigure.height, e.xconfigure.send_event != 0);
    break;
  case ClientMessage:
    if (static_cast<unsigned long>(e.xclient.data.l[0]) == mDeleteAtom) mClosed = true;
    break;
  case MapNotify:
  case UnmapNotify:
    mViewableStale = true;
    break;
  case ReparentNotify:
    mAncestorsStale = true;
    break;
  case DestroyNotify:
    if (e.xdestroywindow.window == mWindow || (mParent && e.xdestroywindow.window == mParent))
      mWindowGone = true;
    else
      mAncestorsStale = true; // a window manager's frame, say, once it let go of the window
    break;
  case ButtonPress:
  {
    const float x = e.xbutton.x / s, y = e.xbutton.y / s;
    const int b = static_cast<int>(e.xbutton.button);
    mUserInput = true;
    // A press into the editor while it takes keys brings the focus back to it, if it went elsewhere.
    if (WantsKeys()) mFocusWanted = true;
    if (b == 4 || b == 5)
    {
      // Button 4 is the wheel turned away from the user: a positive notch.
      OnMouseWheel(x, y, ModFromState(e.xbutton.state, 0, 0), b == 4 ? 1.f : -1.f);
      break;
    }
    // The middle button pastes the primary selection (what was last selected anywhere) into the entry under it.
    if (b == 2 && TextEntryTakesKeys() && GetTextEntryRect().Contains(x, y)) RequestPaste(XA_PRIMARY, e.xbutton.time);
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
    mUserInput = true;
    // So does its release: the host's toolkit may have answered the window manager's focus for the press since.
    if (WantsKeys()) mFocusWanted = true;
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
    // A press of the key just released, at the same moment: a repeat of a key still held.
    if (mHeldRelease && mHeldRelease->code == e.xkey.keycode && mHeldRelease->time == e.xkey.time)
      mHeldRelease.reset();
    else
      EndHeldRelease();
    mUserInput = true;
    OnKeyPress(&e.xkey);
    break;
  case KeyRelease:
    EndHeldRelease();
    if (mDetectableRepeat)
      std::erase(mKeysDown, e.xkey.keycode);
    else
      mHeldRelease = HeldRelease{e.xkey.keycode, e.xkey.time, std::chrono::steady_clock::now()};
    break;
  case FocusOut:
  {
    // Someone else moved the focus (a click in the host's window or another editor, the window manager, also
    // while it holds the keyboard): it stays where they put it, the releases of keys held meanwhile go there, and
    // an open entry ends as a click outside it ends it, so that no key typed elsewhere reaches it. The grab of
    // the keyboard alone moves nothing.
    if ((e.xfocus.mode != NotifyNormal && e.xfocus.mode != NotifyWhileGrabbed) ||
        (e.xfocus.detail != NotifyAncestor && e.xfocus.detail != NotifyNonlinear))
      break;
    const xcb_window_t focus = CurrentFocus(XGetXCBConnection(mDisplay)).focus;
    if (focus == static_cast<xcb_window_t>(mWindow)) break;
    mFocusTaken = false;
    mKeysDown.clear();
    mHeldRelease.reset();
    // A window manager that focuses the top-level window clicked, and the host's toolkit passing that on to a
    // window of its own, answer a press into the editor: the focus comes back. Elsewhere, the keyboard went.
    if (WantsKeys() && AnswersPressInWindow(focus))
      mFocusWanted = mUserInput = true;
    else
      OnKeyboardFocusLost();
    break;
  }
  case EnterNotify:
    // The pointer back in the editor while it takes keys: the keyboard comes with it (window managers that focus
    // the window under the pointer give it to the host's window, or another's, on the way).
    if (e.xcrossing.mode == NotifyNormal && WantsKeys())
    {
      mFocusWanted = true;
      mUserInput = true;
    }
    break;
  case SelectionNotify:
    OnSelectionNotify(&e);
    break;
  case MappingNotify:
    // The keyboard's layout changed (xdotool maps a spare key to type what no key shows).
    if (e.xmapping.request != MappingPointer) XRefreshKeyboardMapping(&e.xmapping);
    break;
  default:
    break;
  }
}

void IGraphicsX11::OnWindowConfigured(int width, int height, bool synthetic)
{
  // Whatever the editor makes of it, the window shows new pixels.
  RequestFullRedraw();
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
  if (!mDisplay) return false;
  if (mWindowGone)
  {
    // Read and dropped, so that a host watching the connection is not woken again and again.
    while (XPending(mDisplay))
    {
      XEvent e;
      XNextEvent(mDisplay, &e);
    }
    return false;
  }
  if (mClosed) return false;
  UpdateKeys(false);
  while (XPending(mDisplay) && !mClosed && !mWindowGone)
  {
    XEvent e;
    XNextEvent(mDisplay, &e);
    // The input method takes the keys of a sequence it composes.
    if (mInputContext && XFilterEvent(&e, None))
    {
      continue;
    }
    HandleEvent(&e);
    // A press or key that opened or closed a menu, entry or box changes who gets the next key at once.
    UpdateKeys(false);
  }
  if (mWindowGone) return PumpEvents();
  // A repeat's press follows its release at once; a release alone for a while was the key let go.
  if (mHeldRelease && std::chrono::steady_clock::now() - mHeldRelease->seen >= std::chrono::milliseconds(kRepeatPairMs))
    EndHeldRelease();
  if (mAncestorsStale) WatchAncestors();
  if (mViewableStale) UpdateViewable();
  // An owner that never answers, or an entry closed meanwhile: a late answer goes nowhere.
  if (mPaste && (!GetTextEntryShowing() || std::chrono::steady_clock::now() > mPaste->deadline)) mPaste.reset();
  ProcessQueuedCalls();
  ProcessTimers();
  ServiceDialogs();
  UpdateKeys(true);
  const auto now = std::chrono::steady_clock::now();
  const auto frame = std::chrono::microseconds(1000000 / std::max(1, FPS()));
  // Nothing is drawn while nothing can be seen (a host hides its window and keeps the editor).
  if (mViewable && !mWindowGone && now - mLastFrame >= frame)
  {
    mLastFrame = now;
    // Every frame asks the controls what changed; one in which nothing did draws and sends nothing.
    Draw();
    if (mFramesShown > 0) Present(mExposed);
    mExposed.clear();
  }
  return !mClosed && !mWindowGone;
}

unsigned long IGraphicsX11::DialogParentWindow() const
{
  // The top-level window that holds the editor (the host's, when embedded): window managers keep a chooser above
  // the window it names, and only a top-level one counts.
  if (!mDisplay || !mWindow) return 0;
  Window w = mWindow;
  for (int depth = 0; depth < 64; ++depth)
  {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(mDisplay, w, &root, &parent, &children, &n)) break;
    if (children) XFree(children);
    if (!parent || parent == root) return w;
    w = parent;
  }
  return mWindow;
}

void IGraphicsX11::RaiseFileDialog(long pid)
{
  if (!mDisplay || pid <= 0) return;
  const Atom pidAtom = XInternAtom(mDisplay, "_NET_WM_PID", True);
  if (pidAtom == 0) return;
  const Window root = DefaultRootWindow(mDisplay);
  auto ownedByPid = [&](Window w)
  {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    bool match = false;
    if (XGetWindowProperty(mDisplay, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left, &data) ==
            Success &&
        data && format == 32 && n == 1)
      match = static_cast<long>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    XWindowAttributes attributes{};
    return match && XGetWindowAttributes(mDisplay, w, &attributes) && attributes.map_state == IsViewable;
  };
  // The chooser's shown window: a child of the root, or of the frame a window manager put around it.
  Window found = 0, top = 0;
  Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(mDisplay, root, &rootReturn, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n && !found; ++i)
  {
    if (ownedByPid(children[i]))
    {
      found = top = children[i];
      break;
    }
    Window r = 0, p = 0, *inner = nullptr;
    unsigned int m = 0;
    if (!XQueryTree(mDisplay, children[i], &r, &p, &inner, &m)) continue;
    for (unsigned int j = 0; j < m && !found; ++j)
      if (ownedByPid(inner[j]))
      {
        found = inner[j];
        top = children[i];
      }
    if (inner) XFree(inner);
  }
  if (children) XFree(children);
  if (!found) return;
  XRaiseWindow(mDisplay, top);
  // A window manager raises and focuses on request only.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = found;
  e.xclient.message_type = XInternAtom(mDisplay, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1; // from an application
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(mDisplay, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(mDisplay);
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
