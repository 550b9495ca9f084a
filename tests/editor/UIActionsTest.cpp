// The plug-in's answers to the editor's action codes, driven through an offscreen editor: the spectrum display's
// gesture table, the band menu, the audition filter, undo and redo from the buttons, the loudness-match freeze,
// editor scale and size, references and preset files from the chosen paths.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "display/IVSpectrumControlExt.h"
#include "editor/BitmapControlsQZ.h"
#include "editor/EditorLayout.h"
#include "editor/MenusQZ.h"
#include "editor/UIActions.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "platform/os/Paths.h"
#include "plugin/Korlin4.h"
#include "services/XMLPreset.h"
#include "tests/HeldLooks.h"
#include "tests/OrdinaryUser.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kBand = 3;

fs::path MakeTempDir()
{
  std::string pattern = (fs::temp_directory_path() / "korlin-actions-XXXXXX").string();
  return fs::path(mkdtemp(pattern.data()));
}

struct UIActions : ::testing::Test
{
  void SetUp() override
  {
    plug.reset(MakePlug(InstanceInfo{kAPIVST3, nullptr}));
    ASSERT_TRUE(plug);
    dataDir = MakeTempDir();
    plug->mPluginDataPath.Set(dataDir.c_str());
    ui = plug->OpenUI();
    ASSERT_NE(ui, nullptr);
    ui->SetScript(&script);
    spectrum = dynamic_cast<SpectrumControl*>(ui->GetControlWithTag(kCtrlTagSpectrum));
    ASSERT_NE(spectrum, nullptr);
    StartState();
  }
  // Band 3: an active peak at 1 kHz, +2 dB, Q 1, channel All, first slope; band 7 selected; no undo steps.
  void StartState()
  {
    SetBand(kFilter_Active, 1);
    SetBand(kFilter_Type, kBandPeakA);
    SetBand(kFilter_Source, kChannelAll);
    SetBand(kFilter_Slope, 0);
    SetBand(kFilter_Freq, 1000.0);
    SetBand(kFilter_Gain, 2.0);
    SetBand(kFilter_Q, 1.0);
    plug->GetParam(kCurrentFilterNr)->Set(6);
    plug->OnParamChange(kCurrentFilterNr, kPresetRecall, -1);
    plug->ClearUndoHistory();
  }
  void TearDown() override
  {
    if (plug && plug->GetUI()) plug->CloseUI();
    std::error_code ec;
    fs::remove_all(dataDir, ec);
  }
  void SetBand(int field, double value, int band = kBand)
  {
    plug->GetParam(BandParamIdx(band, field))->Set(value);
    plug->OnParamChange(BandParamIdx(band, field), kPresetRecall, -1);
  }
  double Value(int paramIdx) const { return plug->GetParam(paramIdx)->Value(); }
  double BandValue(int field) const { return Value(BandParamIdx(kBand, field)); }
  std::vector<double> AllValues() const
  {
    std::vector<double> v;
    for (int i = 0; i < kNumParams; ++i)
      v.push_back(Value(i));
    return v;
  }
  void Action(int code) { plug->OnParamChange(code, kUI, -1); }
  // Sets the display's gesture members as its mouse handlers do, then reports.
  void Report(const SpectrumReport& r, const IMouseMod& mod)
  {
    spectrum->mDownReport = r.down;
    spectrum->mDblClickReport = r.dblClick;
    spectrum->mDragReport = r.drag;
    spectrum->mWheelReport = r.wheel;
    spectrum->mUpReport = r.up;
    spectrum->mNoBandHit = r.noBandHit;
    spectrum->mBinding.mHoverBand = r.hoverBand;
    spectrum->mBinding.mMod = mod;
    Action(kSpectrumControlAction);
  }
  void ClickButton(int ctrlIdx, const IMouseMod& mod)
  {
    const IRECT r = ui->GetControl(ctrlIdx)->GetRECT();
    ui->OnMouseDown(r.MW(), r.MH(), mod);
    ui->OnMouseUp(r.MW(), r.MH(), IMouseMod());
  }

  std::unique_ptr<Korlin4> plug;
  IGraphics* ui = nullptr;
  SpectrumControl* spectrum = nullptr;
  IDialogScript script;
  fs::path dataDir;
};

// Mouse modifiers by name: L, R, S(hift), C(trl), A(lt).
IMouseMod Mod(const char* keys)
{
  IMouseMod m;
  for (const char* k = keys; *k; ++k)
  {
    m.L |= *k == 'L';
    m.R |= *k == 'R';
    m.S |= *k == 'S';
    m.C |= *k == 'C';
    m.A |= *k == 'A';
  }
  return m;
}

SpectrumReport Down(int band, bool noBandHit = false)
{
  return {true, false, false, false, false, noBandHit, band};
}
SpectrumReport Dbl(int band)
{
  return {false, true, false, false, false, false, band};
}
SpectrumReport Drag(int band, bool noBandHit = false)
{
  return {false, false, true, false, false, noBandHit, band};
}
SpectrumReport Wheel(int band)
{
  return {false, false, false, true, false, false, band};
}
SpectrumReport Up(bool downStillSet)
{
  return {downStillSet, false, false, false, true, false, -1};
}
} // namespace

TEST(SpectrumGestureTable, FirstMatchingRowDecides)
{
  using G = ESpectrumGesture;
  struct Row
  {
    const char* what;
    SpectrumReport report;
    const char* mod;
    G expected;
  };
  const Row rows[] = {
      {"press on a band", Down(2), "L", G::kSelectBand},
      {"press on a band with a key", Down(2), "LS", G::kNone},
      {"Alt press on the empty plot", Down(-1, true), "LA", G::kAudition},
      {"press on the empty plot", Down(-1, true), "L", G::kNone},
      {"press with no band hit cleared", Down(-1, false), "L", G::kShowCurvesForAll},
      {"right press on a band", Down(2), "R", G::kBandMenu},
      {"right press on a band with Ctrl", Down(2), "RC", G::kNone},
      {"right press on no band", Down(-1, true), "R", G::kNone},
      {"Ctrl double-click", Dbl(2), "LC", G::kResetBand},
      {"Ctrl-Alt double-click", Dbl(2), "LCA", G::kResetBand},
      {"Shift-Ctrl double-click", Dbl(2), "LSC", G::kNone},
      {"double-click", Dbl(2), "L", G::kToggleBand},
      {"Alt double-click", Dbl(2), "LA", G::kNone},
      {"Ctrl drag", Drag(2), "LC", G::kDragGain},
      {"Ctrl-Alt drag", Drag(2), "LCA", G::kDragGain},
      {"Alt drag", Drag(2), "LA", G::kDragFreq},
      {"drag", Drag(2), "LS", G::kDragGainFreq},
      {"Alt drag on the empty plot", Drag(-1, true), "LA", G::kAudition},
      {"drag on the empty plot", Drag(-1, true), "L", G::kNone},
      {"right drag", Drag(2), "R", G::kNone},
      {"Shift-Ctrl wheel", Wheel(2), "SC", G::kWheelQFine},
      {"Ctrl-Alt wheel", Wheel(2), "CA", G::kWheelChMode},
      {"Alt wheel", Wheel(2), "A", G::kWheelSlope},
      {"wheel", Wheel(2), "", G::kWheelQ},
      {"wheel on no band", Wheel(-1), "", G::kNone},
      {"release after a press", Up(true), "", G::kAuditionOff},
      {"release of R with L held", Up(true), "L", G::kAuditionOff},
      {"release of the right press on a band", {true, false, false, false, true, false, 2}, "R", G::kAuditionOff},
      {"hover after a press", Down(2), "", G::kNone},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ChooseSpectrumGesture(row.report, Mod(row.mod)), row.expected) << row.what;
}

