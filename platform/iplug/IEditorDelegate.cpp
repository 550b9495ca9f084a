#include "platform/iplug/IEditorDelegate.h"

#include <memory>

IEditorDelegate::IEditorDelegate(int nParams)
{
  // The destructor does not run when the constructor throws: free what was made so far.
  try
  {
    for (int i = 0; i < nParams; ++i)
    {
      auto param = std::make_unique<IParam>();
      mParams.Add(param.get());
      param.release();
    }
  }
  catch (...)
  {
    mParams.Empty(true);
    throw;
  }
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
