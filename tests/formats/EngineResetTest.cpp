// A new sample rate or block size while the host processes (a VST2 host's effSetSampleRate while the effect is
// resumed): everything the engine needs for it (the path, the delay lines, the meters' storage, the work buffers) is
// made before the engine is taken, and the engine is held only to exchange the new for the old, so that the blocks
// that come meanwhile play on. A probe on a thread of its own tries the engine at each allocation the resetting thread
// makes: none may find it held.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "plugin/Korlin4.h"
#include "tests/formats/AllocationWatch.h"

namespace
{
class EngineProbe final : public AllocationWatch
{
public:
  explicit EngineProbe(CriticalSection& engine) : mThread([this, &engine] { Run(engine); }) {}
  ~EngineProbe()
  {
    mRequest.store(kStop, std::memory_order_release);
    mThread.join();
  }
  EngineProbe(const EngineProbe&) = delete;
  EngineProbe& operator=(const EngineProbe&) = delete;

  // The watched thread waits for the probe's answer before it allocates: the engine is as that thread left it.
  void OnAllocation() noexcept override
  {
    mAllocations.fetch_add(1, std::memory_order_relaxed);
    mRequest.store(kTry, std::memory_order_release);
    while (mRequest.load(std::memory_order_acquire) == kTry)
      std::this_thread::yield();
  }
  long Allocations() const { return mAllocations.load(); }
  long AllocationsWhileHeld() const { return mWhileHeld.load(); }

private:
  enum
  {
    kIdle,
    kTry,
    kStop
  };

  void Run(CriticalSection& engine)
  {
    for (int request; (request = mRequest.load(std::memory_order_acquire)) != kStop;)
    {
      if (request != kTry)
      {
        std::this_thread::yield();
        continue;
      }
      if (!std::unique_lock<CriticalSection>(engine, std::try_to_lock).owns_lock())
        mWhileHeld.fetch_add(1, std::memory_order_relaxed);
      mRequest.store(kIdle, std::memory_order_release);
    }
  }

  std::atomic<int> mRequest{kIdle};
  std::atomic<long> mAllocations{0}, mWhileHeld{0};
  std::thread mThread;
};
} // namespace

TEST(EngineReset, ANewRateOrBlockSizeIsMadeBeforeTheEngineIsTaken)
{
  struct Case
  {
    const char* what;
    double rateFrom, rateTo;
    int blockFrom, blockTo;
    int filterMode;
  };
  const Case cases[] = {
      {"48 kHz to 96 kHz: the meters need more room", 48000.0, 96000.0, 256, 256, kZeroLatency},
      {"96 kHz to 44.1 kHz", 96000.0, 44100.0, 256, 256, kZeroLatency},
      {"blocks of 256 to 2048 frames", 48000.0, 48000.0, 256, 2048, kZeroLatency},
      {"48 kHz to 192 kHz in MinimumPhase Eco", 48000.0, 192000.0, 512, 512, kMinimumPhaseEco},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{}));
    ASSERT_NE(plug, nullptr);
    ASSERT_TRUE(plug->HostSetup(c.rateFrom, c.blockFrom, 2, 2));
    plug->GetParam(kFilterMode)->Set(c.filterMode);
    plug->OnParamChange(kFilterMode, kHost, -1);
    plug->SetProcessingActive(true); // the host has resumed the effect: blocks may come at any moment
    EngineProbe probe(plug->mEngineLock);
    WatchAllocationsOfThisThread(&probe);
    const bool done = plug->HostSetup(c.rateTo, c.blockTo, 2, 2);
    WatchAllocationsOfThisThread(nullptr);
    EXPECT_TRUE(done);
    EXPECT_GT(probe.Allocations(), 0);
    EXPECT_EQ(probe.AllocationsWhileHeld(), 0);
  }
}
