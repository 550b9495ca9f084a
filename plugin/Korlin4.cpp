#include "plugin/Korlin4.h"

#include <mutex>

#include "platform/formats/ModuleConfig.h"
#include "platform/igraphics/IGraphicsFactory.h"
#include "plugin/EditorLink.h"
#include "services/HostId.h"
#include "services/XMLPreset.h"

Korlin4::Korlin4(const InstanceInfo& info)
  : IPlugWrapperBase(MakeKorlinConfig(), info), IPlugProcessor(MakeKorlinConfig(), info)
{
  mCachedSampleRate = GetSampleRate();
  mTotalLatency = GetLatency();
  mCachedBlockSize = GetBlockSize();
  mNumInputChannels = NInChannels();
  mNumOutputChannels = NOutChannels();
  mMeterRefreshRate = 60.0;
  mGUIWidth = kEditorWidth;
  mGUIHeight = kEditorHeight;
  mAboutRequested = false;
  mUpdateCheckRequested = false;

  IMPlugPaths::mOwner = this;
  InitPluginPaths(GetAPI());
  if (GetPluginIniInt("GUI", "HasUI", 1) == 0)
    SetHasUI(false);
  InitMemberDefaults();
  InitDSP();
  InitParams();
  mPresetStore.MakeFactoryPresets(*this);
  SetUndoOwner(this);
  SetMaxUndoSteps(kMaxUndoSteps);
  if (IXMLPreset::LoadDefaultPresetXML(*this, mFormatDataPath.Get()))
    OnParamReset(kPresetRecall); // the engine's mirrors follow the loaded values; a bad file changes nothing

  mGUIScale = GetParam(kGUIScale)->Value();
  mGUIWidth = GetParam(kGUIWidth)->Int();
  mGUIHeight = GetParam(kGUIHeight)->Int();

  // A build of the core alone has no editor to make or lay out.
  if (!KorlinEditorLink())
  {
    SetHasUI(false);
    return;
  }
  mMakeGraphicsFunc = [this]() {
    // The editor itself keeps every resize, whoever asks for it, within the plug-in's size range.
    EditorSizeLimits limits;
    GetEditorSizeLimits(limits.minWidth, limits.maxWidth, limits.minHeight, limits.maxHeight);
    return MakeGraphics(*this, mGUIWidth, mGUIHeight, static_cast<int>(mMeterRefreshRate),
                        static_cast<float>(mGUIScale), limits);
  };
  mLayoutFunc = [this](IGraphics* pGraphics) { LayoutUI(pGraphics); };
}

Korlin4::~Korlin4()
{
  // Its thread calls into the members below: it ends before any of them goes away.
  mWorker.Stop();
}

int Korlin4::LookUpHostId(const char* hostName) const { return LookUpHost(hostName); }

const char* Korlin4::GetHostDisplayText(int hostId) const { return GetHostDisplayName(hostId); }

IParam* Korlin4::GetExtraParam(int index) const
{
  if (mExtraParamBase < 0 || index < mExtraParamBase)
    return nullptr;
  return mExtraParams.Get(index - mExtraParamBase);
}

Korlin4* MakePlug(const InstanceInfo& info) noexcept
{
  // Hosts may create instances from several threads; constructions are serialised. The scoped lock is left on
  // every path, and a constructor that throws yields null instead of an exception across the module boundary.
  static std::mutex factoryLock;
  try
  {
    std::lock_guard<std::mutex> lock(factoryLock);
    return new Korlin4(info);
  }
  catch (...)
  {
    return nullptr;
  }
}

IPlugWrapperBase* CreatePlugInstance(const InstanceInfo& info) noexcept { return MakePlug(info); }

const ModuleDescription& GetModuleDescription()
{
  static const ModuleDescription description{kKorlinPluginName,
                                             kKorlinMfrName,
                                             kKorlinVersionStr,
                                             kKorlinVersion,
                                             kKorlinUniqueID,
                                             kKorlinMfrID,
                                             kKorlinChannelIO,
                                             kNumParams,
                                             true,
                                             kKorlinVST3Category,
                                             kKorlinVST3SubCategories,
                                             kKorlinAAXEffectID,
                                             "https://www.quarvelund.example",
                                             "support@quarvelund.example"};
  return description;
}