TEST_F(UIActions, SpectrumGesturesChangeExactlyTheirParameters)
{
  const int gain = BandParamIdx(kBand, kFilter_Gain), freq = BandParamIdx(kBand, kFilter_Freq),
            q = BandParamIdx(kBand, kFilter_Q), active = BandParamIdx(kBand, kFilter_Active),
            chMode = BandParamIdx(kBand, kFilter_Source), slope = BandParamIdx(kBand, kFilter_Slope);
  const double tenthDecade = 1000.0 * std::pow(10.0, 0.1);
  struct Change
  {
    int paramIdx;
    double value;
  };
  struct Row
  {
    const char* what;
    SpectrumReport report;
    const char* mod;
    std::vector<Change> changes;
    int undoSteps;
  };
  const Row rows[] = {
      {"press selects the band", Down(kBand), "L", {{kCurrentFilterNr, kBand}}, 0},
      {"Shift press does nothing", Down(kBand), "LS", {}, 0},
      {"Ctrl double-click resets, for good", Dbl(kBand), "LC", {{freq, 100.0}, {gain, 0.0}, {q, M_SQRT1_2}}, 0},
      {"double-click switches off", Dbl(kBand), "L", {{active, 0.0}}, 1},
      {"Ctrl drag moves the gain", Drag(kBand), "LC", {{gain, 3.0}}, 1},
      {"Shift-Ctrl drag moves a tenth", Drag(kBand), "LSC", {{gain, 2.1}}, 1},
      {"Alt drag moves the frequency", Drag(kBand), "LA", {{freq, tenthDecade}}, 1},
      {"drag moves both in one step", Drag(kBand), "L", {{gain, 3.0}, {freq, tenthDecade}}, 1},
      {"Shift wheel: fine Q", Wheel(kBand), "S", {{q, 0.99}}, 1},
      // The only active band now acts on the left channel: its curve is the one shown.
      {"Ctrl wheel: channel", Wheel(kBand), "C", {{chMode, 1.0}, {kShowCurveAll, 0.0}, {kShowCurveLeft, 1.0}}, 1},
      {"Alt wheel: slope", Wheel(kBand), "A", {{slope, 1.0}}, 1},
      {"wheel: Q", Wheel(kBand), "", {{q, 0.9}}, 1},
      {"wheel on no band", Wheel(-1), "", {}, 0},
      {"release", Up(true), "", {}, 0},
  };
  for (const Row& row : rows)
  {
    StartState();
    spectrum->mDragDb = -1.f;      // one dB upward
    spectrum->mDragDecades = 0.1f; // a tenth of a decade to the right
    spectrum->mWheelDelta = 1.f;
    const std::vector<double> before = AllValues();
    Report(row.report, Mod(row.mod));
    std::vector<double> expected = before;
    for (const Change& c : row.changes)
      expected[static_cast<size_t>(c.paramIdx)] = c.value;
    const std::vector<double> after = AllValues();
    for (int i = 0; i < kNumParams; ++i)
      EXPECT_NEAR(after[static_cast<size_t>(i)], expected[static_cast<size_t>(i)], 1e-3)
          << row.what << ": parameter " << i;
    EXPECT_EQ(plug->StepCount(), row.undoSteps) << row.what;
  }
}

TEST_F(UIActions, PressSelectsTheBandInPlugInAndDisplay)
{
  Report(Down(kBand), Mod("L"));
  EXPECT_EQ(plug->mSelectedBand, kBand);
  EXPECT_EQ(spectrum->mBinding.mSelectedBand, kBand);
}

TEST_F(UIActions, AuditionRunsFromAnAltPressUntilTheRelease)
{
  ASSERT_TRUE(plug->HostSetup(48000.0, 256, 2, 2));
  spectrum->mClickDb = 45.f;
  spectrum->mClickHz = 25000.f;
  const std::vector<double> before = AllValues();
  Report(Down(-1, true), Mod("LA"));
  EXPECT_TRUE(plug->mPreviewFilter.active);
  EXPECT_TRUE(spectrum->mAuditionActive);
  EXPECT_DOUBLE_EQ(plug->mPreviewFilter.gain, 30.0);
  EXPECT_DOUBLE_EQ(plug->mPreviewFilter.frequency, 22000.0);
  // A drag on the empty plot moves it.
  spectrum->mClickDb = -6.f;
  spectrum->mClickHz = 500.f;
  Report(Drag(-1, true), Mod("LA"));
  EXPECT_DOUBLE_EQ(plug->mPreviewFilter.gain, -6.0);
  EXPECT_NEAR(plug->mPreviewFilter.frequency, 500.0, 1e-3);
  Report(Up(true), IMouseMod());
  EXPECT_FALSE(plug->mPreviewFilter.active);
  EXPECT_FALSE(spectrum->mAuditionActive);
  EXPECT_EQ(AllValues(), before);
}

TEST_F(UIActions, BandMenuCommands)
{
  const int gainIdx = BandParamIdx(kBand, kFilter_Gain);
  auto menu = [&](int command, int item = -1)
  {
    spectrum->mMenuCommand = command;
    spectrum->mMenuCommandItem = item;
    Report(Down(kBand), Mod("R"));
  };

  // Invert gain on a peak: one step, mirror follows; on a low cut: nothing.
  menu(kBandMenuInvertGain);
  EXPECT_DOUBLE_EQ(Value(gainIdx), -2.0);
  EXPECT_DOUBLE_EQ(plug->mBandGain[kBand], -2.0);
  EXPECT_EQ(plug->StepCount(), 1);
  SetBand(kFilter_Type, kBandLowCutA);
  plug->ClearUndoHistory();
  menu(kBandMenuInvertGain);
  EXPECT_DOUBLE_EQ(Value(gainIdx), -2.0);
  EXPECT_EQ(plug->StepCount(), 0);

  // Type, channel and slope from their submenus, each an undo step.
  menu(kBandMenuSetType, kBandHighShelfD);
  menu(kBandMenuSetChannel, kChannelSide);
  menu(kBandMenuSetSlope, 3);
  EXPECT_EQ(plug->mBandType[kBand], kBandHighShelfD);
  EXPECT_EQ(plug->mBandChMode[kBand], kChannelSide);
  EXPECT_EQ(plug->mBandSlope[kBand], 3);
  EXPECT_EQ(plug->StepCount(), 3);

  // Solo toggles, adds to another band's solo and is no undo step.
  plug->ClearUndoHistory();
  spectrum->mBinding.mHoverBand = 5;
  spectrum->mMenuCommand = kBandMenuToggleSolo;
  Action(kSpectrumControlAction);
  menu(kBandMenuToggleSolo);
  EXPECT_EQ(Value(BandParamIdx(5, kFilter_Solo)), 1.0);
  EXPECT_EQ(Value(BandParamIdx(kBand, kFilter_Solo)), 1.0);
  menu(kBandMenuToggleSolo);
  EXPECT_EQ(Value(BandParamIdx(kBand, kFilter_Solo)), 0.0);
  EXPECT_EQ(plug->StepCount(), 0);

  // Move out: the band off at the highest frequency; "Mode" (9) does nothing.
  menu(kBandMenuMoveOut);
  EXPECT_EQ(Value(BandParamIdx(kBand, kFilter_Active)), 0.0);
  EXPECT_EQ(Value(BandParamIdx(kBand, kFilter_Freq)), plug->GetParam(BandParamIdx(kBand, kFilter_Freq))->GetMax());
  const std::vector<double> before = AllValues();
  menu(9);
  EXPECT_EQ(AllValues(), before);
}

