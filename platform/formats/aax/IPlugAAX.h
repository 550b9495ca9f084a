#pragma once

#include "platform/formats/IPlugFormatInstance.h"

// An AAX instance: parameter ids "1" to the parameter count; latency and edits reported through the AAX events.
class IPlugAAX : public IPlugFormatInstance
{
public:
  explicit IPlugAAX(const KorlinHost* host) : IPlugFormatInstance(kAPIAAX, host) {}
  ~IPlugAAX() override { DetachFromIdleDriver(); }

  // The create-parameters callback: creates the plug-in (MakePlug) and returns its interface, or null.
  static KorlinInstance* Create(const KorlinHost* host) noexcept;

  void GetParamId(int paramIdx, char* id, int size) const override;
  void InformHostOfAllParamChanges() override;
  void InformHostOfLatency(int latencySamples) override;
};
