// What the X11 window shows is the editor's surface, pixel for pixel, whether its frames reach the server through
// shared memory or as copies down the connection, before and after a resize, and while a picture scrolls by the
// server's copies of the window's own pixels (under another window that comes and goes); shared segments are
// marked for removal while in use and gone once the window closes; a window the host hides gets no frames, and shows
// the editor whole once shown again. Skipped where Xvfb cannot be started.

#include "IGraphicsTestSupport.h"
#include "PrivateXServer.h"
#include "SurfacePixels.h"
#include "X11TestSupport.h"
#include "platform/igraphics/IGraphicsFactory.h"
#include "platform/igraphics/IGraphicsX11.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, ...) that clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// A rectangle whose colour follows its step: each step redraws it alone, a part of the window.
class StepControl : public IControl
{
public:
  explicit StepControl(const IRECT& r) : IControl(r) {}
  void Draw(IGraphics& g) override { g.FillRect(IColor(255, (step * 37) % 256, 90, (step * 11) % 256), mRECT); }
  int step = 0;
};

// The window's pixels as the server has them, in the surface's layout (0xAARRGGBB, opaque).
std::vector<uint32_t> WindowPixels(IGraphicsX11& window, int w, int h)
{
  std::vector<uint32_t> out;
  XImage* shot = XGetImage(window.GetDisplay(), window.GetWindowId(), 0, 0, static_cast<unsigned>(w),
                           static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!shot) return out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out.push_back(0xFF000000u | static_cast<uint32_t>(XGetPixel(shot, x, y) & 0xFFFFFFu));
  XDestroyImage(shot);
  return out;
}

void ExpectWindowShowsSurface(IGraphicsX11& window)
{
  cairo_surface_t* s = window.GetSurface();
  ASSERT_NE(s, nullptr);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  std::vector<uint32_t> surface = SurfacePixels(window);
  for (uint32_t& p : surface)
    p |= 0xFF000000u; // the window has no alpha; every pixel of the editor is opaque
  const std::vector<uint32_t> shown = WindowPixels(window, w, h);
  ASSERT_EQ(shown.size(), surface.size());
  EXPECT_EQ(ComparePictures(shown, surface).pixels, 0u) << w << "x" << h;
}

struct Segment
{
  unsigned perms = 0; // with SHM_DEST once marked for removal
  size_t bytes = 0;
};

// The System V shared-memory segments this process made.
std::vector<Segment> OurSegments()
{
  std::vector<Segment> out;
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line); // the heading
  while (std::getline(in, line))
  {
    std::istringstream fields(line);
    long key = 0, id = 0, cpid = 0;
    std::string perms;
    size_t bytes = 0;
    if (!(fields >> key >> id >> perms >> bytes >> cpid)) continue;
    if (cpid == getpid()) out.push_back({static_cast<unsigned>(std::stoul(perms, nullptr, 8)), bytes});
  }
  return out;
}

// Marked for removal (IPC_RMID), so that nothing outlives a crash.
constexpr unsigned kMarkedForRemoval = 01000;

// Shared frames allowed again when a test that refuses them ends, however it ends.
struct AllowSharedFramesAgain
{
  ~AllowSharedFramesAgain() { IGraphicsX11::AllowSharedFrames(true); }
};

