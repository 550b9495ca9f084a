#pragma once

#include <memory>

#include "formats/vst3/IPlugVST3ProcessorBase.h"
#include "platform/formats/IPlugFormatInstance.h"

// A VST3 instance: one component that reports parameter edits as edits and latency through a component restart.
class IPlugVST3 : public IPlugFormatInstance
{
public:
  explicit IPlugVST3(const KorlinHost* host) : IPlugFormatInstance(kAPIVST3, host) {}

  void InformHostOfAllParamChanges() override;
  void InformHostOfLatency(int latencySamples) override;

  // After the plug-in exists: the component is initialised and announces its audio buses. False on failure.
  bool InitializeComponent();
  KorlinVST3Component* GetComponent() const { return mComponent.get(); }

private:
  std::unique_ptr<IPlugVST3ProcessorBase> mBusSetup;
  std::unique_ptr<KorlinVST3Component> mComponent;
};
