// The spectrum display kept in step with the plug-in: every display setting reaches the control when its parameter
// changes, the EQ curves shown follow the bands, and changes made on another thread wait for the idle tick.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "display/IVSpectrumControlExt.h"
#include "editor/EditorLayout.h"
#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"

namespace
{
// A fresh plug-in with its editor open for each test, and the spectrum control found by its tag.
// SetUp asserts that the control exists, so every test can read its members directly after driving
// the plug-in.
struct SpectrumSyncFixture : ::testing::Test
{
  void SetUp() override
  {
    plug = std::make_unique<Korlin4>(InstanceInfo{kAPIVST3, nullptr});
    ui = plug->OpenUI();
    ASSERT_NE(ui, nullptr);
    spectrum = dynamic_cast<SpectrumControl*>(ui->GetControlWithTag(kCtrlTagSpectrum));
    ASSERT_NE(spectrum, nullptr);
  }
  void TearDown() override
  {
    // Checks both the plug-in and the open editor, so TearDown also runs after a SetUp that
    // stopped at a failed assertion.
    if (plug && plug->GetUI()) plug->CloseUI();
  }
  // Sets a parameter as host automation does.
  void HostSet(int paramIdx, double plain)
  {
    // The plain value goes in first, so the change handler called next with the host as source
    // reads the new value.
    plug->GetParam(paramIdx)->Set(plain);
    plug->OnParamChange(paramIdx, kHost, -1);
  }
  std::array<int, 5> ShownCurveParams() const
  {
    std::array<int, 5> v{};
    // Reads the five curve parameters as consecutive indices from kShowCurveAll, in the order
    // ShownCurveFlags uses (All, Left, Right, Mid, Side), so the two arrays compare element by
    // element.
    for (int c = 0; c < 5; ++c)
      v[static_cast<size_t>(c)] = plug->GetParam(kShowCurveAll + c)->Int();
    return v;
  }
  std::array<int, 5> ShownCurveFlags() const
  {
    // The flags widen to int in the braced return, so EXPECT_EQ can compare this array with
    // ShownCurveParams directly.
    return {spectrum->mShowAll, spectrum->mShowLeft, spectrum->mShowRight, spectrum->mShowMid, spectrum->mShowSide};
  }

