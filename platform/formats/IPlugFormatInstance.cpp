/*
 * Implements the module's C interface for one plug-in instance: the constructor fills a
 * KorlinInstance table of function pointers whose impl field points back at the
 * IPlugFormatInstance, and each entry recovers that instance through FromABI before forwarding to
 * the plug-in wrapper. When the instance or plug-in is missing, an entry returns 0, -1 or 0.0, or
 * does nothing. Setup, parameter setting, state, presets, capture and idle catch every exception
 * and report failure instead. Plug-in reports reach the host through Notify. A module-wide
 * instance count decides whether the transform tables may be freed at unload.
 */
#include "platform/formats/IPlugFormatInstance.h"

#include <cstdlib>
#include <cstring>

#include "platform/fft/FftCore.h"

// Raised in the constructor and lowered in the destructor; ReleaseModuleResources and
// ACFCanUnloadNow read it.
std::atomic<int> IPlugFormatInstance::sLiveInstances{0};

void ReleaseModuleResources() noexcept
{
  // With an instance alive (a host that exits without closing it) the tables may still be in use: they stay.
  if (IPlugFormatInstance::LiveInstances() == 0) fftcore::ReleaseTables();
}

namespace
{
// Runs when the module is unloaded (and at process exit): a host that loads and unloads the module again and again
// gets back what each load built.
struct ReleaseAtUnload
{
  // The destructor of this static object is what runs ReleaseModuleResources at unload.
  ~ReleaseAtUnload() { ReleaseModuleResources(); }
} sReleaseAtUnload;
} // namespace

// Copies at most size - 1 bytes and always terminates; a null text gives an empty field. For
// example, size 8 and "VST3-long" give "VST3-lo".
void CopyField(char* dst, int size, const char* text)
{
  // A null field or a size of zero or less leaves nothing written.
  if (!dst || size <= 0)
    return;
  std::strncpy(dst, text ? text : "", static_cast<size_t>(size) - 1);
  dst[size - 1] = '\0';
}

