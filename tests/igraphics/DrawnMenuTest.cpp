// The drawn popup menu and text entry that a window back end shows when no script answers, driven as the window
// drives them: pointer events, key presses and the timer tick, with a clock of the test's own.

#include "IGraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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
  // The pointer moved to the middle of an item that shows.
  void HoverItem(int level, int item)
  {
    const IRECT r = g.GetPopupItemRect(level, item);
    ASSERT_FALSE(r.Empty()) << "item " << item << " at level " << level << " is not shown";
    g.OnMouseOver(r.MW(), r.MH(), IMouseMod());
  }
  void ClickItem(int level, int item)
  {
    const IRECT r = g.GetPopupItemRect(level, item);
    ASSERT_FALSE(r.Empty()) << "item " << item << " at level " << level << " is not shown";
    g.OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
    g.OnMouseUp(r.MW(), r.MH(), IMouseMod());
  }
  // Each character of text as the window delivers typed keys.
  void Type(const std::string& text)
  {
    for (const char ch : text)
      g.OnKeyDown(IGraphics::EKey::Char, std::string(1, ch));
  }
  void Tick(double ms)
  {
    nowMs += ms;
    g.ProcessTimers();
  }
  double nowMs = 1000.0;
};

// A root menu of three items with a submenu of two at item 2, as the tests below open it.
struct CascadeMenu
{
  IPopupMenu menu;
  IPopupMenu* sub = new IPopupMenu();
  CascadeMenu()
  {
    menu.AddItem("one");
    menu.AddItem("two");
    sub->AddItem("deep");
    sub->AddItem("deeper");
    menu.AddItem("more", sub);
  }
};

// A menu of n numbered items ("Preset 0" ...), optionally inside a submenu "User" of a root menu.
std::unique_ptr<IPopupMenu> LongMenu(int n)
{
  auto menu = std::make_unique<IPopupMenu>();
  for (int i = 0; i < n; ++i)
    menu->AddItem(("Preset " + std::to_string(i)).c_str());
  return menu;
}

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

