// The VST3 module driven as a host drives it: first through raw vtable slots and the format's id bytes (nothing of
// our own declarations), then through our interface declarations and korlin4-host's VST3 side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

#include "host/ModuleHost.h"
#include "platform/formats/vst2/VST2Lite.h"
#include "platform/formats/vst3/KorlinHostExtras.h"
#include "platform/formats/vst3/VST3Interfaces.h"
#include "platform/iplug/IPlugConstants.h"
#include "tests/VST3HostStub.h"
#include "tests/formats/AllocationWatch.h"
#include "tests/formats/VST3QueuedChanges.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
const char* const kModule = KORLIN_BINARY_DIR "/modules/Korlin4.vst3/Contents/x86_64-linux/Korlin4.so";

// Ids as the format publishes them, in Linux memory order.
const unsigned char kIComponent[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                       0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
const unsigned char kIPluginFactory2[16] = {0x00, 0x07, 0xB6, 0x50, 0xF2, 0x4B, 0x4C, 0x0B,
                                            0xA4, 0x64, 0xED, 0xB9, 0xF0, 0x0B, 0x2A, 0xBB};
const unsigned char kIEditController[16] = {0xDC, 0xD7, 0xBB, 0xE3, 0x77, 0x42, 0x44, 0x8D,
                                            0xA8, 0x74, 0xAA, 0xCC, 0x97, 0x9C, 0x75, 0x9E};
const unsigned char kIConnectionPoint[16] = {0x70, 0xA4, 0x15, 0x6F, 0x6E, 0x6E, 0x40, 0x26,
                                             0x98, 0x91, 0x48, 0xBF, 0xAA, 0x60, 0xD8, 0xD1};

// Calls slot `slot` of obj's vtable as a C host would: the object pointer first.
template <typename R, typename... Args> R Call(void* obj, int slot, Args... args)
{
  void** vtable = *static_cast<void***>(obj);
  return reinterpret_cast<R (*)(void*, Args...)>(vtable[slot])(obj, args...);
}

struct Module
{
  void* handle = dlopen(kModule, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  void* factory = nullptr;
  Module()
  {
    if (!handle) return;
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
    auto get = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
    if (entry && get && entry(handle)) factory = get();
  }
  ~Module()
  {
    if (factory) Call<uint32>(factory, 2);
    if (handle)
    {
      if (auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"))) exit();
      dlclose(handle);
    }
  }
};

// Set while this thread is inside the plug-in's process: a host call from there would come from inside process.
thread_local bool tInProcess = false;

tresult Process(IAudioProcessor* processor, ProcessData& data)
{
  tInProcess = true;
  const tresult result = processor->process(data);
  tInProcess = false;
  return result;
}

// An instance made and initialised through our declarations, with a handler that records what it is told. Edits come
// on the test's thread; restarts may also come from the plug-in's idle thread.
class Recorder final : public IComponentHandler
{
public:
  tresult queryInterface(const TUID, void** obj) override
  {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }
  tresult beginEdit(ParamID id) override { return Log("begin " + std::to_string(id)); }
  tresult performEdit(ParamID id, ParamValue) override { return Log("perform " + std::to_string(id)); }
  tresult endEdit(ParamID id) override { return Log("end " + std::to_string(id)); }
  tresult restartComponent(int32 flags) override
  {
    if (tInProcess) ++restartsInsideProcess;
    if (std::this_thread::get_id() != owner) otherThreadRestarts.fetch_or(flags);
    restarts.fetch_or(flags);
    return kResultOk;
  }
  tresult Log(const std::string& text)
  {
    log.push_back(text);
    return kResultOk;
  }
  std::vector<std::string> log;
  std::atomic<int32> restarts{0};
  std::atomic<int32> otherThreadRestarts{0}; // the flags of restarts from threads other than the test's
  std::atomic<int> restartsInsideProcess{0};
  const std::thread::id owner = std::this_thread::get_id();
};

class Stream final : public IBStream
{
public:
  std::vector<char> data;
  size_t pos = 0;
  size_t maxRead = 0; // > 0: reads give at most this many bytes, as a stream may before its end
  tresult queryInterface(const TUID, void** obj) override
  {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }
  tresult read(void* buffer, int32 n, int32* got) override
  {
    size_t k = std::min(static_cast<size_t>(std::max(n, 0)), data.size() - pos);
    if (maxRead > 0) k = std::min(k, maxRead);
    if (k > 0) std::memcpy(buffer, data.data() + pos, k);
    pos += k;
    if (got) *got = static_cast<int32>(k);
    return kResultOk;
  }
  tresult write(void* buffer, int32 n, int32* written) override
  {
    data.insert(data.end(), static_cast<char*>(buffer), static_cast<char*>(buffer) + n);
    if (written) *written = n;
    return kResultOk;
  }
  tresult seek(int64 p, int32, int64* result) override
  {
    pos = static_cast<size_t>(p);
    if (result) *result = p;
    return kResultOk;
  }
  tresult tell(int64* p) override
  {
    *p = static_cast<int64>(pos);
    return kResultOk;
  }
};

struct Instance
{
  Module module;
  IComponent* component = nullptr;
  IAudioProcessor* processor = nullptr;
  IEditController* controller = nullptr;
  Recorder handler;
  Instance()
  {
    auto* factory = static_cast<IPluginFactory*>(module.factory);
    PClassInfo info{};
    void* obj = nullptr;
    if (!factory || factory->getClassInfo(0, &info) != kResultOk ||
        factory->createInstance(info.cid, IComponent::iid.bytes, &obj) != kResultOk)
      return;
    component = static_cast<IComponent*>(obj);
    component->initialize(nullptr);
    component->queryInterface(IAudioProcessor::iid.bytes, reinterpret_cast<void**>(&processor));
    component->queryInterface(IEditController::iid.bytes, reinterpret_cast<void**>(&controller));
    if (controller) controller->setComponentHandler(&handler);
  }
  ~Instance()
  {
    if (controller)
    {
      controller->setComponentHandler(nullptr);
      controller->release();
    }
    if (processor) processor->release();
    if (component)
    {
      component->terminate();
      component->release();
    }
  }
  bool Start(int32 sampleSize, int32 block)
  {
    ProcessSetup setup{kOffline, sampleSize, block, 48000.0};
    return processor->setupProcessing(setup) == kResultOk && component->setActive(1) == kResultOk &&
           processor->setProcessing(1) == kResultOk;
  }
};

std::string Text(const String128 text)
{
  std::string out;
  for (int i = 0; i < 128 && text[i]; ++i)
    out.push_back(static_cast<char>(text[i]));
  return out;
}

void SetText(String128 out, const char* text)
{
  size_t i = 0;
  for (; text[i] && i < 127; ++i)
    out[i] = static_cast<char16>(text[i]);
  out[i] = 0;
}
} // namespace

TEST(VST3Module, FactoryAndComponentAnswerThroughRawSlots)
{
  Module m;
  ASSERT_NE(m.handle, nullptr) << dlerror();
  ASSERT_NE(m.factory, nullptr);
  EXPECT_EQ(Call<int32>(m.factory, 4), 1); // countClasses
  unsigned char info[116] = {};            // PClassInfo
  ASSERT_EQ(Call<tresult>(m.factory, 5, 0, static_cast<void*>(info)), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info) + 20), "Audio Module Class");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info) + 52), "Korlin4");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info) + 8, 8), "QZVLQZ52"); // maker and product codes
  int32 cardinality = 0;
  std::memcpy(&cardinality, info + 16, 4);
  EXPECT_EQ(cardinality, 0x7FFFFFFF);

  void* factory2 = nullptr;
  ASSERT_EQ(Call<tresult>(m.factory, 0, static_cast<const void*>(kIPluginFactory2), &factory2), 0);
  unsigned char info2[440] = {}; // PClassInfo2
  ASSERT_EQ(Call<tresult>(factory2, 7, 0, static_cast<void*>(info2)), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info2) + 120), "Fx|EQ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info2) + 248), "Quarvelund");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info2) + 312), "4.4.12");
  Call<uint32>(factory2, 2);

  void* component = reinterpret_cast<void*>(1);
  const unsigned char wrongCid[16] = {'K', 'R', 'L', '4'};
  EXPECT_EQ(Call<tresult>(m.factory, 6, static_cast<const void*>(wrongCid), static_cast<const void*>(kIComponent),
                          &component),
            -1);
  EXPECT_EQ(component, nullptr);
  ASSERT_EQ(
      Call<tresult>(m.factory, 6, static_cast<const void*>(info), static_cast<const void*>(kIComponent), &component),
      0);
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(Call<tresult>(component, 3, static_cast<void*>(nullptr)), 0); // initialize
  EXPECT_EQ(Call<tresult>(component, 3, static_cast<void*>(nullptr)), 1); // a second one changes nothing
  EXPECT_EQ(Call<int32>(component, 7, 0, 0), 1);                          // getBusCount(audio, input)
  unsigned char bus[276] = {};
  ASSERT_EQ(Call<tresult>(component, 8, 0, 1, 0, static_cast<void*>(bus)), 0); // getBusInfo(audio, output, 0)
  int32 channels = 0;
  std::memcpy(&channels, bus + 8, 4);
  EXPECT_EQ(channels, 2);
  void* controller = nullptr;
  EXPECT_EQ(Call<tresult>(component, 0, static_cast<const void*>(kIEditController), &controller), 0);
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(Call<int32>(controller, 8), 156); // getParameterCount: the plug-in's 155 and the bypass switch
  Call<uint32>(controller, 2);
  void* connection = reinterpret_cast<void*>(1);
  EXPECT_EQ(Call<tresult>(component, 0, static_cast<const void*>(kIConnectionPoint), &connection), -1);
  EXPECT_EQ(connection, nullptr);
  EXPECT_EQ(Call<tresult>(component, 4), 0); // terminate, twice as Ardour does
  EXPECT_EQ(Call<tresult>(component, 4), 0);
  EXPECT_EQ(Call<uint32>(component, 2), 0u); // the last reference
}

