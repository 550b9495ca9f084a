// The VST2 module driven as a VST2 host drives it: the module opened with dlopen, the effect record from its entry
// points, every call through the record's function pointers. Opcode numbers, offsets and flag values are written
// out as numbers from the interface's published facts, not taken from our own declarations, so that a wrong number
// on either side fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/formats/KorlinModuleABI.h"
#include "platform/formats/vst2/VST2Lite.h"

namespace
{
constexpr const char* kModulePath = KORLIN_BINARY_DIR "/modules/Korlin4.so";
constexpr double kPi = 3.14159265358979323846;

// Opcode numbers of the interface, host to plug-in.
enum : int32_t
{
  kOpOpen = 0,
  kOpClose = 1,
  kOpGetProgram = 3,
  kOpGetProgramName = 5,
  kOpGetParamLabel = 6,
  kOpGetParamDisplay = 7,
  kOpGetParamName = 8,
  kOpSetSampleRate = 10,
  kOpSetBlockSize = 11,
  kOpMainsChanged = 12,
  kOpEditGetRect = 13,
  kOpEditOpen = 14,
  kOpEditIdle = 19,
  kOpGetChunk = 23,
  kOpSetChunk = 24,
  kOpCanBeAutomated = 26,
  kOpString2Parameter = 27,
  kOpGetProgramNameIndexed = 29,
  kOpGetPlugCategory = 35,
  kOpGetEffectName = 45,
  kOpGetVendorString = 47,
  kOpGetProductString = 48,
  kOpGetVendorVersion = 49,
  kOpVendorSpecific = 50,
  kOpCanDo = 51,
  kOpIdle = 53,
  kOpGetVstVersion = 58,
};

// Host callback opcodes.
enum : int32_t
{
  kHostVersion = 1,
  kHostIOChanged = 13,
  kHostGetProcessLevel = 23,
  kHostGetProductString = 33,
  kHostUpdateDisplay = 42,
};

template <typename T> T ReadAt(const AEffect* effect, size_t offset)
{
  T value{};
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(effect) + offset, sizeof(T));
  return value;
}

// What the host side records of the plug-in's calls, and what it answers. The plug-in calls from its own idle thread
// too: what it records is guarded.
struct HostLog
{
  std::mutex mutex;
  std::vector<int32_t> opcodes;
  std::vector<int32_t> delayAtIOChanged; // the record's initialDelay when each I/O change arrived
  intptr_t processLevel = 0;
  intptr_t version = 2400;
};

// A host answers from its own state; the effect finds it as hosts do, through the record's first reserved field.
thread_local HostLog* tCreating = nullptr;

intptr_t HostCallback(AEffect* effect, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
  HostLog* log = effect ? reinterpret_cast<HostLog*>(ReadAt<intptr_t>(effect, 64)) : tCreating;
  if (!log) return opcode == kHostVersion ? 2400 : 0;
  std::lock_guard<std::mutex> lock(log->mutex);
  log->opcodes.push_back(opcode);
  switch (opcode)
  {
  case kHostVersion:
    return log->version;
  case kHostGetProductString:
    std::strcpy(static_cast<char*>(ptr), "Test Host");
    return 1;
  case kHostIOChanged:
    log->delayAtIOChanged.push_back(ReadAt<int32_t>(effect, 80));
    return 1;
  case kHostGetProcessLevel:
    return log->processLevel;
  default:
    return 0;
  }
}

