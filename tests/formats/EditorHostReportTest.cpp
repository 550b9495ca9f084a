// What a VST3 or VST2 host hears when a person uses the editor embedded in its window: korlin4-host's backends
// open the module's editor on a private X server and xdotool clicks as a person would. A switch is one gesture;
// undo is a gesture of its own (begin, edit, end); the preset arrow is one request to re-read every value (VST3
// restartComponent(kParamValuesChanged), VST2 audioMasterUpdateDisplay), with no edits beside it. Skipped where
// Xvfb or xdotool cannot be started.

#include <gtest/gtest.h>

#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "PrivateXServer.h"
#include "host/ModuleHost.h"

// After our own declarations: Xlib defines macros (None, Bool, ...) that clash with their names.
#include <X11/Xlib.h>

namespace
{
// The base layout's places: the filter bypass switch (parameter 6), the undo button, the next-preset arrow.
struct Click
{
  const char* what;
  int x, y;
};
constexpr Click kClicks[] = {{"bypass switch", 698, 59}, {"undo", 303, 18}, {"next preset", 588, 18}};
constexpr int kBypassParam = 6;

// Asks the host's top-level window to close, as a window manager does when its close button is pressed.
void CloseHostWindow()
{
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    for (unsigned i = 0; i < count; ++i)
    {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) && name && std::string(name).rfind("korlin4-host", 0) == 0)
      {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = children[i];
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(deleteWindow);
        XSendEvent(display, children[i], False, NoEventMask, &e);
      }
      if (name) XFree(name);
    }
  if (children) XFree(children);
  XCloseDisplay(display);
}

// Clicks one place after another while the host's editor loop runs, each once the previous xdotool has finished
// and the editor had time to answer; keeps the host's events seen after each.
struct Driver
{
  const ModuleHost* host = nullptr;
  KorlinInstance* inst = nullptr;
  size_t next = 0;
  pid_t running = 0;
  int wait = 25; // ticks of 20 ms: the window is mapped and drawn first
  bool failed = false;
  bool closing = false;
  std::vector<std::vector<std::string>> eventsAfter; // the host's events after each click
  std::vector<double> bypassAfter;                   // the switch's parameter after each click

  static void Tick(void* context) { static_cast<Driver*>(context)->Step(); }
  void Step()
  {
    if (failed) return;
    if (running)
    {
      int status = 0;
      const pid_t done = waitpid(running, &status, WNOHANG);
      if (done == 0) return;
      running = 0;
      if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      {
        failed = true;
        return;
      }
      wait = 15;
      return;
    }
    if (wait > 0 && --wait > 0) return;
    if (next > 0 && eventsAfter.size() < next)
    {
      eventsAfter.push_back(host->Events());
      bypassAfter.push_back(inst->getParam(inst, kBypassParam));
    }
    if (next >= std::size(kClicks))
    {
      if (!closing) CloseHostWindow();
      closing = true;
      return;
    }
    const Click& c = kClicks[next++];
    std::vector<std::string> args = {"xdotool",
                                     "search",
                                     "--sync",
                                     "--name",
                                     "^korlin4-host",
                                     "mousemove",
                                     "--window",
                                     "%1",
                                     std::to_string(c.x),
                                     std::to_string(c.y),
                                     "click",
                                     "1"};
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&running, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    {
      running = 0;
      failed = true;
    }
  }
};

// The events added since the previous snapshot.
std::vector<std::string> Added(const std::vector<std::string>& before, const std::vector<std::string>& after)
{
  return {after.begin() + static_cast<std::ptrdiff_t>(std::min(before.size(), after.size())), after.end()};
}

class EditorHostReport : public ::testing::TestWithParam<const char*>
{
};

TEST_P(EditorHostReport, ClicksInTheEmbeddedEditorReachTheHostOnce)
{
  const std::string format = GetParam();
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", server.Name().c_str(), 1);

  ModuleHost host;
  std::string error;
  ASSERT_TRUE(host.Load(format, ModuleHost::DefaultModulePath(format), 2, error)) << error;
  KorlinInstance* inst = host.Instance();
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(inst->setup(inst, 48000.0, 512, 2, 2));
  const double bypassBefore = inst->getParam(inst, kBypassParam);

  Driver driver;
  driver.host = &host;
  driver.inst = inst;
  const std::vector<std::string> atStart = host.Events();
  // The driver closes the window when it is done; the time limit only ends a run that hangs.
  ASSERT_TRUE(inst->runEditor(inst, 20.0, &Driver::Tick, &driver));
  if (driver.failed && driver.eventsAfter.empty()) GTEST_SKIP() << "xdotool could not click (is it installed?)";
  ASSERT_FALSE(driver.failed);
  ASSERT_EQ(driver.eventsAfter.size(), std::size(kClicks)) << "the clicks did not finish in time";

  const std::string bypass = std::to_string(kBypassParam);
  const std::vector<std::string> gesture = {"begin edit " + bypass, "edit " + bypass, "end edit " + bypass};
  // The switch: one gesture of the control.
  EXPECT_EQ(Added(atStart, driver.eventsAfter[0]), gesture);
  EXPECT_NE(driver.bypassAfter[0], bypassBefore);
  // Undo puts the switch back: a gesture of its own.
  EXPECT_EQ(Added(driver.eventsAfter[0], driver.eventsAfter[1]), gesture);
  EXPECT_DOUBLE_EQ(driver.bypassAfter[1], bypassBefore);
  // The next preset: one request to re-read everything, nothing else.
  const std::vector<std::string> preset = Added(driver.eventsAfter[1], driver.eventsAfter[2]);
  ASSERT_EQ(preset.size(), 1u) << ::testing::PrintToString(preset);
  EXPECT_EQ(preset[0].rfind(format == "vst3" ? "restart component (flags 4," : "update display", 0), 0u) << preset[0];
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorHostReport, ::testing::Values("vst3", "vst2"));
} // namespace
