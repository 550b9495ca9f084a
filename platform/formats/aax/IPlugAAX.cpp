#include "platform/formats/aax/IPlugAAX.h"

#include <vector>

#include "platform/formats/ModuleConfig.h"

KorlinInstance* IPlugAAX::Create(const KorlinHost* host) noexcept
{
  try
  {
    auto* instance = new IPlugAAX(host);
    if (!instance->IPlugFormatInstance::Create())
    {
      delete instance;
      return nullptr;
    }
    // The host hears of the plug-in through its notify callback from any thread: the idle thread may tick at once.
    instance->AttachToIdleDriver();
    return instance->GetABI();
  }
  catch (...)
  {
    return nullptr;
  }
}

void IPlugAAX::GetParamId(int paramIdx, char* id, int size) const
{
  WDL_String text;
  text.SetFormatted(16, "%d", paramIdx + 1);
  CopyField(id, size, text.Get());
}

void IPlugAAX::InformHostOfAllParamChanges()
{
  IPlugWrapperBase* plug = GetPlug();
  if (!plug)
    return;
  for (int i = 0; i < plug->NParams(); ++i)
    InformHostOfParamChange(i, plug->GetParam(i)->GetNormalized());
}

void IPlugAAX::InformHostOfLatency(int latencySamples) { Notify(kKorlinEventLatencyChanged, 0, latencySamples); }

namespace
{
std::vector<KorlinAAXEffect> MakeEffects()
{
  const ModuleDescription& d = GetModuleDescription();
  std::vector<KorlinAAXEffect> effects;
  int configIdx = 0;
  for (const auto& [in, out] : IPlugProcessor::ParseChannelIO(d.channelIOStr))
  {
    KorlinAAXEffect effect{};
    CopyField(effect.effectID, sizeof(effect.effectID), d.aaxEffectID);
    CopyField(effect.name, sizeof(effect.name), d.pluginName);
    CopyField(effect.mfrName, sizeof(effect.mfrName), d.mfrName);
    effect.mfrID = d.mfrID;
    effect.productID = d.uniqueID;
    effect.pluginID = d.uniqueID + configIdx++;
    effect.numInputs = in;
    effect.numOutputs = out;
    effects.push_back(effect);
  }
  return effects;
}

const std::vector<KorlinAAXEffect>& Effects()
{
  static const std::vector<KorlinAAXEffect> effects = MakeEffects();
  return effects;
}
} // namespace

extern "C"
{
KORLIN_EXPORT int32_t ACFRegisterPlugin(const KorlinAAXDescription** description)
{
  static KorlinAAXDescription desc{KORLIN_ABI_VERSION, static_cast<int32_t>(Effects().size()), Effects().data()};
  if (!description)
    return -1;
  *description = &desc;
  return 0;
}

// Every component of the module is described by ACFRegisterPlugin; nothing more to register.
KORLIN_EXPORT int32_t ACFRegisterComponent(void) { return 0; }

KORLIN_EXPORT int32_t ACFGetClassFactory(int32_t effectIndex, const KorlinHost* host, KorlinInstance** instance)
{
  if (!instance)
    return -1;
  *instance = nullptr;
  if (effectIndex < 0 || effectIndex >= static_cast<int32_t>(Effects().size()))
    return -1;
  *instance = IPlugAAX::Create(host);
  return *instance ? 0 : -1;
}

// 0 when no instance is alive and the module may be unloaded.
KORLIN_EXPORT int32_t ACFCanUnloadNow(void) { return IPlugFormatInstance::LiveInstances() == 0 ? 0 : 1; }

KORLIN_EXPORT int32_t ACFStartup(void) { return 0; }

// Before the module is unloaded: what it built for its instances goes (unless a host left one alive).
KORLIN_EXPORT int32_t ACFShutdown(void)
{
  ReleaseModuleResources();
  return 0;
}

KORLIN_EXPORT int32_t ACFGetSDKVersion(uint64_t* version)
{
  if (!version)
    return -1;
  *version = KORLIN_ABI_VERSION;
  return 0;
}
}
