// The host side of VST3, written from the format's binary interface: loads the module as Linux hosts do
// (ModuleEntry, GetPluginFactory, ModuleExit), makes one instance in Ardour's order, and drives it only through the
// format's interfaces: processing with parameter queues, state through a memory stream, the editor embedded in a
// window of ours and driven by our run loop. What the format has no call for (factory presets, preset files, the
// reference capture, meters, a PNG of the editor) goes through the module's own extension for this host.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

#include "host/TableBackend.h"
#include "host/VST3EditorHost.h"
#include "host/VST3Text.h"
#include "platform/formats/vst3/KorlinHostExtras.h"
#include "platform/formats/vst3/VST3BypassState.h"
#include "platform/formats/vst3/VST3Interfaces.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
std::string Field(const char* text, size_t size)
{
  return std::string(text, strnlen(text, size));
}

void Copy(char* dst, int32_t size, const std::string& text)
{
  if (!dst || size <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

// Host objects live as long as the backend: their reference counts are not needed (Ardour does the same).
template <typename Interface> class HostObject : public Interface
{
public:
  tresult queryInterface(const TUID iid, void** obj) override
  {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (IdEqual(iid, FUnknown::iid) || IdEqual(iid, Interface::iid))
    {
      *obj = static_cast<Interface*>(this);
      return kResultOk;
    }
    return kNoInterface;
  }
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }
};

// A growing memory stream with Ardour's semantics: read reports success with fewer bytes at the end.
class MemoryStream final : public HostObject<IBStream>
{
public:
  MemoryStream() = default;
  MemoryStream(const void* data, size_t size)
      : mData(static_cast<const char*>(data), static_cast<const char*>(data) + size)
  {
  }
  tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override
  {
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    const size_t n = std::min(static_cast<size_t>(numBytes), mData.size() - std::min(mPos, mData.size()));
    if (n > 0) std::memcpy(buffer, mData.data() + mPos, n);
    mPos += n;
    if (numBytesRead) *numBytesRead = static_cast<int32>(n);
    return kResultOk;
  }
  tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override
  {
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    if (mPos + static_cast<size_t>(numBytes) > mData.size()) mData.resize(mPos + static_cast<size_t>(numBytes));
    std::memcpy(mData.data() + mPos, buffer, static_cast<size_t>(numBytes));
    mPos += static_cast<size_t>(numBytes);
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
  }
  tresult seek(int64 pos, int32 mode, int64* result) override
  {
    const int64 base = mode == kIBSeekSet   ? 0
                       : mode == kIBSeekCur ? static_cast<int64>(mPos)
                                            : static_cast<int64>(mData.size());
    if (base + pos < 0) return kInvalidArgument;
    mPos = static_cast<size_t>(base + pos);
    if (result) *result = static_cast<int64>(mPos);
    return kResultOk;
  }
  tresult tell(int64* pos) override
  {
    if (!pos) return kInvalidArgument;
    *pos = static_cast<int64>(mPos);
    return kResultOk;
  }
  const std::vector<char>& Data() const { return mData; }

private:
  std::vector<char> mData;
  size_t mPos = 0;
};

// One parameter's queue in a block.
class ParamQueue final : public HostObject<IParamValueQueue>
{
public:
  ParamID mId = 0;
  std::vector<std::pair<int32, ParamValue>> mPoints;

  ParamID getParameterId() override { return mId; }
  int32 getPointCount() override { return static_cast<int32>(mPoints.size()); }
  tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override
  {
    if (index < 0 || index >= getPointCount()) return kInvalidArgument;
    sampleOffset = mPoints[static_cast<size_t>(index)].first;
    value = mPoints[static_cast<size_t>(index)].second;
    return kResultOk;
  }
  tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override
  {
    mPoints.emplace_back(sampleOffset, value);
    index = getPointCount() - 1;
    return kResultOk;
  }
};

// The changes of one block: at most one queue per parameter.
class ParameterChanges final : public HostObject<IParameterChanges>
{
public:
  int32 getParameterCount() override { return static_cast<int32>(mUsed); }
  IParamValueQueue* getParameterData(int32 index) override
  {
    return index >= 0 && static_cast<size_t>(index) < mUsed ? &mQueues[static_cast<size_t>(index)] : nullptr;
  }
  IParamValueQueue* addParameterData(const ParamID& id, int32& index) override
  {
    for (size_t i = 0; i < mUsed; ++i)
      if (mQueues[i].mId == id)
      {
        index = static_cast<int32>(i);
        return &mQueues[i];
      }
    if (mUsed == mQueues.size()) mQueues.emplace_back();
    ParamQueue& queue = mQueues[mUsed];
    queue.mId = id;
    queue.mPoints.clear();
    index = static_cast<int32>(mUsed++);
    return &queue;
  }
  // A new value at the block start; the last one set before a block wins.
  void Set(ParamID id, ParamValue value)
  {
    int32 index = 0;
    auto* queue = static_cast<ParamQueue*>(addParameterData(id, index));
    queue->mPoints.assign(1, {0, value});
  }
  void Clear() { mUsed = 0; }

private:
  std::vector<ParamQueue> mQueues;
  size_t mUsed = 0;
};

class EventList final : public HostObject<IEventList>
{
public:
  int32 getEventCount() override { return 0; }
  tresult getEvent(int32, Event&) override { return kInvalidArgument; }
  tresult addEvent(Event&) override { return kResultOk; }
};

class HostApplication final : public HostObject<IHostApplication>
{
public:
  std::string mName;
  tresult getName(String128 name) override
  {
    ToString128(mName, name);
    return kResultOk;
  }
  tresult createInstance(TUID, TUID, void** obj) override
  {
    if (obj) *obj = nullptr;
    return kResultFalse;
  }
};

class VST3Backend;

// The component handler. The host's context menus come from the editor's host, which the handler answers for.
class HostHandler final : public IComponentHandler
{
public:
  HostHandler(VST3Backend& backend, VST3EditorHost& editorHost) : mBackend(backend), mEditorHost(editorHost) {}
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }

  tresult beginEdit(ParamID id) override;
  tresult performEdit(ParamID id, ParamValue valueNormalized) override;
  tresult endEdit(ParamID id) override;
  tresult restartComponent(int32 flags) override;

private:
  VST3Backend& mBackend;
  VST3EditorHost& mEditorHost;
};

