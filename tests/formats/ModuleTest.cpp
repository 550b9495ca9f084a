#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <set>
#include <string>
#include <vector>

#include "platform/formats/KorlinModuleABI.h"
#include "platform/formats/vst2/VST2Lite.h"
#include "platform/iplug/IPlugConstants.h"

namespace
{
struct ModuleCase
{
  const char* format;
  const char* path;
  std::set<std::string> entries;
};

const std::vector<ModuleCase>& Modules()
{
  static const std::vector<ModuleCase> modules = {
    {"vst3", KORLIN_BINARY_DIR "/modules/Korlin4.vst3/Contents/x86_64-linux/Korlin4.so",
     {"GetPluginFactory", "ModuleEntry", "ModuleExit", "InitDll", "ExitDll"}},
    {"aax", KORLIN_BINARY_DIR "/modules/Korlin4.aaxplugin/Contents/x86_64-linux/Korlin4.so",
     {"ACFRegisterPlugin", "ACFRegisterComponent", "ACFGetClassFactory", "ACFCanUnloadNow", "ACFStartup",
      "ACFShutdown", "ACFGetSDKVersion"}},
    {"vst2", KORLIN_BINARY_DIR "/modules/Korlin4.so", {"VSTPluginMain", "main"}},
  };
  return modules;
}

// Global text symbols of an object or archive; dynamic ones for a shared library.
std::set<std::string> ExportedSymbols(const char* path, bool dynamic = true)
{
  std::set<std::string> names;
  const std::string command = std::string(dynamic ? "nm -D --defined-only '" : "nm -g --defined-only '") + path +
                              "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return names;
  std::array<char, 512> line{};
  while (fgets(line.data(), line.size(), pipe))
  {
    std::string text(line.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    const size_t space = text.find_last_of(' ');
    if (space != std::string::npos && space > 0 && text.back() != ':')
      names.insert(text.substr(space + 1));
  }
  pclose(pipe);
  return names;
}

struct Loaded
{
  void* handle = nullptr;
  KorlinInstance* instance = nullptr;
  ~Loaded()
  {
    if (instance)
      instance->destroy(instance);
    if (handle)
      dlclose(handle);
  }
};

// Creates an instance through the format's own entry points, for the formats on our C interface (VST3 speaks the
// format's own interfaces: VST3ModuleTest).
KorlinInstance* Create(void* handle, const std::string& format, const KorlinHost* host)
{
  if (format == "aax")
  {
    KorlinInstance* instance = nullptr;
    auto getFactory = reinterpret_cast<KorlinACFGetClassFactoryFunc>(dlsym(handle, "ACFGetClassFactory"));
    return getFactory(1, host, &instance) == 0 ? instance : nullptr;
  }
  // VST2: the effect's own instance interface, reached as korlin4-host reaches it; destroying it frees the effect.
  const audioMasterCallback audioMaster = [](AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) -> intptr_t
  { return opcode == audioMasterVersion ? kVstVersion : 0; };
  AEffect* effect = reinterpret_cast<VSTPluginMainProc>(dlsym(handle, "VSTPluginMain"))(audioMaster);
  if (!effect || effect->magic != kEffectMagic)
    return nullptr;
  effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.f);
  return reinterpret_cast<KorlinInstance*>(
      effect->dispatcher(effect, effVendorSpecific, KORLIN_VST2_VENDOR_INSTANCE, KORLIN_ABI_VERSION, nullptr, 0.f));
}
} // namespace

TEST(Modules, ExportTheirEntryPointsAndMsgpackOnly)
{
  // Exactly the global functions of Debian's static msgpack-c, plus each format's entry points.
  const std::set<std::string> msgpack = ExportedSymbols("/usr/lib/x86_64-linux-gnu/libmsgpackc.a", false);
  ASSERT_TRUE(msgpack.count("msgpack_version"));
  for (const ModuleCase& m : Modules())
  {
    SCOPED_TRACE(m.format);
    std::set<std::string> expected = m.entries;
    expected.insert(msgpack.begin(), msgpack.end());
    EXPECT_EQ(ExportedSymbols(m.path), expected);
  }
}

