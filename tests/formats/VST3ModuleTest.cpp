// The VST3 module driven as a host drives it: first through raw vtable slots and the format's id bytes (nothing of
// our own declarations), then through our interface declarations and korlin4-host's VST3 side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

#include "host/ModuleHost.h"
#include "platform/formats/vst3/KorlinHostExtras.h"
#include "platform/formats/vst3/VST3Interfaces.h"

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

// An instance made and initialised through our declarations, with a handler that records what it is told.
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
    restarts |= flags;
    return kResultOk;
  }
  tresult Log(const std::string& text)
  {
    log.push_back(text);
    return kResultOk;
  }
  std::vector<std::string> log;
  int32 restarts = 0;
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

class OneChange final : public IParameterChanges, public IParamValueQueue
{
public:
  OneChange(ParamID id, ParamValue value) : mId(id), mValue(value) {}
  tresult queryInterface(const TUID, void** obj) override
  {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }
  int32 getParameterCount() override { return 1; }
  IParamValueQueue* getParameterData(int32 index) override { return index == 0 ? this : nullptr; }
  IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }
  ParamID getParameterId() override { return mId; }
  int32 getPointCount() override { return 1; }
  tresult getPoint(int32 index, int32& offset, ParamValue& value) override
  {
    if (index != 0) return kInvalidArgument;
    offset = 0;
    value = mValue;
    return kResultOk;
  }
  tresult addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

private:
  ParamID mId;
  ParamValue mValue;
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
  EXPECT_EQ(Call<int32>(controller, 8), 155); // getParameterCount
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
  EXPECT_NE(inst.controller->getParameterInfo(155, info), kResultOk);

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
    OneChange change(12, (6.0 + 48.0) / 96.0);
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
  EXPECT_TRUE(inst.handler.restarts & kParamValuesChanged);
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

TEST(VST3Module, LatencyChangeRestartsTheComponentFromTheUIThread)
{
  Instance inst;
  ASSERT_NE(inst.processor, nullptr);
  ASSERT_TRUE(inst.Start(kSample32, 512));
  EXPECT_EQ(inst.processor->getLatencySamples(), 0u);
  IKorlinHostExtras* extras = nullptr;
  ASSERT_EQ(inst.component->queryInterface(IKorlinHostExtras::iid.bytes, reinterpret_cast<void**>(&extras)), kResultOk);
  // A linear-phase filter mode delays the signal; the host hears of it by restartComponent(kLatencyChanged), sent
  // from a UI-thread moment (here the host's idle calls), never from inside process.
  ASSERT_EQ(inst.controller->setParamNormalized(5, 3.0 / 6.0), kResultOk);
  std::vector<float> silence(512), outL(512), outR(512);
  float* in[2] = {silence.data(), silence.data()};
  float* out[2] = {outL.data(), outR.data()};
  AudioBusBuffers inBus{}, outBus{};
  inBus.numChannels = outBus.numChannels = 2;
  inBus.channelBuffers32 = in;
  outBus.channelBuffers32 = out;
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.numSamples = 512;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  for (int i = 0; i < 200 && !(inst.handler.restarts & kLatencyChanged); ++i)
  {
    const int32 before = inst.handler.restarts;
    ASSERT_EQ(inst.processor->process(data), kResultOk);
    EXPECT_EQ(inst.handler.restarts, before) << "restart sent from inside process";
    extras->idle();
  }
  EXPECT_TRUE(inst.handler.restarts & kLatencyChanged);
  EXPECT_GT(inst.processor->getLatencySamples(), 0u);
  extras->release();
}
