// What reaches a person: the modal message box drawn over an editor with a window, texts that are not UTF-8, and
// URLs opened without waiting for the browser.

#include "IGraphicsTestSupport.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "platform/os/OpenURL.h"
#include "tests/ChildProcesses.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// An offscreen editor that behaves as a window: each wait of the message box runs the next step a person takes.
class ModalEditor : public IGraphicsOffscreen
{
public:
  explicit ModalEditor(IEditorDelegate& dlg) : IGraphicsOffscreen(dlg, 400, 300) {}
  std::vector<std::function<bool(ModalEditor&)>> steps; // false: the window was closed
  int pumps = 0;

protected:
  bool IsInteractive() const override { return true; }
  bool PumpModalEvents() override
  {
    if (pumps >= static_cast<int>(steps.size())) return false;
    return steps[static_cast<size_t>(pumps++)](*this);
  }
};

std::function<bool(ModalEditor&)> ClickButton(int i)
{
  return [i](ModalEditor& g)
  {
    const IRECT r = g.GetMessageBoxButtonRect(i);
    g.OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
    g.OnMouseUp(r.MW(), r.MH(), IMouseMod());
    return true;
  };
}

std::function<bool(ModalEditor&)> Key(IGraphics::EKey key)
{
  return [key](ModalEditor& g) { return g.OnKeyDown(key, ""), true; };
}

TEST(MessageBox, ButtonsAndKeysGiveTheTypesResults)
{
  struct Case
  {
    EMsgBoxType type;
    std::function<bool(ModalEditor&)> step;
    int nButtons;
    EMsgBoxResult want;
  };
  const Case cases[] = {
      {kMB_OK, ClickButton(0), 1, kOK},
      {kMB_OKCANCEL, ClickButton(0), 2, kOK},
      {kMB_OKCANCEL, ClickButton(1), 2, kCANCEL},
      {kMB_YESNO, ClickButton(0), 2, kYES},
      {kMB_YESNO, ClickButton(1), 2, kNO},
      {kMB_YESNOCANCEL, ClickButton(1), 3, kNO},
      {kMB_YESNOCANCEL, ClickButton(2), 3, kCANCEL},
      {kMB_YESNOCANCEL, Key(IGraphics::EKey::Return), 3, kYES},
      {kMB_YESNO, Key(IGraphics::EKey::Escape), 2, kNO},
      {kMB_OKCANCEL, [](ModalEditor&) { return false; }, 2, kCANCEL}, // window closed
      {kMB_OK, [](ModalEditor&) { return false; }, 1, kOK},
  };
  for (const Case& k : cases)
  {
    RecordingDelegate dlg;
    ModalEditor g(dlg);
    g.OpenWindow(nullptr);
    int buttons = -1;
    g.steps = {[&](ModalEditor& e) { return buttons = e.NMessageBoxButtons(), true; }, k.step};
    EXPECT_EQ(g.ShowMessageBox("text", "caption", k.type), k.want) << k.type << " " << k.want;
    EXPECT_EQ(buttons, k.nButtons);
    EXPECT_FALSE(g.GetMessageBoxShowing());
  }
}