class VST2Effect : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Kept mapped after dlclose, as korlin4-host does, so that what the module builds once per process stays
    // reachable.
    mHandle = dlopen(kModulePath, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(mHandle, nullptr) << dlerror();
  }
  void TearDown() override
  {
    for (AEffect* effect : mEffects)
      Call(effect, kOpClose);
    if (mHandle) dlclose(mHandle);
  }

  // An effect from the named entry point, opened as Ardour opens one; null when the entry returned none.
  AEffect* Open(HostLog& log, const char* entry = "VSTPluginMain")
  {
    auto main = reinterpret_cast<VSTPluginMainProc>(dlsym(mHandle, entry));
    if (!main) return nullptr;
    tCreating = &log;
    AEffect* effect = main(HostCallback);
    tCreating = nullptr;
    if (!effect || ReadAt<int32_t>(effect, 0) != 0x56737450) return nullptr;
    mEffects.push_back(effect);
    effect->resvd1 = reinterpret_cast<intptr_t>(&log);
    Call(effect, kOpOpen);
    return effect;
  }

  static intptr_t Call(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                       float opt = 0.f)
  {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }

  static std::string Text(AEffect* effect, int32_t opcode, int32_t index = 0)
  {
    char text[256] = {};
    Call(effect, opcode, index, 0, text);
    return text;
  }

  // The effect's chunk as a host saves it.
  static std::vector<unsigned char> SaveChunk(AEffect* effect)
  {
    void* data = nullptr;
    const intptr_t size = Call(effect, kOpGetChunk, 0, 0, &data);
    return size > 0
               ? std::vector<unsigned char>(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size)
               : std::vector<unsigned char>();
  }

  static void Start(AEffect* effect, float rate, int blockSize)
  {
    Call(effect, kOpSetSampleRate, 0, 0, nullptr, rate);
    Call(effect, kOpSetBlockSize, 0, blockSize);
    Call(effect, kOpMainsChanged, 0, 1);
  }

  // Normalised value of a parameter whose range is -48...48 dB.
  static float GainNormalized(double gainDb) { return static_cast<float>((gainDb + 48.0) / 96.0); }

  void* mHandle = nullptr;
  std::vector<AEffect*> mEffects;
};

TEST_F(VST2Effect, BothEntryPointsReturnAWholeEffectRecord)
{
  for (const char* entry : {"VSTPluginMain", "main"})
  {
    SCOPED_TRACE(entry);
    HostLog log;
    AEffect* effect = Open(log, entry);
    ASSERT_NE(effect, nullptr) << "the entry point returned no effect";
    EXPECT_EQ(ReadAt<int32_t>(effect, 40), 1);           // numPrograms: the framework's one preset slot
    EXPECT_EQ(ReadAt<int32_t>(effect, 44), 155);         // numParams
    EXPECT_EQ(ReadAt<int32_t>(effect, 48), 2);           // numInputs
    EXPECT_EQ(ReadAt<int32_t>(effect, 52), 2);           // numOutputs
    EXPECT_EQ(ReadAt<int32_t>(effect, 56), 0x1031);      // editor, replacing, chunks, double replacing
    EXPECT_EQ(ReadAt<int32_t>(effect, 112), 0x515A3532); // 'QZ52'
    EXPECT_EQ(ReadAt<int32_t>(effect, 116), 40412);      // 4.4.12
    EXPECT_EQ(ReadAt<intptr_t>(effect, 72), 0);          // resvd2 stays the host's
    EXPECT_EQ(ReadAt<void*>(effect, 104), nullptr);      // user
    const auto process = ReadAt<void*>(effect, 16), replacing = ReadAt<void*>(effect, 120);
    ASSERT_NE(replacing, nullptr);
    EXPECT_NE(process, replacing) << "hosts ignore processReplacing when it equals process";
    EXPECT_NE(ReadAt<void*>(effect, 128), nullptr);
    for (size_t i = 136; i < 192; ++i)
      EXPECT_EQ(ReadAt<unsigned char>(effect, i), 0) << "future byte " << i;
  }
}

TEST_F(VST2Effect, AHostWithoutAVersionGetsNoEffect)
{
  HostLog log;
  log.version = 0;
  EXPECT_EQ(Open(log), nullptr);
  auto main = reinterpret_cast<VSTPluginMainProc>(dlsym(mHandle, "VSTPluginMain"));
  EXPECT_EQ(main(nullptr), nullptr);
}