class VST3Backend final : public TableBackend
{
public:
  VST3Backend() = default;
  ~VST3Backend() override;

  bool Load(const std::string& path, int numChannels, const std::string& hostName, std::string& error) override;
  std::vector<std::string> Describe() const override;
  std::vector<std::string> Events() const override { return mEvents.Lines(); }
  VST3EditorHost* EditorHost() override { return &mEditorHost; }

  void Record(const std::string& line) { mEvents.Add(line); }
  // Ardour queues a plug-in's own edits and re-read values into the next process call.
  void QueueChange(ParamID id, ParamValue value) { mChanges.Set(id, value); }
  void ReReadParameters();
  // A restart the plug-in asked for: on our own thread at once; from a thread of the plug-in's (its idle thread),
  // recorded now and acted on by our thread before its next call into the plug-in, as a host defers such work to
  // its own loop.
  void OnRestart(int32 flags);
  // What a restart from another thread left for our thread. Our thread only.
  void ServeDeferred();

  IComponent* mComponent = nullptr;
  IAudioProcessor* mProcessor = nullptr;
  IEditController* mController = nullptr;
  IKorlinHostExtras* mExtras = nullptr;
  bool mOffline = true;

private:
  void Unload();
  // The process mode is part of the set-up: a change while active sets the processor up again.
  void SetOffline(bool offline);

