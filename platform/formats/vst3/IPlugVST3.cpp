#include "platform/formats/vst3/IPlugVST3.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <strings.h>
#include <vector>

#include "platform/formats/ModuleConfig.h"
#include "platform/formats/vst3/IPlugVST3View.h"
#include "platform/formats/vst3/VST3BypassState.h"
#include "platform/os/TextEncoding.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Depth of host calls into a plug-in on this thread. A change the plug-in reports while the host itself is
// setting values (a parameter, a state, a process block) is the host's own change: it is not echoed back.
thread_local int tHostCallDepth = 0;

// Marks a host call. When the outermost one ends, what it left for the host (restartComponent flags) goes to the
// host, given sendAtEnd; the plug-in's idle work does not run here (the call may come on any thread), it waits for
// the next idle tick.
class HostCall
{
public:
  explicit HostCall(IPlugVST3* sendAtEnd = nullptr) : mSend(sendAtEnd) { ++tHostCallDepth; }
  ~HostCall()
  {
    if (--tHostCallDepth == 0 && mSend) mSend->SendPendingToHost(false);
  }
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;

private:
  IPlugVST3* mSend;
};

// UTF-8 into a String128, cut at a character boundary.
void ToString128(const char* text, String128 out)
{
  const std::u16string wide = os::Utf8ToUtf16(text ? text : "");
  size_t n = std::min(wide.size(), std::size(String128{}) - 1);
  if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] < 0xDC00)
    --n; // never leave half a surrogate pair
  std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
}

// Up to the first NUL, at most 128 units (a host may pass an unterminated String128).
std::string FromString128(const TChar* text)
{
  if (!text) return {};
  size_t n = 0;
  while (n < 128 && text[n])
    ++n;
  return os::Utf16ToUtf8(std::u16string_view(text, n));
}

// Room for the parameter-queue points of one process call. Hosts send a few per block; a host that sends more has
// the earlier points of its queues thinned out (each queue keeps its last point).
constexpr int kMaxBlockChanges = 4096;

// The format's bypass switch, as the host shows it.
constexpr const char* kBypassName = "Bypass";

bool BypassIsOn(ParamValue valueNormalized)
{
  return valueNormalized >= 0.5;
}

tresult QueryFor(const TUID iid, void** obj, FUnknown* self, const InterfaceId& id)
{
  if (!IdEqual(iid, id)) return kNoInterface;
  self->addRef();
  *obj = self;
  return kResultOk;
}
} // namespace

IPlugVST3::IPlugVST3() : IPlugFormatInstance(kAPIVST3, nullptr) {}

IPlugVST3::~IPlugVST3()
{
  DetachFromIdleDriver();
}

InterfaceId IPlugVST3::ClassId()
{
  const ModuleDescription& d = GetModuleDescription();
  return MakeInterfaceId(FourCC("KRL4"), FourCC("VST3"), static_cast<uint32>(d.mfrID), static_cast<uint32>(d.uniqueID));
}

bool IPlugVST3::InitializeComponent()
{
  IPlugWrapperBase* plug = GetPlug();
  if (!plug) return false;
  IPlugProcessor* processor = plug->GetProcessor();
  mBusSetup = std::make_unique<IPlugVST3ProcessorBase>(
      IPlugVST3ProcessorBase::ConfigsFromChannelIO(plug->GetChannelIOStr()), [plug] { return plug->GetHost(); },
      [processor]
      {
        if (processor) processor->SetChannelConnections(0, 0);
      });
  mComponent = std::make_unique<KorlinVST3Component>(*mBusSetup);
  mOrderedChanges.resize(kMaxBlockChanges);
  mBlockChanges.resize(kMaxBlockChanges);
  for (int i = 0; i < plug->NParams(); ++i)
  {
    const std::string group = plug->GetParam(i)->GetGroup();
    if (!group.empty() && std::find(mGroups.begin(), mGroups.end(), group) == mGroups.end()) mGroups.push_back(group);
  }
  return true;
}

UnitID IPlugVST3::UnitOf(const IParam& param) const
{
  const auto found = std::find(mGroups.begin(), mGroups.end(), param.GetGroup());
  return found == mGroups.end() ? kRootUnitId : static_cast<UnitID>(found - mGroups.begin()) + 1;
}

int32 IPlugVST3::getUnitCount()
{
  return static_cast<int32>(mGroups.size()) + 1;
}

tresult IPlugVST3::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
  if (unitIndex < 0 || unitIndex > static_cast<int32>(mGroups.size())) return kResultFalse;
  info = UnitInfo{};
  info.id = unitIndex;
  info.parentUnitId = unitIndex == 0 ? kNoParentUnitId : kRootUnitId;
  ToString128(unitIndex == 0 ? "" : mGroups[static_cast<size_t>(unitIndex - 1)].c_str(), info.name);
  info.programListId = kNoProgramListId;
  return kResultOk;
}

