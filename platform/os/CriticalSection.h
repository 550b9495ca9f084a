#pragma once

#include <mutex>

// A lock the owning thread may take again while it holds it: a host may re-enter the plug-in (for example on a
// latency change) from inside a locked section. Usable with std::lock_guard / std::scoped_lock.
class CriticalSection
{
public:
  void Enter() { mMutex.lock(); }
  void Leave() { mMutex.unlock(); }
  bool TryEnter() { return mMutex.try_lock(); }

  void lock() { mMutex.lock(); }
  void unlock() { mMutex.unlock(); }
  bool try_lock() { return mMutex.try_lock(); }

private:
  std::recursive_mutex mMutex;
};

// Holds a CriticalSection for the life of the scope.
using ScopedLock = std::lock_guard<CriticalSection>;
