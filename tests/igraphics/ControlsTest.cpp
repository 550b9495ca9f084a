// Control bases: values sent to the delegate, peers, disabling, frame choice, knob and switch behaviour.

#include "IGraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct TestKnob : IKnobControlBase
{
  using IKnobControlBase::IKnobControlBase;
  void Draw(IGraphics&) override {}
};
struct TestSwitch : ISwitchControlBase
{
  using ISwitchControlBase::ISwitchControlBase;
  void Draw(IGraphics&) override {}
};

// SetValue with index 1 sets the second bound value (kTestFreq). SetDirty(true, 1) then sends only
// that value, so the delegate gets one message carrying 0.25, and the action runs once.
TEST(Controls, TriggeredSetDirtySendsEachBoundValueOnceThenRunsTheAction)
{
  RecorderEditor e;
  int actions = 0;
  auto* c = new LogControl(IRECT(0, 0, 10, 10), e.dlg.log, "c", {kTestGain, kTestFreq});
  c->SetActionFunction([&](IControl*) { ++actions; });
  e.g.AttachControl(c);
  c->SetValue(0.25, 1);
  c->SetDirty(true, 1);
  ASSERT_EQ(e.dlg.sent.size(), 1u);
  EXPECT_EQ(e.dlg.sent[0].param, kTestFreq);
  EXPECT_DOUBLE_EQ(e.dlg.sent[0].normalized, 0.25);
  EXPECT_EQ(actions, 1);
  // With no index, SetDirty(true) sends every bound value, so the count goes from 1 to 3.
  // SetDirty(false) sends nothing and does not run the action, so actions stays at 2.
  c->SetDirty(true);
  EXPECT_EQ(e.dlg.sent.size(), 3u);
  c->SetDirty(false);
  EXPECT_EQ(e.dlg.sent.size(), 3u);
  EXPECT_EQ(actions, 2);
}

TEST(Controls, ValueFromUIReachesPeersWithoutBeingSentAgain)
{
  RecorderEditor e;
  auto* a = new LogControl(IRECT(0, 0, 10, 10), e.dlg.log, "a", {kTestCount});
  auto* b = new LogControl(IRECT(10, 0, 20, 10), e.dlg.log, "b", {kTestCount});
  auto* other = new LogControl(IRECT(20, 0, 30, 10), e.dlg.log, "o", {kTestGain});
  e.g.AttachControl(a);
  e.g.AttachControl(b);
  e.g.AttachControl(other);
  // The third control is bound to a different parameter; the test expects its value to stay as it
  // was.
  const double before = other->GetValue();
  // Because b shares kTestCount with a, it takes the new value, yet only one message goes out.
  // Repeating the same value sends nothing more.
  a->SetValueFromUserInput(0.3);
  EXPECT_DOUBLE_EQ(b->GetValue(), 0.3);
  EXPECT_DOUBLE_EQ(other->GetValue(), before);
  EXPECT_EQ(e.dlg.sent.size(), 1u);
  a->SetValueFromUserInput(0.3); // unchanged: nothing sent
  EXPECT_EQ(e.dlg.sent.size(), 1u);
}

TEST(Controls, AttachTakesTheParameterValueAndIndexIsCountMinusOne)
{
  RecorderEditor e;
  // Gain is set to 12 before the control is attached. The test expects the control to take the
  // normalised value, 0.75, on attach.
  e.dlg.GetParam(kTestGain)->Set(12.0);
  auto* c = new LogControl(IRECT(0, 0, 10, 10), e.dlg.log, "c", {kTestGain});
  e.g.AttachControl(c, 42, "grp");
  EXPECT_DOUBLE_EQ(c->GetValue(), 0.75);
  // The newest control sits at NControls() - 1. An index with no control, including -1, gives
  // nullptr, and so does a tag never given.
  EXPECT_EQ(e.g.NControls() - 1, e.g.GetControlIdx(c));
  EXPECT_EQ(e.g.GetControlWithTag(42), c);
  EXPECT_EQ(e.g.GetControlWithTag(7), nullptr);
  EXPECT_EQ(e.g.GetControl(1), nullptr);
  EXPECT_EQ(e.g.GetControl(-1), nullptr);
}

TEST(Controls, DisableControlReachesEveryBoundControlAndDrawsAtQuarterWeight)
{
  RecorderEditor e;
  auto* a = new LogControl(IRECT(0, 0, 10, 10), e.dlg.log, "a", {kTestMode});
  auto* b = new LogControl(IRECT(0, 0, 10, 10), e.dlg.log, "b", {kTestMode});
  // Hiding b does not keep it out of DisableControl: both controls bound to kTestMode are
  // disabled.
  b->Hide(true);
  e.g.AttachControl(a);
  e.g.AttachControl(b);
  e.g.DisableControl(kTestMode, true);
  EXPECT_TRUE(a->IsDisabled());
  EXPECT_TRUE(b->IsDisabled());
  EXPECT_FLOAT_EQ(a->GetBlend()->mWeight, 0.25f);
  e.g.DisableControl(kTestMode, false);
  EXPECT_FLOAT_EQ(a->GetBlend()->mWeight, 1.f);
}

