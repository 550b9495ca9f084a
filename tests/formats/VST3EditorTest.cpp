// The VST3 editor in korlin4-host's window on an X server of the test's own: sizing that settles in one round trip
// whoever starts it (the editor's corner, the window manager, a content scale), with a frame that answers inside
// resizeView as Ardour does and one that answers once its window has the size; and the host's context menu for a
// parameter. The pointer is driven by events sent to the editor's window. Skipped where Xvfb cannot be started.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "PrivateXServer.h"
#include "host/ModuleHost.h"
#include "host/VST3EditorHost.h"
#include "platform/formats/vst3/VST3Interfaces.h"

// After gtest and our own declarations: Xlib defines macros (None, Bool, ...) that clash with their names.
#include <X11/Xlib.h>

using namespace Steinberg;

namespace
{
struct Size
{
  int width, height;
  bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Size& s)
{
  return out << s.width << "x" << s.height;
}

Size WindowSize(Display* display, Window window)
{
  XWindowAttributes a{};
  XSync(display, False);
  XGetWindowAttributes(display, window, &a);
  return {a.width, a.height};
}

// The editor's window: the one child of the host's.
Window EditorWindow(Display* display, Window host)
{
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, host, &root, &parent, &children, &count);
  const Window editor = count == 1 ? children[0] : 0;
  if (children) XFree(children);
  return editor;
}

// A pointer event as the server would deliver it to the editor's window.
void SendPointer(Display* display, Window window, int type, int x, int y, unsigned button, unsigned state)
{
  XEvent e{};
  e.type = type;
  if (type == MotionNotify)
  {
    e.xmotion.window = window;
    e.xmotion.x = x;
    e.xmotion.y = y;
    e.xmotion.state = state;
    e.xmotion.same_screen = True;
  }
  else
  {
    e.xbutton.window = window;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = button;
    e.xbutton.state = state;
    e.xbutton.same_screen = True;
  }
  const long mask = type == ButtonPress     ? ButtonPressMask
                    : type == ButtonRelease ? ButtonReleaseMask
                                            : PointerMotionMask;
  XSendEvent(display, window, False, mask, &e);
  XFlush(display);
}

// Runs the host's loop until done() holds, for at most about 5 s of waiting (a loaded machine is slow, not wrong).
bool RunUntil(VST3EditorHost& host, const std::function<bool()>& done)
{
  for (int i = 0; i < 500; ++i)
  {
    if (done()) return true;
    host.RunOnce(10);
  }
  return done();
}

// Runs the loop for a while longer (at least 40 of the view's timer ticks).
void RunIdle(VST3EditorHost& host)
{
  for (int i = 0; i < 60; ++i)
    host.RunOnce(15);
}

// The module loaded by korlin4-host's VST3 backend, its editor open in the backend's window on the test's server.
struct OpenEditor
{
  Display* display = nullptr;
  ModuleHost module;
  VST3EditorHost* host = nullptr;

  bool Open(VST3EditorHost::Answer answer, float scale, bool hostMenus = true)
  {
    std::string error;
    display = XOpenDisplay(nullptr);
    if (!display ||
        !module.Load("vst3", KORLIN_BINARY_DIR "/modules/Korlin4.vst3/Contents/x86_64-linux/Korlin4.so", 2, error))
      return false;
    host = module.Backend()->EditorHost();
    host->SetAnswer(answer);
    host->SetOffersContextMenus(hostMenus);
    if (!host->Open("test host")) return false;
    if (scale != 1.f)
    {
      IPlugViewContentScaleSupport* scaling = nullptr;
      if (host->GetView()->queryInterface(IPlugViewContentScaleSupport::iid.bytes,
                                          reinterpret_cast<void**>(&scaling)) != kResultOk)
        return false;
      scaling->setContentScaleFactor(scale);
      scaling->release();
    }
    const Size wanted{static_cast<int>(std::ceil(872 * scale)), static_cast<int>(std::ceil(632 * scale))};
    return RunUntil(*host, [&] { return EditorSize() == wanted && HostSize() == wanted && Given() == wanted; });
  }
  Window Host() const { return host->GetWindow(); }
  Window Editor() const { return EditorWindow(display, Host()); }
  Size EditorSize() const { return Editor() ? WindowSize(display, Editor()) : Size{0, 0}; }
  Size HostSize() const { return WindowSize(display, Host()); }
  // The size the host last gave the view.
  Size Given() const { return {host->GivenSize().getWidth(), host->GivenSize().getHeight()}; }
  ~OpenEditor()
  {
    if (host) host->Close();
    if (display) XCloseDisplay(display);
  }
};

