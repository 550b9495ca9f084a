// Fills and strokes drawn by exact pixel area (the mAreaCoverage options) against the drawing library drawing the
// same: it cuts curves into the same lines, to its fixed-point unit; pixels that both cover wholly come out the
// same to the bit, anti-aliased edges a few levels apart at most; whatever the area drawing cannot do is left
// to the library, pixel for pixel.

#include "platform/igraphics/AreaCoverage.h"
#include "IGraphicsTestSupport.h"
#include "SurfacePixels.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "platform/igraphics/PathOutline.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace
{
constexpr int kW = 320, kH = 200;

// The editor drawn by draw, with the area options on or off; its pixels.
std::vector<uint32_t> Picture(float scale, bool byArea, const std::function<void(IGraphics&, bool)>& draw)
{
  RecordingDelegate dlg;
  IGraphicsOffscreen g(dlg, kW, kH, 60, scale);
  g.OpenWindow(nullptr);
  g.AttachControl(new ILambdaControl(g.GetBounds(),
                                     [&](IGraphics& gr, ILambdaControl&)
                                     {
                                       gr.FillRect(IColor(255, 25, 26, 29), gr.GetBounds());
                                       draw(gr, byArea);
                                     }));
  g.Draw();
  return SurfacePixels(g);
}

// A curve through points as the spectrum draws its smoothed spectra: cubic pieces, control points a quarter of the
// way to the neighbours.
void SmoothPath(IGraphics& g, const std::vector<float>& xs, const std::vector<float>& ys)
{
  const int n = static_cast<int>(xs.size());
  auto at = [n](int i) { return static_cast<size_t>(std::clamp(i, 0, n - 1)); };
  g.PathMoveTo(xs[0], ys[0]);
  for (int i = 1; i < n; ++i)
  {
    const size_t a = at(i - 2), b = at(i - 1), c = at(i), e = at(i + 1);
    g.PathCubicBezierTo(xs[b] + (xs[c] - xs[a]) * 0.25f, ys[b] + (ys[c] - ys[a]) * 0.25f,
                        xs[c] - (xs[e] - xs[b]) * 0.25f, ys[c] - (ys[e] - ys[b]) * 0.25f, xs[c], ys[c]);
  }
}

void LinePath(IGraphics& g, const std::vector<float>& xs, const std::vector<float>& ys)
{
  g.PathMoveTo(xs[0], ys[0]);
  for (size_t i = 1; i < xs.size(); ++i)
    g.PathLineTo(xs[i], ys[i]);
}

// A noisy spectrum-like trace across the editor: a point every step pixels, a random walk of the given roughness.
void Trace(unsigned seed, float step, float roughness, std::vector<float>& xs, std::vector<float>& ys)
{
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.f, roughness);
  xs.clear();
  ys.clear();
  float y = 0.45f * kH;
  for (float x = -10.f; x <= kW + 10.f; x += step)
  {
    y = std::clamp(y + noise(rng), 10.f, kH - 10.f);
    xs.push_back(x);
    ys.push_back(y);
  }
}

TEST(AreaCoverage, CurvesAreCutIntoTheLibrarysLines)
{
  struct Case
  {
    const char* what;
    float p[8];
  } cases[] = {
      {"a gentle arch", {10, 150, 60, 20, 140, 20, 190, 150}},
      {"an s-bend", {5, 5, 300, 10, -100, 190, 310, 195}},
      {"a loop", {20, 100, 300, 10, 0, 10, 280, 100}},
      {"a cusp", {20, 180, 300, 20, 20, 20, 300, 180}},
      {"start tangent missing", {30, 30, 30, 30, 200, 40, 250, 190}},
      {"end tangent missing", {30, 30, 90, 160, 250, 190, 250, 190}},
      {"tiny", {100.1f, 100.1f, 100.2f, 100.05f, 100.3f, 100.2f, 100.35f, 100.1f}},
      {"steep and short", {50.5f, 10.25f, 51.f, 190.f, 52.f, 5.f, 52.5f, 180.75f}},
      {"far off", {-3000, 90000, 20, -40000, 500, 60000, 9000, -70000}},
  };
  for (double scale : {1.0, 2.0})
    for (const Case& k : cases)
    {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
      cairo_t* cr = cairo_create(s);
      cairo_scale(cr, scale, scale);
      cairo_move_to(cr, k.p[0], k.p[1]);
      cairo_curve_to(cr, k.p[2], k.p[3], k.p[4], k.p[5], k.p[6], k.p[7]);
      cairo_path_t* flat = cairo_copy_path_flat(cr);
      std::vector<PathOutline::Point> want;
      for (int i = 0; i < flat->num_data; i += flat->data[i].header.length)
      {
        double x = flat->data[i + 1].point.x, y = flat->data[i + 1].point.y;
        cairo_user_to_device(cr, &x, &y);
        want.push_back({static_cast<int32_t>(std::lround(x * 256.0)), static_cast<int32_t>(std::lround(y * 256.0))});
      }
      cairo_path_destroy(flat);
      cairo_destroy(cr);
      cairo_surface_destroy(s);

      const PathOutline::Transform t{scale, scale, 0.0, 0.0};
      auto dev = [&](int i) { return PathOutline::ToDevice(t, k.p[i], k.p[i + 1]); };
      std::vector<PathOutline::Point> got{dev(0)};
      PathOutline::Subdivide(dev(0), dev(2), dev(4), dev(6), 0.1 * 0.1,
                             [&](PathOutline::Point p, PathOutline::Point)
                             {
                               if (p.x != got.back().x || p.y != got.back().y) got.push_back(p);
                             });
      got.push_back(dev(6));
      ASSERT_EQ(got.size(), want.size()) << k.what << " at scale " << scale;
      for (size_t i = 0; i < got.size(); ++i)
      {
        EXPECT_EQ(got[i].x, want[i].x) << k.what << " at scale " << scale << ", point " << i;
        EXPECT_EQ(got[i].y, want[i].y) << k.what << " at scale " << scale << ", point " << i;
      }
    }
}