// ---------------------------------------------------------------------------------------------------------------
// Reports to the host

bool IPlugVST3::InHostCall() const noexcept
{
  // The audio thread is asked first: it never touches the module's thread-local storage, whose first use on a thread
  // (a host's new pool thread) allocates.
  const IPlugWrapperBase* plug = GetPlug();
  return (plug && plug->OnAudioThread()) || tHostCallDepth > 0;
}

void IPlugVST3::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
  IComponentHandler* handler = mHandler.load(std::memory_order_acquire);
  if (!InHostCall() && handler) handler->performEdit(static_cast<ParamID>(paramIdx), normalizedValue);
}

void IPlugVST3::BeginInformHostOfParamChange(int paramIdx)
{
  IComponentHandler* handler = mHandler.load(std::memory_order_acquire);
  if (!InHostCall() && handler) handler->beginEdit(static_cast<ParamID>(paramIdx));
}

void IPlugVST3::EndInformHostOfParamChange(int paramIdx)
{
  IComponentHandler* handler = mHandler.load(std::memory_order_acquire);
  if (!InHostCall() && handler) handler->endEdit(static_cast<ParamID>(paramIdx));
}

void IPlugVST3::InformHostOfAllParamChanges()
{
  mPendingRestart.fetch_or(kParamValuesChanged);
}

void IPlugVST3::InformHostOfLatency(int)
{
  mPendingRestart.fetch_or(kLatencyChanged);
}

bool IPlugVST3::PopupHostContextMenuForParam(int paramIdx, float x, float y)
{
  // The UI thread sets the handler; this runs on it too.
  IComponentHandler* handler = mHandler.load();
  if (!handler || !mAttachedView || !mAttachedView->IsAttached() || paramIdx < 0) return false;
  IComponentHandler3* handler3 = nullptr;
  if (handler->queryInterface(IComponentHandler3::iid.bytes, reinterpret_cast<void**>(&handler3)) != kResultOk ||
      !handler3)
    return false;
  const ParamID id = static_cast<ParamID>(paramIdx);
  IContextMenu* menu = handler3->createContextMenu(mAttachedView, &id);
  handler3->release();
  if (!menu) return false;
  int32 viewX = 0, viewY = 0;
  mAttachedView->ToViewPixels(x, y, viewX, viewY);
  // The host may show the menu after popup returns and act on its items itself: the menu holds what it needs.
  menu->popup(viewX, viewY);
  menu->release();
  return true;
}

void IPlugVST3::UITick()
{
  if (IPlugWrapperBase* plug = GetPlug())
  {
    ++tHostCallDepth; // what the idle tick reports is delivered below, not from inside the plug-in's timer
    try
    {
      plug->OnHostIdle();
    }
    catch (...)
    {
    }
    --tHostCallDepth;
  }
  SendPendingToHost(true);
}

void IPlugVST3::FrameworkIdleTick() noexcept
{
  IPlugWrapperBase* plug = GetPlug();
  if (!plug) return;
  bool ticked = false;
  ++tHostCallDepth;
  try
  {
    ticked = plug->OnFrameworkIdle();
  }
  catch (...)
  {
  }
  --tHostCallDepth;
  if (ticked) SendPendingToHost(false);
}

void IPlugVST3::SendPendingToHost(bool wait)
{
  // Ardour takes its process lock inside restartComponent: never called from a host call or with a lock of the
  // plug-in held. The lock here only keeps two threads from calling the host at once and the handler from being
  // taken away during a call; a thread that may not wait leaves the flags to the one sending now or to a later tick.
  if (InHostCall()) return;
  const std::unique_lock<std::recursive_mutex> lock = LockHostNotify(wait);
  if (!lock.owns_lock()) return;
  IComponentHandler* handler = mHandler.load(std::memory_order_acquire);
  if (!handler) return;
  if (const int32 flags = mPendingRestart.exchange(0)) handler->restartComponent(flags);
}

// ---------------------------------------------------------------------------------------------------------------
// FUnknown, IPluginBase

