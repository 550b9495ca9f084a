#pragma once
// A user preset list whose looks at the folder are held up, as on a network mount whose server stalls: every look
// waits at its start until the test lets it go.

#include <condition_variable>
#include <mutex>

#include "services/UserPresets.h"

namespace tests
{
class HeldLooks
{
public:
  explicit HeldLooks(UserPresetCache& cache) : mCache(cache)
  {
    cache.SetLookHookForTesting(
        [this]
        {
          std::unique_lock<std::mutex> lock(mMutex);
          ++mStarted;
          mChanged.notify_all();
          mChanged.wait(lock, [this] { return mLetGo > 0 || mAll; });
          if (!mAll) --mLetGo;
        });
  }
  // Lets every look go, waits for them and takes the hook away.
  ~HeldLooks()
  {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mAll = true;
    }
    mChanged.notify_all();
    mCache.WaitUntilRead();
    mCache.SetLookHookForTesting(nullptr);
  }
  HeldLooks(const HeldLooks&) = delete;
  HeldLooks& operator=(const HeldLooks&) = delete;

  // Waits until count looks have started (the last of them held, unless let go already).
  void WaitForLooks(int count)
  {
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [&] { return mStarted >= count; });
  }
  // Lets one look, held now or later, go on.
  void LetOneGo()
  {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      ++mLetGo;
    }
    mChanged.notify_all();
  }
  int Started()
  {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStarted;
  }

private:
  UserPresetCache& mCache;
  std::mutex mMutex;
  std::condition_variable mChanged;
  int mStarted = 0;
  int mLetGo = 0;
  bool mAll = false;
};
} // namespace tests