TEST(Modules, EachCInterfaceFormatCreatesAWorkingInstance)
{
  for (const ModuleCase& m : Modules())
  {
    SCOPED_TRACE(m.format);
    if (m.format == std::string("vst3"))
      continue;
    Loaded loaded;
    // Kept mapped after dlclose, as korlin4-host does: the tables a module builds once per process stay reachable
    // instead of showing up as leaks of an unloaded library.
    loaded.handle = dlopen(m.path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(loaded.handle, nullptr) << dlerror();
    std::vector<std::string> events;
    KorlinHost host{&events, "Test Host", 7, [](void* ctx, int32_t event, int32_t index, double) {
                      static_cast<std::vector<std::string>*>(ctx)->push_back(std::to_string(event));
                    }};
    loaded.instance = Create(loaded.handle, m.format, &host);
    ASSERT_NE(loaded.instance, nullptr);
    KorlinInstance* inst = loaded.instance;
    EXPECT_EQ(inst->getParamCount(inst), 155);
    KorlinPluginInfo info{};
    ASSERT_TRUE(inst->getPluginInfo(inst, &info));
    EXPECT_STREQ(info.pluginName, "Korlin4");
    EXPECT_STREQ(info.mfrName, "Quarvelund");
    EXPECT_EQ(info.version, 0x0004040C);
    EXPECT_STREQ(info.channelIO, "1-1 2-2");
    EXPECT_EQ(info.maxWidth, 2616);
    EXPECT_EQ(info.maxHeight, 1896);
    KorlinParamInfo p{};
    ASSERT_TRUE(inst->getParamInfo(inst, 154, &p));
    EXPECT_STREQ(p.id, m.format == std::string("aax") ? "155" : "154");
    EXPECT_FALSE(inst->getParamInfo(inst, 155, &p));

    EXPECT_FALSE(inst->setup(inst, -1.0, 512, 2, 2));
    EXPECT_FALSE(inst->setup(inst, 48000.0, 512, 3, 3));
    ASSERT_TRUE(inst->setup(inst, 48000.0, 64, 2, 2));
    // A host block far longer than announced is processed without harm.
    std::vector<float> left(5000, 0.25f), right(5000, -0.25f), outL(5000), outR(5000);
    const float* ins[] = {left.data(), right.data()};
    float* outs[] = {outL.data(), outR.data()};
    inst->process(inst, ins, 2, outs, 2, 5000);
    for (float x : outL)
      ASSERT_TRUE(std::isfinite(x));

    void* data = nullptr;
    int32_t size = 0;
    ASSERT_TRUE(inst->getState(inst, &data, &size));
    EXPECT_TRUE(inst->setState(inst, data, size));
    EXPECT_FALSE(inst->setState(inst, data, size / 2));
    inst->freeBuffer(data);
    inst->idle(inst);
  }
}

namespace
{
// A mono 16-bit WAV of noise-like samples, written by hand.
void WriteWav(const std::string& path, int rate, int frames)
{
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  auto u32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [f](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  const uint32_t bytes = static_cast<uint32_t>(frames) * 2;
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate) * 2);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(bytes);
  uint32_t x = 12345;
  for (int i = 0; i < frames; ++i)
  {
    x = x * 1664525u + 1013904223u;
    u16(static_cast<uint16_t>(static_cast<int16_t>((static_cast<int32_t>(x >> 16) - 32768) / 4)));
  }
  std::fclose(f);
}
} // namespace

// The cap on a host state: a state that claims a gigabyte is refused from its size (the buffer holds 16 bytes, so
// reading it would be caught), while the largest state the plug-in really writes, every parameter at a value with
// all its digits and a captured reference, is far below it.
TEST(Modules, StatesAboveTheCapAreRefusedAndRealOnesAreFarBelowIt)
{
  const std::string wav = testing::TempDir() + "korlin-state-cap.wav";
  WriteWav(wav, 48000, 48000);
  for (const ModuleCase& m : Modules())
  {
    if (m.format == std::string("vst3")) continue;
    SCOPED_TRACE(m.format);
    Loaded loaded;
    loaded.handle = dlopen(m.path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(loaded.handle, nullptr) << dlerror();
    const KorlinHost host{nullptr, "Test Host", 7, nullptr};
    loaded.instance = Create(loaded.handle, m.format, &host);
    KorlinInstance* inst = loaded.instance;
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(inst->setup(inst, 48000.0, 512, 2, 2));
    for (int i = 0; i < inst->getParamCount(inst); ++i)
      inst->setParam(inst, i, 0.1234567);
    char message[256] = {};
    ASSERT_TRUE(inst->captureReference(inst, wav.c_str(), message, sizeof(message))) << message;
    void* data = nullptr;
    int32_t size = 0;
    ASSERT_TRUE(inst->getState(inst, &data, &size));
    std::printf("%s: the largest state written is %d bytes; the cap is %d\n", m.format, size, kMaxHostStateBytes);
    // Far below: even a preset name of 255 characters that all need escaping adds less than 1.5 KB.
    EXPECT_LT(16 * size, kMaxHostStateBytes);
    EXPECT_TRUE(inst->setState(inst, data, size));
    inst->freeBuffer(data);

    const double before = inst->getParam(inst, 17);
    unsigned char small[16] = {};
    EXPECT_FALSE(inst->setState(inst, small, int32_t{1} << 30));
    EXPECT_EQ(inst->getParam(inst, 17), before);
  }
  std::remove(wav.c_str());
}
