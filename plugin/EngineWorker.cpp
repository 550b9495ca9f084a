#include "plugin/EngineWorker.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <utility>

namespace
{
// Puts p into an empty slot; false when every slot is taken.
template <typename T> bool PutIntoEmptySlot(std::atomic<T*> (&slots)[8], T* p) noexcept
{
  for (std::atomic<T*>& slot : slots)
  {
    T* expected = nullptr;
    if (slot.compare_exchange_strong(expected, p, std::memory_order_acq_rel)) return true;
  }
  return false;
}

template <typename T> void FreeSlots(std::atomic<T*> (&slots)[8]) noexcept
{
  for (std::atomic<T*>& slot : slots)
    delete slot.exchange(nullptr, std::memory_order_acq_rel);
}
} // namespace

CEngineWorker::CEngineWorker(Hooks hooks) : mHooks(std::move(hooks))
{
  sem_init(&mWake, 0, 0);
}

CEngineWorker::~CEngineWorker()
{
  Stop();
  delete mOfferedPath.exchange(nullptr);
  delete mOfferedKernels.exchange(nullptr);
  FreeHandedBack();
  sem_destroy(&mWake);
}

void CEngineWorker::Stop()
{
  std::lock_guard<std::mutex> lock(mStartLock);
  mStop.store(true, std::memory_order_release);
  Wake();
  if (mThread.joinable()) mThread.join();
}

void CEngineWorker::Start()
{
  std::lock_guard<std::mutex> lock(mStartLock);
  if (mStarted.load(std::memory_order_relaxed) || mStop.load()) return;
  mThread = std::thread([this] { Run(); });
  mStarted.store(true, std::memory_order_release);
}

void CEngineWorker::Wake() noexcept
{
  sem_post(&mWake);
}

uint64_t CEngineWorker::RequestPath() noexcept
{
  const uint64_t serial = ReservePath();
  Wake();
  return serial;
}

uint64_t CEngineWorker::RequestKernels() noexcept
{
  const uint64_t serial = ReserveKernels();
  Wake();
  return serial;
}

std::unique_ptr<CProcessingPath> CEngineWorker::TakePath(int64_t maxLag) noexcept
{
  std::unique_ptr<CProcessingPath> path(mOfferedPath.exchange(nullptr, std::memory_order_acq_rel));
  if (!path) return nullptr;
  if (path->mRequestSerial != GetNewestPathRequest())
  {
    // Built for settings that changed since: a newer build is on its way. Handed back to be freed; should the queue
    // be full, the offer slot takes it back and the worker drops it there.
    if (!Dispose(path))
    {
      CProcessingPath* expected = nullptr;
      if (mOfferedPath.compare_exchange_strong(expected, path.get(), std::memory_order_acq_rel)) path.release();
    }
    Wake();
    return nullptr;
  }
  if (mHooks.lag(path->mPrimedTo) > maxLag)
  {
    // Left for the worker to catch up further.
    CProcessingPath* expected = nullptr;
    CProcessingPath* raw = path.release();
    if (!mOfferedPath.compare_exchange_strong(expected, raw, std::memory_order_acq_rel))
    {
      // A newer path was offered meanwhile: this one is stale.
      // Freed here only if the hand-back queue is full, which the worker's draining never lets happen.
      std::unique_ptr<CProcessingPath> stale(raw);
      Dispose(stale);
    }
    Wake();
    return nullptr;
  }
  return path;
}

std::unique_ptr<PathKernels> CEngineWorker::TakeKernels() noexcept
{
  std::unique_ptr<PathKernels> kernels(mOfferedKernels.exchange(nullptr, std::memory_order_acq_rel));
  if (kernels && kernels->serial != GetNewestKernelRequest())
  {
    Dispose(kernels);
    return nullptr;
  }
  return kernels;
}

bool CEngineWorker::Dispose(std::unique_ptr<CProcessingPath>& path) noexcept
{
  if (!path) return true;
  if (!PutIntoEmptySlot(mReturnedPaths, path.get())) return false;
  path.release();
  Wake();
  return true;
}

bool CEngineWorker::Dispose(std::unique_ptr<PathKernels>& kernels) noexcept
{
  if (!kernels) return true;
  if (!PutIntoEmptySlot(mReturnedKernels, kernels.get())) return false;
  kernels.release();
  Wake();
  return true;
}

void CEngineWorker::FreeHandedBack() noexcept
{
  FreeSlots(mReturnedPaths);
  FreeSlots(mReturnedKernels);
}

