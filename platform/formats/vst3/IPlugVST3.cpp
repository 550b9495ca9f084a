#include "platform/formats/vst3/IPlugVST3.h"

#include <cstring>
#include <mutex>

#include "platform/formats/ModuleConfig.h"

void IPlugVST3::InformHostOfAllParamChanges()
{
  IPlugWrapperBase* plug = GetPlug();
  if (!plug)
    return;
  for (int i = 0; i < plug->NParams(); ++i)
    InformHostOfParamChange(i, plug->GetParam(i)->GetNormalized());
}

void IPlugVST3::InformHostOfLatency(int latencySamples)
{
  Notify(kKorlinEventRestartComponent, kKorlinRestartLatency, latencySamples);
}

bool IPlugVST3::InitializeComponent()
{
  IPlugWrapperBase* plug = GetPlug();
  if (!plug)
    return false;
  IPlugProcessor* processor = plug->GetProcessor();
  mBusSetup = std::make_unique<IPlugVST3ProcessorBase>(
    IPlugVST3ProcessorBase::ConfigsFromChannelIO(plug->GetChannelIOStr()), [plug] { return plug->GetHost(); },
    [processor] {
      if (processor)
        processor->SetChannelConnections(0, 0);
    });
  mComponent = std::make_unique<KorlinVST3Component>(*mBusSetup);
  return mComponent->initialize(nullptr) == Steinberg::kResultOk;
}

namespace
{
// The class id: "KRL4" "VST3" "PROC", then the manufacturer and product codes.
void MakeClassId(unsigned char cid[16])
{
  const ModuleDescription& d = GetModuleDescription();
  const unsigned char prefix[8] = {'K', 'R', 'L', '4', 'V', 'S', 'T', '3'};
  std::memcpy(cid, prefix, 8);
  for (int i = 0; i < 4; ++i)
  {
    cid[8 + i] = static_cast<unsigned char>((static_cast<unsigned>(d.mfrID) >> (24 - 8 * i)) & 0xFF);
    cid[12 + i] = static_cast<unsigned char>((static_cast<unsigned>(d.uniqueID) >> (24 - 8 * i)) & 0xFF);
  }
}

int32_t CountClasses() { return 1; }

int32_t GetClassInfo(int32_t index, KorlinVST3ClassInfo* info)
{
  if (index != 0 || !info)
    return 0;
  const ModuleDescription& d = GetModuleDescription();
  *info = KorlinVST3ClassInfo{};
  MakeClassId(info->cid);
  CopyField(info->category, sizeof(info->category), d.vst3Category);
  CopyField(info->name, sizeof(info->name), d.pluginName);
  CopyField(info->subCategories, sizeof(info->subCategories), d.vst3SubCategories);
  CopyField(info->vendor, sizeof(info->vendor), d.mfrName);
  CopyField(info->version, sizeof(info->version), d.versionStr);
  info->cardinality = 0x7FFFFFFF; // many instances
  return 1;
}

KorlinInstance* CreateInstance(const unsigned char cid[16], const KorlinHost* host)
{
  unsigned char own[16];
  MakeClassId(own);
  if (!cid || std::memcmp(cid, own, 16) != 0)
    return nullptr;
  try
  {
    auto* instance = new IPlugVST3(host);
    if (!instance->IPlugFormatInstance::Create() || !instance->InitializeComponent())
    {
      delete instance;
      return nullptr;
    }
    return instance->GetABI();
  }
  catch (...)
  {
    return nullptr;
  }
}

KorlinVST3Factory MakeFactory()
{
  const ModuleDescription& d = GetModuleDescription();
  KorlinVST3Factory factory{};
  factory.abiVersion = KORLIN_ABI_VERSION;
  CopyField(factory.vendor, sizeof(factory.vendor), d.mfrName);
  CopyField(factory.url, sizeof(factory.url), d.url);
  CopyField(factory.email, sizeof(factory.email), d.email);
  factory.countClasses = CountClasses;
  factory.getClassInfo = GetClassInfo;
  factory.createInstance = CreateInstance;
  return factory;
}
} // namespace

extern "C"
{
KORLIN_EXPORT const KorlinVST3Factory* GetPluginFactory(void)
{
  static const KorlinVST3Factory factory = MakeFactory();
  return &factory;
}

KORLIN_EXPORT int32_t InitDll(void) { return 1; }

KORLIN_EXPORT int32_t ExitDll(void) { return 1; }
}
