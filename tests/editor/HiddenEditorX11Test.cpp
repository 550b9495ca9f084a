// The editor in the real window on a private Xvfb server, hidden as a host hides its plug-in window and keeps the
// editor: the analyser leaves the audio it is sent unanalysed while nothing can show it, and takes it up again once
// the window shows. Skipped where Xvfb cannot be started.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "display/IVSpectrumControlExt.h"
#include "platform/igraphics/IGraphicsFactory.h"
#include "platform/igraphics/IGraphicsX11.h"
#include "plugin/Korlin4.h"
#include "tests/PrivateXServer.h"
#include "tests/X11TestSupport.h"

// After gtest: Xlib defines macros (None, Bool, ...) that clash with its names.
#include <X11/Xlib.h>

namespace
{
TEST(EditorInAWindow, AHiddenWindowLeavesTheAnalyserIdle)
{
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", server.Name().c_str(), 1);

  std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{kAPIVST3, nullptr}));
  ASSERT_TRUE(plug);
  SetGraphicsBackend(EGraphicsBackend::X11);
  auto* window = dynamic_cast<IGraphicsX11*>(plug->OpenUI());
  SetGraphicsBackend(EGraphicsBackend::Offscreen);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PumpUntil(*window, [&] { return window->WindowShown(); }));
  auto* spectrum = dynamic_cast<IVSpectrumControlExt<3, 1024>*>(window->GetControlWithTag(6));
  ASSERT_NE(spectrum, nullptr);

  // A packet of noise as the audio thread hands it over, and the idle tick that delivers it: whether the analyser
  // took it (each frame it analyses moves its history on by a block).
  SpectrumPacket packet;
  packet.mCtrlTag = 6;
  packet.mSize1 = packet.mSize2 = kSpectrumPacketSamples;
  packet.mSampleRate = 48000.f;
  for (int i = 0; i < kSpectrumPacketSamples; ++i)
    packet.mSamples[0][i] = packet.mSamples[2][i] = static_cast<float>(std::sin(i * 0.37) * 0.5);
  auto analysed = [&]
  {
    const std::vector<int> before = spectrum->mAnalyzer.mBlockOrder;
    plug->mSpectrumQueue.Push(packet);
    plug->OnIdle();
    return spectrum->mAnalyzer.mBlockOrder != before;
  };
  EXPECT_TRUE(analysed());

  XUnmapWindow(window->GetDisplay(), window->GetWindowId());
  ASSERT_TRUE(PumpUntil(*window, [&] { return !window->WindowShown(); }));
  EXPECT_FALSE(analysed());
  EXPECT_FALSE(analysed());

  XMapWindow(window->GetDisplay(), window->GetWindowId());
  ASSERT_TRUE(PumpUntil(*window, [&] { return window->WindowShown(); }));
  EXPECT_TRUE(analysed());
  plug->CloseUI();
}
} // namespace