// The largest difference of a channel between two pictures.
int WorstLevels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
  return ComparePictures(a, b).worstLevels;
}

TEST(AreaCoverage, FillsAndStrokesMatchTheLibraryButForAFewLevelsOnEdges)
{
  const IColor kCurve(255, 100, 100, 127);
  auto gradient = [](const IColor& c) {
    return IPattern::CreateLinearGradient(0, 20, 0, 180, {{c.WithAlpha(31), 0.f}, {c.WithAlpha(0), 1.f}});
  };
  // What the spectrum draws every frame, and what else the options may be asked for.
  using Scene = std::function<void(IGraphics&, bool)>;
  auto curve = [&](bool smooth, float step, float roughness, unsigned seed, const IColor& color, float width, bool fill,
                   const IBlend* blend, const IRECT& clip) -> Scene
  {
    return [=](IGraphics& g, bool byArea)
    {
      std::vector<float> xs, ys;
      Trace(seed, step, roughness, xs, ys);
      g.PathClipRegion(clip);
      IFillOptions fo;
      fo.mAreaCoverage = byArea;
      IStrokeOptions so;
      so.mAreaCoverage = byArea;
      if (fill)
      {
        (smooth ? SmoothPath : LinePath)(g, xs, ys);
        g.PathLineTo(xs.back(), 4000.f); // down past the bottom, as the spectrum closes its fills
        g.PathLineTo(xs.front(), 4000.f);
        g.PathFill(gradient(color), fo, blend);
      }
      (smooth ? SmoothPath : LinePath)(g, xs, ys);
      g.PathStroke(IPattern(color), width, so, blend);
      g.PathClipRegion();
    };
  };
  static const IBlend kDisabled(EBlend::Default, 0.25f);
  const IRECT whole(0, 0, kW, kH), piece(97, 31, 161, 143);
  // Sampled coverage (the library's) and exact coverage differ by a few hundredths of a pixel's area at an edge:
  // the colour by that much of its contrast with what lies below.
  const int kSpectrumLevels = 7, kWhiteLevels = 17;
  struct Case
  {
    const char* what;
    Scene scene;
    int worstLevels;
  } cases[] = {
      {"a smoothed spectrum, filled", curve(true, 4.f, 9.f, 1, kCurve, 1.f, true, nullptr, whole), kSpectrumLevels},
      {"a rough smoothed spectrum", curve(true, 4.f, 30.f, 2, kCurve, 1.f, true, nullptr, whole), kSpectrumLevels},
      {"a raw spectrum, sharp joins", curve(false, 1.f, 12.f, 3, kCurve, 1.f, true, nullptr, whole), kSpectrumLevels},
      {"a part of a spectrum in a box", curve(true, 4.f, 15.f, 4, kCurve, 1.f, true, nullptr, piece), kSpectrumLevels},
      {"a translucent maximum", curve(true, 2.f, 10.f, 5, kCurve.WithAlpha(127), 1.f, false, nullptr, whole),
       kSpectrumLevels},
      {"a disabled control's curve", curve(true, 4.f, 10.f, 6, kCurve, 1.f, true, &kDisabled, whole), kSpectrumLevels},
      {"silence: flat lines", curve(false, 1.f, 0.f, 8, kCurve, 1.f, true, nullptr, whole), kSpectrumLevels},
      {"a wide white line", curve(false, 6.f, 20.f, 7, COLOR_WHITE, 3.f, false, nullptr, whole), kWhiteLevels},
      {"white corners, mitred and bevelled",
       [](IGraphics& g, bool byArea)
       {
         IStrokeOptions so;
         so.mAreaCoverage = byArea;
         for (ELineJoin join : {ELineJoin::Miter, ELineJoin::Bevel})
         {
           so.mJoinOption = join;
           const float y = join == ELineJoin::Miter ? 20.f : 110.f;
           g.PathMoveTo(10, y + 60);
           for (int i = 1; i < 12; ++i) // from shallow turns to spikes past the miter limit
             g.PathLineTo(10.f + 25.f * i, i % 2 ? y + 60.f - 5.f * i : y + 60.f);
           g.PathStroke(IPattern(COLOR_WHITE), 2.f, so);
         }
       },
       kWhiteLevels},
  };
  const auto background = static_cast<uint32_t>(0xFF191A1Du);
  for (float scale : {1.f, 1.5f, 2.f})
    for (const Case& k : cases)
    {
      const std::vector<uint32_t> library = Picture(scale, false, k.scene);
      ASSERT_NE(std::count(library.begin(), library.end(), background), static_cast<long>(library.size()));
      EXPECT_LE(WorstLevels(library, Picture(scale, true, k.scene)), k.worstLevels) << k.what << " at scale " << scale;
    }
}