tresult IPlugVST3::queryInterface(const TUID iid, void** obj)
{
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  // FUnknown and IPluginBase are reached through IComponent, always the same path.
  IComponent* component = this;
  for (const InterfaceId* id : {&FUnknown::iid, &IPluginBase::iid, &IComponent::iid})
    if (QueryFor(iid, obj, component, *id) == kResultOk) return kResultOk;
  if (QueryFor(iid, obj, static_cast<IAudioProcessor*>(this), IAudioProcessor::iid) == kResultOk ||
      QueryFor(iid, obj, static_cast<IEditController*>(this), IEditController::iid) == kResultOk ||
      QueryFor(iid, obj, static_cast<IProcessContextRequirements*>(this), IProcessContextRequirements::iid) ==
          kResultOk ||
      QueryFor(iid, obj, static_cast<IUnitInfo*>(this), IUnitInfo::iid) == kResultOk ||
      QueryFor(iid, obj, static_cast<IKorlinHostExtras*>(this), IKorlinHostExtras::iid) == kResultOk)
    return kResultOk;
  // Not IConnectionPoint: a host would connect this one object to itself.
  return kNoInterface;
}

uint32 IPlugVST3::addRef()
{
  return ++mRefCount;
}

uint32 IPlugVST3::release()
{
  const uint32 count = --mRefCount;
  if (count == 0) delete this;
  return count;
}

tresult IPlugVST3::initialize(FUnknown* context)
{
  // Ardour initialises the component and then the controller half of the same object: the second call changes
  // nothing.
  if (mInitialized) return kResultFalse;
  IPlugWrapperBase* plug = GetPlug();
  if (!plug || !mComponent || mComponent->initialize(context) != kResultOk) return kResultFalse;
  mInitialized = true;
  // The host's name identifies it (Ardour answers "Ardour").
  std::string name;
  IHostApplication* app = nullptr;
  if (context && context->queryInterface(IHostApplication::iid.bytes, reinterpret_cast<void**>(&app)) == kResultOk &&
      app)
  {
    String128 text{};
    if (app->getName(text) == kResultOk) name = FromString128(text);
    app->release();
  }
  try
  {
    plug->SetHost(name.c_str(), 0);
  }
  catch (...)
  {
  }
  // From now on the host can hear from the instance: the idle thread ticks it while the host does not.
  AttachToIdleDriver();
  return kResultOk;
}

tresult IPlugVST3::terminate()
{
  if (!mInitialized) return kResultOk;
  mInitialized = false;
  DetachFromIdleDriver();
  if (mActive) setActive(false);
  setComponentHandler(nullptr);
  if (mComponent) mComponent->terminate();
  return kResultOk;
}

// ---------------------------------------------------------------------------------------------------------------
// IComponent

tresult IPlugVST3::getControllerClassId(TUID)
{
  return kNotImplemented;
}

tresult IPlugVST3::setIoMode(IoMode)
{
  return kNotImplemented;
}

int32 IPlugVST3::getBusCount(MediaType type, BusDirection dir)
{
  return mComponent ? mComponent->getBusCount(type, dir) : 0;
}

tresult IPlugVST3::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
  return mComponent ? mComponent->getBusInfo(type, dir, index, bus) : kResultFalse;
}

tresult IPlugVST3::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
  return kNotImplemented;
}

tresult IPlugVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
  return mComponent ? mComponent->activateBus(type, dir, index, state != 0) : kResultFalse;
}

namespace
{
// Channels of the first active bus of a direction; none when it is inactive.
int MainBusChannels(const AudioEffect& component, BusDirection dir)
{
  const BusList& buses = component.Buses(dir);
  return !buses.empty() && buses.front().active ? SpeakerArr::getChannelCount(buses.front().arrangement) : 0;
}
} // namespace

tresult IPlugVST3::setActive(TBool state)
{
  IPlugWrapperBase* plug = GetPlug();
  if (!plug || !mComponent) return kResultFalse;
  if (!state)
  {
    mActive = false;
    if (IPlugProcessor* processor = plug->GetProcessor()) processor->SetProcessingActive(false);
    return kResultOk;
  }
  // Rate, block size and connected channels reach the plug-in here, once the arrangement is settled.
  const int ins = MainBusChannels(*mComponent, Vst::kInput);
  const int outs = MainBusChannels(*mComponent, Vst::kOutput);
  try
  {
    if (!plug->HostSetup(mSetup.sampleRate, mSetup.maxSamplesPerBlock, ins, outs)) return kResultFalse;
  }
  catch (...)
  {
    return kResultFalse;
  }
  mActive = true;
  return kResultOk;
}

