// `korlin4-host run` on an X server of the test's own, its window sized from outside as a window manager sizes it:
// the editor takes the size within its range, to the window's edges, in every format. Skipped where Xvfb cannot be
// started.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "PrivateXServer.h"

// After gtest: Xlib defines macros (None, Bool, ...) that clash with names used there.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace
{
const std::string kHost = KORLIN_BINARY_DIR "/host/korlin4-host";

// Polls until done() holds, for at most about 10 s (a loaded machine is slow, not wrong).
bool WaitFor(const std::function<bool()>& done)
{
  for (int i = 0; i < 500; ++i)
  {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The top-level window whose name starts with "korlin4-host" or is "Korlin4" (the editor's own window).
Window FindRunWindow(Display* display)
{
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i)
  {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name)
    {
      const std::string text = name;
      if (text.rfind("korlin4-host", 0) == 0 || text == "Korlin4") found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// The editor's window: the one child of a host's window, or the top-level itself when the editor owns it.
Window EditorOf(Display* display, Window top)
{
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, top, &root, &parent, &children, &count);
  const Window editor = count == 1 ? children[0] : top;
  if (children) XFree(children);
  return editor;
}

std::pair<int, int> SizeOf(Display* display, Window window)
{
  XWindowAttributes a{};
  XGetWindowAttributes(display, window, &a);
  return {a.width, a.height};
}

// Whether every sampled pixel along the right and bottom edges of the window, where they are on the screen, is
// drawn: the window's own background is black, the editor's darkest panel is not.
bool EdgesDrawn(Display* display, Window window, int width, int height)
{
  if (SizeOf(display, window) != std::pair<int, int>(width, height)) return false;
  // Only what the screen shows can be read back.
  const int shownW = std::min(width, DisplayWidth(display, DefaultScreen(display)));
  const int shownH = std::min(height, DisplayHeight(display, DefaultScreen(display)));
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(shownW), static_cast<unsigned>(shownH),
                            AllPlanes, ZPixmap);
  if (!image) return false;
  bool drawn = true;
  auto lit = [&](int x, int y)
  {
    const unsigned long p = XGetPixel(image, x, y);
    return std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF}) >= 10;
  };
  if (shownW == width)
    for (int y = 2; y < shownH; y += 20)
      drawn = drawn && lit(width - 2, y);
  if (shownH == height)
    for (int x = 2; x < shownW; x += 20)
      drawn = drawn && lit(x, height - 2);
  XDestroyImage(image);
  return drawn;
}

// Starts the program with args, its standard output discarded; 0 when it could not be started.
pid_t StartHost(const std::vector<std::string>& args)
{
  std::vector<char*> argv{const_cast<char*>(kHost.c_str())};
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kHost.c_str(), &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  return spawned == 0 ? pid : 0;
}

// Closes the window as a window manager closes one (when there is one) and waits for the program to end; it is
// killed when it does not, and false returned.
bool CloseAndWait(Display* display, Window top, pid_t pid)
{
  if (top)
  {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = top;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, top, False, NoEventMask, &close);
    XFlush(display);
  }
  int status = 0;
  if (WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return true;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

// Expects the window top and the editor in it to reach width x height and the editor to draw to its edges.
void ExpectEditorAt(Display* display, Window top, int width, int height)
{
  const std::pair<int, int> wanted{width, height};
  const Window editor = EditorOf(display, top);
  EXPECT_TRUE(WaitFor([&] { return SizeOf(display, top) == wanted && SizeOf(display, editor) == wanted; }))
      << "window " << SizeOf(display, top).first << "x" << SizeOf(display, top).second << ", editor "
      << SizeOf(display, editor).first << "x" << SizeOf(display, editor).second;
  EXPECT_TRUE(WaitFor([&] { return EdgesDrawn(display, editor, width, height); }))
      << "the editor does not reach the window's edges";
}

// An X server of the test's own and a connection to it.
class HostRunWindow : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
    setenv("DISPLAY", server.Name().c_str(), 1);
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The program's windows come and go under the test: a request about one that just went is no failure of the
    // test's own (Xlib's default handler would end the process).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override
  {
    if (display) XCloseDisplay(display);
  }
  PrivateXServer server;
  Display* display = nullptr;
};

TEST_F(HostRunWindow, WindowManagerSizesReachTheEditorInEveryFormat)
{
  for (const char* format : {"vst3", "vst2", "aax"})
  {
    SCOPED_TRACE(format);
    const pid_t pid = StartHost({"--format", format, "run", "--seconds", "120"});
    ASSERT_NE(pid, 0);
    Window top = 0;
    EXPECT_TRUE(WaitFor([&] { return (top = FindRunWindow(display)) != 0 && EditorOf(display, top) != 0; }));
    struct Case
    {
      int width, height;  // what the window manager gives
      int takenW, takenH; // what the editor and the window end at
    };
    for (const Case& c : {Case{1000, 700, 1000, 700}, Case{700, 500, 872, 632}, Case{1010, 3000, 1010, 1896}})
    {
      if (!top) break;
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
      XResizeWindow(display, top, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
      XSync(display, False);
      ExpectEditorAt(display, top, c.takenW, c.takenH);
    }
    EXPECT_TRUE(CloseAndWait(display, top, pid)) << "the window did not close";
  }
}

TEST_F(HostRunWindow, TheWindowOpensAtTheSizeTheEditorsParametersOrAStateGiveInEveryFormat)
{
  // Parameters 1 and 2 keep the editor's width and height; a state keeps them too. Either way the editor and the
  // window open at that size (after a first moment at the size the closed editor told) and draw to its edges.
  const std::string state = testing::TempDir() + "korlin_run_size_" + std::to_string(getpid()) + ".state";
  for (const char* format : {"vst3", "vst2", "aax"})
  {
    SCOPED_TRACE(format);
    const pid_t saver =
        StartHost({"--format", format, "state", "save", state, "--param", "1=1000", "--param", "2=700"});
    ASSERT_NE(saver, 0);
    int status = 0;
    ASSERT_EQ(waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--param", "1=1000", "--param", "2=700"},
                                                    std::vector<std::string>{"--state", state}})
    {
      SCOPED_TRACE(options[0]);
      std::vector<std::string> args{"--format", format, "run", "--seconds", "120"};
      args.insert(args.end(), options.begin(), options.end());
      const pid_t pid = StartHost(args);
      ASSERT_NE(pid, 0);
      Window top = 0;
      EXPECT_TRUE(WaitFor([&] { return (top = FindRunWindow(display)) != 0 && EditorOf(display, top) != 0; }));
      if (top) ExpectEditorAt(display, top, 1000, 700);
      EXPECT_TRUE(CloseAndWait(display, top, pid)) << "the window did not close";
    }
  }
  std::remove(state.c_str());
}
} // namespace
