// Loads and unloads each plug-in module again and again, the way a host that scans or closes plug-ins does: opens
// the module, creates an instance through the format's own entry points, runs it in a linear-phase mode with
// oversampling (so that it builds its transform tables and starts its threads), destroys it and unloads the module.
// After every unload the process has the threads it had before. Run under a leak checker (valgrind, or an
// AddressSanitizer build's LeakSanitizer at exit), nothing the modules allocated may be left behind.
//
// usage: korlin_unload_cycles MODULE_DIR [CYCLES]   (exit status 0 when every cycle went through)

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/formats/KorlinModuleABI.h"
#include "platform/formats/vst2/VST2Lite.h"
#include "platform/formats/vst3/VST3Interfaces.h"
#include "tests/VST2HostStub.h"
#include "tests/VST3HostStub.h"
#include "tests/formats/VST3QueuedChanges.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocks = 24;
// Parameter indices and normalised values: Filter Mode "LinearPhase Eco" (4 of 0..6), OS Mode "2x" (1 of 0..2).
constexpr int kOSModeParam = 4;
constexpr int kFilterModeParam = 5;
constexpr double kFilterModeLinearEco = 4.0 / 6.0;
constexpr double kOSMode2x = 0.5;

int CountThreads()
{
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

bool Fail(const std::string& what)
{
  std::fprintf(stderr, "korlin_unload_cycles: %s\n", what.c_str());
  return false;
}

// A signal in, whatever comes out: the run is about what the module allocates, not about its samples.
// The input of block number `block`: a tone, the same on both channels.
void Fill(std::vector<float>& inL, std::vector<float>& inR, int block)
{
  for (int i = 0; i < kBlock; ++i)
    inL[static_cast<size_t>(i)] = inR[static_cast<size_t>(i)] =
        static_cast<float>(0.25 * std::sin(0.03 * (block * kBlock + i)));
}

// ---------------------------------------------------------------------------------------------------------------
// VST3

using Handler = RestartCountingHandler;

bool CycleVST3(const std::string& path)
{
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Fail(std::string("cannot open ") + path + ": " + dlerror());
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
  auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
  auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
  bool ok = entry && exit && getFactory && entry(handle);
  IPluginFactory* factory = ok ? getFactory() : nullptr;
  PClassInfo info{};
  void* obj = nullptr;
  ok = factory && factory->getClassInfo(0, &info) == kResultOk &&
       factory->createInstance(info.cid, IComponent::iid.bytes, &obj) == kResultOk && obj;
  auto* component = static_cast<IComponent*>(obj);
  IAudioProcessor* processor = nullptr;
  IEditController* controller = nullptr;
  Handler handler;
  if (ok)
  {
    ok = component->initialize(nullptr) == kResultOk &&
         component->queryInterface(IAudioProcessor::iid.bytes, reinterpret_cast<void**>(&processor)) == kResultOk &&
         component->queryInterface(IEditController::iid.bytes, reinterpret_cast<void**>(&controller)) == kResultOk &&
         controller->setComponentHandler(&handler) == kResultOk;
    ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
    ok = ok && processor->setupProcessing(setup) == kResultOk && component->setActive(1) == kResultOk &&
         processor->setProcessing(1) == kResultOk;
  }
  if (ok)
  {
    StereoBlock32 block(kBlock);
    ProcessData& data = block.data;
    // The first block's queues: one point per parameter at the block's start.
    QueuedChanges changes;
    changes.Add(kFilterModeParam, 0, kFilterModeLinearEco);
    changes.Add(kOSModeParam, 0, kOSMode2x);
    for (int b = 0; b < kBlocks && ok; ++b)
    {
      Fill(block.inL, block.inR, b);
      data.inputParameterChanges = b == 0 ? &changes : nullptr;
      ok = processor->process(data) == kResultOk;
    }
    // The switch is built away from the audio thread and played once ready, as blocks go on; the latency reaches
    // the host from the plug-in's own idle work, with no idle call from us.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    data.inputParameterChanges = nullptr;
    while (ok && !(handler.restarts.load() & kLatencyChanged) && std::chrono::steady_clock::now() < deadline)
    {
      ok = processor->process(data) == kResultOk;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!(handler.restarts.load() & kLatencyChanged)) ok = Fail("VST3: no latency change reached the host");
    processor->setProcessing(0);
    component->setActive(0);
  }
  if (controller)
  {
    controller->setComponentHandler(nullptr);
    controller->terminate();
    controller->release();
  }
  if (processor) processor->release();
  if (component)
  {
    component->terminate();
    component->release();
  }
  if (factory) factory->release();
  if (exit) exit();
  dlclose(handle);
  return ok || Fail("VST3 cycle failed");
}

// ---------------------------------------------------------------------------------------------------------------
// VST2

bool CycleVST2(const std::string& path)
{
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Fail(std::string("cannot open ") + path + ": " + dlerror());
  auto main = reinterpret_cast<VSTPluginMainProc>(dlsym(handle, "VSTPluginMain"));
  AEffect* effect = main ? main(CountingVST2Host) : nullptr;
  bool ok = effect != nullptr;
  if (ok)
  {
    gVST2IOChanges = 0;
    auto call = [effect](int32_t op, intptr_t value = 0, float opt = 0.f)
    { return effect->dispatcher(effect, op, 0, value, nullptr, opt); };
    call(effOpen);
    call(effSetSampleRate, 0, static_cast<float>(kRate));
    call(effSetBlockSize, kBlock);
    call(effMainsChanged, 1);
    effect->setParameter(effect, kFilterModeParam, static_cast<float>(kFilterModeLinearEco));
    effect->setParameter(effect, kOSModeParam, static_cast<float>(kOSMode2x));
    StereoBlock32 block(kBlock);
    for (int b = 0; b < kBlocks; ++b)
    {
      Fill(block.inL, block.inR, b);
      effect->processReplacing(effect, block.in, block.out, kBlock);
    }
    // Resumed, the effect builds the switch away from the host's threads and plays it once ready, as blocks go on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::atomic_ref<int32_t>(effect->initialDelay).load() == 0 && std::chrono::steady_clock::now() < deadline)
    {
      effect->processReplacing(effect, block.in, block.out, kBlock);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (std::atomic_ref<int32_t>(effect->initialDelay).load() == 0 || gVST2IOChanges.load() == 0)
      ok = Fail("VST2: the latency never reached the effect record");
    call(effMainsChanged, 0);
    call(effClose);
  }
  dlclose(handle);
  return ok || Fail("VST2 cycle failed");
}

// ---------------------------------------------------------------------------------------------------------------
// AAX (our C interface)

std::atomic<int> sAAXLatencyReports{0};

void AAXNotify(void*, int32_t event, int32_t, double value)
{
  if (event == kKorlinEventLatencyChanged && value > 0.0) ++sAAXLatencyReports;
}

bool CycleAAX(const std::string& path)
{
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Fail(std::string("cannot open ") + path + ": " + dlerror());
  auto startup = reinterpret_cast<KorlinACFStartupFunc>(dlsym(handle, "ACFStartup"));
  auto shutdown = reinterpret_cast<KorlinACFStartupFunc>(dlsym(handle, "ACFShutdown"));
  auto factory = reinterpret_cast<KorlinACFGetClassFactoryFunc>(dlsym(handle, "ACFGetClassFactory"));
  KorlinInstance* inst = nullptr;
  const KorlinHost host{nullptr, "korlin_unload_cycles", 1, AAXNotify};
  sAAXLatencyReports = 0;
  bool ok = startup && shutdown && factory && startup() == 0 && factory(1, &host, &inst) == 0 && inst;
  if (ok)
  {
    ok = inst->setup(inst, kRate, kBlock, 2, 2) == 1;
    inst->setParam(inst, kFilterModeParam, kFilterModeLinearEco);
    inst->setParam(inst, kOSModeParam, kOSMode2x);
    StereoBlock32 block(kBlock);
    for (int b = 0; b < kBlocks && ok; ++b)
    {
      Fill(block.inL, block.inR, b);
      inst->process(inst, block.in, 2, block.out, 2, kBlock);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sAAXLatencyReports.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (sAAXLatencyReports.load() == 0) ok = Fail("AAX: no latency change reached the host");
    inst->destroy(inst);
  }
  if (shutdown) shutdown();
  dlclose(handle);
  return ok || Fail("AAX cycle failed");
}
} // namespace

int main(int argc, char** argv)
{
  if (argc < 2)
  {
    std::fprintf(stderr, "usage: korlin_unload_cycles MODULE_DIR [CYCLES]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int cycles = argc > 2 ? std::atoi(argv[2]) : 20;
  // The modules draw with Cairo, whose pixel library allocates tables in its constructor and never frees them when
  // it is unloaded; a host keeps its own Cairo loaded (every Linux host with a GUI does). So does this program: what
  // is measured is what the modules leave behind.
  dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  struct Format
  {
    const char* name;
    std::string path;
    bool (*cycle)(const std::string&);
  };
  const Format formats[] = {{"VST3", dir + "/Korlin4.vst3/Contents/x86_64-linux/Korlin4.so", CycleVST3},
                            {"VST2", dir + "/Korlin4.so", CycleVST2},
                            {"AAX", dir + "/Korlin4.aaxplugin/Contents/x86_64-linux/Korlin4.so", CycleAAX}};
  const int threads = CountThreads();
  for (const Format& format : formats)
    for (int c = 0; c < cycles; ++c)
    {
      if (!format.cycle(format.path))
      {
        std::fprintf(stderr, "korlin_unload_cycles: %s failed in cycle %d\n", format.name, c + 1);
        return 1;
      }
      // Every thread a module started has ended by the time it is unloaded.
      if (const int now = CountThreads(); now != threads)
      {
        std::fprintf(stderr, "korlin_unload_cycles: %s left %d threads running after cycle %d\n", format.name,
                     now - threads, c + 1);
        return 1;
      }
    }
  std::printf("korlin_unload_cycles: %d cycles of each module\n", cycles);
  return 0;
}
