// The drawn popup menu and text entry that a window back end shows when no script answers.

#include "IGraphicsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The recorder, answering like a window a person uses.
class InteractiveRecorder : public IGraphicsRecorder
{
public:
  using IGraphicsRecorder::IGraphicsRecorder;

protected:
  bool IsInteractive() const override { return true; }
};

struct Fixture
{
  RecordingDelegate dlg;
  InteractiveRecorder g{dlg, 400, 300};
  LogControl* c = nullptr;
  Fixture()
  {
    g.SetContextReady(true);
    c = new LogControl(IRECT(10, 10, 60, 30), dlg.log, "c", {kTestGain});
    g.AttachControl(c);
  }
  // Centre of row i of the menu panel at level (items are mPopupText.mSize + 6 = 25 px high, 4 px inset).
  static float RowY(const IRECT& panel, int i) { return panel.T + 4.f + 25.f * static_cast<float>(i) + 12.f; }
};

TEST(DrawnMenu, ClickOnItemSelectsAndClickOutsideDismisses)
{
  Fixture f;
  IPopupMenu menu;
  menu.AddItem("one");
  menu.AddItem("two");
  auto* sub = new IPopupMenu();
  sub->AddItem("deep");
  menu.AddItem("more", sub);

  f.g.CreatePopupMenu(*f.c, menu, IRECT(10, 10, 60, 30), 0);
  EXPECT_TRUE(f.g.GetPopupMenuShowing());
  EXPECT_EQ(f.c->selectedIdx, -2); // nothing yet: the menu waits for the person
  f.g.Draw();                      // draws without a crash, over everything
  // Panel opens below the anchor: first row at y = 30 + 4 + 12.
  f.g.OnMouseDown(20, 30 + 4 + 25 + 12, IMouseMod(true)); // "two"
  EXPECT_FALSE(f.g.GetPopupMenuShowing());
  EXPECT_EQ(f.c->selectedMenu, &menu);
  EXPECT_EQ(f.c->selectedIdx, 1);

  f.g.CreatePopupMenu(*f.c, menu, IRECT(10, 10, 60, 30), 0);
  f.g.OnMouseDown(20, 30 + 4 + 50 + 12, IMouseMod(true)); // "more" opens the submenu beside it
  EXPECT_TRUE(f.g.GetPopupMenuShowing());
  f.g.OnMouseDown(390, 290, IMouseMod(true)); // outside every panel
  EXPECT_FALSE(f.g.GetPopupMenuShowing());
  EXPECT_EQ(f.c->selectedMenu, nullptr);
  // The control itself saw no press while the menu was open.
  EXPECT_EQ(std::count(f.dlg.log.begin(), f.dlg.log.end(), "c:down"), 0);
}

TEST(DrawnMenu, TextEntryTakesKeysAndCommitsOnReturn)
{
  Fixture f;
  f.g.PromptUserInput(*f.c, f.c->GetRECT(), 0);
  ASSERT_TRUE(f.g.GetTextEntryShowing());
  for (int i = 0; i < 10; ++i)
    f.g.OnKeyDown(IGraphics::EKey::Backspace, "");
  f.g.OnKeyDown(IGraphics::EKey::Char, "-");
  f.g.OnKeyDown(IGraphics::EKey::Char, "6");
  f.g.OnKeyDown(IGraphics::EKey::Char, "x");
  f.g.OnKeyDown(IGraphics::EKey::Backspace, "");
  f.g.Draw();
  f.g.OnKeyDown(IGraphics::EKey::Return, "");
  EXPECT_FALSE(f.g.GetTextEntryShowing());
  EXPECT_NEAR(f.dlg.GetParam(kTestGain)->Value(), -6.0, 1e-9);

  f.g.PromptUserInput(*f.c, f.c->GetRECT(), 0);
  f.g.OnKeyDown(IGraphics::EKey::Char, "9");
  f.g.OnKeyDown(IGraphics::EKey::Escape, "");
  EXPECT_FALSE(f.g.GetTextEntryShowing());
  EXPECT_NEAR(f.dlg.GetParam(kTestGain)->Value(), -6.0, 1e-9);
}
} // namespace
