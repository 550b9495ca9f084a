// Popup menus, text entry, file dialogs, message boxes and URLs answered from a script.

#include "IGraphicsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST(Menus, ChoiceInSubmenuIsReportedWithTheSubmenu)
{
  RecorderEditor e;
  IDialogScript script;
  e.g.SetScript(&script);
  auto* c = new LogControl(IRECT(0, 0, 10, 10), e.dlg.log, "c");
  e.g.AttachControl(c);
  IPopupMenu menu("root");
  menu.AddItem("first");
  auto* sub = new IPopupMenu();
  sub->AddItem("x");
  sub->AddSeparator();
  sub->AddItem("y");
  menu.AddItem("more", sub);
  int calls = 0;
  sub->SetFunction([&](IPopupMenu*) { ++calls; });

  // Each inner list is a path of item indices, one per menu level: {1, 2} opens "more" and takes
  // index 2 of the submenu, which is "y" because the separator holds index 1; {1, 1} lands on that
  // separator; {} dismisses; {0} takes "first".
  script.popupChoices = {{1, 2}, {1, 1}, {}, {0}};
  e.g.CreatePopupMenu(*c, menu, IRECT(), 0);
  // The chosen item is reported with the submenu it lies in, not with the root, and only the
  // submenu's function runs.
  EXPECT_EQ(c->selectedMenu, sub);
  EXPECT_EQ(c->selectedIdx, 2);
  EXPECT_EQ(calls, 1);
  e.g.CreatePopupMenu(*c, menu, IRECT(), 0); // a separator cannot be chosen
  // The control is told of a selection with no menu, which resets the pointer set by the first
  // call.
  EXPECT_EQ(c->selectedMenu, nullptr);
  e.g.CreatePopupMenu(*c, menu, IRECT(), 0); // dismissed
  EXPECT_EQ(c->selectedMenu, nullptr);
  e.g.CreatePopupMenu(*c, menu, IRECT(), 0);
  EXPECT_EQ(c->selectedMenu, &menu);
  EXPECT_EQ(c->selectedIdx, 0);
  // Every request is recorded, including the dismissed ones and the one that hit the separator.
  EXPECT_EQ(script.popupMenus.size(), 4u);
}

TEST(Menus, MenuFlagsAndOwnership)
{
  IPopupMenu menu;
  menu.AddItem("a", -1, IPopupMenu::Item::kChecked);
  menu.AddItem("b", -1, IPopupMenu::Item::kDisabled);
  menu.AddSeparator();
  // Checked gives flag 4, disabled gives 1, and a separator gives 8.
  EXPECT_EQ(menu.GetItem(0)->GetFlags(), 4);
  EXPECT_EQ(menu.GetItem(1)->GetFlags(), 1);
  EXPECT_EQ(menu.GetItem(2)->GetFlags(), 8);
  // Checking item 1 alone clears the check on item 0.
  menu.CheckItemAlone(1);
  EXPECT_FALSE(menu.IsItemChecked(0));
  EXPECT_TRUE(menu.IsItemChecked(1));
  menu.SetPrefix(1);
  // The prefix numbers items from 1, so item 0 reads "1: a".
  EXPECT_EQ(menu.GetDisplayText(0), "1: a");
  // An index past the last item gives null, and no item has been chosen before any menu is shown.
  EXPECT_EQ(menu.GetItem(5), nullptr);
  EXPECT_EQ(menu.GetChosenItemIdx(), -1);
}

TEST(Menus, PromptOnEnumListsDisplayTextsAndAppliesTheChoice)
{
  RecorderEditor e;
  IDialogScript script;
  e.g.SetScript(&script);
  auto* c = new LogControl(IRECT(0, 0, 10, 10), e.dlg.log, "c", {kTestMode});
  e.g.AttachControl(c);
  script.popupChoices = {{2}};
  // On an enum parameter the prompt is a menu of its three display texts, with the current value,
  // 0, checked; the scripted index 2 sets the parameter to "4x".
  c->PromptUserInput(0);
  ASSERT_EQ(script.popupMenus.size(), 1u);
  EXPECT_EQ(script.popupMenus[0].nItems, 3);
  ASSERT_NE(c->selectedMenu, nullptr);
  EXPECT_EQ(std::string(c->selectedMenu->GetItemText(2)), "4x");
  EXPECT_TRUE(c->selectedMenu->IsItemChecked(0)); // the current value was checked
  EXPECT_EQ(e.dlg.GetParam(kTestMode)->Int(), 2);
}

