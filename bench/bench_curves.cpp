// A spectrum-like curve (a random walk through a point every 4 pixels, cubic pieces between them, filled with a
// fading gradient down to below the plot, then stroked 1 pixel wide) drawn whole on the offscreen surface, at the
// base and the largest editor size: by the drawing library's own scan conversion and by exact pixel area
// (IFillOptions / IStrokeOptions::mAreaCoverage). A frame of the editor draws the same in parts.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "platform/iplug/IGEditorDelegate.h"

namespace
{
struct CurveScene
{
  IGEditorDelegate dlg{0};
  IGraphicsOffscreen g;
  std::vector<float> xs, ys;
  bool byArea = false;

  CurveScene(int w, int h) : g(dlg, w, h)
  {
    g.OpenWindow(nullptr);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.f, 0.012f * static_cast<float>(h));
    float y = 0.45f * static_cast<float>(h);
    for (float x = 0.f; x <= static_cast<float>(w); x += 4.f)
    {
      y = std::clamp(y + noise(rng), 0.2f * static_cast<float>(h), 0.9f * static_cast<float>(h));
      xs.push_back(x);
      ys.push_back(y);
    }
    g.AttachControl(new ILambdaControl(g.GetBounds(), [this](IGraphics& gr, ILambdaControl&) { Draw(gr); }));
  }

  void Draw(IGraphics& gr)
  {
    const float h = static_cast<float>(gr.Height());
    gr.FillRect(IColor(255, 25, 26, 29), gr.GetBounds());
    const IColor color(255, 100, 100, 127);
    auto trace = [&]
    {
      const int n = static_cast<int>(xs.size());
      auto at = [n](int i) { return static_cast<size_t>(std::clamp(i, 0, n - 1)); };
      gr.PathMoveTo(xs[0], ys[0]);
      for (int i = 1; i < n; ++i)
      {
        const size_t a = at(i - 2), b = at(i - 1), c = at(i), e = at(i + 1);
        gr.PathCubicBezierTo(xs[b] + (xs[c] - xs[a]) * 0.25f, ys[b] + (ys[c] - ys[a]) * 0.25f,
                             xs[c] - (xs[e] - xs[b]) * 0.25f, ys[c] - (ys[e] - ys[b]) * 0.25f, xs[c], ys[c]);
      }
    };
    IFillOptions fill;
    fill.mAreaCoverage = byArea;
    IStrokeOptions stroke;
    stroke.mAreaCoverage = byArea;
    trace();
    gr.PathLineTo(xs.back(), 2.f * h);
    gr.PathLineTo(xs.front(), 2.f * h);
    gr.PathFill(IPattern::CreateLinearGradient(0, 0, 0, h, {{color.WithAlpha(31), 0.f}, {color.WithAlpha(0), 1.f}}),
                fill);
    trace();
    gr.PathStroke(IPattern(color), 1.f, stroke);
  }
};

void BM_Curve(benchmark::State& state)
{
  const bool large = state.range(0) != 0;
  CurveScene s(large ? 2616 : 872, large ? 1896 : 632);
  s.byArea = state.range(1) != 0;
  state.SetLabel(std::string(large ? "2616x1896" : "872x632") + (s.byArea ? " by area" : " by the library"));
  for (auto _ : state)
  {
    s.g.SetAllControlsDirty();
    s.g.Draw();
  }
}
} // namespace

BENCHMARK(BM_Curve)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);