tresult IPlugVST3::setState(IBStream* state)
{
  IPlugWrapperBase* plug = GetPlug();
  if (!plug || !state) return kInvalidArgument;
  HostCall call(this);
  try
  {
    // Sequential reads only, until a read gives nothing: hosts differ in what seek, tell and the stream size report,
    // and a short read may come before the end.
    std::vector<char> bytes;
    char block[16384];
    for (;;)
    {
      int32 got = 0;
      if (state->read(block, sizeof(block), &got) != kResultOk || got <= 0) break;
      got = std::min<int32>(got, sizeof(block));
      if (bytes.size() + static_cast<size_t>(got) >
          static_cast<size_t>(kMaxHostStateBytes) + vst3state::kBypassPartBytes)
        return kResultFalse;
      bytes.insert(bytes.end(), block, block + got);
    }
    // The switch is read first and set last: a state that is refused, in either part, changes nothing. The part is
    // looked for only where the plug-in's state ends.
    IByteChunk chunk;
    chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    size_t hostBytes = 0;
    const vst3state::BypassPart bypass =
        vst3state::ReadBypassPart(bytes.data(), bytes.size(), plug->StateEnd(chunk, 0), hostBytes);
    // An empty or exhausted stream (Carla hands the controller the component's consumed stream) changes nothing.
    if (hostBytes == 0 || bypass == vst3state::BypassPart::kMalformed) return kResultFalse;
    chunk.Resize(static_cast<int>(hostBytes));
    if (!plug->HostSetState(chunk)) return kResultFalse;
    // A state from before the switch was part of it, or with a part of a later version, leaves the switch as it is.
    if (bypass == vst3state::BypassPart::kOn || bypass == vst3state::BypassPart::kOff)
      SetBypassSwitch(bypass == vst3state::BypassPart::kOn ? 1.0 : 0.0);
    return kResultOk;
  }
  catch (...)
  {
    return kResultFalse;
  }
}

tresult IPlugVST3::getState(IBStream* state)
{
  IPlugWrapperBase* plug = GetPlug();
  if (!plug || !state) return kInvalidArgument;
  try
  {
    IByteChunk chunk;
    if (!plug->HostGetState(chunk)) return kResultFalse;
    const char* hostState = reinterpret_cast<const char*>(chunk.GetData());
    std::vector<char> bytes(hostState, hostState + chunk.Size());
    vst3state::AppendBypassPart(bytes, BypassIsOn(mBypassValue.load(std::memory_order_relaxed)));
    // Written from where the stream stands: Ardour writes component and controller state into one stream.
    const char* data = bytes.data();
    int64 left = static_cast<int64>(bytes.size());
    while (left > 0)
    {
      const int32 n = static_cast<int32>(std::min<int64>(left, 1 << 20));
      int32 written = 0;
      if (state->write(const_cast<char*>(data), n, &written) != kResultOk || written <= 0) return kResultFalse;
      data += written;
      left -= written;
    }
    return kResultOk;
  }
  catch (...)
  {
    return kResultFalse;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// IAudioProcessor

tresult IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                      int32 numOuts)
{
  if (!mComponent || mActive) return kResultFalse;
  try
  {
    return mComponent->setBusArrangements(inputs, numIns, outputs, numOuts);
  }
  catch (...)
  {
    return kResultFalse;
  }
}

tresult IPlugVST3::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
  return mComponent ? mComponent->getBusArrangement(dir, index, arr) : kResultFalse;
}

