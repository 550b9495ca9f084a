// The X11 back end on a private Xvfb server: the window opens, a click sent with xdotool reaches the control,
// and a screenshot of the window shows what was drawn; a window destroyed under the editor, or its connection lost,
// ends the editor's drawing and never the process, and X errors of other connections still reach the handlers that
// were there before. Skipped where Xvfb or xdotool cannot be started.

#include "IGraphicsTestSupport.h"
#include "PrivateXServer.h"
#include "X11TestSupport.h"
#include "platform/igraphics/IGraphicsFactory.h"
#include "platform/igraphics/IGraphicsX11.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, ...) that clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
pid_t Spawn(std::vector<std::string> args)
{
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

TEST(X11Window, ClickReachesControlAndScreenshotShowsIt)
{
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", server.Name().c_str(), 1);

  RecordingDelegate dlg;
  int presses = 0;
  dlg.mMakeGraphicsFunc = [&dlg] { return MakeGraphics(dlg, 200, 120, 60, 1.f); };
  dlg.mLayoutFunc = [&](IGraphics* g) {
    g->AttachControl(new IPanelControl(g->GetBounds(), IColor(255, 148, 28, 18)));
    auto* button = new LogControl(IRECT(50, 30, 150, 90), dlg.log, "button");
    g->AttachControl(button);
    g->AttachControl(new IPanelControl(IRECT(50, 30, 150, 90), IColor(255, 40, 200, 90)));
  };
  SetGraphicsBackend(EGraphicsBackend::X11);
  auto* window = dynamic_cast<IGraphicsX11*>(dlg.OpenUI());
  SetGraphicsBackend(EGraphicsBackend::Offscreen);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->IsContextReady());
  window->RunLoop(nullptr, 20, nullptr, 0.3); // mapped and drawn

  const pid_t xdo = Spawn({"xdotool", "mousemove", "--window", std::to_string(window->GetWindowId()), "100", "60",
                           "click", "1"});
  if (!xdo)
  {
    dlg.CloseUI();
    GTEST_SKIP() << "xdotool is not installed";
  }
  for (int i = 0; i < 150 && presses == 0; ++i)
  {
    window->RunLoop(nullptr, 20, nullptr, 0.02);
    for (const auto& entry : dlg.log) presses += entry == "button:down";
  }
  int status = 0;
  waitpid(xdo, &status, 0);
  window->RunLoop(nullptr, 20, nullptr, 0.1);
  EXPECT_EQ(presses, 1);
  EXPECT_NE(std::find(dlg.log.begin(), dlg.log.end(), "button:up"), dlg.log.end());

  // Screenshot through the server.
  XImage* shot = XGetImage(window->GetDisplay(), window->GetWindowId(), 0, 0, 200, 120, AllPlanes, ZPixmap);
  ASSERT_NE(shot, nullptr);
  const unsigned long inside = XGetPixel(shot, 100, 60), outside = XGetPixel(shot, 10, 10);
  XDestroyImage(shot);
  EXPECT_EQ((inside >> 16) & 0xFF, 40u);
  EXPECT_EQ((inside >> 8) & 0xFF, 200u);
  EXPECT_EQ((outside >> 16) & 0xFF, 148u);
  dlg.CloseUI();
}

TEST(X11Window, NoServerMeansNoContext)
{
  const char* saved = std::getenv("DISPLAY");
  const std::string keep = saved ? saved : "";
  setenv("DISPLAY", ":987654", 1);
  RecordingDelegate dlg;
  IGraphicsX11 g(dlg, 100, 100);
  EXPECT_FALSE(g.OpenWindow(nullptr));
  EXPECT_FALSE(g.IsContextReady());
  if (saved) setenv("DISPLAY", keep.c_str(), 1); else unsetenv("DISPLAY");
}