TEST_F(VST2Effect, AnswersTheQueriesOfAScanner)
{
  HostLog log;
  AEffect* effect = Open(log);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(Text(effect, kOpGetEffectName), "Korlin4");
  EXPECT_EQ(Text(effect, kOpGetProductString), "Korlin4");
  EXPECT_EQ(Text(effect, kOpGetVendorString), "Quarvelund");
  EXPECT_EQ(Call(effect, kOpGetVendorVersion), 40412);
  EXPECT_EQ(Call(effect, kOpGetVstVersion), 2400);
  EXPECT_EQ(Call(effect, kOpGetPlugCategory), 1); // effect
  struct CanDoCase
  {
    const char* what;
    intptr_t answer;
  };
  for (const CanDoCase& c :
       {CanDoCase{"2in2out", 1}, CanDoCase{"bypass", 1}, CanDoCase{"receiveVstEvents", -1},
        CanDoCase{"receiveVstMidiEvent", -1}, CanDoCase{"sendVstMidiEvent", -1}, CanDoCase{"somethingNew", 0}})
    EXPECT_EQ(Call(effect, kOpCanDo, 0, 0, const_cast<char*>(c.what)), c.answer) << c.what;
  EXPECT_EQ(Call(effect, kOpGetProgram), 0);
  EXPECT_EQ(Text(effect, kOpGetProgramName), "Init");
  char name[256] = {};
  EXPECT_EQ(Call(effect, kOpGetProgramNameIndexed, 0, 0, name), 1);
  EXPECT_STREQ(name, "Init");
  EXPECT_EQ(Call(effect, kOpGetProgramNameIndexed, 1, 0, name), 0);
}

TEST_F(VST2Effect, ParameterTextsAndValuesAsAHostShowsThem)
{
  HostLog log;
  AEffect* effect = Open(log);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(Text(effect, kOpGetParamName, 12), "Output Gain");
  EXPECT_EQ(Text(effect, kOpGetParamLabel, 12), "dB");
  effect->setParameter(effect, 12, GainNormalized(-6.0));
  EXPECT_FLOAT_EQ(effect->getParameter(effect, 12), GainNormalized(-6.0));
  EXPECT_EQ(Text(effect, kOpGetParamDisplay, 12), "-6.0");
  // Out-of-range and non-finite values from a host are clamped or ignored, never stored as they are.
  effect->setParameter(effect, 12, 1.5f);
  EXPECT_FLOAT_EQ(effect->getParameter(effect, 12), 1.f);
  effect->setParameter(effect, 12, std::nanf(""));
  EXPECT_FLOAT_EQ(effect->getParameter(effect, 12), 1.f);
  EXPECT_EQ(Call(effect, kOpCanBeAutomated, 12), 1);
  EXPECT_EQ(Call(effect, kOpCanBeAutomated, 0), 0); // the editor's scale is no automation target
  // Label texts fit the interface's 8 bytes; names never run past what hosts allow.
  for (int32_t i = 0; i < 155; ++i)
  {
    EXPECT_LT(Text(effect, kOpGetParamLabel, i).size(), 8u) << i;
    EXPECT_LT(Text(effect, kOpGetParamName, i).size(), 24u) << i;
    EXPECT_LT(Text(effect, kOpGetParamDisplay, i).size(), 24u) << i;
  }
}

// A sine through the effect with the output gain at -6 dB and nothing else active comes out scaled by 10^(-6/20),
// in whatever block sizes and with whichever of the three processing calls the host uses.
TEST_F(VST2Effect, TextsAHostTypesSetParametersAsTheyShowThem)
{
  HostLog log;
  AEffect* effect = Open(log);
  ASSERT_NE(effect, nullptr);
  auto set = [&](int32_t index, const char* text)
  { return Call(effect, kOpString2Parameter, index, 0, const_cast<char*>(text)); };
  // A null text asks whether texts are understood.
  EXPECT_EQ(Call(effect, kOpString2Parameter, 12), 1);
  EXPECT_EQ(set(12, "-6.5"), 1);
  EXPECT_FLOAT_EQ(effect->getParameter(effect, 12), GainNormalized(-6.5));
  EXPECT_EQ(Text(effect, kOpGetParamDisplay, 12), "-6.5");
  EXPECT_EQ(set(12, "3 dB"), 1);
  EXPECT_EQ(Text(effect, kOpGetParamDisplay, 12), "3.0");
  // What the parameter cannot mean changes nothing.
  EXPECT_EQ(set(12, "loud"), 0);
  EXPECT_EQ(set(12, "3 kHz"), 0); // a unit the parameter does not show
  EXPECT_EQ(set(18, "5 kHz"), 1); // Freq 1
  EXPECT_EQ(Text(effect, kOpGetParamDisplay, 18), "5000.000");
  EXPECT_EQ(set(12, "nan"), 0);
  EXPECT_EQ(Text(effect, kOpGetParamDisplay, 12), "3.0");
  EXPECT_EQ(set(155, "1"), 0);
  EXPECT_EQ(set(-1, "1"), 0);
  // A list parameter takes the text it shows: every entry of "Filter Bypass" round-trips through its own display.
  for (const char* text : {"on", "off"})
  {
    EXPECT_EQ(set(6, text), 1) << text;
    EXPECT_EQ(Text(effect, kOpGetParamDisplay, 6), text);
  }
}