TEST_F(UIActions, EveryBandMenuCommandRecordsItsStepsAndUndoesToTheExactValues)
{
  // On "Master:Telephone" (bands 1-8 on: peaks at -18, 3.6, 8.6 dB, a low and a high cut at 24 dB; 9-12 off, peaks
  // at 0 dB) and on bands where the command changes nothing. Each command is a click of its own, as in the editor.
  int telephone = -1;
  for (int i = 0; i < plug->NHostPresets(); ++i)
    if (std::string(plug->GetHostPresetName(i)) == "Master:Telephone") telephone = i;
  ASSERT_GE(telephone, 0);
  auto idx = [](int band, int field) { return BandParamIdx(band, field); };
  constexpr double kDefault = -1e300; // the parameter's default
  struct Change
  {
    int paramIdx;
    double value;
  };
  enum EAfterUndo
  {
    kAsBefore,       // undoing every step gives back every value (a command without steps keeps its values)
    kResetFieldsStay // but the band's type, channel, slope, frequency, gain and Q stay at their defaults
  };
  struct Row
  {
    const char* what;
    std::vector<Change> setup; // on top of the preset
    int band, command, item;
    std::vector<Change> changes;
    int undoSteps;
    EAfterUndo afterUndo;
  };
  const std::vector<Change> kResetBand4 = {{idx(4, kFilter_Type), kDefault},  {idx(4, kFilter_Source), kDefault},
                                           {idx(4, kFilter_Slope), kDefault}, {idx(4, kFilter_Freq), kDefault},
                                           {idx(4, kFilter_Gain), kDefault},  {idx(4, kFilter_Q), kDefault}};
  std::vector<Change> allGainsZero;
  for (int b = 0; b < kNumBands; ++b)
    allGainsZero.push_back({idx(b, kFilter_Gain), 0.0});
  std::vector<Change> moveOut = kResetBand4;
  moveOut.push_back({idx(4, kFilter_Freq), 48000.0});
  moveOut.push_back({idx(4, kFilter_Active), 0.0});
  std::vector<Change> band8OffAndOut = {{idx(8, kFilter_Type), kDefault},  {idx(8, kFilter_Source), kDefault},
                                        {idx(8, kFilter_Slope), kDefault}, {idx(8, kFilter_Gain), kDefault},
                                        {idx(8, kFilter_Q), kDefault},     {idx(8, kFilter_Freq), 48000.0}};
  const Row rows[] = {
      {"Filter 1 switched off", {}, 0, kBandMenuToggleActive, -1, {{idx(0, kFilter_Active), 0.0}}, 1, kAsBefore},
      {"Type D - Peak", {}, 2, kBandMenuSetType, kBandPeakD, {{idx(2, kFilter_Type), kBandPeakD}}, 1, kAsBefore},
      {"Channel Side",
       {},
       2,
       kBandMenuSetChannel,
       kChannelSide,
       {{idx(2, kFilter_Source), kChannelSide}},
       1,
       kAsBefore},
      {"Slope of the low cut to 48 dB", {}, 1, kBandMenuSetSlope, 7, {{idx(1, kFilter_Slope), 7}}, 1, kAsBefore},
      {"Reset", {}, 4, kBandMenuReset, -1, kResetBand4, 0, kAsBefore},
      {"Invert Gain", {}, 0, kBandMenuInvertGain, -1, {{idx(0, kFilter_Gain), 18.0}}, 1, kAsBefore},
      {"Invert Gain All: one step per band of a gain type, the four at 0 dB included",
       {},
       0,
       kBandMenuInvertGainAll,
       -1,
       {{idx(0, kFilter_Gain), 18.0},
        {idx(2, kFilter_Gain), -3.6},
        {idx(3, kFilter_Gain), -8.6},
        {idx(4, kFilter_Gain), 18.0},
        {idx(6, kFilter_Gain), -3.6},
        {idx(7, kFilter_Gain), -8.6}},
       10,
       kAsBefore},
      {"Move Out: reset, then the frequency and the switch", {}, 4, kBandMenuMoveOut, -1, moveOut, 2, kResetFieldsStay},
      {"Solo", {}, 0, kBandMenuToggleSolo, -1, {{idx(0, kFilter_Solo), 1.0}}, 0, kAsBefore},
      // Commands that change nothing record what they record anyway, as steps that undo to the same values.
      {"Type already set", {}, 2, kBandMenuSetType, kBandPeakA, {}, 1, kAsBefore},
      {"Channel already set", {}, 2, kBandMenuSetChannel, kChannelAll, {}, 1, kAsBefore},
      {"Slope already set", {}, 1, kBandMenuSetSlope, 3, {}, 1, kAsBefore},
      {"Reset of a band at its defaults", kResetBand4, 4, kBandMenuReset, -1, {}, 0, kAsBefore},
      {"Invert Gain at 0 dB", {{idx(2, kFilter_Gain), 0.0}}, 2, kBandMenuInvertGain, -1, {}, 1, kAsBefore},
      {"Invert Gain on a cut", {}, 1, kBandMenuInvertGain, -1, {}, 0, kAsBefore},
      {"Invert Gain All, every gain at 0 dB", allGainsZero, 0, kBandMenuInvertGainAll, -1, {}, 10, kAsBefore},
      // The reset moves the frequency to its default first, so that is where undoing the removal puts it.
      {"Move Out of a band off and out of the way", band8OffAndOut, 8, kBandMenuMoveOut, -1, {}, 2, kResetFieldsStay},
  };
  auto valueOf = [&](const Change& c)
  { return c.value == kDefault ? plug->GetParam(c.paramIdx)->GetDefault() : c.value; };
  for (const Row& row : rows)
  {
    ASSERT_TRUE(plug->LoadHostPreset(telephone)) << row.what;
    for (const Change& c : row.setup)
    {
      plug->GetParam(c.paramIdx)->Set(valueOf(c));
      plug->OnParamChange(c.paramIdx, kPresetRecall, -1);
    }
    plug->ClearUndoHistory();
    const std::vector<double> before = AllValues();

    plug->OnUIGestureEnd(); // the release of the click before
    spectrum->mMenuCommand = row.command;
    spectrum->mMenuCommandItem = row.item;
    Report(Down(row.band), Mod("R"));
    plug->OnUIGestureEnd();

    const std::vector<double> after = AllValues();
    std::vector<double> expected = before;
    for (const Change& c : row.changes)
      expected[static_cast<size_t>(c.paramIdx)] = valueOf(c);
    for (int p = 0; p < kNumParams; ++p)
    {
      if (p >= kShowCurveAll && p <= kShowCurveSide) continue; // the curves shown follow the bands
      EXPECT_NEAR(after[static_cast<size_t>(p)], expected[static_cast<size_t>(p)], 1e-9)
          << row.what << ": parameter " << p;
    }
    ASSERT_EQ(plug->StepCount(), row.undoSteps) << row.what;

    while (plug->CanUndo())
      plug->Undo();
    // Nothing to undo leaves the command's values.
    std::vector<double> undone = row.undoSteps == 0 ? after : before;
    if (row.undoSteps > 0 && row.afterUndo == kResetFieldsStay)
      for (int field : {kFilter_Type, kFilter_Source, kFilter_Slope, kFilter_Freq, kFilter_Gain, kFilter_Q})
        undone[static_cast<size_t>(idx(row.band, field))] = plug->GetParam(idx(row.band, field))->GetDefault();
    EXPECT_EQ(AllValues(), undone) << row.what;
    while (plug->CanRedo())
      plug->Redo();
    EXPECT_EQ(AllValues(), after) << row.what;
  }
}