namespace
{
TEST(DrawnTextEntry, OpensWithItsTextSelectedAndReadsUnitsOrChangesNothing)
{
  // Each row: the parameter, what a person types into its entry, and the value afterwards. The entry opens on
  // the value shown (1000 Hz, 0 dB) with all of it selected, so what is typed replaces it.
  const struct
  {
    int param;
    const char* typed;
    double expected;
  } kCases[] = {
      {kTestFreq, "2k", 2000.0},     {kTestFreq, "5 kHz", 5000.0},
      {kTestFreq, "2.5khz", 2500.0}, {kTestFreq, "440 Hz", 440.0},
      {kTestFreq, "300", 300.0},     {kTestFreq, "30k", 20000.0},    // out of range: the nearest end
      {kTestFreq, "5", 20.0},        {kTestFreq, "garbage", 1000.0}, // names no value: unchanged, not the minimum
      {kTestFreq, "5 dB", 1000.0},   {kTestFreq, "2,5k", 2500.0},    // a decimal comma, as a German locale writes
      {kTestFreq, "nan", 1000.0},    {kTestGain, "12", 12.0},        // replaces "0.0" instead of joining it ("0.012")
      {kTestGain, "-6 dB", -6.0},    {kTestGain, "-6dB", -6.0},
      {kTestGain, "3 kHz", 0.0},
  };
  for (const auto& k : kCases)
  {
    Fixture f;
    auto* box = new LogControl(IRECT(100, 100, 160, 120), f.dlg.log, "box", {k.param});
    f.g.AttachControl(box);
    f.g.PromptUserInput(*box, box->GetRECT(), 0);
    ASSERT_TRUE(f.g.GetTextEntryShowing()) << k.typed;
    const std::string opened = f.g.GetTextEntryString();
    EXPECT_EQ(f.g.GetTextEntrySelection(), std::make_pair(size_t(0), opened.size())) << k.typed;
    f.Type(k.typed);
    EXPECT_EQ(f.g.GetTextEntryString(), k.typed);
    EXPECT_TRUE(f.g.OnKeyDown(IGraphics::EKey::Return));
    EXPECT_FALSE(f.g.GetTextEntryShowing());
    EXPECT_NEAR(f.dlg.GetParam(k.param)->Value(), k.expected, 1e-9) << k.typed;
    // Only text that names a value is sent, once.
    const bool changes = k.expected != (k.param == kTestFreq ? 1000.0 : 0.0);
    EXPECT_EQ(f.dlg.sent.size(), changes ? 1u : 0u) << k.typed;
  }
}

TEST(DrawnTextEntry, EditsLikeAnEntryField)
{
  using K = IGraphics::EKey;
  const IMouseMod shift(false, false, true), ctrl(false, false, false, true);
  Fixture f;
  auto* box = new LogControl(IRECT(100, 100, 160, 120), f.dlg.log, "box", {kTestFreq});
  box->SetTextEntryLength(4);
  f.g.AttachControl(box);
  f.g.PromptUserInput(*box, box->GetRECT(), 0);
  EXPECT_EQ(f.g.GetTextEntryString(), "1000");
  f.g.OnKeyDown(K::Right); // the selection collapses to its end
  EXPECT_EQ(f.g.GetTextEntrySelection(), std::make_pair(size_t(4), size_t(4)));
  f.g.OnKeyDown(K::Left);
  f.g.OnKeyDown(K::Backspace); // "1000" -> "100", caret before the last 0
  EXPECT_EQ(f.g.GetTextEntryString(), "100");
  f.g.OnKeyDown(K::Delete);
  EXPECT_EQ(f.g.GetTextEntryString(), "10");
  f.g.OnKeyDown(K::Home, "", shift); // back from the caret at the end: all of it
  EXPECT_EQ(f.g.GetTextEntrySelection(), std::make_pair(size_t(0), size_t(2)));
  f.g.OnKeyDown(K::Left);
  f.g.OnKeyDown(K::Right, "", shift);
  f.Type("7");
  EXPECT_EQ(f.g.GetTextEntryString(), "70");
  // Four characters for the number and room for a space and the longest unit ("kHz") besides.
  f.g.OnKeyDown(K::Char, "a", ctrl);
  f.Type("12.5 kHz!");
  EXPECT_EQ(f.g.GetTextEntryString(), "12.5 kHz");
  f.g.OnKeyDown(K::Return);
  EXPECT_NEAR(f.dlg.GetParam(kTestFreq)->Value(), 12500.0, 1e-9);
}

TEST(DrawnTextEntry, EscapeDiscardsTheTextAndKeysBelongToTheHostOtherwise)
{
  Fixture f;
  EXPECT_FALSE(f.g.WantsKeys());
  EXPECT_FALSE(f.g.OnKeyDown(IGraphics::EKey::Char, " ")); // nothing of ours shows: the host's key
  f.g.PromptUserInput(*f.c, f.c->GetRECT(), 0);
  EXPECT_TRUE(f.g.WantsKeys());
  f.Type("9");
  EXPECT_TRUE(f.g.OnKeyDown(IGraphics::EKey::Escape));
  EXPECT_FALSE(f.g.GetTextEntryShowing());
  EXPECT_FALSE(f.g.WantsKeys());
  EXPECT_TRUE(f.dlg.sent.empty());
  EXPECT_EQ(f.dlg.GetParam(kTestGain)->Value(), 0.0);
}

TEST(DrawnTextEntry, PastedTextGoesInAsTypedTextOneLineAndOnlyWhenItFits)
{
  // The entry opens on "1000", all of it selected; the number may have four characters, and a space and a unit
  // of three besides.
  const struct
  {
    const char* pasted;
    const char* shown;
  } kCases[] = {
      {"2.5k", "2.5k"},
      {"3k\nrm -rf ~", "3k"}, // the first line only
      {"4k\r\n", "4k"},       // as copied from a terminal
      {"\n5k", "1000"},       // an empty first line: nothing
      {"6\tk", "6 k"},        // other control characters are spaces
      {"\xE2\x88\x92"
       "3 dB",
       "\xE2\x88\x92"
       "3 dB"},                 // U+2212, three bytes and one character
      {"12.5 kHz", "12.5 kHz"}, // just fits
      {"123456789", "1000"},    // does not fit: not taken, as a key that does not fit
      {"7\xC3", "1000"},        // not UTF-8
      {"\xED\xA0\x80", "1000"}, // a surrogate
  };
  for (const auto& k : kCases)
  {
    Fixture f;
    auto* box = new LogControl(IRECT(100, 100, 160, 120), f.dlg.log, "box", {kTestFreq});
    box->SetTextEntryLength(4);
    f.g.AttachControl(box);
    f.g.PromptUserInput(*box, box->GetRECT(), 0);
    f.g.PasteIntoTextEntry(k.pasted);
    EXPECT_EQ(f.g.GetTextEntryString(), k.shown) << k.pasted;
  }
  // At the caret, where nothing is selected; and not under a message box.
  Fixture f;
  f.g.PromptUserInput(*f.c, f.c->GetRECT(), 0);
  f.g.OnKeyDown(IGraphics::EKey::End);
  f.g.PasteIntoTextEntry("5");
  EXPECT_EQ(f.g.GetTextEntryString(), "0.05");
  f.g.ShowMessageBox("Korlin4", "About");
  f.g.PasteIntoTextEntry("6");
  EXPECT_EQ(f.g.GetTextEntryString(), "0.05");
}

TEST(DrawnTextEntry, LosingTheKeyboardEndsTheEntryAsAPressOutsideDoes)
{
  // A press outside applies what was typed; so does the keyboard going to another window.
  for (const bool pressOutside : {true, false})
  {
    Fixture f;
    f.g.PromptUserInput(*f.c, f.c->GetRECT(), 0);
    f.Type("7");
    if (pressOutside)
      f.g.OnMouseDown(300.f, 250.f, IMouseMod(true));
    else
      f.g.OnKeyboardFocusLost();
    EXPECT_FALSE(f.g.GetTextEntryShowing());
    EXPECT_EQ(f.dlg.GetParam(kTestGain)->Value(), 7.0) << pressOutside;
  }
  // A box over the entry would take that press: the entry and the box stay, as does a menu.
  Fixture f;
  f.g.PromptUserInput(*f.c, f.c->GetRECT(), 0);
  f.Type("8");
  f.g.ShowMessageBox("Korlin4", "About");
  f.g.OnKeyboardFocusLost();
  EXPECT_TRUE(f.g.GetTextEntryShowing());
  EXPECT_TRUE(f.g.GetMessageBoxShowing());
  EXPECT_TRUE(f.dlg.sent.empty());
  CascadeMenu m;
  Fixture g;
  g.g.CreatePopupMenu(*g.c, m.menu, g.c->GetRECT());
  g.g.OnKeyboardFocusLost();
  EXPECT_TRUE(g.g.GetPopupMenuShowing());
}

TEST(DrawnMenu, EscapeClosesTheInnermostSubmenuThenTheMenu)
{
  Fixture f;
  CascadeMenu m;
  f.g.CreatePopupMenu(*f.c, m.menu, f.c->GetRECT(), 0);
  EXPECT_TRUE(f.g.WantsKeys());
  f.ClickItem(0, 2); // "more" opens its submenu
  ASSERT_EQ(f.g.GetPopupLevels(), 2);
  EXPECT_TRUE(f.g.OnKeyDown(IGraphics::EKey::Escape));
  EXPECT_EQ(f.g.GetPopupLevels(), 1);
  EXPECT_TRUE(f.g.GetPopupMenuShowing());
  EXPECT_EQ(f.c->selectedIdx, -2); // nothing delivered yet
  // The pointer rests on another control meanwhile: it is the one under the pointer once the menu is gone.
  auto* other = new LogControl(IRECT(300, 250, 350, 280), f.dlg.log, "other");
  f.g.AttachControl(other);
  f.g.OnMouseOver(320.f, 260.f, IMouseMod());
  EXPECT_TRUE(f.g.OnKeyDown(IGraphics::EKey::Escape));
  EXPECT_FALSE(f.g.GetPopupMenuShowing());
  EXPECT_EQ(f.c->selectedMenu, nullptr); // dismissed
  EXPECT_EQ(f.c->selectedIdx, -1);
  EXPECT_FALSE(f.g.WantsKeys());
  EXPECT_EQ(f.g.GetMouseOverIdx(), f.g.GetControlIdx(other));
}

TEST(DrawnMenu, KeysMoveThroughItemsAndSubmenus)
{
  using K = IGraphics::EKey;
  Fixture f;
  CascadeMenu m;
  m.menu.AddSeparator(1); // skipped by the keys: one, ---, two, more
  m.menu.GetItem(2)->SetEnabled(false);
  f.g.CreatePopupMenu(*f.c, m.menu, f.c->GetRECT(), 0);
  f.g.OnKeyDown(K::Down);
  EXPECT_EQ(f.g.GetPopupHighlightItem(), 0);
  f.g.OnKeyDown(K::Down); // over the separator and the disabled item
  EXPECT_EQ(f.g.GetPopupHighlightItem(), 3);
  f.g.OnKeyDown(K::Down); // round to the first
  EXPECT_EQ(f.g.GetPopupHighlightItem(), 0);
  f.g.OnKeyDown(K::Up);
  f.g.OnKeyDown(K::Right); // opens "more" and goes into it
  ASSERT_EQ(f.g.GetPopupLevels(), 2);
  EXPECT_EQ(f.g.GetPopupHighlightLevel(), 1);
  EXPECT_EQ(f.g.GetPopupHighlightItem(), 0);
  f.g.OnKeyDown(K::Left); // back to its owner
  EXPECT_EQ(f.g.GetPopupLevels(), 1);
  EXPECT_EQ(f.g.GetPopupHighlightItem(), 3);
  f.g.OnKeyDown(K::Return); // Return on a submenu's item opens it too
  f.g.OnKeyDown(K::End);
  f.g.OnKeyDown(K::Return);
  EXPECT_FALSE(f.g.GetPopupMenuShowing());
  EXPECT_EQ(f.c->selectedMenu, m.sub);
  EXPECT_EQ(f.c->selectedIdx, 1);
  // A letter goes to the next item starting with it.
  f.g.CreatePopupMenu(*f.c, m.menu, f.c->GetRECT(), 0);
  f.g.OnKeyDown(K::Char, "T");
  EXPECT_EQ(f.g.GetPopupHighlightItem(), -1); // "two" is disabled
  f.g.OnKeyDown(K::Char, "m");
  EXPECT_EQ(f.g.GetPopupHighlightItem(), 3);
}

TEST(DrawnMenu, SubmenuOpensWhenThePointerRestsOnItsItemAndClosesOnAnother)
{
  Fixture f;
  f.g.SetClock([&f] { return f.nowMs; });
  CascadeMenu m;
  f.g.CreatePopupMenu(*f.c, m.menu, f.c->GetRECT(), 0);
  f.HoverItem(0, 2);
  f.Tick(IGraphics::kSubmenuDelayMs - 1.0);
  EXPECT_EQ(f.g.GetPopupLevels(), 1); // passing over it opens nothing
  f.Tick(1.0);
  ASSERT_EQ(f.g.GetPopupLevels(), 2);

  // On the way into the submenu the pointer crosses another item of the root: the submenu stays.
  f.HoverItem(0, 1);
  f.Tick(IGraphics::kSubmenuDelayMs / 2);
  f.HoverItem(1, 1);
  f.Tick(IGraphics::kSubmenuDelayMs);
  EXPECT_EQ(f.g.GetPopupLevels(), 2);
  EXPECT_EQ(f.g.GetPopupHighlightLevel(), 1);

  // Resting on another item of the root closes it.
  f.HoverItem(0, 0);
  f.Tick(IGraphics::kSubmenuDelayMs);
  EXPECT_EQ(f.g.GetPopupLevels(), 1);
  // Outside every panel the cascade stays as it is.
  f.HoverItem(0, 2);
  f.Tick(IGraphics::kSubmenuDelayMs);
  f.g.OnMouseOver(399.f, 299.f, IMouseMod());
  f.Tick(IGraphics::kSubmenuDelayMs);
  EXPECT_EQ(f.g.GetPopupLevels(), 2);
  f.ClickItem(1, 0);
  EXPECT_EQ(f.c->selectedMenu, m.sub);
  EXPECT_EQ(f.c->selectedIdx, 0);
}

TEST(DrawnMenu, ALongListScrollsInsideTheEditorAndDrawsOnlyWhatShows)
{
  // 20000 names in an editor 300 px high: the panel fits the editor, and every way of scrolling reaches the last.
  constexpr int kItems = 20000;
  Fixture f;
  f.g.SetClock([&f] { return f.nowMs; });
  IPopupMenu root;
  root.AddItem("Load");
  IPopupMenu* user = LongMenu(kItems).release();
  root.AddItem("User", user);
  f.g.CreatePopupMenu(*f.c, root, f.c->GetRECT(), 0);
  f.HoverItem(0, 1);
  f.Tick(IGraphics::kSubmenuDelayMs);
  ASSERT_EQ(f.g.GetPopupLevels(), 2);
  const IRECT panel = f.g.GetPopupPanelRect(1);
  EXPECT_GE(panel.T, 0.f);
  EXPECT_LE(panel.B, 300.f);
  int shown = 0;
  while (!f.g.GetPopupItemRect(1, shown).Empty())
    ++shown;
  EXPECT_GT(shown, 5);
  EXPECT_TRUE(f.g.GetPopupItemRect(1, shown).Empty());
  f.g.ClearCalls();
  f.g.Draw();
  const auto texts = f.g.CallsNamed("DrawText");
  EXPECT_LT(texts.size(), static_cast<size_t>(2 * (shown + 2) + 4)); // the shown rows, not 20000
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const IDrawCall& c) { return c.text == "Preset 0"; }));

  // The wheel: three rows a notch, towards the end when turned towards the user.
  const IRECT first = f.g.GetPopupItemRect(1, 0);
  f.g.OnMouseWheel(first.MW(), first.MH(), IMouseMod(), -2.f);
  EXPECT_EQ(f.g.GetPopupScrollTop(1), 6);
  f.g.OnMouseWheel(first.MW(), first.MH(), IMouseMod(), 10.f);
  EXPECT_EQ(f.g.GetPopupScrollTop(1), 0);
  // The bottom arrow: a row at once and one each step while the pointer rests on it; a click pages.
  const IRECT down = f.g.GetPopupArrowRect(1, true);
  f.g.OnMouseOver(down.MW(), down.MH(), IMouseMod());
  EXPECT_EQ(f.g.GetPopupScrollTop(1), 1);
  f.Tick(60.0);
  f.Tick(60.0);
  EXPECT_EQ(f.g.GetPopupScrollTop(1), 3);
  f.g.OnMouseDown(down.MW(), down.MH(), IMouseMod(true));
  f.g.OnMouseUp(down.MW(), down.MH(), IMouseMod());
  EXPECT_EQ(f.g.GetPopupScrollTop(1), 3 + shown - 1);
  EXPECT_EQ(f.g.GetPopupLevels(), 2);
  // Keys: End reaches the last item and shows it.
  f.g.OnKeyDown(IGraphics::EKey::End);
  EXPECT_EQ(f.g.GetPopupHighlightItem(), kItems - 1);
  EXPECT_EQ(f.g.GetPopupScrollTop(1), kItems - shown);
  f.g.OnKeyDown(IGraphics::EKey::PageUp);
  EXPECT_EQ(f.g.GetPopupHighlightItem(), kItems - shown);
  f.g.OnKeyDown(IGraphics::EKey::Home);
  EXPECT_EQ(f.g.GetPopupScrollTop(1), 0);
  // The scroll bar's thumb dragged to the bottom of its track, then a click on the last name chooses it.
  const IRECT track(panel.R - 12.f, f.g.GetPopupItemRect(1, 0).T, panel.R - 4.f, f.g.GetPopupItemRect(1, shown - 1).B);
  f.g.OnMouseDown(track.MW(), track.T + 2.f, IMouseMod(true));
  f.g.OnMouseDrag(track.MW(), track.B + 50.f, 0.f, track.H() + 48.f, IMouseMod(true));
  f.g.OnMouseUp(track.MW(), track.B + 50.f, IMouseMod());
  EXPECT_EQ(f.g.GetPopupScrollTop(1), kItems - shown);
  f.ClickItem(1, kItems - 1);
  EXPECT_FALSE(f.g.GetPopupMenuShowing());
  EXPECT_EQ(f.c->selectedMenu, user);
  EXPECT_EQ(f.c->selectedIdx, kItems - 1);
}

