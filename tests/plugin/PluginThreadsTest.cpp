// Every thread a real host uses at once: the audio thread processes blocks with parameter changes at sample
// offsets, a host thread automates and restores states, and the UI thread idles, draws the open editor, edits and
// loads states, factory presets and preset files. Under ThreadSanitizer no access may race; in every build every
// output sample stays finite. Iteration counts, not time, bound each thread: the audio and host threads go on
// while the editor's thread works, up to a cap.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/igraphics/IGraphics.h"
#include "plugin/Korlin4.h"
#include "services/XMLPreset.h"
#include "tests/plugin/EngineTestUtil.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kBlock = 128;

// The audio thread's changes: every automatable parameter, the oversampling and filter-mode switches rarely and
// to the shorter kernels only, so that the test stays short under the sanitizer.
struct ChangeSource
{
  explicit ChangeSource(unsigned seed) : rng(seed) {}

  HostParamChange Next(int maxOffset, bool allowSwitches)
  {
    HostParamChange change;
    change.sampleOffset = std::uniform_int_distribution<int>(0, maxOffset)(rng);
    change.normalizedValue = norm(rng);
    for (;;)
    {
      change.paramIdx = std::uniform_int_distribution<int>(0, kNumParams - 1)(rng);
      if (change.paramIdx == kos_mode || change.paramIdx == kFilterMode)
      {
        if (!allowSwitches)
          continue;
        if (change.paramIdx == kFilterMode)
          change.normalizedValue = norm(rng) < 0.5 ? 0.0 : 1.0 / 6.0; // zero latency or minimum-phase Eco
      }
      return change;
    }
  }

  std::mt19937 rng;
  std::uniform_real_distribution<double> norm{0.0, 1.0};
};

// A state of the plug-in after some automation and the given processing settings.
std::vector<unsigned char> MakeState(IPlugWrapperBase& plug, unsigned seed, int filterMode, int osMode)
{
  ChangeSource source(seed);
  for (int i = 0; i < 60; ++i)
  {
    const HostParamChange change = source.Next(0, false);
    plug.SetParameterValueFromHost(change.paramIdx, change.normalizedValue);
  }
  plug.SetParameterValueFromHost(kFilterMode, plug.GetParam(kFilterMode)->ToNormalized(filterMode));
  plug.SetParameterValueFromHost(kos_mode, plug.GetParam(kos_mode)->ToNormalized(osMode));
  IByteChunk chunk;
  EXPECT_TRUE(plug.HostGetState(chunk));
  return {chunk.GetData(), chunk.GetData() + chunk.Size()};
}

bool SetState(IPlugWrapperBase& plug, const std::vector<unsigned char>& state)
{
  IByteChunk chunk;
  chunk.PutBytes(state.data(), static_cast<int>(state.size()));
  return plug.HostSetState(chunk);
}

