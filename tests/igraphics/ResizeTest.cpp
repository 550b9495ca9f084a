// Resizing: clamping, the no-op on an unchanged size, rescale notifications and the corner resizer.

#include "IGraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct CountingControl : IControl
{
  explicit CountingControl(const IRECT& r) : IControl(r) {}
  int rescales = 0;
  void OnRescale() override { ++rescales; }
  void Draw(IGraphics&) override {}
};

TEST(Resize, ClampsToLimits)
{
  struct Case
  {
    int w, h;
    float s;
    int ew, eh;
    float es;
  };
  const Case cases[] = {
      {1000, 700, 1.5f, 1000, 700, 1.5f},
      {100, 100, 0.1f, 872, 632, 0.5f},
      {5000, 5000, 9.f, 2616, 1896, 3.f},
      {872, 1896, 3.f, 872, 1896, 3.f},
  };
  for (const Case& k : cases)
  {
    RecordingDelegate dlg;
    IGraphicsRecorder g(dlg, 872, 632);
    g.SetContextReady(true);
    g.SetSizeConstraints(872, 2616, 632, 1896);
    g.SetScaleConstraints(0.5f, 3.f);
    g.Resize(k.w, k.h, k.s);
    EXPECT_EQ(g.Width(), k.ew);
    EXPECT_EQ(g.Height(), k.eh);
    EXPECT_FLOAT_EQ(g.GetDrawScale(), k.es);
  }
}

TEST(Resize, UnchangedSizeDoesNothingAndChangeNotifiesOnce)
{
  RecordingDelegate dlg;
  int layouts = 0;
  dlg.mLayoutFunc = [&](IGraphics*) { ++layouts; };
  IGraphicsRecorder g(dlg, 872, 632);
  g.SetContextReady(true);
  g.SetSizeConstraints(872, 2616, 632, 1896);
  auto* c = new CountingControl(IRECT(0, 0, 10, 10));
  g.AttachControl(c);
  g.AttachCornerResizer(new ICornerResizerControl(g.GetBounds(), 16.f), EUIResizerMode::Scale, true);
  g.Resize(872, 632, 1.f);
  g.Resize(500, 632, 1.f); // clamps to the current size
  EXPECT_EQ(c->rescales, 0);
  EXPECT_EQ(layouts, 0);
  g.Resize(1000, 700, 1.f);
  EXPECT_EQ(c->rescales, 1);
  EXPECT_EQ(layouts, 1);
  EXPECT_EQ(g.GetCornerResizer()->GetRECT(), IRECT(984, 684, 1000, 700));
}

TEST(Resize, WithoutContextOnlyTheNumbersChange)
{
  RecordingDelegate dlg;
  int layouts = 0;
  dlg.mLayoutFunc = [&](IGraphics*) { ++layouts; };
  IGraphicsRecorder g(dlg, 872, 632);
  auto* c = new CountingControl(IRECT(0, 0, 10, 10));
  g.AttachControl(c);
  g.Resize(1000, 700, 2.f);
  EXPECT_EQ(g.Width(), 1000);
  EXPECT_EQ(c->rescales, 0);
  EXPECT_EQ(layouts, 0);
}

TEST(Resize, CornerResizerDragResizesInSizeModeAndScalesInScaleMode)
{
  RecordingDelegate dlg;
  IGraphicsRecorder g(dlg, 872, 632);
  g.SetContextReady(true);
  g.SetSizeConstraints(872, 2616, 632, 1896);
  g.AttachCornerResizer(new ICornerResizerControl(g.GetBounds(), 16.f), EUIResizerMode::Size, false);
  g.OnMouseDown(866, 626, IMouseMod(true));
  EXPECT_TRUE(g.GetResizingInProcess());
  g.OnMouseDrag(1000, 700, 134, 74, IMouseMod(true));
  g.OnMouseUp(1000, 700, IMouseMod());
  EXPECT_FALSE(g.GetResizingInProcess());
  EXPECT_EQ(g.Width(), 1000);
  EXPECT_EQ(g.Height(), 700);

  g.SetResizerMode(EUIResizerMode::Scale);
  g.OnMouseDown(995, 695, IMouseMod(true));
  g.OnMouseDrag(2000, 1400, 1005, 705, IMouseMod(true));
  g.OnMouseUp(2000, 1400, IMouseMod());
  EXPECT_EQ(g.Width(), 1000);
  EXPECT_NEAR(g.GetDrawScale(), 2.f, 1e-5);
}

