#include "platform/iplug/IEditorDelegate.h"

IEditorDelegate::IEditorDelegate(int nParams)
{
  for (int i = 0; i < nParams; ++i)
    mParams.Add(new IParam);
}

IEditorDelegate::~IEditorDelegate() { mParams.Empty(true); }

// Out of line on purpose: callers that index with a known-good constant should not see the null branch inlined.
IParam* IEditorDelegate::GetParam(int paramIdx) const { return mParams.Get(paramIdx); }

void IEditorDelegate::OnParamReset(EParamSource source)
{
  for (int i = 0; i < NParams(); ++i)
  {
    OnParamChange(i, source, -1);
    OnParamChangeUI(i, source);
  }
}