TEST_F(VST2Effect, ProcessesLikeAHostAsksInEveryCall)
{
  HostLog log;
  AEffect* effect = Open(log);
  ASSERT_NE(effect, nullptr);
  effect->setParameter(effect, 12, GainNormalized(-6.0));
  Start(effect, 48000.f, 256);
  const double gain = std::pow(10.0, -6.0 / 20.0);
  const int frames = 1000; // longer than the announced block: the framework processes it in pieces
  std::vector<float> left(frames), right(frames);
  for (int i = 0; i < frames; ++i)
  {
    left[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 1000.0 * i / 48000.0));
    right[static_cast<size_t>(i)] = static_cast<float>(0.25 * std::sin(2.0 * kPi * 300.0 * i / 48000.0));
  }

  // processReplacing, in place as Ardour may hand it.
  std::vector<float> inPlaceL = left, inPlaceR = right;
  float* inPlace[] = {inPlaceL.data(), inPlaceR.data()};
  effect->processReplacing(effect, inPlace, inPlace, frames);
  for (int i = 0; i < frames; ++i)
  {
    ASSERT_NEAR(inPlaceL[static_cast<size_t>(i)], left[static_cast<size_t>(i)] * gain, 1e-6) << i;
    ASSERT_NEAR(inPlaceR[static_cast<size_t>(i)], right[static_cast<size_t>(i)] * gain, 1e-6) << i;
  }

  // processDoubleReplacing.
  std::vector<double> dl(left.begin(), left.end()), dr(right.begin(), right.end()), ol(frames), orr(frames);
  double* din[] = {dl.data(), dr.data()};
  double* dout[] = {ol.data(), orr.data()};
  effect->processDoubleReplacing(effect, din, dout, frames);
  for (int i = 0; i < frames; ++i)
    ASSERT_NEAR(ol[static_cast<size_t>(i)], dl[static_cast<size_t>(i)] * gain, 1e-9) << i;

  // The deprecated accumulating call adds to what the outputs hold.
  std::vector<float> accL(frames, 1.f), accR(frames, -1.f);
  float* in[] = {left.data(), right.data()};
  float* acc[] = {accL.data(), accR.data()};
  effect->process(effect, in, acc, frames);
  for (int i = 0; i < frames; ++i)
  {
    ASSERT_NEAR(accL[static_cast<size_t>(i)], 1.0 + left[static_cast<size_t>(i)] * gain, 1e-6) << i;
    ASSERT_NEAR(accR[static_cast<size_t>(i)], -1.0 + right[static_cast<size_t>(i)] * gain, 1e-6) << i;
  }
}

TEST_F(VST2Effect, AsksTheHostWhetherItRendersOffline)
{
  HostLog log;
  AEffect* effect = Open(log);
  ASSERT_NE(effect, nullptr);
  Start(effect, 48000.f, 64);
  auto* instance = reinterpret_cast<KorlinInstance*>(
      Call(effect, kOpVendorSpecific, KORLIN_VST2_VENDOR_INSTANCE, KORLIN_ABI_VERSION));
  ASSERT_NE(instance, nullptr);
  std::vector<float> l(64, 0.1f), r(64, 0.1f);
  float* io[] = {l.data(), r.data()};
  log.opcodes.clear();
  log.processLevel = 4; // offline
  effect->processReplacing(effect, io, io, 64);
  EXPECT_EQ(std::count(log.opcodes.begin(), log.opcodes.end(), kHostGetProcessLevel), 1);
}