class VST3EditorSizing : public ::testing::TestWithParam<VST3EditorHost::Answer>
{
protected:
  void SetUp() override
  {
    if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
    setenv("DISPLAY", server.Name().c_str(), 1);
  }
  PrivateXServer server;
};

TEST_P(VST3EditorSizing, CornerDragSettlesAtThePointerInOneRoundTrip)
{
  OpenEditor ed;
  ASSERT_TRUE(ed.Open(GetParam(), 1.f));
  const int requestsBefore = ed.host->ResizeRequests();
  // The corner grip is the editor's bottom-right 16 pixels: pressed there and dragged in steps.
  const Window editor = ed.Editor();
  int x = 872 - 4, y = 632 - 4;
  SendPointer(ed.display, editor, ButtonPress, x, y, Button1, 0);
  constexpr int kSteps = 8;
  for (int i = 0; i < kSteps; ++i)
  {
    x += 25;
    y += 15;
    SendPointer(ed.display, editor, MotionNotify, x, y, 0, Button1Mask);
    for (int k = 0; k < 3; ++k)
      ed.host->RunOnce(5);
  }
  SendPointer(ed.display, editor, ButtonRelease, x, y, Button1, Button1Mask);
  const Size wanted{x, y};
  ASSERT_TRUE(
      RunUntil(*ed.host, [&] { return ed.EditorSize() == wanted && ed.HostSize() == wanted && ed.Given() == wanted; }))
      << "editor " << ed.EditorSize() << ", host window " << ed.HostSize() << ", given " << ed.Given() << ", wanted "
      << wanted;
  // At most one request per size the drag went through, and nothing more once it settled.
  const int requests = ed.host->ResizeRequests() - requestsBefore, given = ed.host->SizesGiven();
  EXPECT_GE(requests, 1);
  EXPECT_LE(requests, kSteps);
  RunIdle(*ed.host);
  EXPECT_EQ(ed.host->ResizeRequests() - requestsBefore, requests) << "the view went on asking after the drag";
  EXPECT_EQ(ed.host->SizesGiven(), given) << "the host went on sizing after the drag";
  EXPECT_EQ(ed.EditorSize(), wanted);
}

// The user scales the editor up (Ctrl+drag of the corner) in a host that sets no content scale, closes it and
// opens it again: it opens at the scale the user left it at, not at 1.
TEST_P(VST3EditorSizing, TheUsersScaleSurvivesReopeningWhereTheHostSetsNone)
{
  OpenEditor ed;
  ASSERT_TRUE(ed.Open(GetParam(), 1.f));
  const Window editor = ed.Editor();
  int x = 872 - 4, y = 632 - 4;
  SendPointer(ed.display, editor, ButtonPress, x, y, Button1, ControlMask);
  for (int i = 0; i < 6; ++i)
  {
    x += 40;
    y += 29;
    SendPointer(ed.display, editor, MotionNotify, x, y, 0, Button1Mask | ControlMask);
    for (int k = 0; k < 3; ++k)
      ed.host->RunOnce(5);
  }
  SendPointer(ed.display, editor, ButtonRelease, x, y, Button1, Button1Mask | ControlMask);
  RunIdle(*ed.host);
  const Size scaled = ed.EditorSize();
  ASSERT_GT(scaled.width, 1100) << scaled;
  ed.host->Close();
  ASSERT_TRUE(ed.host->Open("test host"));
  EXPECT_TRUE(RunUntil(*ed.host, [&] { return ed.EditorSize() == scaled && ed.HostSize() == scaled; }))
      << "reopened at " << ed.EditorSize() << ", host window " << ed.HostSize() << ", scaled to " << scaled;
}