TEST(Menus, TextEntryParsesNumbersAndRejectsNonFiniteText)
{
  struct Case
  {
    const char* typed;
    bool accepted;
    double gainDb;
  };
  // "100" is clamped to the gain's maximum of 24; a leading space and a trailing unit are
  // accepted; "1e999" overflows to infinity and is rejected like "nan", "inf", "-inf", letters and
  // empty text.
  const Case cases[] = {
      {"12.5", true, 12.5}, {" -3 dB", true, -3.0}, {"100", true, 24.0}, {"nan", false, 0}, {"inf", false, 0},
      {"-inf", false, 0},   {"abc", false, 0},      {"1e999", false, 0}, {"", false, 0},
  };
  for (const Case& k : cases)
  {
    // Every case builds a fresh editor so that the count of sent values starts at zero.
    RecorderEditor e;
    IDialogScript script;
    e.g.SetScript(&script);
    auto* c = new LogControl(IRECT(0, 0, 10, 10), e.dlg.log, "c", {kTestGain});
    e.g.AttachControl(c);
    script.textEntries = {std::string(k.typed)};
    e.g.PromptUserInput(*c, c->GetRECT(), 0);
    // The entry is prefilled once per prompt, whether the typed text is accepted or not.
    EXPECT_EQ(script.textEntryInitialTexts.size(), 1u);
    EXPECT_EQ(e.dlg.sent.size(), k.accepted ? 1u : 0u) << k.typed;
    if (k.accepted)
    {
      EXPECT_NEAR(e.dlg.GetParam(kTestGain)->Value(), k.gainDb, 1e-9) << k.typed;
    }
  }
}

TEST(Menus, CancelledTextEntryChangesNothing)
{
  RecorderEditor e;
  IDialogScript script;
  e.g.SetScript(&script);
  auto* c = new LogControl(IRECT(0, 0, 10, 10), e.dlg.log, "c", {kTestGain});
  e.g.AttachControl(c);
  // std::nullopt in the queue stands for a cancelled entry.
  script.textEntries = {std::nullopt};
  e.g.PromptUserInput(*c, c->GetRECT(), 0);
  e.g.CreateTextEntry(*c, IText(), IRECT(), "x", 0); // queue empty: cancelled
  EXPECT_TRUE(e.dlg.sent.empty());
  // Neither cancel sends a value or passes text to the control.
  EXPECT_TRUE(c->enteredText.empty());
}

TEST(Menus, FileDialogMessageBoxAndUrlAnswerFromScript)
{
  RecorderEditor e;
  IDialogScript script;
  e.g.SetScript(&script);
  // A saved name without an extension gets the first one offered; a cancel answers "".
  const struct
  {
    const char* answer;
    EFileAction action;
    const char* extensions;
    const char* name;
    const char* folder;
  } cases[] = {
      {"/tmp/presets/bright", EFileAction::Save, "qvs xml", "/tmp/presets/bright.qvs", "/tmp/presets"},
      {"/tmp/presets/bright", EFileAction::Open, "qvs xml", "/tmp/presets/bright", "/tmp/presets"},
      {"/tmp/a.b/c", EFileAction::Save, "ref", "/tmp/a.b/c.ref", "/tmp/a.b"},
      {"/tmp/x.ref", EFileAction::Save, "ref", "/tmp/x.ref", "/tmp"},
      {"/tmp/x", EFileAction::Save, "", "/tmp/x", "/tmp"},
      {"", EFileAction::Save, "qvs", "", ""},
  };
  for (const auto& c : cases)
  {
    script.files = {c.answer};
    std::vector<std::string> answers;
    // PromptForFile returns true even when the answer is a cancel, and the callback runs before it
    // returns.
    EXPECT_TRUE(e.g.PromptForFile("start", "/home", c.action, c.extensions,
                                  [&](const std::string& name, const std::string& folder) {
                                    answers = {name, folder};
                                  }));
    EXPECT_EQ(answers, (std::vector<std::string>{c.name, c.folder})) << c.answer;
    EXPECT_FALSE(e.g.GetFileDialogShowing());
  }
  // One request per case, each recording the extensions, default name and folder it was given.
  ASSERT_EQ(script.fileRequests.size(), std::size(cases));
  EXPECT_EQ(script.fileRequests[0].extensions, "qvs xml");
  EXPECT_EQ(script.fileRequests[0].name, "start");
  EXPECT_EQ(script.fileRequests[0].folder, "/home");

  // The queued kCANCEL answers the first box; the second box finds the queue empty and gets kOK.
  script.messageBoxResults = {kCANCEL};
  EMsgBoxResult completed = kNoResult;
  EXPECT_EQ(e.g.ShowMessageBox("text", "Error Load", kMB_OKCANCEL, [&](EMsgBoxResult r) { completed = r; }), kCANCEL);
  EXPECT_EQ(completed, kCANCEL);
  EXPECT_EQ(e.g.ShowMessageBox("again", "cap"), kOK);
  ASSERT_EQ(script.messageBoxes.size(), 2u);
  EXPECT_EQ(script.messageBoxes[0].caption, "Error Load");

  // The URL, with its space and semicolon, must reach the script exactly as it was given.
  EXPECT_TRUE(e.g.OpenURL("https://example.org/a b;rm -rf"));
  EXPECT_EQ(script.urls, std::vector<std::string>{"https://example.org/a b;rm -rf"});
}
} // namespace