TEST(Resize, ScaleDragEndsWithTheCornerUnderThePointerAtEveryScale)
{
  // A Ctrl+drag of the corner grip (16 pixels at scale 1): the press lands anywhere on the grip, up to its size from
  // the corner. The pointer moves in device pixels, and each drag reaches the editor in its own pixels at the scale
  // of that moment, as a window reports it. Where the pointer lets go, the corner must be: on both axes when the
  // pointer goes along the editor's diagonal, else on the axis that asks for the larger scale, the editor keeping
  // its shape and reaching past the pointer on the other.
  constexpr int kW = 1000, kH = 700;
  struct Case
  {
    float startScale;
    float pressInset; // editor pixels from the corner, on both axes
    float endX, endY; // device pixels, the pointer's last place
  };
  const Case cases[] = {
      {1.f, 15.f, 2000.f, 1400.f}, {1.f, 1.f, 1500.f, 1050.f},  {0.5f, 15.f, 3000.f, 2100.f}, {3.f, 15.f, 500.f, 350.f},
      {2.f, 8.f, 1000.f, 700.f},   {0.5f, 15.f, 800.f, 560.f},  {1.7f, 15.f, 2900.f, 2030.f}, {3.f, 1.f, 1200.f, 840.f},
      {1.f, 15.f, 2400.f, 900.f},  {1.f, 15.f, 1100.f, 1330.f},
  };
  for (const Case& k : cases)
  {
    SCOPED_TRACE(testing::Message() << "from scale " << k.startScale << ", inset " << k.pressInset << ", to (" << k.endX
                                    << ", " << k.endY << ")");
    RecordingDelegate dlg;
    IGraphicsRecorder g(dlg, kW, kH);
    g.SetContextReady(true);
    g.SetSizeConstraints(872, 2616, 632, 1896);
    g.Resize(kW, kH, k.startScale);
    g.AttachCornerResizer(new ICornerResizerControl(g.GetBounds(), 16.f), EUIResizerMode::Scale, false);
    const float pressX = kW - k.pressInset, pressY = kH - k.pressInset;
    g.OnMouseDown(pressX, pressY, IMouseMod(true));
    ASSERT_TRUE(g.GetResizingInProcess());
    // Twelve steps from the press to the release, in device pixels.
    const float fromX = pressX * k.startScale, fromY = pressY * k.startScale;
    float lastX = pressX, lastY = pressY;
    for (int i = 1; i <= 12; ++i)
    {
      const float s = g.GetDrawScale();
      const float x = (fromX + (k.endX - fromX) * static_cast<float>(i) / 12.f) / s;
      const float y = (fromY + (k.endY - fromY) * static_cast<float>(i) / 12.f) / s;
      g.OnMouseDrag(x, y, x - lastX, y - lastY, IMouseMod(true));
      lastX = x;
      lastY = y;
    }
    g.OnMouseUp(k.endX / g.GetDrawScale(), k.endY / g.GetDrawScale(), IMouseMod());
    EXPECT_FALSE(g.GetResizingInProcess());
    EXPECT_EQ(g.Width(), kW);
    EXPECT_EQ(g.Height(), kH);
    // The corner in device pixels, as the window is sized.
    const float cornerX = std::ceil(kW * g.GetDrawScale()), cornerY = std::ceil(kH * g.GetDrawScale());
    if (k.endX / kW >= k.endY / kH)
    {
      EXPECT_NEAR(cornerX, k.endX, 2.f);
      EXPECT_GE(cornerY, k.endY - 2.f);
    }
    else
    {
      EXPECT_NEAR(cornerY, k.endY, 2.f);
      EXPECT_GE(cornerX, k.endX - 2.f);
    }
  }
}

TEST(Resize, OpenWindowSetsReadyFlagOnlyWhenTheSurfaceIsMade)
{
  for (bool fail : {false, true})
  {
    RecordingDelegate dlg;
    IGraphicsRecorder g(dlg, 100, 100);
    g.SetFailContextCreation(fail);
    EXPECT_EQ(g.OpenWindow(nullptr), !fail);
    EXPECT_EQ(g.IsContextReady(), !fail);
  }
}
} // namespace