// The size of the window as the X server has it.
std::pair<int, int> ServerSize(IGraphicsX11& window)
{
  XWindowAttributes a{};
  XGetWindowAttributes(window.GetDisplay(), window.GetWindowId(), &a);
  return {a.width, a.height};
}

TEST(X11Window, ResizeByTheWindowManagerLaysOutAndBeyondTheLimitsSnapsBack)
{
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", server.Name().c_str(), 1);

  RecordingDelegate dlg;
  int layouts = 0;
  dlg.mMakeGraphicsFunc = [&dlg] { return MakeGraphics(dlg, 300, 200, 60, 1.f, EditorSizeLimits{300, 600, 200, 400}); };
  dlg.mLayoutFunc = [&](IGraphics* g)
  {
    ++layouts;
    if (g->NControls() == 0)
    {
      g->AttachControl(new IPanelControl(g->GetBounds(), IColor(255, 148, 28, 18)));
      g->AttachCornerResizer(new ICornerResizerControl(g->GetBounds(), 16.f), EUIResizerMode::Size, true);
    }
    else
      g->GetControl(0)->SetTargetAndDrawRECTs(g->GetBounds());
  };
  SetGraphicsBackend(EGraphicsBackend::X11);
  auto* window = dynamic_cast<IGraphicsX11*>(dlg.OpenUI());
  SetGraphicsBackend(EGraphicsBackend::Offscreen);
  ASSERT_NE(window, nullptr);
  window->RunLoop(nullptr, 20, nullptr, 0.2);
  const int built = layouts;

  // As a window manager does it: the window changes, the editor follows.
  XResizeWindow(window->GetDisplay(), window->GetWindowId(), 450, 350);
  for (int i = 0; i < 100 && window->Width() != 450; ++i)
    window->RunLoop(nullptr, 20, nullptr, 0.02);
  EXPECT_EQ(window->Width(), 450);
  EXPECT_EQ(window->Height(), 350);
  EXPECT_GT(layouts, built);
  EXPECT_EQ(window->GetControl(0)->GetRECT().R, 450.f);
  window->RunLoop(nullptr, 20, nullptr, 0.1);
  XImage* shot = XGetImage(window->GetDisplay(), window->GetWindowId(), 440, 340, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ((XGetPixel(shot, 0, 0) >> 16) & 0xFF, 148u); // the panel reaches the new corner: no black margin
  XDestroyImage(shot);

  // Below the minimum: the editor keeps its minimum and the window is put back to it.
  XResizeWindow(window->GetDisplay(), window->GetWindowId(), 100, 100);
  for (int i = 0; i < 100 && ServerSize(*window) != std::pair<int, int>(300, 200); ++i)
    window->RunLoop(nullptr, 20, nullptr, 0.02);
  EXPECT_EQ(window->Width(), 300);
  EXPECT_EQ(window->Height(), 200);
  EXPECT_EQ(ServerSize(*window), (std::pair<int, int>(300, 200)));
  dlg.CloseUI();
}

TEST(X11Window, InsideAHostOnlyTheHostsOwnSizesResizeTheEditor)
{
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", server.Name().c_str(), 1);
  // The host: a connection of its own and the window it offers as parent.
  Display* host = XOpenDisplay(nullptr);
  ASSERT_NE(host, nullptr);
  const Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 700, 500, 0, 0, 0);
  XMapWindow(host, parent);
  XSync(host, False);

  struct Case
  {
    IGraphicsX11::ESizing sizing;
    bool synthetic;    // a client's ConfigureNotify (an XEmbed socket's reply) rather than the server's
    int width, height; // what the host does to the editor's window
    int editorW;       // the editor's width afterwards
  };
  const Case cases[] = {
      {IGraphicsX11::ESizing::HostWindow, false, 450, 350, 450},
      {IGraphicsX11::ESizing::HostWindow, false, 100, 100, 300}, // below the range: the editor keeps its least
      {IGraphicsX11::ESizing::HostWindow, true, 450, 350, 300},
      {IGraphicsX11::ESizing::HostCalls, false, 450, 350, 300},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.sizing) << " synthetic " << c.synthetic << " " << c.width);
    RecordingDelegate dlg;
    dlg.mMakeGraphicsFunc = [&dlg] {
      return MakeGraphics(dlg, 300, 200, 60, 1.f, EditorSizeLimits{300, 600, 200, 400});
    };
    IGraphicsX11* window = OpenEditorEmbedded(dlg, parent);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetSizing(), IGraphicsX11::ESizing::HostWindow);
    window->SetSizing(c.sizing);
    window->RunLoop(nullptr, 20, nullptr, 0.1);
    if (c.synthetic)
    {
      XEvent e{};
      e.xconfigure.type = ConfigureNotify;
      e.xconfigure.event = e.xconfigure.window = window->GetWindowId();
      e.xconfigure.width = c.width;
      e.xconfigure.height = c.height;
      XSendEvent(host, window->GetWindowId(), False, StructureNotifyMask, &e);
    }
    else
      XResizeWindow(host, window->GetWindowId(), static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
    XSync(host, False);
    for (int i = 0; i < 50 && window->Width() == 300; ++i)
      window->RunLoop(nullptr, 20, nullptr, 0.01);
    window->RunLoop(nullptr, 20, nullptr, 0.1);
    EXPECT_EQ(window->Width(), c.editorW);
    // What the host gave is known as the host's, so a wrapper does not ask it back.
    if (c.sizing == IGraphicsX11::ESizing::HostWindow && !c.synthetic && c.editorW == c.width)
    {
      EXPECT_EQ(window->HostGivenWidth(), c.width);
    }
    dlg.CloseUI();
  }
  XDestroyWindow(host, parent);
  XCloseDisplay(host);
}