  // The instance table: every entry the format has goes through its interfaces, the rest through the extension.
  bool Loaded() const override { return mComponent && mProcessor && mController; }
  int32_t GetPluginInfo(KorlinPluginInfo* info) override { return mExtras ? mExtras->getPluginInfo(info) : 0; }
  int32_t Setup(double rate, int32_t maxBlock, int32_t ins, int32_t outs) override;
  void Process(const float* const* inputs, int32_t numInputs, float* const* outputs, int32_t numOutputs,
               int32_t frames) override;
  void SetProcessFlags(int32_t, int32_t offline) override { SetOffline(offline != 0); }
  int32_t GetLatency() override { return mProcessor ? static_cast<int32_t>(mProcessor->getLatencySamples()) : 0; }
  int32_t GetParamCount() override { return mController ? mController->getParameterCount() : 0; }
  int32_t GetParamInfo(int32_t index, KorlinParamInfo* info) override;
  double GetParam(int32_t index) override
  {
    return mController && index >= 0 ? mController->getParamNormalized(static_cast<ParamID>(index)) : 0.0;
  }
  void SetParam(int32_t index, double normalized) override;
  int32_t GetParamDisplay(int32_t index, double normalized, int32_t withLabel, char* text, int32_t size) override;
  int32_t GetState(void** data, int32_t* size) override;
  int32_t SetState(const void* data, int32_t size) override;
  int32_t GetPresetCount() override { return mExtras ? mExtras->getPresetCount() : 0; }
  int32_t GetPresetName(int32_t index, char* name, int32_t size) override
  {
    return mExtras ? mExtras->getPresetName(index, name, size) : 0;
  }
  int32_t LoadPreset(int32_t index) override { return mExtras ? mExtras->loadPreset(index) : 0; }
  void Idle() override
  {
    if (mExtras) mExtras->idle();
    ServeDeferred();
  }
  int32_t RenderEditor(const char* pngPath, int32_t width, int32_t height, double scale) override
  {
    return mExtras ? mExtras->renderEditor(pngPath, width, height, scale) : 0;
  }
  int32_t RenderEditorAfter(const char* pngPath, int32_t width, int32_t height, double scale, void (*whileOpen)(void*),
                            void* context) override
  {
    return mExtras ? mExtras->renderEditorAfter(pngPath, width, height, scale, whileOpen, context) : 0;
  }
  int32_t RunEditor(double seconds, void (*tick)(void*), void* context) override;
  int32_t GetMeters(double* values, int32_t count) override { return mExtras ? mExtras->getMeters(values, count) : 0; }
  int32_t CaptureReference(const char* audioPath, char* message, int32_t size) override
  {
    return mExtras ? mExtras->captureReference(audioPath, message, size) : 0;
  }
  int32_t LoadPresetFile(const char* path, char* message, int32_t size) override
  {
    return mExtras ? mExtras->loadPresetFile(path, message, size) : 0;
  }

  void* mHandle = nullptr;
  IPluginFactory* mFactory = nullptr;
  PClassInfo2 mClass{};
  PFactoryInfo mFactoryInfo{};
  bool mHasClassInfo2 = false;
  HostApplication mHostApp;
  VST3EditorHost mEditorHost{[this](const std::string& line) { Record(line); }};
  HostHandler mHandler{*this, mEditorHost};
  ParameterChanges mChanges;
  ParameterChanges mOutChanges;
  EventList mEventsIn, mEventsOut;
  ProcessContext mContext{};
  bool mActive = false;
  int mChannels = 2;
  double mRate = 0.0;
  int32_t mMaxBlock = 0, mIns = 0, mOuts = 0;
  std::vector<ParamValue> mShadow;                    // the values last read, for kParamValuesChanged
  std::vector<std::pair<UnitID, std::string>> mUnits; // the parameter groups, from IUnitInfo
  HostEventLog mEvents;
  const std::thread::id mOwnThread = std::this_thread::get_id();
  std::atomic<bool> mReReadDeferred{false};
  // The processor, once known, for the latency a restart reports from any thread.
  std::atomic<IAudioProcessor*> mLatencySource{nullptr};
};

tresult HostHandler::queryInterface(const TUID iid, void** obj)
{
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (IdEqual(iid, FUnknown::iid) || IdEqual(iid, IComponentHandler::iid))
    *obj = static_cast<IComponentHandler*>(this);
  else if (IdEqual(iid, IComponentHandler3::iid) && mEditorHost.OffersContextMenus())
    *obj = static_cast<IComponentHandler3*>(&mEditorHost);
  else
    return kNoInterface;
  return kResultOk;
}

tresult HostHandler::beginEdit(ParamID id)
{
  mBackend.Record("begin edit " + std::to_string(id));
  return kResultOk;
}

tresult HostHandler::performEdit(ParamID id, ParamValue valueNormalized)
{
  mBackend.Record("edit " + std::to_string(id));
  mBackend.QueueChange(id, valueNormalized);
  return kResultOk;
}

tresult HostHandler::endEdit(ParamID id)
{
  mBackend.Record("end edit " + std::to_string(id));
  return kResultOk;
}

tresult HostHandler::restartComponent(int32 flags)
{
  mBackend.OnRestart(flags);
  return kResultOk;
}

VST3Backend::~VST3Backend()
{
  Unload();
}

