// What the host hears when the user changes parameters in the editor without turning a control: a preset from the
// preset bar or its arrows, "Reset to default", a preset file, undo and redo, band menu commands. Each path reaches
// the host once: either one "every parameter may have changed" (the host re-reads them all), or, for each changed
// parameter, its edits inside a begin and end, so that a host in touch or latch automation records it. Never
// both, never an edit without a gesture.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/IVSpectrumControlExt.h"
#include "editor/EditorLayout.h"
#include "editor/MenusQZ.h"
#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"
#include "services/XMLPreset.h"

namespace fs = std::filesystem;

namespace
{
// The preset menu: title, separator, "Load preset ...", "Reset to default", separator, the two saves, separator,
// then the "Factory" submenu.
constexpr int kLoadItem = 2, kResetItem = 3, kFactoryItem = 8;
// The band menu's entries.
constexpr int kSoloItem = 13, kResetBandItem = 14, kInvertGainItem = 16, kInvertGainAllItem = 17, kMoveOutItem = 19;
constexpr int kBand = 3;

struct RecordingHost : IPlugHostInterface
{
  struct Call
  {
    std::string what; // "begin", "edit", "end", "all"
    int param = -1;
    double value = 0.0;
  };
  std::vector<Call> calls;
  void InformHostOfParamChange(int idx, double value) override { calls.push_back({"edit", idx, value}); }
  void BeginInformHostOfParamChange(int idx) override { calls.push_back({"begin", idx}); }
  void EndInformHostOfParamChange(int idx) override { calls.push_back({"end", idx}); }
  void InformHostOfAllParamChanges() override { calls.push_back({"all"}); }
  void InformHostOfLatency(int) override {}
};

struct HostReport : ::testing::Test
{
  void SetUp() override
  {
    std::string pattern = (fs::temp_directory_path() / "korlin-report-XXXXXX").string();
    dataDir = fs::path(mkdtemp(pattern.data()));
    plug.reset(MakePlug(InstanceInfo{kAPIVST3, &host}));
    ASSERT_TRUE(plug);
    plug->mPluginDataPath.Set(dataDir.c_str());
    ui = plug->OpenUI();
    ASSERT_NE(ui, nullptr);
    ui->SetScript(&script);
    bar = dynamic_cast<IBPresetMenuQZ*>(ui->GetControlWithTag(kCtrlTagPresetMenu));
    ASSERT_NE(bar, nullptr);
  }
  void TearDown() override
  {
    if (plug && plug->GetUI()) plug->CloseUI();
    std::error_code ec;
    fs::remove_all(dataDir, ec);
  }
  // Band 3: an active peak at 1 kHz, +2 dB; no undo steps.
  void StartState()
  {
    for (const auto& [field, value] : std::map<int, double>{
             {kFilter_Active, 1}, {kFilter_Type, kBandPeakA}, {kFilter_Freq, 1000.0}, {kFilter_Gain, 2.0}})
    {
      plug->GetParam(BandParamIdx(kBand, field))->Set(value);
      plug->OnParamChange(BandParamIdx(kBand, field), kPresetRecall, -1);
    }
    plug->ClearUndoHistory();
    ui->Draw(); // places the band handles
  }
  void Click(float x, float y)
  {
    ui->OnMouseDown(x, y, IMouseMod(true));
    ui->OnMouseUp(x, y, IMouseMod());
  }
  void ClickControl(int ctrlIdx)
  {
    const IRECT r = ui->GetControl(ctrlIdx)->GetRECT();
    Click(r.MW(), r.MH());
  }
  void ChooseFromPresetMenu(std::vector<int> path)
  {
    script.popupChoices.push_back(std::move(path));
    Click(bar->GetRECT().L + 4.f, bar->GetRECT().MH());
  }
  // A right press on the band's handle, the release, then the choice, as a window delivers them.
  void ChooseFromBandMenu(int item)
  {
    const IRECT handle = plug->mEditorState->mBandHandles[kBand];
    ASSERT_FALSE(handle.Empty());
    script.popupChoices.push_back({item});
    ui->OnMouseOver(handle.MW(), handle.MH(), IMouseMod());
    ui->OnMouseDown(handle.MW(), handle.MH(), IMouseMod(false, true));
    ui->OnMouseUp(handle.MW(), handle.MH(), IMouseMod());
  }
  std::vector<double> Values() const
  {
    std::vector<double> v;
    for (int p = 0; p < kNumParams; ++p)
      v.push_back(plug->GetParam(p)->Value());
    return v;
  }

  RecordingHost host;
  std::unique_ptr<Korlin4> plug;
  IGraphics* ui = nullptr;
  IBPresetMenuQZ* bar = nullptr;
  IDialogScript script;
  fs::path dataDir;
};

TEST_F(HostReport, EveryEditorPathReachesTheHostOnceAndEveryEditInAGesture)
{
  std::unique_ptr<Korlin4> other(MakePlug(InstanceInfo{kAPIVST3, nullptr}));
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->LoadHostPreset(5));
  const std::string presetFile = (dataDir / "other.qvs").string();
  ASSERT_TRUE(IXMLPreset::SavePresetXML(*other, presetFile.c_str(), "other"));