TEST(VST3Module, ParametersDescribeThemselvesBothWays)
{
  Instance inst;
  ASSERT_NE(inst.controller, nullptr);
  ParameterInfo info{};
  ASSERT_EQ(inst.controller->getParameterInfo(5, info), kResultOk); // Filter Mode: a list of seven
  EXPECT_EQ(Text(info.title), "Filter Mode");
  EXPECT_EQ(info.stepCount, 6);
  EXPECT_TRUE(info.flags & ParameterInfo::kIsList);
  EXPECT_TRUE(info.flags & ParameterInfo::kCanAutomate);
  ASSERT_EQ(inst.controller->getParameterInfo(0, info), kResultOk); // GUI Scale: not automatable
  EXPECT_FALSE(info.flags & ParameterInfo::kCanAutomate);
  ASSERT_EQ(inst.controller->getParameterInfo(18, info), kResultOk); // Freq 1
  EXPECT_EQ(Text(info.units), "Hz");
  EXPECT_EQ(info.stepCount, 0);
  EXPECT_NE(inst.controller->getParameterInfo(156, info), kResultOk);

  // Plain and normalised: the frequency range is exponential from 10 Hz to 48 kHz.
  EXPECT_NEAR(inst.controller->normalizedParamToPlain(18, 0.5), std::sqrt(10.0 * 48000.0), 1e-6);
  EXPECT_NEAR(inst.controller->plainParamToNormalized(18, 1000.0), std::log(100.0) / std::log(4800.0), 1e-12);

  String128 text{};
  ParamValue value = -1.0;
  SetText(text, "1000");
  ASSERT_EQ(inst.controller->getParamValueByString(18, text, value), kResultOk);
  ASSERT_EQ(inst.controller->getParamStringByValue(18, value, text), kResultOk);
  EXPECT_EQ(Text(text).substr(0, 4), "1000");
  SetText(text, "Zero Latency");
  ASSERT_EQ(inst.controller->getParamValueByString(5, text, value), kResultOk);
  EXPECT_EQ(value, 0.0);
  SetText(text, "no number");
  EXPECT_NE(inst.controller->getParamValueByString(18, text, value), kResultOk);
  // The units the parameter shows, as the editor's own entry reads them.
  SetText(text, "2k");
  ASSERT_EQ(inst.controller->getParamValueByString(18, text, value), kResultOk);
  EXPECT_NEAR(value, std::log(200.0) / std::log(4800.0), 1e-12);
  SetText(text, "2 dB");
  EXPECT_NE(inst.controller->getParamValueByString(18, text, value), kResultOk);
}

TEST(VST3Module, ProcessesBothSampleSizesWithQueuedChanges)
{
  // Output gain +6 dB arriving in the block's parameter queue: 0.25 in, about 0.5 out at the end of the block.
  std::vector<float> out32;
  std::vector<double> out64;
  for (int32 size : {kSample32, kSample64})
  {
    Instance inst;
    ASSERT_NE(inst.processor, nullptr);
    ASSERT_EQ(inst.processor->canProcessSampleSize(size), kResultTrue);
    ASSERT_TRUE(inst.Start(size, 4096));
    QueuedChanges change;
    change.Add(12, 0, (6.0 + 48.0) / 96.0);
    constexpr int kFrames = 4096;
    std::vector<float> in32(kFrames, 0.25f), o32L(kFrames), o32R(kFrames);
    std::vector<double> in64(kFrames, 0.25), o64L(kFrames), o64R(kFrames);
    float* in32p[2] = {in32.data(), in32.data()};
    float* o32p[2] = {o32L.data(), o32R.data()};
    double* in64p[2] = {in64.data(), in64.data()};
    double* o64p[2] = {o64L.data(), o64R.data()};
    AudioBusBuffers in{}, out{};
    in.numChannels = out.numChannels = 2;
    if (size == kSample32)
    {
      in.channelBuffers32 = in32p;
      out.channelBuffers32 = o32p;
    }
    else
    {
      in.channelBuffers64 = in64p;
      out.channelBuffers64 = o64p;
    }
    ProcessData data{};
    data.processMode = kOffline;
    data.symbolicSampleSize = size;
    data.numSamples = kFrames;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = &change;
    ASSERT_EQ(inst.processor->process(data), kResultOk);
    EXPECT_NEAR(inst.controller->getParamNormalized(12), 54.0 / 96.0, 1e-12);
    if (size == kSample32)
      out32 = o32L;
    else
      out64 = o64L;
  }
  EXPECT_NEAR(out64.back(), 0.25 * std::pow(10.0, 6.0 / 20.0), 1e-3);
  for (size_t i = 0; i < out32.size(); ++i)
    ASSERT_NEAR(out32[i], out64[i], 1e-6) << i;
}

