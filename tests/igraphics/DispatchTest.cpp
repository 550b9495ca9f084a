// Mouse dispatch: hit testing, the order of host edit and gesture calls around a press, capture, hover.

#include "IGraphicsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Log = std::vector<std::string>;

TEST(Dispatch, PressAndReleaseOrderAroundTheControl)
{
  RecorderEditor e;
  // The log shows kTestGain as 0 and kTestFreq as 3.
  auto* c = new LogControl(IRECT(10, 10, 110, 110), e.dlg.log, "knob", {kTestGain, kTestFreq});
  e.g.AttachControl(c);
  e.g.OnMouseDown(50, 50, IMouseMod(true));
  e.g.OnMouseUp(50, 50, IMouseMod(false));
  // Host edits begin for each bound parameter in binding order, then the gesture begins and the
  // control gets the press. On release the gesture ends, the edits end in the same order, and the
  // pointer, still over the control, brings a hover.
  const Log expected = {"begin:0",     "begin:3", "gesture-begin", "knob:down", "knob:up",
                        "gesture-end", "end:0",   "end:3",         "knob:over"};
  EXPECT_EQ(e.dlg.log, expected);
  EXPECT_EQ(e.g.GetCapturedControl(), nullptr);
}

TEST(Dispatch, UnboundControlGetsGestureHooksWithoutHostEdit)
{
  RecorderEditor e;
  e.g.AttachControl(new LogControl(IRECT(0, 0, 10, 10), e.dlg.log, "b"));
  e.g.OnMouseDown(5, 5, IMouseMod(true));
  e.g.OnMouseUp(5, 5, IMouseMod(false));
  // An unbound control has no host edit entries, but the gesture hooks still surround its press.
  EXPECT_EQ(e.dlg.log, (Log{"gesture-begin", "b:down", "b:up", "gesture-end", "b:over"}));
}

TEST(Dispatch, TopmostUsableControlWins)
{
  struct Case
  {
    bool hideTop, disableTop, ignoreTop;
    const char* expected;
  };
  // The top control is attached last, so it is hit first. Hiding it, disabling it or making it
  // ignore the mouse lets the press fall through to bottom.
  const Case cases[] = {
      {false, false, false, "top:down"},
      {true, false, false, "bottom:down"},
      {false, true, false, "bottom:down"},
      {false, false, true, "bottom:down"},
  };
  for (const Case& k : cases)
  {
    RecorderEditor e;
    e.g.AttachControl(new LogControl(IRECT(0, 0, 100, 100), e.dlg.log, "bottom"));
    auto* top = new LogControl(IRECT(20, 20, 80, 80), e.dlg.log, "top");
    e.g.AttachControl(top);
    top->Hide(k.hideTop);
    top->SetDisabled(k.disableTop);
    top->SetIgnoreMouse(k.ignoreTop);
    e.g.OnMouseDown(50, 50, IMouseMod(true));
    // The first log entry is gesture-begin; the second names the control that took the press.
    ASSERT_EQ(e.dlg.log.size(), 2u);
    EXPECT_EQ(e.dlg.log[1], k.expected);
  }
}

TEST(Dispatch, ContainmentIsHalfOpen)
{
  RecorderEditor e;
  e.g.AttachControl(new LogControl(IRECT(10, 10, 20, 20), e.dlg.log, "c"));
  // (10, 10) lies on the left and top edges and counts as inside. (20, 15) lies on the right edge
  // and does not: containment is [L, R).
  EXPECT_EQ(e.g.OnMouseOver(10, 10, IMouseMod()), true);
  e.g.OnMouseOut();
  EXPECT_EQ(e.g.OnMouseOver(20, 15, IMouseMod()), false); // right edge is outside
  EXPECT_EQ(e.g.GetMouseOverIdx(), -1);
}

TEST(Dispatch, CapturedControlGetsDragsAnywhereAndHoverWaits)
{
  RecorderEditor e;
  auto* a = new LogControl(IRECT(0, 0, 50, 50), e.dlg.log, "a");
  auto* b = new LogControl(IRECT(50, 0, 100, 50), e.dlg.log, "b");
  e.g.AttachControl(a);
  e.g.AttachControl(b);
  e.g.OnMouseDown(10, 10, IMouseMod(true));
  // The drag ends over b, but a holds the capture and gets it, with dX 60 and dY 10.
  e.g.OnMouseDrag(70, 20, 60, 10, IMouseMod(true));
  EXPECT_TRUE(a->lastMod.L);                          // a drag carries the held button
  // While the button is down, hover returns false. Only after the release does the pointer's
  // position give b its hover, making b the mouse-over control, index 1.
  EXPECT_FALSE(e.g.OnMouseOver(70, 20, IMouseMod())); // no hover while pressed
  e.g.OnMouseUp(70, 20, IMouseMod(false));
  const Log expected = {"gesture-begin", "a:down", "a:drag", "a:up", "gesture-end", "b:over"};
  EXPECT_EQ(e.dlg.log, expected);
  EXPECT_FLOAT_EQ(a->lastDrag[2], 60.f);
  EXPECT_FLOAT_EQ(a->lastDrag[3], 10.f);
  EXPECT_FALSE(a->lastMod.L); // a release carries only the buttons still held
  EXPECT_EQ(e.g.GetMouseOverIdx(), 1);
}