  enum EReport
  {
    kAll,   // one request to re-read every parameter
    kEdits, // one edit per changed parameter, each in its own gesture
  };
  const struct
  {
    const char* path;
    std::function<void()> setUp; // before recording starts
    std::function<void()> act;
    EReport report;
  } kPaths[] = {
      {"next preset arrow", [] {}, [&] { Click(588, 18); }, kAll},
      {"previous preset arrow", [&] { Click(588, 18), Click(588, 18); }, [&] { Click(560, 18); }, kAll},
      {"factory preset from the menu", [] {},
       [&] {
         ChooseFromPresetMenu({kFactoryItem, 4});
       },
       kAll},
      {"Reset to default", [&] { ASSERT_TRUE(plug->LoadHostPreset(6)); }, [&] { ChooseFromPresetMenu({kResetItem}); },
       kAll},
      {"preset file from the menu", [] {},
       [&]
       {
         script.files.push_back(presetFile);
         ChooseFromPresetMenu({kLoadItem});
       },
       kAll},
      {"band menu: Invert Gain", [] {}, [&] { ChooseFromBandMenu(kInvertGainItem); }, kEdits},
      {"band menu: Invert Gain All", [] {}, [&] { ChooseFromBandMenu(kInvertGainAllItem); }, kEdits},
      {"band menu: Solo", [] {}, [&] { ChooseFromBandMenu(kSoloItem); }, kEdits},
      {"band menu: Reset", [] {}, [&] { ChooseFromBandMenu(kResetBandItem); }, kEdits},
      {"band menu: Move Out", [] {}, [&] { ChooseFromBandMenu(kMoveOutItem); }, kEdits},
      {"undo", [&] { ChooseFromBandMenu(kMoveOutItem); }, [&] { ClickControl(plug->mEditorState->mCtrlIdxUndo); },
       kEdits},
      {"redo",
       [&]
       {
         ChooseFromBandMenu(kMoveOutItem);
         ClickControl(plug->mEditorState->mCtrlIdxUndo);
       },
       [&] { ClickControl(plug->mEditorState->mCtrlIdxRedo); }, kEdits},
  };
  for (const auto& k : kPaths)
  {
    SCOPED_TRACE(k.path);
    StartState();
    k.setUp();
    plug->OnHostIdle();
    const std::vector<double> before = Values();
    host.calls.clear();
    k.act();
    plug->OnHostIdle(); // anything a path defers to the next tick
    const std::vector<double> after = Values();
    std::vector<int> changed;
    for (int p = 0; p < kNumParams; ++p)
      if (after[static_cast<size_t>(p)] != before[static_cast<size_t>(p)]) changed.push_back(p);
    ASSERT_FALSE(changed.empty()) << "the path changed nothing to report";

    int all = 0;
    std::map<int, int> edits;
    std::map<int, bool> open;
    std::map<int, double> lastEdit;
    for (const RecordingHost::Call& c : host.calls)
    {
      if (c.what == "all")
        ++all;
      else if (c.what == "begin")
      {
        EXPECT_FALSE(open[c.param]) << "gesture on " << c.param << " begun twice";
        open[c.param] = true;
      }
      else if (c.what == "end")
      {
        EXPECT_TRUE(open[c.param]) << "gesture on " << c.param << " ended without a beginning";
        open[c.param] = false;
      }
      else
      {
        EXPECT_TRUE(open[c.param]) << "edit of " << c.param << " outside a gesture";
        ++edits[c.param];
        lastEdit[c.param] = c.value;
      }
    }
    for (const auto& [param, isOpen] : open)
      EXPECT_FALSE(isOpen) << "gesture on " << param << " left open";
    if (k.report == kAll)
    {
      EXPECT_EQ(all, 1);
      EXPECT_TRUE(edits.empty()) << edits.size() << " edits as well as the request to re-read everything";
    }
    else
    {
      EXPECT_EQ(all, 0);
      // A command may move a parameter twice ("Move Out" resets the band's frequency, then moves it out); the
      // host ends with the parameter's value.
      for (int p : changed)
      {
        EXPECT_GE(edits[p], 1) << "parameter " << p << " (" << plug->GetParam(p)->GetName() << ") not reported";
        EXPECT_DOUBLE_EQ(lastEdit[p], plug->GetParam(p)->ToNormalized(after[static_cast<size_t>(p)]))
            << "the host is left with another value of parameter " << p;
      }
      EXPECT_EQ(edits.size(), changed.size()) << "edits of parameters that did not change";
    }
  }
}
} // namespace