void CEngineWorker::WaitIdle()
{
  const uint64_t paths = GetNewestPathRequest();
  const uint64_t kernels = GetNewestKernelRequest();
  if ((paths > mPathsDone.load() || kernels > mKernelsDone.load()) && !IsStarted()) Start();
  while (mPathsDone.load(std::memory_order_acquire) < paths || mKernelsDone.load(std::memory_order_acquire) < kernels)
  {
    Wake();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

void CEngineWorker::Offer(std::unique_ptr<CProcessingPath> path) noexcept
{
  mOfferedSerial = path->mRequestSerial;
  mOfferedPrimedTo = path->mPrimedTo;
  delete mOfferedPath.exchange(path.release(), std::memory_order_acq_rel);
}

void CEngineWorker::Run()
{
  while (!mStop.load(std::memory_order_acquire))
  {
    // An offered path that nobody takes is kept caught up; otherwise the thread sleeps until asked.
    if (mOfferedPath.load(std::memory_order_acquire))
    {
      timespec until{};
      clock_gettime(CLOCK_REALTIME, &until);
      until.tv_nsec += 2'000'000;
      if (until.tv_nsec >= 1'000'000'000)
      {
        until.tv_nsec -= 1'000'000'000;
        ++until.tv_sec;
      }
      while (sem_timedwait(&mWake, &until) != 0 && errno == EINTR)
      {
      }
    }
    else
      while (sem_wait(&mWake) != 0 && errno == EINTR)
      {
      }
    if (mStop.load(std::memory_order_acquire)) break;
    FreeHandedBack();
    if (mPathsDone.load(std::memory_order_relaxed) < GetNewestPathRequest()) RunPathJob();
    if (mKernelsDone.load(std::memory_order_relaxed) < GetNewestKernelRequest()) RunKernelJob();
    KeepOfferedPathCurrent();
  }
}

void CEngineWorker::RunPathJob()
{
  std::unique_ptr<CProcessingPath> path = mHooks.buildPath();
  // Whatever was built, every request up to the one it numbered is answered.
  const uint64_t built = path ? path->mRequestSerial : GetNewestPathRequest();
  if (path)
  {
    ++mPathBuilds;
    // Caught up before it is offered, so that the audio thread's share is a block or two.
    while (path->mRequestSerial == GetNewestPathRequest() && mHooks.lag(path->mPrimedTo) > kOfferLag)
      if (!mHooks.catchUp(*path))
      {
        path.reset(); // the history moved on past it: built again below on the next round
        break;
      }
    if (path && path->mRequestSerial == GetNewestPathRequest()) Offer(std::move(path));
  }
  if (built < GetNewestPathRequest()) Wake(); // newer settings arrived meanwhile
  uint64_t done = mPathsDone.load();
  while (done < built && !mPathsDone.compare_exchange_weak(done, built))
  {
  }
}

void CEngineWorker::RunKernelJob()
{
  auto kernels = std::make_unique<PathKernels>();
  mHooks.buildKernels(*kernels);
  const uint64_t built = kernels->serial;
  if (kernels->valid && kernels->serial == GetNewestKernelRequest())
  {
    ++mKernelBuilds;
    delete mOfferedKernels.exchange(kernels.release(), std::memory_order_acq_rel);
  }
  if (built < GetNewestKernelRequest()) Wake();
  uint64_t done = mKernelsDone.load();
  while (done < built && !mKernelsDone.compare_exchange_weak(done, built))
  {
  }
}

void CEngineWorker::KeepOfferedPathCurrent()
{
  // Left where the audio thread finds it unless it is stale or has fallen behind.
  if (!mOfferedPath.load(std::memory_order_acquire)) return;
  if (mOfferedSerial == GetNewestPathRequest() && mHooks.lag(mOfferedPrimedTo) <= kOfferLag) return;
  std::unique_ptr<CProcessingPath> path(mOfferedPath.exchange(nullptr, std::memory_order_acq_rel));
  if (!path) return; // the audio thread took it meanwhile
  if (path->mRequestSerial != GetNewestPathRequest()) return; // freed: a newer request is built instead
  if (mHooks.lag(path->mPrimedTo) > kOfferLag && !mHooks.catchUp(*path))
  {
    // The history no longer reaches back to where the path stopped listening: build it again.
    mPathsDone.store(path->mRequestSerial - 1);
    Wake();
    return;
  }
  mOfferedSerial = path->mRequestSerial;
  mOfferedPrimedTo = path->mPrimedTo;
  CProcessingPath* expected = nullptr;
  CProcessingPath* raw = path.release();
  if (!mOfferedPath.compare_exchange_strong(expected, raw, std::memory_order_acq_rel)) delete raw;
}
