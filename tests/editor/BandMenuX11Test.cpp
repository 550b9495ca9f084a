// The band menu in the real window on a private Xvfb server, driven with xdotool as a person would: a right press
// on a band handle opens the menu, the button comes up, then a left click chooses "Invert Gain". The band's gain
// is inverted once and the history holds one step. Skipped where Xvfb or xdotool cannot be started.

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
#include "plugin/Parameters.h"
#include "tests/PrivateXServer.h"
#include "tests/X11TestSupport.h"

namespace
{
constexpr int kBand = 3;
constexpr int kInvertGainItem = 16;

TEST(BandMenuInAWindow, InvertGainActsOnceAfterTheRelease)
{
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", server.Name().c_str(), 1);

  std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{kAPIVST3, nullptr}));
  ASSERT_TRUE(plug);
  auto set = [&](int field, double value)
  {
    plug->GetParam(BandParamIdx(kBand, field))->Set(value);
    plug->OnParamChange(BandParamIdx(kBand, field), kPresetRecall, -1);
  };
  set(kFilter_Active, 1);
  set(kFilter_Type, kBandPeakA);
  set(kFilter_Freq, 1000.0);
  set(kFilter_Gain, 6.0);
  plug->ClearUndoHistory();
  const int gainIdx = BandParamIdx(kBand, kFilter_Gain);

  SetGraphicsBackend(EGraphicsBackend::X11);
  auto* window = dynamic_cast<IGraphicsX11*>(plug->OpenUI());
  SetGraphicsBackend(EGraphicsBackend::Offscreen);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->IsContextReady());
  window->RunLoop(nullptr, 20, nullptr, 0.3); // mapped and drawn: the handles are placed
  const IRECT handle = plug->mEditorState->mBandHandles[kBand];
  ASSERT_FALSE(handle.Empty());
  const std::string id = std::to_string(window->GetWindowId());
  auto px = [](float v) { return std::to_string(static_cast<int>(v)); };

  if (!XDo(*window, {"mousemove", "--window", id, px(handle.MW()), px(handle.MH()), "mousedown", "3"}))
  {
    plug->CloseUI();
    GTEST_SKIP() << "xdotool is not installed";
  }
  ASSERT_TRUE(PumpUntil(*window, [&] { return window->GetPopupMenuShowing(); }));
  ASSERT_TRUE(XDo(*window, {"mouseup", "3"}));
  window->RunLoop(nullptr, 20, nullptr, 0.1);
  EXPECT_TRUE(window->GetPopupMenuShowing()); // the menu stays open after the release
  EXPECT_DOUBLE_EQ(plug->GetParam(gainIdx)->Value(), 6.0);

  const IRECT item = window->GetPopupItemRect(0, kInvertGainItem);
  ASSERT_FALSE(item.Empty());
  ASSERT_TRUE(XDo(*window, {"mousemove", "--window", id, px(item.MW()), px(item.MH()), "click", "1"}));
  EXPECT_TRUE(PumpUntil(*window, [&] { return plug->GetParam(gainIdx)->Value() != 6.0; }));
  window->RunLoop(nullptr, 20, nullptr, 0.2);
  EXPECT_DOUBLE_EQ(plug->GetParam(gainIdx)->Value(), -6.0);
  EXPECT_DOUBLE_EQ(plug->mBandGain[kBand], -6.0);
  EXPECT_EQ(plug->StepCount(), 1);
  EXPECT_FALSE(window->GetPopupMenuShowing());
  plug->CloseUI();
}
} // namespace