TEST(X11Window, ShowsTheSurfaceExactlyWhetherFramesAreSharedOrCopied)
{
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", server.Name().c_str(), 1);

  const AllowSharedFramesAgain allowAgain;
  for (const bool shared : {true, false})
  {
    SCOPED_TRACE(shared ? "frames shared" : "shared memory refused");
    // Refused as a server refuses an attach: the surface stays the drawing library's own memory.
    IGraphicsX11::AllowSharedFrames(shared);
    RecordingDelegate dlg;
    std::vector<StepControl*> steps;
    dlg.mMakeGraphicsFunc = [&dlg] {
      return MakeGraphics(dlg, 300, 200, 60, 1.f, EditorSizeLimits{300, 600, 200, 400});
    };
    dlg.mLayoutFunc = [&](IGraphics* g)
    {
      const IRECT all = g->GetBounds();
      if (g->NControls() == 0)
      {
        g->AttachControl(new IPanelControl(
            all, IPattern::CreateLinearGradient(0.f, 0.f, all.R, all.B,
                                                {{IColor(255, 20, 60, 200), 0.f}, {IColor(255, 230, 180, 10), 1.f}})));
        steps = {new StepControl(IRECT(10, 10, 60, 40)), new StepControl(IRECT(200, 150, 290, 190))};
        for (StepControl* c : steps)
          g->AttachControl(c);
      }
      else
        g->GetControl(0)->SetTargetAndDrawRECTs(all);
    };
    SetGraphicsBackend(EGraphicsBackend::X11);
    auto* window = dynamic_cast<IGraphicsX11*>(dlg.OpenUI());
    SetGraphicsBackend(EGraphicsBackend::Offscreen);
    ASSERT_NE(window, nullptr);
    // The server, started here with its defaults, offers MIT-SHM over a local socket.
    EXPECT_EQ(window->SharesFramesWithServer(), shared);

    // Frames that each change small parts of the window, one after the other without pause.
    auto playFrames = [&]
    {
      for (int i = 0; i < 12; ++i)
      {
        for (StepControl* c : steps)
        {
          ++c->step;
          c->SetDirty(false);
        }
        const int64_t before = window->FramesShown();
        PumpUntil(*window, [&] { return window->FramesShown() > before; });
      }
    };
    auto expectSegments = [&](int w, int h)
    {
      const std::vector<Segment> ours = OurSegments();
      ASSERT_EQ(ours.size(), shared ? 1u : 0u);
      for (const Segment& s : ours)
      {
        EXPECT_EQ(s.bytes, static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
        EXPECT_NE(s.perms & kMarkedForRemoval, 0u);
      }
    };
    playFrames();
    ExpectWindowShowsSurface(*window);
    expectSegments(300, 200);

    // As a window manager resizes it: a new surface, shared again in a segment of its own size.
    XResizeWindow(window->GetDisplay(), window->GetWindowId(), 450, 350);
    EXPECT_TRUE(PumpUntil(*window, [&] { return window->Width() == 450 && window->Height() == 350; }));
    playFrames();
    EXPECT_EQ(window->SharesFramesWithServer(), shared);
    ExpectWindowShowsSurface(*window);
    expectSegments(450, 350);

    dlg.CloseUI();
    EXPECT_TRUE(OurSegments().empty());
  }
}

TEST(X11Window, AScrollingPictureMovesInTheServerAndShowsTheSurface)
{
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", server.Name().c_str(), 1);

  const AllowSharedFramesAgain allowAgain;
  for (const bool shared : {true, false})
  {
    SCOPED_TRACE(shared ? "frames shared" : "shared memory refused");
    IGraphicsX11::AllowSharedFrames(shared);
    RecordingDelegate dlg;
    ScrollingStripes* stripes = nullptr;
    StepControl* above = nullptr;
    dlg.mMakeGraphicsFunc = [&dlg] {
      return MakeGraphics(dlg, 300, 200, 60, 1.f, EditorSizeLimits{300, 600, 200, 400});
    };
    dlg.mLayoutFunc = [&](IGraphics* g)
    {
      if (g->NControls() > 0) return;
      g->AttachControl(new IPanelControl(g->GetBounds(), IColor(255, 20, 60, 200)));
      stripes = new ScrollingStripes(IRECT(20, 20, 280, 180));
      g->AttachControl(stripes);
      above = new StepControl(IRECT(100, 80, 160, 120)); // over the stripes, standing still
      g->AttachControl(above);
    };
    SetGraphicsBackend(EGraphicsBackend::X11);
    auto* window = dynamic_cast<IGraphicsX11*>(dlg.OpenUI());
    SetGraphicsBackend(EGraphicsBackend::Offscreen);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil(*window, [&] { return window->FramesShown() > 0; }));

    // covered: parts of the window are hidden, and what the server could not copy is sent.
    auto scroll = [&](int frames, bool covered = false)
    {
      for (int i = 0; i < frames; ++i)
      {
        stripes->Step();
        if (i % 2)
        {
          ++above->step; // what lies over the picture changes as it moves
          above->SetDirty(false);
        }
        const int64_t before = window->FramesShown();
        const double sent = window->PixelsShown();
        PumpUntil(*window, [&] { return window->FramesShown() > before; });
        // The new row, and the control over the stripes where it stands and a row below: not the stripes.
        if (!covered)
        {
          EXPECT_EQ(window->PixelsShown() - sent, 260.0 + 60.0 * 41.0);
        }
      }
    };
    scroll(15);
    ExpectWindowShowsSurface(*window);

    // Another window over part of the picture while it scrolls, then gone: the server cannot copy what it hides,
    // and what shows again must be the surface's, moved as far as the picture moved meanwhile.
    Display* d = window->GetDisplay();
    const Window cover =
        XCreateSimpleWindow(d, DefaultRootWindow(d), 150, 60, 100, 100, 0, BlackPixel(d, 0), WhitePixel(d, 0));
    XMapRaised(d, cover);
    XSync(d, False);
    scroll(6, true);
    XUnmapWindow(d, cover);
    XDestroyWindow(d, cover);
    XSync(d, False);
    scroll(6, true);
    window->RunLoop(nullptr, 20, nullptr, 0.2); // the exposures shown
    ExpectWindowShowsSurface(*window);
    dlg.CloseUI();
  }
}