  std::unique_ptr<Korlin4> plug;
  IGraphics* ui = nullptr;
  SpectrumControl* spectrum = nullptr;
};

TEST_F(SpectrumSyncFixture, EachDisplaySettingReachesTheControl)
{
  using Check = std::function<void(const SpectrumControl&)>;
  // Each row sets one parameter as the host would and checks the control at once, on the same
  // thread and with no idle tick. The rows run in order on one fixture, so a row sees what the
  // rows before it left.
  const struct
  {
    int param;
    double value;
    Check check;
  } kCases[] = {
      {kFilterBypass, 1, [](const SpectrumControl& s) { EXPECT_TRUE(s.mEqBypassed); }},
      {kFilterBypass, 0, [](const SpectrumControl& s) { EXPECT_FALSE(s.mEqBypassed); }},
      {kPreFilterSpectrum, 0,
       [](const SpectrumControl& s)
       {
         EXPECT_FALSE(s.mShowPre);
         EXPECT_FALSE(s.mAnalyzer.mChannelEnabled[0]);
       }},
      {kPostFilterSpectrum, 0,
       [](const SpectrumControl& s)
       {
         EXPECT_FALSE(s.mShowPost);
         EXPECT_FALSE(s.mAnalyzer.mChannelEnabled[2]);
       }},
      {kPostFilterSpectrum, 1, [](const SpectrumControl& s) { EXPECT_TRUE(s.mAnalyzer.mChannelEnabled[2]); }},
      {kShowFilterResponse, 0, [](const SpectrumControl& s) { EXPECT_FALSE(s.mShowResponse); }},
      {kShowCurveLeft, 1, [](const SpectrumControl& s) { EXPECT_TRUE(s.mShowLeft); }},
      {kShowCurveAll, 0, [](const SpectrumControl& s) { EXPECT_FALSE(s.mShowAll); }},
      {kShowAddEQCurves, 0, [](const SpectrumControl& s) { EXPECT_FALSE(s.mShowBandCurves); }},
      {kShowEQInfo, 0, [](const SpectrumControl& s) { EXPECT_FALSE(s.mShowEqInfo); }},
      {kShowReference, 1, [](const SpectrumControl& s) { EXPECT_TRUE(s.mShowReference); }},
      {kRefAGV, -12.34, [](const SpectrumControl& s) { EXPECT_FLOAT_EQ(s.mRefAGV, -12.3f); }},
      {kAnalyzerSlope, 4.5, [](const SpectrumControl& s) { EXPECT_FLOAT_EQ(s.mSlope, 4.5f); }},
      {kShowMax, 1, [](const SpectrumControl& s) { EXPECT_TRUE(s.mShowMax); }},
      {kAnalyzerUpdateSpeed, 0, [](const SpectrumControl& s) { EXPECT_FLOAT_EQ(s.mAnalyzer.mReleaseMs, 10.f); }},
      {kAnalyzerUpdateSpeed, 3, [](const SpectrumControl& s) { EXPECT_FLOAT_EQ(s.mAnalyzer.mReleaseMs, 150.f); }},
      {kAnalyzerUpdateSpeed, 5,
       [](const SpectrumControl& s)
       {
         EXPECT_FLOAT_EQ(s.mAnalyzerSpeedMs, 10000.f);
         EXPECT_FLOAT_EQ(s.mAnalyzer.mAttackMs, 5.f);
         EXPECT_FLOAT_EQ(s.mAnalyzer.mReleaseMs, 10000.f);
       }},
      {kSpectrumCurveType, 0,
       [](const SpectrumControl& s)
       {
         EXPECT_EQ(s.mCurveType, 0);
         EXPECT_EQ(s.mBandsPerOctave, 12);
       }},
      {kSpectrumCurveType, 3,
       [](const SpectrumControl& s)
       {
         EXPECT_EQ(s.mCurveType, 3);
         EXPECT_EQ(s.mBandsPerOctave, 6);
       }},
      {kSpectrumCurveType, 7,
       [](const SpectrumControl& s)
       {
         // Curve types past 3 keep type 3 and change only the bands per octave: 3 gives 6 bands, 7
         // gives 48.
         EXPECT_EQ(s.mCurveType, 3);
         EXPECT_EQ(s.mBandsPerOctave, 48);
       }},
      {kSpectrogramModeInplace, 2, [](const SpectrumControl& s) { EXPECT_EQ(s.mSpectrogramMode, 2); }},
      {kSpectrogramColorSet, 5, [](const SpectrumControl& s) { EXPECT_EQ(s.mColorSet, 5); }},
      {kSpectrogramColorInverted, 1, [](const SpectrumControl& s) { EXPECT_TRUE(s.mColorInverted); }},
      {kShowAnalyzerGrid, 0, [](const SpectrumControl& s) { EXPECT_FALSE(s.mShowGrid); }},
      {kEQCheatSheet, 4, [](const SpectrumControl& s) { EXPECT_EQ(s.mCheatSheetIdx, 4); }},
      {kCurrentFilterNr, 3, [](const SpectrumControl& s) { EXPECT_EQ(s.mBinding.mSelectedBand, 3); }},
      {kAnalyzerResolution, 2, [](const SpectrumControl& s) { EXPECT_EQ(s.mAnalyzer.mFftSize, 16384); }},
      {kAnalyzerResolution, 3, [](const SpectrumControl& s) { EXPECT_EQ(s.mAnalyzer.mFftSize, 32768); }},
      // With the spectrogram each row shows its own block: the resolution's set-up runs last and leaves 0 and 0.
      {kShowSpectrogram, 1,
       [](const SpectrumControl& s)
       {
         EXPECT_TRUE(s.mShowSpectrogram);
         EXPECT_FLOAT_EQ(s.mAnalyzer.mAttackMs, 0.f);
         EXPECT_FLOAT_EQ(s.mAnalyzer.mReleaseMs, 0.f);
       }},
  };
  for (const auto& c : kCases)
  {
    // Names the parameter in any failure, since several rows set the same one.
    SCOPED_TRACE(plug->GetParam(c.param)->GetName());
    HostSet(c.param, c.value);
    c.check(*spectrum);
  }
}

TEST_F(SpectrumSyncFixture, HostBypassAlsoMarksTheCurvesBypassed)
{
  // The plug-in's own bypass is off first, so the flag seen after SetBypassed comes from the
  // host's bypass alone.
  HostSet(kFilterBypass, 0);
  EXPECT_FALSE(spectrum->mEqBypassed);
  plug->SetBypassed(true);
  // Called directly rather than through an idle tick, so the flag must follow in this one call.
  plug->SyncSpectrumControl();
  EXPECT_TRUE(spectrum->mEqBypassed);
}

TEST_F(SpectrumSyncFixture, HostBypassShowsTheBypassedDisplayWithinAnIdleTickAndEndsAsItEnds)
{
  // The host's switch is a flag the format wrapper sets on the host's thread, with no parameter change to follow:
  // the display shows it at the next idle tick, drawn as the plug-in's own bypass draws it, and returns when it ends.
  auto* surface = dynamic_cast<IGraphicsOffscreen*>(ui);
  // Only the offscreen surface can read pixels back.
  ASSERT_NE(surface, nullptr);
  // An active band with gain gives the display a curve of its own to draw or drop when bypassed.
  HostSet(BandParamIdx(3, kFilter_Active), 1);
  HostSet(BandParamIdx(3, kFilter_Gain), 9);
  auto picture = [&]
  {
    ui->Draw();
    const IRECT r = spectrum->GetRECT();
    std::vector<uint32_t> pixels;
    for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B); ++y)
      for (int x = static_cast<int>(r.L); x < static_cast<int>(r.R); ++x)
      {
        const IColor p = surface->GetPixel(x, y);
        // One value per pixel of the spectrum's rectangle with alpha dropped, so two pictures
        // compare as plain vectors.
        pixels.push_back(static_cast<uint32_t>(p.R) << 16 | static_cast<uint32_t>(p.G) << 8 | p.B);
      }
    return pixels;
  };
  // SetBypassed runs on its own thread and is joined before returning: the flag is set, but the
  // editor has had no tick yet.
  auto hostSwitch = [&](bool on) { std::thread([&] { plug->SetBypassed(on); }).join(); };
  // A tick before the reference picture, so it is taken in the same state as every later picture.
  plug->OnIdle();
  const std::vector<uint32_t> shown = picture();

  hostSwitch(true);
  EXPECT_FALSE(spectrum->mEqBypassed); // until the tick
  plug->OnIdle();
  EXPECT_TRUE(spectrum->mEqBypassed);
  const std::vector<uint32_t> hostBypassed = picture();
  EXPECT_TRUE(hostBypassed != shown) << "the display looks as before";

  hostSwitch(false);
  plug->OnIdle();
  EXPECT_FALSE(spectrum->mEqBypassed);
  EXPECT_TRUE(picture() == shown) << "the display does not return";

  HostSet(kFilterBypass, 1);
  // The plug-in's bypass alone, with the host's off, must give the very picture the host's bypass
  // gave.
  EXPECT_TRUE(picture() == hostBypassed) << "the host's bypass is not drawn as the plug-in's own";
  // Either bypass keeps the display bypassed while the other ends.
  hostSwitch(true);
  plug->OnIdle();
  hostSwitch(false);
  plug->OnIdle();
  // The host's bypass ended while the parameter is still on, so the display stays bypassed.
  EXPECT_TRUE(spectrum->mEqBypassed);
  hostSwitch(true);
  plug->OnIdle();
  HostSet(kFilterBypass, 0);
  // Now the parameter ended while the host's bypass is on; only after the host's ends too does the
  // display return.
  EXPECT_TRUE(spectrum->mEqBypassed);
  hostSwitch(false);
  plug->OnIdle();
  EXPECT_FALSE(spectrum->mEqBypassed);
  EXPECT_TRUE(picture() == shown) << "the display does not return";
}

