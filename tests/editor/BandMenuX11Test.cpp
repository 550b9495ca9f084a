// The band menu in the real window on a private Xvfb server, driven with xdotool as a person would: a right press
// on a band handle opens the menu, the button comes up, then a left click chooses a command. The command acts once
// and the history holds its steps: one for "Invert Gain", none for "Reset", two for "Move Out". Skipped where Xvfb
// or xdotool cannot be started.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/EditorLayout.h"
#include "platform/igraphics/IGraphicsFactory.h"
#include "platform/igraphics/IGraphicsX11.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"
#include "tests/PrivateXServer.h"
#include "tests/X11TestSupport.h"

namespace
{
constexpr int kBand = 3;

TEST(BandMenuInAWindow, ACommandActsOnceAfterTheReleaseWithItsUndoSteps)
{
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", server.Name().c_str(), 1);

  std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{kAPIVST3, nullptr}));
  ASSERT_TRUE(plug);
  auto value = [&](int field) { return plug->GetParam(BandParamIdx(kBand, field))->Value(); };
  auto set = [&](int field, double v)
  {
    plug->GetParam(BandParamIdx(kBand, field))->Set(v);
    plug->OnParamChange(BandParamIdx(kBand, field), kPresetRecall, -1);
  };

  SetGraphicsBackend(EGraphicsBackend::X11);
  auto* window = dynamic_cast<IGraphicsX11*>(plug->OpenUI());
  SetGraphicsBackend(EGraphicsBackend::Offscreen);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->IsContextReady());
  const std::string id = std::to_string(window->GetWindowId());
  auto px = [](float v) { return std::to_string(static_cast<int>(v)); };

  const struct
  {
    const char* what;
    int item; // in the band menu
    int undoSteps;
    double gain, freq, active; // afterwards
  } kCases[] = {
      {"Invert Gain", 16, 1, -6.0, 1000.0, 1.0},
      {"Reset", 14, 0, 0.0, plug->GetParam(BandParamIdx(kBand, kFilter_Freq))->GetDefault(), 1.0},
      {"Move Out", 19, 2, 0.0, 48000.0, 0.0},
  };
  for (const auto& k : kCases)
  {
    set(kFilter_Active, 1);
    set(kFilter_Type, kBandPeakA);
    set(kFilter_Freq, 1000.0);
    set(kFilter_Gain, 6.0);
    plug->ClearUndoHistory();
    window->RunLoop(nullptr, 20, nullptr, 0.3); // mapped and drawn: the handles are placed
    const IRECT handle = plug->mEditorState->mBandHandles[kBand];
    ASSERT_FALSE(handle.Empty()) << k.what;

    if (!XDo(*window, {"mousemove", "--window", id, px(handle.MW()), px(handle.MH()), "mousedown", "3"}))
    {
      plug->CloseUI();
      GTEST_SKIP() << "xdotool is not installed";
    }
    ASSERT_TRUE(PumpUntil(*window, [&] { return window->GetPopupMenuShowing(); })) << k.what;
    ASSERT_TRUE(XDo(*window, {"mouseup", "3"}));
    window->RunLoop(nullptr, 20, nullptr, 0.1);
    EXPECT_TRUE(window->GetPopupMenuShowing()) << k.what << ": the menu stays open after the release";
    EXPECT_DOUBLE_EQ(value(kFilter_Gain), 6.0) << k.what;

    const IRECT item = window->GetPopupItemRect(0, k.item);
    ASSERT_FALSE(item.Empty()) << k.what;
    ASSERT_TRUE(XDo(*window, {"mousemove", "--window", id, px(item.MW()), px(item.MH()), "click", "1"}));
    EXPECT_TRUE(PumpUntil(*window, [&] { return value(kFilter_Gain) != 6.0 || value(kFilter_Freq) != 1000.0; }))
        << k.what;
    window->RunLoop(nullptr, 20, nullptr, 0.2);
    EXPECT_DOUBLE_EQ(value(kFilter_Gain), k.gain) << k.what;
    EXPECT_DOUBLE_EQ(plug->mBandGain[kBand], k.gain) << k.what;
    EXPECT_DOUBLE_EQ(value(kFilter_Freq), k.freq) << k.what;
    EXPECT_DOUBLE_EQ(value(kFilter_Active), k.active) << k.what;
    EXPECT_EQ(plug->StepCount(), k.undoSteps) << k.what;
    EXPECT_FALSE(window->GetPopupMenuShowing()) << k.what;
  }
  plug->CloseUI();
}
} // namespace
