// The plug-in menu's file links and the click buttons' double-clicks, driven through the editor as a user would.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/editor/ActionRecordingPlug.h"
#include "editor/BitmapControlsQZ.h"
#include "editor/EditorLayout.h"
#include "editor/MenusQZ.h"
#include "platform/igraphics/IGraphics.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"

namespace
{
// Each test gets a fresh plug-in and editor. The editor's popups are answered from
// script.popupChoices, and the URLs it opens are read back from script.urls.
struct MenuFixture : ::testing::Test
{
  void SetUp() override
  {
    plug = std::make_unique<ActionRecordingPlug>();
    ui = plug->OpenUI();
    ASSERT_NE(ui, nullptr);
    ui->SetScript(&script);
    // Opening the editor may already send actions; clearing them makes every later count start
    // from zero.
    plug->actions.clear();
  }
  void TearDown() override
  {
    // Closes the editor only if it is still open, for example when SetUp stopped early.
    if (plug && plug->GetUI()) plug->CloseUI();
  }
  void Click(const IRECT& r)
  {
    // A press and release at the centre of r form one full click.
    ui->OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
    ui->OnMouseUp(r.MW(), r.MH(), IMouseMod());
  }
  std::unique_ptr<ActionRecordingPlug> plug;
  IGraphics* ui = nullptr;
  IDialogScript script;
};

TEST_F(MenuFixture, FileLinksAreEncodedFileURIs)
{
  const IRECT info = ui->GetControlWithTag(kCtrlTagPluginMenu)->GetRECT();
  // The path holds a space, a percent sign and a hash. Each must be percent-encoded in the URL:
  // space as %20, % as %25, # as %23.
  plug->mPluginDataPath.Set("/home/a b/100%#x");
  script.popupChoices.push_back({4}); // "Open manual ..."
  script.popupChoices.push_back({8}); // "Open data folder ..."
  Click(info);
  Click(info);
  EXPECT_EQ(script.urls, (std::vector<std::string>{"file:///home/a%20b/100%25%23x/Korlin4%20manual.pdf",
                                                   "file:///home/a%20b/100%25%23x"}));

  // Without a data folder neither entry opens anything.
  plug->mPluginDataPath.Set("");
  script.popupChoices.push_back({4});
  script.popupChoices.push_back({8});
  Click(info);
  Click(info);
  // Still two: with an empty data path, neither click adds a URL.
  EXPECT_EQ(script.urls.size(), 2u);
  // The file links are opened directly and never sent as action codes.
  EXPECT_TRUE(plug->actions.empty());
}
TEST_F(MenuFixture, DoubleClickRepeatsStepButtonsButNotTheFreeze)
{
  const struct
  {
    int action;
    int sends;
  } kCases[] = {{kUndoAction, 2}, {kRedoAction, 2}, {kFreezeLoudnessGainAction, 1}};
  for (const auto& c : kCases)
  {
    SCOPED_TRACE(c.action);
    IControl* button = nullptr;
    for (int i = 0; i < ui->NControls(); ++i)
      if (auto* b = dynamic_cast<IBClickButtonControlQZ*>(ui->GetControl(i)); b && b->mActionIdx == c.action)
        button = b;
    ASSERT_NE(button, nullptr);
    const IRECT r = button->GetRECT();
    plug->actions.clear();
    ui->OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
    ui->OnMouseUp(r.MW(), r.MH(), IMouseMod());
    // The double-click event follows the first click's release and gets its own release, as a real
    // double-click does.
    ui->OnMouseDblClick(r.MW(), r.MH(), IMouseMod(true));
    ui->OnMouseUp(r.MW(), r.MH(), IMouseMod());
    EXPECT_EQ(plug->actions, std::vector<int>(static_cast<size_t>(c.sends), c.action));
  }
}
} // namespace