TEST(X11Window, AHiddenWindowGetsNoFramesAndShowsTheEditorWholeOnceShownAgain)
{
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", server.Name().c_str(), 1);
  // The host: its top-level window, and the window in it that holds the editor, on a connection of its own.
  Display* host = XOpenDisplay(nullptr);
  ASSERT_NE(host, nullptr);

  enum class EHide
  {
    HoldingWindow, // the host unmaps the window that holds the editor
    TopLevel,      // or its top-level window, as a host hides a plug-in's window and keeps the editor
    Reparented,    // or moves the holding window into a window that is not shown
  };
  for (const EHide hide : {EHide::HoldingWindow, EHide::TopLevel, EHide::Reparented})
  {
    SCOPED_TRACE(static_cast<int>(hide));
    const Window root = DefaultRootWindow(host);
    const Window top = XCreateSimpleWindow(host, root, 0, 0, 300, 200, 0, 0, 0);
    const Window hidden = XCreateSimpleWindow(host, root, 0, 0, 300, 200, 0, 0, 0);
    const Window holder = XCreateSimpleWindow(host, top, 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(host, holder);
    XMapWindow(host, top);
    XSync(host, False);

    RecordingDelegate dlg;
    ScrollingStripes* stripes = nullptr;
    StepControl* above = nullptr;
    dlg.mMakeGraphicsFunc = [&dlg] { return MakeGraphics(dlg, 300, 200, 60, 1.f); };
    dlg.mLayoutFunc = [&](IGraphics* g)
    {
      g->AttachControl(new IPanelControl(g->GetBounds(), IColor(255, 20, 60, 200)));
      stripes = new ScrollingStripes(IRECT(20, 20, 280, 180));
      g->AttachControl(stripes);
      above = new StepControl(IRECT(100, 80, 160, 120));
      g->AttachControl(above);
    };
    IGraphicsX11* window = OpenEditorEmbedded(dlg, holder);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil(*window, [&] { return window->WindowShown() && window->FramesShown() > 0; }));
    auto animate = [&](int frames)
    {
      for (int i = 0; i < frames; ++i)
      {
        stripes->Step();
        ++above->step;
        above->SetDirty(false);
        window->RunLoop(nullptr, 20, nullptr, 0.02);
      }
    };
    animate(5);

    if (hide == EHide::Reparented)
      XReparentWindow(host, holder, hidden, 0, 0);
    else
      XUnmapWindow(host, hide == EHide::TopLevel ? top : holder);
    XSync(host, False);
    ASSERT_TRUE(PumpUntil(*window, [&] { return !window->WindowShown(); }));
    const int64_t frames = window->FramesShown();
    const double sent = window->PixelsShown();
    animate(10);
    EXPECT_EQ(window->FramesShown(), frames);
    EXPECT_EQ(window->PixelsShown(), sent);

    if (hide == EHide::Reparented)
      XReparentWindow(host, holder, top, 0, 0);
    else
      XMapWindow(host, hide == EHide::TopLevel ? top : holder);
    XSync(host, False);
    EXPECT_TRUE(PumpUntil(*window, [&] { return window->FramesShown() > frames; }));
    EXPECT_GE(window->PixelsShown() - sent, 300.0 * 200.0); // one frame drew and sent everything
    window->RunLoop(nullptr, 20, nullptr, 0.1);
    ExpectWindowShowsSurface(*window);
    // The surface is the editor as it stands now, not as it was hidden.
    XImage* shot = XGetImage(window->GetDisplay(), window->GetWindowId(), 130, 100, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(XGetPixel(shot, 0, 0) & 0xFFFFFFu,
              (static_cast<unsigned long>(above->step * 37 % 256) << 16) | (90ul << 8) | (above->step * 11 % 256));
    XDestroyImage(shot);
    dlg.CloseUI();
    XDestroyWindow(host, top);
    XDestroyWindow(host, hidden);
  }
  XCloseDisplay(host);
}
} // namespace