struct TempFolder
{
  TempFolder()
  {
    std::string pattern = (fs::temp_directory_path() / "korlin-threads-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path); }
  fs::path path;
};
} // namespace

TEST(PluginThreads, HostAudioAndEditorThreadsNeverRaceNorPoisonABlock)
{
  std::unique_ptr<Korlin4> plug(dynamic_cast<Korlin4*>(MakePlugInstance(InstanceInfo{})));
  ASSERT_TRUE(plug);
  plug->SetHost("REAPER", 0);
  ASSERT_TRUE(plug->HostSetup(48000.0, kBlock, 2, 2));
  // Two states and a preset file to load while the threads run.
  TempFolder folder;
  const std::vector<unsigned char> states[2] = {MakeState(*plug, 11, kZeroLatency, kOS2x),
                                                MakeState(*plug, 12, kMinimumPhaseEco, kOSOff)};
  const std::string presetFile = (folder.path / "stress.qvs").string();
  ASSERT_TRUE(IXMLPreset::SavePresetXML(*plug, presetFile.c_str(), "Stress"));

  std::atomic<int> started{0};
  auto startTogether = [&started] {
    started.fetch_add(1);
    while (started.load() < 3)
      std::this_thread::yield();
  };
  std::atomic<int> badBlocks{0};
  std::atomic<bool> editorOpened{false};
  std::atomic<bool> uiDone{false};
  // At least a few blocks and steps each, then on until the editor's thread is done.
  auto goOn = [&uiDone](int count, int least) { return count < least || (!uiDone.load() && count < 20000); };

  std::thread audio([&] {
    startTogether();
    ChangeSource source(1);
    std::uniform_real_distribution<float> signal(-0.5f, 0.5f);
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    for (int block = 0; goOn(block, 50); ++block)
    {
      for (int i = 0; i < kBlock; ++i)
      {
        inL[static_cast<size_t>(i)] = signal(source.rng);
        inR[static_cast<size_t>(i)] = signal(source.rng);
      }
      HostParamChange changes[3];
      for (HostParamChange& change : changes)
        change = source.Next(kBlock - 1, block % 100 == 50);
      const float* in[2] = {inL.data(), inR.data()};
      float* out[2] = {outL.data(), outR.data()};
      plug->HostProcess(in, 2, out, 2, kBlock, changes, 3);
      for (int i = 0; i < kBlock; ++i)
        if (!std::isfinite(outL[static_cast<size_t>(i)]) || !std::isfinite(outR[static_cast<size_t>(i)]))
        {
          badBlocks.fetch_add(1);
          break;
        }
    }
  });

  std::thread host([&] {
    startTogether();
    ChangeSource source(2);
    for (int step = 0; goOn(step, 50); ++step)
    {
      const HostParamChange change = source.Next(0, step % 100 == 0);
      plug->SetParameterValueFromHost(change.paramIdx, change.normalizedValue);
      if (step % 50 == 25)
      {
        EXPECT_TRUE(SetState(*plug, states[(step / 50) % 2]));
      }
      if (step % 50 == 40)
      {
        IByteChunk chunk;
        EXPECT_TRUE(plug->HostGetState(chunk));
      }
    }
  });

  std::thread ui([&] {
    // The editor belongs to the thread that opens it and fires the idle timer; it is opened (and once opened
    // again) while the other threads run.
    startTogether();
    struct Done
    {
      std::atomic<bool>& flag;
      ~Done() { flag = true; }
    } done{uiDone};
    IGraphics* editor = plug->OpenUI();
    editorOpened = editor != nullptr;
    if (!editor)
      return;
    ChangeSource source(3);
    for (int tick = 0; tick < 6; ++tick)
    {
      if (tick == 3)
      {
        plug->CloseUI();
        editor = plug->OpenUI();
        if (!editor)
          return;
      }
      plug->OnHostIdle();
      editor->Draw();
      switch (tick % 5)
      {
      case 0:
        EXPECT_TRUE(plug->LoadHostPreset(tick * 7 % plug->NHostPresets()));
        break;
      case 1:
      {
        WDL_String reason;
        EXPECT_TRUE(plug->LoadPresetFile(presetFile.c_str(), reason)) << reason.Get();
        break;
      }
      case 2:
        EXPECT_TRUE(SetState(*plug, states[tick / 5 % 2]));
        break;
      case 3:
      {
        // An edit with a control: the editor's own parameter path.
        const HostParamChange change = source.Next(0, false);
        plug->SendParameterValueFromUI(change.paramIdx, change.normalizedValue);
        break;
      }
      default:
      {
        BandEditResult result;
        plug->ToggleSelectedBandActive(tick % kNumBands, result);
        plug->StepSelectedBandFreq(tick % kNumBands, 0.3, false, result);
        break;
      }
      }
    }
    plug->CloseUI();
  });

  audio.join();
  host.join();
  ui.join();
  EXPECT_TRUE(editorOpened.load());
  EXPECT_EQ(badBlocks.load(), 0);
}

namespace
{
// An instance as a host has it once it resumed (VST2) or started processing (VST3): 48 kHz, blocks of 64.
std::unique_ptr<Korlin4> ProcessingInstance()
{
  std::unique_ptr<Korlin4> plug(dynamic_cast<Korlin4*>(MakePlugInstance(InstanceInfo{})));
  if (!plug || !plug->HostSetup(48000.0, 64, 2, 2)) return nullptr;
  plug->SetProcessingActive(true);
  return plug;
}

// One block of a quiet tone on the calling thread, as a host's process call; changes go with it.
void PlayBlock(IPlugWrapperBase& plug, const HostParamChange* changes = nullptr, int nChanges = 0)
{
  float in[64], outL[64], outR[64];
  for (int i = 0; i < 64; ++i)
    in[i] = static_cast<float>(0.1 * std::sin(0.05 * i));
  const float* ins[2] = {in, in};
  float* outs[2] = {outL, outR};
  plug.HostProcess(ins, 2, outs, 2, 64, changes, nChanges);
}

// Runs work on a thread of its own and tells whether it returned while lock stayed held by another thread: a call that
// waited for the lock would still be waiting after a generous while (then the lock is let go, so that it ends).
bool ReturnsWhileHeldElsewhere(CriticalSection& lock, const std::function<void()>& work)
{
  HeldElsewhere holder(lock);
  std::atomic<bool> done{false};
  std::thread caller(
      [&]
      {
        work();
        done = true;
      });
  for (int i = 0; i < 2000 && !done; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool returned = done;
  holder.Release();
  caller.join();
  return returned;
}

// The calling thread's voluntary context switches so far: a call that blocks for anything makes one.
long VoluntarySwitches()
{
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}
} // namespace

// A host that runs its audio graph on a pool of threads (Ardour): two threads take the blocks in turn, and each
// block's automation comes as a VST2 host sends it, setParameter on the block's thread just before processReplacing
// (the framework's calls that the VST2 wrapper makes), while a third thread holds the parameters' lock for long
// stretches (a state load, an edit). No call waits: every call of a stretch returns while the lock is still held,
// and none blocks at all (counted outside ThreadSanitizer, whose runtime may block). While the lock is free each
// value lands at once; while it is held none lands out of turn, and the last one kept lands at the next block.
TEST(PluginThreads, PoolThreadsTakingTurnsNeverWaitAndTheirValuesLandInOrder)
{
  std::unique_ptr<Korlin4> plug = ProcessingInstance();
  ASSERT_TRUE(plug);
  const int idx = BandParamIdx(1, kFilter_Gain);
  const IParam& param = *plug->GetParam(idx);
  constexpr int kTurns = 400;
  struct Stretch
  {
    int from, to; // the turns that find the lock held
  };
  constexpr Stretch kStretches[] = {{40, 140}, {200, 230}, {300, kTurns}};
  auto normalized = [](int turn) { return 0.2 + 0.6 * turn / kTurns; };

  std::atomic<int> turn{0}, allowed{0};
  std::vector<double> seen(kTurns);
  std::vector<long> blocked(kTurns);
  std::thread pool[2];
  for (int t = 0; t < 2; ++t)
    pool[t] = std::thread(
        [&, t]
        {
          for (int k = t; k < kTurns; k += 2)
          {
            while (turn.load() != k || k >= allowed.load())
              std::this_thread::yield();
            const long before = VoluntarySwitches();
            plug->HostSetParameter(idx, normalized(k));
            PlayBlock(*plug);
            blocked[static_cast<size_t>(k)] = VoluntarySwitches() - before;
            seen[static_cast<size_t>(k)] = param.Value();
            turn.store(k + 1);
          }
        });
  int stretchesOverrun = 0;
  {
    CriticalSection& lock = plug->GetParamsLock();
    std::thread holder(
        [&]
        {
          for (const Stretch& s : kStretches)
          {
            allowed = s.from;
            while (turn.load() < s.from)
              std::this_thread::yield();
            ScopedLock held(lock);
            allowed = s.to;
            int waited = 0;
            for (; turn.load() < s.to && waited < 10000; ++waited)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stretchesOverrun += turn.load() < s.to;
          }
          allowed = kTurns;
        });
    holder.join();
  }
  for (std::thread& thread : pool)
    thread.join();
  EXPECT_EQ(stretchesOverrun, 0);

  for (int k = 0; k < kTurns; ++k)
  {
    SCOPED_TRACE("turn " + std::to_string(k));
    // A value set while the lock is free lands at once; while it is held, the value from before the stretch stays.
    double expected = param.FromNormalized(normalized(k));
    for (const Stretch& s : kStretches)
      if (k >= s.from && k < s.to) expected = seen[static_cast<size_t>(s.from - 1)];
    EXPECT_EQ(seen[static_cast<size_t>(k)], expected);
#if !defined(__SANITIZE_THREAD__)
    EXPECT_EQ(blocked[static_cast<size_t>(k)], 0);
#endif
  }
  // The pool's next block, on a thread it started later, finds the lock free: the last value kept lands.
  std::thread([&] { PlayBlock(*plug); }).join();
  EXPECT_EQ(param.Value(), param.FromNormalized(normalized(kTurns - 1)));
}

// A host's value that found the parameters' lock held is kept, and whatever sets the parameter after it is newer and
// stays: a value from another thread, a state load, a factory preset. The kept value lands neither at the next block
// nor at the next idle tick. It was kept as a VST2 host's automation (setParameter between blocks, or a VST3 host's
// setParamNormalized: the same framework call) or as a point of a VST3 host's process queue, on a thread of the host's
// pool.
TEST(PluginThreads, AKeptValueNeverLandsOverWhatWasSetAfterIt)
{
  const int idx = BandParamIdx(0, kFilter_Gain);
  constexpr double kKept = 0.95, kNewer = 0.25, kInState = 0.4;
  std::vector<unsigned char> state;
  {
    std::unique_ptr<Korlin4> other = ProcessingInstance();
    ASSERT_TRUE(other);
    other->HostSetParameter(idx, kInState);
    IByteChunk chunk;
    ASSERT_TRUE(other->HostGetState(chunk));
    state.assign(chunk.GetData(), chunk.GetData() + chunk.Size());
  }
  struct Keep
  {
    const char* how;
    bool inBlock;
  };
  struct Newer
  {
    const char* what;
    std::function<void(Korlin4&)> set;
  };
  const Keep keeps[] = {{"setParameter between blocks", false}, {"a point of a block's queue", true}};
  const Newer newers[] = {
      {"another thread's value",
       [&](Korlin4& plug) { std::thread([&] { plug.HostSetParameter(idx, kNewer); }).join(); }},
      {"a state load", [&](Korlin4& plug) { EXPECT_TRUE(SetState(plug, state)); }},
      {"a factory preset", [](Korlin4& plug) { EXPECT_TRUE(plug.LoadHostPreset(1)); }},
  };
  for (const Keep& keep : keeps)
    for (const Newer& newer : newers)
    {
      SCOPED_TRACE(std::string(keep.how) + ", then " + newer.what);
      std::unique_ptr<Korlin4> plug = ProcessingInstance();
      ASSERT_TRUE(plug);
      const IParam& param = *plug->GetParam(idx);
      PlayBlock(*plug);
      const double before = param.Value();
      const HostParamChange change{idx, 0, kKept};
      EXPECT_TRUE(ReturnsWhileHeldElsewhere(plug->GetParamsLock(),
                                            [&]
                                            {
                                              if (keep.inBlock)
                                                PlayBlock(*plug, &change, 1);
                                              else
                                                plug->HostSetParameter(idx, kKept);
                                            }));
      EXPECT_EQ(param.Value(), before);
      newer.set(*plug);
      const double set = param.Value();
      EXPECT_NE(set, param.FromNormalized(kKept));
      std::thread([&] { PlayBlock(*plug); }).join();
      plug->OnHostIdle();
      EXPECT_EQ(param.Value(), set);
    }
}