namespace
{
// Null when self is null, its abiVersion differs from KORLIN_ABI_VERSION, or Create has not made
// the plug-in.
IPlugWrapperBase* PlugOf(KorlinInstance* self)
{
  IPlugFormatInstance* instance = IPlugFormatInstance::FromABI(self);
  return instance ? instance->GetPlug() : nullptr;
}

// The destructor detaches from the idle driver, closes the UI and deletes the plug-in; a foreign
// table gives nullptr, and deleting that does nothing.
void AbiDestroy(KorlinInstance* self) { delete IPlugFormatInstance::FromABI(self); }

int32_t AbiGetPluginInfo(KorlinInstance* self, KorlinPluginInfo* info)
{
  IPlugWrapperBase* plug = PlugOf(self);
  if (!plug || !info)
    return 0;
  *info = KorlinPluginInfo{};
  // The struct was zeroed first, so every field not written below reads as zero, and each string
  // is cut to its field's size.
  CopyField(info->pluginName, sizeof(info->pluginName), plug->GetPluginName());
  CopyField(info->productName, sizeof(info->productName), plug->GetProductName());
  CopyField(info->mfrName, sizeof(info->mfrName), plug->GetMfrName());
  CopyField(info->apiName, sizeof(info->apiName), plug->GetAPIName());
  WDL_String version;
  plug->GetPluginVersionStr(version);
  CopyField(info->versionStr, sizeof(info->versionStr), version.Get());
  info->version = plug->GetPluginVersion();
  info->uniqueID = plug->GetUniqueID();
  info->mfrID = plug->GetMfrID();
  CopyField(info->channelIO, sizeof(info->channelIO), plug->GetChannelIOStr());
  info->hasEditor = plug->HasUI() ? 1 : 0;
  info->editorWidth = plug->GetEditorWidth();
  info->editorHeight = plug->GetEditorHeight();
  // The limits start at 0, so any the plug-in does not write are reported as 0.
  int minW = 0, maxW = 0, minH = 0, maxH = 0;
  plug->GetEditorSizeLimits(minW, maxW, minH, maxH);
  info->minWidth = minW;
  info->maxWidth = maxW;
  info->minHeight = minH;
  info->maxHeight = maxH;
  info->hostResize = plug->GetHostResizeEnabled() ? 1 : 0;
  info->stateChunks = plug->DoesStateChunks() ? 1 : 0;
  // hostId is stored first because the display name is looked up from it.
  info->hostId = plug->GetHost();
  CopyField(info->hostDisplayName, sizeof(info->hostDisplayName), plug->GetHostDisplayText(info->hostId));
  return 1;
}

int32_t AbiSetup(KorlinInstance* self, double sampleRate, int32_t maxBlockSize, int32_t numInputs, int32_t numOutputs)
{
  IPlugWrapperBase* plug = PlugOf(self);
  try
  {
    // A missing plug-in fails through the short-circuit before HostSetup runs.
    return plug && plug->HostSetup(sampleRate, maxBlockSize, numInputs, numOutputs) ? 1 : 0;
  }
  catch (...)
  {
    return 0;
  }
}

void AbiProcess(KorlinInstance* self, const float* const* inputs, int32_t numInputs, float* const* outputs,
                int32_t numOutputs, int32_t numFrames)
{
  if (IPlugWrapperBase* plug = PlugOf(self))
    plug->HostProcess(inputs, numInputs, outputs, numOutputs, numFrames);
}

void AbiSetProcessFlags(KorlinInstance* self, int32_t bypassed, int32_t offline)
{
  // The flags are only passed on when the plug-in has a processor; any nonzero value counts as
  // true.
  if (IPlugWrapperBase* plug = PlugOf(self))
    if (IPlugProcessor* processor = plug->GetProcessor())
    {
      processor->SetBypassed(bypassed != 0);
      processor->SetRenderingOffline(offline != 0);
    }
}

int32_t AbiGetLatency(KorlinInstance* self)
{
  IPlugWrapperBase* plug = PlugOf(self);
  IPlugProcessor* processor = plug ? plug->GetProcessor() : nullptr;
  return processor ? processor->GetLatency() : 0;
}

int32_t AbiGetMeters(KorlinInstance* self, double* values, int32_t count)
{
  IPlugWrapperBase* plug = PlugOf(self);
  // Requires a buffer and a positive count; the return value is the plug-in's own count of
  // readings written.
  return plug && values && count > 0 ? plug->GetMeterReadings(values, count) : 0;
}

int32_t AbiGetParamCount(KorlinInstance* self)
{
  IPlugWrapperBase* plug = PlugOf(self);
  return plug ? plug->NParams() : 0;
}

int32_t AbiGetParamInfo(KorlinInstance* self, int32_t index, KorlinParamInfo* info)
{
  // Uses the instance itself because GetParamId is virtual: AAX, for example, reports index + 1 as
  // the id.
  IPlugFormatInstance* instance = IPlugFormatInstance::FromABI(self);
  IPlugWrapperBase* plug = instance ? instance->GetPlug() : nullptr;
  const IParam* param = plug ? plug->GetParam(index) : nullptr;
  if (!param || !info)
    return 0;
  *info = KorlinParamInfo{};
  info->index = index;
  instance->GetParamId(index, info->id, sizeof(info->id));
  CopyField(info->name, sizeof(info->name), param->GetName());
  CopyField(info->label, sizeof(info->label), param->GetLabel());
  CopyField(info->group, sizeof(info->group), param->GetGroup());
  info->type = param->Type();
  info->flags = param->GetFlags();
  // Only kShapeExponential reports 1; every other shape reports 0.
  info->exponential = param->GetShape() == IParam::kShapeExponential ? 1 : 0;
  info->numTexts = param->NDisplayTexts();
  info->minValue = param->GetMin();
  info->maxValue = param->GetMax();
  info->defaultValue = param->GetDefault();
  info->step = param->GetStep();
  return 1;
}

double AbiGetParam(KorlinInstance* self, int32_t index)
{
  IPlugWrapperBase* plug = PlugOf(self);
  const IParam* param = plug ? plug->GetParam(index) : nullptr;
  return param ? param->GetNormalized() : 0.0;
}

void AbiSetParam(KorlinInstance* self, int32_t index, double normalized)
{
  IPlugWrapperBase* plug = PlugOf(self);
  // The range test also rejects NaN, since every comparison with NaN is false.
  if (!plug || !plug->GetParam(index) || !(normalized >= 0.0 && normalized <= 1.0))
    return;
  try
  {
    // An exception is swallowed, and the host learns nothing of it.
    plug->HostSetParameter(index, normalized);
  }
  catch (...)
  {
  }
}

int32_t AbiGetParamDisplay(KorlinInstance* self, int32_t index, double normalized, int32_t withLabel, char* text,
                           int32_t size)
{
  IPlugWrapperBase* plug = PlugOf(self);
  const IParam* param = plug ? plug->GetParam(index) : nullptr;
  if (!param || !text || size <= 0)
    return -1;
  WDL_String display;
  param->GetDisplay(normalized, true, display);
  // The label is appended only when asked for, when it is not empty, and when the value has no
  // display text of its own. For example, "-6.0" with the label "dB" becomes "-6.0 dB".
  if (withLabel && param->GetLabel()[0] && !param->GetDisplayText(param->FromNormalized(normalized)))
  {
    display.Append(" ");
    display.Append(param->GetLabel());
  }
  CopyField(text, size, display.Get());
  // The length after truncation, at most size - 1.
  return static_cast<int32_t>(std::strlen(text));
}

int32_t AbiGetState(KorlinInstance* self, void** data, int32_t* size)
{
  IPlugWrapperBase* plug = PlugOf(self);
  if (!plug || !data || !size)
    return 0;
  *data = nullptr;
  *size = 0;
  try
  {
    IByteChunk chunk;
    if (!plug->HostGetState(chunk))
      return 0;
    // At least one byte is allocated, so an empty state still gives a non-null buffer, with *size
    // 0, for freeBuffer to release.
    void* copy = std::malloc(chunk.Size() > 0 ? static_cast<size_t>(chunk.Size()) : 1);
    if (!copy)
      return 0;
    if (chunk.Size() > 0)
      std::memcpy(copy, chunk.GetData(), static_cast<size_t>(chunk.Size()));
    *data = copy;
    *size = chunk.Size();
    return 1;
  }
  catch (...)
  {
    return 0;
  }
}

// Pairs with the malloc in AbiGetState.
void AbiFreeBuffer(void* data) { std::free(data); }

int32_t AbiSetState(KorlinInstance* self, const void* data, int32_t size)
{
  IPlugWrapperBase* plug = PlugOf(self);
  // The size is checked before a byte is read: a state larger than any the plug-in writes is refused at once.
  if (!plug || (!data && size != 0) || size < 0 || size > kMaxHostStateBytes) return 0;
  try
  {
    // Data may be null only when size is 0; the chunk holds its own copy of the bytes.
    IByteChunk chunk;
    chunk.PutBytes(data, size);
    return plug->HostSetState(chunk) ? 1 : 0;
  }
  catch (...)
  {
    return 0;
  }
}

int32_t AbiGetPresetCount(KorlinInstance* self)
{
  IPlugWrapperBase* plug = PlugOf(self);
  return plug ? plug->NHostPresets() : 0;
}

int32_t AbiGetPresetName(KorlinInstance* self, int32_t index, char* name, int32_t size)
{
  IPlugWrapperBase* plug = PlugOf(self);
  const char* presetName = plug ? plug->GetHostPresetName(index) : nullptr;
  if (!presetName)
    return 0;
  // A null name buffer is ignored by CopyField, and the call still returns 1.
  CopyField(name, size, presetName);
  return 1;
}

int32_t AbiLoadPreset(KorlinInstance* self, int32_t index)
{
  IPlugWrapperBase* plug = PlugOf(self);
  try
  {
    return plug && plug->LoadHostPreset(index) ? 1 : 0;
  }
  catch (...)
  {
    return 0;
  }
}

int32_t AbiCaptureReference(KorlinInstance* self, const char* audioPath, char* message, int32_t size)
{
  IPlugWrapperBase* plug = PlugOf(self);
  if (!plug || !audioPath)
    return 0;
  try
  {
    WDL_String text;
    const bool ok = plug->CaptureReferenceFromFile(audioPath, text);
    // The message is written whether or not the capture succeeded; after an exception it is left
    // as it was.
    if (message && size > 0)
      CopyField(message, size, text.Get());
    return ok ? 1 : 0;
  }
  catch (...)
  {
    return 0;
  }
}

int32_t AbiLoadPresetFile(KorlinInstance* self, const char* path, char* message, int32_t size)
{
  IPlugWrapperBase* plug = PlugOf(self);
  if (!plug || !path)
    return 0;
  try
  {
    WDL_String reason;
    const bool ok = plug->LoadPresetFile(path, reason);
    // Success empties the message; failure copies the plug-in's reason into it.
    if (message && size > 0) CopyField(message, size, ok ? "" : reason.Get());
    return ok ? 1 : 0;
  }
  catch (...)
  {
    return 0;
  }
}

void AbiIdle(KorlinInstance* self)
{
  if (IPlugFormatInstance* instance = IPlugFormatInstance::FromABI(self)) instance->HostIdle();
}
} // namespace

