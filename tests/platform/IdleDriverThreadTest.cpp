// The framework's idle thread against the host's UI thread, an editor opening and closing, and an audio thread: the
// plug-in's idle work never runs on two threads at once, the idle thread never ticks while an editor is open (an
// editor is touched only from the host's UI thread), and it does tick while the host is silent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/iplug/IPlugWrapperBase.h"
#include "platform/iplug/IdleDriver.h"

namespace
{
Config IdleConfig()
{
  Config c;
  c.nParams = 2;
  c.channelIOStr = "2-2";
  c.plugHasUI = true;
  return c;
}

// An editor that only notes on which thread it is touched.
struct ThreadCheckingEditor : IDelegateUI
{
  std::thread::id uiThread;
  std::atomic<int>* wrongThread;
  ThreadCheckingEditor(std::thread::id ui, std::atomic<int>* wrong) : uiThread(ui), wrongThread(wrong) {}
  void Touch()
  {
    if (std::this_thread::get_id() != uiThread) ++*wrongThread;
  }
  void ForwardControlMsg(int, int, int, const void*) override { Touch(); }
  void ForwardParamValue(int, double, bool) override { Touch(); }
};

class IdlePlug : public IPlugWrapperBase, public IPlugProcessor
{
public:
  IdlePlug() : IPlugWrapperBase(IdleConfig(), {}), IPlugProcessor(IdleConfig(), {})
  {
    GetParam(0)->InitDouble("Gain", 1.0, 0.0, 4.0, 0.01);
    GetParam(1)->InitDouble("Other", 0.0, 0.0, 1.0, 0.01);
    mMakeGraphicsFunc = [this]
    {
      auto* editor = new ThreadCheckingEditor(uiThread, &editorOffUIThread);
      auto* handle = reinterpret_cast<IGraphics*>(editor); // an opaque handle is all the delegate needs
      AttachUI(handle, editor);
      return handle;
    };
  }
  void OnIdle() override
  {
    if (inIdle.fetch_add(1) != 0) ++overlaps;
    if (std::this_thread::get_id() != uiThread)
    {
      ++offUIThreadTicks;
      if (GetUI()) ++ticksBesideEditor;
    }
    // Long enough for other threads to run into the tick.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    inIdle.fetch_sub(1);
  }
  void ProcessBlock(double** in, double** out, int n) noexcept override
  {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
        out[c][i] = in[c][i];
  }

  const std::thread::id uiThread = std::this_thread::get_id();
  std::atomic<int> inIdle{0}, overlaps{0}, offUIThreadTicks{0}, ticksBesideEditor{0}, editorOffUIThread{0};
};

// What a module's instance does for the idle thread.
struct Client : IIdleClient
{
  IdlePlug* plug;
  explicit Client(IdlePlug* p) : plug(p) {}
  void FrameworkIdleTick() noexcept override { plug->OnFrameworkIdle(); }
};

bool WaitFor(const std::function<bool()>& condition)
{
  // Only a hang fails: the condition is not timed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return condition();
}
} // namespace

TEST(IdleDriverThread, IdleThreadNeverTicksBesideTheHostOrAnOpenEditor)
{
  IdlePlug plug;
  ASSERT_TRUE(plug.HostSetup(48000.0, 64, 2, 2));
  Client client(&plug);
  IdleDriver& driver = IdleDriver::Get();
  driver.Attach(client);
  EXPECT_TRUE(driver.Running());

  std::atomic<bool> stop{false};
  std::thread audio(
      [&]
      {
        std::vector<float> l(64, 0.25f), r(64, 0.25f);
        const float* in[] = {l.data(), r.data()};
        float* out[] = {l.data(), r.data()};
        for (int b = 0; !stop.load(); ++b)
        {
          // Each change marks the parameter for the editor side, which the next tick delivers.
          const HostParamChange change{b % 2, 3, (b % 7) / 7.0};
          plug.HostProcess(in, 2, out, 2, 64, &change, 1);
        }
      });

  // The host silent: the idle thread does the idle work.
  ASSERT_TRUE(WaitFor([&] { return plug.offUIThreadTicks.load() >= 3; }));
  // The host's UI thread opens and closes the editor and idles it while it shows, with pauses in which the idle
  // thread may take over.
  for (int round = 0; round < 40; ++round)
  {
    ASSERT_NE(plug.OpenUI(), nullptr);
    for (int i = 0; i < 3; ++i)
      plug.OnHostIdle();
    // Now and then an editor open while the host idles it no more: still the idle thread keeps off.
    if (round % 4 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(kHostIdleSilenceMs + 30));
    plug.CloseUI();
    if (round % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(kHostIdleSilenceMs + 30));
    plug.TryHostIdle();
  }
  stop = true;
  audio.join();
  driver.Detach(client);
  EXPECT_FALSE(driver.Running());
  // Once detached, no tick of the idle thread runs or follows.
  const int ticks = plug.offUIThreadTicks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kIdleTimerMs));
  EXPECT_EQ(plug.offUIThreadTicks.load(), ticks);

  EXPECT_EQ(plug.overlaps.load(), 0);
  EXPECT_EQ(plug.ticksBesideEditor.load(), 0);
  EXPECT_EQ(plug.editorOffUIThread.load(), 0);
}

// The idle thread starts with the first instance and ends with the last: between two, none runs.
TEST(IdleDriverThread, IdleThreadRunsOnlyWhileAnInstanceIsAttached)
{
  IdleDriver& driver = IdleDriver::Get();
  IdlePlug a, b;
  Client ca(&a), cb(&b);
  EXPECT_FALSE(driver.Running());
  driver.Attach(ca);
  driver.Attach(cb);
  driver.Attach(ca); // once is enough
  EXPECT_TRUE(driver.Running());
  ASSERT_TRUE(WaitFor([&] { return a.offUIThreadTicks.load() > 0 && b.offUIThreadTicks.load() > 0; }));
  driver.Detach(ca);
  EXPECT_TRUE(driver.Running());
  driver.Detach(cb);
  EXPECT_FALSE(driver.Running());
  driver.Detach(cb); // a second detach changes nothing
  driver.Attach(ca);
  EXPECT_TRUE(driver.Running());
  driver.Detach(ca);
  EXPECT_FALSE(driver.Running());
}
