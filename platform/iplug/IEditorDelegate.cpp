#include "platform/iplug/IEditorDelegate.h"

#include <memory>

IEditorDelegate::IEditorDelegate(int nParams)
{
  // The list owns each parameter from the moment it is added, so a throw here or in a derived constructor frees
  // them all.
  for (int i = 0; i < nParams; ++i)
  {
    auto param = std::make_unique<IParam>();
    mParams.Add(param.get());
    param.release();
  }
}

// Out of line on purpose: callers that index with a known-good constant should not see the null branch inlined.
IParam* IEditorDelegate::GetParam(int paramIdx) const { return mParams.Get(paramIdx); }

void IEditorDelegate::OnParamReset(EParamSource source)
{
  ScopedLock lock(mParamsLock);
  for (int i = 0; i < NParams(); ++i)
  {
    OnParamChange(i, source, -1);
    SendParamChangeToUI(i, source);
  }
}