tresult IPlugVST3::canProcessSampleSize(int32 symbolicSampleSize)
{
  return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 IPlugVST3::getLatencySamples()
{
  IPlugWrapperBase* plug = GetPlug();
  IPlugProcessor* processor = plug ? plug->GetProcessor() : nullptr;
  return processor ? static_cast<uint32>(std::max(processor->GetLatency(), 0)) : 0;
}

tresult IPlugVST3::setupProcessing(ProcessSetup& setup)
{
  if (mActive || !(setup.sampleRate > 0.0) || setup.maxSamplesPerBlock <= 0 ||
      canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
    return kResultFalse;
  mSetup = setup;
  IPlugWrapperBase* plug = GetPlug();
  if (IPlugProcessor* processor = plug ? plug->GetProcessor() : nullptr)
    processor->SetRenderingOffline(setup.processMode == kOffline);
  return kResultOk;
}

tresult IPlugVST3::setProcessing(TBool state)
{
  if (!mActive) return kResultFalse;
  // From here the host's audio thread may call at any moment: nothing is built on a thread that delivers to it.
  IPlugWrapperBase* plug = GetPlug();
  if (IPlugProcessor* processor = plug ? plug->GetProcessor() : nullptr) processor->SetProcessingActive(state != 0);
  return kResultOk;
}

namespace
{
// The channel pointers of the first bus, as the wrapper base takes them.
template <typename Sample> Sample* const* ChannelsOf(const AudioBusBuffers* buses, int32 numBuses, int& channels)
{
  channels = 0;
  if (!buses || numBuses <= 0) return nullptr;
  Sample* const* ptrs = nullptr;
  if constexpr (sizeof(Sample) == sizeof(float))
    ptrs = buses[0].channelBuffers32;
  else
    ptrs = buses[0].channelBuffers64;
  if (ptrs) channels = std::max(buses[0].numChannels, 0);
  return ptrs;
}
} // namespace

int IPlugVST3::CollectChanges(IParameterChanges* changes) noexcept
{
  IPlugWrapperBase* plug = GetPlug();
  const int capacity = static_cast<int>(std::min(mOrderedChanges.size(), mBlockChanges.size()));
  if (!changes || !plug || capacity <= 0) return 0;
  const int32 queues = changes->getParameterCount();
  // Every queue's last point has a place; the earlier points take what room is left, first come first served.
  int earlierRoom = capacity - std::clamp(queues, 0, capacity);
  int n = 0;
  int bypassLast = -1; // the bypass queue's last point among the changes
  for (int32 q = 0; q < queues && n < capacity; ++q)
  {
    IParamValueQueue* queue = changes->getParameterData(q);
    if (!queue) continue;
    const ParamID id = queue->getParameterId();
    if (id > BypassId()) continue;
    const int paramIdx = IsBypass(id) ? kHostBypassChange : static_cast<int>(id);
    const int32 points = queue->getPointCount();
    if (points <= 0) continue;
    const int32 earlier = std::min(points - 1, earlierRoom);
    earlierRoom -= earlier;
    auto take = [&](int32 p)
    {
      int32 offset = 0;
      ParamValue value = 0.0;
      if (n < capacity && queue->getPoint(p, offset, value) == kResultOk && value >= 0.0 && value <= 1.0)
      {
        mOrderedChanges[static_cast<size_t>(n)] = {{paramIdx, offset, value}, n};
        ++n;
      }
    };
    for (int32 p = 0; p < earlier; ++p)
      take(p);
    const int before = n;
    take(points - 1);
    if (paramIdx == kHostBypassChange && n > before) bypassLast = before;
  }
  // The processor sets its flag at the point's offset; the controller answers the block's last value from now on.
  if (bypassLast >= 0)
    mBypassValue.store(mOrderedChanges[static_cast<size_t>(bypassLast)].change.normalizedValue,
                       std::memory_order_relaxed);
  // In place, no allocation: by offset, then in the host's order.
  std::sort(mOrderedChanges.begin(), mOrderedChanges.begin() + n,
            [](const OrderedChange& a, const OrderedChange& b)
            {
              return a.change.sampleOffset != b.change.sampleOffset ? a.change.sampleOffset < b.change.sampleOffset
                                                                    : a.order < b.order;
            });
  for (int k = 0; k < n; ++k)
    mBlockChanges[static_cast<size_t>(k)] = mOrderedChanges[static_cast<size_t>(k)].change;
  return n;
}

tresult IPlugVST3::process(ProcessData& data)
{
  IPlugWrapperBase* plug = GetPlug();
  if (!plug) return kResultFalse;
  // The audio thread for the whole call, with samples or without: the framework marks processing as started before
  // any change of the call applies, and nothing the plug-in reports from here goes to the host.
  const IPlugWrapperBase::ScopedAudioThread audio(*plug);
  // Every point of every queue takes effect at its own offset: the framework splits the block there.
  const int nChanges = CollectChanges(data.inputParameterChanges);
  const HostParamChange* changes = mBlockChanges.data();
  if (data.numSamples <= 0 || !mActive)
  {
    // A call without samples only brings changes.
    plug->HostApplyChanges(changes, nChanges);
    return kResultOk;
  }
  // Ardour marks export blocks offline here as well as in the set-up.
  if (IPlugProcessor* processor = plug->GetProcessor()) processor->SetRenderingOffline(data.processMode == kOffline);
  int ins = 0, outs = 0;
  if (data.symbolicSampleSize == kSample64)
  {
    double* const* in = ChannelsOf<double>(data.inputs, data.numInputs, ins);
    double* const* out = ChannelsOf<double>(data.outputs, data.numOutputs, outs);
    plug->HostProcessDouble(in, ins, out, outs, data.numSamples, changes, nChanges);
  }
  else
  {
    float* const* in = ChannelsOf<float>(data.inputs, data.numInputs, ins);
    float* const* out = ChannelsOf<float>(data.outputs, data.numOutputs, outs);
    plug->HostProcess(in, ins, out, outs, data.numSamples, changes, nChanges);
  }
  return kResultOk;
}

uint32 IPlugVST3::getTailSamples()
{
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// IEditController

tresult IPlugVST3::setComponentState(IBStream* state)
{
  // The component's setState has already applied this very state to the one object both halves share.
  return state ? kResultOk : kInvalidArgument;
}

int32 IPlugVST3::getParameterCount()
{
  IPlugWrapperBase* plug = GetPlug();
  return plug ? plug->NParams() + 1 : 0;
}

const IParam* IPlugVST3::ParamOf(ParamID id) const
{
  IPlugWrapperBase* plug = GetPlug();
  return plug && id < static_cast<ParamID>(plug->NParams()) ? plug->GetParam(static_cast<int>(id)) : nullptr;
}

ParamID IPlugVST3::BypassId() const
{
  IPlugWrapperBase* plug = GetPlug();
  return plug ? static_cast<ParamID>(plug->NParams()) : kNoParamId;
}

tresult IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
  if (paramIndex >= 0 && IsBypass(static_cast<ParamID>(paramIndex)))
  {
    // A switch of the host's: automatable, shown under the root unit, and no part of the plug-in's state.
    info = ParameterInfo{};
    info.id = BypassId();
    ToString128(kBypassName, info.title);
    ToString128(kBypassName, info.shortTitle);
    info.stepCount = 1;
    info.defaultNormalizedValue = 0.0;
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
    return kResultOk;
  }
  const IParam* param = paramIndex >= 0 ? ParamOf(static_cast<ParamID>(paramIndex)) : nullptr;
  if (!param) return kResultFalse;
  info = ParameterInfo{};
  info.id = static_cast<ParamID>(paramIndex);
  ToString128(param->GetName(), info.title);
  ToString128(param->GetName(), info.shortTitle);
  ToString128(param->GetLabel(), info.units);
  // Steps between the lowest and the highest value of the discrete kinds; continuous values have none.
  const double range = param->GetRange();
  switch (param->Type())
  {
  case IParam::kTypeBool:
    info.stepCount = 1;
    break;
  case IParam::kTypeInt:
  case IParam::kTypeEnum:
    info.stepCount = static_cast<int32>(std::lround(std::clamp(range, 0.0, 1e6)));
    break;
  default:
    info.stepCount = 0;
    break;
  }
  info.defaultNormalizedValue = param->GetDefault(true);
  info.unitId = UnitOf(*param);
  info.flags = param->GetCanAutomate() ? ParameterInfo::kCanAutomate : ParameterInfo::kNoFlags;
  if (param->Type() == IParam::kTypeEnum) info.flags |= ParameterInfo::kIsList;
  return kResultOk;
}

tresult IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string)
{
  if (IsBypass(id) && string)
  {
    ToString128(BypassIsOn(valueNormalized) ? "On" : "Off", string);
    return kResultOk;
  }
  const IParam* param = ParamOf(id);
  if (!param || !string) return kResultFalse;
  try
  {
    WDL_String display;
    param->GetDisplay(valueNormalized, true, display);
    ToString128(display.Get(), string);
    return kResultOk;
  }
  catch (...)
  {
    return kResultFalse;
  }
}

tresult IPlugVST3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
{
  if (IsBypass(id) && string)
  {
    const std::string text = FromString128(string);
    for (const auto& [name, value] : {std::pair{"On", 1.0}, {"Off", 0.0}, {"1", 1.0}, {"0", 0.0}})
      if (strcasecmp(text.c_str(), name) == 0)
      {
        valueNormalized = value;
        return kResultOk;
      }
    return kResultFalse;
  }
  const IParam* param = ParamOf(id);
  if (!param || !string) return kResultFalse;
  double value = 0.0;
  if (!param->StringToValue(FromString128(string).c_str(), value)) return kResultFalse;
  valueNormalized = param->ToNormalized(value);
  return kResultOk;
}

ParamValue IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
  // The switch's plain values are 0 (off) and 1 (on).
  if (IsBypass(id)) return BypassIsOn(valueNormalized) ? 1.0 : 0.0;
  const IParam* param = ParamOf(id);
  return param ? param->FromNormalized(valueNormalized) : valueNormalized;
}