TEST_F(UIActions, BandMenuChoiceArrivesAfterTheReleaseAndActsOnce)
{
  // The editor's own dispatch in a window's order: right press (the menu opens), release, then the choice. Each
  // command acts once, with the right press's modifiers, and is at most one undo step.
  ui->Draw(); // places the band handles
  const IRECT handle = plug->mEditorState->mBandHandles[kBand];
  ASSERT_FALSE(handle.Empty());
  const float x = handle.MW(), y = handle.MH();
  const int gainIdx = BandParamIdx(kBand, kFilter_Gain), soloIdx = BandParamIdx(kBand, kFilter_Solo);
  const struct
  {
    const char* what;
    std::vector<int> path;
    IMouseMod releaseMod; // a window reports the release without the button; a script may leave it set
    double gain, solo;
    int undoSteps;
  } kCases[] = {
      {"Invert Gain", {16}, IMouseMod(), -2.0, 0.0, 1},
      {"Invert Gain, release still showing R", {16}, Mod("R"), -2.0, 0.0, 1},
      {"Solo", {13}, IMouseMod(), 2.0, 1.0, 0},
      {"Solo, release still showing R", {13}, Mod("R"), 2.0, 1.0, 0},
      {"dismissed", {}, IMouseMod(), 2.0, 0.0, 0},
  };
  for (const auto& k : kCases)
  {
    StartState();
    plug->GetParam(soloIdx)->Set(0.0);
    plug->OnParamChange(soloIdx, kPresetRecall, -1);
    script.popupChoices.push_back(k.path);
    ui->OnMouseOver(x, y, IMouseMod());
    ui->OnMouseDown(x, y, Mod("R"));
    EXPECT_TRUE(ui->GetPopupMenuShowing()) << k.what;
    EXPECT_DOUBLE_EQ(Value(gainIdx), 2.0) << k.what << ": nothing before the release";
    ui->OnMouseUp(x, y, k.releaseMod);
    EXPECT_FALSE(ui->GetPopupMenuShowing()) << k.what;
    EXPECT_DOUBLE_EQ(Value(gainIdx), k.gain) << k.what;
    EXPECT_DOUBLE_EQ(plug->mBandGain[kBand], k.gain) << k.what;
    EXPECT_DOUBLE_EQ(Value(soloIdx), k.solo) << k.what;
    EXPECT_EQ(plug->StepCount(), k.undoSteps) << k.what;
    // Pointer moves and another release report nothing that could run the command again.
    ui->OnMouseOver(x + 30.f, y, IMouseMod());
    ui->OnMouseDown(x + 30.f, y + 30.f, Mod("L"));
    ui->OnMouseUp(x + 30.f, y + 30.f, Mod("R"));
    EXPECT_DOUBLE_EQ(Value(gainIdx), k.gain) << k.what;
    EXPECT_EQ(plug->StepCount(), k.undoSteps) << k.what;
  }

  // Shift held on the right press: the menu opens, but its choice does nothing.
  StartState();
  script.popupChoices.push_back({16});
  ui->OnMouseOver(x, y, IMouseMod());
  ui->OnMouseDown(x, y, Mod("RS"));
  ui->OnMouseUp(x, y, IMouseMod());
  EXPECT_DOUBLE_EQ(Value(gainIdx), 2.0);
  EXPECT_EQ(plug->StepCount(), 0);
}

TEST(SpectrumHostEdits, ABandDragTellsTheHostOfTheBandParametersItMovesOnly)
{
  struct Host : IPlugHostInterface
  {
    std::vector<std::string> edits; // begin and end, in order
    void InformHostOfParamChange(int, double) override {}
    void BeginInformHostOfParamChange(int idx) override { edits.push_back("begin " + std::to_string(idx)); }
    void EndInformHostOfParamChange(int idx) override { edits.push_back("end " + std::to_string(idx)); }
    void InformHostOfAllParamChanges() override {}
    void InformHostOfLatency(int) override {}
  } host;
  std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{kAPIVST3, &host}));
  ASSERT_TRUE(plug);
  auto set = [&](int band, int field, double value)
  {
    plug->GetParam(BandParamIdx(band, field))->Set(value);
    plug->OnParamChange(BandParamIdx(band, field), kPresetRecall, -1);
  };
  set(kBand, kFilter_Active, 1);
  set(kBand, kFilter_Type, kBandPeakA);
  set(kBand, kFilter_Freq, 700.0);
  set(kBand, kFilter_Gain, 4.0); // clear of the other bands' handles at 0 dB
  set(5, kFilter_Active, 1);
  set(5, kFilter_Type, kBandLowCutA); // no gain: a vertical drag moves Q
  set(5, kFilter_Freq, 12000.0);
  IGraphics* ui = plug->OpenUI();
  ASSERT_NE(ui, nullptr);
  ui->Draw();
  const std::string gain = std::to_string(BandParamIdx(kBand, kFilter_Gain));
  const std::string freq = std::to_string(BandParamIdx(kBand, kFilter_Freq));
  const std::string q5 = std::to_string(BandParamIdx(5, kFilter_Q));
  const std::string freq5 = std::to_string(BandParamIdx(5, kFilter_Freq));
  const std::string sel = std::to_string(kCurrentFilterNr);
  const struct
  {
    const char* what;
    int band;
    std::vector<std::pair<float, float>> steps; // drag steps (dX, dY)
    std::vector<std::string> edits;
  } kCases[] = {
      // The press selects the band: "Current filter nr" changes, reported as a gesture of its own.
      {"press and release", kBand, {}, {"begin " + sel, "end " + sel}},
      {"sideways", kBand, {{6.f, 0.f}, {4.f, 0.f}}, {"begin " + freq, "end " + freq}},
      {"up", kBand, {{0.f, -5.f}}, {"begin " + gain, "end " + gain}},
      {"sideways, then up",
       kBand,
       {{6.f, 0.f}, {0.f, -5.f}, {3.f, -2.f}},
       {"begin " + freq, "begin " + gain, "end " + freq, "end " + gain}},
      // The edit the plug-in derives for the band's frequency is a gesture of its own inside the drag's.
      {"up on a band without gain",
       5,
       {{0.f, -5.f}},
       {"begin " + sel, "end " + sel, "begin " + q5, "begin " + freq5, "end " + freq5, "end " + q5}},
  };
  for (const auto& k : kCases)
  {
    ui->Draw();
    const IRECT h = plug->mEditorState->mBandHandles[static_cast<size_t>(k.band)];
    ASSERT_FALSE(h.Empty()) << k.what;
    float x = h.MW(), y = h.MH();
    ui->OnMouseOver(x, y, IMouseMod());
    host.edits.clear();
    ui->OnMouseDown(x, y, IMouseMod(true));
    for (const auto& [dX, dY] : k.steps)
    {
      x += dX;
      y += dY;
      ui->OnMouseDrag(x, y, dX, dY, IMouseMod(true));
    }
    ui->OnMouseUp(x, y, IMouseMod());
    EXPECT_EQ(host.edits, k.edits) << k.what;
  }
  plug->CloseUI();
}

