// Drawing on the Cairo offscreen back end, probed at pixels inside shapes (away from anti-aliased edges), and
// the recording back end's log.

#include "IGraphicsTestSupport.h"
#include "platform/igraphics/IGraphicsCairo.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace
{
struct CairoEditor
{
  RecordingDelegate dlg;
  IGraphicsOffscreen g;
  explicit CairoEditor(int w = 200, int h = 100, float scale = 1.f) : g(dlg, w, h, 60, scale) { g.OpenWindow(nullptr); }
  void Paint(ILambdaControl::DrawFunc f)
  {
    g.RemoveAllControls();
    g.AttachControl(new ILambdaControl(g.GetBounds(), std::move(f)));
    g.Draw();
  }
};

void ExpectColor(const IColor& got, const IColor& want, int tol = 2)
{
  EXPECT_NEAR(got.A, want.A, tol);
  EXPECT_NEAR(got.R, want.R, tol);
  EXPECT_NEAR(got.G, want.G, tol);
  EXPECT_NEAR(got.B, want.B, tol);
}

TEST(Drawing, ShapesFillTheirInsides)
{
  CairoEditor e;
  e.Paint(
      [](IGraphics& g, ILambdaControl&)
      {
        g.FillRect(COLOR_RED, IRECT(10, 10, 50, 40));
        g.FillCircle(COLOR_GREEN, 100, 50, 20);
        g.FillTriangle(COLOR_BLUE, 140, 80, 190, 80, 165, 20);
        g.DrawLine(COLOR_WHITE, 0, 95, 200, 95, nullptr, 2.f);
        g.FillRoundRect(IColor(255, 10, 20, 30), IRECT(60, 5, 90, 25), 6.f);
      });
  ExpectColor(e.g.GetPixel(30, 25), COLOR_RED);
  ExpectColor(e.g.GetPixel(100, 50), COLOR_GREEN);
  ExpectColor(e.g.GetPixel(165, 60), COLOR_BLUE); // centroid region of the triangle
  ExpectColor(e.g.GetPixel(100, 95), COLOR_WHITE);
  ExpectColor(e.g.GetPixel(75, 15), IColor(255, 10, 20, 30));
  ExpectColor(e.g.GetPixel(60, 5), COLOR_BLACK, 60); // rounded corner stays mostly background
  ExpectColor(e.g.GetPixel(5, 5), COLOR_BLACK);
}

TEST(Drawing, PathsWithCurvesClipAndBlend)
{
  CairoEditor e;
  e.Paint(
      [](IGraphics& g, ILambdaControl&)
      {
        g.PathClipRegion(IRECT(0, 0, 100, 100));
        g.PathMoveTo(20, 80);
        g.PathCubicBezierTo(20, 10, 80, 10, 80, 80);
        g.PathClose();
        g.PathFill(IPattern(COLOR_WHITE));
        g.PathRect(IRECT(90, 10, 150, 50)); // half outside the clip
        IBlend half(EBlend::Default, 0.5f);
        g.PathFill(IPattern(COLOR_RED), IFillOptions(), &half);
      });
  ExpectColor(e.g.GetPixel(50, 60), COLOR_WHITE);
  ExpectColor(e.g.GetPixel(95, 30), IColor(255, 128, 0, 0), 3);
  ExpectColor(e.g.GetPixel(120, 30), COLOR_BLACK);
}

TEST(Drawing, LinearAndRadialGradientsInterpolate)
{
  CairoEditor e;
  e.Paint(
      [](IGraphics& g, ILambdaControl&)
      {
        g.PathRect(IRECT(0, 0, 100, 100));
        g.PathFill(IPattern::CreateLinearGradient(0, 0, 100, 0, {{COLOR_BLACK, 0.f}, {COLOR_WHITE, 1.f}}));
        g.PathCircle(150, 50, 40);
        g.PathFill(IPattern::CreateRadialGradient(150, 50, 40, {{COLOR_WHITE, 0.f}, {COLOR_WHITE.WithAlpha(0), 1.f}}));
      });
  ExpectColor(e.g.GetPixel(50, 50), IColor(255, 128, 128, 128), 3);
  ExpectColor(e.g.GetPixel(10, 50), IColor(255, 27, 27, 27), 3);
  ExpectColor(e.g.GetPixel(150, 50), COLOR_WHITE, 8);                // sampled half a pixel off the centre
  ExpectColor(e.g.GetPixel(170, 50), IColor(255, 128, 128, 128), 4); // halfway out: half alpha over black
}

TEST(Drawing, LayerUploadConvertsStraightAlphaAndHonoursStride)
{
  // Odd width at scale 2: the layer is 2 x 13 = 26 px wide, whose stride Cairo pads to 104 bytes.
  CairoEditor e(40, 20, 2.f);
  std::vector<uint8_t> rgba;
  int layerW = 0, layerH = 0;
  e.Paint(
      [&](IGraphics& g, ILambdaControl& c)
      {
        g.StartLayer(&c, IRECT(5, 5, 18, 15));
        ILayerPtr layer = g.EndLayer();
        layerW = layer->PixelWidth();
        layerH = layer->PixelHeight();
        rgba.assign(static_cast<size_t>(layerW * layerH * 4), 0);
        for (int y = 0; y < layerH; ++y)
          for (int x = 0; x < layerW; ++x)
          {
            uint8_t* p = &rgba[static_cast<size_t>((y * layerW + x) * 4)];
            if (y < layerH / 2)
            {
              p[0] = 255;
              p[3] = 128;
            } // top: red at half alpha
            else
            {
              p[1] = 255;
              p[2] = 255;
              p[3] = 255;
            } // bottom: opaque cyan
          }
        EXPECT_FALSE(g.WriteLayerRGBA(layer, rgba.data(), rgba.size() - 1)); // too small: refused
        EXPECT_TRUE(g.ApplyShadowMask(layer, rgba.data(), rgba.size()));
        g.DrawLayer(layer);
      });
  EXPECT_EQ(layerW, 26);
  EXPECT_EQ(layerH, 20);
  ExpectColor(e.g.GetPixel(20, 12), IColor(255, 128, 0, 0), 2);   // device pixel in the top half
  ExpectColor(e.g.GetPixel(34, 26), IColor(255, 0, 255, 255), 1); // bottom half, right side
  ExpectColor(e.g.GetPixel(4, 4), COLOR_BLACK);                   // outside the layer
}

TEST(Drawing, TextIsMeasuredAndDrawnInsideItsBox)
{
  CairoEditor e;
  ASSERT_TRUE(e.g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
  ASSERT_TRUE(e.g.LoadFont("Verdana Bold", "verdanab.ttf"));
  const IText text(20.f, COLOR_WHITE, "Roboto-Regular", EAlign::Center, EVAlign::Middle);
  IRECT narrow(0, 0, 200, 100), wide = narrow;
  const float wI = e.g.MeasureText(text, "iii", narrow);
  const float wW = e.g.MeasureText(text, "WWW", wide);
  EXPECT_GT(wI, 5.f);
  EXPECT_GT(wW, 2.f * wI);
  EXPECT_NEAR(wide.MW(), 100.f, 0.01f);
  EXPECT_NEAR(wide.MH(), 50.f, 0.01f);
  IRECT bold(0, 0, 200, 100);
  EXPECT_GT(e.g.MeasureText(IText(20.f, COLOR_WHITE, "Verdana Bold"), "WWW", bold), wW);
  e.Paint([&](IGraphics& g, ILambdaControl&) { g.DrawText(text, "WWW", IRECT(0, 0, 200, 100)); });
  int lit = 0, outside = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
    {
      const bool inBox = x >= wide.L - 1 && x <= wide.R + 1 && y >= wide.T - 1 && y <= wide.B + 1;
      const bool on = e.g.GetPixel(x, y).R > 40;
      lit += on && inBox;
      outside += on && !inBox;
    }
  EXPECT_GT(lit, 50);
  EXPECT_EQ(outside, 0);
}

TEST(Drawing, PngIsWrittenAtSizeTimesScale)
{
  for (float scale : {1.f, 3.f})
  {
    CairoEditor e(872, 632, scale);
    e.g.AttachControl(new IPanelControl(e.g.GetBounds(), IColor(255, 148, 28, 18)));
    const std::string path = std::string(KORLIN_BINARY_DIR) + "/igraphics_test_" + std::to_string(int(scale)) + ".png";
    ASSERT_TRUE(e.g.WritePNG(path));
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), static_cast<int>(872 * scale));
    EXPECT_EQ(cairo_image_surface_get_height(s), static_cast<int>(632 * scale));
    cairo_surface_destroy(s);
    std::remove(path.c_str());
  }
}

