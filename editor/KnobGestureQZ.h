#pragma once
// The mouse handling that the editor's bitmap knobs and value boxes share: an Alt-press resets the value, a vertical
// drag moves it by 1/gearing per control height (ten times finer with Ctrl) and snaps it down to the step of a
// stepped parameter, the wheel moves it by a notch or a step, the cursor hides while the button is held, and a
// typed value counts as an edit of the control it was typed into. UI thread only.

#include <algorithm>
#include <cmath>

#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IParam.h"

template <class KnobBase> class IKnobGestureQZ : public KnobBase
{
public:
  using KnobBase::KnobBase;

  void OnMouseDown(float x, float y, const IMouseMod& mod) override
  {
    mLastMouseMod = mod;
    this->mMouseDown = true;
    this->mMouseDragValue = this->GetValue();
    if (this->mGraphics) this->mGraphics->HideMouseCursor(true, true);
    if (mod.A) this->SetValueToDefault(this->GetValIdxForPos(x, y));
  }

  void OnMouseUp(float, float, const IMouseMod&) override
  {
    mLastMouseMod = IMouseMod();
    this->mMouseDown = false;
    if (this->mGraphics) this->mGraphics->HideMouseCursor(false, false);
  }

  void SetValueFromUserInput(double value, int valIdx = 0) override
  {
    // The typed value is applied as if the pointer were still over this control, so that the plug-in treats it
    // like a mouse edit of it (a band's box switches the band on).
    IGraphics* g = this->mGraphics;
    const int prev = g ? g->GetMouseOverIdx() : -1;
    if (g) g->SetMouseOverIdx(mSavedMouseOverIdx);
    IControl::SetValueFromUserInput(value, valIdx);
    if (g) g->SetMouseOverIdx(prev);
  }

  IMouseMod mLastMouseMod;
  int mSavedMouseOverIdx = -1;

protected:
  // The drag: nothing with Alt held (the press reset the value).
  void DragValue(float dY, const IMouseMod& mod)
  {
    if (mod.A) return;
    const double gearing = mod.C ? this->mGearing * 10.0 : this->mGearing;
    const IRECT r = this->GetKnobDragBounds();
    if (r.H() > 0.f) this->mMouseDragValue += static_cast<double>(dY) / static_cast<double>(r.T - r.B) / gearing;
    this->mMouseDragValue = std::clamp(this->mMouseDragValue, 0.0, 1.0);
    double value = this->mMouseDragValue;
    const IParam* param = this->GetParam();
    if (param && param->GetStepped() && param->GetStep() > 0.0 && param->GetRange() > 0.0)
    {
      const double p = param->GetMin() + param->GetRange() * value;
      value = (p - std::fmod(p, param->GetStep()) - param->GetMin()) / param->GetRange();
    }
    this->SetValue(value);
    this->SetDirty(true);
  }

  // The wheel: 1 % of the range per notch (10 % with Ctrl); a stepped parameter moves one step per notch, the value
  // rounded to 1/roundScale (the step itself when roundScale is 0).
  void WheelValue(const IMouseMod& mod, float d, double roundScale)
  {
    mLastMouseMod = mod;
    const double s = mod.C ? 0.1 : 0.01;
    double value = this->GetValue() + static_cast<double>(d) * s;
    const IParam* param = this->GetParam();
    if (param && param->GetStepped() && param->GetStep() > 0.0 && param->GetRange() > 0.0 && d != 0.f)
    {
      double p = param->GetMin() + param->GetRange() * this->GetValue();
      p += d > 0.f ? param->GetStep() : -param->GetStep();
      p = std::clamp(p, param->GetMin(), param->GetMax());
      const double m = roundScale > 0.0 ? roundScale : std::pow(10.0, std::log10(1.0 / param->GetStep()));
      p = std::round(p * m) / m;
      value = (p - param->GetMin()) / param->GetRange();
    }
    this->SetValue(std::clamp(value, 0.0, 1.0));
    this->SetDirty(true);
    mLastMouseMod = IMouseMod();
  }

  // Text entry over bounds for the value under (x, y), unless entry is disabled.
  void PromptForValue(const IRECT& bounds, float x, float y)
  {
    IGraphics* g = this->mGraphics;
    if (this->mDisablePrompt || !g) return;
    mSavedMouseOverIdx = g->GetMouseOverIdx();
    g->PromptUserInput(*this, bounds, std::max(this->GetValIdxForPos(x, y), 0));
  }
};