TEST_F(UIActions, UndoButtonUndoesAndShiftClickClears)
{
  spectrum->mDragDb = -1.f;
  Report(Drag(kBand), Mod("LC"));
  plug->OnUIGestureEnd();
  Report(Drag(kBand), Mod("LC"));
  ASSERT_EQ(plug->StepCount(), 2);
  const int undo = plug->mEditorState->mCtrlIdxUndo, redo = plug->mEditorState->mCtrlIdxRedo;

  ClickButton(undo, Mod("L"));
  EXPECT_EQ(plug->GetUndoPosition(), 1);
  ClickButton(redo, Mod("L"));
  EXPECT_EQ(plug->GetUndoPosition(), 2);
  ClickButton(redo, Mod("L")); // nothing to redo
  EXPECT_EQ(plug->GetUndoPosition(), 2);

  const double gain = BandValue(kFilter_Gain);
  ClickButton(undo, Mod("LS"));
  EXPECT_EQ(plug->StepCount(), 0);
  EXPECT_EQ(BandValue(kFilter_Gain), gain);
  ClickButton(undo, Mod("L")); // position 0: nothing
  EXPECT_EQ(BandValue(kFilter_Gain), gain);
}

TEST_F(UIActions, FreezeTakesTheMatchedGainOrZeroesIt)
{
  // Off: the frozen gain goes to 0 dB with an undo step.
  plug->GetParam(kKOVALiteGain)->Set(-4.0);
  plug->OnParamChange(kKOVALiteGain, kPresetRecall, -1);
  Action(kFreezeLoudnessGainAction);
  EXPECT_EQ(Value(kKOVALiteGain), 0.0);
  EXPECT_EQ(plug->mLoudnessMatch.GetFrozenGainDb(), 0.0);
  EXPECT_EQ(plug->StepCount(), 1);
  Action(kFreezeLoudnessGainAction); // already 0 dB: no step with a stale start
  EXPECT_EQ(plug->StepCount(), 1);

  // Matching: its last gain is frozen, matching stops; two steps.
  plug->ClearUndoHistory();
  plug->GetParam(kKOVALiteMode)->Set(1);
  plug->OnParamChange(kKOVALiteMode, kPresetRecall, -1);
  const double last = plug->mLoudnessMatch.GetLastGainDb();
  Action(kFreezeLoudnessGainAction);
  EXPECT_EQ(Value(kKOVALiteMode), 0.0);
  EXPECT_EQ(plug->mKOVALiteMode, 0);
  EXPECT_NEAR(Value(kKOVALiteGain), last, 0.05);
  EXPECT_NEAR(plug->mLoudnessMatch.GetFrozenGainDb(), Value(kKOVALiteGain), 1e-12);
}

