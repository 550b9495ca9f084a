#pragma once

#include "platform/formats/IPlugFormatInstance.h"

// A VST2 instance with its effect record; latency goes into the record and the host hears of it as an I/O change.
class IPlugVST2 : public IPlugFormatInstance
{
public:
  explicit IPlugVST2(const KorlinHost* host);

  // The entry point's work: creates the instance and fills its effect record; null on failure.
  static KorlinVST2Effect* Create(const KorlinHost* host) noexcept;

  KorlinVST2Effect* GetEffect() { return &mEffect; }
  void InformHostOfAllParamChanges() override;
  void InformHostOfLatency(int latencySamples) override;

private:
  void FillEffect();

  KorlinVST2Effect mEffect{};
};
