// The mouse handling shared by the bitmap knobs and the value boxes: an Alt-press resets the parameter, a drag up
// by the control's height raises it by 1/gearing (a tenth of that with Ctrl), and the release ends the gesture.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "editor/BitmapControlsQZ.h"
#include "editor/VectorControlsQZ.h"
#include "platform/igraphics/IGraphics.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"

TEST(KnobGesture, BitmapKnobAndValueBoxResetAndDragAlike)
{
  auto plug = std::make_unique<Korlin4>(InstanceInfo{kAPIVST3, nullptr});
  IGraphics* ui = plug->OpenUI();
  ASSERT_NE(ui, nullptr);
  const struct
  {
    const char* name;
    int param;
    double gearing;
  } kCases[] = {{"frequency scale knob", kFScale, 4.0}, {"output gain box", kOutputGain, 16.0}};
  for (const auto& c : kCases)
  {
    SCOPED_TRACE(c.name);
    IKnobControlBase* knob = nullptr;
    ui->ForControlWithParam(c.param,
                            [&](IControl& ctrl)
                            {
                              if (dynamic_cast<IBKnobMultiControlQZ*>(&ctrl) ||
                                  dynamic_cast<IVParameterControlQZ*>(&ctrl))
                                knob = dynamic_cast<IKnobControlBase*>(&ctrl);
                            });
    ASSERT_NE(knob, nullptr);
    IParam* param = plug->GetParam(c.param);
    const IRECT r = knob->GetKnobDragBounds();
    const float x = r.MW(), y = r.MH();

    // Alt-press: back to the default, whatever the value was.
    param->Set(param->GetMin());
    plug->SendParameterValueFromDelegate(c.param, param->Value(), false);
    ui->OnMouseDown(x, y, IMouseMod(true, false, false, false, true));
    EXPECT_TRUE(knob->IsMouseDown());
    ui->OnMouseUp(x, y, IMouseMod());
    EXPECT_FALSE(knob->IsMouseDown());
    EXPECT_DOUBLE_EQ(param->Value(), param->GetDefault());

    // Drag up by the control's height, coarse and then fine (Ctrl), from low in the range.
    param->SetNormalized(0.25);
    plug->SendParameterValueFromDelegate(c.param, param->GetNormalized(), true);
    for (const bool fine : {false, true})
    {
      const double before = param->GetNormalized();
      const IMouseMod mod(true, false, false, fine);
      ui->OnMouseDown(x, y, mod);
      ui->OnMouseDrag(x, y - r.H(), 0.f, -r.H(), mod);
      ui->OnMouseUp(x, y - r.H(), IMouseMod());
      const double expected = before + 1.0 / (fine ? 10.0 * c.gearing : c.gearing);
      // A stepped parameter snaps down to its step.
      const double tolerance = param->GetStepped() ? param->GetStep() / param->GetRange() : 1e-9;
      EXPECT_NEAR(param->GetNormalized(), expected, tolerance) << (fine ? "fine" : "coarse");
      EXPECT_LE(param->GetNormalized(), expected + 1e-9);
    }
  }
  plug->CloseUI();
}
