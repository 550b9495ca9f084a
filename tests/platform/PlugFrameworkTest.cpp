#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/iplug/IPlugWrapperBase.h"

namespace
{
struct RecordingHost : IPlugHostInterface
{
  std::vector<std::string> log;
  void InformHostOfParamChange(int idx, double v) override { log.push_back("inform " + std::to_string(idx)); }
  void BeginInformHostOfParamChange(int idx) override { log.push_back("begin " + std::to_string(idx)); }
  void EndInformHostOfParamChange(int idx) override { log.push_back("end " + std::to_string(idx)); }
  void InformHostOfAllParamChanges() override { log.push_back("all"); }
  void InformHostOfLatency(int samples) override { log.push_back("latency " + std::to_string(samples)); }
};

Config TestConfig()
{
  Config c;
  c.nParams = 3;
  c.nPresets = 1;
  c.channelIOStr = "1-1 2-2";
  c.pluginName = "Test";
  c.vendorVersion = 0x0004040C;
  c.plugHasUI = true;
  return c;
}

// A plug-in that records what the framework calls and doubles its input.
class TestPlug : public IPlugWrapperBase, public IPlugProcessor
{
public:
  explicit TestPlug(const InstanceInfo& info) : IPlugWrapperBase(TestConfig(), info), IPlugProcessor(TestConfig(), info)
  {
    GetParam(0)->InitDouble("Gain", 1.0, 0.0, 4.0, 0.01);
    GetParam(1)->InitEnum("Mode", 0, {"a", "b", "c"});
    GetParam(2)->InitFrequency("Freq", 1000.0, 10.0, 48000.0, 0.001);
  }

  void OnParamChange(int idx, EParamSource source, int) override
  {
    calls.push_back("change " + std::to_string(idx) + " src " + std::to_string(source) + " prev " +
                    std::to_string(GetParam(idx)->GetPrevValue() != GetParam(idx)->Value()));
  }
  void OnParamChangeUI(int idx, EParamSource source) override
  {
    calls.push_back("ui " + std::to_string(idx) + " src " + std::to_string(source));
  }
  void OnIdle() override { calls.push_back("idle"); }
  void OnReset() override { calls.push_back("reset " + std::to_string(GetBlockSize())); }
  void ProcessBlock(double** in, double** out, int n) noexcept override
  {
    maxFrames = std::max(maxFrames, n);
    if (n > GetBlockSize()) ++oversized;
    if (recordBlocks) blocks.push_back(n);
    const double gain = gainFromParam ? GetParam(0)->Value() : 2.0;
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
        out[c][i] = gain * in[c][i];
  }

  std::vector<std::string> calls;
  int maxFrames = 0;
  int oversized = 0;          // pieces longer than the block size announced
  bool gainFromParam = false; // the output is the input times parameter 0 instead of twice the input
  bool recordBlocks = false;
  std::vector<int> blocks;
};
} // namespace

TEST(PlugFramework, ParameterPathsCallInTheDocumentedOrder)
{
  RecordingHost host;
  TestPlug plug({kAPIVST3, &host});
  // Inside a control's gesture the value is an edit of that gesture; outside one it is a gesture of its own.
  plug.BeginInformHostOfParamChangeFromUI(0);
  plug.SendParameterValueFromUI(0, 0.5, true);
  plug.EndInformHostOfParamChangeFromUI(0);
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin 0", "inform 0", "end 0"}));
  // OnParamChange sees the previous value differ from the new one; the second set makes them equal afterwards.
  EXPECT_EQ(plug.calls, (std::vector<std::string>{"change 0 src 3 prev 1", "ui 0 src 3"}));
  EXPECT_DOUBLE_EQ(plug.GetParam(0)->Value(), 2.0);
  EXPECT_DOUBLE_EQ(plug.GetParam(0)->GetPrevValue(), 2.0);

  plug.calls.clear();
  plug.SetParameterValue(1, 1.0, false);
  EXPECT_TRUE(plug.calls.empty());
  EXPECT_DOUBLE_EQ(plug.GetParam(1)->Value(), 2.0);
  host.log.clear();
  plug.SetParameterValue(1, 0.5, false);
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin 1", "inform 1", "end 1"}));
  {
    IPluginBase::ScopedRestore restore; // what a restore derives is part of the restore: nothing is reported
    plug.SetParameterValue(1, 0.0, false);
  }
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin 1", "inform 1", "end 1"}));
  plug.SendParameterValueFromUI(99, 0.5); // out of range: ignored
  plug.BeginInformHostOfParamChangeFromUI(2);
  plug.EndInformHostOfParamChangeFromUI(2);
  EXPECT_EQ(host.log.back(), "end 2");
}