TEST(Drawing, RecorderLogsCallsInOrderWithNormalisedLinesResolved)
{
  RecorderEditor e;
  e.g.AttachControl(new ILambdaControl(IRECT(0, 0, 100, 100),
                                       [](IGraphics& g, ILambdaControl&)
                                       {
                                         g.PathClipRegion(IRECT(10, 10, 90, 90));
                                         g.DrawHorizontalLine(COLOR_WHITE, IRECT(10, 20, 90, 60), 0.25f);
                                         g.DrawVerticalLine(COLOR_WHITE, IRECT(10, 20, 90, 60), 0.33f);
                                         g.FillRect(COLOR_RED, IRECT(1, 2, 3, 4));
                                       }));
  e.g.Draw();
  const auto& calls = e.g.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].op, "PathClipRegion");
  EXPECT_EQ(calls[1].op, "DrawLine");
  EXPECT_EQ(calls[1].args, (std::vector<float>{10, 50, 90, 50, 1}));
  EXPECT_EQ(calls[2].args, (std::vector<float>{36, 20, 36, 60, 1})); // 10 + int(0.33 x 80)
  EXPECT_EQ(calls[3].op, "FillRect");
  EXPECT_EQ(calls[3].rect, IRECT(1, 2, 3, 4));
  EXPECT_EQ(calls[0].rect, IRECT(10, 10, 90, 90));
}

TEST(Drawing, DisabledControlDrawsAtQuarterWeight)
{
  CairoEditor e;
  auto* p = new IPanelControl(IRECT(0, 0, 50, 50), COLOR_WHITE);
  e.g.AttachControl(p);
  p->SetDisabled(true);
  e.g.Draw();
  ExpectColor(e.g.GetPixel(25, 25), IColor(255, 64, 64, 64), 2);
}

TEST(Drawing, ColorCodesParse)
{
  EXPECT_EQ(IColor::FromColorCodeStr("#c5c6c7"), IColor(255, 197, 198, 199));
  EXPECT_EQ(IColor::FromColorCodeStr("13161a"), IColor(255, 19, 22, 26));
  EXPECT_EQ(IColor::FromColorCodeStr("#8013161a"), IColor(128, 19, 22, 26));
  EXPECT_EQ(IColor::FromColorCodeStr("#12345"), COLOR_BLACK);
  EXPECT_EQ(IColor::FromColorCodeStr("#gg0000"), COLOR_BLACK);
}
} // namespace