TEST(DrawnMenu, ALongListOpensAtItsCheckedItem)
{
  Fixture f;
  auto menu = LongMenu(500);
  menu->CheckItem(321, true);
  f.g.CreatePopupMenu(*f.c, *menu, f.c->GetRECT(), 0);
  EXPECT_FALSE(f.g.GetPopupItemRect(0, 321).Empty());
  EXPECT_GT(f.g.GetPopupScrollTop(0), 0);
}

// Gives menu the items texts names, keeping the Item of every text it had, as a list that fills keeps its entries.
void Refill(IPopupMenu& menu, const std::vector<std::string>& texts)
{
  std::vector<std::unique_ptr<IPopupMenu::Item>> before = menu.TakeItems(), items;
  for (const std::string& text : texts)
  {
    const auto same = std::find_if(before.begin(), before.end(),
                                   [&text](const auto& item) { return item && text == item->GetText(); });
    items.push_back(same != before.end() ? std::move(*same) : std::make_unique<IPopupMenu::Item>(text.c_str()));
  }
  menu.SetItems(std::move(items));
}

std::vector<std::string> Numbered(const char* prefix, int from, int to)
{
  std::vector<std::string> texts;
  for (int i = from; i < to; ++i)
    texts.push_back(prefix + std::to_string(i));
  return texts;
}

