// Every thread a real host uses at once: the audio thread processes blocks with parameter changes at sample
// offsets, a host thread automates and restores states, and the UI thread idles, draws the open editor, edits and
// loads states, factory presets and preset files. Under ThreadSanitizer no access may race; in every build every
// output sample stays finite. Iteration counts, not time, bound each thread: the audio and host threads go on
// while the editor's thread works, up to a cap.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "platform/igraphics/IGraphics.h"
#include "plugin/Korlin4.h"
#include "services/XMLPreset.h"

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
