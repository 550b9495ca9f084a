// Drawing on the Cairo offscreen back end, probed at pixels inside shapes (away from anti-aliased edges), and
// the recording back end's log.

#include "IGraphicsTestSupport.h"
#include "SurfacePixels.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "platform/igraphics/ShapedText.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

// Names in other scripts than the editor's fonts have: Japanese (kana and kanji, from the system's Japanese font),
// Arabic (joined, right to left) and Devanagari (conjuncts).
const char* const kJapaneseName = "低音ブースト";
const char* const kArabicName = "تعزيز الجهير"; // "bass boost": two words, the first logically first
const char* const kDevanagariName = "बास बूस्ट";

// The box of the lit pixels (red above 40) of the editor's picture; empty when none is lit.
IRECT InkBox(IGraphicsCairo& g, int w, int h)
{
  int l = w, t = h, r = -1, b = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (g.GetPixel(x, y).R > 40)
      {
        l = std::min(l, x);
        r = std::max(r, x + 1);
        t = std::min(t, y);
        b = std::max(b, y + 1);
      }
  return r < 0 ? IRECT()
               : IRECT(static_cast<float>(l), static_cast<float>(t), static_cast<float>(r), static_cast<float>(b));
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
  // Whatever draws a text, the editor's font or the system's fallback, it is drawn where it was measured: its ink
  // lies inside the measured box (but for a pixel of anti-aliasing) and fills most of its width. Devanagari's
  // headline reaches a little past the letters' advances, to join the next word's.
  const struct
  {
    const char* str;
    float slack;
  } kTexts[] = {{"WWW", 1.f}, {kJapaneseName, 1.f}, {kArabicName, 1.f}, {kDevanagariName, 2.f}};
  for (const auto& k : kTexts)
  {
    const char* str = k.str;
    IRECT box(0, 0, 200, 100);
    const float width = e.g.MeasureText(text, str, box);
    e.Paint([&](IGraphics& g, ILambdaControl&) { g.DrawText(text, str, IRECT(0, 0, 200, 100)); });
    const IRECT ink = InkBox(e.g, 200, 100);
    EXPECT_GT(ink.W(), 0.8f * width) << str;
    EXPECT_TRUE(box.GetPadded(k.slack).Contains(ink))
        << str << ": ink " << ink.L << " " << ink.T << " " << ink.R << " " << ink.B << ", box " << box.L << " " << box.T
        << " " << box.R << " " << box.B;
  }
}

TEST(Drawing, NamesInOtherScriptsDrawInTheSystemsFontsShapedAndInTheirDirection)
{
  CairoEditor e(240, 60);
  ASSERT_TRUE(e.g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
  const IText text(24.f, COLOR_WHITE, "Roboto-Regular", EAlign::Near, EVAlign::Middle);
  // No character is left to a box holding its number (the system has fonts for all of them: scripts/setup-debian.sh
  // installs them).
  ShapedText shaper;
  for (const char* str : {kJapaneseName, kArabicName, kDevanagariName})
    EXPECT_EQ(shaper.MissingGlyphs(text, str), 0) << str;

  auto picture = [&](const IText& style, const std::string& str)
  {
    e.Paint([&](IGraphics& g, ILambdaControl&) { g.DrawText(style, str.c_str(), e.g.GetBounds()); });
    return SurfacePixels(e.g);
  };
  // Each Japanese character has a glyph of its own, none the same box.
  std::vector<std::vector<uint32_t>> glyphs;
  for (const char* c : {"低", "音", "ブ", "ー", "ス", "ト"})
  {
    glyphs.push_back(picture(text, c));
    EXPECT_GT(ComparePictures(glyphs.back(), picture(text, "")).pixels, 20u) << c << " drew nothing";
    for (size_t k = 0; k + 1 < glyphs.size(); ++k)
      EXPECT_GT(ComparePictures(glyphs[k], glyphs.back()).pixels, 20u) << c;
  }

  // Arabic runs right to left: the first word ends the line on the right, the last word starts it on the left. Drawn
  // left to right it would be the other way round. (The preset bar's font, which has Arabic letters of its own.)
  ASSERT_TRUE(e.g.LoadFont("Verdana Bold", "verdanab.ttf"));
  const IText bold(24.f, COLOR_WHITE, "Verdana Bold", EAlign::Near, EVAlign::Middle);
  const std::string name = kArabicName, first = name.substr(0, name.find(' ')), last = name.substr(name.find(' ') + 1);
  for (const auto& [align, word] : {std::pair(EAlign::Far, first), std::pair(EAlign::Near, last)})
  {
    const IText aligned = bold.WithAlign(align);
    const std::vector<uint32_t> whole = picture(aligned, name), alone = picture(aligned, word);
    // Where the word alone has ink, the whole name has the same.
    size_t inked = 0, same = 0;
    for (size_t i = 0; i < alone.size(); ++i)
      if ((alone[i] >> 16 & 0xFF) > 40)
      {
        ++inked;
        same += ComparePictures({alone[i]}, {whole[i]}).worstLevels <= 8;
      }
    EXPECT_GT(inked, 50u);
    EXPECT_GT(same, inked * 9 / 10) << (align == EAlign::Far ? "first word on the right" : "last word on the left");
  }
  // Its letters join: the word is narrower than its letters kept apart by zero-width non-joiners.
  IRECT r;
  std::string apart;
  for (size_t i = 0; i < first.size(); i += 2)
    apart += (i ? "\u200C" : "") + first.substr(i, 2); // each letter of the word takes two bytes
  EXPECT_LT(e.g.MeasureText(bold, first.c_str(), r), 0.9f * e.g.MeasureText(bold, apart.c_str(), r));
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