TEST(DrawnMenu, AMenuThatChangesWhileItShowsKeepsTheItemThePersonIsAtInPlace)
{
  // A list still being read: 40 names and a row for the rest, in a submenu taller than the editor.
  Fixture f;
  f.g.SetClock([&f] { return f.nowMs; });
  IPopupMenu root;
  root.AddItem("Load");
  IPopupMenu* user = LongMenu(40).release();
  user->AddItem("Reading 60 more preset files ...", -1, IPopupMenu::Item::kDisabled);
  root.AddItem("User", user);
  bool filled = false;
  root.SetUpdateFunction(
      [&](IPopupMenu&)
      {
        if (filled) return false;
        // Ten names that sort first, the 40 kept, then the rest in place of the row that counted them.
        std::vector<std::string> texts = Numbered("Early ", 0, 10);
        for (const std::string& text : Numbered("Preset ", 0, 100))
          texts.push_back(text);
        Refill(*user, texts);
        return filled = true;
      });
  f.g.CreatePopupMenu(*f.c, root, f.c->GetRECT(), 0);
  f.ClickItem(0, 1);
  ASSERT_EQ(f.g.GetPopupLevels(), 2);
  const IRECT first = f.g.GetPopupItemRect(1, 0);
  f.g.OnMouseWheel(first.MW(), first.MH(), IMouseMod(), -5.f); // 15 rows down
  f.HoverItem(1, 20);
  const IRECT at = f.g.GetPopupItemRect(1, 20);
  const IPopupMenu::Item* pointed = user->GetItem(20);

  f.Tick(1.0);
  ASSERT_EQ(user->NItems(), 110);
  ASSERT_EQ(user->GetItem(30), pointed);
  EXPECT_EQ(f.g.GetPopupLevels(), 2);
  EXPECT_EQ(f.g.GetPopupItemRect(1, 30), at); // the same name under the pointer, on the same row
  EXPECT_EQ(f.g.GetPopupHighlightLevel(), 1);
  EXPECT_EQ(f.g.GetPopupHighlightItem(), 30);
  EXPECT_EQ(f.g.GetPopupScrollTop(1), 25);
  f.Tick(1.0); // nothing more changes, nothing moves
  EXPECT_EQ(f.g.GetPopupItemRect(1, 30), at);
  // The click where the pointer rests chooses the name it rests on.
  f.g.OnMouseDown(at.MW(), at.MH(), IMouseMod(true));
  f.g.OnMouseUp(at.MW(), at.MH(), IMouseMod());
  EXPECT_EQ(f.c->selectedMenu, user);
  EXPECT_EQ(f.c->selectedIdx, 30);
  EXPECT_STREQ(user->GetItemText(30), "Preset 20");

  // The same for a row the keys highlighted: it keeps its row while names come before it.
  auto menu = LongMenu(40);
  bool grown = false;
  menu->SetUpdateFunction(
      [&](IPopupMenu& m)
      {
        if (grown) return false;
        std::vector<std::string> texts = Numbered("Early ", 0, 5);
        for (const std::string& text : Numbered("Preset ", 0, 40))
          texts.push_back(text);
        Refill(m, texts);
        return grown = true;
      });
  f.g.CreatePopupMenu(*f.c, *menu, f.c->GetRECT(), 0);
  for (int i = 0; i < 3; ++i)
    f.g.OnKeyDown(IGraphics::EKey::Down);
  ASSERT_EQ(f.g.GetPopupHighlightItem(), 2);
  const IRECT keyed = f.g.GetPopupItemRect(0, 2);
  f.Tick(1.0);
  EXPECT_EQ(f.g.GetPopupHighlightItem(), 7);
  EXPECT_EQ(f.g.GetPopupItemRect(0, 7), keyed);
  f.g.OnKeyDown(IGraphics::EKey::Return);
  EXPECT_EQ(f.c->selectedMenu, menu.get());
  EXPECT_STREQ(menu->GetItemText(f.c->selectedIdx), "Preset 2");
}

