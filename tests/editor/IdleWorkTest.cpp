// The idle tick with the editor open: a resize waits for a showing menu, an audio-file capture loads on the second
// tick and shows its result, the loudness-match LED follows the frozen gain.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "editor/EditorLayout.h"
#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"

namespace
{
struct IdleFixture : ::testing::Test
{
  void SetUp() override
  {
    plug = std::make_unique<Korlin4>(InstanceInfo{kAPIVST3, nullptr});
    ui = plug->OpenUI();
    ASSERT_NE(ui, nullptr);
  }
  void TearDown() override
  {
    if (plug && plug->GetUI()) plug->CloseUI();
  }
  std::unique_ptr<Korlin4> plug;
  IGraphics* ui = nullptr;
  IDialogScript script;
};

// An offscreen editor that shows its menus drawn, as a window does for a person.
class InteractiveEditor : public IGraphicsOffscreen
{
public:
  using IGraphicsOffscreen::IGraphicsOffscreen;

protected:
  bool IsInteractive() const override { return true; }
};

TEST_F(IdleFixture, ResizeWaitsForAShowingMenu)
{
  plug->CloseUI();
  Korlin4* p = plug.get();
  plug->mMakeGraphicsFunc = [p]()
  {
    auto* g = new InteractiveEditor(*p, p->mGUIWidth, p->mGUIHeight);
    g->OpenWindow(nullptr);
    p->AttachUI(g, g);
    return static_cast<IGraphics*>(g);
  };
  ui = plug->OpenUI();
  ASSERT_NE(ui, nullptr);
  // The plug-in menu drawn by the editor (no script answers it).
  const IRECT menuButton = ui->GetControlWithTag(kCtrlTagPluginMenu)->GetRECT();
  ui->OnMouseDown(menuButton.MW(), menuButton.MH(), IMouseMod(true));
  ui->OnMouseUp(menuButton.MW(), menuButton.MH(), IMouseMod());
  ASSERT_TRUE(ui->GetPopupMenuShowing());

  plug->mGUIWidth = 1000;
  plug->mGUIHeight = 700;
  plug->mPendingResize = true;
  plug->OnIdle();
  EXPECT_EQ(ui->Width(), kBaseEditorWidth);
  EXPECT_TRUE(plug->mPendingResize);

  ui->OnMouseDown(860, 620, IMouseMod(true)); // outside the menu: dismissed
  ui->OnMouseUp(860, 620, IMouseMod());
  ASSERT_FALSE(ui->GetPopupMenuShowing());
  plug->OnIdle();
  EXPECT_EQ(ui->Width(), 1000);
  EXPECT_EQ(ui->Height(), 700);
  EXPECT_FALSE(plug->mPendingResize);
}

TEST_F(IdleFixture, CaptureLoadsOnTheSecondTickAndShowsItsResult)
{
  ui->SetScript(&script);
  const std::string path = std::string(KORLIN_FIXTURE_DIR) + "/no-such-file.wav";
  plug->mCaptureFile.Set(path.c_str());
  plug->mCaptureState = Korlin4::kCaptureChosen;
  plug->OnIdle();
  EXPECT_EQ(plug->mCaptureState, Korlin4::kCaptureChosen);
  EXPECT_TRUE(script.messageBoxes.empty());
  plug->OnIdle();
  EXPECT_EQ(plug->mCaptureState, Korlin4::kCaptureIdle);
  EXPECT_STREQ(plug->mCaptureFile.Get(), "");
  // A failed load still reports, with the file as caption.
  ASSERT_EQ(script.messageBoxes.size(), 1u);
  EXPECT_EQ(script.messageBoxes[0].caption, path);
  EXPECT_FALSE(script.messageBoxes[0].text.empty());
}

TEST_F(IdleFixture, LoudnessLedShowsAFrozenGainWhileMatchingIsOff)
{
  const int led = plug->mEditorState->mCtrlIdx[kCtrlIdxGainMatchLed];
  const struct
  {
    int mode;
    double frozenDb;
    double shown;
  } kCases[] = {
      {kLoudnessMatchOff, 3.0, 1.0}, {kLoudnessMatchOff, 0.05, 0.0}, {kLoudnessMatchOff, -0.2, 1.0}, {1, 3.0, 0.0}};
  for (const auto& c : kCases)
  {
    plug->mKOVALiteMode = c.mode;
    plug->mLoudnessMatch.SetFrozenGainDb(c.frozenDb);
    plug->mLedTick = true;
    plug->OnIdle();
    EXPECT_EQ(ui->GetControl(led)->GetValue(), c.shown) << c.mode << " " << c.frozenDb;
  }
}
} // namespace