TEST(VST3Module, StateRoundTripsAndBadStreamsChangeNothing)
{
  Instance inst;
  ASSERT_NE(inst.controller, nullptr);
  ASSERT_EQ(inst.controller->setParamNormalized(17, 0.75), kResultOk); // Gain 1
  Stream saved;
  ASSERT_EQ(inst.component->getState(&saved), kResultOk);
  ASSERT_FALSE(saved.data.empty());
  ASSERT_EQ(inst.controller->setParamNormalized(17, 0.25), kResultOk);

  Stream empty; // Carla hands the controller the stream the component already read
  EXPECT_NE(inst.controller->setState(&empty), kResultOk);
  Stream truncated;
  truncated.data.assign(saved.data.begin(), saved.data.begin() + static_cast<long>(saved.data.size() / 2));
  EXPECT_NE(inst.component->setState(&truncated), kResultOk);
  EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(17), 0.25);

  saved.maxRead = 7;
  ASSERT_EQ(inst.component->setState(&saved), kResultOk);
  saved.maxRead = 0;
  saved.pos = 0;
  EXPECT_EQ(inst.controller->setComponentState(&saved), kResultOk);
  EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(17), 0.75);
  // A state written after other data (Ardour's one growing stream) is written from where the stream stands.
  Stream shared;
  shared.data.assign(10, 'x');
  shared.pos = 10;
  ASSERT_EQ(inst.component->getState(&shared), kResultOk);
  EXPECT_EQ(std::vector<char>(shared.data.begin() + 10, shared.data.end()), saved.data);
}

TEST(VST3Module, EditorViewAnswersBeforeItIsAttached)
{
  Instance inst;
  ASSERT_NE(inst.controller, nullptr);
  EXPECT_EQ(inst.controller->createView("other"), nullptr);
  IPlugView* view = inst.controller->createView("editor");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
  ViewRect size{};
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.getWidth(), 872);
  EXPECT_EQ(size.getHeight(), 632);
  ViewRect small{0, 0, 100, 100};
  ASSERT_EQ(view->checkSizeConstraint(&small), kResultOk);
  EXPECT_EQ(small.getWidth(), 872);
  EXPECT_EQ(small.getHeight(), 632);
  // No frame, so no run loop: nothing could drive the editor.
  EXPECT_NE(view->attached(reinterpret_cast<void*>(0x1234), kPlatformTypeX11EmbedWindowID), kResultOk);
  EXPECT_EQ(view->release(), 0u);
}

TEST(VST3Module, PresetLoadAsksTheHostToRereadValues)
{
  Instance inst;
  ASSERT_NE(inst.component, nullptr);
  IKorlinHostExtras* extras = nullptr;
  ASSERT_EQ(inst.component->queryInterface(IKorlinHostExtras::iid.bytes, reinterpret_cast<void**>(&extras)), kResultOk);
  ASSERT_GT(extras->getPresetCount(), 1);
  ASSERT_TRUE(extras->loadPreset(1));
  EXPECT_TRUE(inst.handler.restarts.load() & kParamValuesChanged);
  extras->release();
}

TEST(VST3Module, HostSideIdentifiesTheHostAndMatchesTheCInterfaceModule)
{
  for (const char* name : {"Ardour", "korlin4-host"})
  {
    ModuleHost host;
    std::string error;
    ASSERT_TRUE(host.Load("vst3", kModule, 2, error, name)) << error;
    KorlinPluginInfo info{};
    ASSERT_TRUE(host.Instance()->getPluginInfo(host.Instance(), &info));
    EXPECT_EQ(info.hostId, std::string(name) == "Ardour" ? 28 : 0) << name;
  }
  // The same settings through VST3 (our host side) and through the AAX module's C interface give the same samples.
  std::vector<std::vector<float>> results;
  const std::pair<const char*, const char*> modules[] = {
      {"vst3", kModule}, {"aax", KORLIN_BINARY_DIR "/modules/Korlin4.aaxplugin/Contents/x86_64-linux/Korlin4.so"}};
  for (const auto& [format, path] : modules)
  {
    ModuleHost host;
    std::string error;
    ASSERT_TRUE(host.Load(format, path, 2, error)) << error;
    KorlinInstance* inst = host.Instance();
    ASSERT_TRUE(inst->setup(inst, 48000.0, 256, 2, 2));
    inst->setParam(inst, 13, 1.0);                 // band 1 on
    inst->setParam(inst, 17, (9.0 + 48.0) / 96.0); // +9 dB
    std::vector<float> inL(2048), inR(2048), outL(2048), outR(2048);
    for (size_t i = 0; i < inL.size(); ++i)
      inL[i] = inR[i] = static_cast<float>(0.1 * std::sin(0.01 * static_cast<double>(i)));
    const float* ins[] = {inL.data(), inR.data()};
    float* outs[] = {outL.data(), outR.data()};
    for (int pos = 0; pos < 2048; pos += 256)
    {
      const float* in[] = {ins[0] + pos, ins[1] + pos};
      float* out[] = {outs[0] + pos, outs[1] + pos};
      inst->process(inst, in, 2, out, 2, 256);
    }
    results.push_back(outL);
  }
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NE(results[0], std::vector<float>(2048, 0.0f));
}

// One stereo block of float samples for the processor.
using Block = StereoBlock32;

constexpr ParamID kFilterModeId = 5;
constexpr ParamID kOutputGainId = 12;
constexpr ParamID kBypassId = 155;
constexpr ParamValue kLinearPhaseEco = 4.0 / 6.0;

// Output gain in normalised form (-48 .. 48 dB).
ParamValue OutputGain(double dB)
{
  return (dB + 48.0) / 96.0;
}

// korlin4-host's VST3 side keeps its state files the plug-in's state alone, as every format gives it: the same bytes
// as the C-interface module's state of the same settings, with the host's bypass switch on or off; such a state
// loads back through the VST3 side and leaves the switch as it is.
TEST(VST3Module, HostSideStateIsThePlugInsStateAlone)
{
  const char* const aaxModule = KORLIN_BINARY_DIR "/modules/Korlin4.aaxplugin/Contents/x86_64-linux/Korlin4.so";
  auto stateOf = [](ModuleHost& host)
  {
    KorlinInstance* inst = host.Instance();
    void* data = nullptr;
    int32_t size = 0;
    std::vector<char> bytes;
    if (inst->getState(inst, &data, &size)) bytes.assign(static_cast<char*>(data), static_cast<char*>(data) + size);
    inst->freeBuffer(data);
    return bytes;
  };
  ModuleHost aax;
  std::string error;
  ASSERT_TRUE(aax.Load("aax", aaxModule, 2, error)) << error;
  aax.Instance()->setParam(aax.Instance(), 17, 0.75);
  const std::vector<char> expected = stateOf(aax);
  ASSERT_FALSE(expected.empty());
  for (const bool bypassed : {false, true})
  {
    SCOPED_TRACE(bypassed ? "bypassed" : "not bypassed");
    ModuleHost vst3;
    ASSERT_TRUE(vst3.Load("vst3", kModule, 2, error)) << error;
    KorlinInstance* inst = vst3.Instance();
    inst->setParam(inst, 17, 0.75);
    inst->setParam(inst, static_cast<int32_t>(kBypassId), bypassed ? 1.0 : 0.0);
    const std::vector<char> saved = stateOf(vst3);
    EXPECT_EQ(saved, expected);
    inst->setParam(inst, 17, 0.25);
    ASSERT_TRUE(inst->setState(inst, saved.data(), static_cast<int32_t>(saved.size())));
    EXPECT_DOUBLE_EQ(inst->getParam(inst, 17), 0.75);
    EXPECT_EQ(inst->getParam(inst, static_cast<int32_t>(kBypassId)), bypassed ? 1.0 : 0.0);
  }
}

