// The preset bar: the name shortened in its middle, the arrows stepping through the factory presets without
// wrapping, the menu's factory and user lists, and the clear-undo action after every load.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/EditorLayout.h"
#include "editor/MenusQZ.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"
#include "services/XMLPreset.h"
#include "tests/HeldLooks.h"
#include "tests/editor/ActionRecordingPlug.h"

namespace fs = std::filesystem;

namespace
{
fs::path MakeTempFolder()
{
  std::string pattern = (fs::temp_directory_path() / "korlin-presetbar-XXXXXX").string();
  return fs::path(mkdtemp(pattern.data()));
}

struct PresetBarFixture : ::testing::Test
{
  void SetUp() override
  {
    plug = std::make_unique<ActionRecordingPlug>();
    ui = plug->OpenUI();
    ASSERT_NE(ui, nullptr);
    ui->SetScript(&script);
    bar = dynamic_cast<IBPresetMenuQZ*>(ui->GetControlWithTag(kCtrlTagPresetMenu));
    ASSERT_NE(bar, nullptr);
    plug->actions.clear();
  }
  void TearDown() override
  {
    if (plug && plug->GetUI()) plug->CloseUI();
  }
  void Click(float x, float y)
  {
    ui->OnMouseDown(x, y, IMouseMod(true));
    ui->OnMouseUp(x, y, IMouseMod());
  }
  void ClickPrev() { Click(560, 18); }
  void ClickNext() { Click(588, 18); }
  void ClickName() { Click(400, 18); }
  std::string CurrentName() const { return plug->GetPresetName(plug->GetCurrentPresetIdx()); }
  std::string FactoryName(int idx) const { return plug->mPresetStore.GetFactoryPresetName(idx); }

