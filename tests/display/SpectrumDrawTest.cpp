// What the spectrum control draws, checked through the recording back end against values worked out here from
// the plot geometry and the default views: drawing order, EQ and analyser curves, reference, in-place strip,
// spectrogram rows, grids and labels, readouts that fit their boxes, band handles and cheat sheets.

#include "CommaLocale.h"
#include "SpectrumTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace spectrumtest;

// The default views: frequencies 10 ... 24000 Hz, EQ gains -23.625 ... +16.875 dB.
float FreqAtColumn(int col)
{
  return 10.f * std::pow(2400.f, static_cast<float>(col) / kW);
}
float YEq(float dB)
{
  return kB - (dB + 23.625f) / 40.5f * kH;
}

float Bump(float hz) // +6 dB at 1 kHz, falling off over about an octave
{
  const float d = std::log2(hz / 1000.f);
  return 6.f * std::exp(-2.f * d * d);
}

bool SameRgb(const IColor& a, const IColor& b)
{
  return a.R == b.R && a.G == b.G && a.B == b.B;
}

TEST(SpectrumDraw, ResponseCurveSamplesEveryColumnAndFillsToZeroUnderTheStroke)
{
  Scene<PathRecorder> s;
  SpectrumControl& c = *s.c;
  s.response = [](float hz, int, int band) { return band < 0 ? Bump(hz) : 0.f; };
  c.mShowLeft = c.mShowRight = false;
  c.mBinding.mPresent = false;
  s.g.DrawControl(c);

  std::vector<PaintOp> all;
  for (const PaintOp& op : s.g.paints)
    if (SameRgb(op.pattern.GetStop(0).mColor, c.mAllColor)) all.push_back(op);
  ASSERT_EQ(all.size(), 2u);
  const PaintOp& fill = all[0];
  const PaintOp& stroke = all[1];
  ASSERT_FALSE(fill.stroke);
  ASSERT_TRUE(stroke.stroke);
  EXPECT_EQ(fill.pattern.mType, EPatternType::Solid);
  EXPECT_EQ(fill.pattern.GetStop(0).mColor.A, 32);
  EXPECT_EQ(stroke.pattern.GetStop(0).mColor.A, 255);
  EXPECT_FLOAT_EQ(stroke.thickness, 3.f);

  const int cols = static_cast<int>(kW);
  ASSERT_EQ(stroke.path.size(), static_cast<size_t>(cols));
  ASSERT_EQ(fill.path.size(), static_cast<size_t>(cols) + 2);
  for (int i = 0; i < cols; ++i)
  {
    const IPathOp& v = stroke.path[static_cast<size_t>(i)];
    EXPECT_EQ(v.kind, i == 0 ? IPathOp::kMove : IPathOp::kLine);
    EXPECT_FLOAT_EQ(v.p[0], kL + static_cast<float>(i));
    EXPECT_NEAR(v.p[1], YEq(Bump(FreqAtColumn(i))), 0.02f) << i;
    EXPECT_FLOAT_EQ(fill.path[static_cast<size_t>(i)].p[1], v.p[1]);
  }
  // The fill closes along the 0 dB line, back to the left edge.
  const IPathOp& back = fill.path[static_cast<size_t>(cols)];
  const IPathOp& home = fill.path[static_cast<size_t>(cols) + 1];
  EXPECT_FLOAT_EQ(back.p[0], kL + static_cast<float>(cols - 1));
  EXPECT_NEAR(back.p[1], YEq(0.f), 1e-3f);
  EXPECT_FLOAT_EQ(home.p[0], kL);
  EXPECT_NEAR(home.p[1], YEq(0.f), 1e-3f);
  // At the default EQ view the 0 dB line lies 58.33 % of the plot height above its bottom.
  EXPECT_NEAR((kB - home.p[1]) / kH, 0.5833f, 1e-4f);

  // Before sampling, the curve asks the plug-in to bring its display bands up to date.
  ASSERT_FALSE(s.responseCalls.empty());
  EXPECT_EQ(std::get<0>(s.responseCalls.front()), -1.f);
}

TEST(SpectrumDraw, NonFiniteResponsesStayFiniteAndBandCurvesFollowActive)
{
  Scene<PathRecorder> s;
  SpectrumControl& c = *s.c;
  s.response = [](float hz, int, int band) {
    return band == 3 ? (hz > 1000.f ? INFINITY : NAN) : band < 0 ? 1e30f : 0.f;
  };
  c.mShowBandCurves = true;
  s.active[5] = 0;
  s.active[7] = -1;
  s.g.DrawControl(c);
  for (const PaintOp& op : s.g.paints)
    for (const IPathOp& v : op.path)
      for (float coord : v.p)
        ASSERT_TRUE(std::isfinite(coord));
  // One refresh per band curve drawn: bands whose Active value is above 0 only.
  std::vector<int> refreshed;
  for (const auto& [hz, channel, band] : s.responseCalls)
    if (hz < 0.f && band >= 0 && (refreshed.empty() || refreshed.back() != band)) refreshed.push_back(band);
  for (int band : {5, 7})
    EXPECT_EQ(std::count(refreshed.begin(), refreshed.end(), band), 0) << band;
  EXPECT_EQ(std::count(refreshed.begin(), refreshed.end(), 3), 1);
}

// Width of a text as the recording back end measures it.
float RecordedWidth(const IDrawCall& call)
{
  return static_cast<float>(std::strlen(call.text.c_str())) * IGraphicsRecorder::kCharWidth * call.args[0];
}