// The chunk is the plug-in's host state container, byte for byte what its own state holds, and it carries every
// value into another instance; a damaged chunk is refused and changes nothing.
TEST_F(VST2Effect, ChunksCarryTheStateContainerUnchanged)
{
  HostLog log;
  AEffect* source = Open(log);
  ASSERT_NE(source, nullptr);
  source->setParameter(source, 17, GainNormalized(3.5));
  source->setParameter(source, 12, GainNormalized(-2.0));
  void* data = nullptr;
  const intptr_t size = Call(source, kOpGetChunk, 0, 0, &data);
  ASSERT_GT(size, 0);
  ASSERT_NE(data, nullptr);
  const std::vector<unsigned char> bank(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
  void* program = nullptr;
  ASSERT_EQ(Call(source, kOpGetChunk, 1, 0, &program), size);
  EXPECT_EQ(std::memcmp(program, bank.data(), bank.size()), 0);

  auto* instance = reinterpret_cast<KorlinInstance*>(
      Call(source, kOpVendorSpecific, KORLIN_VST2_VENDOR_INSTANCE, KORLIN_ABI_VERSION));
  ASSERT_NE(instance, nullptr);
  void* own = nullptr;
  int32_t ownSize = 0;
  ASSERT_TRUE(instance->getState(instance, &own, &ownSize));
  EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(own), static_cast<unsigned char*>(own) + ownSize),
            bank);
  instance->freeBuffer(own);

  HostLog targetLog;
  AEffect* target = Open(targetLog);
  ASSERT_NE(target, nullptr);
  std::vector<unsigned char> damaged(bank.begin(), bank.begin() + static_cast<ptrdiff_t>(bank.size() / 2));
  EXPECT_EQ(Call(target, kOpSetChunk, 0, static_cast<intptr_t>(damaged.size()), damaged.data()), 0);
  EXPECT_FLOAT_EQ(target->getParameter(target, 17), GainNormalized(0.0));
  EXPECT_EQ(Call(target, kOpSetChunk, 0, 0, nullptr), 0);

  std::vector<unsigned char> copy = bank;
  EXPECT_EQ(Call(target, kOpSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data()), 1);
  EXPECT_FLOAT_EQ(target->getParameter(target, 17), GainNormalized(3.5));
  EXPECT_FLOAT_EQ(target->getParameter(target, 12), GainNormalized(-2.0));
  EXPECT_EQ(Text(target, kOpGetParamDisplay, 17), "3.50");
}