  std::unique_ptr<ActionRecordingPlug> plug;
  IGraphics* ui = nullptr;
  IBPresetMenuQZ* bar = nullptr;
  IDialogScript script;
};

TEST(PresetBarName, ShortenedInTheMiddle)
{
  const struct
  {
    const char* text;
    int n;
    const char* shown;
  } kCases[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", 20, "ABCDEFGH ... STUVWXY"}, // 25 characters
      {"ABCDEFGHIJKLMNOPQRST", 20, "ABCDEFGH ... NOPQRST"},      // exactly 20: shortened too
      {"ABCDEFGHIJKLMNOPQRS", 20, "ABCDEFGHIJKLMNOPQRS"},        // 19: whole
      {"ABCDEFGHIJ", 6, "ABCDEFGHIJ"},                           // n too small to shorten
      {"ABCDEFGHIJ", 7, "A ... J"},
      // Characters of two and three bytes count as one.
      {"低音ブースト テスト", 20, "低音ブースト テスト"},
      {"あいうえおかきくけこさしすせそたちつてとなにぬねの", 20, "あいうえおかきく ... てとなにぬねの"},
      {"Größere Bässe für Übergänge", 20, "Größere  ... ergänge"},
  };
  for (const auto& c : kCases)
  {
    const std::string shown = IBPresetMenuQZ::ShortenTextMiddle(c.text, c.n);
    EXPECT_EQ(shown, c.shown) << c.text;
  }
}

TEST_F(PresetBarFixture, ArrowsStepThroughTheFactoryPresetsAndStopAtTheEnds)
{
  const int count = plug->mPresetStore.NFactoryPresets();
  ASSERT_EQ(count, 16);

  ClickPrev(); // at the first preset: nothing is loaded
  EXPECT_EQ(bar->GetFactoryIdx(), 0);
  EXPECT_TRUE(plug->actions.empty());

  for (int i = 1; i <= 20; ++i)
  {
    ClickNext();
    const int expected = std::min(i, count - 1);
    EXPECT_EQ(bar->GetFactoryIdx(), expected);
    EXPECT_EQ(CurrentName(), FactoryName(expected));
  }
  // One load and one cleared history per step up to the last preset, none after.
  EXPECT_EQ(plug->Count(kClearUndoAction), count - 1);
  EXPECT_EQ(plug->actions.size(), static_cast<size_t>(count - 1));

  ClickPrev();
  EXPECT_EQ(bar->GetFactoryIdx(), count - 2);
  EXPECT_EQ(CurrentName(), FactoryName(count - 2));
  EXPECT_EQ(plug->Count(kClearUndoAction), count);
}

TEST_F(PresetBarFixture, LoadingAFactoryPresetKeepsTheViewSettings)
{
  plug->GetParam(kLargeScope)->Set(1);
  plug->OnParamChange(kLargeScope, kHost, -1);
  ClickNext();
  ASSERT_EQ(CurrentName(), FactoryName(1));
  EXPECT_EQ(plug->GetParam(kLargeScope)->Int(), 1);
  EXPECT_EQ(plug->mLargeScope, 1);
  // The first named preset switches a band on.
  EXPECT_NE(std::count(plug->mBandActive.begin(), plug->mBandActive.end(), 1), 0);
}

TEST_F(PresetBarFixture, MenuListsFactoryAndUserPresets)
{
  // Without user presets the menu has no "User" entry.
  script.popupChoices.push_back({});
  ClickName();
  EXPECT_EQ(plug->actions, std::vector<int>{kRescanUserPresetsAction});
  IPopupMenu& menu = bar->GetMenu();
  const int last = menu.NItems() - 1;
  EXPECT_STREQ(menu.GetItemText(last), "Factory");
  ASSERT_NE(menu.GetItem(last)->GetSubmenu(), nullptr);
  EXPECT_EQ(menu.GetItem(last)->GetSubmenu()->NItems(), plug->mPresetStore.NFactoryPresets());

  // A user preset as the rescan finds it (the recording plug-in leaves the rescan action to the test).
  const fs::path folder = MakeTempFolder();
  ASSERT_TRUE(IXMLPreset::SavePresetXML(*plug, (folder / "mine.qvs").c_str(), "My very long user preset name"));
  plug->mPresetStore.RescanUserPresets(*plug, folder.c_str());
  ASSERT_EQ(plug->mPresetStore.mUserPresets.WaitUntilRead()->presets.size(), 1u);

  script.popupChoices.push_back({menu.NItems() - 1, 5}); // Factory, sixth entry
  ClickName();
  EXPECT_EQ(bar->GetFactoryIdx(), 5);
  EXPECT_EQ(CurrentName(), FactoryName(5));
  EXPECT_STREQ(menu.GetItemText(menu.NItems() - 1), "User");

  plug->actions.clear();
  script.popupChoices.push_back({menu.NItems() - 1, 0}); // User, first entry
  ClickName();
  EXPECT_EQ(bar->GetFactoryIdx(), 0);
  EXPECT_EQ(CurrentName(), "My very long user preset name");
  EXPECT_EQ(plug->actions, (std::vector<int>{kRescanUserPresetsAction, kClearUndoAction}));

  // The tooltip holds the whole name; the bar shows it shortened.
  ui->Draw();
  EXPECT_STREQ(bar->GetTooltip(), "Preset menu: My very long user preset name");
  fs::remove_all(folder);
}

TEST_F(PresetBarFixture, TheUserListShowsItsPresetsAndWhyOtherFilesAreNotAmongThemAndAgreesWithTheArrows)
{
  const fs::path folder = MakeTempFolder();
  const int gain = BandParamIdx(3, kFilter_Gain);
  plug->GetParam(gain)->Set(-6.0);
  ASSERT_TRUE(IXMLPreset::SavePresetXML(*plug, (folder / "a.qvs").c_str(), "Alpha"));
  plug->GetParam(gain)->Set(4.5);
  ASSERT_TRUE(IXMLPreset::SavePresetXML(*plug, (folder / "b.qvs").c_str(), "Beta"));
  plug->GetParam(gain)->Set(0.0);
  std::ofstream(folder / "c.qvs") << "<PresetXMLTree>";
  plug->mPresetStore.RescanUserPresets(*plug, folder.c_str());
  plug->mPresetStore.mUserPresets.WaitUntilRead();

  script.popupChoices.push_back({});
  ClickName();
  IPopupMenu& menu = bar->GetMenu();
  ASSERT_STREQ(menu.GetItemText(menu.NItems() - 1), "User");
  const IPopupMenu* user = menu.GetItem(menu.NItems() - 1)->GetSubmenu();
  ASSERT_NE(user, nullptr);
  ASSERT_EQ(user->NItems(), 4);
  EXPECT_STREQ(user->GetItemText(0), "Alpha");
  EXPECT_STREQ(user->GetItemText(1), "Beta");
  EXPECT_TRUE(user->GetItem(2)->GetIsSeparator());
  EXPECT_EQ(std::string(user->GetItemText(3)).rfind("c.qvs: it is not well-formed XML", 0), 0u);
  EXPECT_FALSE(user->GetItem(3)->GetIsChoosable());

  // The second user preset, then the arrows: they go on from the first factory preset, the one the menu lists first.
  script.popupChoices.push_back({menu.NItems() - 1, 1});
  ClickName();
  EXPECT_EQ(CurrentName(), "Beta");
  EXPECT_EQ(plug->GetParam(gain)->Value(), 4.5);
  EXPECT_EQ(bar->GetFactoryIdx(), 0);
  ClickNext();
  script.popupChoices.push_back({});
  ClickName();
  const IPopupMenu* factory = menu.GetItem(menu.NItems() - 3)->GetSubmenu();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(CurrentName(), factory->GetItemText(bar->GetFactoryIdx()));
  EXPECT_EQ(bar->GetFactoryIdx(), 1);
  fs::remove_all(folder);
}

TEST_F(PresetBarFixture, AnOpenMenuFillsInAsTheListsThreadReadsAndKeepsTheNameUnderThePointer)
{
  const fs::path folder = MakeTempFolder();
  std::vector<double> values(kNumParams);
  for (int i = 0; i < kNumParams; ++i)
    values[static_cast<size_t>(i)] = plug->GetParam(i)->GetDefault();
  auto write = [&](const char* prefix, int count)
  {
    for (int i = 0; i < count; ++i)
    {
      char name[32];
      std::snprintf(name, sizeof(name), "%s %03d", prefix, i);
      values[static_cast<size_t>(BandParamIdx(1, kFilter_Gain))] = i % 10;
      std::ofstream(folder / (std::string(name) + ".qvs"), std::ios::binary)
          << IXMLParameters::MakeXMLString(*plug, values.data(), name);
    }
  };
  write("B", 40);
  plug->mPresetStore.RescanUserPresets(*plug, folder.c_str());
  ASSERT_EQ(plug->mPresetStore.mUserPresets.WaitUntilRead()->presets.size(), 40u);
  // Ten that sort before those read, the rest after. The menu opens while the look at the folder is held up, with
  // the list it has.
  write("A", 10);
  write("C", 290);
  tests::HeldLooks held(plug->mPresetStore.mUserPresets);
  plug->mPresetStore.RescanUserPresets(*plug, folder.c_str());

  // The drawn menu, used as a person uses it.
  auto* offscreen = dynamic_cast<IGraphicsOffscreen*>(ui);
  ASSERT_NE(offscreen, nullptr);
  offscreen->SetInteractive(true);
  ui->SetScript(nullptr);
  ClickName();
  ASSERT_TRUE(ui->GetPopupMenuShowing());
  IPopupMenu& menu = bar->GetMenu();
  ASSERT_STREQ(menu.GetItemText(menu.NItems() - 1), "User");
  const IRECT userItem = ui->GetPopupItemRect(0, menu.NItems() - 1);
  ui->OnMouseDown(userItem.MW(), userItem.MH(), IMouseMod(true));
  ui->OnMouseUp(userItem.MW(), userItem.MH(), IMouseMod());
  ASSERT_EQ(ui->GetPopupLevels(), 2);
  const IPopupMenu* user = menu.GetItem(menu.NItems() - 1)->GetSubmenu();
  auto indexOf = [user](const std::string& text)
  {
    for (int i = 0; i < user->NItems(); ++i)
      if (text == user->GetItemText(i)) return i;
    return -1;
  };
  // "B 010" is the eleventh name until the rest is read (the 21st once everything is).
  ASSERT_EQ(indexOf("B 010"), 10);
  const IRECT at = ui->GetPopupItemRect(1, 10);
  ASSERT_FALSE(at.Empty());
  ui->OnMouseOver(at.MW(), at.MH(), IMouseMod());

  held.LetOneGo();
  plug->mPresetStore.mUserPresets.WaitUntilRead();
  ui->ProcessTimers();
  ASSERT_EQ(user->NItems(), 340);
  EXPECT_STREQ(user->GetItemText(0), "A 000");
  EXPECT_STREQ(user->GetItemText(339), "C 289");
  EXPECT_EQ(indexOf("B 010"), 20);
  // Where it was, under the pointer (the menu may have grown wider for longer names), and highlighted.
  const IRECT now = ui->GetPopupItemRect(1, 20);
  EXPECT_EQ(now.T, at.T);
  EXPECT_EQ(now.B, at.B);
  EXPECT_TRUE(now.Contains(at.MW(), at.MH()));
  EXPECT_EQ(ui->GetPopupHighlightLevel(), 1);
  EXPECT_EQ(ui->GetPopupHighlightItem(), 20);
  // The click where the pointer rests loads the name drawn there.
  ui->OnMouseDown(at.MW(), at.MH(), IMouseMod(true));
  ui->OnMouseUp(at.MW(), at.MH(), IMouseMod());
  EXPECT_FALSE(ui->GetPopupMenuShowing());
  EXPECT_EQ(CurrentName(), "B 010");
  fs::remove_all(folder);
}

TEST_F(PresetBarFixture, MenuCommandsSendTheirActions)
{
  const struct
  {
    int item;
    std::vector<int> actions; // after the rescan
  } kCases[] = {
      {0, {}},                         // the title: nothing
      {2, {kLoadPresetAction}},        // "Load preset ...": the action clears the history itself
      {3, {kClearUndoAction}},         // "Reset to default"
      {5, {kSavePresetAction}},        // "Save preset ...": saving keeps the history
      {6, {kSaveDefaultPresetAction}}, // "Save as default"
  };
  for (const auto& c : kCases)
  {
    plug->actions.clear();
    script.files.push_back("/tmp/chosen.qvs");
    script.popupChoices.push_back({c.item});
    ClickName();
    std::vector<int> expected{kRescanUserPresetsAction};
    expected.insert(expected.end(), c.actions.begin(), c.actions.end());
    EXPECT_EQ(plug->actions, expected) << "item " << c.item;
    script.files.clear();
  }
  EXPECT_EQ(bar->GetFileName(), "/tmp/chosen.qvs");
}
} // namespace
