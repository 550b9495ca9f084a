#pragma once

#include "platform/formats/IPlugFormatInstance.h"

// A VST3 instance: one component that reports parameter edits as edits and latency through a component restart.
class IPlugVST3 : public IPlugFormatInstance
{
public:
  explicit IPlugVST3(const KorlinHost* host) : IPlugFormatInstance(kAPIVST3, host) {}

  void InformHostOfAllParamChanges() override;
  void InformHostOfLatency(int latencySamples) override;
};