void VST3Backend::Unload()
{
  mEditorHost.Close();
  mEditorHost.SetController(nullptr);
  // Ardour's order: processing off, inactive, no handler, controller terminated, then the component.
  if (mActive && mProcessor && mComponent)
  {
    mProcessor->setProcessing(0);
    mComponent->setActive(0);
    mActive = false;
  }
  if (mController)
  {
    mController->setComponentHandler(nullptr);
    mController->terminate();
    mController->release();
    mController = nullptr;
  }
  if (mExtras)
  {
    mExtras->release();
    mExtras = nullptr;
  }
  if (mProcessor)
  {
    mLatencySource.store(nullptr);
    mProcessor->release();
    mProcessor = nullptr;
  }
  if (mComponent)
  {
    mComponent->terminate();
    mComponent->release();
    mComponent = nullptr;
  }
  if (mFactory)
  {
    mFactory->release();
    mFactory = nullptr;
  }
  if (mHandle)
  {
    if (auto moduleExit = reinterpret_cast<bool (*)()>(dlsym(mHandle, "ModuleExit"))) moduleExit();
    dlclose(mHandle);
    mHandle = nullptr;
  }
}

bool VST3Backend::Load(const std::string& path, int numChannels, const std::string& hostName, std::string& error)
{
  mChannels = numChannels;
  mHostApp.mName = hostName;
  // The module stays mapped after dlclose, as in hosts that never unload a plug-in.
  mHandle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  if (!mHandle)
  {
    const char* why = dlerror();
    error = "cannot open module " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  auto moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(mHandle, "ModuleEntry"));
  auto moduleExit = dlsym(mHandle, "ModuleExit");
  auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(mHandle, "GetPluginFactory"));
  // Linux hosts refuse a module without ModuleEntry and ModuleExit.
  if (!moduleEntry || !moduleExit || !getFactory || !moduleEntry(mHandle))
  {
    error = "not a VST3 module: " + path;
    return false;
  }
  mFactory = getFactory();
  if (!mFactory || mFactory->getFactoryInfo(&mFactoryInfo) != kResultOk)
  {
    error = "the VST3 module gave no plug-in factory";
    return false;
  }
  // The first class of the effect category, as Ardour's scanner takes it.
  int32 index = -1;
  PClassInfo info{};
  for (int32 i = 0; i < mFactory->countClasses() && index < 0; ++i)
    if (mFactory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0)
      index = i;
  if (index < 0)
  {
    error = "the VST3 factory offers no audio effect class";
    return false;
  }
  std::memcpy(mClass.cid, info.cid, 16);
  std::memcpy(mClass.category, info.category, sizeof(info.category));
  std::memcpy(mClass.name, info.name, sizeof(info.name));
  IPluginFactory2* factory2 = nullptr;
  if (mFactory->queryInterface(IPluginFactory2::iid.bytes, reinterpret_cast<void**>(&factory2)) == kResultOk &&
      factory2)
  {
    mHasClassInfo2 = factory2->getClassInfo2(index, &mClass) == kResultOk;
    factory2->release();
  }

  void* obj = nullptr;
  if (mFactory->createInstance(info.cid, IComponent::iid.bytes, &obj) != kResultOk || !obj)
  {
    error = "the module could not create an instance";
    return false;
  }
  mComponent = static_cast<IComponent*>(obj);
  if (mComponent->initialize(&mHostApp) != kResultOk)
  {
    mComponent->release();
    mComponent = nullptr;
    error = "the plug-in refused to initialise";
    return false;
  }
  if (mComponent->queryInterface(IEditController::iid.bytes, &obj) != kResultOk || !obj)
  {
    error = "the plug-in is not a single component (no edit controller)";
    return false;
  }
  mController = static_cast<IEditController*>(obj);
  mEditorHost.SetController(mController);
  // Ardour initialises the controller half of a single component once more and ignores the result.
  mController->initialize(&mHostApp);
  if (mController->setComponentHandler(&mHandler) != kResultOk)
  {
    error = "the plug-in refused the component handler";
    return false;
  }
  if (mComponent->queryInterface(IAudioProcessor::iid.bytes, &obj) != kResultOk || !obj)
  {
    error = "the plug-in has no audio processor";
    return false;
  }
  mProcessor = static_cast<IAudioProcessor*>(obj);
  mLatencySource.store(mProcessor);
  if (mProcessor->canProcessSampleSize(kSample32) != kResultTrue)
  {
    error = "the plug-in cannot process 32-bit samples";
    return false;
  }
  if (mComponent->queryInterface(IKorlinHostExtras::iid.bytes, &obj) == kResultOk)
    mExtras = static_cast<IKorlinHostExtras*>(obj);
  if (mController->queryInterface(IUnitInfo::iid.bytes, &obj) == kResultOk && obj)
  {
    auto* units = static_cast<IUnitInfo*>(obj);
    for (int32 i = 0; i < units->getUnitCount(); ++i)
    {
      UnitInfo unit{};
      if (units->getUnitInfo(i, unit) == kResultOk) mUnits.emplace_back(unit.id, ToUtf8(unit.name, 128));
    }
    units->release();
  }
  // Component state to the controller, as hosts keep the two in step.
  MemoryStream sync;
  if (mComponent->getState(&sync) == kResultOk)
  {
    sync.seek(0, IBStream::kIBSeekSet, nullptr);
    mController->setComponentState(&sync);
  }
  ReReadParameters();
  mChanges.Clear();
  return true;
}