TEST(PlugFramework, ParamResetVisitsEveryParameterInOrder)
{
  TestPlug plug({});
  {
    const IGEditorDelegate::ScopedUIThread ui(plug);
    plug.OnParamReset(kReset);
  }
  EXPECT_EQ(plug.calls, (std::vector<std::string>{"change 0 src 0 prev 0", "ui 0 src 0", "change 1 src 0 prev 0",
                                                  "ui 1 src 0", "change 2 src 0 prev 0", "ui 2 src 0"}));
}

TEST(PlugFramework, HostAutomationFromAnotherThreadReachesTheEditorSideAtTheNextTimerTick)
{
  TestPlug plug({});
  std::thread host(
      [&]
      {
        plug.SetParameterValueFromHost(2, 0.5);
        plug.SetParameterValueFromHost(1, 1.0);
        plug.SetParameterValueFromHost(2, 0.5); // a second change before the tick is delivered once
      });
  host.join();
  EXPECT_EQ(plug.calls,
            (std::vector<std::string>{"change 2 src 1 prev 1", "change 1 src 1 prev 1", "change 2 src 1 prev 0"}));
  EXPECT_NEAR(plug.GetParam(2)->Value(), std::sqrt(10.0 * 48000.0), 1e-9);
  plug.calls.clear();
  plug.OnHostIdle();
  // Delivered on the timer's thread in index order, before the idle work.
  EXPECT_EQ(plug.calls, (std::vector<std::string>{"ui 1 src 1", "ui 2 src 1", "idle"}));
  EXPECT_EQ(plug.GetTimer().Interval(), 20);

  // The thread that fired the timer was the UI thread for the tick only: its own call afterwards waits for the next.
  plug.calls.clear();
  plug.SetParameterValueFromHost(0, 0.5);
  EXPECT_EQ(plug.calls, (std::vector<std::string>{"change 0 src 1 prev 1"}));
  // On the UI thread the editor side follows at once.
  plug.calls.clear();
  {
    const IGEditorDelegate::ScopedUIThread ui(plug);
    plug.SetParameterValueFromHost(0, 0.25);
  }
  EXPECT_EQ(plug.calls, (std::vector<std::string>{"change 0 src 1 prev 1", "ui 0 src 1"}));
}

TEST(PlugFramework, SetupValidatesAndResets)
{
  TestPlug plug({});
  EXPECT_FALSE(plug.HostSetup(0.0, 512, 2, 2));
  EXPECT_FALSE(plug.HostSetup(NAN, 512, 2, 2));
  EXPECT_FALSE(plug.HostSetup(48000.0, 0, 2, 2));
  EXPECT_FALSE(plug.HostSetup(48000.0, 512, 1, 2)); // not a channel-I/O configuration
  EXPECT_TRUE(plug.calls.empty());
  EXPECT_TRUE(plug.HostSetup(48000.0, 512, 1, 1));
  EXPECT_EQ(plug.calls, (std::vector<std::string>{"reset 512"}));
  EXPECT_EQ(plug.GetSampleRate(), 48000.0);
  EXPECT_EQ(plug.NChannelsConnected(kInput), 1);
  EXPECT_EQ(plug.NInChannels(), 2);
}

