#include "services/UndoRedo.h"

#include <algorithm>

#include "platform/iplug/IPlugAPIBase.h"

void CMUndoRedo::SetMaxUndoSteps(int maxSteps)
{
  mMaxSteps = std::max(1, maxSteps);
  while (StepCount() > mMaxSteps)
  {
    RemoveStep(0);
    mPos = std::max(0, mPos - 1);
  }
}

bool CMUndoRedo::IsDoubleParam(int paramIdx) const
{
  const IParam* param = mOwner ? mOwner->GetParam(paramIdx) : nullptr;
  return param && param->Type() == IParam::kTypeDouble;
}

int CMUndoRedo::ChangedParam(int paramIdx) const
{
  const IParam* param = mOwner ? mOwner->GetParam(paramIdx) : nullptr;
  if (!param || param->Value() == param->GetPrevValue()) return -1;
  return paramIdx;
}

void CMUndoRedo::EmptyHistory()
{
  mPos = 0;
  mParamA.clear();
  mBeforeA.clear();
  mAfterA.clear();
  mParamB.clear();
  mBeforeB.clear();
  mAfterB.clear();
}

void CMUndoRedo::TakeClearRequest()
{
  if (mClearRequested.exchange(false, std::memory_order_acq_rel)) EmptyHistory();
}

void CMUndoRedo::RemoveStep(int step)
{
  const auto at = static_cast<std::ptrdiff_t>(step);
  mParamA.erase(mParamA.begin() + at);
  mBeforeA.erase(mBeforeA.begin() + at);
  mAfterA.erase(mAfterA.begin() + at);
  mParamB.erase(mParamB.begin() + at);
  mBeforeB.erase(mBeforeB.begin() + at);
  mAfterB.erase(mAfterB.begin() + at);
}

void CMUndoRedo::AppendStep(int paramA, double beforeA, double afterA, int paramB, double beforeB, double afterB)
{
  mParamA.push_back(paramA);
  mBeforeA.push_back(beforeA);
  mAfterA.push_back(afterA);
  mParamB.push_back(paramB);
  mBeforeB.push_back(beforeB);
  mAfterB.push_back(afterB);
}

void CMUndoRedo::AddUndoStep(int paramA, int paramB)
{
  if (mBusy || !mOwner) return;
  TakeClearRequest();
  // A parameter that did not change carries a stale previous value: it must not enter a step.
  paramA = ChangedParam(paramA);
  paramB = ChangedParam(paramB);
  if (paramB == paramA) paramB = -1;
  if (paramA < 0 && paramB < 0) return;
  RecordStep(paramA, paramB, false);
}

void CMUndoRedo::AddUnchangedUndoStep(int paramIdx)
{
  if (mBusy || !mOwner || paramIdx < 0 || !mOwner->GetParam(paramIdx)) return;
  TakeClearRequest();
  RecordStep(paramIdx, -1, true);
}

void CMUndoRedo::RecordStep(int paramA, int paramB, bool unchangedA)
{
  // The redo steps go first, so that trimming the oldest step never turns an undone step into an applied one.
  while (mPos < StepCount())
    RemoveStep(StepCount() - 1);

  // A continuous edit replaces the last step when every parameter it changed is real-valued and already in that
  // step: the step keeps its before values and takes the current values as after values. A step of two parameters
  // stays whole when a later report of the same gesture names only one of them. A step of one parameter takes in a
  // second real-valued one that the same gesture starts to move along with it (a diagonal drag whose first report
  // moved only one of the two): the second one's before value is its value before this report.
  bool replace = false;
  int joining = -1;
  if (StepCount() > 0 && !mGestureEnded)
  {
    const int last = StepCount() - 1;
    auto inLast = [&](int p) { return p < 0 || ((p == mParamA[last] || p == mParamB[last]) && IsDoubleParam(p)); };
    replace = inLast(paramA) && inLast(paramB);
    const int single = mParamB[last] < 0 ? mParamA[last] : mParamA[last] < 0 ? mParamB[last] : -1;
    if (!replace && single >= 0 && IsDoubleParam(single) && paramA >= 0 && paramB >= 0)
    {
      joining = paramA == single ? paramB : paramB == single ? paramA : -1;
      if (joining >= 0 && !IsDoubleParam(joining)) joining = -1;
      replace = joining >= 0;
    }
  }
  mGestureEnded = false;

  if (replace)
  {
    const int last = StepCount() - 1;
    if (joining >= 0)
    {
      // Into the step's empty slot.
      (mParamA[last] < 0 ? mParamA : mParamB)[last] = joining;
      (mParamA[last] == joining ? mBeforeA : mBeforeB)[last] = mOwner->GetParam(joining)->GetPrevValue();
    }
    if (mParamA[last] >= 0) mAfterA[last] = mOwner->GetParam(mParamA[last])->Value();
    if (mParamB[last] >= 0) mAfterB[last] = mOwner->GetParam(mParamB[last])->Value();
  }
  else
  {
    // Only appending can exceed the limit.
    if (StepCount() >= mMaxSteps) RemoveStep(0);
    const IParam* a = paramA >= 0 ? mOwner->GetParam(paramA) : nullptr;
    const IParam* b = paramB >= 0 ? mOwner->GetParam(paramB) : nullptr;
    const double beforeA = a ? (unchangedA ? a->Value() : a->GetPrevValue()) : 0.0;
    AppendStep(paramA, beforeA, a ? a->Value() : 0.0, paramB, b ? b->GetPrevValue() : 0.0, b ? b->Value() : 0.0);
  }
  mPos = StepCount();
}

void CMUndoRedo::ClearUndoHistory()
{
  TakeClearRequest();
  if (StepCount() == 0) return;
  EmptyHistory();
  if (!mOwner) return;
  // Set copies the current value into the previous value and stores it again constrained.
  for (int i = 0; i < mOwner->NParams(); ++i)
  {
    IParam* param = mOwner->GetParam(i);
    param->Set(param->Value());
  }
}

void CMUndoRedo::ApplyParamValue(int paramIdx, double value)
{
  IParam* param = mOwner && paramIdx >= 0 ? mOwner->GetParam(paramIdx) : nullptr;
  if (!param || param->Value() == value) return;
  // The plain value is stored as recorded (a round trip through the normalised value would move exponential
  // parameters by an ulp); the host hears the normalised value.
  param->Set(value);
  mOwner->InformHostOfParamChange(paramIdx, param->GetNormalized());
  mOwner->SendParameterValueFromDelegate(paramIdx, param->Value(), false);
  mOwner->OnParamChange(paramIdx, kUI, -1);
}

void CMUndoRedo::ApplyStep(int step, bool after)
{
  const auto s = static_cast<size_t>(step);
  mBusy = true;
  ApplyParamValue(mParamA[s], after ? mAfterA[s] : mBeforeA[s]);
  ApplyParamValue(mParamB[s], after ? mAfterB[s] : mBeforeB[s]);
  mBusy = false;
}

void CMUndoRedo::Undo(bool clearInstead)
{
  if (clearInstead)
  {
    ClearUndoHistory();
    return;
  }
  TakeClearRequest();
  if (!CanUndo()) return;
  ApplyStep(mPos - 1, false);
  --mPos;
}

void CMUndoRedo::Redo(bool clearInstead)
{
  if (clearInstead)
  {
    ClearUndoHistory();
    return;
  }
  TakeClearRequest();
  if (!CanRedo()) return;
  ApplyStep(mPos, true);
  ++mPos;
}
