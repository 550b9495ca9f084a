// The preset bar's and the option menu's file items with a dialog that answers later, as a person does: the editor
// draws on meanwhile, the answer continues the action exactly as a modal dialog did (a cancelled or failed "Load
// preset" keeps the undo history), and an answer for an editor or instance that has gone never acts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "FakeChooser.h"
#include "editor/EditorLayout.h"
#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "plugin/Korlin4.h"
#include "services/XMLPreset.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kBand = 3;
constexpr int kPresetLoadItem = 2, kPresetSaveItem = 5; // in the preset menu
constexpr int kAnswerPolls = 3;

struct DialogFlow : ::testing::Test
{
  void SetUp() override
  {
    plug.reset(MakePlug(InstanceInfo{kAPIVST3, nullptr}));
    ASSERT_TRUE(plug);
    std::string pattern = (fs::temp_directory_path() / "korlin-dialogs-XXXXXX").string();
    dataDir = mkdtemp(pattern.data());
    plug->mPluginDataPath.Set(dataDir.c_str());
    ui = plug->OpenUI();
    ASSERT_NE(ui, nullptr);
    ui->SetScript(&script);
    script.fileAnswerPolls = kAnswerPolls;
  }
  void TearDown() override
  {
    if (plug && plug->GetUI()) plug->CloseUI();
    std::error_code ec;
    fs::remove_all(dataDir, ec);
  }
  void SetGain(double gainDb)
  {
    plug->GetParam(BandParamIdx(kBand, kFilter_Gain))->Set(gainDb);
    plug->OnParamChange(BandParamIdx(kBand, kFilter_Gain), kPresetRecall, -1);
  }
  double Gain() const { return plug->GetParam(BandParamIdx(kBand, kFilter_Gain))->Value(); }
  void Click(IControl* c)
  {
    const IRECT r = c->GetRECT();
    ui->OnMouseDown(r.L + 4.f, r.MH(), IMouseMod(true));
    ui->OnMouseUp(r.L + 4.f, r.MH(), IMouseMod());
  }
  // Chooses menu item of the preset bar; the dialog it opens answers file after kAnswerPolls polls.
  void PresetMenu(int item, const std::string& file)
  {
    script.files.push_back(file);
    script.popupChoices.push_back({item});
    Click(ui->GetControlWithTag(kCtrlTagPresetMenu));
  }
  // One idle tick of a host: the window's pump (dialogs, a frame), then the plug-in's idle work.
  void Tick()
  {
    plug->GetUI()->ServiceDialogs();
    plug->GetUI()->Draw();
    plug->OnHostIdle();
  }

  std::unique_ptr<Korlin4> plug;
  IGraphics* ui = nullptr;
  IDialogScript script;
  fs::path dataDir;
};

TEST_F(DialogFlow, LoadPresetActsWhenTheAnswerArrivesAndACancelledOrFailedLoadKeepsTheHistory)
{
  const std::string good = (dataDir / "good.qvs").string(), bad = (dataDir / "bad.qvs").string();
  SetGain(5.0);
  ASSERT_TRUE(IXMLPreset::SavePresetXML(*plug, good.c_str(), "good"));
  std::ofstream(bad) << "<not a preset";
  const struct
  {
    std::string answer;
    bool loads;
    bool reported;
  } cases[] = {{good, true, false}, {"", false, false}, {bad, false, true}};
  for (const auto& c : cases)
  {
    SetGain(-7.0);
    plug->AddUndoStep(BandParamIdx(kBand, kFilter_Gain), -1);
    const int steps = plug->StepCount();
    ASSERT_GT(steps, 0);
    PresetMenu(kPresetLoadItem, c.answer);
    // The dialog is open: the editor draws and idles, and nothing has changed yet.
    for (int i = 1; i < kAnswerPolls; ++i)
    {
      Tick();
      EXPECT_TRUE(ui->GetFileDialogShowing());
      EXPECT_EQ(Gain(), -7.0);
      EXPECT_EQ(plug->StepCount(), steps);
    }
    Tick();
    EXPECT_FALSE(ui->GetFileDialogShowing());
    EXPECT_EQ(Gain(), c.loads ? 5.0 : -7.0) << c.answer;
    EXPECT_EQ(plug->StepCount(), c.loads ? 0 : steps) << c.answer;
    // The idle work of the same tick has shown the failure.
    EXPECT_FALSE(plug->IsMessagePending());
    ASSERT_EQ(script.messageBoxes.size(), c.reported ? 1u : 0u) << c.answer;
    if (c.reported)
    {
      EXPECT_EQ(script.messageBoxes[0].caption, "Error Load");
    }
    script.messageBoxes.clear();
  }
}