// Wants a frame after every frame, as a playing analyser does.
class Animated : public IControl
{
public:
  explicit Animated(const IRECT& r) : IControl(r) {}
  void Draw(IGraphics& g) override
  {
    g.FillRect(IColor(255, ++mStep % 256, 90, 40), mRECT);
    SetDirty(false);
  }

private:
  int mStep = 0;
};

// Shared frames allowed again when a test that refuses them ends, however it ends.
struct AllowSharedFramesAgain
{
  ~AllowSharedFramesAgain() { IGraphicsX11::AllowSharedFrames(true); }
};

TEST(X11Window, AWindowGoneUnderTheEditorEndsItsDrawingAndTheEditorOpensAgain)
{
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", server.Name().c_str(), 1);
  Display* host = XOpenDisplay(nullptr);
  ASSERT_NE(host, nullptr);
  auto hostWindow = [&]
  {
    const Window w = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(host, w);
    XSync(host, False);
    return w;
  };

  enum class EGone
  {
    HostsWindowDestroyed,
    EditorsWindowDestroyed,
    ConnectionKilled, // as xkill does it to the editor's window
  };
  const AllowSharedFramesAgain allowAgain;
  for (const bool shared : {true, false})
    for (const EGone gone : {EGone::HostsWindowDestroyed, EGone::EditorsWindowDestroyed, EGone::ConnectionKilled})
    {
      SCOPED_TRACE(testing::Message() << (shared ? "frames shared, " : "frames copied, ") << static_cast<int>(gone));
      IGraphicsX11::AllowSharedFrames(shared);
      RecordingDelegate dlg;
      dlg.mMakeGraphicsFunc = [&dlg] { return MakeGraphics(dlg, 300, 200, 60, 1.f); };
      dlg.mLayoutFunc = [](IGraphics* g) { g->AttachControl(new Animated(g->GetBounds())); };
      const Window parent = hostWindow();
      IGraphicsX11* window = OpenEditorEmbedded(dlg, parent);
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(PumpUntil(*window, [&] { return window->FramesShown() > 2; }));

      if (gone == EGone::HostsWindowDestroyed)
        XDestroyWindow(host, parent);
      else if (gone == EGone::EditorsWindowDestroyed)
        XDestroyWindow(host, window->GetWindowId());
      else
        XKillClient(host, window->GetWindowId());
      XSync(host, False);
      EXPECT_TRUE(PumpUntil(*window, [&] { return window->WindowGone(); }));
      EXPECT_EQ(window->ConnectionLost(), gone == EGone::ConnectionKilled);
      const int64_t frames = window->FramesShown();
      window->RunLoop(nullptr, 20, nullptr, 0.1);
      EXPECT_FALSE(window->PumpEvents());
      EXPECT_EQ(window->FramesShown(), frames);
      dlg.CloseUI();

      const Window again = hostWindow();
      window = OpenEditorEmbedded(dlg, again);
      ASSERT_NE(window, nullptr);
      EXPECT_TRUE(PumpUntil(*window, [&] { return window->FramesShown() > 2; }));
      EXPECT_FALSE(window->WindowGone());
      dlg.CloseUI();
      XDestroyWindow(host, again);
      if (gone != EGone::HostsWindowDestroyed) XDestroyWindow(host, parent);
    }
  XCloseDisplay(host);
}