TEST(AreaCoverage, WhatItCannotDrawIsLeftToTheLibrary)
{
  auto scene = [](std::function<void(IGraphics&, IFillOptions&, IStrokeOptions&, IPattern&)> setup)
  {
    return [setup](IGraphics& g, bool byArea)
    {
      IFillOptions fo;
      fo.mAreaCoverage = byArea;
      IStrokeOptions so;
      so.mAreaCoverage = byArea;
      IPattern paint(IColor(255, 200, 120, 60));
      setup(g, fo, so, paint);
      g.PathMoveTo(20, 150);
      g.PathCubicBezierTo(80, -40, 200, 260, 300, 40);
      g.PathLineTo(300, 190);
      g.PathFill(paint, fo);
      g.PathMoveTo(20, 150);
      g.PathCubicBezierTo(80, -40, 200, 260, 300, 40);
      g.PathStroke(paint, 2.f, so);
    };
  };
  struct Case
  {
    const char* what;
    float scale;
    std::function<void(IGraphics&, bool)> draw;
  } cases[] = {
      {"a radial gradient", 1.f,
       scene(
           [](IGraphics&, IFillOptions&, IStrokeOptions&, IPattern& p) {
             p = IPattern::CreateRadialGradient(160, 100, 90, {{COLOR_RED, 0.f}, {COLOR_BLUE, 1.f}});
           })},
      {"a gradient across the rows", 1.f,
       scene(
           [](IGraphics&, IFillOptions&, IStrokeOptions&, IPattern& p) {
             p = IPattern::CreateLinearGradient(0, 0, 320, 0, {{COLOR_RED, 0.f}, {COLOR_BLUE, 1.f}});
           })},
      {"dashes, round joins, square caps, the even-odd rule", 1.f,
       scene(
           [](IGraphics&, IFillOptions& fo, IStrokeOptions& so, IPattern&)
           {
             so.mDashCount = 2;
             so.mDash[0] = 6.f;
             so.mDash[1] = 3.f;
             so.mJoinOption = ELineJoin::Round;
             so.mCapOption = ELineCap::Square;
             fo.mFillRule = EFillRule::EvenOdd;
           })},
      {"a clip that cuts pixels", 1.5f,
       scene([](IGraphics& g, IFillOptions&, IStrokeOptions&, IPattern&)
             { g.PathClipRegion(IRECT(11, 11, 201, 151)); })},
      {"a layer", 1.f,
       [](IGraphics& g, bool byArea)
       {
         IStrokeOptions so;
         so.mAreaCoverage = byArea;
         g.StartLayer(nullptr, IRECT(0, 0, 200, 150));
         g.PathMoveTo(10, 10);
         g.PathCubicBezierTo(200, 0, 0, 150, 190, 140);
         g.PathStroke(IPattern(COLOR_WHITE), 1.f, so);
         ILayerPtr layer = g.EndLayer();
         g.DrawLayer(layer);
       }},
  };
  for (const Case& k : cases)
    EXPECT_EQ(WorstLevels(Picture(k.scale, false, k.draw), Picture(k.scale, true, k.draw)), 0) << k.what;
}
// The area of a simple polygon within the unit pixel at (px, py): the polygon clipped to the pixel's square one
// side at a time, then the shoelace formula.
double AreaInPixel(const std::vector<std::array<double, 2>>& poly, int px, int py)
{
  std::vector<std::array<double, 2>> in = poly, out;
  const double lo[2] = {static_cast<double>(px), static_cast<double>(py)}, hi[2] = {px + 1.0, py + 1.0};
  for (int side = 0; side < 4 && !in.empty(); ++side)
  {
    const int axis = side / 2;
    const double bound = side % 2 == 0 ? lo[axis] : hi[axis];
    auto inside = [&](const std::array<double, 2>& p) { return side % 2 == 0 ? p[axis] >= bound : p[axis] <= bound; };
    out.clear();
    for (size_t i = 0; i < in.size(); ++i)
    {
      const auto& a = in[i];
      const auto& b = in[(i + 1) % in.size()];
      if (inside(a)) out.push_back(a);
      if (inside(a) != inside(b))
      {
        const double t = (bound - a[axis]) / (b[axis] - a[axis]);
        out.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
      }
    }
    in.swap(out);
  }
  double twice = 0.0;
  for (size_t i = 0; i < in.size(); ++i)
  {
    const auto& a = in[i];
    const auto& b = in[(i + 1) % in.size()];
    twice += a[0] * b[1] - b[0] * a[1];
  }
  return std::fabs(twice) * 0.5;
}