namespace
{
// Band 1 as a matched peak of +12 dB at 3 kHz, everything else as it starts: a 3 kHz sine at the rate the plug-in
// runs at gains exactly 12 dB (the design's gain at its centre is its setting), one at another rate less.
void SetPeakAt3kHz(AEffect* effect)
{
  effect->setParameter(effect, 13, 1.f); // Active 1
  effect->setParameter(effect, 14, 0.f); // Type 1: peak
  effect->dispatcher(effect, kOpString2Parameter, 17, 0, const_cast<char*>("12"), 0.f);
  effect->dispatcher(effect, kOpString2Parameter, 18, 0, const_cast<char*>("3000"), 0.f);
}

// The gain of a sine of freqHz at rateHz through frames samples of processReplacing (one call), in dB, from the
// last quarter (the band's fade-in after a reset takes a tenth of a second): amplitude by a least-squares fit of a
// sine and a cosine of that frequency.
double SineGainDb(AEffect* effect, double freqHz, double rateHz, int frames)
{
  constexpr double kAmplitude = 0.1;
  const double w = 2.0 * kPi * freqHz / rateHz;
  std::vector<float> left(static_cast<size_t>(frames)), right(left);
  for (int i = 0; i < frames; ++i)
    left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = static_cast<float>(kAmplitude * std::sin(w * i));
  float* io[] = {left.data(), right.data()};
  effect->processReplacing(effect, io, io, frames);
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (int i = frames - frames / 4; i < frames; ++i)
  {
    const double s = std::sin(w * i), c = std::cos(w * i), y = left[static_cast<size_t>(i)];
    ss += s * s;
    cc += c * c;
    sc += s * c;
    ys += y * s;
    yc += y * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  return 20.0 * std::log10(std::hypot(a, b) / kAmplitude);
}
} // namespace

// A rate (and a block size) that the host announces while the effect is resumed is the plug-in's from the next
// block on, as one announced between a suspend and a resume: the band's peak sits at 3 kHz of the new rate.
TEST_F(VST2Effect, ARateChangeWhileResumedIsHeardAtTheNextBlock)
{
  struct Case
  {
    const char* what;
    float from, to;
    int blockTo;
    bool suspendAround;
  };
  const Case cases[] = {
      {"48 kHz to 96 kHz while resumed", 48000.f, 96000.f, 512, false},
      {"96 kHz to 44.1 kHz while resumed", 96000.f, 44100.f, 512, false},
      {"rate and block size while resumed", 48000.f, 96000.f, 2048, false},
      {"48 kHz to 96 kHz between a suspend and a resume", 48000.f, 96000.f, 512, true},
  };
  constexpr int kFrames = 32768;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    HostLog log;
    AEffect* effect = Open(log);
    ASSERT_NE(effect, nullptr);
    SetPeakAt3kHz(effect);
    Start(effect, c.from, 512);
    EXPECT_NEAR(SineGainDb(effect, 3000.0, c.from, kFrames), 12.0, 0.01);
    if (c.suspendAround) Call(effect, kOpMainsChanged, 0, 0);
    Call(effect, kOpSetSampleRate, 0, 0, nullptr, c.to);
    if (c.blockTo != 512) Call(effect, kOpSetBlockSize, 0, c.blockTo);
    if (c.suspendAround) Call(effect, kOpMainsChanged, 0, 1);
    EXPECT_NEAR(SineGainDb(effect, 3000.0, c.to, kFrames), 12.0, 0.01);
  }
}

