// What reaches a person: the modal message box drawn over an editor with a window, texts that are not UTF-8, and
// URLs opened without waiting for the browser.

#include "IGraphicsTestSupport.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "platform/os/OpenURL.h"
#include "tests/ChildProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
// An offscreen editor that answers as a window does: the box is drawn over it and its own events answer it.
struct BoxEditor
{
  explicit BoxEditor(int w = 400, int h = 300, float scale = 1.f) : g(dlg, w, h, 60, scale)
  {
    g.SetInteractive(true);
    g.OpenWindow(nullptr);
  }
  void Click(float x, float y)
  {
    g.OnMouseDown(x, y, IMouseMod(true));
    g.OnMouseUp(x, y, IMouseMod());
  }
  void ClickButton(int i)
  {
    const IRECT r = g.GetMessageBoxButtonRect(i);
    Click(r.MW(), r.MH());
  }
  RecordingDelegate dlg;
  IGraphicsOffscreen g;
};

TEST(MessageBox, ReturnsAtOnceAndButtonsAndKeysCompleteWithTheTypesResults)
{
  struct Case
  {
    EMsgBoxType type;
    int button; // clicked, or -1 for the key
    IGraphics::EKey key;
    int nButtons;
    EMsgBoxResult want;
  };
  using K = IGraphics::EKey;
  const Case cases[] = {
      {kMB_OK, 0, K::Char, 1, kOK},
      {kMB_OKCANCEL, 0, K::Char, 2, kOK},
      {kMB_OKCANCEL, 1, K::Char, 2, kCANCEL},
      {kMB_YESNO, 0, K::Char, 2, kYES},
      {kMB_YESNO, 1, K::Char, 2, kNO},
      {kMB_YESNOCANCEL, 1, K::Char, 3, kNO},
      {kMB_YESNOCANCEL, 2, K::Char, 3, kCANCEL},
      {kMB_YESNOCANCEL, -1, K::Return, 3, kYES},
      {kMB_OK, -1, K::Return, 1, kOK},
      {kMB_YESNO, -1, K::Escape, 2, kNO},
      {kMB_OK, -1, K::Escape, 1, kOK},
  };
  for (const Case& k : cases)
  {
    BoxEditor e;
    std::vector<EMsgBoxResult> answers;
    EXPECT_EQ(e.g.ShowMessageBox("text", "caption", k.type, [&](EMsgBoxResult r) { answers.push_back(r); }), kNoResult);
    EXPECT_TRUE(e.g.GetMessageBoxShowing());
    EXPECT_EQ(e.g.NMessageBoxButtons(), k.nButtons);
    EXPECT_TRUE(answers.empty());
    if (k.button >= 0)
      e.ClickButton(k.button);
    else
      EXPECT_TRUE(e.g.OnKeyDown(k.key, ""));
    EXPECT_EQ(answers, std::vector<EMsgBoxResult>{k.want}) << k.type << " " << k.button;
    EXPECT_FALSE(e.g.GetMessageBoxShowing());
  }
}

