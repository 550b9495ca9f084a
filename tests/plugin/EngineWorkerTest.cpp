#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "plugin/EngineWorker.h"

namespace
{
// An owner of the worker: its settings are a number that each build copies, and a count of input frames written
// that catch-ups follow.
struct FakeOwner
{
  std::atomic<int> setting{0};
  std::atomic<int64_t> written{0};
  std::atomic<int> pathBuilds{0};
  std::atomic<int> catchUps{0};
  std::atomic<int> kernelBuilds{0};
  std::atomic<bool> historyLost{false};
  std::atomic<int> lastBuiltSetting{-1};
  CEngineWorker* worker = nullptr;

  CEngineWorker::Hooks Hooks()
  {
    return {[this]
            {
              auto path = std::make_unique<CProcessingPath>();
              path->mRequestSerial = worker->GetNewestPathRequest();
              lastBuiltSetting = setting.load();
              CProcessingPath::Spec spec;
              spec.maxBlock = 64;
              spec.filterMode = kZeroLatency;
              path->Configure(spec);
              path->mPrimedTo = written.load();
              ++pathBuilds;
              return path;
            },
            [this](CProcessingPath& path)
            {
              ++catchUps;
              if (historyLost) return false;
              path.mPrimedTo = written.load();
              return true;
            },
            [this](int64_t primedTo) { return written.load() - primedTo; },
            [this](PathKernels& out)
            {
              out.serial = worker->GetNewestKernelRequest();
              out.mode = setting.load();
              out.valid = true;
              ++kernelBuilds;
            }};
  }
};

struct WorkerFixture
{
  FakeOwner owner;
  CEngineWorker worker{owner.Hooks()};
  WorkerFixture() { owner.worker = &worker; }
};
} // namespace

TEST(EngineWorker, ThreadStartsOnlyWhenStartedAndRequestsWaitForIt)
{
  WorkerFixture f;
  EXPECT_FALSE(f.worker.IsStarted());
  f.worker.RequestPath();
  f.worker.RequestKernels();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(f.owner.pathBuilds.load(), 0);
  EXPECT_FALSE(f.worker.TakePath(0));
  f.worker.Start();
  EXPECT_TRUE(f.worker.IsStarted());
  f.worker.WaitIdle();
  EXPECT_EQ(f.owner.pathBuilds.load(), 1);
  EXPECT_EQ(f.owner.kernelBuilds.load(), 1);
  EXPECT_TRUE(f.worker.TakePath(0));
  EXPECT_TRUE(f.worker.TakeKernels());
}

// A burst of requests that arrives before the thread looks is one build, from the newest settings; results of
// requests that were superseded are never taken.
TEST(EngineWorker, ThreadBuildsTheNewestSettingsOnceAndOnlyTheNewestIsTaken)
{
  WorkerFixture f;
  for (int i = 1; i <= 20; ++i)
  {
    f.owner.setting = i;
    f.worker.RequestPath();
  }
  f.worker.Start();
  f.worker.WaitIdle();
  EXPECT_EQ(f.owner.pathBuilds.load(), 1);
  EXPECT_EQ(f.owner.lastBuiltSetting.load(), 20);

  // Settings moved on after the build: the built path is not taken, the next build is.
  f.worker.ReservePath();
  EXPECT_FALSE(f.worker.TakePath(1 << 20));
  f.owner.setting = 21;
  f.worker.RequestPath();
  f.worker.WaitIdle();
  std::unique_ptr<CProcessingPath> path = f.worker.TakePath(1 << 20);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->mRequestSerial, f.worker.GetNewestPathRequest());
  EXPECT_EQ(f.owner.lastBuiltSetting.load(), 21);
  EXPECT_TRUE(f.worker.Dispose(path));
  EXPECT_FALSE(path);

  f.worker.RequestKernels();
  f.worker.WaitIdle();
  f.worker.ReserveKernels();
  EXPECT_FALSE(f.worker.TakeKernels());
}

// A path offered while input keeps arriving is kept caught up by the worker; the audio thread takes it only when its
// own share of the catch-up is small, and a path whose history was lost is built again.
TEST(EngineWorker, ThreadKeepsAnOfferedPathCaughtUpAndRebuildsOneThatFellBehind)
{
  WorkerFixture f;
  f.worker.Start();
  f.worker.RequestPath();
  f.worker.WaitIdle();
  f.owner.written = 100000; // the audio thread played on meanwhile
  EXPECT_FALSE(f.worker.TakePath(1000)) << "too far behind to be caught up on the audio thread";
  std::unique_ptr<CProcessingPath> path;
  for (int i = 0; i < 2000 && !path; ++i)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    path = f.worker.TakePath(1000);
  }
  ASSERT_TRUE(path);
  EXPECT_EQ(path->mPrimedTo, 100000);
  f.worker.Dispose(path);

  f.worker.RequestPath();
  f.worker.WaitIdle();
  const int builds = f.owner.pathBuilds.load();
  f.owner.historyLost = true;
  f.owner.written = 200000;
  for (int i = 0; i < 2000 && f.owner.pathBuilds.load() == builds; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(f.owner.pathBuilds.load(), builds);
}

// Paths and kernels handed back from another thread while the worker builds are all freed (the sanitizer build
// reports any leak); the hand-back never blocks.
TEST(EngineWorker, ThreadFreesWhatIsHandedBackWhileItBuilds)
{
  WorkerFixture f;
  f.worker.Start();
  std::thread audio(
      [&f]
      {
        for (int i = 0; i < 200; ++i)
        {
          f.worker.RequestPath();
          f.worker.RequestKernels();
          if (std::unique_ptr<CProcessingPath> path = f.worker.TakePath(1 << 20))
            while (!f.worker.Dispose(path))
              std::this_thread::yield();
          if (std::unique_ptr<PathKernels> kernels = f.worker.TakeKernels())
            while (!f.worker.Dispose(kernels))
              std::this_thread::yield();
        }
      });
  audio.join();
  f.worker.WaitIdle();
  EXPECT_GE(f.owner.pathBuilds.load(), 1);
}
