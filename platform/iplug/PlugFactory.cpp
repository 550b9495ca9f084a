#include "platform/iplug/IPlugWrapperBase.h"

// Kept apart from the wrapper base: only the modules and the plug-in's own tests link a plug-in to create.
IPlugWrapperBase* MakePlugInstance(const InstanceInfo& info) noexcept
{
  IPlugWrapperBase* plug = CreatePlugInstance(info);
  if (!plug)
    return nullptr;
  try
  {
    plug->GetProcessor();
    plug->OnParamReset(kReset);
  }
  catch (...)
  {
    delete plug;
    return nullptr;
  }
  return plug;
}