TEST_F(DialogFlow, SavesAndTheReferenceItemsContinueWhenTheAnswerArrives)
{
  const std::string preset = (dataDir / "mine").string(), ref = (dataDir / "saved.ref").string();
  PresetMenu(kPresetSaveItem, preset);
  for (int i = 0; i < kAnswerPolls; ++i)
  {
    EXPECT_FALSE(fs::exists(preset + ".qvs"));
    Tick();
  }
  EXPECT_TRUE(fs::exists(preset + ".qvs")); // the extension offered was added

  auto optionItem = [&](int slot, const std::string& file)
  {
    script.files.push_back(file);
    script.popupChoices.push_back({plug->mEditorState->mCtrlIdx[slot]});
    Click(ui->GetControlWithTag(kCtrlTagOptionMenu));
  };
  optionItem(kOptItemSaveRef, ref);
  for (int i = 0; i < kAnswerPolls; ++i)
  {
    EXPECT_FALSE(fs::exists(ref));
    Tick();
  }
  EXPECT_TRUE(fs::exists(ref));

  const std::string wav = (dataDir / "take.wav").string();
  optionItem(kOptItemLoadRef, wav);
  EXPECT_EQ(plug->mCaptureState, 0);
  for (int i = 0; i < kAnswerPolls; ++i)
    plug->GetUI()->ServiceDialogs();
  EXPECT_EQ(plug->mCaptureState, 7); // the capture is due at the idle work
  EXPECT_STREQ(plug->mCaptureFile.Get(), wav.c_str());
}

TEST_F(DialogFlow, AnAnswerForAClosedEditorOrAGoneInstanceNeverActs)
{
  const std::string good = (dataDir / "good.qvs").string();
  SetGain(5.0);
  ASSERT_TRUE(IXMLPreset::SavePresetXML(*plug, good.c_str(), "good"));
  for (const bool deleteInstance : {false, true})
  {
    SetGain(-7.0);
    plug->AddUndoStep(BandParamIdx(kBand, kFilter_Gain), -1);
    // A real chooser process this time, answered only once the editor has gone.
    FakeChooserPath path;
    path.MakeAnswerPipe();
    path.Add("zenity", kWaitingChooser);
    auto* offscreen = dynamic_cast<IGraphicsOffscreen*>(ui);
    ASSERT_NE(offscreen, nullptr);
    offscreen->SetInteractive(true);
    ui->SetScript(nullptr);
    // The drawn menu, clicked as a person does.
    Click(ui->GetControlWithTag(kCtrlTagPresetMenu));
    ASSERT_TRUE(ui->GetPopupMenuShowing());
    const IRECT item = ui->GetPopupItemRect(0, kPresetLoadItem);
    ui->OnMouseDown(item.MW(), item.MH(), IMouseMod(true));
    ui->OnMouseUp(item.MW(), item.MH(), IMouseMod());
    ASSERT_TRUE(ui->GetFileDialogShowing());
    ASSERT_TRUE(path.WaitFor("pid"));
    const pid_t pid = std::stoi(path.Read("pid"));
    if (deleteInstance)
    {
      plug.reset();
      EXPECT_TRUE(ProcessGone(pid));
      break;
    }
    plug->CloseUI();
    EXPECT_TRUE(ProcessGone(pid));
    ui = plug->OpenUI();
    ASSERT_NE(ui, nullptr);
    for (int i = 0; i < 5; ++i)
      Tick();
    EXPECT_EQ(Gain(), -7.0);
    EXPECT_GT(plug->StepCount(), 0);
  }
}
} // namespace