TEST(DrawnMenu, AMenuThatChangesWhileItShowsKeepsItsOpenSubmenuBesideItsItemOrClosesIt)
{
  Fixture f;
  f.g.SetClock([&f] { return f.nowMs; });
  CascadeMenu m;
  std::vector<std::string> rootTexts; // what the root changes to at the next tick
  m.menu.SetUpdateFunction(
      [&](IPopupMenu& menu)
      {
        if (rootTexts.empty()) return false;
        Refill(menu, rootTexts);
        rootTexts.clear();
        return true;
      });
  f.g.CreatePopupMenu(*f.c, m.menu, f.c->GetRECT(), 0);
  f.HoverItem(0, 2);
  f.Tick(IGraphics::kSubmenuDelayMs);
  ASSERT_EQ(f.g.GetPopupLevels(), 2);
  const IRECT owner = f.g.GetPopupItemRect(0, 2), sub = f.g.GetPopupPanelRect(1);
  // A name comes before "more": the root grows upwards, so that "more" and its submenu stay where they are.
  rootTexts = {"one", "new", "two", "more"};
  f.Tick(1.0);
  ASSERT_EQ(m.menu.NItems(), 4);
  ASSERT_EQ(f.g.GetPopupLevels(), 2);
  EXPECT_EQ(f.g.GetPopupItemRect(0, 3), owner);
  EXPECT_EQ(f.g.GetPopupPanelRect(1), sub);
  EXPECT_EQ(f.g.GetPopupHighlightItem(), 3);
  f.Tick(IGraphics::kSubmenuDelayMs);
  EXPECT_EQ(f.g.GetPopupLevels(), 2);

  // "more" goes, and its submenu with it: the cascade closes to the root, and the pointer's row is highlighted anew.
  rootTexts = {"one", "new", "two"};
  f.Tick(1.0);
  EXPECT_EQ(f.g.GetPopupLevels(), 1);
  EXPECT_EQ(m.menu.NItems(), 3);
  f.g.Draw(); // nothing of the submenu is drawn or read
  f.g.OnKeyDown(IGraphics::EKey::Escape);
  EXPECT_FALSE(f.g.GetPopupMenuShowing());
  EXPECT_EQ(f.c->selectedMenu, nullptr);
}
} // namespace