TEST(SpectrumDraw, ReadoutsAndLevelLabelsFitTheirBoxes)
{
  const CommaLocale german; // numbers as the C locale writes them where the host's locale writes a decimal comma
  struct Case
  {
    const char* what;
    double gScale;
    float mouseX, mouseY;
  } cases[] = {
      {"pointer at the far right, coarse levels", 100.0, kR - 2.f, kT + 30.f},
      {"pointer at the far left, fine levels", 5.0, kL + 1.f, kB - 40.f},
      {"pointer in the middle", 73.0, kL + 300.f, kT + 150.f},
  };
  for (const Case& k : cases)
  {
    Scene<IGraphicsRecorder> s;
    SpectrumControl& c = *s.c;
    s.SetParam(kGScale, k.gScale);
    c.mShowEqInfo = true;
    c.mMouseIsDown = true;
    c.mBinding.mHoverBand = 11;
    s.freq[11] = 9876.5;
    s.gain[11] = -12.25;
    c.mMouseInPlot = true;
    c.mMouseX = k.mouseX;
    c.mMouseY = k.mouseY;
    s.g.DrawControl(c);
    int boxed = 0;
    bool gainShown = false;
    for (const IDrawCall& call : s.g.CallsNamed("DrawText"))
    {
      gainShown = gainShown || call.text == "G: -12.25";
      const float w = call.rect.W();
      if (w != 24.f && w != 32.f && w != 72.f) continue; // level labels, readouts, band info
      ++boxed;
      EXPECT_LE(RecordedWidth(call), w + 1e-3f) << k.what << ": " << call.text;
      // A text that fits keeps the style's size.
      if (static_cast<float>(call.text.size()) * IGraphicsRecorder::kCharWidth * 16.f <= w)
      {
        EXPECT_FLOAT_EQ(call.args[0], 16.f) << k.what << ": " << call.text;
      }
    }
    EXPECT_GT(boxed, 8) << k.what;
    EXPECT_TRUE(gainShown) << k.what;
  }
}

TEST(SpectrumDraw, LevelLabelsStepWithTheScaleAndShowOnlyWhole)
{
  struct Case
  {
    double gScale, gOffset;
    float step, bottomMargin;
  } cases[] = {{100.0, 0.0, 24.f, 0.f},
               {73.0, 0.0, 24.f, 0.f},
               {50.0, 40.0, 12.f, 0.f},
               {15.0, 60.0, 6.f, 0.f},
               {5.0, 50.0, 3.f, 3.f}};
  for (const Case& k : cases)
  {
    Scene<IGraphicsRecorder> s;
    SpectrumControl& c = *s.c;
    s.SetParam(kGScale, k.gScale);
    s.SetParam(kGOffset, k.gOffset);
    s.g.DrawControl(c);
    const DbViewAxis& a = c.mDbAxis;
    const IRECT strip = c.mDbStripRect;
    std::vector<float> values;
    for (const IDrawCall& call : s.g.CallsNamed("DrawText"))
      if (call.rect.L == kL && call.rect.W() == 24.f)
      {
        values.push_back(std::stof(call.text));
        EXPECT_NEAR(call.rect.MH(), s.YA(values.back()), 1e-3f);
        EXPECT_GE(call.rect.T, strip.T) << call.text;
        EXPECT_LE(call.rect.B, strip.B) << call.text;
      }
    ASSERT_FALSE(values.empty()) << k.gScale;
    // Labels lie on the scale's grid, counted from the full range's top (+12 dB; +24 for the coarsest scale).
    const float origin = k.step == 24.f ? 24.f : 12.f;
    for (size_t i = 0; i < values.size(); ++i)
    {
      EXPECT_FLOAT_EQ(std::fmod(origin - values[i], k.step), 0.f) << k.gScale << " " << values[i];
      if (i > 0)
      {
        EXPECT_FLOAT_EQ(values[i - 1] - values[i], k.step) << k.gScale;
      }
    }
    // None is missing at either end: the next value up or down is out of the view or would be cut by the strip.
    auto shownWhole = [&](float v)
    {
      const float y = s.YA(v);
      return v <= a.mViewMax && v >= a.mViewMin + k.bottomMargin && v >= a.mFullMin && y - 6.f >= strip.T &&
             y + 6.f <= strip.B;
    };
    EXPECT_FALSE(shownWhole(values.front() + k.step)) << k.gScale;
    EXPECT_FALSE(shownWhole(values.back() - k.step)) << k.gScale;
  }
}

TEST(SpectrumDraw, EqGridLinesAndLabelsFollowTheEqScale)
{
  struct Case
  {
    double eqScale;
    float lineStep, labelStep;
  } cases[] = {{100.0, 6.f, 12.f}, {25.0, 3.f, 6.f}, {15.0, 1.f, 3.f}, {5.0, 1.f, 1.f}};
  for (const Case& k : cases)
  {
    Scene<IGraphicsRecorder> s;
    SpectrumControl& c = *s.c;
    s.SetParam(kEQScale, k.eqScale);
    c.mShowResponse = false;
    s.g.DrawControl(c);
    const DbViewAxis& e = c.mEqAxis;
    // Every multiple of the line step inside the view, top down (0 dB is on every grid).
    std::vector<float> expectedLines;
    for (int i = static_cast<int>(std::floor(e.mViewMax / k.lineStep)); i * k.lineStep >= e.mViewMin; --i)
      expectedLines.push_back(s.YE(static_cast<float>(i) * k.lineStep));
    std::vector<float> lines;
    for (const IDrawCall& call : s.g.CallsNamed("DrawLine"))
      if (SameColour(call.color, IColor(255, 30, 34, 38)) && call.args[1] == call.args[3])
        lines.push_back(call.args[1]);
    ASSERT_EQ(lines.size(), expectedLines.size()) << k.eqScale;
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_NEAR(lines[i], expectedLines[i], 1e-3f) << k.eqScale;
    std::vector<float> labels;
    for (const IDrawCall& call : s.g.CallsNamed("DrawText"))
      if (call.rect.R == kR && call.rect.W() == 24.f)
      {
        labels.push_back(std::stof(call.text));
        EXPECT_NEAR(call.rect.MH(), s.YE(labels.back()), 1e-3f);
      }
    ASSERT_FALSE(labels.empty()) << k.eqScale;
    for (float v : labels)
      EXPECT_FLOAT_EQ(std::fmod(60.f - v, k.labelStep), 0.f) << k.eqScale << " " << v;
    if (k.eqScale == 25.0)
    {
      EXPECT_EQ(labels, (std::vector<float>{12.f, 6.f, 0.f, -6.f, -12.f, -18.f}));
    }
  }
}

