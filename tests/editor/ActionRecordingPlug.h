#pragma once
// The plug-in with a record of the action codes that reach it; the actions themselves are not carried out, every
// other parameter change is handled as usual.

#include <algorithm>
#include <vector>

#include "plugin/Korlin4.h"
#include "services/Parameters.h"

struct ActionRecordingPlug : Korlin4
{
  ActionRecordingPlug() : Korlin4(InstanceInfo{kAPIVST3, nullptr}) {}
  void OnParamChange(int paramIdx, EParamSource source, int sampleOffset) override
  {
    if (paramIdx >= kAboutAction)
      actions.push_back(paramIdx);
    else
      Korlin4::OnParamChange(paramIdx, source, sampleOffset);
  }
  int Count(int action) const { return static_cast<int>(std::count(actions.begin(), actions.end(), action)); }
  std::vector<int> actions;
};