TEST_P(VST3EditorSizing, WindowManagerSizesReachTheEditorWithinItsRange)
{
  struct Case
  {
    float scale;
    Size window, editor; // what the window manager gives, what the editor and the window end at
  };
  const Case cases[] = {
      {1.f, {1200, 800}, {1200, 800}},   {1.f, {500, 300}, {872, 632}},   {1.f, {3000, 2500}, {2616, 1896}},
      {1.5f, {1500, 1000}, {1500, 999}}, {1.5f, {900, 900}, {1308, 948}}, {0.75f, {1000, 700}, {1000, 700}},
      {0.75f, {653, 473}, {654, 474}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", window " << c.window);
    OpenEditor ed;
    ASSERT_TRUE(ed.Open(GetParam(), c.scale));
    const int requestsBefore = ed.host->ResizeRequests();
    // As a window manager does: the host's window changes from outside.
    XResizeWindow(ed.display, ed.Host(), static_cast<unsigned>(c.window.width), static_cast<unsigned>(c.window.height));
    XFlush(ed.display);
    EXPECT_TRUE(RunUntil(
        *ed.host, [&] { return ed.EditorSize() == c.editor && ed.HostSize() == c.editor && ed.Given() == c.editor; }))
        << "editor " << ed.EditorSize() << ", host window " << ed.HostSize() << ", given " << ed.Given();
    RunIdle(*ed.host);
    // The host's size is final: the editor asks nothing back.
    EXPECT_EQ(ed.host->ResizeRequests(), requestsBefore);
    EXPECT_EQ(ed.EditorSize(), c.editor);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, VST3EditorSizing,
                         ::testing::Values(VST3EditorHost::Answer::AtOnce, VST3EditorHost::Answer::AfterWindow),
                         [](const auto& answer)
                         { return answer.param == VST3EditorHost::Answer::AtOnce ? "AtOnce" : "AfterWindow"; });

TEST(VST3EditorContextMenu, RightClickOnAParameterAsksTheHostsMenuWhereThereIsOne)
{
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", server.Name().c_str(), 1);
  struct Case
  {
    bool hostHasMenus;
    int x, y;         // editor pixels of the right-click
    std::string menu; // the popup the host records, empty for none
  };
  // At scale 1.5: the output gain box (parameter 12) at (832, 408) is at (1248, 612) in the view's pixels; the
  // spectrum takes its own right-click (its band and analyser menus).
  const Case cases[] = {
      {true, 832, 408, "context menu for parameter 12 at (1248, 612): \"Output Gain: 0.0 dB\", \"Reset to Default\""},
      {false, 832, 408, ""},
      {true, 400, 300, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "host menus " << c.hostHasMenus << ", click at " << c.x << "," << c.y);
    OpenEditor ed;
    ASSERT_TRUE(ed.Open(VST3EditorHost::Answer::AtOnce, 1.5f, c.hostHasMenus));
    KorlinInstance* inst = ed.module.Instance();
    const double before = inst->getParam(inst, 12);
    const size_t eventsBefore = ed.module.Events().size();
    const int px = static_cast<int>(c.x * 1.5f), py = static_cast<int>(c.y * 1.5f);
    SendPointer(ed.display, ed.Editor(), ButtonPress, px, py, Button3, 0);
    SendPointer(ed.display, ed.Editor(), ButtonRelease, px, py, Button3, Button3Mask);
    // What the host heard since about the output gain (its edits) and about menus.
    auto events = [&]
    {
      std::vector<std::string> heard;
      const std::vector<std::string> all = ed.module.Events();
      for (size_t i = eventsBefore; i < all.size(); ++i)
      {
        const std::string& line = all[i];
        if (line.rfind("context menu", 0) == 0 || line.ends_with(" 12")) heard.push_back(line);
      }
      return heard;
    };
    if (c.menu.empty())
      RunIdle(*ed.host);
    else
      RunUntil(*ed.host, [&] { return !events().empty(); });
    // The control itself sees no press: nothing is edited, the host hears only of its menu.
    EXPECT_EQ(events(), c.menu.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.menu});
    EXPECT_EQ(inst->getParam(inst, 12), before);
  }
}
} // namespace