TEST(PlugFramework, LongHostBlocksAreSplitAndMonoGetsTwoChannels)
{
  TestPlug plug({});
  ASSERT_TRUE(plug.HostSetup(44100.0, 64, 1, 1));
  std::vector<float> in(1000), out(1000, -1.0f);
  for (size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<float>(i) * 0.001f;
  const float* inputs[] = {in.data()};
  float* outputs[] = {out.data()};
  plug.HostProcess(inputs, 1, outputs, 1, 1000);
  EXPECT_EQ(plug.maxFrames, 64);
  for (size_t i = 0; i < in.size(); ++i)
    ASSERT_FLOAT_EQ(out[i], 2.0f * in[i]) << i;
  // Null pointers never reach the plug-in.
  float* nullOutputs[] = {nullptr, nullptr};
  plug.HostProcess(nullptr, 0, nullOutputs, 2, 100);
  plug.HostProcess(inputs, 1, nullptr, 2, 100);
}

TEST(PlugFramework, ChangesDeliveredWithABlockAreHeardFromTheirOwnFrame)
{
  TestPlug plug({});
  ASSERT_TRUE(plug.HostSetup(44100.0, 4, 2, 2));
  plug.gainFromParam = true;
  plug.recordBlocks = true;
  plug.calls.clear();
  // Out of order, two at one frame, offsets before and after the block held to its ends. Gain 0..4: 0.25 per unit.
  const HostParamChange changes[] = {{0, 10, 0.75}, {0, 4, 0.5}, {1, 4, 1.0}, {0, -5, 0.25}, {0, 99, 1.0}};
  std::vector<float> in(16, 1.0f), outL(16), outR(16);
  const float* inputs[] = {in.data(), in.data()};
  float* outputs[] = {outL.data(), outR.data()};
  // On an audio thread of its own, as a host delivers them: the editor side then hears of them at the next tick.
  std::thread audio([&] { plug.HostProcess(inputs, 2, outputs, 2, 16, changes, 5); });
  audio.join();
  const float expected[16] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4};
  for (size_t i = 0; i < 16; ++i)
  {
    ASSERT_EQ(outL[i], expected[i]) << i;
    ASSERT_EQ(outR[i], expected[i]) << i;
  }
  // Pieces end at each change and at the announced block size.
  EXPECT_EQ(plug.blocks, (std::vector<int>{4, 4, 2, 4, 1, 1}));
  EXPECT_EQ(plug.calls, (std::vector<std::string>{"change 0 src 1 prev 0", "change 0 src 1 prev 1",
                                                  "change 1 src 1 prev 1", "change 0 src 1 prev 1",
                                                  "change 0 src 1 prev 1"}));
  // The editor side hears of each changed parameter once, at the next tick.
  plug.calls.clear();
  plug.OnHostIdle();
  EXPECT_EQ(plug.calls, (std::vector<std::string>{"ui 0 src 1", "ui 1 src 1", "idle"}));
}

TEST(PlugFramework, NonFiniteHostSamplesEnterAsSilenceAndSubnormalsFlushToZero)
{
  TestPlug plug({});
  ASSERT_TRUE(plug.HostSetup(44100.0, 64, 1, 1));
  const float subnormal = std::numeric_limits<float>::denorm_min() * 1000.0f;
  std::vector<float> in{0.25f, NAN, INFINITY, -INFINITY, subnormal, -0.5f};
  std::vector<float> out(in.size(), -1.0f);
  const float* inputs[] = {in.data()};
  float* outputs[] = {out.data()};
  const unsigned modeBefore = _mm_getcsr();
  plug.HostProcess(inputs, 1, outputs, 1, static_cast<int>(in.size()));
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f}));
  // The host's own floating-point mode comes back unchanged.
  EXPECT_EQ(_mm_getcsr(), modeBefore);
}

TEST(PlugFramework, LatencyIsStoredAndReported)
{
  RecordingHost host;
  TestPlug plug({kAPIAAX, &host});
  plug.SetLatency(123);
  EXPECT_EQ(plug.GetLatency(), 123);
  EXPECT_EQ(host.log.back(), "latency 123");
  EXPECT_STREQ(plug.GetAPIName(), "AAX");
}

