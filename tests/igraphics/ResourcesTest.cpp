// Every image the editor loads exists with the stored size and frame count the layout expects.

#include "IGraphicsTestSupport.h"
#include "platform/igraphics/IGraphicsCairo.h"

#include <gtest/gtest.h>

namespace
{
// One row of the layout's image table: the name as requested, the frame count, and the stored
// pixel size at double resolution.
struct Expected
{
  const char* name;
  int frames, storedW, storedH;
};

// The layout's image table: names as the layout requests them, stored (double-resolution) sizes.
const Expected kImages[] = {
    {"button_resize.png", 2, 32, 64},
    {"main_ovl.png", 1, 1103, 72},
    {"quarvelund_logo.png", 1, 260, 50},
    {"top_ovl.png", 1, 999, 84},
    {"left_ovl.png", 1, 167, 824},
    {"right_ovl.png", 1, 152, 824},
    {"filtercurve_ovl.png", 1, 160, 32},
    {"bottom_ovl.png", 1, 1743, 360},
    {"button_previous.png", 2, 48, 96},
    {"button_next.png", 2, 48, 96},
    {"pluginmenu.png", 2, 48, 96},
    {"iconupdateavailable.png", 2, 24, 96},
    {"selector_os.png", 3, 112, 114},
    {"selector_filtermode.png", 7, 168, 266},
    {"filter_source.png", 5, 128, 320},
    {"selector_phaseinvert.png", 2, 112, 76},
    {"gainmatch.png", 2, 44, 88},
    {"led_kovagainactive.png", 2, 12, 24},
    {"button_undo.png", 2, 48, 96},
    {"button_redo.png", 2, 48, 96},
    {"bandframe.png", 2, 128, 704},
    {"simple_knob.png", 2, 64, 88},
    {"solo_knob.png", 2, 32, 80},
    {"filter_selector.png", 16, 128, 1024},
    {"selector_slope.png", 16, 128, 1024},
    {"scale.png", 101, 120, 4444},
    {"offset.png", 101, 120, 4444},
    {"selector_analyzerspeed.png", 6, 118, 240},
    {"Freeze.png", 2, 80, 160},
    {"bypass.png", 2, 80, 160},
    {"Reset.png", 2, 80, 160},
    {"ko_va.png", 3, 128, 96},
    {"showcurveall.png", 2, 32, 64},
    {"showcurveleft.png", 2, 32, 64},
    {"showcurveright.png", 2, 32, 64},
    {"showcurvemid.png", 2, 32, 64},
    {"showcurveside.png", 2, 32, 64},
    {"setup_button.png", 2, 32, 64},
    {"resize_button.png", 2, 32, 64},
    {"meter_bg_full_left.png", 1, 60, 430},
    {"meter_bg_full_right.png", 1, 60, 430},
    {"meter_full_led.png", 1, 60, 430},
    {"peak_LED.png", 11, 60, 374},
    {"mastermetermode.png", 5, 84, 160},
    {"mastermetechannelrmode.png", 6, 106, 144},
};

// Each image is loaded with its frame count and checked against its stored size. FW and FH must
// then be half the width and half of one frame's height. For example, scale.png is 120 by 4444
// with 101 frames, so each frame is 44 pixels high, and FW is 60 and FH is 22.
TEST(Resources, EveryImageExistsWithItsSizeAndWholeFrames)
{
  RecordingDelegate dlg;
  IGraphicsRecorder g(dlg, 872, 632);
  for (const Expected& e : kImages)
  {
    const IBitmap b = g.LoadBitmap(e.name, e.frames);
    ASSERT_TRUE(b.IsValid()) << e.name;
    EXPECT_EQ(b.GetAPIBitmap()->PixelWidth(), e.storedW) << e.name;
    EXPECT_EQ(b.GetAPIBitmap()->PixelHeight(), e.storedH) << e.name;
    // The strip must split into whole frames, or the frame height would be truncated.
    EXPECT_EQ(e.storedH % e.frames, 0) << e.name;
    // An even frame height keeps the halved height an integer, so FH matches storedH / 2 / frames
    // exactly.
    EXPECT_EQ((e.storedH / e.frames) % 2, 0) << e.name;
    EXPECT_EQ(b.FW(), e.storedW / 2) << e.name;
    EXPECT_EQ(b.FH(), e.storedH / 2 / e.frames) << e.name;
  }
  // The requested name maps to an upper-case file name carrying the @2X suffix.
  EXPECT_EQ(IGraphics::BitmapFileName("peak_LED.png"), "PEAK_LED@2X.PNG");
  // A name with no file behind it yields an invalid bitmap.
  EXPECT_FALSE(g.LoadBitmap("no_such_image.png").IsValid());
}

TEST(Resources, FramesDiffer)
{
  // Switches light, knobs turn, meters fill: neighbouring frames of a strip are not identical.
  RecordingDelegate dlg;
  // The pixel loop in checksum reads 128 by 80 pixels, twice this 64 by 40 size at scale 2.
  IGraphicsOffscreen g(dlg, 64, 40, 60, 2.f);
  g.OpenWindow(nullptr);
  for (const char* name : {"bypass.png", "scale.png", "peak_LED.png", "filter_selector.png"})
  {
    // The frame counts match kImages; any name not tested here falls through to 16, which is
    // filter_selector.png's count.
    const IBitmap b = g.LoadBitmap(name, name == std::string("scale.png")      ? 101
                                         : name == std::string("peak_LED.png") ? 11
                                         : name == std::string("bypass.png")   ? 2
                                                                               : 16);
    // Each call swaps in a single control that draws the chosen frame at its frame size in the
    // top-left corner, redraws, and sums the pixels. The colour channels get different weights, so
    // moving colour between channels also changes the sum.
    auto checksum = [&](int frame)
    {
      g.RemoveAllControls();
      g.AttachControl(new ILambdaControl(
          g.GetBounds(), [&](IGraphics& gr, ILambdaControl&)
          { gr.DrawBitmap(b, IRECT(0, 0, static_cast<float>(b.FW()), static_cast<float>(b.FH())), frame); }));
      g.Draw();
      long sum = 0;
      for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 128; ++x)
        {
          const IColor c = g.GetPixel(x, y);
          sum += c.R * 3 + c.G * 5 + c.B * 7;
        }
      return sum;
    };
    // Frames 1 and 2 are compared; every bitmap listed has at least two frames.
    EXPECT_NE(checksum(1), checksum(2)) << name;
  }
}

// Only fonts whose files exist load; a missing file makes LoadFont return false.
TEST(Resources, FontsLoadForTheLayoutsIdentifiers)
{
  RecordingDelegate dlg;
  IGraphicsRecorder g(dlg, 10, 10);
  EXPECT_TRUE(g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
  EXPECT_TRUE(g.LoadFont("Verdana Normal", "verdana.ttf"));
  EXPECT_TRUE(g.LoadFont("Verdana Bold", "verdanab.ttf"));
  EXPECT_FALSE(g.LoadFont("Missing", "no-such-font.ttf"));
}
} // namespace