// A filter mode with latency: the host hears of it by restartComponent(kLatencyChanged), never from inside process.
// With the host's idle calls it comes from the first one after the change.
TEST(VST3Module, LatencyChangeReachesTheHostOutsideProcess)
{
  Instance inst;
  ASSERT_NE(inst.processor, nullptr);
  ASSERT_TRUE(inst.Start(kSample32, 512));
  EXPECT_EQ(inst.processor->getLatencySamples(), 0u);
  IKorlinHostExtras* extras = nullptr;
  ASSERT_EQ(inst.component->queryInterface(IKorlinHostExtras::iid.bytes, reinterpret_cast<void**>(&extras)), kResultOk);
  ASSERT_EQ(inst.controller->setParamNormalized(kFilterModeId, 3.0 / 6.0), kResultOk);
  Block block(512);
  ASSERT_EQ(Process(inst.processor, block.data), kResultOk);
  extras->idle();
  EXPECT_TRUE(inst.handler.restarts.load() & kLatencyChanged);
  EXPECT_GT(inst.processor->getLatencySamples(), 0u);
  EXPECT_EQ(inst.handler.restartsInsideProcess.load(), 0);
  extras->release();
}

// A host that flushes its first changes with a process call without samples before it starts processing (or never
// says it does): that call is the audio thread's all the same. A switch to LinearPhase Max at 4x that comes in it is
// handed to the worker: the call allocates nothing (nothing is built on its thread), and the switch plays once blocks
// run, at the latency of an instance set so before it started.
TEST(VST3Module, AFlushWithoutSamplesBeforeProcessingStartsBuildsNothingOnItsThread)
{
  constexpr ParamID kOsModeId = 4;
  constexpr ParamValue kLinearPhaseMax = 1.0, k4x = 1.0;
  ProcessSetup setup{kRealtime, kSample32, 128, 48000.0};
  Instance reference;
  ASSERT_NE(reference.processor, nullptr);
  reference.controller->setParamNormalized(kFilterModeId, kLinearPhaseMax);
  reference.controller->setParamNormalized(kOsModeId, k4x);
  ASSERT_EQ(reference.processor->setupProcessing(setup), kResultOk);
  ASSERT_EQ(reference.component->setActive(1), kResultOk);
  IKorlinHostExtras* extras = nullptr;
  ASSERT_EQ(reference.component->queryInterface(IKorlinHostExtras::iid.bytes, reinterpret_cast<void**>(&extras)),
            kResultOk);
  extras->idle();
  extras->release();
  const uint32 latency = reference.processor->getLatencySamples();
  ASSERT_GT(latency, 0u);

  Instance inst;
  ASSERT_NE(inst.processor, nullptr);
  ASSERT_EQ(inst.processor->setupProcessing(setup), kResultOk);
  ASSERT_EQ(inst.component->setActive(1), kResultOk);
  QueuedChanges changes;
  changes.Add(kFilterModeId, 0, kLinearPhaseMax);
  changes.Add(kOsModeId, 0, k4x);
  Block flush(128);
  flush.data.numSamples = 0;
  flush.data.inputParameterChanges = &changes;
  long allocations = -1;
  tresult result = kResultFalse;
  {
    const CountedAllocations counted;
    result = Process(inst.processor, flush.data);
    allocations = counted.Count();
  }
  EXPECT_EQ(result, kResultOk);
  EXPECT_EQ(allocations, 0);
  // Blocks at about the pace of real time (the new path catches up with the input before it plays).
  Block block(128);
  for (int b = 0; b < 20000 && inst.processor->getLatencySamples() != latency; ++b)
  {
    ASSERT_EQ(Process(inst.processor, block.data), kResultOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(inst.processor->getLatencySamples(), latency);
}

// The headless host: the mode arrives through the process call's queue and the host never calls the controller or
// an idle entry again. The plug-in's own idle thread tells it, from outside process.
TEST(VST3ModuleThread, LatencyReachesAHostThatMakesNoIdleCalls)
{
  Instance inst;
  ASSERT_NE(inst.processor, nullptr);
  ASSERT_TRUE(inst.Start(kSample32, 512));
  Block block(512);
  QueuedChanges changes;
  changes.Add(kFilterModeId, 0, kLinearPhaseEco);
  block.data.inputParameterChanges = &changes;
  ASSERT_EQ(Process(inst.processor, block.data), kResultOk);
  block.data.inputParameterChanges = nullptr;
  // Audio goes on as in a session; how long the restart takes is not the question, only that it comes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(inst.handler.restarts.load() & kLatencyChanged) && std::chrono::steady_clock::now() < deadline)
  {
    ASSERT_EQ(Process(inst.processor, block.data), kResultOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(inst.handler.otherThreadRestarts.load() & kLatencyChanged);
  EXPECT_EQ(inst.handler.restartsInsideProcess.load(), 0);
  EXPECT_GT(inst.processor->getLatencySamples(), 0u);
}

// Every point of every queue takes effect at its own sample: the same as a host that split its block at each point
// and sent the point at the start of the next piece. Both go through the same framework path, so the samples are
// the same to the bit; and none before a point's offset differs from a block without it.
TEST(VST3Module, QueuePointsTakeEffectAtTheirOffsets)
{
  struct Point
  {
    ParamID id;
    int32 offset;
    ParamValue value;
  };
  struct Case
  {
    const char* what;
    std::vector<Point> points; // in the host's order (queue by queue)
  };
  const Case cases[] = {
      {"one gain step inside the block", {{kOutputGainId, 300, OutputGain(6.0)}}},
      {"a jump as two points on consecutive samples",
       {{kOutputGainId, 511, OutputGain(0.0)}, {kOutputGainId, 512, OutputGain(-12.0)}}},
      {"two parameters, three offsets",
       {{kOutputGainId, 100, OutputGain(-6.0)}, {kOutputGainId, 700, OutputGain(3.0)}, {kBypassId, 450, 1.0}}},
      {"the bypass switch on and off again", {{kBypassId, 200, 1.0}, {kBypassId, 900, 0.0}}},
  };
  constexpr int32 kFrames = 1024;
  auto fill = [](Block& b, int32 from)
  {
    for (size_t i = 0; i < b.inL.size(); ++i)
    {
      const double t = static_cast<double>(from + static_cast<int32>(i));
      b.inL[i] = static_cast<float>(0.3 * std::sin(0.031 * t));
      b.inR[i] = static_cast<float>(0.2 * std::sin(0.017 * t + 1.0));
    }
  };
  // A band boosting the signal, so that the bypass (the dry path) is heard.
  auto setUp = [](Instance& inst)
  {
    inst.controller->setParamNormalized(13, 1.0);                  // band 1 on
    inst.controller->setParamNormalized(17, (12.0 + 48.0) / 96.0); // +12 dB
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Instance whole, pieces, plain;
    for (Instance* inst : {&whole, &pieces, &plain})
    {
      ASSERT_NE(inst->processor, nullptr);
      ASSERT_TRUE(inst->Start(kSample32, kFrames));
      setUp(*inst);
    }
    // One block with every point at its offset.
    QueuedChanges all;
    for (const Point& p : c.points)
      all.Add(p.id, p.offset, p.value);
    Block one(kFrames);
    fill(one, 0);
    one.data.inputParameterChanges = &all;
    ASSERT_EQ(Process(whole.processor, one.data), kResultOk);
    // The same block cut at every offset, each point at the start of its piece.
    std::vector<int32> cuts = {0, kFrames};
    for (const Point& p : c.points)
      cuts.push_back(p.offset);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<float> piecesL, piecesR;
    for (size_t k = 0; k + 1 < cuts.size(); ++k)
    {
      Block piece(cuts[k + 1] - cuts[k]);
      fill(piece, cuts[k]);
      QueuedChanges atStart;
      for (const Point& p : c.points)
        if (p.offset == cuts[k]) atStart.Add(p.id, 0, p.value);
      piece.data.inputParameterChanges = &atStart;
      ASSERT_EQ(Process(pieces.processor, piece.data), kResultOk);
      piecesL.insert(piecesL.end(), piece.outL.begin(), piece.outL.end());
      piecesR.insert(piecesR.end(), piece.outR.begin(), piece.outR.end());
    }
    EXPECT_EQ(one.outL, piecesL);
    EXPECT_EQ(one.outR, piecesR);
    // Without the points: the same up to the first offset, and not after it.
    Block none(kFrames);
    fill(none, 0);
    ASSERT_EQ(Process(plain.processor, none.data), kResultOk);
    const size_t first = static_cast<size_t>(cuts[1]);
    EXPECT_TRUE(std::equal(none.outL.begin(), none.outL.begin() + static_cast<long>(first), one.outL.begin()));
    EXPECT_FALSE(std::equal(none.outL.begin() + static_cast<long>(first), none.outL.end(),
                            one.outL.begin() + static_cast<long>(first)));
  }
}

// The format's bypass switch: one parameter after the plug-in's, flagged as the bypass, readable back, with texts.
TEST(VST3Module, BypassSwitchIsTheFormatsBypassParameter)
{
  Instance inst;
  ASSERT_NE(inst.controller, nullptr);
  ParameterInfo info{};
  ASSERT_EQ(inst.controller->getParameterInfo(static_cast<int32>(kBypassId), info), kResultOk);
  EXPECT_EQ(info.id, kBypassId);
  EXPECT_EQ(Text(info.title), "Bypass");
  EXPECT_EQ(info.stepCount, 1);
  EXPECT_EQ(info.defaultNormalizedValue, 0.0);
  EXPECT_EQ(info.unitId, kRootUnitId);
  EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
  // Only this one carries the flag.
  for (int32 i = 0; i < static_cast<int32>(kBypassId); ++i)
  {
    ASSERT_EQ(inst.controller->getParameterInfo(i, info), kResultOk);
    EXPECT_FALSE(info.flags & ParameterInfo::kIsBypass) << i;
  }

  String128 text{};
  ParamValue value = -1.0;
  for (const auto& [shown, normalized] : {std::pair{"On", 1.0}, {"Off", 0.0}})
  {
    ASSERT_EQ(inst.controller->getParamStringByValue(kBypassId, normalized, text), kResultOk);
    EXPECT_EQ(Text(text), shown);
    SetText(text, shown);
    ASSERT_EQ(inst.controller->getParamValueByString(kBypassId, text, value), kResultOk);
    EXPECT_EQ(value, normalized);
  }
  EXPECT_EQ(inst.controller->normalizedParamToPlain(kBypassId, 0.7), 1.0);
  EXPECT_EQ(inst.controller->plainParamToNormalized(kBypassId, 0.0), 0.0);

  EXPECT_EQ(inst.controller->getParamNormalized(kBypassId), 0.0);
  ASSERT_EQ(inst.controller->setParamNormalized(kBypassId, 1.0), kResultOk);
  EXPECT_EQ(inst.controller->getParamNormalized(kBypassId), 1.0);
  // Through the process queue, as automation arrives.
  ASSERT_TRUE(inst.Start(kSample32, 64));
  QueuedChanges off;
  off.Add(kBypassId, 10, 0.0);
  Block block(64);
  block.data.inputParameterChanges = &off;
  ASSERT_EQ(Process(inst.processor, block.data), kResultOk);
  EXPECT_EQ(inst.controller->getParamNormalized(kBypassId), 0.0);
}

// The bypass switch does what a VST2 host's effSetBypass does: the same samples come out of both modules.
TEST(VST3Module, BypassSwitchGivesTheSameOutputAsTheVST2HostBypass)
{
  constexpr int32 kFrames = 2048;
  auto fill = [](std::vector<float>& l, std::vector<float>& r)
  {
    for (size_t i = 0; i < l.size(); ++i)
    {
      l[i] = static_cast<float>(0.3 * std::sin(0.02 * static_cast<double>(i)));
      r[i] = static_cast<float>(0.3 * std::cos(0.013 * static_cast<double>(i)));
    }
  };
  // VST3: band 1 at +9 dB, then the switch on at the start of the second block.
  Instance inst;
  ASSERT_NE(inst.processor, nullptr);
  ASSERT_TRUE(inst.Start(kSample32, kFrames / 2));
  inst.controller->setParamNormalized(13, 1.0);
  inst.controller->setParamNormalized(17, (9.0 + 48.0) / 96.0);
  std::vector<float> vst3L, vst3R;
  Block first(kFrames / 2), second(kFrames / 2);
  std::vector<float> l(kFrames), r(kFrames);
  fill(l, r);
  std::copy(l.begin(), l.begin() + kFrames / 2, first.inL.begin());
  std::copy(r.begin(), r.begin() + kFrames / 2, first.inR.begin());
  std::copy(l.begin() + kFrames / 2, l.end(), second.inL.begin());
  std::copy(r.begin() + kFrames / 2, r.end(), second.inR.begin());
  ASSERT_EQ(Process(inst.processor, first.data), kResultOk);
  QueuedChanges on;
  on.Add(kBypassId, 0, 1.0);
  second.data.inputParameterChanges = &on;
  ASSERT_EQ(Process(inst.processor, second.data), kResultOk);
  vst3L = first.outL;
  vst3L.insert(vst3L.end(), second.outL.begin(), second.outL.end());

  // VST2: the same settings, effSetBypass(1) between the two blocks.
  void* handle = dlopen(KORLIN_BINARY_DIR "/modules/Korlin4.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto main = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(handle, "VSTPluginMain"));
  ASSERT_NE(main, nullptr);
  AEffect* effect = main([](AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) -> intptr_t
                         { return opcode == audioMasterVersion ? kVstVersion : 0; });
  ASSERT_NE(effect, nullptr);
  auto call = [effect](int32_t op, intptr_t value = 0, float opt = 0.f)
  { return effect->dispatcher(effect, op, 0, value, nullptr, opt); };
  call(effOpen);
  call(effSetSampleRate, 0, 48000.f);
  call(effSetBlockSize, kFrames / 2);
  call(effMainsChanged, 1);
  effect->setParameter(effect, 13, 1.f);
  effect->setParameter(effect, 17, static_cast<float>((9.0 + 48.0) / 96.0));
  std::vector<float> vst2L(kFrames), vst2R(kFrames);
  for (int half = 0; half < 2; ++half)
  {
    if (half == 1)
    {
      EXPECT_NE(call(effSetBypass, 1), 0);
    }
    float* in[2] = {l.data() + half * kFrames / 2, r.data() + half * kFrames / 2};
    float* out[2] = {vst2L.data() + half * kFrames / 2, vst2R.data() + half * kFrames / 2};
    effect->processReplacing(effect, in, out, kFrames / 2);
  }
  call(effMainsChanged, 0);
  call(effClose);
  dlclose(handle);
  EXPECT_EQ(vst3L, vst2L);
  // And the switch is heard: without it the second block comes out otherwise.
  Instance unswitched;
  ASSERT_TRUE(unswitched.Start(kSample32, kFrames / 2));
  unswitched.controller->setParamNormalized(13, 1.0);
  unswitched.controller->setParamNormalized(17, (9.0 + 48.0) / 96.0);
  second.data.inputParameterChanges = nullptr;
  ASSERT_EQ(Process(unswitched.processor, first.data), kResultOk);
  ASSERT_EQ(Process(unswitched.processor, second.data), kResultOk);
  EXPECT_NE(second.outL, std::vector<float>(vst3L.begin() + kFrames / 2, vst3L.end()));
}

// The controller answers for the switch what the host last set, whichever way it came, before a block has run: a
// host reads the value back right after setting it (Ardour after a state) and keeps what it reads as its own.
TEST(VST3Module, BypassSwitchAnswersWhatTheHostLastSetBeforeAnyBlock)
{
  struct Case
  {
    const char* what;
    std::vector<std::pair<int32, ParamValue>> points; // a call's queue for the switch: (offset, value)
    int32 frames;                                     // the call's samples (0: a call that only brings changes)
    ParamValue setFirst;                              // set through setParamNormalized first (< 0: not)
    ParamValue answer;
  };
  const Case cases[] = {
      {"setParamNormalized on", {}, 0, 1.0, 1.0},
      {"setParamNormalized on and read at once, a value between the two", {}, 0, 0.75, 0.75},
      {"a point in a call without samples", {{0, 1.0}}, 0, -1.0, 1.0},
      {"a point in a call without samples, after setParamNormalized on", {{0, 0.0}}, 0, 1.0, 0.0},
      {"a point inside the first block", {{100, 1.0}}, 256, -1.0, 1.0},
      {"on, then off again inside the first block", {{10, 1.0}, {200, 0.0}}, 256, -1.0, 0.0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Instance inst;
    ASSERT_NE(inst.processor, nullptr);
    if (c.setFirst >= 0.0)
    {
      ASSERT_EQ(inst.controller->setParamNormalized(kBypassId, c.setFirst), kResultOk);
    }
    if (!c.points.empty())
    {
      QueuedChanges changes;
      for (const auto& [offset, value] : c.points)
        changes.Add(kBypassId, offset, value);
      if (c.frames > 0)
      {
        ASSERT_TRUE(inst.Start(kSample32, c.frames));
      }
      Block block(c.frames);
      block.data.inputParameterChanges = &changes;
      ASSERT_EQ(Process(inst.processor, block.data), kResultOk);
    }
    EXPECT_EQ(inst.controller->getParamNormalized(kBypassId), c.answer);
  }
}

// The component state is the plug-in's host state container unchanged, then 16 bytes of the format's own: the tag
// "HBYP", 8 (the bytes after the size), version 1 and the switch. It restores the switch as it was saved; a state
// without that part (the host state alone, as sessions saved before it hold) leaves the switch as it is, even when
// the plug-in's state happens to end in bytes that look like the part; a part of another version is ignored and the
// plug-in's state loads; a part that is not what it must be refuses the whole state, which then changes nothing.
TEST(VST3Module, BypassSwitchTravelsInTheComponentStateAfterTheHostState)
{
  constexpr ParamID kGain1 = 17;
  auto save = [](bool bypassed, ParamValue gain)
  {
    Instance inst;
    inst.controller->setParamNormalized(kGain1, gain);
    inst.controller->setParamNormalized(kBypassId, bypassed ? 1.0 : 0.0);
    Stream saved;
    EXPECT_EQ(inst.component->getState(&saved), kResultOk);
    return saved.data;
  };
  const std::vector<char> on = save(true, 0.75), off = save(false, 0.625);
  for (const std::vector<char>* state : {&on, &off})
  {
    ASSERT_GT(state->size(), 32u);
    const size_t part = state->size() - 16;
    // The host state: a RIFF container whose size says where it ends (a pad byte after an odd size).
    ASSERT_EQ(std::string(state->data(), 4), "RIFF");
    uint32_t riffSize = 0;
    std::memcpy(&riffSize, state->data() + 4, 4);
    EXPECT_EQ(8 + riffSize + (riffSize & 1), part);
    const char bypassed = state == &on ? 1 : 0;
    const std::vector<char> expected = {'H', 'B', 'Y', 'P', 8, 0, 0, 0, 1, 0, 0, 0, bypassed, 0, 0, 0};
    EXPECT_EQ(std::vector<char>(state->begin() + static_cast<long>(part), state->end()), expected);
  }
  // The same state with its part changed: the last 16 bytes replaced.
  auto withPart = [&](const std::vector<char>& part, std::vector<char> bytes = {})
  {
    if (bytes.empty()) bytes.assign(on.begin(), on.end() - 16);
    bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
  };
  // A host state whose container ends in the bytes of a part: the last two reference levels (of the reference that
  // closes the container) replaced by them. The container reads as it did (a reference it refuses is left out).
  const std::vector<char> partOn = {'H', 'B', 'Y', 'P', 8, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::vector<char> lookAlike(on.begin(), on.end() - 16);
  ASSERT_EQ(std::string(lookAlike.end() - 2152 - 8, lookAlike.end() - 2152 - 4), "QVE0");
  std::copy(partOn.begin(), partOn.end(), lookAlike.end() - 16);
  struct Case
  {
    const char* what;
    std::vector<char> state;
    bool accepted;
    int switchAfter; // 0 off, 1 on, -1 as it was
    ParamValue gainAfter;
  };
  constexpr ParamValue kGainBefore = 0.5;
  const Case cases[] = {
      {"saved bypassed", on, true, 1, 0.75},
      {"saved not bypassed", off, true, 0, 0.625},
      {"the host state alone", std::vector<char>(on.begin(), on.end() - 16), true, -1, 0.75},
      {"the host state alone, ending in the bytes of a part", lookAlike, true, -1, 0.75},
      {"that host state with a part", withPart({'H', 'B', 'Y', 'P', 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, lookAlike),
       true, 0, 0.75},
      {"a later version of the part", withPart({'H', 'B', 'Y', 'P', 8, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}), true, -1,
       0.75},
      {"a later version of the part, longer",
       withPart({'H', 'B', 'Y', 'P', 12, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0}), true, -1, 0.75},
      {"a part whose size does not fill the state", withPart({'H', 'B', 'Y', 'P', 12, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}),
       false, -1, kGainBefore},
      {"a switch that is neither off nor on", withPart({'H', 'B', 'Y', 'P', 8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}), false,
       -1, kGainBefore},
      {"a part of the wrong size", withPart({'H', 'B', 'Y', 'P', 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}), false, -1,
       kGainBefore},
      {"the part alone", std::vector<char>(on.end() - 16, on.end()), false, -1, kGainBefore},
  };
  for (const Case& c : cases)
    for (const bool bypassedBefore : {false, true})
    {
      SCOPED_TRACE(testing::Message() << c.what << ", switch " << (bypassedBefore ? "on" : "off") << " before");
      Instance inst;
      ASSERT_NE(inst.controller, nullptr);
      inst.controller->setParamNormalized(kGain1, kGainBefore);
      inst.controller->setParamNormalized(kBypassId, bypassedBefore ? 1.0 : 0.0);
      Stream stream;
      stream.data = c.state;
      EXPECT_EQ(inst.component->setState(&stream) == kResultOk, c.accepted);
      const ParamValue expected = c.switchAfter < 0 ? (bypassedBefore ? 1.0 : 0.0) : c.switchAfter;
      EXPECT_EQ(inst.controller->getParamNormalized(kBypassId), expected);
      EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(kGain1), c.gainAfter);
    }
}

// Ardour reopening a session saved with the plug-in bypassed: the saved value of the switch is queued for the next
// block, the state goes to component and controller (setState, setComponentState, setState once more), then every
// parameter is read back and what reads back is the host's value from then on (a changed one queued as well).
// The switch must read back on, and the blocks that follow are the plug-in's bypass.
TEST(VST3Module, ArdoursSessionReloadOrderKeepsTheSwitchOn)
{
  constexpr int32 kFrames = 4096;
  // The session as saved: band 1 at +9 dB, bypassed by the host through a block's queue.
  Stream session;
  {
    Instance saved;
    ASSERT_TRUE(saved.Start(kSample32, kFrames));
    saved.controller->setParamNormalized(13, 1.0);
    saved.controller->setParamNormalized(17, (9.0 + 48.0) / 96.0);
    QueuedChanges on;
    on.Add(kBypassId, 0, 1.0);
    Block block(kFrames);
    block.data.inputParameterChanges = &on;
    ASSERT_EQ(Process(saved.processor, block.data), kResultOk);
    ASSERT_EQ(saved.component->getState(&session), kResultOk);
  }
  Instance inst;
  ASSERT_TRUE(inst.Start(kSample32, kFrames));
  // The host's values and its queue for the next block: the session's saved switch first.
  ParamValue hostBypass = 1.0;
  QueuedChanges next;
  next.Add(kBypassId, 0, hostBypass);
  session.pos = 0;
  ASSERT_EQ(inst.component->setState(&session), kResultOk);
  session.pos = 0;
  ASSERT_EQ(inst.controller->setComponentState(&session), kResultOk);
  session.pos = 0;
  ASSERT_EQ(inst.controller->setState(&session), kResultOk);
  const ParamValue readBack = inst.controller->getParamNormalized(kBypassId);
  if (readBack != hostBypass)
  {
    next.queues[0].points.assign(1, {0, readBack});
    hostBypass = readBack;
  }
  EXPECT_EQ(hostBypass, 1.0);
  EXPECT_NEAR(inst.controller->getParamNormalized(17), (9.0 + 48.0) / 96.0, 1e-6);
  // Three blocks: the bypass fades in within the first two (a tenth every 50 ms, to 1e-4), then the dry path plays.
  Block block(kFrames);
  for (size_t i = 0; i < block.inL.size(); ++i)
  {
    block.inL[i] = static_cast<float>(0.3 * std::sin(0.02 * static_cast<double>(i)));
    block.inR[i] = static_cast<float>(0.2 * std::cos(0.013 * static_cast<double>(i)));
  }
  block.data.inputParameterChanges = &next;
  for (int b = 0; b < 3; ++b)
  {
    ASSERT_EQ(Process(inst.processor, block.data), kResultOk);
    block.data.inputParameterChanges = nullptr;
  }
  EXPECT_EQ(inst.controller->getParamNormalized(kBypassId), 1.0);
  // The same blocks through an instance of the same settings, bypassed from the start and not.
  for (const bool bypassed : {true, false})
  {
    Instance reference;
    ASSERT_TRUE(reference.Start(kSample32, kFrames));
    reference.controller->setParamNormalized(13, 1.0);
    reference.controller->setParamNormalized(17, (9.0 + 48.0) / 96.0);
    reference.controller->setParamNormalized(kBypassId, bypassed ? 1.0 : 0.0);
    Block same(kFrames);
    std::copy(block.inL.begin(), block.inL.end(), same.inL.begin());
    std::copy(block.inR.begin(), block.inR.end(), same.inR.begin());
    for (int b = 0; b < 3; ++b)
      ASSERT_EQ(Process(reference.processor, same.data), kResultOk);
    EXPECT_EQ(block.outL == same.outL && block.outR == same.outR, bypassed);
  }
}

namespace
{
std::vector<char> FileBytes(const std::string& path)
{
  std::vector<char> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb"))
  {
    char block[65536];
    for (size_t got; (got = std::fread(block, 1, sizeof(block), f)) > 0;)
      bytes.insert(bytes.end(), block, block + got);
    std::fclose(f);
  }
  return bytes;
}

// The width of a PNG image in pixels (the first field of its header), 0 when it has none.
uint32_t PngWidth(const std::vector<char>& png)
{
  if (png.size() < 24 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(png.data()) + 16;
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
} // namespace

// A host call that is not an idle call, made on a thread other than the UI thread while the editor is open there,
// leaves the editor's work to the UI thread's next idle tick: a state with a wider editor (the editor's resize) or
// Large Scope set by the host (its new layout) shows once the UI thread idles, as when the call came on the UI
// thread itself, and not before. The editor is drawn to a picture at the moment its first tick would come.
TEST(VST3ModuleThread, HostCallsOnAnotherThreadLeaveTheEditorToTheUIThread)
{
  constexpr ParamID kGUIWidthId = 1, kLargeScopeId = 126;
  // A state with the editor half as wide again (872 to 1308 pixels). The host's value of GUI Width, no automation
  // target, is kept but acted on only when a state restores it.
  Stream wideState;
  {
    Instance source;
    source.controller->setParamNormalized(kGUIWidthId, (1308.0 - 872.0) / (2616.0 - 872.0));
    ASSERT_EQ(source.component->getState(&wideState), kResultOk);
  }
  struct Call
  {
    const char* what;
    void (*run)(Instance& inst, Stream& wideState);
    double widthRatio; // of the picture once the work is done, to the editor's own width
  };
  const Call calls[] = {
      {"setState with a wider editor",
       [](Instance& inst, Stream& state)
       {
         state.pos = 0;
         inst.component->setState(&state);
       },
       1.5},
      {"setParamNormalized Large Scope on",
       [](Instance& inst, Stream&) { inst.controller->setParamNormalized(kLargeScopeId, 1.0); }, 1.0},
  };
  struct WhileOpen
  {
    const Call& call;
    Instance& inst;
    IKorlinHostExtras* extras;
    Stream& state;
    bool onOtherThread, uiThreadIdles;
    static void Run(void* context)
    {
      auto& w = *static_cast<WhileOpen*>(context);
      if (w.onOtherThread)
        std::thread([&w] { w.call.run(w.inst, w.state); }).join();
      else
        w.call.run(w.inst, w.state);
      if (w.uiThreadIdles) w.extras->idle();
    }
  };
  const std::string png = testing::TempDir() + "korlin-host-call-thread.png";
  // The editor drawn with the call made, on the other thread or not, and the UI thread's idle tick or not.
  auto draw = [&](const Call& call, bool onOtherThread, bool uiThreadIdles)
  {
    Instance inst;
    IKorlinHostExtras* extras = nullptr;
    if (inst.component->queryInterface(IKorlinHostExtras::iid.bytes, reinterpret_cast<void**>(&extras)) != kResultOk)
      return std::vector<char>{};
    WhileOpen whileOpen{call, inst, extras, wideState, onOtherThread, uiThreadIdles};
    const bool drawn = extras->renderEditorAfter(png.c_str(), 0, 0, 0.0, WhileOpen::Run, &whileOpen) == 1;
    extras->release();
    return drawn ? FileBytes(png) : std::vector<char>{};
  };
  Instance plain;
  IKorlinHostExtras* extras = nullptr;
  ASSERT_EQ(plain.component->queryInterface(IKorlinHostExtras::iid.bytes, reinterpret_cast<void**>(&extras)),
            kResultOk);
  ASSERT_EQ(extras->renderEditor(png.c_str(), 0, 0, 0.0), 1);
  extras->release();
  const uint32_t ownWidth = PngWidth(FileBytes(png));
  ASSERT_GT(ownWidth, 0u);
  for (const Call& call : calls)
  {
    SCOPED_TRACE(call.what);
    // The work done where it belongs: the call on the UI thread, then its idle tick.
    const std::vector<char> done = draw(call, false, true);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(PngWidth(done), static_cast<uint32_t>(std::lround(ownWidth * call.widthRatio)));
    const std::vector<char> waiting = draw(call, true, false);
    EXPECT_NE(waiting, done) << "the calling thread did the editor's work";
    EXPECT_EQ(PngWidth(waiting), ownWidth);
    EXPECT_EQ(draw(call, true, true), done);
  }
  std::remove(png.c_str());
}

// A state the size of no real one is refused from the first megabyte on: the stream that claims a gigabyte is not
// read through.
TEST(VST3Module, AGigabyteStateIsRefusedWithoutReadingIt)
{
  class EndlessStream final : public HostStub<IBStream>
  {
  public:
    int64 handedOut = 0;
    tresult read(void* buffer, int32 n, int32* got) override
    {
      const int64 left = (int64{1} << 30) - handedOut;
      const int32 k = static_cast<int32>(std::min<int64>(std::max(n, 0), left));
      std::memset(buffer, 'x', static_cast<size_t>(k));
      handedOut += k;
      if (got) *got = k;
      return kResultOk;
    }
    tresult write(void*, int32, int32*) override { return kResultFalse; }
    tresult seek(int64, int32, int64*) override { return kResultFalse; }
    tresult tell(int64*) override { return kResultFalse; }
  };
  Instance inst;
  ASSERT_NE(inst.component, nullptr);
  ASSERT_EQ(inst.controller->setParamNormalized(17, 0.75), kResultOk);
  EndlessStream huge;
  EXPECT_NE(inst.component->setState(&huge), kResultOk);
  EXPECT_LE(huge.handedOut, 2 << 20);
  EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(17), 0.75);
}

// A host's three threads and the plug-in's idle thread at once: the audio thread processes and automates the filter
// mode through the queue, the UI thread opens and closes the editor (drawn to a picture), sets parameters and now
// and then idles, and in its pauses the idle thread takes over. No restart comes from inside process, every one
// reaches the host, and (under ThreadSanitizer) nothing races.
TEST(VST3ModuleThread, IdleThreadEditorAndAudioRunTogether)
{
  Instance inst;
  ASSERT_NE(inst.processor, nullptr);
  ASSERT_TRUE(inst.Start(kSample32, 256));
  IKorlinHostExtras* extras = nullptr;
  ASSERT_EQ(inst.component->queryInterface(IKorlinHostExtras::iid.bytes, reinterpret_cast<void**>(&extras)), kResultOk);
  std::atomic<bool> stop{false}, settle{false};
  std::atomic<int> blocks{0};
  std::thread audio(
      [&]
      {
        Block block(256);
        for (size_t i = 0; i < block.inL.size(); ++i)
          block.inL[i] = block.inR[i] = static_cast<float>(0.2 * std::sin(0.05 * static_cast<double>(i)));
        bool settling = false;
        for (int b = 0; !stop.load(); ++b)
        {
          QueuedChanges changes;
          changes.Add(kOutputGainId, b % 256, OutputGain(b % 2 ? -3.0 : 3.0));
          // At the end one last switch to a mode with latency is left to finish, however slowly the worker went.
          if (!settling && settle.load())
          {
            settling = true;
            changes.Add(kFilterModeId, 0, kLinearPhaseEco);
          }
          else if (!settling && b % 64 == 0)
            changes.Add(kFilterModeId, 17, b % 128 == 0 ? kLinearPhaseEco : 0.0);
          block.data.inputParameterChanges = &changes;
          Process(inst.processor, block.data);
          ++blocks;
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
      });
  const std::string png = testing::TempDir() + "korlin-idle-thread-editor.png";
  for (int round = 0; round < 4; ++round)
  {
    EXPECT_EQ(extras->renderEditor(png.c_str(), 0, 0, 0.0), 1);
    inst.controller->setParamNormalized(17, round % 2 ? 0.6 : 0.4);
    if (round % 2 == 0) extras->idle();
    // A pause longer than the host's silence: the idle thread's turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kHostIdleSilenceMs));
  }
  while (blocks.load() < 256)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  settle = true;
  for (int waited = 0; waited < 60000 && !(inst.handler.restarts.load() & kLatencyChanged); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  audio.join();
  std::remove(png.c_str());
  extras->release();
  EXPECT_EQ(inst.handler.restartsInsideProcess.load(), 0);
  EXPECT_TRUE(inst.handler.restarts.load() & kLatencyChanged);
}