TEST(Dispatch, RightClickOnBoundControlOpensHostMenuUnlessTheControlTakesIt)
{
  for (bool skip : {false, true})
  {
    RecorderEditor e;
    IDialogScript script;
    e.g.SetScript(&script);
    auto* c = new LogControl(IRECT(0, 0, 50, 50), e.dlg.log, "c", {kTestGain});
    c->mSkipHostContextMenu = skip;
    e.g.AttachControl(c);
    // The second IMouseMod argument is the right button. Without the skip flag, the host's menu
    // opens for the bound parameter and nothing reaches the control or is captured. With it, the
    // press takes the normal path, host edit begin included.
    e.g.OnMouseDown(10, 10, IMouseMod(false, true));
    if (skip)
    {
      EXPECT_EQ(e.dlg.log, (Log{"begin:0", "gesture-begin", "c:down"}));
      EXPECT_TRUE(script.hostContextMenuParams.empty());
    }
    else
    {
      EXPECT_TRUE(e.dlg.log.empty());
      EXPECT_EQ(script.hostContextMenuParams, std::vector<int>{kTestGain});
      EXPECT_EQ(e.g.GetCapturedControl(), nullptr);
    }
  }
}

TEST(Dispatch, DoubleClickReachesControlAndItsReleaseFollowsWithoutGestureHooks)
{
  RecorderEditor e;
  auto* c = new LogControl(IRECT(0, 0, 50, 50), e.dlg.log, "c", {kTestGain});
  e.g.AttachControl(c);
  // A double-click goes to the control with no host edit or gesture hooks, and its release follows
  // the same way.
  e.g.OnMouseDblClick(10, 10, IMouseMod(true));
  e.g.OnMouseUp(10, 10, IMouseMod(false));
  EXPECT_EQ(e.dlg.log, (Log{"c:dbl", "c:up", "c:over"}));
}

TEST(Dispatch, DoubleClickAsSingleClickTakesThePressPath)
{
  RecorderEditor e;
  auto* c = new LogControl(IRECT(0, 0, 50, 50), e.dlg.log, "c");
  // With this flag set, the double-click takes the press path with gesture hooks. The control is
  // unbound, so there is no host edit.
  c->SetMouseDblAsSingleClick(true);
  e.g.AttachControl(c);
  e.g.OnMouseDblClick(10, 10, IMouseMod(true));
  e.g.OnMouseUp(10, 10, IMouseMod(false));
  EXPECT_EQ(e.dlg.log, (Log{"gesture-begin", "c:down", "c:up", "gesture-end", "c:over"}));
}

TEST(Dispatch, WheelGoesToControlUnderPointerInNotches)
{
  RecorderEditor e;
  auto* c = new LogControl(IRECT(0, 0, 50, 50), e.dlg.log, "c");
  e.g.AttachControl(c);
  // The third IMouseMod argument is shift. The second wheel event lands at x = 60, outside the
  // control, and reaches nobody.
  e.g.OnMouseWheel(10, 10, IMouseMod(false, false, true), 1.f);
  e.g.OnMouseWheel(60, 10, IMouseMod(), -1.f);
  EXPECT_EQ(e.dlg.log, (Log{"c:wheel"}));
  EXPECT_FLOAT_EQ(c->lastWheel, 1.f);
  EXPECT_TRUE(c->lastMod.S);
}

TEST(Dispatch, HoverTellsTheOldControlItLeft)
{
  RecorderEditor e;
  e.g.AttachControl(new LogControl(IRECT(0, 0, 50, 50), e.dlg.log, "a"));
  e.g.AttachControl(new LogControl(IRECT(50, 0, 100, 50), e.dlg.log, "b"));
  e.g.OnMouseOver(10, 10, IMouseMod());
  // Hovering twice over a logs over twice, with no out between. Moving to b logs a:out before
  // b:over, and OnMouseOut tells b.
  e.g.OnMouseOver(12, 10, IMouseMod());
  e.g.OnMouseOver(60, 10, IMouseMod());
  e.g.OnMouseOut();
  EXPECT_EQ(e.dlg.log, (Log{"a:over", "a:over", "a:out", "b:over", "b:out"}));
}

TEST(Dispatch, DroppingCaptureMidPressStillEndsTheHostEdit)
{
  RecorderEditor e;
  e.g.AttachControl(new LogControl(IRECT(0, 0, 50, 50), e.dlg.log, "c", {kTestCount}));
  e.g.OnMouseDown(10, 10, IMouseMod(true));
  // After capture is dropped, c gets no release of its own. The gesture and the host edit still
  // end when the button comes up.
  e.g.ReleaseMouseCapture();
  e.g.OnMouseUp(10, 10, IMouseMod(false));
  EXPECT_EQ(e.dlg.log, (Log{"begin:2", "gesture-begin", "c:down", "gesture-end", "end:2", "c:over"}));
}

TEST(Dispatch, DelegateMessagesReachTaggedControlAndBoundControls)
{
  RecorderEditor e;
  auto* a = new LogControl(IRECT(0, 0, 50, 50), e.dlg.log, "a", {kTestGain});
  auto* b = new LogControl(IRECT(50, 0, 100, 50), e.dlg.log, "b", {kTestGain});
  e.g.AttachControl(a, 6);
  e.g.AttachControl(b);
  // The message goes only to the control tagged 6, logged as message 0 with 12 bytes. The
  // parameter value sets both gain controls to 0.75 without adding to the log.
  const char data[12] = {};
  e.g.ForwardControlMsg(6, 0, 12, data);
  e.g.ForwardParamValue(kTestGain, 12.0, false);
  EXPECT_EQ(e.dlg.log, (Log{"a:msg0/12"}));
  EXPECT_DOUBLE_EQ(a->GetValue(), 0.75);
  EXPECT_DOUBLE_EQ(b->GetValue(), 0.75);
}
} // namespace
