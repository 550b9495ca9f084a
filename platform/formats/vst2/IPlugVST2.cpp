#include "platform/formats/vst2/IPlugVST2.h"

#include "platform/formats/ModuleConfig.h"

IPlugVST2::IPlugVST2(const KorlinHost* host) : IPlugFormatInstance(kAPIVST2, host) {}

KorlinVST2Effect* IPlugVST2::Create(const KorlinHost* host) noexcept
{
  try
  {
    auto* instance = new IPlugVST2(host);
    if (!instance->IPlugFormatInstance::Create())
    {
      delete instance;
      return nullptr;
    }
    instance->FillEffect();
    return instance->GetEffect();
  }
  catch (...)
  {
    return nullptr;
  }
}

void IPlugVST2::FillEffect()
{
  const ModuleDescription& d = GetModuleDescription();
  IPlugWrapperBase* plug = GetPlug();
  IPlugProcessor* processor = plug->GetProcessor();
  mEffect.magic = KORLIN_VST2_MAGIC;
  mEffect.numPrograms = plug->NHostPresets();
  mEffect.numParams = plug->NParams();
  mEffect.numInputs = processor ? processor->NInChannels() : 0;
  mEffect.numOutputs = processor ? processor->NOutChannels() : 0;
  mEffect.flags = kKorlinVST2ProgramChunks | (plug->HasUI() ? kKorlinVST2HasEditor : 0);
  mEffect.initialDelay = processor ? processor->GetLatency() : 0;
  mEffect.uniqueID = d.uniqueID;
  mEffect.version = d.version;
  CopyField(mEffect.effectName, sizeof(mEffect.effectName), d.pluginName);
  CopyField(mEffect.vendor, sizeof(mEffect.vendor), d.mfrName);
  CopyField(mEffect.product, sizeof(mEffect.product), d.pluginName);
  mEffect.instance = GetABI();
}

void IPlugVST2::InformHostOfAllParamChanges() { Notify(kKorlinEventUpdateDisplay, 0, 0.0); }

void IPlugVST2::InformHostOfLatency(int latencySamples)
{
  mEffect.initialDelay = latencySamples;
  Notify(kKorlinEventIOChanged, 0, latencySamples);
}

extern "C"
{
KORLIN_EXPORT KorlinVST2Effect* VSTPluginMain(const KorlinHost* host) { return IPlugVST2::Create(host); }

// Older hosts look for the entry under the name "main".
KORLIN_EXPORT KorlinVST2Effect* VSTPluginMainLegacy(const KorlinHost* host) __asm__("main");
KORLIN_EXPORT KorlinVST2Effect* VSTPluginMainLegacy(const KorlinHost* host) { return IPlugVST2::Create(host); }
}
