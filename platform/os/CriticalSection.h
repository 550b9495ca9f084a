#pragma once

#include <mutex>

// A lock the owning thread may take again while it holds it: a host may re-enter the plug-in (for example on a
// latency change) from inside a locked section. Usable with std::lock_guard / std::scoped_lock.
class CriticalSection
{
public:
  void Enter() { lock(); }
  void Leave() { unlock(); }
  bool TryEnter() { return try_lock(); }

  void lock()
  {
    mMutex.lock();
    ++mDepth;
  }
  void unlock()
  {
    --mDepth;
    mMutex.unlock();
  }
  bool try_lock()
  {
    if (!mMutex.try_lock())
      return false;
    ++mDepth;
    return true;
  }

  // The holding thread only: leaves every level it holds and returns how many, for EnterAgain.
  int LeaveAll()
  {
    const int depth = mDepth;
    for (int i = 0; i < depth; ++i)
      unlock();
    return depth;
  }
  void EnterAgain(int depth)
  {
    for (int i = 0; i < depth; ++i)
      lock();
  }

private:
  std::recursive_mutex mMutex;
  int mDepth = 0; // levels the holding thread has taken; read and written only while held
};

// Holds a CriticalSection for the life of the scope.
using ScopedLock = std::lock_guard<CriticalSection>;

// The holding thread lets go of a CriticalSection entirely for the life of the scope (every level it holds) and
// takes it again as deep as before: for long work inside a locked section that other threads must not wait for.
class ScopedRelease
{
public:
  explicit ScopedRelease(CriticalSection& section) : mSection(section), mDepth(section.LeaveAll()) {}
  ~ScopedRelease() { mSection.EnterAgain(mDepth); }
  ScopedRelease(const ScopedRelease&) = delete;
  ScopedRelease& operator=(const ScopedRelease&) = delete;

private:
  CriticalSection& mSection;
  const int mDepth;
};