std::vector<std::string> VST3Backend::Describe() const
{
  std::vector<std::string> lines;
  char line[512];
  std::string cid;
  for (char c : mClass.cid)
  {
    std::snprintf(line, sizeof(line), "%02X", static_cast<unsigned char>(c));
    cid += line;
  }
  std::snprintf(line, sizeof(line), "VST3 factory: vendor \"%s\", %d class", Field(mFactoryInfo.vendor, 64).c_str(),
                mFactory ? mFactory->countClasses() : 0);
  lines.emplace_back(line);
  std::snprintf(line, sizeof(line), "class: name \"%s\", category \"%s\", sub-categories \"%s\", version \"%s\"",
                Field(mClass.name, 64).c_str(), Field(mClass.category, 32).c_str(),
                Field(mClass.subCategories, 128).c_str(), Field(mClass.version, 64).c_str());
  lines.emplace_back(line);
  lines.push_back("class id: " + cid + " (ends in \"" + std::string(mClass.cid + 8, 8) + "\")");
  if (mComponent)
  {
    for (BusDirection dir : {Vst::kInput, Vst::kOutput})
      for (int32 i = 0; i < mComponent->getBusCount(kAudio, dir); ++i)
      {
        BusInfo bus{};
        if (mComponent->getBusInfo(kAudio, dir, i, bus) != kResultOk) continue;
        std::snprintf(line, sizeof(line), "%s bus %d: \"%s\", %d channels%s", dir == Vst::kInput ? "input" : "output",
                      i, ToUtf8(bus.name, 128).c_str(), bus.channelCount,
                      (bus.flags & BusInfo::kDefaultActive) ? ", active" : "");
        lines.emplace_back(line);
      }
  }
  return lines;
}

void VST3Backend::OnRestart(int32 flags)
{
  // getLatencySamples is lock-free and may be asked from any thread, as Ardour asks it from its audio thread.
  IAudioProcessor* processor = mLatencySource.load();
  char line[96];
  std::snprintf(line, sizeof(line), "restart component (flags %d, latency %u)", flags,
                processor ? processor->getLatencySamples() : 0u);
  Record(line);
  if (!(flags & kParamValuesChanged)) return;
  if (std::this_thread::get_id() == mOwnThread)
    ReReadParameters();
  else
    mReReadDeferred.store(true);
}

void VST3Backend::ServeDeferred()
{
  if (mReReadDeferred.exchange(false)) ReReadParameters();
}

void VST3Backend::ReReadParameters()
{
  if (!mController) return;
  const int32 count = mController->getParameterCount();
  mShadow.resize(static_cast<size_t>(std::max(count, 0)), -1.0);
  for (int32 i = 0; i < count; ++i)
  {
    const ParamValue value = mController->getParamNormalized(static_cast<ParamID>(i));
    if (value != mShadow[static_cast<size_t>(i)])
    {
      mShadow[static_cast<size_t>(i)] = value;
      QueueChange(static_cast<ParamID>(i), value);
    }
  }
}