// Without a host the KorlinHost stays zeroed, so notify is null and Notify does nothing.
IPlugFormatInstance::IPlugFormatInstance(EAPI api, const KorlinHost* host) : mAPI(api)
{
  if (host)
  {
    mHost = *host;
    // The name is copied into mHostName, and mHost.name points at that copy, so the host's own
    // string is not needed after this call.
    mHostName = host->name ? host->name : "";
    mHost.name = mHostName.c_str();
  }
  mABI.abiVersion = KORLIN_ABI_VERSION;
  // FromABI casts impl back to this instance.
  mABI.impl = this;
  mABI.destroy = AbiDestroy;
  mABI.getPluginInfo = AbiGetPluginInfo;
  mABI.setup = AbiSetup;
  mABI.process = AbiProcess;
  mABI.setProcessFlags = AbiSetProcessFlags;
  mABI.getLatency = AbiGetLatency;
  mABI.getParamCount = AbiGetParamCount;
  mABI.getParamInfo = AbiGetParamInfo;
  mABI.getParam = AbiGetParam;
  mABI.setParam = AbiSetParam;
  mABI.getParamDisplay = AbiGetParamDisplay;
  mABI.getState = AbiGetState;
  mABI.freeBuffer = AbiFreeBuffer;
  mABI.setState = AbiSetState;
  mABI.getPresetCount = AbiGetPresetCount;
  mABI.getPresetName = AbiGetPresetName;
  mABI.loadPreset = AbiLoadPreset;
  mABI.idle = AbiIdle;
  mABI.getMeters = AbiGetMeters;
  mABI.captureReference = AbiCaptureReference;
  mABI.loadPresetFile = AbiLoadPresetFile;
  SetEditorEntries(mABI);
  ++sLiveInstances;
}