TEST(MessageBox, IsModalForTheEditorAndDrawnOverIt)
{
  BoxEditor e;
  e.g.AttachControl(new IPanelControl(e.g.GetBounds(), IColor(255, 148, 28, 18)));
  auto* below = new LogControl(e.g.GetBounds(), e.dlg.log, "below");
  e.g.AttachControl(below);
  int answers = 0;
  e.g.ShowMessageBox("Manufacturer: Quarvelund\nPlugin name: Korlin4\n\nA line long enough to be wrapped at the width "
                     "of this small editor, word by word.",
                     "About", kMB_OK, [&](EMsgBoxResult) { ++answers; });
  // Presses, double-clicks, drags, wheels, hovering and typing away from the buttons answer nothing and reach no
  // control.
  e.Click(5.f, 5.f);
  e.g.OnMouseDblClick(5.f, 5.f, IMouseMod(true));
  e.g.OnMouseUp(5.f, 5.f, IMouseMod());
  e.g.OnMouseDrag(6.f, 6.f, 1.f, 1.f, IMouseMod(true));
  e.g.OnMouseWheel(5.f, 5.f, IMouseMod(), 1.f);
  e.g.OnMouseOver(7.f, 7.f, IMouseMod());
  EXPECT_FALSE(e.g.OnKeyDown(IGraphics::EKey::Char, "a"));
  EXPECT_TRUE(e.dlg.log.empty()) << e.dlg.log.front();
  EXPECT_EQ(answers, 0);
  EXPECT_TRUE(e.g.GetMessageBoxShowing());

  e.g.Draw();
  const IRECT ok = e.g.GetMessageBoxButtonRect(0);
  const IColor panel = e.g.GetPixel(static_cast<int>(ok.L) - 20, static_cast<int>(ok.MH()));
  const IColor outside = e.g.GetPixel(2, 2);
  const std::string png = (std::filesystem::temp_directory_path() / "korlin_message_box_test.png").string();
  e.g.WritePNG(png); // for a look by hand
  std::remove(png.c_str());
  // The box's panel over the dimmed editor.
  EXPECT_EQ(panel.R, 36);
  EXPECT_EQ(panel.G, 38);
  EXPECT_EQ(panel.B, 42);
  EXPECT_LT(outside.R, 148);
  EXPECT_GT(outside.R, 0);

  e.ClickButton(0);
  EXPECT_EQ(answers, 1);
  // The editor takes presses again.
  e.Click(5.f, 5.f);
  EXPECT_NE(std::find(e.dlg.log.begin(), e.dlg.log.end(), "below:down"), e.dlg.log.end());
}

TEST(MessageBox, ABoxAskedForWhileOneShowsWaitsItsTurnAndClosingTheEditorAnswersNone)
{
  BoxEditor e;
  std::vector<std::string> answered;
  e.g.ShowMessageBox("first", "1", kMB_OK, [&](EMsgBoxResult) { answered.push_back("first"); });
  // A completion that shows the next box: it follows the one already waiting.
  e.g.ShowMessageBox("second", "2", kMB_YESNO,
                     [&](EMsgBoxResult r)
                     {
                       answered.push_back(r == kYES ? "second:yes" : "second:no");
                       e.g.ShowMessageBox("fourth", "4", kMB_OK, [&](EMsgBoxResult) { answered.push_back("fourth"); });
                     });
  e.g.ShowMessageBox("third", "3", kMB_OK, [&](EMsgBoxResult) { answered.push_back("third"); });
  EXPECT_EQ(e.g.NMessageBoxButtons(), 1);
  EXPECT_TRUE(e.g.OnKeyDown(IGraphics::EKey::Return, ""));
  EXPECT_EQ(e.g.NMessageBoxButtons(), 2);
  EXPECT_TRUE(e.g.OnKeyDown(IGraphics::EKey::Escape, ""));
  e.ClickButton(0);
  EXPECT_EQ(answered, (std::vector<std::string>{"first", "second:no", "third"}));
  EXPECT_TRUE(e.g.GetMessageBoxShowing()); // the fourth
  e.g.CloseWindow();
  EXPECT_FALSE(e.g.GetMessageBoxShowing());
  EXPECT_EQ(answered.size(), 3u);
}

TEST(MessageBox, CaptionsFitTheirBox)
{
  // The box grows for its caption up to the editor's margins (20 px each side, 14 px padding inside); a caption
  // wider still is drawn smaller and shortened in its middle, keeping both ends of a path. Widths are measured
  // with the font the caption is drawn in.
  const std::string folder = "/home/someone/Music/Sessions/2026 mixes/references/";
  const struct
  {
    std::string caption;
    int editorW;
    bool whole;
  } cases[] = {
      {"About", 400, true},
      {folder + "take.wav", 872, true}, // wider than the text and the smallest box
      {folder + "take.wav", 400, false},
      {folder + folder + folder + "take.wav", 872, false},
  };
  for (const auto& c : cases)
  {
    BoxEditor e(c.editorW, 300);
    std::vector<IDrawCall> log;
    e.g.SetCallLog(&log);
    e.g.ShowMessageBox("Success!", c.caption.c_str());
    e.g.Draw();
    const IDrawCall* drawn = nullptr;
    for (const IDrawCall& call : log)
      if (call.op == "DrawText" && call.font == "DejaVu Sans Bold") drawn = &call;
    ASSERT_NE(drawn, nullptr) << c.caption;
    IRECT measured;
    const IText style(drawn->args[0], COLOR_WHITE, "DejaVu Sans Bold");
    EXPECT_LE(e.g.MeasureText(style, drawn->text.c_str(), measured), drawn->rect.W() + 0.5f) << c.caption;
    EXPECT_GE(drawn->rect.L, 20.f + 14.f - 0.5f) << c.caption;
    EXPECT_LE(drawn->rect.R, c.editorW - 20.f - 14.f + 0.5f) << c.caption;
    if (c.whole)
    {
      EXPECT_EQ(drawn->text, c.caption);
      EXPECT_EQ(drawn->args[0], 14.f);
    }
    else
    {
      EXPECT_NE(drawn->text.find("\xE2\x80\xA6"), std::string::npos) << drawn->text;
      EXPECT_EQ(drawn->text.substr(0, 6), "/home/") << drawn->text;
      EXPECT_EQ(drawn->text.substr(drawn->text.size() - 4), ".wav") << drawn->text;
    }
  }
}

