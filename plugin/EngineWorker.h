#pragma once

// The engine's thread for long work: new processing paths (a filter mode or oversampling switch: allocation, FIR
// kernels, priming with the recent input) and new FIR kernels after band edits. The audio thread asks for work and
// takes results without waiting, locking, allocating or freeing: requests are counters and a semaphore post,
// results wait in atomic slots, and whatever the audio thread lets go of (an old path, old kernels) comes back here
// to be freed.
//
// Every request gets a serial number; a result carries the serial of the request it was built for, and only
// results of the newest request are ever taken. A burst of requests becomes one build with the newest settings.

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "plugin/ProcessingPath.h"

class CEngineWorker
{
public:
  // What the worker asks of its owner, on the worker's thread.
  struct Hooks
  {
    // Builds a path for the settings as they are now, with mRequestSerial the newest path request at the moment the
    // settings were taken, primed with the input up to mPrimedTo. Null when nothing could be built.
    std::function<std::unique_ptr<CProcessingPath>()> buildPath;
    // Primes a path further, up to the input written so far. False when the history no longer reaches back.
    std::function<bool(CProcessingPath& path)> catchUp;
    // Frames written to the owner's input history since frame primedTo (what a path primed up to it has not heard).
    std::function<int64_t(int64_t primedTo)> lag;
    // Renders FIR kernels for the settings as they are now, with serial the newest kernel request at the moment the
    // settings were taken (valid false when no FIR mode is on).
    std::function<void(PathKernels& out)> buildKernels;
  };

  // Starts no thread: an instance that never needs long work never has one.
  explicit CEngineWorker(Hooks hooks);
  // Stops and joins the thread, then frees every result and everything handed back.
  ~CEngineWorker();
  // Stops and joins the thread (nothing more is built). Not real-time safe; any thread but the worker's.
  void Stop();
  CEngineWorker(const CEngineWorker&) = delete;
  CEngineWorker& operator=(const CEngineWorker&) = delete;

  // Any thread, not real-time safe the first time: starts the thread unless it runs.
  void Start();
  bool IsStarted() const noexcept { return mStarted.load(std::memory_order_acquire); }

  // Any thread, real-time safe (no lock, no allocation). The work happens once the thread runs (Start). Each
  // returns the request's serial number.
  uint64_t RequestPath() noexcept;
  uint64_t RequestKernels() noexcept;
  // For a caller that builds a path or kernels itself: a new serial number, so that nothing built for earlier
  // settings is taken after it; a request the thread has not started yet is then dropped. Any thread, real-time safe.
  uint64_t ReservePath() noexcept { return mPathRequests.fetch_add(1, std::memory_order_acq_rel) + 1; }
  uint64_t ReserveKernels() noexcept { return mKernelRequests.fetch_add(1, std::memory_order_acq_rel) + 1; }
  uint64_t GetNewestPathRequest() const noexcept { return mPathRequests.load(std::memory_order_acquire); }
  uint64_t GetNewestKernelRequest() const noexcept { return mKernelRequests.load(std::memory_order_acquire); }

  // Audio thread, real-time safe: the finished path of the newest request if catching it up would take at most
  // maxLag frames; null otherwise. The caller owns it and gives it (or the path it replaces) back with Dispose.
  std::unique_ptr<CProcessingPath> TakePath(int64_t maxLag) noexcept;
  // Audio thread, real-time safe: finished kernels of the newest kernel request, or null. The caller installs them
  // (the object then holds the old ones) and gives the object back with Dispose.
  std::unique_ptr<PathKernels> TakeKernels() noexcept;
  // Real-time safe: hands an object back to be freed on the worker's thread; does nothing for null. False when the
  // hand-back queue is full: the caller keeps the object and tries again later.
  bool Dispose(std::unique_ptr<CProcessingPath>& path) noexcept;
  bool Dispose(std::unique_ptr<PathKernels>& kernels) noexcept;

  // Not real-time safe: blocks until every request made so far is built and offered (tests, set-up paths).
  void WaitIdle();
  // How many paths and kernel sets the thread has built.
  uint64_t GetPathBuilds() const noexcept { return mPathBuilds.load(); }
  uint64_t GetKernelBuilds() const noexcept { return mKernelBuilds.load(); }

private:
  static constexpr int kQueueSize = 8;
  // A path is offered once its catch-up is at most this many frames.
  static constexpr int64_t kOfferLag = 256;

  void Run();
  void Wake() noexcept;
  void FreeHandedBack() noexcept;
  void RunPathJob();
  void RunKernelJob();
  // Takes the offered path back to drop it (newer settings) or catch it up (the audio thread has not taken it).
  void KeepOfferedPathCurrent();
  void Offer(std::unique_ptr<CProcessingPath> path) noexcept;

  Hooks mHooks;
  std::atomic<uint64_t> mPathRequests{0};
  std::atomic<uint64_t> mKernelRequests{0};
  // The newest requests answered: built and offered, or found superseded.
  std::atomic<uint64_t> mPathsDone{0};
  std::atomic<uint64_t> mKernelsDone{0};
  std::atomic<uint64_t> mPathBuilds{0};
  std::atomic<uint64_t> mKernelBuilds{0};

  std::atomic<CProcessingPath*> mOfferedPath{nullptr};
  // Worker thread only: the request and priming position of the path it offered last, so that it looks at an
  // offered path without taking it out of reach of the audio thread.
  uint64_t mOfferedSerial = 0;
  int64_t mOfferedPrimedTo = 0;
  std::atomic<PathKernels*> mOfferedKernels{nullptr};
  // Hand-back slots: any thread puts an object into an empty slot, the worker empties them.
  std::atomic<CProcessingPath*> mReturnedPaths[kQueueSize] = {};
  std::atomic<PathKernels*> mReturnedKernels[kQueueSize] = {};

  sem_t mWake{};
  std::atomic<bool> mStop{false};
  std::atomic<bool> mStarted{false};
  std::mutex mStartLock; // guards starting the thread
  std::thread mThread;
};
