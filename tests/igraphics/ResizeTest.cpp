// Resizing: clamping, the no-op on an unchanged size, rescale notifications and the corner resizer.

#include "IGraphicsTestSupport.h"

#include <gtest/gtest.h>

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
  g.OnMouseDrag(1990, 1390, 995, 695, IMouseMod(true));
  g.OnMouseUp(1990, 1390, IMouseMod());
  EXPECT_EQ(g.Width(), 1000);
  EXPECT_NEAR(g.GetDrawScale(), 2.f, 1e-5);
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
