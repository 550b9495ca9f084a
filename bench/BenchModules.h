/*
 * Opens each library with dlopen and ends the whole process on any missing symbol or refused call,
 * so a benchmark never runs on a half-opened module. A VST3Module must outlive every VST3Instance
 * made from it, because the instance's destructor calls into code that the module's destructor
 * unloads. MemoryStream carries the bytes of a saved state from one call to the next. Each wrapper
 * deletes copying, so its destructor's teardown runs exactly once.
 */
#pragma once
// The built modules loaded and driven through their binary interfaces, as a host does: the VST3 bundle's factory and
// one object that is component, processor and controller, and the VST2 module's effect record. For the benchmarks
// that measure what a host meets.

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/formats/vst2/VST2Lite.h"
#include "platform/formats/vst3/VST3Interfaces.h"
#include "tests/VST2HostStub.h"
#include "tests/VST3HostStub.h"

namespace bench
{
// Prints to stderr and exits with status 1 rather than returning an error, because no benchmark
// can go on without its module.
[[noreturn]] inline void FailModule(const std::string& message)
{
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

struct VST3Module
{
  void* handle = nullptr;
  Steinberg::IPluginFactory* factory = nullptr;
  // The class ID of the factory's first class (index 0), copied out so that createInstance can use
  // it after the info record is gone.
  Steinberg::TUID cid{};
  // ModuleExit, kept for the destructor so that it runs after the factory is released and before
  // dlclose.
  bool (*exit)() = nullptr;

  explicit VST3Module(const std::string& path)
  {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) FailModule("cannot open " + path + ": " + dlerror());
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
    exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
    // The chain short-circuits: ModuleEntry is called only when all three symbols exist, and
    // GetPluginFactory only when ModuleEntry returned true.
    if (!entry || !exit || !getFactory || !entry(handle) || !(factory = getFactory())) FailModule("no VST3 factory");
    Steinberg::PClassInfo info{};
    if (factory->getClassInfo(0, &info) != Steinberg::kResultOk) FailModule("no VST3 class");
    std::memcpy(cid, info.cid, sizeof(Steinberg::TUID));
  }
  ~VST3Module()
  {
    // The factory is released before ModuleExit and dlclose because its code lives in the library.
    factory->release();
    exit();
    dlclose(handle);
  }
  VST3Module(const VST3Module&) = delete;
  VST3Module& operator=(const VST3Module&) = delete;
};

struct VST3Instance
{
  Steinberg::Vst::IComponent* component = nullptr;
  Steinberg::Vst::IAudioProcessor* processor = nullptr;
  Steinberg::Vst::IEditController* controller = nullptr;
  // Given to the controller as its component handler, so it must stay alive while the controller
  // holds it; the destructor detaches it before terminate.
  RestartCountingHandler handler;

  explicit VST3Instance(VST3Module& module)
  {
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    void* obj = nullptr;
    if (module.factory->createInstance(module.cid, IComponent::iid.bytes, &obj) != kResultOk || !obj)
      FailModule("no VST3 instance");
    component = static_cast<IComponent*>(obj);
    // initialize gets no host context. Processor and controller are the same object seen through
    // queryInterface, and each query adds a reference that the destructor releases on its own.
    if (component->initialize(nullptr) != kResultOk ||
        component->queryInterface(IAudioProcessor::iid.bytes, reinterpret_cast<void**>(&processor)) != kResultOk ||
        component->queryInterface(IEditController::iid.bytes, reinterpret_cast<void**>(&controller)) != kResultOk ||
        controller->setComponentHandler(&handler) != kResultOk)
      FailModule("the VST3 instance did not initialise");
  }
  ~VST3Instance()
  {
    // Processing is stopped and the component deactivated before anything is terminated; the
    // component is released last.
    processor->setProcessing(0);
    component->setActive(0);
    controller->setComponentHandler(nullptr);
    controller->terminate();
    controller->release();
    processor->release();
    component->terminate();
    component->release();
  }
  VST3Instance(const VST3Instance&) = delete;
  VST3Instance& operator=(const VST3Instance&) = delete;
};

// A host's memory stream for VST3 states: writes append, reads go on from where the last one ended.
class MemoryStream final : public HostStub<Steinberg::IBStream>
{
public:
  std::vector<char> bytes;
  size_t pos = 0;

  Steinberg::tresult read(void* buffer, Steinberg::int32 n, Steinberg::int32* got) override
  {
    // Negative n reads nothing, and a read past the end is cut short: with 10 bytes, pos 8 and n
    // 4, k is 2. A short read still returns kResultOk.
    const size_t k = std::min(static_cast<size_t>(std::max(n, 0)), bytes.size() - pos);
    if (k > 0) std::memcpy(buffer, bytes.data() + pos, k);
    pos += k;
    if (got) *got = static_cast<Steinberg::int32>(k);
    return Steinberg::kResultOk;
  }
  Steinberg::tresult write(void* buffer, Steinberg::int32 n, Steinberg::int32* written) override
  {
    // Writes always append at the end and leave pos unchanged, so reads go on from the last read
    // or seek.
    bytes.insert(bytes.end(), static_cast<char*>(buffer), static_cast<char*>(buffer) + std::max(n, 0));
    if (written) *written = n;
    return Steinberg::kResultOk;
  }
  // The seek mode is ignored: p is taken as an absolute position and clamped to [0, size].
  Steinberg::tresult seek(Steinberg::int64 p, Steinberg::int32, Steinberg::int64* result) override
  {
    pos = static_cast<size_t>(std::clamp<Steinberg::int64>(p, 0, static_cast<Steinberg::int64>(bytes.size())));
    if (result) *result = static_cast<Steinberg::int64>(pos);
    return Steinberg::kResultOk;
  }
  Steinberg::tresult tell(Steinberg::int64* p) override
  {
    if (p) *p = static_cast<Steinberg::int64>(pos);
    return Steinberg::kResultOk;
  }
};

// The VST2 module and one effect of it, opened as Ardour opens one (the host callback of the tests' hosts).
struct VST2Effect
{
  void* handle = nullptr;
  AEffect* effect = nullptr;

  explicit VST2Effect(const std::string& path)
  {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) FailModule("cannot open " + path + ": " + dlerror());
    auto main = reinterpret_cast<VSTPluginMainProc>(dlsym(handle, "VSTPluginMain"));
    // CountingVST2Host is the host callback; a missing VSTPluginMain leaves effect null and ends
    // the run.
    effect = main ? main(CountingVST2Host) : nullptr;
    if (!effect) FailModule("no VST2 effect");
    Call(effOpen);
  }
  ~VST2Effect()
  {
    // The effect is switched off and closed before dlclose, because the dispatcher's code is in
    // the library.
    Call(effMainsChanged, 0);
    Call(effClose);
    dlclose(handle);
  }
  VST2Effect(const VST2Effect&) = delete;
  VST2Effect& operator=(const VST2Effect&) = delete;

  // The index argument is always 0; value, ptr and opt are passed through in the dispatcher's own
  // order.
  intptr_t Call(int32_t opcode, intptr_t value = 0, float opt = 0.f, void* ptr = nullptr) const
  {
    return effect->dispatcher(effect, opcode, 0, value, ptr, opt);
  }
};
} // namespace bench