ParamValue IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
  if (IsBypass(id)) return plainValue >= 0.5 ? 1.0 : 0.0;
  const IParam* param = ParamOf(id);
  return param ? param->ToNormalized(plainValue) : plainValue;
}

ParamValue IPlugVST3::getParamNormalized(ParamID id)
{
  // The switch as the host set it, not the processor's flag: a point queued for the next block (as Ardour queues
  // a session's saved value) reaches the flag only when that block runs, while the state has told the controller.
  if (IsBypass(id)) return mBypassValue.load(std::memory_order_relaxed);
  const IParam* param = ParamOf(id);
  return param ? param->GetNormalized() : 0.0;
}

tresult IPlugVST3::setParamNormalized(ParamID id, ParamValue value)
{
  IPlugWrapperBase* plug = GetPlug();
  if ((!ParamOf(id) && !IsBypass(id)) || !(value >= 0.0 && value <= 1.0)) return kResultFalse;
  HostCall call(this);
  if (IsBypass(id))
  {
    SetBypassSwitch(value);
    return kResultOk;
  }
  try
  {
    const HostParamChange change{static_cast<int>(id), -1, value};
    plug->HostApplyChanges(&change, 1);
  }
  catch (...)
  {
    return kResultFalse;
  }
  return kResultOk;
}