TEST_F(UIActions, GUIScaleAndSizeActions)
{
  struct Row
  {
    int entry;
    double scale;
  };
  for (const Row& row : {Row{0, 0.5}, Row{1, 0.75}, Row{2, 1.0}, Row{9, 2.75}, Row{10, 3.0}})
  {
    plug->mPendingResize = false;
    plug->GetExtraParam(kFixedGUIScaleParam)->Set(row.entry);
    Action(kFixedGUIScaleParam);
    EXPECT_DOUBLE_EQ(plug->mGUIScale, row.scale) << row.entry;
    EXPECT_DOUBLE_EQ(Value(kGUIScale), row.scale) << row.entry;
    EXPECT_TRUE(plug->mPendingResize) << row.entry;
  }
  EXPECT_DOUBLE_EQ(FixedGUIScaleForEntry(11, 0.5, 3.0, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(FixedGUIScaleForEntry(-1, 0.5, 3.0, 1.0), 1.0);

  Action(kSetMinGUIScaleAction);
  EXPECT_DOUBLE_EQ(Value(kGUIScale), 0.5);
  plug->mPendingResize = false;
  Action(kGUIScaleChangedAction); // takes the editor's scale, asks for no resize
  EXPECT_DOUBLE_EQ(Value(kGUIScale), ui->GetDrawScale());
  EXPECT_FALSE(plug->mPendingResize);

  plug->GetParam(kGUIWidth)->Set(1000);
  Action(kResetGUISizeAction);
  EXPECT_EQ(Value(kGUIWidth), 872);
  EXPECT_EQ(Value(kGUIHeight), 632);
  EXPECT_TRUE(plug->mPendingResize);
}

TEST_F(UIActions, AnalyzerViewResetRestoresTheFiveViewParameters)
{
  for (int p : {kFScale, kFOffset, kGScale, kEQScale, kGOffset})
    plug->GetParam(p)->Set(plug->GetParam(p)->GetMin());
  Action(kResetAnalyzerViewAction);
  for (int p : {kFScale, kFOffset, kGScale, kEQScale, kGOffset})
    EXPECT_EQ(Value(p), plug->GetParam(p)->GetDefault()) << p;
  EXPECT_EQ(plug->mFScale, Value(kFScale));
  EXPECT_EQ(plug->mGOffset, Value(kGOffset));
}

TEST(FileExtension, OnlyAfterTheLastSeparator)
{
  struct Row
  {
    const char* path;
    const char* ext;
  };
  const Row rows[] = {{"/a/b.ref", ".ref"},     {"/x.y/track", ""},     {"/a/B.WAV", ".WAV"}, {"/a/c.aif", ".aif"},
                      {"/a/e.tar.ref", ".ref"}, {"C:\\x.y\\track", ""}, {"name", ""}};
  for (const Row& row : rows)
    EXPECT_EQ(FileExtensionAfterLastSeparator(row.path), row.ext) << row.path;
}

TEST_F(UIActions, ReferenceLoadDispatchesByExactExtension)
{
  auto* option = dynamic_cast<IBOptionMenuQZ*>(ui->GetControlWithTag(kCtrlTagOptionMenu));
  ASSERT_NE(option, nullptr);
  const int loadItem = plug->mEditorState->mCtrlIdx[kOptItemLoadRef];
  auto choose = [&](const std::string& path)
  {
    plug->mCaptureState = 0;
    script.files.push_back(path);
    script.popupChoices.push_back({loadItem});
    const IRECT r = option->GetRECT();
    ui->OnMouseDown(r.MW(), r.MH(), Mod("L"));
    ui->OnMouseUp(r.MW(), r.MH(), IMouseMod());
  };
  fs::create_directories(dataDir / "x.y");
  for (const char* name : {"x.y/track", "take.WAV", "take.aif"})
  {
    choose((dataDir / name).string());
    EXPECT_EQ(plug->mCaptureState, 0) << name;
  }
  const std::string wav = (dataDir / "take.wav").string();
  choose(wav);
  EXPECT_EQ(plug->mCaptureState, 7);
  EXPECT_STREQ(plug->mCaptureFile.Get(), wav.c_str());

  // A .ref file that does not read is reported.
  choose((dataDir / "missing.ref").string());
  EXPECT_EQ(plug->mCaptureState, 0);
  EXPECT_TRUE(plug->ShowPendingMessage(ui));

  // The reference saved through the menu's save item loads back without a message.
  const std::string ref = (dataDir / "saved.ref").string();
  script.files.push_back(ref);
  script.popupChoices.push_back({plug->mEditorState->mCtrlIdx[kOptItemSaveRef]});
  ui->OnMouseDown(option->GetRECT().MW(), option->GetRECT().MH(), Mod("L"));
  ui->OnMouseUp(option->GetRECT().MW(), option->GetRECT().MH(), IMouseMod());
  ASSERT_TRUE(fs::exists(ref));
  choose(ref);
  EXPECT_FALSE(plug->IsMessagePending());
}

TEST_F(UIActions, RequestsExportAndMeterResets)
{
  Action(kAboutAction);
  Action(kCheckUpdateAction);
  EXPECT_TRUE(plug->mAboutRequested);
  EXPECT_TRUE(plug->mUpdateCheckRequested);

  // The export sits behind the maker logo: a plain click does nothing, a Ctrl+Shift click opens its menu.
  const float logoX = 700.f, logoY = 15.f;
  ui->OnMouseDown(logoX, logoY, Mod("L"));
  ui->OnMouseUp(logoX, logoY, IMouseMod());
  EXPECT_FALSE(fs::exists(dataDir / "preset.txt"));
  script.popupChoices.push_back({0});
  ui->OnMouseDown(logoX, logoY, IMouseMod(true, false, true, true));
  ui->OnMouseUp(logoX, logoY, IMouseMod());
  EXPECT_TRUE(fs::exists(dataDir / "preset.txt"));

  // A loud block, then the reset: both meters read silence at once.
  ASSERT_TRUE(plug->HostSetup(48000.0, 256, 2, 2));
  std::vector<double> loud(256, 0.9), outL(256), outR(256);
  double* in[2] = {loud.data(), loud.data()};
  double* out[2] = {outL.data(), outR.data()};
  plug->ProcessBlock(in, out, 256);
  ASSERT_GT(plug->mMeterL.GetReading(), 0.1);
  Action(kResetMeter2Action);
  EXPECT_EQ(plug->mMeterL.GetReading(), 0.0);
  EXPECT_EQ(plug->mMeterR.GetReading(), 0.0);
  EXPECT_EQ(plug->mMeterL.GetPeakHold().GetValue(), 0.0);
}

TEST_F(UIActions, PresetFilesSaveAndLoadThroughThePresetBarAndAFailedLoadChangesNothing)
{
  auto* bar = dynamic_cast<IBPresetMenuQZ*>(ui->GetControlWithTag(kCtrlTagPresetMenu));
  ASSERT_NE(bar, nullptr);
  auto useMenu = [&](int item, const std::string& file)
  {
    script.files.push_back(file);
    script.popupChoices.push_back({item});
    bar->OnMouseDown(bar->GetRECT().L + 4.f, bar->GetRECT().MH(), Mod("L"));
  };
  const std::string path = (dataDir / "mine.qvs").string();
  useMenu(5, path); // "Save preset ..."
  ASSERT_TRUE(fs::exists(path));
  EXPECT_FALSE(plug->IsMessagePending());
  std::string savedName;
  ASSERT_TRUE(IXMLPreset::LoadPresetXML(*plug, path.c_str(), savedName, false, true));
  EXPECT_EQ(savedName, "mine"); // the file name without folder and extension
  useMenu(5, (dataDir / "missing" / "x.qvs").string());
  EXPECT_TRUE(plug->ShowPendingMessage(ui)); // a failed save is reported

  SetBand(kFilter_Gain, -7.0);
  useMenu(2, path); // "Load preset ..."
  EXPECT_DOUBLE_EQ(BandValue(kFilter_Gain), 2.0);
  EXPECT_DOUBLE_EQ(plug->mBandGain[kBand], 2.0);

  SetBand(kFilter_Gain, -7.0);
  plug->AddUndoStep(BandParamIdx(kBand, kFilter_Gain), -1);
  const int steps = plug->StepCount();
  ASSERT_GT(steps, 0);
  std::ofstream(dataDir / "bad.qvs") << "<not a preset";
  const std::vector<double> before = AllValues();
  useMenu(2, (dataDir / "bad.qvs").string());
  EXPECT_EQ(AllValues(), before);
  EXPECT_DOUBLE_EQ(plug->mBandGain[kBand], -7.0);
  EXPECT_EQ(plug->StepCount(), steps); // the history of the settings still in place is kept
  // The user is told which file failed and why.
  ASSERT_TRUE(plug->ShowPendingMessage(ui));
  EXPECT_EQ(script.messageBoxes.back().caption, "Error Load");
  EXPECT_EQ(script.messageBoxes.back().text.rfind((dataDir / "bad.qvs").string() + "\nit is not well-formed XML (", 0),
            0u)
      << script.messageBoxes.back().text;

  // Cancelled dialogs do nothing, to the history neither.
  useMenu(2, "");
  EXPECT_EQ(AllValues(), before);
  EXPECT_EQ(plug->StepCount(), steps);

  // A load that succeeds starts a new history.
  useMenu(2, path);
  EXPECT_DOUBLE_EQ(BandValue(kFilter_Gain), 2.0);
  EXPECT_EQ(plug->StepCount(), 0);
}

TEST_F(UIActions, AFailedSaveSaysWhichFileAndWhy)
{
  auto* bar = dynamic_cast<IBPresetMenuQZ*>(ui->GetControlWithTag(kCtrlTagPresetMenu));
  ASSERT_NE(bar, nullptr);
  // A folder its user may not write to; as root (who may write anywhere) the saves into it run as nobody.
  const fs::path readOnly = dataDir / "read-only";
  fs::create_directories(readOnly);
  fs::create_directories(dataDir / "folder.qvs");
  ASSERT_EQ(chmod(dataDir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
  uid_t uid = 0;
  gid_t gid = 0;
  if (!tests::OrdinaryUser(uid, gid)) GTEST_SKIP() << "no unprivileged user to test with";
  auto asUser = [&](const std::function<void()>& save) { ASSERT_TRUE(tests::AsOrdinaryUser(save)); };
  auto savePreset = [&](const fs::path& path)
  {
    script.files.push_back(path.string());
    script.popupChoices.push_back({5}); // "Save preset ..."
    bar->OnMouseDown(bar->GetRECT().L + 4.f, bar->GetRECT().MH(), Mod("L"));
  };
  const struct
  {
    const char* what;
    std::function<void()> save;
    fs::path file;
    const char* reason;
  } kCases[] = {
      {"a preset in a read-only folder", [&] { asUser([&] { savePreset(readOnly / "mine.qvs"); }); },
       readOnly / "mine.qvs", "Permission denied"},
      {"a preset in a missing folder", [&] { savePreset(dataDir / "missing" / "mine.qvs"); },
       dataDir / "missing" / "mine.qvs", "folder not found"},
      {"a preset over a folder", [&] { savePreset(dataDir / "folder.qvs"); }, dataDir / "folder.qvs", "it is a folder"},
      {"the default in a read-only format folder",
       [&]
       {
         plug->mFormatDataPath.Set(readOnly.c_str());
         asUser([&] { Action(kSaveDefaultPresetAction); });
       },
       readOnly / "default.qvs", "Permission denied"},
      {"the developer export in a read-only data folder",
       [&]
       {
         plug->mPluginDataPath.Set(readOnly.c_str());
         asUser([&] { Action(kExportPresetTextAction); });
         plug->mPluginDataPath.Set(dataDir.c_str());
       },
       readOnly / "preset.txt", "Permission denied"},
  };
  for (const auto& c : kCases)
  {
    c.save();
    ASSERT_TRUE(plug->ShowPendingMessage(ui)) << c.what;
    EXPECT_EQ(script.messageBoxes.back().caption, "Error Save") << c.what;
    EXPECT_EQ(script.messageBoxes.back().text, c.file.string() + "\n" + c.reason) << c.what;
  }
  EXPECT_TRUE(fs::is_empty(readOnly));
  chmod(readOnly.c_str(), 0755);
}

// The folder is looked at on the list's own thread, whatever it is like: a click opens the menu at once with the list
// as it stands, the first time (when it has none yet) as later, and the open menu fills in once the look is done.
TEST_F(UIActions, ThePresetMenuOpensAtOnceWhileTheListsThreadIsHeldUpOnTheFolder)
{
  ASSERT_TRUE(IXMLPreset::SavePresetXML(*plug, (dataDir / "a.qvs").c_str(), "Alpha"));
  tests::HeldLooks held(plug->mPresetStore.mUserPresets);
  auto* offscreen = dynamic_cast<IGraphicsOffscreen*>(ui);
  ASSERT_NE(offscreen, nullptr);
  offscreen->SetInteractive(true);
  ui->SetScript(nullptr);
  auto* bar = dynamic_cast<IBPresetMenuQZ*>(ui->GetControlWithTag(kCtrlTagPresetMenu));
  ASSERT_NE(bar, nullptr);
  // The names the open menu's "User" submenu shows, in order; none without one.
  auto userNames = [&]
  {
    std::vector<std::string> names;
    const IPopupMenu& menu = bar->GetMenu();
    const IPopupMenu::Item* last = menu.GetItem(menu.NItems() - 1);
    if (std::string(last->GetText()) == "User")
      for (int i = 0; i < last->GetSubmenu()->NItems(); ++i)
        names.push_back(last->GetSubmenu()->GetItemText(i));
    return names;
  };
  auto lookDone = [&]
  {
    held.LetOneGo();
    plug->mPresetStore.mUserPresets.WaitUntilRead();
    ui->ProcessTimers();
  };
  for (const auto& [opening, before, after] :
       {std::tuple<const char*, std::vector<std::string>, std::vector<std::string>>{"first", {}, {"Alpha"}},
        {"later", {"Alpha"}, {"Alpha", "Beta"}}})
  {
    const int looks = held.Started();
    const IRECT name = bar->GetRECT();
    ui->OnMouseDown(name.L + 4.f, name.MH(), IMouseMod(true));
    ui->OnMouseUp(name.L + 4.f, name.MH(), IMouseMod());
    held.WaitForLooks(looks + 1);
    ASSERT_TRUE(ui->GetPopupMenuShowing()) << opening;
    EXPECT_EQ(userNames(), before) << opening;
    lookDone();
    EXPECT_EQ(userNames(), after) << opening;
    ui->OnKeyDown(IGraphics::EKey::Escape);
    ASSERT_FALSE(ui->GetPopupMenuShowing());
    ASSERT_TRUE(IXMLPreset::SavePresetXML(*plug, (dataDir / "b.qvs").c_str(), "Beta"));
  }
}

// A preset folder that cannot be read is named in the "User" submenu with the reason, and a preset saved into a
// folder that takes files but cannot be listed says that it will not be seen there.
TEST_F(UIActions, TheUserMenuSaysWhyThePresetFolderCannotBeRead)
{
  auto* bar = dynamic_cast<IBPresetMenuQZ*>(ui->GetControlWithTag(kCtrlTagPresetMenu));
  ASSERT_NE(bar, nullptr);
  // The "User" submenu's single item, as the menu opened after a look shows it.
  auto userItem = [&]() -> const IPopupMenu::Item*
  {
    Action(kRescanUserPresetsAction);
    plug->mPresetStore.mUserPresets.WaitUntilRead();
    script.popupChoices.push_back({});
    bar->OnMouseDown(bar->GetRECT().L + 4.f, bar->GetRECT().MH(), Mod("L"));
    const IPopupMenu& menu = bar->GetMenu();
    const IPopupMenu::Item* last = menu.GetItem(menu.NItems() - 1);
    EXPECT_STREQ(last->GetText(), "User");
    const IPopupMenu* user = last->GetSubmenu();
    EXPECT_TRUE(user && user->NItems() == 1);
    return user && user->NItems() == 1 ? user->GetItem(0) : nullptr;
  };
  const fs::path file = dataDir / "file";
  std::ofstream(file) << "a file where the folder should be";
  plug->mPluginDataPath.Set(file.c_str());
  const IPopupMenu::Item* item = userItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(std::string(item->GetText()), file.string() + " is not a folder");
  EXPECT_FALSE(item->GetIsChoosable());

  // A folder its user may write to but not list.
  uid_t uid = 0;
  gid_t gid = 0;
  if (!tests::OrdinaryUser(uid, gid)) GTEST_SKIP() << "no unprivileged user to test with";
  const fs::path unlisted = dataDir / "unlisted";
  fs::create_directories(unlisted);
  ASSERT_EQ(chmod(dataDir.c_str(), 0755), 0);
  ASSERT_EQ(chown(unlisted.c_str(), uid, gid), 0);
  ASSERT_EQ(chmod(unlisted.c_str(), 0300), 0);
  plug->mPluginDataPath.Set(unlisted.c_str());
  std::string text;
  bool choosable = true;
  ASSERT_TRUE(tests::AsOrdinaryUser(
      [&]
      {
        if (const IPopupMenu::Item* it = userItem())
        {
          text = it->GetText();
          choosable = it->GetIsChoosable();
        }
        script.files.push_back((unlisted / "mine.qvs").string());
        script.popupChoices.push_back({5}); // "Save preset ..."
        bar->OnMouseDown(bar->GetRECT().L + 4.f, bar->GetRECT().MH(), Mod("L"));
      }));
  EXPECT_EQ(text, "Cannot read " + unlisted.string() + ": Permission denied");
  EXPECT_FALSE(choosable);
  ASSERT_TRUE(plug->ShowPendingMessage(ui));
  EXPECT_EQ(script.messageBoxes.back().caption, "Preset saved");
  EXPECT_EQ(script.messageBoxes.back().text,
            (unlisted / "mine.qvs").string() + "\nSaved, but its folder cannot be listed: Permission denied");
  EXPECT_TRUE(fs::exists(unlisted / "mine.qvs"));
}

TEST_F(UIActions, RescanListsValidPresetFilesInSortedOrder)
{
  IXMLPreset::SavePresetXML(*plug, (dataDir / "b.qvs").c_str(), "b");
  IXMLPreset::SavePresetXML(*plug, (dataDir / "a.qvs").c_str(), "a");
  IXMLPreset::SavePresetXML(*plug, (dataDir / "A.qvs").c_str(), "A");
  IXMLPreset::SavePresetXML(*plug, (dataDir / "x.qvs.bak").c_str(), "bak");
  std::ofstream(dataDir / "notes.txt") << "text";
  std::ofstream(dataDir / "bad.qvs") << "<broken";
  fs::create_directories(dataDir / "dir.qvs");
  Action(kRescanUserPresetsAction);
  // The C locale collates by byte value.
  std::vector<std::string> names;
  const auto list = plug->mPresetStore.mUserPresets.WaitUntilRead();
  for (const auto& preset : list->presets)
    names.push_back(preset->presetName);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b", "bak"}));
  // The broken file is kept apart with its reason; the folder and the text file are not presets at all.
  ASSERT_EQ(list->refused.size(), 1u);
  EXPECT_EQ(list->refused[0]->fileName, "bad.qvs");

  // A rescan sees what went.
  fs::remove(dataDir / "b.qvs");
  Action(kRescanUserPresetsAction);
  EXPECT_EQ(plug->mPresetStore.mUserPresets.WaitUntilRead()->presets.size(), 3u);
}

TEST_F(UIActions, EditingAnInactiveBandWithItsOwnControlSwitchesItOn)
{
  const int gainIdx = BandParamIdx(4, kFilter_Gain), activeIdx = BandParamIdx(4, kFilter_Active);
  ASSERT_EQ(Value(activeIdx), 0.0);
  // Automation with the pointer elsewhere leaves the band off.
  plug->GetParam(gainIdx)->Set(3.0);
  plug->OnParamChange(gainIdx, kHost, -1);
  EXPECT_EQ(Value(activeIdx), 0.0);

  const int knob = plug->mEditorState->mCtrlIdx[kCtrlIdxBand + kNumBandCtrls * 4 + kBandCtrlGain];
  ASSERT_EQ(ui->GetControl(knob)->GetParamIdx(), gainIdx);
  ui->SetMouseOverIdx(knob);
  plug->ClearUndoHistory();
  plug->GetParam(gainIdx)->Set(4.0);
  plug->OnParamChange(gainIdx, kUI, -1);
  EXPECT_EQ(Value(activeIdx), 1.0);
  EXPECT_EQ(plug->mBandActive[4], 1);
  EXPECT_EQ(plug->StepCount(), 2); // the gain, then the switch on
}

TEST_F(UIActions, AuditionStaysBelowHalfTheRateAndItsOutputFinite)
{
  ASSERT_TRUE(plug->HostSetup(32000.0, 256, 2, 2));
  spectrum->mClickDb = 30.f;
  spectrum->mClickHz = 25000.f;
  Report(Down(-1, true), Mod("LA"));
  ASSERT_TRUE(plug->mPreviewFilter.active);
  EXPECT_LT(plug->mPreviewFilter.frequency, 16000.0);
  // White noise through the engine for a second: an unstable section would grow without bound.
  std::vector<double> inL(256), inR(256), outL(256), outR(256);
  double* in[2] = {inL.data(), inR.data()};
  double* out[2] = {outL.data(), outR.data()};
  unsigned seed = 1;
  double peak = 0.0;
  for (int block = 0; block < 125; ++block)
  {
    for (size_t i = 0; i < inL.size(); ++i)
    {
      seed = seed * 1664525u + 1013904223u;
      inL[i] = inR[i] = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.5;
    }
    plug->ProcessBlock(in, out, 256);
    for (double v : outL)
      peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : HUGE_VAL;
  }
  EXPECT_LT(peak, 100.0);
}

TEST(SaveAsDefault, ANewInstanceStartsFromTheSavedDefaultAndNoUserPresetAppears)
{
  const fs::path data = MakeTempDir();
  os::SetLocalAppDataPathOverride(data.string());
  const int gainIdx = BandParamIdx(2, kFilter_Gain), qIdx = BandParamIdx(2, kFilter_Q);
  double savedQ = 0.0;
  {
    std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{kAPIVST3, nullptr}));
    ASSERT_NE(plug->OpenUI(), nullptr);
    plug->GetParam(gainIdx)->Set(-4.5);
    plug->GetParam(qIdx)->Set(0.70710678118654757);
    savedQ = plug->GetParam(qIdx)->Value();
    plug->OnParamReset(kPresetRecall);
    plug->OnParamChange(kSaveDefaultPresetAction, kUI, -1);
    EXPECT_FALSE(plug->IsMessagePending());
    // The default is not one of the user's presets.
    plug->OnParamChange(kRescanUserPresetsAction, kUI, -1);
    EXPECT_TRUE(plug->mPresetStore.mUserPresets.WaitUntilRead()->presets.empty());
    plug->CloseUI();
  }
  std::unique_ptr<Korlin4> fresh(MakePlug(InstanceInfo{kAPIVST3, nullptr}));
  EXPECT_EQ(fresh->GetParam(gainIdx)->Value(), -4.5);
  EXPECT_EQ(fresh->GetParam(qIdx)->Value(), savedQ);
  EXPECT_EQ(fresh->mBandGain[2], -4.5);
  EXPECT_STREQ(fresh->GetPreset(0)->mName, "Init");
  // Another format keeps its own default.
  std::unique_ptr<Korlin4> other(MakePlug(InstanceInfo{kAPIVST2, nullptr}));
  EXPECT_EQ(other->GetParam(gainIdx)->Value(), other->GetParam(gainIdx)->GetDefault());
  os::SetLocalAppDataPathOverride("");
  std::error_code ec;
  fs::remove_all(data, ec);
}