// A path of exactly n characters: numbered folders (one kind with a space in its name), then a file name.
std::string PathOf(size_t n, char separator)
{
  const char* const folders[] = {"Music", "Sessions", "2026 mixes", "references", "long-form-recordings", "takes"};
  std::string path;
  for (size_t i = 0; path.size() + 40 < n; ++i)
    path += separator + std::string(folders[i % std::size(folders)]) + "_" + std::to_string(i);
  path += separator;
  path += "take";
  while (path.size() + 4 < n)
    path += "_";
  return path + ".wav";
}

// The box's text lines as drawn: the regular font, aligned to the left (the buttons' labels are centred).
std::vector<const IDrawCall*> BodyLines(const std::vector<IDrawCall>& log)
{
  std::vector<const IDrawCall*> lines;
  for (const IDrawCall& call : log)
    if (call.op == "DrawText" && call.font == "DejaVu Sans" && call.args[1] == static_cast<float>(EAlign::Near))
      lines.push_back(&call);
  return lines;
}

TEST(MessageBox, LongPathsWrapInsideTheBoxAndTheEditor)
{
  // The smallest editor at the smallest and the usual scale. A failed load names its file, then says why. A text
  // taller than the editor is cut with an ellipsis, and only then; whatever is shown lies inside the box, and the
  // box inside the editor, with the box's shadow: every pixel outside them keeps the colour of the dimmed editor.
  const std::string ellipsis = "\xE2\x80\xA6";
  std::string tall;
  for (int i = 1; i <= 60; ++i)
    tall += "Line " + std::to_string(i) + " of a message taller than any editor\n";
  struct Case
  {
    const char* name;
    std::string text;
    char separator; // where the long word must break; 0: anywhere
    bool cut;
  };
  const Case cases[] = {
      {"a path", PathOf(300, '/') + "\nThe file is not a preset.", '/', false},
      {"a Windows path", PathOf(300, '\\') + "\nThe file is not a preset.", '\\', false},
      {"no separators", std::string(300, 'x'), 0, false},
      {"text after a path", "Could not load " + PathOf(120, '/') + " or the next one", '/', false},
      {"taller than the editor", tall, 0, true},
  };
  const IColor below(255, 148, 28, 18);
  for (const float scale : {0.5f, 1.f})
    for (const Case& c : cases)
    {
      SCOPED_TRACE(testing::Message() << c.name << " at scale " << scale);
      BoxEditor e(872, 632, scale);
      e.g.AttachControl(new IPanelControl(e.g.GetBounds(), below));
      std::vector<IDrawCall> log;
      e.g.SetCallLog(&log);
      e.g.ShowMessageBox(c.text.c_str(), "Error Load");
      e.g.Draw();

      const std::vector<const IDrawCall*> lines = BodyLines(log);
      ASSERT_FALSE(lines.empty());
      std::string shown;
      for (const IDrawCall* line : lines)
      {
        IRECT measured;
        const IText style(line->args[0], COLOR_WHITE, "DejaVu Sans");
        EXPECT_LE(e.g.MeasureText(style, line->text.c_str(), measured), line->rect.W() + 0.5f) << line->text;
        EXPECT_GE(line->rect.T, 0.f);
        EXPECT_LE(line->rect.B, 632.f);
        shown += line->text + (line == lines.back() ? "" : "\n");
      }
      if (c.cut)
      {
        EXPECT_EQ(lines.back()->text.substr(lines.back()->text.size() - ellipsis.size()), ellipsis);
        EXPECT_LT(lines.size(), 60u);
        // What is shown is the text's beginning.
        EXPECT_EQ(c.text.substr(0, shown.size() - lines.back()->text.size()),
                  shown.substr(0, shown.size() - lines.back()->text.size()));
      }
      else
      {
        EXPECT_EQ(shown.find(ellipsis), std::string::npos) << shown;
        // Every character in order: each line is the text's next piece, after the spaces or the line break it was
        // split at, or after nothing where a word was broken.
        size_t pos = 0;
        std::vector<bool> brokenInWord;
        for (const IDrawCall* line : lines)
        {
          const size_t before = pos;
          while (pos < c.text.size() && (c.text[pos] == ' ' || c.text[pos] == '\n'))
            ++pos;
          brokenInWord.push_back(pos == before);
          if (c.text.compare(pos, line->text.size(), line->text) != 0)
          {
            ADD_FAILURE() << "not the text's next piece: " << line->text;
            break;
          }
          pos += line->text.size();
        }
        EXPECT_EQ(pos, c.text.size());
        // Where a word was broken, it was broken after a separator when it has any.
        EXPECT_GT(lines.size(), 2u);
        for (size_t i = 0; i + 1 < brokenInWord.size(); ++i)
          if (brokenInWord[i + 1] && c.separator)
          {
            EXPECT_EQ(lines[i]->text.back(), c.separator) << lines[i]->text;
          }
      }

      // Pixels: the box's panel (its fill colour) and everything drawn that is not the dimmed editor.
      const int w = static_cast<int>(std::ceil(872 * scale)), h = static_cast<int>(std::ceil(632 * scale));
      const IColor dimmed = e.g.GetPixel(0, 0);
      int panelL = w, panelT = h, panelR = -1, panelB = -1, inkL = w, inkT = h, inkR = -1, inkB = -1;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
          const IColor p = e.g.GetPixel(x, y);
          // The panel's fill and its caption row's.
          if ((p.R == 36 && p.G == 38 && p.B == 42) || (p.R == 52 && p.G == 55 && p.B == 60))
          {
            panelL = std::min(panelL, x), panelR = std::max(panelR, x);
            panelT = std::min(panelT, y), panelB = std::max(panelB, y);
          }
          if (p.R != dimmed.R || p.G != dimmed.G || p.B != dimmed.B)
          {
            inkL = std::min(inkL, x), inkR = std::max(inkR, x);
            inkT = std::min(inkT, y), inkB = std::max(inkB, y);
          }
        }
      ASSERT_GE(panelR, 0);
      // Nothing reaches the editor's edges ...
      EXPECT_GT(inkL, 0);
      EXPECT_GT(inkT, 0);
      EXPECT_LT(inkR, w - 1);
      EXPECT_LT(inkB, h - 1);
      // ... nor leaves the panel (its border is a pixel beyond its fill; the shadow 4 pixels right and below).
      const int shadow = static_cast<int>(std::ceil(4.f * scale)) + 1;
      EXPECT_GE(inkL, panelL - 2);
      EXPECT_GE(inkT, panelT - 2);
      EXPECT_LE(inkR, panelR + shadow + 2);
      EXPECT_LE(inkB, panelB + shadow + 2);
    }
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
  EXPECT_EQ(drawn[0], "Tief\xc3\x83");         // the cut byte read as Windows-1252: U+00C3
  EXPECT_EQ(drawn[1], "\xe2\x82\xac\xc2\xbf"); // U+20AC, U+00BF
}

TEST(OpenURL, ReturnsWhileTheBrowserRunsAndCollectsItAfterwards)
{
  // The "browser" reads a pipe that nobody writes yet: it runs until the test lets it finish.
  const std::filesystem::path fifo =
      std::filesystem::temp_directory_path() / ("korlin_url_" + std::to_string(getpid()));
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