TEST(SpectrumDraw, FrequencyLabelsCentreOnTheirGridLines)
{
  Scene<IGraphicsRecorder> s;
  SpectrumControl& c = *s.c;
  c.mShowResponse = false;
  s.g.DrawControl(c);
  std::vector<float> gridX;
  for (const IDrawCall& call : s.g.CallsNamed("DrawLine"))
    if (SameColour(call.color, IColor(255, 30, 34, 38)) && call.args[0] == call.args[2])
    {
      EXPECT_EQ(call.args[0], std::floor(call.args[0])); // on a whole pixel
      gridX.push_back(call.args[0]);
    }
  EXPECT_EQ(gridX.size(), 28u); // 20 Hz ... 20 kHz lie inside the full view
  std::vector<std::string> texts;
  for (const IDrawCall& call : s.g.CallsNamed("DrawText"))
    if (call.rect.B == kB && call.rect.H() == 12.f)
    {
      texts.push_back(call.text);
      const float hz = std::stof(call.text) * (call.text.back() == 'k' ? 1000.f : 1.f);
      EXPECT_NEAR(call.rect.MW(), std::floor(s.X(hz)), 1e-3f) << call.text;
      EXPECT_NE(std::find(gridX.begin(), gridX.end(), call.rect.MW()), gridX.end()) << call.text;
    }
  EXPECT_EQ(texts, (std::vector<std::string>{"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}));
}

// What a recorded call paints, told apart by the colours the display gives each element.
std::string ElementOf(const IDrawCall& k, const SpectrumControl& c)
{
  const IColor& col = k.color;
  auto rgb = [&](int r, int g, int b) { return col.R == r && col.G == g && col.B == b; };
  auto bandRgb = [&]
  {
    for (int j = 0; j < 12; ++j)
      if (SameRgb(col, BandColor(j))) return true;
    return false;
  };
  const bool path = k.op == "PathFill" || k.op == "PathStroke";
  if (k.op == "DrawLine" && rgb(30, 34, 38)) return "grid";
  if (path && rgb(205, 124, 35)) return "reference";
  if (path && rgb(70, 70, 70)) return col.A == 127 ? "pre-max" : "pre";
  if (path && rgb(100, 100, 127)) return col.A == 127 ? "post-max" : "post";
  if (path && SameRgb(col, c.mAllColor)) return "all";
  if (path && SameRgb(col, c.mLeftColor)) return "left";
  if (k.op == "PathFill" && rgb(25, 26, 29)) return "strip";
  if (k.op == "DrawLayer") return "spectrogram";
  if (k.op == "FillRect" && SameColour(col, IColor(64, 255, 255, 127))) return "audition";
  if (k.op == "PathStroke" && bandRgb()) return "band-curve";
  if (k.op == "DrawCircle" || (k.op == "PathFill" && bandRgb())) return "handle";
  if (k.op == "FillRect" && (rgb(255, 255, 255) || rgb(0, 0, 0)) && col.A == 192) return "sheet";
  if (k.op == "DrawText" && rgb(127, 127, 127)) return "label";
  if (k.op == "DrawText" && k.text.size() > 2 && k.text[1] == ':') return "info";
  if (k.op == "DrawText") return "readout";
  return "";
}

// The elements in drawing order, each run of calls for one element counted once.
std::vector<std::string> DrawnElements(const Scene<IGraphicsRecorder>& s)
{
  std::vector<std::string> out;
  for (const IDrawCall& k : s.g.Calls())
  {
    const std::string e = ElementOf(k, *s.c);
    if (!e.empty() && (out.empty() || out.back() != e)) out.push_back(e);
  }
  return out;
}

TEST(SpectrumDraw, PipelineDrawsItsElementsInOrderUnderTheirConditions)
{
  using Elements = std::vector<std::string>;
  struct Case
  {
    const char* what;
    std::function<void(SpectrumControl&)> set;
    Elements expected;
  } cases[] = {
      {"default", [](SpectrumControl&) {}, {"grid", "pre", "post", "all", "handle", "strip", "label"}},
      {"bypassed, pointer pressed on a handle",
       [](SpectrumControl& c)
       {
         c.mEqBypassed = true;
         c.mMouseInPlot = c.mMouseIsDown = c.mShowEqInfo = true;
         c.mMouseX = kL + 200.f;
         c.mMouseY = kT + 100.f;
         c.mBinding.mHoverBand = 2;
       },
       {"grid", "strip", "label", "readout", "info"}},
      {"spectrogram replaces reference and analyser curves",
       [](SpectrumControl& c) { c.mShowSpectrogram = c.mShowReference = true; },
       {"grid", "spectrogram", "all", "handle", "strip", "label"}},
      {"spectrogram needs the post spectrum",
       [](SpectrumControl& c)
       {
         c.mShowSpectrogram = true;
         c.mShowPost = false;
       },
       {"grid", "all", "handle", "strip", "label"}},
      {"raw curves: reference, then each maximum before its curve in the half-transparent colour",
       [](SpectrumControl& c)
       {
         c.mShowReference = c.mShowMax = true;
         c.mCurveType = 2;
       },
       {"grid", "reference", "pre-max", "pre", "post-max", "post", "all", "handle", "strip", "label"}},
      {"smoothed maximum in the opaque colour",
       [](SpectrumControl& c)
       {
         c.mShowMax = true;
         c.mShowPre = false;
       },
       {"grid", "post", "all", "handle", "strip", "label"}},
      {"no grid; audition, band curves, summed curves, handles, cheat sheet",
       [](SpectrumControl& c)
       {
         c.mShowGrid = false;
         c.mAuditionActive = true;
         c.mShowBandCurves = c.mShowLeft = true;
         c.mCheatSheetIdx = 1;
         c.mMouseX = kL + 100.f;
         c.mMouseY = kT + 50.f;
       },
       {"pre", "post", "audition", "band-curve", "left", "all", "handle", "sheet", "strip", "label"}},
      {"response hidden: no EQ curve, no handle, no band info",
       [](SpectrumControl& c)
       {
         c.mShowResponse = false;
         c.mMouseIsDown = c.mShowEqInfo = true;
         c.mBinding.mHoverBand = 2;
       },
       {"grid", "pre", "post", "strip", "label"}},
  };
  for (const Case& k : cases)
  {
    Scene<IGraphicsRecorder> s;
    SpectrumControl& c = *s.c;
    s.refPoints = {{100.f, 1e-2f}, {1000.f, 1e-3f}};
    c.mShowPre = c.mShowPost = true;
    c.mShowLeft = c.mShowRight = false;
    c.mCurveType = 0;
    c.mCurveColor[0] = IColor(255, 70, 70, 70);
    c.mCurveColor[2] = IColor(255, 100, 100, 127);
    c.mMaxColor[0] = c.mCurveColor[0].WithAlpha(127);
    c.mMaxColor[2] = c.mCurveColor[2].WithAlpha(127);
    k.set(c);
    c.UpdateAnalyzerChannels();
    c.mAnalyzer.mNewFrame = true;
    s.g.DrawControl(c);
    EXPECT_EQ(DrawnElements(s), k.expected) << k.what;
    EXPECT_FALSE(c.mAnalyzer.mNewFrame) << k.what;
  }
}

float XAt(float hz)
{
  return kL + kW * std::log10(hz / 10.f) / std::log10(2400.f);
}

TEST(SpectrumDraw, HandlesSitAtTheirLevelWithMarkersAndHitRectangles)
{
  struct Case
  {
    int type;
    double gainDb, q;
    int chMode, active;
    float levelDb; // where the handle sits on the EQ axis
    int markers;   // channel triangles
  } cases[] = {
      {kBandPeakA, 6.0, 0.7, 0, 1, 6.f, 0},
      {kBandLowCutA, 6.0, 1.4, 1, 1, 6.0206f, 1}, // cuts sit at 20 log10(Q / 0.7)
      {kBandHighCutD, 6.0, 0.35, 2, 1, -6.0206f, 1},
      {kBandBandPassA, 6.0, 1.4, 3, 0, 0.f, 1}, // band pass and notch on the 0 dB line
      {kBandNotchA, -3.0, 3.0, 4, 1, 0.f, 2},
      {kBandBandPassD, 9.0, 0.7, 0, 1, 0.f, 0},
      {kBandHighShelfD, -9.5, 2.0, 0, 0, -9.5f, 0},
  };
  Scene<IGraphicsRecorder> s;
  SpectrumControl& c = *s.c;
  const int n = static_cast<int>(std::size(cases));
  for (int i = n; i < 12; ++i) // the other bands out of the way, top right
  {
    s.freq[i] = 20000.0;
    s.gain[i] = 15.0;
  }
  for (int i = 0; i < n; ++i)
  {
    s.type[i] = cases[i].type;
    s.gain[i] = cases[i].gainDb;
    s.q[i] = cases[i].q;
    s.chMode[i] = cases[i].chMode;
    s.active[i] = cases[i].active;
    s.freq[i] = 30.0 * std::pow(3.0, i); // about 100 px apart
  }
  c.mBinding.mSelectedBand = 1;
  s.g.DrawControl(c);
  const float r = 7.f;
  for (int i = 0; i < n; ++i)
  {
    const Case& k = cases[i];
    const float cx = XAt(static_cast<float>(s.freq[i])), cy = YEq(k.levelDb);
    const int alpha = k.active ? 255 : 76;
    const IRECT& hit = s.handles[i];
    EXPECT_NEAR(hit.MW(), cx, 1e-2f) << i;
    EXPECT_NEAR(hit.MH(), cy, 1e-2f) << i;
    EXPECT_FLOAT_EQ(hit.W(), 18.f);
    EXPECT_FLOAT_EQ(hit.H(), 18.f);
    std::vector<IDrawCall> circles, triangles;
    for (const IDrawCall& call : s.g.CallsNamed("DrawCircle"))
      if (std::abs(call.args[0] - cx) < 1e-2f && std::abs(call.args[1] - cy) < 1e-2f) circles.push_back(call);
    for (const IDrawCall& call : s.g.CallsNamed("FillTriangle"))
      if (std::abs(call.args[0] - cx) <= 3.f * r + 0.1f && std::abs(call.args[1] - cy) <= 3.f * r + 0.1f)
        triangles.push_back(call);
    // The selected band has three rings, the others one; inactive bands are drawn pale.
    ASSERT_EQ(circles.size(), i == 1 ? 3u : 1u) << i;
    for (const IDrawCall& ring : circles)
      EXPECT_EQ(ring.color.A, alpha) << i;
    ASSERT_EQ(triangles.size(), static_cast<size_t>(k.markers)) << i;
    for (const IDrawCall& t : triangles)
    {
      EXPECT_EQ(t.color.A, alpha) << i;
      // Left, Mid and Side markers in the Left colour, the Right marker in the Right colour.
      EXPECT_TRUE(SameRgb(t.color, k.chMode == 2 ? c.mRightColor : c.mLeftColor)) << i;
    }
    // The tip points left, right or down.
    if (k.chMode == 1)
    {
      EXPECT_FLOAT_EQ(triangles[0].args[0], cx - 3.f * r);
    }
    if (k.chMode == 2)
    {
      EXPECT_FLOAT_EQ(triangles[0].args[0], cx + 3.f * r);
    }
    if (k.chMode == 3)
    {
      EXPECT_FLOAT_EQ(triangles[0].args[5], cy + 3.f * r);
    }
  }
}

TEST(SpectrumDraw, BandInfoBoxOpensAwayFromTheHandleAndStaysInThePlot)
{
  struct Case
  {
    int type;
    double freqHz, gainDb, q;
    float boxCentreX, boxCentreY;
    const char* freqText;
    const char* gainText;
  } cases[] = {
      // Upper half: below the handle. A band pass is placed by its Q although its handle sits at 0 dB.
      {kBandBandPassA, 1000.0, 0.0, 1.4, XAt(1000.f), YEq(6.0206f) + 48.f, "F: 1000.0", "G: -----"},
      // Lower half: above the handle.
      {kBandPeakA, 99.5, -12.0, 0.7, XAt(99.5f), YEq(-12.f) - 48.f, "F: 99.500", "G: -12.00"},
      // Handles beyond the plot's edges: the box is held inside it.
      {kBandHighShelfA, 20000.0, 40.0, 0.7, kR - 36.f, kT + 24.f, "F: 20000", "G: 40.00"},
      {kBandLowShelfA, 10.0, -60.0, 0.7, kL + 36.f, kB - 24.f, "F: 10.000", "G: -60.00"},
  };
  for (const Case& k : cases)
  {
    Scene<IGraphicsRecorder> s;
    SpectrumControl& c = *s.c;
    s.type[6] = k.type;
    s.freq[6] = k.freqHz;
    s.gain[6] = k.gainDb;
    s.q[6] = k.q;
    c.mShowEqInfo = c.mMouseIsDown = true;
    c.mBinding.mHoverBand = 6;
    s.g.DrawControl(c);
    std::vector<IDrawCall> boxes;
    for (const IDrawCall& call : s.g.CallsNamed("FillRect"))
      if (call.rect.W() == 72.f) boxes.push_back(call);
    ASSERT_EQ(boxes.size(), 1u) << k.freqText;
    const IRECT& box = boxes[0].rect;
    EXPECT_TRUE(SameColour(boxes[0].color, IColor(64, 0, 0, 0)));
    EXPECT_FLOAT_EQ(box.H(), 48.f);
    const float expectedY = std::clamp(k.boxCentreY, kT + 24.f, kB - 24.f);
    EXPECT_NEAR(box.MW(), std::clamp(k.boxCentreX, kL + 36.f, kR - 36.f), 1e-2f) << k.freqText;
    EXPECT_NEAR(box.MH(), expectedY, 1e-2f) << k.freqText;
    std::vector<std::string> rows;
    for (const IDrawCall& call : s.g.CallsNamed("DrawText"))
      if (call.rect.W() == 72.f)
      {
        EXPECT_FLOAT_EQ(call.rect.T, box.T + 16.f * static_cast<float>(rows.size()));
        rows.push_back(call.text);
      }
    char qText[32];
    std::snprintf(qText, sizeof qText, "Q: %.3f", k.q);
    EXPECT_EQ(rows, (std::vector<std::string>{k.freqText, k.gainText, qText}));
  }
}

const IColor kHoverKey(128, 255, 0, 0);

TEST(SpectrumDraw, CheatSheetRangesShowTheNameThatFitsAndHighlightUnderThePointer)
{
  Scene<IGraphicsRecorder> s;
  SpectrumControl& c = *s.c;
  c.mShowResponse = false;
  auto sheet = std::make_unique<CCheatSheet>("Test");
  // Widths at the full view: 335 px, 23 px, 4 px, and 61 px for a range that starts below the view.
  sheet->AddRange("WIDE NAME", "WN", 100.0, 1000.0);
  sheet->AddRange("A LONG NAME", "LN", 1000.0, 1300.0);
  sheet->AddRange("TINY", "TI", 2000.0, 2100.0);
  sheet->AddRange("LOW", "LO", 0.0, 20.0);
  c.mCheatSheets.push_back(std::move(sheet));
  c.mCheatSheetIdx = static_cast<int>(c.mCheatSheets.size());
  c.mMouseX = XAt(1100.f);
  c.mMouseY = kT + 100.f;
  s.g.DrawControl(c);

  struct Expect
  {
    float lowHz, highHz;
    const char* text; // nullptr: no text
  } items[] = {{100.f, 1000.f, "WIDE NAME"}, {1000.f, 1300.f, "LN"}, {2000.f, 2100.f, nullptr}, {0.f, 20.f, "LOW"}};
  std::vector<IDrawCall> boxes, texts;
  for (const IDrawCall& call : s.g.Calls())
  {
    if (call.op == "FillRect" && call.rect.T == kT && call.rect.H() == 15.f) boxes.push_back(call);
    if (call.op == "DrawText" && call.args[0] == 15.f) texts.push_back(call);
  }
  // Every range once, then the hovered one again.
  ASSERT_EQ(boxes.size(), std::size(items) + 1);
  std::vector<std::string> normalTexts;
  for (size_t i = 0; i < std::size(items); ++i)
  {
    const Expect& e = items[i];
    const float x1 = e.lowHz > 10.f ? XAt(e.lowHz) : kL; // left-limited to the plot
    EXPECT_NEAR(boxes[i].rect.L, x1, 1e-2f) << i;
    EXPECT_NEAR(boxes[i].rect.R, XAt(e.highHz), 1e-2f) << i;
    IColor ramp;
    BandColorRamp(ramp, std::log(10.0), std::log(22000.0), std::log(static_cast<double>(e.lowHz)));
    EXPECT_TRUE(SameColour(boxes[i].color, ramp.WithAlpha(128))) << i;
  }
  for (const IDrawCall& t : texts)
    if (SameColour(t.color, IColor(255, 151, 151, 151))) normalTexts.push_back(t.text);
  EXPECT_EQ(normalTexts, (std::vector<std::string>{"WIDE NAME", "LN", "LOW"}));
  // The range under the pointer is drawn again on top, its text in white.
  EXPECT_NEAR(boxes.back().rect.L, XAt(1000.f), 1e-2f);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().text, "LN");
  EXPECT_TRUE(SameColour(texts.back().color, IColor(255, 255, 255, 255)));
}

TEST(SpectrumDraw, PianoKeysAndTheKeyUnderThePointer)
{
  struct Case
  {
    const char* what;
    int sheet;
    float mouseX, mouseY;
    int redKeys;
  } cases[] = {
      {"pointer on A4", 1, XAt(445.f), kT + 5.f, 1},
      {"pointer outside the plot", 1, kR + 3.f, kT + 5.f, 0},
      {"sheet off", 0, XAt(445.f), kT + 5.f, 0},
      {"sheet out of range", 99, XAt(445.f), kT + 5.f, 0},
  };
  for (const Case& k : cases)
  {
    Scene<IGraphicsRecorder> s;
    SpectrumControl& c = *s.c;
    c.mShowResponse = false;
    c.mCheatSheetIdx = k.sheet;
    c.mMouseX = k.mouseX;
    c.mMouseY = k.mouseY;
    s.g.DrawControl(c);
    std::vector<IDrawCall> keys, red;
    for (const IDrawCall& call : s.g.CallsNamed("FillRect"))
    {
      if (call.rect.T != kT) continue;
      (SameColour(call.color, kHoverKey) ? red : keys).push_back(call);
    }
    EXPECT_EQ(red.size(), static_cast<size_t>(k.redKeys)) << k.what;
    if (k.sheet != 1)
    {
      EXPECT_TRUE(keys.empty()) << k.what;
      continue;
    }
    EXPECT_EQ(keys.size(), 108u) << k.what;
    // C4 spans 254.18 ... 280.64 Hz as drawn: its box lies one pixel inside those edges, 15 px high.
    bool c4 = false;
    for (const IDrawCall& key : keys)
      c4 = c4 || (std::abs(key.rect.L - (XAt(254.18f) + 1.f)) < 0.05f &&
                  std::abs(key.rect.R - (XAt(280.64f) - 1.f)) < 0.05f && key.rect.H() == 15.f &&
                  SameColour(key.color, IColor(192, 255, 255, 255)));
    EXPECT_TRUE(c4) << k.what;
    // At 445 Hz the pointer is over A4's frequencies (427.47 ... 452.89 Hz), although the A#4 key is drawn there.
    if (!red.empty())
    {
      EXPECT_EQ(red[0].rect.H(), 15.f);
      EXPECT_LT(red[0].rect.L, XAt(427.47f));
    }
  }
}

// Puts a spectrum straight into the analyser's smoothed post-filter row (4096-point FFT at 44.1 kHz).
void SetPostSpectrum(SpectrumControl& c, const std::function<float(int bin)>& amp)
{
  c.mShowPost = true;
  c.mShowPre = false;
  c.mCurveColor[2] = IColor(255, 100, 100, 127);
  c.UpdateAnalyzerChannels();
  std::vector<float>& row = c.mAnalyzer.mSmoothed[2];
  for (size_t k = 0; k < row.size(); ++k)
    row[k] = amp(static_cast<int>(k));
}

const PaintOp* LastPaint(const PathRecorder& g, const IColor& colour, bool stroke)
{
  const PaintOp* found = nullptr;
  for (const PaintOp& op : g.paints)
    if (op.stroke == stroke && SameColour(op.pattern.GetStop(0).mColor, colour)) found = &op;
  return found;
}

TEST(SpectrumDraw, SmoothedCurvePassesThroughBinFrequenciesWithoutKinks)
{
  const float binHz = 22050.f / 4095.f; // the last bin is half the sample rate
  for (int curveType : {0, 1})
  {
    Scene<PathRecorder> s;
    SpectrumControl& c = *s.c;
    c.mShowResponse = false;
    c.mCurveType = curveType;
    SetPostSpectrum(c, [](int k) { return 1.f / (1.f + 0.02f * static_cast<float>(k)); });
    s.g.DrawControl(c);
    const PaintOp* stroke = LastPaint(s.g, c.mCurveColor[2], true);
    ASSERT_NE(stroke, nullptr);
    const std::vector<IPathOp>& path = stroke->path;
    const int pixelsPerPoint = curveType == 0 ? 2 : 4;
    ASSERT_GE(path.size(), 2u);
    EXPECT_LE(path.size(), static_cast<size_t>(690 / pixelsPerPoint + 1));
    // Points: (x, y) at the end of each segment.
    std::vector<float> px, py;
    for (size_t i = 0; i < path.size(); ++i)
    {
      EXPECT_EQ(path[i].kind, i == 0 ? IPathOp::kMove : IPathOp::kCubic);
      px.push_back(i == 0 ? path[i].p[0] : path[i].p[4]);
      py.push_back(i == 0 ? path[i].p[1] : path[i].p[5]);
    }
    EXPECT_FLOAT_EQ(px.front(), kL);             // bins below the view gather at its left edge
    EXPECT_NEAR(px.back(), XAt(22050.f), 1e-2f); // the last bin
    for (size_t i = 1; i + 1 < px.size(); ++i)
    {
      EXPECT_GT(px[i], px[i - 1]);
      // Each point sits at the frequency of a bin.
      const float hz = 10.f * std::pow(2400.f, (px[i] - kL) / kW);
      EXPECT_NEAR(hz / binHz, std::round(hz / binHz), 2e-3f * hz / binHz) << i;
      // Smooth through the point: the incoming and outgoing control points are mirror images.
      const IPathOp& in = path[i];
      const IPathOp& out = path[i + 1];
      EXPECT_NEAR(px[i] - in.p[2], out.p[0] - px[i], 1e-3f) << i;
      EXPECT_NEAR(py[i] - in.p[3], out.p[1] - py[i], 1e-3f) << i;
      // ... and a quarter of the chord between the neighbouring points.
      EXPECT_NEAR(out.p[0] - px[i], (px[i + 1] - px[i - 1]) * 0.25f, 1e-3f) << i;
    }
    // The fill runs under the same curve, fading from alpha 31 at the top of the plot to 0 at its bottom.
    const PaintOp* fill = LastPaint(s.g, c.mCurveColor[2].WithAlpha(31), false);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->pattern.mType, EPatternType::Linear);
    EXPECT_FLOAT_EQ(fill->pattern.mY1, kT);
    EXPECT_FLOAT_EQ(fill->pattern.mY2, kB);
    EXPECT_EQ(fill->pattern.GetStop(1).mColor.A, 0);
    ASSERT_EQ(fill->path.size(), path.size() + 2);
    EXPECT_GT(fill->path.back().p[1], kB); // closed below the plot
  }
}

TEST(SpectrumDraw, ReferenceLevelsFollowSlopeAndRefAgvAndSkipBadPoints)
{
  struct Case
  {
    float slope, agv;
  } cases[] = {{0.f, 0.f}, {3.f, 0.f}, {-4.5f, 0.f}, {0.005f, 0.f}, {0.f, 6.f}, {3.f, -12.f}};
  const float hz[] = {500.f, 1000.f, 2000.f};
  for (const Case& k : cases)
  {
    Scene<PathRecorder> s;
    SpectrumControl& c = *s.c;
    c.mShowResponse = false;
    c.mShowReference = true;
    c.mSlope = k.slope;
    c.mRefAGV = k.agv;
    // Points that are not finite or not above 0 Hz are left out.
    s.refPoints = {{500.f, 0.01f},     {NAN, 1.f},  {1000.f, 0.01f}, {0.f, 1.f},
                   {1500.f, INFINITY}, {-5.f, 1.f}, {2000.f, 0.01f}};
    s.g.DrawControl(c);
    const PaintOp* stroke = LastPaint(s.g, c.mReferenceColor, true);
    ASSERT_NE(stroke, nullptr);
    EXPECT_FLOAT_EQ(stroke->thickness, 3.f);
    ASSERT_EQ(stroke->path.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
      const float tilt = std::abs(k.slope) < 0.01f ? 0.f : k.slope * std::log2(hz[i] / 1000.f);
      EXPECT_NEAR(stroke->path[i].p[0], XAt(hz[i]), 1e-2f);
      EXPECT_NEAR(stroke->path[i].p[1], s.YA(-40.f + tilt + k.agv), 1e-2f) << k.slope << " " << k.agv << " " << i;
    }
  }
}

TEST(SpectrumDraw, InplaceStripColoursFollowTheHeatRamp)
{
  struct Case
  {
    int mode;
    float levelDb; // every bin at this level, or the quiet level when loudBin >= 0
    int loudBin;   // one bin at 0 dB
    float t;       // expected position on the ramp for the quiet columns
  } cases[] = {
      {1, 0.f, -1, -1.f}, // view -105.12 ... 12 dB: t from the level
      {1, -90.48f, -1, 0.125f},
      {1, -75.84f, -1, 0.25f},
      {1, -46.56f, -1, 0.5f},
      {1, -17.28f, -1, 0.75f},
      {1, 12.f, -1, 1.f},
      {2, -100.f, -1, (-100.f + 117.12f) / 117.12f}, // all below -90 dB: not shifted by the peak
      {2, -58.56f, 100, 0.5f},                       // relative to the loudest column
  };
  // Heat ramp stops: transparent black, blue, yellow, green, red at quarters.
  auto ramp = [](float t) -> IColor
  {
    const float stops[5][3] = {{0, 0, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 0}, {255, 0, 0}};
    const int q = std::clamp(static_cast<int>(t * 4.f - 1e-4f), 0, 3);
    const float h = std::clamp(4.f * t - static_cast<float>(q), 0.f, 1.f);
    const int a = q == 0 ? static_cast<int>(128.f * h) : 128;
    return IColor(a, static_cast<int>(stops[q][0] + (stops[q + 1][0] - stops[q][0]) * h),
                  static_cast<int>(stops[q][1] + (stops[q + 1][1] - stops[q][1]) * h),
                  static_cast<int>(stops[q][2] + (stops[q + 1][2] - stops[q][2]) * h));
  };
  for (const Case& k : cases)
  {
    Scene<IGraphicsRecorder> s;
    SpectrumControl& c = *s.c;
    c.mShowResponse = false;
    c.mCurveType = 2;
    c.mSpectrogramMode = k.mode;
    const float quiet = std::pow(10.f, k.levelDb / 20.f);
    SetPostSpectrum(c, [&](int bin) { return bin == k.loudBin ? 1.f : quiet; });
    s.g.DrawControl(c);
    std::vector<IDrawCall> column;
    for (const IDrawCall& call : s.g.CallsNamed("DrawLine"))
      if (call.args[1] == kB - 48.f && call.args[3] == kB - 32.f) column.push_back(call);
    ASSERT_EQ(column.size(), 690u) << k.levelDb;
    const float loudX = k.loudBin >= 0 ? std::floor(XAt(k.loudBin * 22050.f / 4095.f)) : -1.f;
    const IColor quietColour = ramp(k.t < 0.f ? (k.levelDb + 105.12f) / 117.12f : k.t);
    for (const IDrawCall& line : column)
    {
      const IColor want = line.args[0] == loudX ? ramp(1.f) : quietColour;
      ASSERT_NEAR(line.color.A, want.A, 1) << k.levelDb << " x " << line.args[0];
      ASSERT_NEAR(line.color.R, want.R, 1) << k.levelDb << " x " << line.args[0];
      ASSERT_NEAR(line.color.G, want.G, 1) << k.levelDb << " x " << line.args[0];
      ASSERT_NEAR(line.color.B, want.B, 1) << k.levelDb << " x " << line.args[0];
    }
    bool label = false;
    for (const IDrawCall& call : s.g.CallsNamed("DrawText"))
      label = label || (call.text == "OUT" && call.rect.L == kL + 32.f && call.rect.T == kB - 48.f);
    EXPECT_TRUE(label);
  }
}

bool AllFinite(const std::vector<float>& values)
{
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

TEST(SpectrumDraw, HostileSpectraAndReferencesDrawOnlyFiniteGeometry)
{
  struct Case
  {
    const char* what;
    int curveType, spectrogramMode;
    bool spectrogram;
  } cases[] = {{"smoothed", 0, 1, false}, {"raw", 2, 2, false}, {"bars", 3, 2, false}, {"spectrogram", 0, 0, true}};
  for (const Case& k : cases)
  {
    Scene<PathRecorder> s;
    SpectrumControl& c = *s.c;
    c.mCurveType = k.curveType;
    c.mSpectrogramMode = k.spectrogramMode;
    c.mShowSpectrogram = k.spectrogram;
    c.mShowMax = c.mShowReference = true;
    c.mSlope = 4.5f;
    s.refPoints = {{NAN, 1.f},    {1e30f, 1.f},      {-1.f, 1.f},   {100.f, NAN},
                   {200.f, -1.f}, {300.f, INFINITY}, {400.f, 1e-3f}};
    const float bad[] = {NAN, INFINITY, -INFINITY, -1.f, 0.f, 1e30f};
    SetPostSpectrum(c, [&](int bin) { return bad[bin % 6]; });
    c.mShowPre = true;
    c.UpdateAnalyzerChannels();
    for (std::vector<float>* row : {&c.mAnalyzer.mSmoothed[0], &c.mAnalyzer.mMaxHold[0], &c.mAnalyzer.mMaxHold[2]})
      for (size_t i = 0; i < row->size(); ++i)
        (*row)[i] = bad[(i + 3) % 6];
    c.mAnalyzer.mNewFrame = true;
    s.g.DrawControl(c);
    ASSERT_FALSE(s.g.paints.empty());
    for (const PaintOp& op : s.g.paints)
      for (const IPathOp& v : op.path)
        ASSERT_TRUE(AllFinite(std::vector<float>(std::begin(v.p), std::end(v.p)))) << k.what;
    for (const IDrawCall& call : s.g.Calls())
      ASSERT_TRUE(AllFinite(call.args)) << k.what << " " << call.op;
  }
}

TEST(SpectrumDraw, EmptyControlDrawsNothingButClearsTheNewFrame)
{
  Scene<IGraphicsRecorder> s;
  SpectrumControl& c = *s.c;
  c.SetTargetAndDrawRECTs(IRECT(10, 10, 10, 10)); // smaller than the plot's inset
  c.mShowPre = c.mShowPost = c.mShowReference = c.mMouseInPlot = true;
  c.mCheatSheetIdx = 1;
  c.UpdateAnalyzerChannels();
  c.mAnalyzer.mNewFrame = true;
  s.g.ClearCalls();
  c.Draw(s.g);
  EXPECT_TRUE(s.g.CallsNamed("PathFill").empty());
  EXPECT_TRUE(s.g.CallsNamed("DrawText").empty());
  EXPECT_FALSE(c.mAnalyzer.mNewFrame);
}

TEST(SpectrumDraw, SpectrogramRowsAtDevicePixelsFillGapsAndStartAnewAfterResize)
{
  Scene<IGraphicsRecorder> s(2.f);
  SpectrumControl& c = *s.c;
  c.mShowSpectrogram = true;
  // 0 dB in every bin: every column of a new row is opaque, including those above the last bin (22050 Hz) that
  // repeat its value up to the view's 24 kHz edge.
  SetPostSpectrum(c, [](int) { return 1.f; });
  c.mAnalyzer.mNewFrame = true;
  s.g.DrawControl(c);
  const size_t w = 2 * static_cast<size_t>(kW), h = 2 * static_cast<size_t>(kH);
  ASSERT_EQ(c.mSpectrogramPixels.size(), w * h * 4);
  const uint8_t* last = c.SpectrogramRow(static_cast<int>(h) - 1);
  ASSERT_NE(last, nullptr);
  for (size_t col = 0; col < w; ++col)
    ASSERT_GT(last[4 * col + 3], 200) << col;
  // The layer was made with the (empty) picture uploaded into it, and then given the new row alone.
  const std::vector<IDrawCall> uploads = s.g.CallsNamed("WriteLayerRGBA");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].pixelW, static_cast<int>(w));
  EXPECT_EQ(uploads[0].pixelH, static_cast<int>(h));
  const std::vector<IDrawCall> rows = s.g.CallsNamed("WriteLayerRows");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].pixelW, static_cast<int>(w));
  EXPECT_EQ(rows[0].pixelH, 1);
  EXPECT_TRUE(std::equal(rows[0].pixels.begin(), rows[0].pixels.end(), last));
  EXPECT_EQ(s.g.CallsNamed("DrawLayer").size(), 1u);
  // The next rows go into the ring: each frame writes one row, and what was the newest row shows one row up.
  std::vector<uint8_t> newest(last, last + w * 4);
  SetPostSpectrum(c, [](int) { return 0.f; });
  for (int frame = 0; frame < 3; ++frame)
  {
    s.g.ClearCalls();
    c.mAnalyzer.mNewFrame = true;
    s.g.DrawControl(c);
    EXPECT_EQ(s.g.CallsNamed("WriteLayerRows").size(), 1u);
    EXPECT_TRUE(s.g.CallsNamed("WriteLayerRGBA").empty());
  }
  EXPECT_TRUE(std::equal(newest.begin(), newest.end(), c.SpectrogramRow(static_cast<int>(h) - 4)));
  EXPECT_EQ(c.SpectrogramRow(static_cast<int>(h) - 1)[3], 0);
  // A new size starts a new, transparent picture.
  c.SetTargetAndDrawRECTs(IRECT(92, 84, 690, 428));
  c.mAnalyzer.mNewFrame = false;
  s.g.DrawControl(c);
  const size_t w2 = 2 * static_cast<size_t>(c.mPlotRect.W());
  ASSERT_EQ(c.mSpectrogramPixels.size(), w2 * h * 4);
  EXPECT_TRUE(std::all_of(c.mSpectrogramPixels.begin(), c.mSpectrogramPixels.end(), [](uint8_t b) { return b == 0; }));
  // So does another shape of the same number of pixels: the old rows would show sheared.
  ASSERT_EQ(c.mPlotRect.W() * c.mPlotRect.H(), 590.f * 336.f);
  SetPostSpectrum(c, [](int) { return 1.f; });
  c.mAnalyzer.mNewFrame = true;
  s.g.DrawControl(c);
  c.SetTargetAndDrawRECTs(IRECT(92, 84, 92 + 472.f + 8.f, 84 + 420.f + 8.f)); // as many pixels as 590 x 336
  ASSERT_EQ(static_cast<size_t>(2 * c.mPlotRect.W()) * static_cast<size_t>(2 * c.mPlotRect.H()), w2 * h);
  c.mAnalyzer.mNewFrame = false;
  s.g.DrawControl(c);
  EXPECT_TRUE(std::all_of(c.mSpectrogramPixels.begin(), c.mSpectrogramPixels.end(), [](uint8_t b) { return b == 0; }));
}
} // namespace
