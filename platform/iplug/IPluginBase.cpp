/*
 * Implements the plug-in base: it copies identity, editor limits and channel text from the config,
 * creates empty preset slots, decodes the packed version number, records the host and stores or
 * restores state. The base state is every parameter value as a double, in index order.
 * ModifyCurrentPreset writes such a state into the current slot, and RestorePreset reads one back;
 * both hold the parameters' lock. UnserializeParams checks every value before it sets any, and
 * StateEnd finds the same end position by arithmetic alone.
 */
#include "platform/iplug/IPluginBase.h"

#include <cmath>
#include <cstdint>
#include <memory>

// A null text in the config becomes an empty string, so the name getters never return null.
IPluginBase::IPluginBase(const Config& config, const InstanceInfo& info)
  : IGEditorDelegate(config.nParams),
    mAPI(info.api),
    mHostInterface(info.host),
    mPluginName(config.pluginName ? config.pluginName : ""),
    mProductName(config.productName ? config.productName : ""),
    mMfrName(config.mfrName ? config.mfrName : ""),
    mChannelIOStr(config.channelIOStr ? config.channelIOStr : ""),
    mVersion(config.vendorVersion),
    mUniqueID(config.uniqueID),
    mMfrID(config.mfrID),
    mHasUI(config.plugHasUI),
    mEditorWidth(config.plugWidth),
    mEditorHeight(config.plugHeight),
    mMinWidth(config.plugMinWidth),
    mMaxWidth(config.plugMaxWidth),
    mMinHeight(config.plugMinHeight),
    mMaxHeight(config.plugMaxHeight),
    mHostResize(config.plugHostResize),
    mStateChunks(config.plugDoesChunks)
{
  for (int i = 0; i < config.nPresets; ++i)
  {
    // The unique_ptr owns the preset until Add has stored it; only then is it released to the
    // list, which deletes its entries on destruction.
    auto preset = std::make_unique<IPreset>();
    mPresets.Add(preset.get());
    preset.release();
  }
}

int IPluginBase::GetPluginVersion(bool decimal) const
{
  if (!decimal)
    return mVersion;
  // The version is packed as 16.8.8 bits: 0x0004040C gives 4 * 10000 + 4 * 100 + 12 = 40412, and
  // "v4.4.12" as text.
  return ((mVersion >> 16) & 0xFFFF) * 10000 + ((mVersion >> 8) & 0xFF) * 100 + (mVersion & 0xFF);
}

void IPluginBase::GetPluginVersionStr(WDL_String& str) const
{
  str.SetFormatted(32, "v%d.%d.%d", (mVersion >> 16) & 0xFFFF, (mVersion >> 8) & 0xFF, mVersion & 0xFF);
}

const char* IPluginBase::GetAPIName() const
{
  switch (mAPI)
  {
  case kAPIVST2:
    return "VST2";
  case kAPIVST3:
    return "VST3";
  case kAPIAAX:
    return "AAX";
  }
  return "";
}

void IPluginBase::GetEditorSizeLimits(int& minW, int& maxW, int& minH, int& maxH) const
{
  minW = mMinWidth;
  maxW = mMaxWidth;
  minH = mMinHeight;
  maxH = mMaxHeight;
}

void IPluginBase::SetHost(const char* hostName, int version)
{
  // The name is written before the release stores, so a reader that sees the new id through an
  // acquire load also sees this name.
  mHostName = hostName ? hostName : "";
  mHostVersion.store(version, std::memory_order_release);
  mHost.store(LookUpHostId(mHostName.c_str()), std::memory_order_release);
}

const char* IPluginBase::GetPresetName(int idx) const
{
  const IPreset* preset = mPresets.Get(idx);
  return preset ? preset->mName : nullptr;
}

void IPluginBase::ModifyCurrentPreset(const char* name)
{
  ScopedLock lock(GetParamsLock());
  IPreset* preset = mPresets.Get(mCurrentPresetIdx);
  if (!preset)
    return;
  IByteChunk chunk;
  // The state is serialized before the slot is cleared, so a failed write leaves the old preset
  // intact.
  if (!SerializeState(chunk))
    return;
  preset->mChunk.Clear();
  preset->mChunk.PutChunk(&chunk);
  preset->mInitialized = true;
  if (name)
    preset->SetName(name);
}

bool IPluginBase::RestorePreset(int idx)
{
  ScopedLock lock(GetParamsLock());
  IPreset* preset = mPresets.Get(idx);
  if (!preset || !preset->mInitialized)
    return false;
  if (UnserializeState(preset->mChunk, 0) < 0)
    return false;
  // The current index moves only after a successful read.
  mCurrentPresetIdx = idx;
  return true;
}

bool IPluginBase::SerializeParams(IByteChunk& chunk) const
{
  for (int i = 0; i < NParams(); ++i)
  {
    const double value = GetParam(i)->Value();
    chunk.Put(&value);
  }
  return true;
}

int IPluginBase::UnserializeParams(const IByteChunk& chunk, int startPos)
{
  // Read everything first: a short or damaged chunk changes nothing.
  std::vector<double> values(static_cast<size_t>(NParams()));
  int pos = startPos;
  for (double& value : values)
  {
    pos = chunk.Get(&value, pos);
    // A non-finite value or a short chunk rejects the whole state, and no parameter is changed.
    if (pos < 0 || !std::isfinite(value))
      return -1;
  }
  ScopedLock lock(GetParamsLock());
  for (int i = 0; i < NParams(); ++i)
    GetParam(i)->Set(values[static_cast<size_t>(i)]);
  return pos;
}

int IPluginBase::StateEnd(const IByteChunk& chunk, int startPos) const
{
  // The arithmetic is done in 64 bits. For example, with 3 parameters and startPos 4 the end is 4
  // + 24 = 28, which is valid only if the chunk holds at least 28 bytes.
  const int64_t end = static_cast<int64_t>(startPos) + static_cast<int64_t>(NParams()) * sizeof(double);
  return startPos >= 0 && end <= chunk.Size() ? static_cast<int>(end) : -1;
}

void IPluginBase::InformHostOfAllParamChanges()
{
  if (mHostInterface)
    mHostInterface->InformHostOfAllParamChanges();
}

namespace
{
thread_local int tRestoreDepth = 0;
} // namespace

IPluginBase::ScopedRestore::ScopedRestore() { ++tRestoreDepth; }

IPluginBase::ScopedRestore::~ScopedRestore() { --tRestoreDepth; }

bool IPluginBase::ScopedRestore::Active() { return tRestoreDepth > 0; }