int32_t VST3Backend::Setup(double rate, int32_t maxBlock, int32_t ins, int32_t outs)
{
  if (!mProcessor || !mComponent || ins < 0 || outs < 0 || ins > 2 || outs > 2) return 0;
  ServeDeferred();
  // Rate and block size change only while inactive.
  if (mActive)
  {
    mProcessor->setProcessing(0);
    mComponent->setActive(0);
    mActive = false;
  }
  mRate = rate;
  mMaxBlock = maxBlock;
  mIns = ins;
  mOuts = outs;
  ProcessSetup setup{mOffline ? kOffline : kRealtime, kSample32, maxBlock, rate};
  if (mProcessor->setupProcessing(setup) != kResultOk) return 0;
  // Ardour asks for one channel as mono, two as stereo, and keeps whatever the plug-in then answers.
  auto arrangement = [](int32_t channels) {
    return channels == 1 ? SpeakerArr::kMono : channels == 2 ? SpeakerArr::kStereo : SpeakerArr::kEmpty;
  };
  SpeakerArrangement in = arrangement(ins), out = arrangement(outs);
  mComponent->activateBus(kAudio, Vst::kInput, 0, ins > 0);
  mComponent->activateBus(kAudio, Vst::kOutput, 0, outs > 0);
  mProcessor->setBusArrangements(&in, 1, &out, 1);
  mProcessor->getBusArrangement(Vst::kInput, 0, in);
  mProcessor->getBusArrangement(Vst::kOutput, 0, out);
  if (mComponent->setActive(1) != kResultOk) return 0;
  mActive = true;
  mProcessor->setProcessing(1);
  // The changes made before processing reach the processor now, in a block of no samples.
  ProcessData flush{};
  flush.processMode = setup.processMode;
  flush.inputParameterChanges = &mChanges;
  flush.outputParameterChanges = &mOutChanges;
  flush.inputEvents = &mEventsIn;
  flush.outputEvents = &mEventsOut;
  flush.processContext = &mContext;
  mContext.sampleRate = rate;
  mProcessor->process(flush);
  mChanges.Clear();
  return 1;
}

void VST3Backend::SetOffline(bool offline)
{
  const bool changed = offline != mOffline;
  mOffline = offline;
  if (changed && mActive)
    Setup(mRate, mMaxBlock, mIns, mOuts);
}

void VST3Backend::Process(const float* const* inputs, int32_t numInputs, float* const* outputs, int32_t numOutputs,
                          int32_t frames)
{
  if (!mProcessor || !mActive) return;
  ServeDeferred();
  AudioBusBuffers in{}, out{};
  in.numChannels = numInputs;
  in.channelBuffers32 = const_cast<float**>(inputs);
  out.numChannels = numOutputs;
  out.channelBuffers32 = const_cast<float**>(outputs);
  ProcessData data{};
  data.processMode = mOffline ? kOffline : kRealtime;
  data.symbolicSampleSize = kSample32;
  data.numSamples = frames;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &in;
  data.outputs = &out;
  data.inputParameterChanges = &mChanges;
  data.outputParameterChanges = &mOutChanges;
  data.inputEvents = &mEventsIn;
  data.outputEvents = &mEventsOut;
  data.processContext = &mContext;
  mProcessor->process(data);
  mContext.projectTimeSamples += frames;
  mChanges.Clear();
  mOutChanges.Clear();
}

int32_t VST3Backend::GetParamInfo(int32_t index, KorlinParamInfo* out)
{
  ParameterInfo info{};
  if (!mController || !out || index < 0 || mController->getParameterInfo(index, info) != kResultOk) return 0;
  *out = KorlinParamInfo{};
  out->index = index;
  std::snprintf(out->id, sizeof(out->id), "%u", info.id);
  Copy(out->name, sizeof(out->name), ToUtf8(info.title, 128));
  Copy(out->label, sizeof(out->label), ToUtf8(info.units, 128));
  for (const auto& [id, name] : mUnits)
    if (id == info.unitId) Copy(out->group, sizeof(out->group), name);
  out->type = info.stepCount == 0                                             ? kKorlinParamDouble
              : info.stepCount == 1 && !(info.flags & ParameterInfo::kIsList) ? kKorlinParamBool
              : (info.flags & ParameterInfo::kIsList)                         ? kKorlinParamEnum
                                                                              : kKorlinParamInt;
  out->flags = (info.flags & ParameterInfo::kCanAutomate) ? 0 : kKorlinParamCannotAutomate;
  if (info.stepCount > 0) out->flags |= kKorlinParamStepped;
  if (info.flags & ParameterInfo::kIsBypass) out->flags |= kKorlinParamHostBypass;
  out->numTexts = (info.flags & ParameterInfo::kIsList) ? info.stepCount + 1 : 0;
  out->minValue = mController->normalizedParamToPlain(info.id, 0.0);
  out->maxValue = mController->normalizedParamToPlain(info.id, 1.0);
  out->defaultValue = mController->normalizedParamToPlain(info.id, info.defaultNormalizedValue);
  out->step = info.stepCount > 0 ? 1.0 : 0.0;
  // The format gives the plain value of any normalised one; our commands need only the shape, which the midpoint
  // tells: the geometric mean for an exponential range.
  const double mid = mController->normalizedParamToPlain(info.id, 0.5);
  out->exponential = info.stepCount == 0 && out->minValue > 0.0 &&
                     std::fabs(mid - std::sqrt(out->minValue * out->maxValue)) <= 1e-9 * out->maxValue;
  return 1;
}