// Detaching comes first, so no idle tick can reach the plug-in while it is being deleted; the UI
// is closed before the plug-in goes.
IPlugFormatInstance::~IPlugFormatInstance()
{
  DetachFromIdleDriver();
  if (mPlug)
  {
    mPlug->CloseUI();
    delete mPlug;
  }
  --sLiveInstances;
}

IPlugFormatInstance* IPlugFormatInstance::FromABI(KorlinInstance* abi)
{
  // A table from another ABI version yields null, and every entry then returns its failure value.
  return abi && abi->abiVersion == KORLIN_ABI_VERSION ? static_cast<IPlugFormatInstance*>(abi->impl) : nullptr;
}

bool IPlugFormatInstance::Create(bool tellHost)
{
  // The plug-in gets this instance as its host interface, so its reports come back through Notify.
  mPlug = MakePlugInstance(InstanceInfo{mAPI, this});
  if (!mPlug)
    return false;
  if (!tellHost)
    return true;
  try
  {
    // A failure here is swallowed; Create still returns true because the plug-in exists.
    mPlug->SetHost(mHostName.c_str(), mHost.version);
  }
  catch (...)
  {
  }
  return true;
}

void IPlugFormatInstance::GetParamId(int paramIdx, char* id, int size) const
{
  WDL_String text;
  // The base id is the decimal index, so index 5 gives "5".
  text.SetFormatted(16, "%d", paramIdx);
  CopyField(id, size, text.Get());
}

void IPlugFormatInstance::Notify(int event, int index, double value) const
{
  // notify may be null, and then the report is dropped.
  if (mHost.notify)
    mHost.notify(mHost.context, event, index, value);
}

void IPlugFormatInstance::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
  Notify(kKorlinEventParamChanged, paramIdx, normalizedValue);
}

void IPlugFormatInstance::BeginInformHostOfParamChange(int paramIdx) { Notify(kKorlinEventBeginEdit, paramIdx, 0.0); }

void IPlugFormatInstance::EndInformHostOfParamChange(int paramIdx) { Notify(kKorlinEventEndEdit, paramIdx, 0.0); }

void IPlugFormatInstance::AttachToIdleDriver()
{
  // exchange makes repeated calls attach only once; without a plug-in nothing is attached.
  if (mPlug && !mOnIdleDriver.exchange(true)) IdleDriver::Get().Attach(*this);
}

void IPlugFormatInstance::DetachFromIdleDriver()
{
  // Only an attached instance is detached, so a second call does nothing.
  if (mOnIdleDriver.exchange(false)) IdleDriver::Get().Detach(*this);
}

std::unique_lock<std::recursive_mutex> IPlugFormatInstance::LockHostNotify(bool wait)
{
  std::unique_lock<std::recursive_mutex> lock(mHostNotifyLock, std::defer_lock);
  // When wait is false, a failed try_lock returns a lock that does not own the mutex; the caller
  // must check owns_lock.
  if (wait)
    lock.lock();
  else
    static_cast<void>(lock.try_lock());
  return lock;
}

void IPlugFormatInstance::FrameworkIdleTick() noexcept
{
  try
  {
    // Reports go to the host only when OnFrameworkIdle returns true, without waiting on a send
    // another thread is making.
    if (mPlug && mPlug->OnFrameworkIdle()) SendPendingToHost(false);
  }
  catch (...)
  {
  }
}

void IPlugFormatInstance::HostIdle()
{
  if (!mPlug) return;
  try
  {
    // The timer fires on the host's thread, then pending reports are sent, waiting for any send
    // already in progress.
    mPlug->OnHostIdle();
    SendPendingToHost(true);
  }
  catch (...)
  {
  }
}
