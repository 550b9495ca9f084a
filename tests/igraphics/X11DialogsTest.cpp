// Message boxes and the desktop's file chooser in a real X11 window on a private Xvfb server, driven by xdotool as a
// person would: the box swallows clicks elsewhere and closes on OK, Escape and Enter; the chooser (zenity, as the
// set-up installs it) answers while the editor's loop keeps drawing, and asking again brings it to the front.
// Skipped where Xvfb, xdotool or zenity is missing.

#include "IGraphicsTestSupport.h"
#include "PrivateXServer.h"
#include "platform/igraphics/IGraphicsFactory.h"
#include "platform/igraphics/IGraphicsX11.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, ...) that clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace
{
// Runs a program to its end and returns what it printed (nullopt when it could not be started or failed).
std::optional<std::string> RunProgram(std::vector<std::string> args)
{
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; rc == 0 && (n = read(out[0], buf, sizeof(buf))) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

bool OnPath(const std::string& program)
{
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  return false;
}

// A top-level editor window with a panel over which a control records its mouse events.
struct X11Editor
{
  explicit X11Editor(int w = 600, int h = 400)
  {
    dlg.mMakeGraphicsFunc = [this, w, h] { return MakeGraphics(dlg, w, h, 60, 1.f); };
    dlg.mLayoutFunc = [this](IGraphics* g)
    {
      g->AttachControl(new IPanelControl(g->GetBounds(), IColor(255, 148, 28, 18)));
      counter = new ILambdaControl(g->GetBounds(), [this](IGraphics&, ILambdaControl&) { ++frames; });
      g->AttachControl(counter);
      g->AttachControl(new LogControl(g->GetBounds(), dlg.log, "below")); // on top: it takes the presses
    };
    SetGraphicsBackend(EGraphicsBackend::X11);
    window = dynamic_cast<IGraphicsX11*>(dlg.OpenUI());
    SetGraphicsBackend(EGraphicsBackend::Offscreen);
    if (window) window->RunLoop(nullptr, 20, nullptr, 0.3); // mapped and drawn
  }
  ~X11Editor() { dlg.CloseUI(); }
  // Runs the window's loop (a host's: the idle tick marks the counting control dirty, so every frame draws) until
  // done() or about thirty seconds on a loaded machine.
  bool RunUntil(const std::function<bool()>& done, int maxTicks = 1500)
  {
    for (int i = 0; i < maxTicks && !done(); ++i)
      window->RunLoop([this] { counter->SetDirty(false); }, 20, nullptr, 0.02);
    return done();
  }
  std::string Id() const { return std::to_string(window->GetWindowId()); }
  int Count(const std::string& entry) const
  {
    return static_cast<int>(std::count(dlg.log.begin(), dlg.log.end(), entry));
  }

  RecordingDelegate dlg;
  IGraphicsX11* window = nullptr;
  ILambdaControl* counter = nullptr;
  int frames = 0;
};

TEST(X11Dialogs, MessageBoxSwallowsClicksElsewhereAndClosesOnOkEscapeAndEnter)
{
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  setenv("DISPLAY", server.Name().c_str(), 1);
  X11Editor e;
  ASSERT_NE(e.window, nullptr);

  const struct
  {
    const char* closer;
    EMsgBoxType type;
    EMsgBoxResult want;
  } cases[] = {{"click", kMB_OKCANCEL, kOK},
               {"Escape", kMB_OKCANCEL, kCANCEL},
               {"Return", kMB_YESNO, kYES},
               {"KP_Enter", kMB_OK, kOK}};
  for (const auto& c : cases)
  {
    std::optional<EMsgBoxResult> answer;
    EXPECT_EQ(e.window->ShowMessageBox("Could not load the file.", "Error Load", c.type,
                                       [&](EMsgBoxResult r) { answer = r; }),
              kNoResult);
    // A click and a key beside the box: no control hears of them, the box stays.
    ASSERT_TRUE(RunProgram({"xdotool", "mousemove", "--window", e.Id(), "8", "8", "click", "1", "key", "a"}));
    const int framesBefore = e.frames;
    EXPECT_TRUE(e.RunUntil([&] { return e.frames >= framesBefore + 5; })); // the loop goes on meanwhile
    EXPECT_EQ(e.Count("below:down"), 0) << c.closer;
    EXPECT_FALSE(answer) << c.closer;
    ASSERT_TRUE(e.window->GetMessageBoxShowing());

    const IRECT ok = e.window->GetMessageBoxButtonRect(0);
    if (std::string(c.closer) == "click")
      ASSERT_TRUE(RunProgram({"xdotool", "mousemove", "--window", e.Id(), std::to_string(static_cast<int>(ok.MW())),
                              std::to_string(static_cast<int>(ok.MH())), "click", "1"}));
    else
      ASSERT_TRUE(RunProgram({"xdotool", "mousemove", "--window", e.Id(), "8", "8", "key", c.closer}));
    EXPECT_TRUE(e.RunUntil([&] { return answer.has_value(); })) << c.closer;
    EXPECT_EQ(answer, std::optional<EMsgBoxResult>(c.want)) << c.closer;
    EXPECT_FALSE(e.window->GetMessageBoxShowing());
    EXPECT_EQ(e.Count("below:down"), 0) << c.closer;
  }
  // The box gone, the editor takes clicks again (away from the last click, which a second one would double).
  ASSERT_TRUE(RunProgram({"xdotool", "mousemove", "--window", e.Id(), "60", "60", "click", "1"}));
  EXPECT_TRUE(e.RunUntil([&] { return e.Count("below:down") == 1; }));
}

TEST(X11Dialogs, TheDesktopsChooserAnswersWhileTheEditorKeepsDrawing)
{
  if (!OnPath("zenity")) GTEST_SKIP() << "zenity is not installed (scripts/setup-debian.sh installs it)";
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  setenv("DISPLAY", server.Name().c_str(), 1);
  std::string pattern = (fs::temp_directory_path() / "korlin-chooser-XXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  X11Editor e;
  ASSERT_NE(e.window, nullptr);

  // The chooser's window, once it shows (zenity also makes an unmapped leader window of the same name).
  auto chooser = [&](const char* title) -> std::string
  {
    std::string id;
    e.RunUntil(
        [&]
        {
          const auto found = RunProgram({"xdotool", "search", "--onlyvisible", "--name", title});
          if (found && !found->empty()) id = found->substr(0, found->find('\n'));
          return !id.empty();
        });
    return id;
  };

  std::optional<std::vector<std::string>> answer;
  auto complete = [&](const std::string& name, const std::string& dir) { answer = {name, dir}; };
  ASSERT_TRUE(e.window->PromptForFile("", folder.string(), EFileAction::Save, "qvs", complete));
  const std::string save = chooser("Save File");
  ASSERT_FALSE(save.empty()) << "zenity showed no window";
  // The editor's loop runs on while the chooser is open.
  const int framesBefore = e.frames;
  EXPECT_TRUE(e.RunUntil([&] { return e.frames >= framesBefore + 10; }));
  EXPECT_FALSE(answer);

  // The chooser lost behind another window: asking again starts no second one and brings it to the front.
  Display* x = e.window->GetDisplay();
  auto stackIndex = [&](unsigned long w)
  {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    int index = -1;
    XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &n);
    for (unsigned int i = 0; i < n; ++i)
      if (children[i] == w) index = static_cast<int>(i); // bottom first
    if (children) XFree(children);
    return index;
  };
  XRaiseWindow(x, e.window->GetWindowId());
  XSync(x, False);
  ASSERT_GT(stackIndex(e.window->GetWindowId()), stackIndex(std::stoul(save)));
  bool secondAnswered = false;
  EXPECT_FALSE(e.window->PromptForFile("", "/", EFileAction::Open, "",
                                       [&](const std::string&, const std::string&) { secondAnswered = true; }));
  XSync(x, False);
  EXPECT_GT(stackIndex(std::stoul(save)), stackIndex(e.window->GetWindowId()));

  // A name typed into the chooser's name field (at its top), then Enter. Lost keys are sent again: GTK drops one
  // that comes while it still works on what came before.
  const auto geometry = RunProgram({"xdotool", "getwindowgeometry", "--shell", save});
  ASSERT_TRUE(geometry);
  const size_t w = geometry->find("WIDTH=");
  ASSERT_NE(w, std::string::npos);
  const int width = std::stoi(geometry->substr(w + 6));
  ASSERT_TRUE(RunProgram({"xdotool", "mousemove", "--window", save, std::to_string(width / 2), "27", "click", "1",
                          "sleep", "0.3", "type", "--delay", "20", "take one"}));
  for (int attempt = 0; attempt < 10 && !answer; ++attempt)
  {
    ASSERT_TRUE(RunProgram({"xdotool", "sleep", "0.5", "key", "Return"}));
    e.RunUntil([&] { return answer.has_value(); }, 100);
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (std::vector<std::string>{(folder / "take one.qvs").string(), folder.string()}));
  EXPECT_FALSE(secondAnswered);

  // Escape in the open dialog cancels it.
  answer.reset();
  ASSERT_TRUE(e.window->PromptForFile("", folder.string(), EFileAction::Open, "qvs", complete));
  const std::string open = chooser("Open File");
  ASSERT_FALSE(open.empty());
  const auto openGeometry = RunProgram({"xdotool", "getwindowgeometry", "--shell", open});
  ASSERT_TRUE(openGeometry);
  const int openWidth = std::stoi(openGeometry->substr(openGeometry->find("WIDTH=") + 6));
  ASSERT_TRUE(
      RunProgram({"xdotool", "mousemove", "--window", open, std::to_string(openWidth / 2), "200", "click", "1"}));
  for (int attempt = 0; attempt < 10 && !answer; ++attempt)
  {
    ASSERT_TRUE(RunProgram({"xdotool", "sleep", "0.5", "key", "Escape"}));
    e.RunUntil([&] { return answer.has_value(); }, 100);
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (std::vector<std::string>{"", ""}));
  EXPECT_FALSE(e.window->GetMessageBoxShowing());
  std::error_code ec;
  fs::remove_all(folder, ec);
}
} // namespace