void VST3Backend::SetParam(int32_t index, double normalized)
{
  if (!mController || index < 0) return;
  // As Ardour: the controller is told, and the processor gets the value in the next block.
  if (mController->setParamNormalized(static_cast<ParamID>(index), normalized) != kResultOk) return;
  const ParamValue now = mController->getParamNormalized(static_cast<ParamID>(index));
  if (static_cast<size_t>(index) < mShadow.size()) mShadow[static_cast<size_t>(index)] = now;
  QueueChange(static_cast<ParamID>(index), now);
}

int32_t VST3Backend::GetParamDisplay(int32_t index, double normalized, int32_t withLabel, char* text, int32_t size)
{
  String128 display{};
  ParameterInfo info{};
  if (!mController || index < 0 || !text || size <= 0 || mController->getParameterInfo(index, info) != kResultOk ||
      mController->getParamStringByValue(static_cast<ParamID>(index), normalized, display) != kResultOk)
    return -1;
  std::string result = ToUtf8(display, 128);
  const std::string units = ToUtf8(info.units, 128);
  // A number carries the unit; a value shown by name (a display text) does not.
  char* end = nullptr;
  std::strtod(result.c_str(), &end);
  if (withLabel && !units.empty() && !(info.flags & ParameterInfo::kIsList) && end != result.c_str())
    result += " " + units;
  Copy(text, size, result);
  return static_cast<int32_t>(std::strlen(text));
}

int32_t VST3Backend::GetState(void** data, int32_t* size)
{
  if (!mComponent || !data || !size) return 0;
  *data = nullptr;
  *size = 0;
  MemoryStream stream;
  if (mComponent->getState(&stream) != kResultOk) return 0;
  const std::vector<char>& bytes = stream.Data();
  // The host state alone, as every format gives it: the VST3 component state's part with the host's bypass switch
  // is no part of it (nor of a state file). The module's getState ends every state in that part.
  size_t hostBytes = 0;
  const int partAt = static_cast<int>(bytes.size()) - static_cast<int>(vst3state::kBypassPartBytes);
  vst3state::ReadBypassPart(bytes.data(), bytes.size(), partAt, hostBytes);
  void* copy = std::malloc(std::max<size_t>(hostBytes, 1));
  if (!copy) return 0;
  std::memcpy(copy, bytes.data(), hostBytes);
  *data = copy;
  *size = static_cast<int32_t>(hostBytes);
  return 1;
}

int32_t VST3Backend::SetState(const void* data, int32_t size)
{
  if (!mComponent || !mController || size < 0 || (!data && size > 0)) return 0;
  // Ardour's order: the component reads the state, then the controller reads the same bytes once more.
  MemoryStream stream(data, static_cast<size_t>(size));
  const bool ok = mComponent->setState(&stream) == kResultOk;
  stream.seek(0, IBStream::kIBSeekSet, nullptr);
  mController->setComponentState(&stream);
  if (ok) ReReadParameters();
  return ok ? 1 : 0;
}

int32_t VST3Backend::RunEditor(double seconds, void (*tick)(void*), void* context)
{
  if (!mEditorHost.Open("korlin4-host: Korlin4 (VST3)")) return 0;
  const auto start = std::chrono::steady_clock::now();
  auto nextTick = start;
  while (mEditorHost.RunOnce(10))
  {
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextTick)
    {
      if (tick) tick(context);
      nextTick = now + std::chrono::milliseconds(20);
    }
    if (seconds > 0.0 && std::chrono::duration<double>(now - start).count() >= seconds) break;
  }
  mEditorHost.Close();
  return 1;
}
} // namespace

std::unique_ptr<PluginBackend> MakeVST3Backend()
{
  return std::make_unique<VST3Backend>();
}