// The process's own handlers, as a host installs them before any editor opens.
std::vector<Display*> gErrorsSeen, gLostSeen;
int HostsErrorHandler(Display* display, XErrorEvent*)
{
  gErrorsSeen.push_back(display);
  return 0;
}
int HostsIOErrorHandler(Display* display)
{
  gLostSeen.push_back(display);
  return 0;
}

TEST(X11Window, ErrorsOfOtherConnectionsReachTheHandlersThatWereThereBefore)
{
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", server.Name().c_str(), 1);
  Display* host = XOpenDisplay(nullptr);
  ASSERT_NE(host, nullptr);
  gErrorsSeen.clear();
  gLostSeen.clear();
  XSetErrorHandler(HostsErrorHandler);
  XSetIOErrorHandler(HostsIOErrorHandler);

  RecordingDelegate dlg;
  dlg.mMakeGraphicsFunc = [&dlg] { return MakeGraphics(dlg, 300, 200, 60, 1.f); };
  SetGraphicsBackend(EGraphicsBackend::X11);
  auto* window = dynamic_cast<IGraphicsX11*>(dlg.OpenUI());
  SetGraphicsBackend(EGraphicsBackend::Offscreen);
  ASSERT_NE(window, nullptr);
  window->RunLoop(nullptr, 20, nullptr, 0.1);

  const Window noSuchWindow = 0x3FFFFF;
  XMapWindow(host, noSuchWindow);
  XSync(host, False);
  EXPECT_EQ(gErrorsSeen, std::vector<Display*>{host});
  // The editor's own errors stay with it: reported, and the window is still there.
  XMapWindow(window->GetDisplay(), noSuchWindow);
  XSync(window->GetDisplay(), False);
  EXPECT_EQ(gErrorsSeen.size(), 1u);
  EXPECT_TRUE(window->PumpEvents());

  // Another connection of the host's lost: its handler hears of it (and keeps the process alive, as it asks).
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XSetIOErrorExitHandler(
      other, [](Display*, void*) {}, nullptr);
  const Window otherWindow = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 10, 10, 0, 0, 0);
  XSync(other, False);
  XKillClient(host, otherWindow);
  XSync(host, False);
  XSync(other, False);
  EXPECT_EQ(gLostSeen, std::vector<Display*>{other});
  XCloseDisplay(other);
  EXPECT_TRUE(window->PumpEvents());

  // With the last editor closed, the host's handlers are the process's again.
  dlg.CloseUI();
  EXPECT_EQ(XSetErrorHandler(nullptr), HostsErrorHandler);
  EXPECT_EQ(XSetIOErrorHandler(nullptr), HostsIOErrorHandler);
  XCloseDisplay(host);
}
} // namespace