TEST_F(SpectrumSyncFixture, ShownCurvesFollowTheActiveBands)
{
  // A sentinel in expected[0]: the case then expects the pattern set before the call, Right and
  // Mid.
  constexpr int kUnchanged = -2;
  const struct
  {
    const char* name;
    int onlySelected;
    // For example 2 is an active band with channel mode 1 (Left) and 4 one with mode 3 (Mid), so
    // the first case's union is Left and Mid.
    std::array<int, kNumBands> active; // channel mode + 1 of each active band, 0 for off
    int band;
    std::array<int, 5> expected; // All, Left, Right, Mid, Side; kUnchanged in [0] for no change at all
  } kCases[] = {
      {"union of the active bands", 0, {0, 0, 2, 0, 0, 4}, -1, {0, 1, 0, 1, 0}},
      {"the band argument is ignored", 0, {0, 0, 2, 0, 0, 4}, 7, {0, 1, 0, 1, 0}},
      {"no active band shows All", 0, {}, -1, {1, 0, 0, 0, 0}},
      {"only selected, no band", 1, {0, 0, 2}, -1, {0, 0, 0, 0, 0}},
      {"only selected, a band that is off", 1, {0, 0, 2}, 4, {kUnchanged}},
      {"only selected, an active band", 1, {0, 0, 2, 0, 5}, 4, {0, 0, 0, 0, 1}},
  };
  for (const auto& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // A known pattern beforehand: Right and Mid.
    for (int k = 0; k < 5; ++k)
      plug->SetIntParamIfChanged(kShowCurveAll + k, k == kChannelRight || k == kChannelMid);
    // The plug-in's mirrors take the same pattern and are synced, so the control also starts from
    // Right and Mid.
    plug->mShowCurveAll = plug->mShowCurveLeft = plug->mShowCurveSide = 0;
    plug->mShowCurveRight = plug->mShowCurveMid = 1;
    plug->SyncSpectrumControl();
    plug->mShowOnlySelectedCurve = c.onlySelected;
    for (int b = 0; b < kNumBands; ++b)
    {
      // Written straight into the plug-in's members, with no parameter change, so
      // UpdateShownCurves alone decides the result.
      plug->mBandActive[static_cast<size_t>(b)] = c.active[static_cast<size_t>(b)] != 0;
      // 0 (off) clamps to channel mode 0 rather than going negative.
      plug->mBandChMode[static_cast<size_t>(b)] = std::max(c.active[static_cast<size_t>(b)] - 1, 0);
    }

    plug->UpdateShownCurves(c.band);
    const std::array<int, 5> expected = c.expected[0] == kUnchanged ? std::array<int, 5>{0, 0, 1, 1, 0} : c.expected;
    EXPECT_EQ(ShownCurveParams(), expected);
    EXPECT_EQ(ShownCurveFlags(), expected);
    // The mirrors follow too, so that the next synchronisation keeps the flags.
    plug->SyncSpectrumControl();
    EXPECT_EQ(ShownCurveFlags(), expected);
  }
}