// The host's thread changes the rate back and forth while its audio thread processes: every block comes out finite
// (a block that meets a set-up being swapped in is silent), and the last rate is the one the plug-in runs at.
TEST_F(VST2Effect, RateChangesOnTheHostThreadWhileTheAudioThreadProcesses)
{
  HostLog log;
  AEffect* effect = Open(log);
  ASSERT_NE(effect, nullptr);
  SetPeakAt3kHz(effect);
  Start(effect, 48000.f, 256);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, blocks{0};
  std::thread audio(
      [&]
      {
        std::vector<float> l(256), r(256);
        float* io[] = {l.data(), r.data()};
        for (int b = 0; !stop.load(); ++b)
        {
          for (size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = static_cast<float>(0.5 * std::sin(0.3 * static_cast<double>(b * 256 + static_cast<int>(i))));
          effect->processReplacing(effect, io, io, 256);
          for (size_t i = 0; i < l.size(); ++i)
            if (!std::isfinite(l[i]) || !std::isfinite(r[i])) ++bad;
          ++blocks;
        }
      });
  for (int i = 0; i < 20; ++i)
  {
    Call(effect, kOpSetSampleRate, 0, 0, nullptr, i % 2 ? 48000.f : 96000.f);
    const int until = blocks.load() + 4;
    while (blocks.load() < until)
      std::this_thread::yield();
  }
  Call(effect, kOpSetSampleRate, 0, 0, nullptr, 96000.f);
  stop = true;
  audio.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_NEAR(SineGainDb(effect, 3000.0, 96000.0, 32768), 12.0, 0.01);
}

// A filter mode with latency is reported the way hosts read it: the record's initialDelay holds the new latency
// before the host hears of the I/O change.
TEST_F(VST2Effect, LatencyGoesIntoTheRecordBeforeTheHostIsTold)
{
  HostLog log;
  AEffect* effect = Open(log);
  ASSERT_NE(effect, nullptr);
  Start(effect, 48000.f, 512);
  EXPECT_EQ(ReadAt<int32_t>(effect, 80), 0);
  // The last filter mode, linear phase at its longest kernel. Resumed, the effect builds it away from the host's
  // threads and plays it once ready: blocks and idle calls go on as in a session; only a hang fails.
  effect->setParameter(effect, 5, 1.f);
  std::vector<float> l(512), r(512);
  float* io[] = {l.data(), r.data()};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ReadAt<int32_t>(effect, 80) == 0 && std::chrono::steady_clock::now() < deadline)
  {
    effect->processReplacing(effect, io, io, 512);
    Call(effect, kOpIdle);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (int i = 0; i < 5; ++i)
    Call(effect, kOpIdle);
  const int32_t latency = ReadAt<int32_t>(effect, 80);
  EXPECT_GT(latency, 0);
  // Once an idle call returns, the host has been told (by that call, or by the plug-in's idle thread before it).
  std::lock_guard<std::mutex> lock(log.mutex);
  ASSERT_FALSE(log.delayAtIOChanged.empty());
  EXPECT_EQ(log.delayAtIOChanged.back(), latency);
}

// A host that bounces offline resumes the effect and sets it up before its first block: a filter mode with latency
// is built at once, so that the latency the host reads before it renders is the one its render has.
TEST_F(VST2Effect, AnOfflineHostsSetUpBeforeItsFirstBlockIsBuiltAtOnce)
{
  HostLog log;
  log.processLevel = 4; // offline
  AEffect* effect = Open(log);
  ASSERT_NE(effect, nullptr);
  Start(effect, 48000.f, 512);
  effect->setParameter(effect, 5, 4.f / 6.f); // linear phase, Eco
  Call(effect, kOpIdle); // the record learns the latency at the next idle call, with no block in between
  EXPECT_GT(ReadAt<int32_t>(effect, 80), 0);
}

// A host that sends no idle calls at all (Ardour without its GUI): the latency of a mode chosen while the effect
// runs still reaches the record and the host, from the plug-in's own idle thread.
TEST_F(VST2Effect, IdleThreadTellsAHostThatSendsNoIdleCallsTheLatency)
{
  HostLog log;
  AEffect* effect = Open(log);
  ASSERT_NE(effect, nullptr);
  Start(effect, 48000.f, 512);
  effect->setParameter(effect, 5, 4.f / 6.f); // linear phase, Eco
  std::vector<float> l(512), r(512);
  float* io[] = {l.data(), r.data()};
  const auto told = [&]
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    return !log.delayAtIOChanged.empty() && log.delayAtIOChanged.back() > 0;
  };
  // Blocks go on as in a session; only a hang fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!told() && std::chrono::steady_clock::now() < deadline)
  {
    effect->processReplacing(effect, io, io, 512);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(told());
  std::lock_guard<std::mutex> lock(log.mutex);
  EXPECT_EQ(log.delayAtIOChanged.back(), ReadAt<int32_t>(effect, 80));
}

// A chunk that claims more bytes than any state has is refused from its size, before a byte of it is read (the
// buffer here holds 16).
TEST_F(VST2Effect, AGigabyteChunkIsRefusedWithoutReadingIt)
{
  HostLog log;
  AEffect* effect = Open(log);
  ASSERT_NE(effect, nullptr);
  effect->setParameter(effect, 17, GainNormalized(3.0));
  unsigned char small[16] = {};
  EXPECT_EQ(Call(effect, kOpSetChunk, 0, intptr_t{1} << 30, small), 0);
  EXPECT_FLOAT_EQ(effect->getParameter(effect, 17), GainNormalized(3.0));
}

TEST_F(VST2Effect, EditorSizeIsKnownBeforeItOpensAndAMissingWindowIsRefused)
{
  HostLog log;
  AEffect* effect = Open(log);
  ASSERT_NE(effect, nullptr);
  ERect* rect = nullptr;
  ASSERT_EQ(Call(effect, kOpEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->right - rect->left, 872);
  EXPECT_EQ(rect->bottom - rect->top, 632);
  // No parent window: nothing to embed into.
  EXPECT_EQ(Call(effect, kOpEditOpen, 0, 0, nullptr), 0);
  Call(effect, kOpEditIdle);
}
} // namespace

// Hosts call from three threads at once: the audio thread processes and automates, the GUI thread saves and loads
// chunks, the editor thread idles. No interleaving may produce a sample that is not finite.
TEST_F(VST2Effect, ThreadsOfAHostNeverBreakTheAudio)
{
  HostLog log;
  AEffect* effect = Open(log);
  ASSERT_NE(effect, nullptr);
  Start(effect, 48000.f, 64);
  const std::vector<unsigned char> saved = SaveChunk(effect);
  ASSERT_FALSE(saved.empty());

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, blocks{0};
  std::thread audio(
      [&]
      {
        std::vector<float> l(64), r(64);
        float* io[] = {l.data(), r.data()};
        for (int b = 0; !stop.load(); ++b)
        {
          for (size_t i = 0; i < 64; ++i)
            l[i] = r[i] = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(b * 64 + static_cast<int>(i))));
          effect->setParameter(effect, 57, GainNormalized(b % 2 ? 12.0 : -12.0));
          effect->setParameter(effect, 53, static_cast<float>(b % 3 != 0));
          effect->processReplacing(effect, io, io, 64);
          for (size_t i = 0; i < 64; ++i)
            if (!std::isfinite(l[i]) || !std::isfinite(r[i])) ++bad;
          ++blocks;
        }
      });
  std::thread editor(
      [&]
      {
        while (!stop.load())
        {
          Call(effect, kOpIdle);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      });
  for (int i = 0; i < 40; ++i)
  {
    std::vector<unsigned char> copy = saved;
    EXPECT_EQ(Call(effect, kOpSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data()), 1);
    void* chunk = nullptr;
    EXPECT_GT(Call(effect, kOpGetChunk, 0, 0, &chunk), 0);
  }
  while (blocks.load() < 200)
    std::this_thread::yield();
  stop = true;
  audio.join();
  editor.join();
  EXPECT_EQ(bad.load(), 0);
}

