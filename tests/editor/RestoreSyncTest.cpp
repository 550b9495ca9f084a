// Every way a state, program or preset is restored brings every control of the open editor to the value of its
// parameter: the host's state restore (on the UI thread and on a host thread), the host's program change, the
// preset bar's menu, its arrows and "Reset to default", and a preset file loaded from the menu.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "display/IVSpectrumControlExt.h"
#include "editor/EditorLayout.h"
#include "editor/MenusQZ.h"
#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IByteChunk.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"
#include "services/XMLPreset.h"

namespace fs = std::filesystem;

namespace
{
// The preset menu: title, separator, "Load preset ...", "Reset to default", separator, the two saves, separator,
// then the "Factory" submenu.
constexpr int kLoadItem = 2, kResetItem = 3, kFactoryItem = 8;

// A state unlike the defaults and the factory presets: every parameter at its own spread of its range. The
// oversampling and filter modes stay (their kernels take long to build and change no control here).
void Scramble(Korlin4& plug, unsigned seed)
{
  for (int p = 0; p < kNumParams; ++p)
  {
    if (p == kos_mode || p == kFilterMode) continue;
    const double norm = std::fmod(0.137 + 0.618034 * (p + 1) * (seed + 1), 1.0);
    plug.GetParam(p)->SetNormalized(norm);
  }
  plug.OnParamReset(kPresetRecall);
}

struct RestoreSync : ::testing::Test
{
  void SetUp() override
  {
    std::string pattern = (fs::temp_directory_path() / "korlin-restore-XXXXXX").string();
    dataDir = fs::path(mkdtemp(pattern.data()));
    plug.reset(MakePlug(InstanceInfo{kAPIVST3, nullptr}));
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
  void Click(float x, float y)
  {
    ui->OnMouseDown(x, y, IMouseMod(true));
    ui->OnMouseUp(x, y, IMouseMod());
  }
  void ChooseFromPresetMenu(std::vector<int> path)
  {
    script.popupChoices.push_back(std::move(path));
    Click(bar->GetRECT().L + 4.f, bar->GetRECT().MH());
  }
  // The selected band ("Current filter nr") is the one the display rings and the only one the band strip lights.
  void ExpectSelectedBandShown(const char* path)
  {
    const int selected = plug->GetParam(kCurrentFilterNr)->Int();
    auto* spectrum = dynamic_cast<SpectrumControl*>(ui->GetControlWithTag(kCtrlTagSpectrum));
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(spectrum->mBinding.mSelectedBand, selected) << path;
    for (int b = 0; b < kNumBands; ++b)
      EXPECT_EQ(ui->GetControl(plug->mEditorState->mCtrlIdx[static_cast<size_t>(kCtrlIdxBandFrame + b)])->GetValue(),
                b == selected ? 1.0 : 0.0)
          << path << ": band " << b + 1 << "'s frame, band " << selected + 1 << " selected";
  }
  // Every value of every control bound to a parameter against the parameter; returns the parameters covered.
  std::set<int> ExpectControlsShowParameters(const char* path)
  {
    std::set<int> covered;
    int wrong = 0;
    ui->ForAllControls(
        [&](IControl& c)
        {
          for (int v = 0; v < c.NVals(); ++v)
          {
            const int p = c.GetParamIdx(v);
            if (p < 0 || p >= kNumParams) continue;
            covered.insert(p);
            const double want = plug->GetParam(p)->GetNormalized();
            if (std::fabs(c.GetValue(v) - want) > 1e-9 && ++wrong <= 5)
              ADD_FAILURE() << path << ": control " << ui->GetControlIdx(&c) << " shows " << c.GetValue(v)
                            << " for parameter " << p << " (" << plug->GetParam(p)->GetName() << ") at " << want;
          }
        });
    EXPECT_EQ(wrong, 0) << path;
    ExpectSelectedBandShown(path);
    // The band display draws from the band mirrors: they follow too.
    auto* spectrum = dynamic_cast<SpectrumControl*>(ui->GetControlWithTag(kCtrlTagSpectrum));
    for (int b = 0; spectrum && b < kNumBands; ++b)
    {
      EXPECT_EQ(spectrum->mBinding.mActive[b], plug->GetParam(BandParamIdx(b, kFilter_Active))->Int()) << path;
      // The frequency mirror is kept to three decimals.
      EXPECT_NEAR(spectrum->mBinding.mFreq[b], plug->GetParam(BandParamIdx(b, kFilter_Freq))->Value(), 5.0001e-4)
          << path;
    }
    return covered;
  }

  std::unique_ptr<Korlin4> plug;
  IGraphics* ui = nullptr;
  IBPresetMenuQZ* bar = nullptr;
  IDialogScript script;
  fs::path dataDir;
};

TEST_F(RestoreSync, EveryControlShowsItsParameterAfterEveryRestorePath)
{
  // A state and a preset file made by another instance.
  std::unique_ptr<Korlin4> other(MakePlug(InstanceInfo{kAPIVST3, nullptr}));
  ASSERT_TRUE(other);
  Scramble(*other, 7);
  IByteChunk state;
  ASSERT_TRUE(other->SerializeState(state));
  Scramble(*other, 11);
  const std::string presetFile = (dataDir / "other.qvs").string();
  ASSERT_TRUE(IXMLPreset::SavePresetXML(*other, presetFile.c_str(), "other"));

  const int factoryPresets = plug->mPresetStore.NFactoryPresets();
  ASSERT_GE(factoryPresets, 4);
  const struct
  {
    const char* path;
    std::function<void()> restore;
  } kPaths[] = {
      {"host state restore", [&] { ASSERT_GE(plug->UnserializeState(state, 0), 0); }},
      {"host state restore from a host thread, shown at the next tick",
       [&]
       {
         std::thread host([&] { plug->UnserializeState(state, 0); });
         host.join();
         plug->OnHostIdle();
       }},
      {"host program change", [&] { ASSERT_TRUE(plug->LoadHostPreset(3)); }},
      {"factory preset from the preset bar's menu",
       [&] {
         ChooseFromPresetMenu({kFactoryItem, 2});
       }},
      {"next preset arrow", [&] { Click(588, 18); }},
      {"previous preset arrow",
       [&]
       {
         Click(588, 18);
         Click(588, 18);
         Click(560, 18);
       }},
      {"Reset to default", [&] { ChooseFromPresetMenu({kResetItem}); }},
      {"preset file loaded from the menu",
       [&]
       {
         script.files.push_back(presetFile);
         ChooseFromPresetMenu({kLoadItem});
       }},
  };
  unsigned seed = 1;
  for (const auto& k : kPaths)
  {
    Scramble(*plug, seed++);
    ExpectControlsShowParameters("scrambled");
    const std::vector<double> before = [&]
    {
      std::vector<double> v;
      for (int p = 0; p < kNumParams; ++p)
        v.push_back(plug->GetParam(p)->Value());
      return v;
    }();
    k.restore();
    int changed = 0;
    for (int p = 0; p < kNumParams; ++p)
      changed += plug->GetParam(p)->Value() != before[static_cast<size_t>(p)];
    EXPECT_GT(changed, 20) << k.path << ": the restore changed too little to test";
    const std::set<int> covered = ExpectControlsShowParameters(k.path);
    EXPECT_GT(covered.size(), 100u) << k.path;
  }
}
} // namespace

TEST_F(RestoreSync, TheBandStripFollowsTheSelectedBandThroughUndoAndRedo)
{
  // "Current filter nr" edited as a control bound to it sends it, then the view's meter channels: two steps.
  const int first = plug->GetParam(kCurrentFilterNr)->Int(), second = (first + 5) % kNumBands;
  auto edit = [&](int paramIdx, double value)
  { plug->SendParameterValueFromUI(paramIdx, plug->GetParam(paramIdx)->ToNormalized(value), true); };
  plug->ClearUndoHistory();
  edit(kCurrentFilterNr, second);
  plug->OnUIGestureEnd();
  edit(kMainMeterChannelMode, plug->GetParam(kMainMeterChannelMode)->Int() == 0 ? 1 : 0);
  ASSERT_EQ(plug->StepCount(), 2);
  ExpectSelectedBandShown("edited");
  for (const bool undo : {true, true, false, false})
  {
    undo ? plug->Undo() : plug->Redo();
    ExpectSelectedBandShown(undo ? "undo" : "redo");
  }
  EXPECT_EQ(plug->GetParam(kCurrentFilterNr)->Int(), second);
  plug->Undo();
  plug->Undo();
  EXPECT_EQ(plug->GetParam(kCurrentFilterNr)->Int(), first);
  ExpectSelectedBandShown("undone");
}