TEST(PlugFramework, StateRoundTripsAndDamagedStateChangesNothing)
{
  TestPlug a({}), b({});
  a.GetParam(0)->Set(3.5);
  a.GetParam(1)->Set(2);
  IByteChunk chunk;
  ASSERT_TRUE(a.HostGetState(chunk));
  ASSERT_TRUE(b.HostSetState(chunk));
  EXPECT_DOUBLE_EQ(b.GetParam(0)->Value(), 3.5);
  EXPECT_DOUBLE_EQ(b.GetParam(1)->Value(), 2.0);

  TestPlug c({});
  IByteChunk shortChunk;
  shortChunk.PutBytes(chunk.GetData(), chunk.Size() - 1);
  EXPECT_FALSE(c.HostSetState(shortChunk));
  EXPECT_DOUBLE_EQ(c.GetParam(0)->Value(), 1.0);
  IByteChunk nan;
  const double values[] = {2.0, NAN, 1000.0};
  nan.PutBytes(values, sizeof(values));
  EXPECT_FALSE(c.HostSetState(nan));
  EXPECT_DOUBLE_EQ(c.GetParam(0)->Value(), 1.0);
}

TEST(PlugFramework, PresetSlotKeepsTheState)
{
  TestPlug plug({});
  EXPECT_EQ(plug.NPresets(), 1);
  EXPECT_FALSE(plug.RestorePreset(0)); // never stored
  plug.GetParam(0)->Set(0.25);
  plug.ModifyCurrentPreset("Init");
  EXPECT_STREQ(plug.GetPresetName(0), "Init");
  plug.GetParam(0)->Set(3.0);
  EXPECT_TRUE(plug.RestorePreset(0));
  EXPECT_DOUBLE_EQ(plug.GetParam(0)->Value(), 0.25);
  EXPECT_EQ(plug.GetPresetName(1), nullptr);
  WDL_String version;
  plug.GetPluginVersionStr(version);
  EXPECT_STREQ(version.Get(), "v4.4.12");
}

namespace
{
struct FakeEditor : IDelegateUI
{
  std::vector<std::string>* log;
  explicit FakeEditor(std::vector<std::string>* l) : log(l) {}
  ~FakeEditor() override { log->push_back("deleted"); }
  void ForwardControlMsg(int tag, int msgTag, int size, const void*) override
  {
    log->push_back("msg " + std::to_string(tag) + " " + std::to_string(size));
  }
  void ForwardParamValue(int idx, double value, bool) override { log->push_back("value " + std::to_string(idx)); }
};
} // namespace

TEST(PlugFrameworkThread, EditorCallsFromOtherThreadsWaitForTheTimer)
{
  std::vector<std::string> log;
  TestPlug plug({});
  EXPECT_EQ(plug.OpenUI(), nullptr); // no make-graphics function yet
  plug.mMakeGraphicsFunc = [&] {
    auto* editor = new FakeEditor(&log);
    auto* asGraphics = reinterpret_cast<IGraphics*>(editor); // an opaque handle is all the delegate needs
    plug.AttachUI(asGraphics, editor);
    return asGraphics;
  };
  plug.mLayoutFunc = [&](IGraphics*) { log.push_back("layout"); };
  ASSERT_NE(plug.OpenUI(), nullptr);
  plug.SendControlMsgFromDelegate(6, 0, 12, "twelve bytes");
  std::thread other([&] {
    plug.SendControlMsgFromDelegate(6, 0, 4, "data");
    plug.SendParameterValueFromDelegate(1, 1.0, false);
  });
  other.join();
  EXPECT_EQ(log, (std::vector<std::string>{"layout", "msg 6 12"}));
  plug.OnHostIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"layout", "msg 6 12", "msg 6 4", "value 1"}));
  plug.CloseUI();
  EXPECT_EQ(plug.GetUI(), nullptr);
  EXPECT_EQ(log.back(), "deleted");
  plug.SendControlMsgFromDelegate(6, 0); // no editor: nothing
}

