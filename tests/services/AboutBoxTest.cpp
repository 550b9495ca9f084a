/*
 * Checks the About text, the message box and the update-check addresses against fixed expected
 * strings. BuildAboutText is checked as plain text built from an AboutInfo. ShowAboutBox,
 * ICMessageBox and CheckForUpdate run against an offscreen editor opened by ScriptedEditor, whose
 * dialog script records each message box it is asked for. The message-box tests set messages
 * before showing them, so a message set while the editor is closed, or while a box is already up,
 * stays pending until it can be shown. The last test puts a fake xdg-open first on PATH to see
 * exactly what the opener passed on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "platform/igraphics/IGraphicsFactory.h"
#include "platform/iplug/IGEditorDelegate.h"
#include "platform/os/OpenURL.h"
#include "services/AboutBox.h"
#include "services/HostId.h"
#include "services/MessageBox.h"
#include "tests/ChildProcesses.h"

namespace fs = std::filesystem;

namespace
{
// An open offscreen editor whose dialogs answer from a script that records them.
struct ScriptedEditor
{
  // OpenUI builds the editor through mMakeGraphicsFunc, so the factory must be set first. The
  // script is attached only when an editor came back, and each test checks ui for null before
  // using it.
  ScriptedEditor()
  {
    dlg.mMakeGraphicsFunc = [this] { return MakeGraphics(dlg, 200, 100, 60, 1.f); };
    ui = dlg.OpenUI();
    if (ui)
      ui->SetScript(&script);
  }
  // Closing the editor in the destructor ties its lifetime to the test's scope, including when an
  // ASSERT returns early.
  ~ScriptedEditor() { dlg.CloseUI(); }
  // Members are built before the constructor body runs, so dlg and script already exist when
  // OpenUI and SetScript use them. ui starts null and stays null if opening fails.
  IGEditorDelegate dlg{0};
  IDialogScript script;
  IGraphics* ui = nullptr;
};

// A fixed VST3 description shared by the About tests. The 441-sample delay at 44100 Hz is 0.01 s,
// which the text shows as 10.0 ms. The build time comes from GetModuleBuildTime for the format, so
// the expected build lines depend on it.
AboutInfo VST3Info()
{
  AboutInfo info;
  info.mfrName = "Quarvelund";
  info.pluginName = "Korlin4";
  info.format = "VST3";
  info.buildTime = GetModuleBuildTime("VST3");
  info.hostId = kHostReaper;
  info.inputsConnected = 2;
  info.outputsConnected = 2;
  info.inputChannels = 2;
  info.outputChannels = 2;
  info.latencySamples = 441;
  info.sampleRate = 44100.0;
  info.blockSize = 512;
  return info;
}
} // namespace

TEST(AboutBox, TextOfTheVST3ModuleLineByLine)
{
  WDL_String text;
  BuildAboutText(VST3Info(), text);
  // The whole text is compared, so a changed label, a changed line order or a missing blank
  // separator line fails the test.
  EXPECT_STREQ(text.Get(), "Manufacturer: Quarvelund\n"
                           "Plugin name: Korlin4\n"
                           "Version: 4.4.12\n"
                           "Build date: Jan 12 2025\n"
                           "Build time: 10:02:04\n"
                           "\n"
                           "Format: VST3 x64 (INTEL, NANOVG, OPENGL)\n"
                           "Host: Reaper\n"
                           "Channels: 2-2 (2-2)\n"
                           "Plugin delay: 441 smp (10.0 ms)\n"
                           "Sample Rate: 44100.00 Hz\n"
                           "Block Size: 512 smp\n"
                           "\n"
                           "Trademarks:\n"
                           "VST/VST3: Steinberg Media Technologies GmbH\n"
                           "AAX: Avid Technology Inc.\n"
                           "AU: Apple Inc.\n");
}

TEST(AboutBox, UnknownHostNoRateAndFormatCharactersInNames)
{
  // With sampleRate 0 the delay still shows its samples but 0.0 ms, and the text must hold neither
  // inf nor nan. A plugin name made of printf directives must appear literally.
  AboutInfo info = VST3Info();
  info.format = "AAX";
  info.buildTime = GetModuleBuildTime("AAX");
  info.hostId = kHostUninit;
  info.sampleRate = 0.0;
  info.pluginName = "%s%n%d";
  WDL_String text;
  BuildAboutText(info, text);
  const std::string s = text.Get();
  EXPECT_NE(s.find("Format: AAX x64 (INTEL, NANOVG, OPENGL)\n"), std::string::npos);
  EXPECT_NE(s.find("Build time: 10:02:17\n"), std::string::npos);
  EXPECT_NE(s.find("Host: Unknown\n"), std::string::npos);
  EXPECT_NE(s.find("Plugin delay: 441 smp (0.0 ms)\n"), std::string::npos);
  EXPECT_NE(s.find("Plugin name: %s%n%d\n"), std::string::npos);
  EXPECT_EQ(s.find("inf"), std::string::npos);
  EXPECT_EQ(s.find("nan"), std::string::npos);
  // Each format has its own build time, looked up by the format's name.
  EXPECT_STREQ(GetModuleBuildTime("VST2"), "10:01:53");
}

TEST(AboutBox, ShownAtOnceTitledAbout)
{
  ScriptedEditor editor;
  ASSERT_NE(editor.ui, nullptr);
  // The About box goes through the editor's message-box path as one OK box captioned About. With a
  // null editor, nothing is shown.
  ShowAboutBox(editor.ui, VST3Info());
  ASSERT_EQ(editor.script.messageBoxes.size(), 1u);
  EXPECT_EQ(editor.script.messageBoxes[0].caption, "About");
  EXPECT_EQ(editor.script.messageBoxes[0].type, kMB_OK);
  ShowAboutBox(nullptr, VST3Info()); // no editor: nothing
}

TEST(MessageBox, TheLastMessageIsShownOnceAndWaitsForAnEditor)
{
  ICMessageBox box;
  // Setting a message twice keeps only the last one. The second path holds printf directives and
  // must arrive unchanged.
  box.SetMessage("Error Load", "/tmp/a.qvs");
  box.SetMessage("Error Save", "/tmp/%s%n.qvs");
  EXPECT_FALSE(box.ShowPendingMessage(nullptr)); // the editor is closed: the message waits
  EXPECT_TRUE(box.IsMessagePending());
  ScriptedEditor editor;
  ASSERT_NE(editor.ui, nullptr);
  EXPECT_TRUE(box.ShowPendingMessage(editor.ui));
  // Once shown, the message is cleared, so a second call has nothing to show and returns false.
  EXPECT_FALSE(box.ShowPendingMessage(editor.ui));
  ASSERT_EQ(editor.script.messageBoxes.size(), 1u);
  EXPECT_EQ(editor.script.messageBoxes[0].caption, "Error Save");
  EXPECT_EQ(editor.script.messageBoxes[0].text, "/tmp/%s%n.qvs");
  // Null caption and text still make a pending message, shown with an empty caption.
  box.SetMessage(nullptr, nullptr);
  EXPECT_TRUE(box.ShowPendingMessage(editor.ui));
  EXPECT_EQ(editor.script.messageBoxes.back().caption, "");
}

TEST(MessageBox, MessagesPostedWhileABoxShowsWaitForItAndTheLastIsShown)
{
  IGEditorDelegate dlg{0};
  dlg.mMakeGraphicsFunc = [&dlg] { return MakeGraphics(dlg, 400, 300, 60, 1.f); };
  auto* ui = dynamic_cast<IGraphicsOffscreen*>(dlg.OpenUI());
  ASSERT_NE(ui, nullptr);
  // An interactive offscreen editor keeps a shown box open, so further messages wait until a key
  // answers it.
  ui->SetInteractive(true); // boxes stay up until answered, as in a window
  ICMessageBox box;
  box.SetMessage("Error Load", "/tmp/a.qvs");
  EXPECT_TRUE(box.ShowPendingMessage(ui));
  box.SetMessage("Error Save", "/tmp/b.qvs");
  box.SetMessage("Error Save", "/tmp/c.qvs");
  EXPECT_FALSE(box.ShowPendingMessage(ui)); // the first box still shows
  EXPECT_TRUE(box.IsMessagePending());
  // Return answers the open box; only after that can the pending message be shown.
  EXPECT_TRUE(ui->OnKeyDown(IGraphics::EKey::Return, ""));
  EXPECT_FALSE(ui->GetMessageBoxShowing());
  // The draw log shows which text the new box renders: c, the last message set, and never b, which
  // c replaced while it waited.
  std::vector<IDrawCall> log;
  ui->SetCallLog(&log);
  EXPECT_TRUE(box.ShowPendingMessage(ui));
  ui->Draw();
  ui->SetCallLog(nullptr);
  std::string drawn;
  for (const IDrawCall& c : log)
    drawn += c.op == "DrawText" ? c.text + "|" : "";
  EXPECT_NE(drawn.find("/tmp/c.qvs"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("/tmp/b.qvs"), std::string::npos) << drawn;
  dlg.CloseUI();
}

TEST(UpdateCheck, AddressesOnTheMakersWebHost)
{
  WDL_String format, url;
  // A null override gives the default format; the override checked next is accepted as given.
  MakeVersionCheckURLFormat(nullptr, format);
  EXPECT_STREQ(format.Get(), "https://www.quarvelund.example/productversioncheck?product=%s&version=%s");
  FormatUpdateURL(kUpdateProductName, kAboutVersion, format.Get(), url);
  EXPECT_STREQ(url.Get(), "https://www.quarvelund.example/productversioncheck?product=Korlin4&version=4.4.12");
  // This product name formats to the same address as the first one, so it is reported under the
  // same product.
  FormatUpdateURL("Korlin4nogpu", "4.4.12", format.Get(), url);
  EXPECT_STREQ(url.Get(), "https://www.quarvelund.example/productversioncheck?product=Korlin4&version=4.4.12");
  // A product name of 300 characters is cut to 255, and the address to 1024.
  FormatUpdateURL(std::string(300, 'k').c_str(), "1", format.Get(), url);
  // Finding the 255-character prefix followed directly by the version part shows the name was cut
  // before the version was appended.
  std::string cut(255, 'k');
  cut += "&version=1";
  EXPECT_NE(std::string(url.Get()).find(cut), std::string::npos);
  FormatUpdateURL(std::string(255, '%').c_str(), std::string(400, 'v').c_str(), format.Get(), url); // % becomes %25
  EXPECT_EQ(url.GetLength(), kMaxURLLength);

  MakeVersionCheckURLFormat("https://updates.example.org/", format);
  EXPECT_STREQ(format.Get(), "https://updates.example.org/productversioncheck?product=%s&version=%s");
  // Each of these overrides falls back to the default format: a non-https scheme, a missing host,
  // a space, a quote, another scheme or an empty string.
  for (const char* bad : {"http://plain.example", "https://", "https://a b", "ftp://x", "https://x\"y", ""})
  {
    MakeVersionCheckURLFormat(bad, format);
    EXPECT_STREQ(format.Get(), "https://www.quarvelund.example/productversioncheck?product=%s&version=%s") << bad;
  }
  MakeChangelogURL(nullptr, url);
  EXPECT_STREQ(url.Get(), "https://www.quarvelund.example/products/korlin#Changelog");
}

// A fake xdg-open first on PATH writes each argument it gets on its own line.
TEST(UpdateCheck, TheBrowserGetsTheAddressUnchangedAsOneArgument)
{
  // mkdtemp creates a fresh directory, whose fake xdg-open appends each argument it gets as one
  // line of args.txt.
  std::string pattern = (fs::temp_directory_path() / "korlin-url-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  const fs::path log = dir / "args.txt";
  {
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log.string() << "'; done\n";
  }
  // owner_all makes the script executable so that the PATH lookup can run it.
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Prepending the directory puts the fake opener ahead of the system's. PATH is restored after
  // the editor's scope ends.
  setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);
  {
    ScriptedEditor editor;
    ASSERT_NE(editor.ui, nullptr);
    editor.ui->SetScript(nullptr); // the platform's own opener
    // The format carries a shell substitution, backquotes and quotes. The log must hold exactly
    // one line, equal to the formatted address with $(touch x) kept as text. That shows the
    // address reached the opener as one argument.
    const char* urlFormat = "https://www.quarvelund.example/check?a=$(touch x);b='%s'&c=`id` \"%s\"";
    EXPECT_FALSE(CheckForUpdate(editor.ui, "Korlin4", "4.4.12", urlFormat));
    // The browser is not waited for: the editor goes on while it runs. The test waits for it to finish.
    ASSERT_TRUE(tests::NoChildLeftAfter(os::ReapFinishedOpeners));
    WDL_String expected;
    FormatUpdateURL("Korlin4", "4.4.12", urlFormat, expected);
    std::ifstream in(log);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), std::string(expected.Get()) + "\n");
    EXPECT_NE(got.str().find("$(touch x)"), std::string::npos);
  }
  setenv("PATH", oldPath.c_str(), 1);
  // No file x was created in either directory, so the substitution in the address was never run by
  // a shell.
  EXPECT_FALSE(fs::exists(dir / "x"));
  EXPECT_FALSE(fs::exists("x"));
  fs::remove_all(dir);
}