// A host's audio threads end and start again (Ardour's graph threads at a new engine start, an export's freewheeling
// thread), and a thread that starts later may get the id of one that ended. It is no audio thread for that: while a
// new audio thread plays and a third thread loads chunks, it sets parameters as any host thread does, and nothing the
// three share goes unguarded (ThreadSanitizer). Every sample stays finite.
TEST_F(VST2Effect, ThreadsThatEndAndStartAgainAreKnownByTheCallTheyMake)
{
  HostLog log;
  AEffect* effect = Open(log);
  ASSERT_NE(effect, nullptr);
  Start(effect, 48000.f, 64);
  const std::vector<unsigned char> saved = SaveChunk(effect);
  ASSERT_FALSE(saved.empty());

  std::atomic<int> bad{0};
  auto play = [&](int blocks, int32_t paramIdx)
  {
    std::vector<float> l(64), r(64);
    float* io[] = {l.data(), r.data()};
    for (int b = 0; b < blocks; ++b)
    {
      for (size_t i = 0; i < 64; ++i)
        l[i] = r[i] = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(b * 64 + static_cast<int>(i))));
      effect->setParameter(effect, paramIdx, GainNormalized(b % 2 ? 6.0 : -6.0));
      effect->processReplacing(effect, io, io, 64);
      for (size_t i = 0; i < 64; ++i)
        if (!std::isfinite(l[i]) || !std::isfinite(r[i])) ++bad;
    }
  };
  std::atomic<bool> stop{false};
  std::thread loader(
      [&]
      {
        while (!stop.load())
        {
          std::vector<unsigned char> copy = saved;
          EXPECT_EQ(Call(effect, kOpSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data()), 1);
        }
      });
  std::thread(play, 100, 17).join();
  std::thread later(
      [&]
      {
        for (int i = 0; i < 1000; ++i)
          effect->setParameter(effect, 25, GainNormalized(i % 2 ? 3.0 : -3.0));
      });
  std::thread(play, 200, 17).join();
  later.join();
  stop = true;
  loader.join();
  play(1, 17);
  EXPECT_EQ(bad.load(), 0);
}