TEST_F(SpectrumSyncFixture, SwitchingABandOnShowsItsChannelCurve)
{
  // The channel is set before the switch, so the band is Side already when it comes on.
  HostSet(BandParamIdx(2, kFilter_Source), kChannelSide);
  HostSet(BandParamIdx(2, kFilter_Active), 1);
  EXPECT_EQ(ShownCurveFlags(), (std::array<int, 5>{0, 0, 0, 0, 1}));
  EXPECT_EQ(plug->GetParam(kShowCurveSide)->Int(), 1);
  HostSet(BandParamIdx(2, kFilter_Active), 0);
  // With no band active any more the display falls back to All, as in the table case with no
  // active band.
  EXPECT_EQ(ShownCurveFlags(), (std::array<int, 5>{1, 0, 0, 0, 0}));
}

TEST_F(SpectrumSyncFixture, AMenuChoiceIsUndoneByOneUndo)
{
  IDialogScript script;
  // The script answers the popup in place of a user, with the item index queued next.
  ui->SetScript(&script);
  const IRECT options = ui->GetControlWithTag(kCtrlTagOptionMenu)->GetRECT();
  ASSERT_EQ(plug->GetParam(kShowMax)->Int(), 0);
  script.popupChoices.push_back({3}); // "Show Max"
  // A press and release at the centre of the options control open its menu; the script picks item
  // 3.
  ui->OnMouseDown(options.MW(), options.MH(), IMouseMod(true));
  ui->OnMouseUp(options.MW(), options.MH(), IMouseMod());
  ASSERT_EQ(plug->GetParam(kShowMax)->Int(), 1);
  EXPECT_TRUE(spectrum->mShowMax);

  // One Undo must revert both the parameter and the display flag.
  plug->Undo();
  EXPECT_EQ(plug->GetParam(kShowMax)->Int(), 0);
  EXPECT_FALSE(spectrum->mShowMax);
  plug->Redo();
  EXPECT_EQ(plug->GetParam(kShowMax)->Int(), 1);
}

TEST_F(SpectrumSyncFixture, ChangesFromAnotherThreadWaitForTheIdleTick)
{
  ASSERT_FALSE(spectrum->mShowMax);
  // The panel that kLargeScope shows starts hidden.
  const int largeView = plug->mEditorState->mCtrlIdxPanel[4];
  ASSERT_TRUE(ui->GetControl(largeView)->IsHidden());
  // All three changes are made on another thread and joined before any check, so every one has
  // finished there.
  std::thread host(
      [&]
      {
        HostSet(kShowMax, 1);
        HostSet(kLargeScope, 1);
        HostSet(BandParamIdx(5, kFilter_Type), kBandLowCutA);
      });
  host.join();
  // Nothing in the editor changed on the host's thread.
  EXPECT_FALSE(spectrum->mShowMax);
  EXPECT_TRUE(ui->GetControl(largeView)->IsHidden());
  // The control index of band 6's gain box, from the band blocks laid out one after another from
  // kCtrlIdxBand.
  const int gainBox = plug->mEditorState->mCtrlIdx[kCtrlIdxBand + kNumBandCtrls * 5 + kBandCtrlGain];
  EXPECT_FALSE(ui->GetControl(gainBox)->IsDisabled());

  // One host idle tick applies all three deferred changes: the max curve, the panel and the low
  // cut's disabled gain box.
  plug->OnHostIdle();
  EXPECT_TRUE(spectrum->mShowMax);
  EXPECT_FALSE(ui->GetControl(largeView)->IsHidden());
  EXPECT_TRUE(ui->GetControl(gainBox)->IsDisabled());
}
} // namespace