TEST(MessageBox, IsModalAndDrawnOverTheEditor)
{
  RecordingDelegate dlg;
  ModalEditor g(dlg);
  g.OpenWindow(nullptr);
  g.AttachControl(new IPanelControl(g.GetBounds(), IColor(255, 148, 28, 18)));
  g.AttachControl(new LogControl(g.GetBounds(), dlg.log, "below"));
  IColor panel, outside;
  g.steps = {[&](ModalEditor& e)
             {
               // Presses, drags, wheels and hovering away from the buttons answer nothing and reach no control.
               e.OnMouseDown(5.f, 5.f, IMouseMod(true));
               e.OnMouseDrag(6.f, 6.f, 1.f, 1.f, IMouseMod(true));
               e.OnMouseUp(6.f, 6.f, IMouseMod());
               e.OnMouseWheel(5.f, 5.f, IMouseMod(), 1.f);
               e.OnMouseOver(7.f, 7.f, IMouseMod());
               e.Draw();
               const IRECT ok = e.GetMessageBoxButtonRect(0);
               panel = e.GetPixel(static_cast<int>(ok.L) - 20, static_cast<int>(ok.MH()));
               outside = e.GetPixel(2, 2);
               const std::string png =
                   (std::filesystem::temp_directory_path() / "korlin_message_box_test.png").string();
               e.WritePNG(png); // for a look by hand
               std::remove(png.c_str());
               return true;
             },
             ClickButton(0)};
  EXPECT_EQ(g.ShowMessageBox("Manufacturer: Quarvelund\nPlugin name: Korlin4\n\nA line long enough to be wrapped at "
                             "the width of this small editor, word by word.",
                             "About"),
            kOK);
  EXPECT_EQ(g.pumps, 2);
  EXPECT_TRUE(dlg.log.empty()) << dlg.log.front();
  // The box's panel over the dimmed editor.
  EXPECT_EQ(panel.R, 36);
  EXPECT_EQ(panel.G, 38);
  EXPECT_EQ(panel.B, 42);
  EXPECT_LT(outside.R, 148);
  EXPECT_GT(outside.R, 0);
}

TEST(MessageBox, WithoutAWindowTheMessageGoesToStandardError)
{
  RecordingDelegate dlg;
  IGraphicsOffscreen g(dlg, 200, 100);
  g.OpenWindow(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(g.ShowMessageBox("Could not load", "Error Load", kMB_OKCANCEL), kOK);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[Error Load] Could not load"), std::string::npos);
  EXPECT_FALSE(g.GetMessageBoxShowing());
}

TEST(Texts, BytesThatAreNotUtf8AreDrawnAndDoNotStopTheDrawing)
{
  RecordingDelegate dlg;
  IGraphicsOffscreen g(dlg, 200, 100);
  g.OpenWindow(nullptr);
  std::vector<IDrawCall> log;
  g.SetCallLog(&log);
  g.AttachControl(new ILambdaControl(g.GetBounds(),
                                     [](IGraphics& gr, ILambdaControl&)
                                     {
                                       const IText text(14.f, COLOR_WHITE, nullptr, EAlign::Near);
                                       IRECT r(0, 0, 200, 20);
                                       // Cut inside a character, Windows-1252 umlauts, a lone continuation byte.
                                       EXPECT_GT(gr.MeasureText(text, "Gr\xfc\xdf \xc3", r), 10.f);
                                       gr.DrawText(text, "Tief\xc3", IRECT(0, 0, 200, 20));
                                       gr.DrawText(text, "\x80\xbf", IRECT(0, 20, 200, 40));
                                       gr.FillRect(COLOR_GREEN, IRECT(100, 50, 200, 100));
                                     }));
  g.Draw();
  const IColor after = g.GetPixel(150, 75);
  EXPECT_EQ(after.G, 255) << "drawing stopped after a bad text";
  std::vector<std::string> drawn;
  for (const IDrawCall& c : log)
    if (c.op == "DrawText") drawn.push_back(c.text);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0], "Tief\xc3\x83");          // the cut byte read as Windows-1252: U+00C3
  EXPECT_EQ(drawn[1], "\xe2\x82\xac\xc2\xbf"); // U+20AC, U+00BF
}

TEST(OpenURL, ReturnsWhileTheBrowserRunsAndCollectsItAfterwards)
{
  // The "browser" reads a pipe that nobody writes yet: it runs until the test lets it finish.
  const std::filesystem::path fifo = std::filesystem::temp_directory_path() / ("korlin_url_" + std::to_string(getpid()));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  os::SetURLOpenerForTesting("cat");
  RecordingDelegate dlg;
  IGraphicsOffscreen g(dlg, 200, 100);
  g.OpenWindow(nullptr);
  ASSERT_TRUE(g.OpenURL(fifo.c_str()));
  EXPECT_TRUE(tests::AChildIsRunning());
  // Let it end: open the pipe for writing and close it; the opener is then collected, not left a zombie.
  const int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(tests::NoChildLeftAfter(os::ReapFinishedOpeners));
  os::SetURLOpenerForTesting("");
  std::filesystem::remove(fifo);
}
} // namespace