TEST(Controls, FrameForValueFollowsTheRoundedFormula)
{
  for (int n : {1, 2, 3, 5, 11, 16, 101})
    for (double v : {-0.5, 0.0, 0.1, 0.5 / std::max(1, n - 1), 0.5, 0.999, 1.0, 1.7})
    {
      // For n <= 1 the frame is 1; otherwise it is 1 + lround(v * (n - 1)), clamped to [1, n].
      // With n = 5: v = 0.5 gives 3, v = 1.7 gives 8 clamped to 5, and v = -0.5 gives -1 clamped
      // to 1. The value 0.5 / (n - 1) lands exactly on a half, which lround rounds up, so n = 5
      // gives frame 2.
      const int expected = n <= 1 ? 1 : std::clamp(1 + static_cast<int>(std::lround(v * (n - 1))), 1, n);
      EXPECT_EQ(IBitmapBase::FrameForValue(v, n), expected) << "n " << n << " v " << v;
    }
  EXPECT_EQ(IBitmapBase::FrameForValue(std::nan(""), 5), 1);
}

TEST(Controls, KnobDragMovesByTravelOverHeightAndGearingTenTimesFinerWithCtrl)
{
  RecorderEditor e;
  // The knob is 100 px tall with gearing 4. Ctrl makes the step ten times finer, so 0.0125 gives
  // 0.5125. A 400 px drag down would take away 1.0, and the value clamps at 0.
  auto* knob = new TestKnob(IRECT(0, 0, 40, 100), kTestGain, EDirection::Vertical, 4.0);
  e.g.AttachControl(knob);
  struct Case
  {
    bool ctrl;
    float dY;
    double expected;
  };
  // Moving up (negative dY) raises the value: 50 px of a 100 px knob at gearing 4 is 0.125.
  for (const Case& k : {Case{false, -50.f, 0.625}, Case{true, -50.f, 0.5125}, Case{false, 400.f, 0.0}})
  {
    knob->SetValue(0.5);
    e.g.OnMouseDown(20, 50, IMouseMod(true));
    e.g.OnMouseDrag(20, 0, 0, k.dY, IMouseMod(true, false, false, k.ctrl));
    e.g.OnMouseUp(20, 0, IMouseMod());
    EXPECT_NEAR(knob->GetValue(), k.expected, 1e-12);
  }
  // After the release the test expects the cursor not to be hidden.
  EXPECT_FALSE(e.g.IsCursorHidden());
}

TEST(Controls, SwitchStepsThroughStatesAndWraps)
{
  RecorderEditor e;
  // With 3 states, each click advances the selection and wraps from 2 back to 0. The parameter
  // ends on the last state reached, 1.
  auto* s = new TestSwitch(IRECT(0, 0, 10, 10), kTestMode, nullptr, 3);
  e.g.AttachControl(s);
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i)
  {
    e.g.OnMouseDown(5, 5, IMouseMod(true));
    e.g.OnMouseUp(5, 5, IMouseMod());
    seen.push_back(s->GetSelectedIdx());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
  EXPECT_EQ(e.dlg.GetParam(kTestMode)->Int(), 1);
}

TEST(Controls, TextControlSetStrStoresWithoutRedrawRequest)
{
  RecorderEditor e;
  auto* t = new ITextControl(IRECT(0, 0, 100, 20), "a", IText(10.f), COLOR_TRANSPARENT, true);
  e.g.AttachControl(t);
  // The control is marked clean first, so the IsDirty check afterwards shows that SetStr itself
  // asked for no redraw.
  t->SetClean();
  t->SetStr("abcd");
  EXPECT_STREQ(t->GetStr(), "abcd");
  EXPECT_FALSE(t->IsDirty());
  // The box takes the string's width as the recorder measures it: 4 characters × kCharWidth × font
  // size 10.
  EXPECT_FLOAT_EQ(t->GetRECT().W(), 4 * IGraphicsRecorder::kCharWidth * 10.f);
}

TEST(Controls, SetTargetAndDrawRECTsCallsOnResize)
{
  struct Sized : IControl
  {
    using IControl::IControl;
    int resized = 0;
    void OnResize() override { ++resized; }
    void Draw(IGraphics&) override {}
  };
  RecorderEditor e;
  auto* c = new Sized(IRECT(0, 0, 10, 10));
  e.g.AttachControl(c);
  // The count is taken after attaching, since attaching may call OnResize as well; the test
  // expects exactly one more call.
  const int afterAttach = c->resized;
  c->SetTargetAndDrawRECTs(IRECT(5, 5, 50, 60));
  EXPECT_EQ(c->resized, afterAttach + 1);
  EXPECT_EQ(c->GetTargetRECT(), IRECT(5, 5, 50, 60));
  // SetPosition moves the box and keeps its 45 × 55 size: (10, 20) to (55, 75).
  c->SetPosition(10, 20);
  EXPECT_EQ(c->GetRECT(), IRECT(10, 20, 55, 75));
}
} // namespace