void IPlugVST3::SetBypassSwitch(ParamValue value) noexcept
{
  mBypassValue.store(value, std::memory_order_relaxed);
  const HostParamChange change{kHostBypassChange, -1, value};
  if (IPlugWrapperBase* plug = GetPlug()) plug->HostApplyChanges(&change, 1);
}

tresult IPlugVST3::setComponentHandler(IComponentHandler* handler)
{
  // Waits for a call the idle thread may be making to the handler being replaced.
  const std::unique_lock<std::recursive_mutex> lock = LockHostNotify(true);
  mHandler.store(handler, std::memory_order_release);
  return kResultOk;
}

IPlugView* IPlugVST3::createView(FIDString name)
{
  IPlugWrapperBase* plug = GetPlug();
  // Ardour asks once more with no name when "editor" gave nothing; both mean the editor.
  if (!plug || !plug->HasUI() || (name && std::strcmp(name, "editor") != 0)) return nullptr;
  try
  {
    return new IPlugVST3View(*this, *plug);
  }
  catch (...)
  {
    return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// IKorlinHostExtras: the module's own entries for korlin4-host.

int32 IPlugVST3::getPluginInfo(KorlinPluginInfo* info)
{
  return GetABI()->getPluginInfo(GetABI(), info);
}

int32 IPlugVST3::getPresetCount()
{
  return GetABI()->getPresetCount(GetABI());
}

int32 IPlugVST3::getPresetName(int32 index, char* name, int32 size)
{
  return GetABI()->getPresetName(GetABI(), index, name, size);
}

int32 IPlugVST3::loadPreset(int32 index)
{
  const int32 ok = GetABI()->loadPreset(GetABI(), index);
  // The preset set the parameters without telling the host: it re-reads them all.
  if (ok) InformHostOfAllParamChanges();
  SendPendingToHost(true);
  return ok;
}

int32 IPlugVST3::loadPresetFile(const char* path, char* message, int32 size)
{
  const int32 ok = GetABI()->loadPresetFile(GetABI(), path, message, size);
  if (ok) InformHostOfAllParamChanges();
  SendPendingToHost(true);
  return ok;
}

int32 IPlugVST3::captureReference(const char* audioPath, char* message, int32 size)
{
  return GetABI()->captureReference(GetABI(), audioPath, message, size);
}

int32 IPlugVST3::getMeters(double* values, int32 count)
{
  return GetABI()->getMeters(GetABI(), values, count);
}

int32 IPlugVST3::renderEditor(const char* pngPath, int32 width, int32 height, double scale)
{
  return GetABI()->renderEditor(GetABI(), pngPath, width, height, scale);
}

int32 IPlugVST3::renderEditorAfter(const char* pngPath, int32 width, int32 height, double scale,
                                   void (*whileOpen)(void* context), void* context)
{
  return GetABI()->renderEditorAfter(GetABI(), pngPath, width, height, scale, whileOpen, context);
}

// ---------------------------------------------------------------------------------------------------------------
// The factory and the module's entry points

namespace
{
void CopyText(char* dst, size_t size, const char* text)
{
  CopyField(dst, static_cast<int>(size), text);
}

void CopyText16(char16 (&dst)[64], const char* text)
{
  const std::u16string wide = os::Utf8ToUtf16(text ? text : "");
  const size_t n = std::min(wide.size(), std::size(dst) - 1);
  std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), dst);
  dst[n] = 0;
}

class Factory final : public IPluginFactory3
{
public:
  tresult queryInterface(const TUID iid, void** obj) override
  {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    for (const InterfaceId* id : {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid})
      if (QueryFor(iid, obj, this, *id) == kResultOk) return kResultOk;
    return kNoInterface;
  }
  // One factory for the life of the module: the count is kept for symmetry with hosts that release it.
  uint32 addRef() override { return ++mRefCount; }
  uint32 release() override { return mRefCount > 0 ? --mRefCount : 0; }

  tresult getFactoryInfo(PFactoryInfo* info) override
  {
    if (!info) return kInvalidArgument;
    const ModuleDescription& d = GetModuleDescription();
    *info = PFactoryInfo{};
    CopyText(info->vendor, sizeof(info->vendor), d.mfrName);
    CopyText(info->url, sizeof(info->url), d.url);
    CopyText(info->email, sizeof(info->email), d.email);
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
  }
  int32 countClasses() override { return 1; }
  tresult getClassInfo(int32 index, PClassInfo* info) override
  {
    if (index != 0 || !info) return kInvalidArgument;
    const ModuleDescription& d = GetModuleDescription();
    *info = PClassInfo{};
    std::memcpy(info->cid, IPlugVST3::ClassId().bytes, 16);
    info->cardinality = PClassInfo::kManyInstances;
    CopyText(info->category, sizeof(info->category), d.vst3Category);
    CopyText(info->name, sizeof(info->name), d.pluginName);
    return kResultOk;
  }
  tresult getClassInfo2(int32 index, PClassInfo2* info) override
  {
    PClassInfo base{};
    if (!info || getClassInfo(index, &base) != kResultOk) return kInvalidArgument;
    const ModuleDescription& d = GetModuleDescription();
    *info = PClassInfo2{};
    std::memcpy(info->cid, base.cid, 16);
    info->cardinality = base.cardinality;
    std::memcpy(info->category, base.category, sizeof(base.category));
    std::memcpy(info->name, base.name, sizeof(base.name));
    info->classFlags = 0;
    CopyText(info->subCategories, sizeof(info->subCategories), d.vst3SubCategories);
    CopyText(info->vendor, sizeof(info->vendor), d.mfrName);
    CopyText(info->version, sizeof(info->version), d.versionStr);
    CopyText(info->sdkVersion, sizeof(info->sdkVersion), kVstVersionString);
    return kResultOk;
  }
  tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override
  {
    PClassInfo2 narrow{};
    if (!info || getClassInfo2(index, &narrow) != kResultOk) return kInvalidArgument;
    *info = PClassInfoW{};
    std::memcpy(info->cid, narrow.cid, 16);
    info->cardinality = narrow.cardinality;
    std::memcpy(info->category, narrow.category, sizeof(narrow.category));
    CopyText16(info->name, narrow.name);
    info->classFlags = narrow.classFlags;
    std::memcpy(info->subCategories, narrow.subCategories, sizeof(narrow.subCategories));
    CopyText16(info->vendor, narrow.vendor);
    CopyText16(info->version, narrow.version);
    CopyText16(info->sdkVersion, narrow.sdkVersion);
    return kResultOk;
  }
  tresult createInstance(FIDString cid, FIDString iid, void** obj) override
  {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!IdEqual(cid, IPlugVST3::ClassId()) || !iid) return kNoInterface;
    IPlugVST3* instance = nullptr;
    try
    {
      instance = new IPlugVST3();
      if (!instance->Create(false) || !instance->InitializeComponent())
      {
        instance->release();
        return kResultFalse;
      }
    }
    catch (...)
    {
      if (instance) instance->release();
      return kOutOfMemory;
    }
    // The caller's reference is the one queryInterface adds; the creation reference goes.
    const tresult result = instance->queryInterface(iid, obj);
    instance->release();
    return result;
  }
  // The run loop Ardour 8.7 and later offer here is not needed: the editor takes its run loop from its frame.
  tresult setHostContext(FUnknown*) override { return kResultOk; }

private:
  std::atomic<uint32> mRefCount{0};
};

Factory& TheFactory()
{
  static Factory factory;
  return factory;
}

std::atomic<int> sModuleEntries{0};
} // namespace

extern "C"
{
  KORLIN_EXPORT IPluginFactory* GetPluginFactory(void)
  {
    Factory& factory = TheFactory();
    factory.addRef();
    return &factory;
  }

  // Linux hosts call these around loading and unloading; they may nest.
  KORLIN_EXPORT bool ModuleEntry(void*)
  {
    ++sModuleEntries;
    return true;
  }

  KORLIN_EXPORT bool ModuleExit(void)
  {
    int entries = sModuleEntries.load();
    while (entries > 0 && !sModuleEntries.compare_exchange_weak(entries, entries - 1))
    {
    }
    // The last exit: what the module built for its instances goes (unless a host left one alive).
    if (entries == 1) ReleaseModuleResources();
    return true;
  }

  // Windows hosts' names for the same pair.
  KORLIN_EXPORT bool InitDll(void)
  {
    return ModuleEntry(nullptr);
  }

  KORLIN_EXPORT bool ExitDll(void)
  {
    return ModuleExit();
  }
}
