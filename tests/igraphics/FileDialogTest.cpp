// File dialogs that never hold up the editor: the chooser program's argument lists, and stand-in choosers (small
// shell scripts put first on PATH under the program's name) that answer when the test lets them, cancel, fail,
// are missing or are still open when the editor goes.

#include "FakeChooser.h"
#include "IGraphicsTestSupport.h"
#include "platform/igraphics/IGraphicsCairo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// A window-like offscreen editor with a control that counts its frames.
struct DialogEditor
{
  DialogEditor() : g(dlg, 872, 632)
  {
    g.SetInteractive(true);
    g.OpenWindow(nullptr);
    g.AttachControl(new ILambdaControl(g.GetBounds(), [this](IGraphics&, ILambdaControl&) { ++frames; }));
  }
  // Polls as the window's event pump does until the dialog has ended (false when it never does).
  bool PollUntilAnswered()
  {
    for (int i = 0; i < 4000 && g.GetFileDialogShowing(); ++i)
    {
      g.ServiceDialogs();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !g.GetFileDialogShowing();
  }
  // The texts drawn in one frame, one line of a wrapped text after another.
  std::string DrawnText()
  {
    std::vector<IDrawCall> log;
    g.SetCallLog(&log);
    g.Draw();
    g.SetCallLog(nullptr);
    std::string all;
    for (const IDrawCall& c : log)
      if (c.op == "DrawText") all += c.text + " ";
    return all;
  }
  RecordingDelegate dlg;
  IGraphicsOffscreen g;
  int frames = 0;
};

std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

TEST(FileDialog, ChooserArgumentListsCarryNamesAndFoldersAsData)
{
  using V = std::vector<std::string>;
  const struct
  {
    const char* program;
    IFileDialogProcess::Request request;
    V args;
  } cases[] = {
      {"zenity",
       {"", "/home/u/.local/share/Korlin4", EFileAction::Open, "ref wav aiff", "Open File", 0},
       {"zenity", "--file-selection", "--title=Open File", "--filename=/home/u/.local/share/Korlin4/",
        "--file-filter=*.ref *.wav *.aiff | *.ref *.wav *.aiff", "--file-filter=All files | *"}},
      // Quotes, $( ), back quotes, semicolons and a leading '-' are parts of one argument, never options or code.
      {"zenity",
       {"-x;`id`.qvs", "/tmp/a'b $(rm -rf ~)/", EFileAction::Save, "qvs", "Save File", 4194307},
       {"zenity", "--file-selection", "--title=Save File", "--save", "--confirm-overwrite",
        "--filename=/tmp/a'b $(rm -rf ~)/-x;`id`.qvs", "--file-filter=*.qvs | *.qvs", "--file-filter=All files | *"}},
      {"zenity",
       {"", "", EFileAction::Open, "", "Open File", 0},
       {"zenity", "--file-selection", "--title=Open File", "--filename=./"}},
      // kdialog takes the start as a word of its own: a relative one is made explicit. Extensions lose anything
      // that could end or widen a pattern.
      {"kdialog",
       {"-rf", "", EFileAction::Save, "q|v *s", "Save File", 0},
       {"kdialog", "--title", "Save File", "--getsavefilename", "./-rf", "*.qv *.s"}},
      {"kdialog",
       {"", ":recent", EFileAction::Open, "ref", "Open File", 77},
       {"kdialog", "--title", "Open File", "--attach", "77", "--getopenfilename", "./:recent/", "*.ref"}},
      {"xdg-open", {"a", "/b", EFileAction::Open, "ref", "Open File", 0}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IFileDialogProcess::Arguments(c.program, c.request), c.args) << c.program << " " << c.request.fileName;
  EXPECT_EQ(IFileDialogProcess::Programs().front(), "zenity"); // the one the set-up installs
}

TEST(FileDialog, TheChooserAnswersLaterWhileTheEditorDrawsOn)
{
  FakeChooserPath path;
  path.MakeAnswerPipe();
  path.Add("zenity", kWaitingChooser);
  DialogEditor e;
  std::optional<std::vector<std::string>> answer;
  const std::string start = "/tmp/start folder $(x)";
  ASSERT_TRUE(e.g.PromptForFile("", start, EFileAction::Save, "qvs",
                                [&](const std::string& name, const std::string& folder) {
                                  answer = {name, folder};
                                }));
  EXPECT_TRUE(e.g.GetFileDialogShowing());
  // One dialog at a time: a second request is refused and never answered.
  bool secondAnswered = false;
  EXPECT_FALSE(e.g.PromptForFile("", "/", EFileAction::Open, "",
                                 [&](const std::string&, const std::string&) { secondAnswered = true; }));

  // The chooser is up: the editor goes on polling and drawing, and nothing is answered yet.
  ASSERT_TRUE(path.WaitFor("pid"));
  for (int i = 0; i < 5; ++i)
  {
    e.g.ServiceDialogs();
    e.g.SetAllControlsDirty();
    e.g.Draw();
  }
  EXPECT_EQ(e.frames, 5);
  EXPECT_FALSE(answer);
  EXPECT_TRUE(e.g.GetFileDialogShowing());

  ASSERT_TRUE(path.Answer(start + "/my preset"));
  ASSERT_TRUE(e.PollUntilAnswered());
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (std::vector<std::string>{start + "/my preset.qvs", start}));
  EXPECT_FALSE(secondAnswered);
  // What the chooser was started with, as it received it (its own name aside).
  const std::vector<std::string> args =
      IFileDialogProcess::Arguments("zenity", {"", start, EFileAction::Save, "qvs", "Save File", 0});
  EXPECT_EQ(Lines(path.Read("args")), std::vector<std::string>(args.begin() + 1, args.end()));
  EXPECT_TRUE(ProcessGone(std::stoi(path.Read("pid")))); // collected, no zombie
  EXPECT_FALSE(e.g.GetMessageBoxShowing());
}

TEST(FileDialog, CancelsFailuresAndTheSecondProgramAnswerAsThePersonWouldExpect)
{
  const struct
  {
    const char* program;
    const char* body;
    const char* answer;      // what the completion receives
    const char* boxContains; // "" when no message box shows
  } cases[] = {
      {"zenity", "printf '/tmp/x/chosen.qvs\\n'", "/tmp/x/chosen.qvs", ""},
      {"zenity", "exit 1", "", ""},                            // cancelled
      {"zenity", "exit 0", "", ""},                            // no name: nothing chosen
      {"zenity", "printf '/tmp/x/late\\n'; exit 1", "", ""},   // a cancel wins over stray output
      {"kdialog", "printf '/tmp/k.qvs\\n'", "/tmp/k.qvs", ""}, // no zenity: the next program
      {"zenity", "echo 'Gtk-WARNING: no theme' >&2; exit 3", "", "zenity ended with status 3: Gtk-WARNING: no theme"},
      {"zenity", "echo 'Gtk-WARNING **: cannot open display: :99' >&2; exit 1", "", "cannot open display"},
      {"zenity", "kill -9 $$", "", "zenity was stopped by signal 9"},
  };
  for (const auto& c : cases)
  {
    FakeChooserPath path;
    path.Add(c.program, c.body);
    DialogEditor e;
    std::optional<std::string> answer;
    ASSERT_TRUE(e.g.PromptForFile("", "/tmp", EFileAction::Open, "qvs",
                                  [&](const std::string& name, const std::string&) { answer = name; }));
    ASSERT_TRUE(e.PollUntilAnswered()) << c.body;
    ASSERT_TRUE(answer) << c.body;
    EXPECT_EQ(*answer, c.answer) << c.body;
    EXPECT_EQ(e.g.GetMessageBoxShowing(), *c.boxContains != '\0') << c.body;
    if (*c.boxContains)
    {
      EXPECT_NE(e.DrawnText().find(c.boxContains), std::string::npos) << e.DrawnText();
    }
  }
}

TEST(FileDialog, AHostThatCollectsEveryChildItselfStillGetsTheAnswer)
{
  // With SIGCHLD ignored the system collects ended children at once; only the chooser's output tells what it chose.
  struct sigaction ignore
  {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);
  for (const auto& [body, want] : {std::pair<const char*, const char*>{"printf '/tmp/y.qvs\\n'", "/tmp/y.qvs"},
                                   std::pair<const char*, const char*>{"exit 1", ""}})
  {
    FakeChooserPath path;
    path.Add("zenity", body);
    DialogEditor e;
    std::optional<std::string> answer;
    ASSERT_TRUE(e.g.PromptForFile("", "/tmp", EFileAction::Open, "qvs",
                                  [&](const std::string& name, const std::string&) { answer = name; }));
    EXPECT_TRUE(e.PollUntilAnswered()) << body;
    EXPECT_EQ(answer, std::optional<std::string>(want)) << body;
  }
  sigaction(SIGCHLD, &saved, nullptr);
}

TEST(FileDialog, WithNoChooserProgramAMessageSaysWhatToInstall)
{
  FakeChooserPath path; // PATH holds no program at all
  DialogEditor e;
  std::optional<std::string> answer;
  ASSERT_TRUE(e.g.PromptForFile("", "/tmp", EFileAction::Open, "ref wav aiff",
                                [&](const std::string& name, const std::string&) { answer = name; }));
  EXPECT_EQ(answer, std::optional<std::string>(""));
  EXPECT_FALSE(e.g.GetFileDialogShowing());
  ASSERT_TRUE(e.g.GetMessageBoxShowing());
  const std::string text = e.DrawnText();
  EXPECT_NE(text.find("File dialog"), std::string::npos) << text;
  EXPECT_NE(text.find("apt-get install zenity"), std::string::npos) << text;
}

TEST(FileDialog, AChooserStillOpenWhenTheEditorGoesIsEndedAndItsAnswerDropped)
{
  for (const bool destroy : {false, true})
  {
    FakeChooserPath path;
    path.MakeAnswerPipe();
    path.Add("zenity", kWaitingChooser);
    auto e = std::make_unique<DialogEditor>();
    bool answered = false;
    ASSERT_TRUE(e->g.PromptForFile("", "/tmp", EFileAction::Open, "qvs",
                                   [&](const std::string&, const std::string&) { answered = true; }));
    ASSERT_TRUE(path.WaitFor("pid"));
    const pid_t pid = std::stoi(path.Read("pid"));
    EXPECT_FALSE(ProcessGone(pid));
    if (destroy)
      e.reset();
    else
    {
      e->g.CloseWindow();
      EXPECT_FALSE(e->g.GetFileDialogShowing());
      e->g.ServiceDialogs();
    }
    EXPECT_TRUE(ProcessGone(pid)) << "destroy " << destroy;
    EXPECT_FALSE(answered) << "destroy " << destroy;
  }
}

TEST(FileDialog, ASavedNameThatGetsAnExtensionReplacesAnExistingFileOnlyWhenThePersonAgrees)
{
  const fs::path dir = fs::temp_directory_path() / ("korlin_replace_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "mine.qvs") << "kept";
  RecorderEditor e;
  IDialogScript script;
  e.g.SetScript(&script);
  const struct
  {
    std::string typed;
    std::optional<EMsgBoxResult> answer; // to the question; nullopt: none asked
    std::string chosen;
  } cases[] = {
      {(dir / "mine").string(), kNO, ""},
      {(dir / "mine").string(), kYES, (dir / "mine.qvs").string()},
      {(dir / "mine.qvs").string(), std::nullopt, (dir / "mine.qvs").string()}, // the chooser itself asked
      {(dir / "new").string(), std::nullopt, (dir / "new.qvs").string()},
  };
  for (const auto& c : cases)
  {
    script.files = {c.typed};
    script.messageBoxes.clear();
    if (c.answer) script.messageBoxResults = {*c.answer};
    std::optional<std::string> chosen;
    e.g.PromptForFile("", dir.string(), EFileAction::Save, "qvs",
                      [&](const std::string& name, const std::string&) { chosen = name; });
    EXPECT_EQ(chosen, std::optional<std::string>(c.chosen)) << c.typed;
    ASSERT_EQ(script.messageBoxes.size(), c.answer ? 1u : 0u) << c.typed;
    if (c.answer)
    {
      EXPECT_EQ(script.messageBoxes[0].type, kMB_YESNO);
      EXPECT_NE(script.messageBoxes[0].text.find("\"mine.qvs\" already exists"), std::string::npos);
    }
  }
  fs::remove_all(dir);
}

TEST(FileDialog, AScriptedAnswerCanTakeAWhileAndAnEditorWithoutWindowAnswersAtOnce)
{
  RecorderEditor e;
  IDialogScript script;
  e.g.SetScript(&script);
  script.files = {"/tmp/late.qvs"};
  script.fileAnswerPolls = 3;
  std::optional<std::string> answer;
  ASSERT_TRUE(e.g.PromptForFile("", "/tmp", EFileAction::Open, "qvs",
                                [&](const std::string& name, const std::string&) { answer = name; }));
  for (int poll = 1; poll <= 3; ++poll)
  {
    EXPECT_FALSE(answer) << poll;
    e.g.ServiceDialogs();
  }
  EXPECT_EQ(answer, std::optional<std::string>("/tmp/late.qvs"));

  RecordingDelegate dlg;
  IGraphicsOffscreen plain(dlg, 100, 100);
  plain.OpenWindow(nullptr);
  answer.reset();
  ASSERT_TRUE(plain.PromptForFile("a", "/tmp", EFileAction::Save, "qvs",
                                  [&](const std::string& name, const std::string&) { answer = name; }));
  EXPECT_EQ(answer, std::optional<std::string>(""));
  EXPECT_FALSE(plain.GetMessageBoxShowing());
}
} // namespace