// Every pixel's level against the exact area of the polygon within it, in boxes whose widths fall either side of
// the 64 cells a word of marks holds, with edges on the box's sides and on the cells where one word ends. One
// object draws every case in turn, narrow boxes between wide ones, as the editor's boxes come: whatever a box
// leaves in its storage must not show in the next.
TEST(AreaCoverage, EveryPixelIsTheExactAreaOfThePolygonWithinIt)
{
  using Poly = std::vector<std::array<double, 2>>;
  struct Case
  {
    const char* what;
    int box[4]; // x0, y0, x1, y1
    Poly poly;
  };
  const std::vector<Case> cases = {
      {"a triangle across the end of the first word", {10, 5, 140, 40}, {{{60.3, 6.2}, {80.7, 30.9}, {70.1, 38.4}}}},
      {"a steep sliver up the first word's last column, wound back",
       {0, 0, 100, 90},
       {{{63.2, 2.5}, {63.9, 88.25}, {63.6, 88.5}}}},
      {"a quad out of a 65-wide box's right side",
       {100, 20, 165, 60},
       {{{150.5, 21.3}, {190.2, 25.8}, {185.6, 58.1}, {140.25, 50.75}}}},
      {"a box one pixel wide, the polygon wider", {30, 0, 31, 20}, {{{20.4, 1.5}, {40.6, 3.25}, {29.1, 18.8}}}},
      {"a quad from left of, above and below the box",
       {50, 30, 113, 70},
       {{{20.0, 10.0}, {64.5, 12.0}, {112.75, 80.0}, {35.0, 75.5}}}},
      {"a long edge over many columns and bands", {0, 0, 129, 140}, {{{0.5, 1.25}, {128.5, 137.5}, {3.75, 139.0}}}},
      {"a corner on a 64-wide box's right side", {0, 0, 64, 10}, {{{40.2, 1.1}, {64.0, 5.5}, {41.3, 9.7}}}},
  };
  AreaCoverage coverage;
  for (const Case& k : cases)
  {
    const int x0 = k.box[0], y0 = k.box[1], x1 = k.box[2], y1 = k.box[3], w = x1 - x0, h = y1 - y0;
    std::vector<int> level(static_cast<size_t>(w * h), 0);
    coverage.Begin(x0, y0, x1, y1);
    for (size_t i = 0; i < k.poly.size(); ++i)
    {
      const auto& a = k.poly[i];
      const auto& b = k.poly[(i + 1) % k.poly.size()];
      coverage.AddEdge(a[0], a[1], b[0], b[1]);
    }
    bool runsInBox = true;
    coverage.EmitRuns(
        [&](int y, int x, int n, uint8_t l)
        {
          if (y < y0 || y >= y1 || x < x0 || n < 1 || x + n > x1 || l == 0)
          {
            runsInBox = false;
            return;
          }
          for (int i = 0; i < n; ++i)
            level[static_cast<size_t>((y - y0) * w + x - x0 + i)] += l;
        });
    EXPECT_TRUE(runsInBox) << k.what;
    int worst = 0, covered = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
      {
        const double area = AreaInPixel(k.poly, x0 + x, y0 + y);
        const int expected = static_cast<int>(std::lround(std::min(area, 1.0) * 255.0));
        covered += expected > 0;
        worst = std::max(worst, std::abs(level[static_cast<size_t>(y * w + x)] - expected));
      }
    EXPECT_GT(covered, 0) << k.what;
    // Within a level: the sums run in single precision.
    EXPECT_LE(worst, 1) << k.what;
  }
}

} // namespace