// The framework's idle thread fires the timer only when nothing else may: not beside an open editor, not while
// another thread holds the idle work, and (while the host idles) not in the host's place.
TEST(PlugFramework, FrameworkIdleFiresOnlyWhereNoHostTickAndNoEditorIs)
{
  TestPlug plug({});
  plug.mMakeGraphicsFunc = [&]
  {
    auto* editor = new FakeEditor(&plug.calls);
    auto* asGraphics = reinterpret_cast<IGraphics*>(editor);
    plug.AttachUI(asGraphics, editor);
    return asGraphics;
  };
  // No host tick yet: the idle thread takes over at once.
  EXPECT_TRUE(plug.OnFrameworkIdle());
  EXPECT_EQ(plug.calls, (std::vector<std::string>{"idle"}));
  plug.calls.clear();
  ASSERT_NE(plug.OpenUI(), nullptr);
  EXPECT_FALSE(plug.OnFrameworkIdle());
  plug.CloseUI();
  // Another thread inside the idle work: the idle thread does not wait, nor does a host call's own tick.
  std::atomic<bool> holding{false}, release{false};
  std::thread ui(
      [&]
      {
        ScopedLock idle(plug.GetIdleLock());
        holding = true;
        while (!release.load())
          std::this_thread::yield();
      });
  while (!holding.load())
    std::this_thread::yield();
  EXPECT_FALSE(plug.OnFrameworkIdle());
  EXPECT_FALSE(plug.TryHostIdle());
  release = true;
  ui.join();
  EXPECT_EQ(std::count(plug.calls.begin(), plug.calls.end(), "idle"), 0);
  // The host ticks: from then on it drives the timer, and its ticks always fire.
  plug.OnHostIdle();
  EXPECT_TRUE(plug.TryHostIdle());
  EXPECT_EQ(std::count(plug.calls.begin(), plug.calls.end(), "idle"), 2);
}

// A host that sets the plug-in up again from another thread while its audio thread processes (no format allows it,
// hosts do it): rate, block size, channels and the buffers change between two host blocks, never inside one.
TEST(PlugFrameworkThread, SetupFromAnotherThreadNeverLandsInsideAHostBlock)
{
  TestPlug plug({});
  ASSERT_TRUE(plug.HostSetup(44100.0, 256, 2, 2));
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0}, bad{0};
  std::thread audio(
      [&]
      {
        std::vector<float> l(3000), r(3000);
        for (size_t i = 0; i < l.size(); ++i)
          l[i] = r[i] = static_cast<float>(i % 50) * 0.01f;
        std::vector<float> outL(l.size()), outR(l.size());
        const float* in[] = {l.data(), r.data()};
        float* out[] = {outL.data(), outR.data()};
        while (!stop.load())
        {
          plug.HostProcess(in, 2, out, 2, static_cast<int>(l.size()));
          // Twice the input, or silence for a block that met a set-up.
          bool doubled = true, silent = true;
          for (size_t i = 0; i < l.size(); ++i)
          {
            doubled = doubled && outL[i] == 2.0f * l[i] && outR[i] == 2.0f * r[i];
            silent = silent && outL[i] == 0.0f && outR[i] == 0.0f;
          }
          if (!doubled && !silent) ++bad;
          ++blocks;
        }
      });
  const int sizes[] = {64, 4096, 512, 16, 2048};
  for (int round = 0; round < 200 || blocks.load() < 50; ++round)
  {
    const int size = sizes[round % 5];
    ASSERT_TRUE(plug.HostSetup(round % 2 ? 48000.0 : 96000.0, size, 1 + round % 2, 1 + round % 2));
  }
  stop = true;
  audio.join();
  EXPECT_EQ(bad.load(), 0);
  // Each piece the plug-in was given fits the block size of the set-up it was processed under.
  EXPECT_EQ(plug.oversized, 0);
}
