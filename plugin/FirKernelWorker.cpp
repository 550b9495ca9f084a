#include "plugin/FirKernelWorker.h"

#include <algorithm>
#include <utility>

CFirKernelWorker::CFirKernelWorker() = default;

CFirKernelWorker::~CFirKernelWorker()
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStop = true;
  }
  mWake.notify_all();
  if (mThread.joinable()) mThread.join();
}

void CFirKernelWorker::Start()
{
  std::lock_guard<std::mutex> lock(mMutex);
  StartLocked();
}

void CFirKernelWorker::StartLocked()
{
  if (mStarted.load(std::memory_order_relaxed) || mStop) return;
  mThread = std::thread([this] { Run(); });
  mStarted.store(true, std::memory_order_release);
}

uint64_t CFirKernelWorker::Request(const FirBandSet& bands, double sampleRateHz, int N, bool linearPhase)
{
  uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mPending.bands = bands;
    mPending.sampleRateHz = sampleRateHz;
    mPending.N = N;
    mPending.linearPhase = linearPhase;
    serial = mPending.serial = ++mRequested;
    mHasPending = true;
    StartLocked();
  }
  mWake.notify_one();
  return serial;
}

uint64_t CFirKernelWorker::Reserve()
{
  std::lock_guard<std::mutex> lock(mMutex);
  mHasPending = false;
  const uint64_t serial = ++mRequested;
  mIdle.notify_all();
  return serial;
}

void CFirKernelWorker::WaitIdle()
{
  std::unique_lock<std::mutex> lock(mMutex);
  mIdle.wait(lock, [this] { return !mHasPending && !mBusy; });
}

void CFirKernelWorker::Run()
{
  for (;;)
  {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mMutex);
      mBusy = false;
      mIdle.notify_all();
      mWake.wait(lock, [this] { return mStop || mHasPending; });
      if (mStop) return;
      job = mPending; // the newest settings: anything posted meanwhile was replaced
      mHasPending = false;
      mBusy = true;
    }
    Build(job);
    Publish();
    ++mBuilds;
  }
}

void CFirKernelWorker::Build(const Job& job)
{
  const int N = std::clamp(job.N, 1, CConvolutionEngine::kMaxFftSize / 2);
  double* kernels[kNumFirKernels];
  for (int k = 0; k < kNumFirKernels; ++k)
  {
    mKernels[k].resize(static_cast<size_t>(N));
    kernels[k] = mKernels[k].data();
  }
  mBuilder.Render(job.bands, job.sampleRateHz, N, job.linearPhase, kernels);
  for (int e = 0; e < 2; ++e)
  {
    CImpulseBuffer& impulse = mImpulseBuffers[e];
    impulse.SetNumChannels(2);
    // A failed allocation leaves an empty impulse: the engines then pass the signal through.
    if (impulse.SetLength(N) == N)
      for (int ch = 0; ch < 2; ++ch)
        std::copy(kernels[2 * e + ch], kernels[2 * e + ch] + N, impulse.GetSamples(ch));
    CConvolutionEngine::PrepareImpulse(mBuilding.impulses[e], &impulse, 2 * N, 0, 0, false);
  }
  mBuilding.N = N;
  mBuilding.linearPhase = job.linearPhase;
  mBuilding.serial = job.serial;
}

void CFirKernelWorker::Publish()
{
  for (;;)
  {
    int state = mSlotState.load(std::memory_order_acquire);
    if (state == kSlotSwapping)
    {
      std::this_thread::yield(); // SwapInto is mid-exchange; it does constant work
      continue;
    }
    // An unclaimed older result is replaced; a taken slot holds the old impulses, which then end up in
    // mBuilding and are freed or reused by the next build, off the audio thread.
    if (state == kSlotReady && !mSlotState.compare_exchange_strong(state, kSlotWorker, std::memory_order_acq_rel))
      continue;
    for (int e = 0; e < 2; ++e)
      mSlot.impulses[e].Swap(mBuilding.impulses[e]);
    std::swap(mSlot.N, mBuilding.N);
    std::swap(mSlot.linearPhase, mBuilding.linearPhase);
    std::swap(mSlot.serial, mBuilding.serial);
    mSlotState.store(kSlotReady, std::memory_order_release);
    return;
  }
}

uint64_t CFirKernelWorker::SwapInto(CConvolutionEngine& lr, CConvolutionEngine& ms, int N, bool linearPhase) noexcept
{
  int state = kSlotReady;
  if (!mSlotState.compare_exchange_strong(state, kSlotSwapping, std::memory_order_acq_rel)) return 0;
  // An older build stays in the slot until a newer one replaces it; the worker frees it then.
  if (mSlot.serial != mRequested.load(std::memory_order_acquire) || mSlot.N != N || mSlot.linearPhase != linearPhase ||
      lr.GetFftSize() != 2 * N || ms.GetFftSize() != 2 * N)
  {
    mSlotState.store(kSlotReady, std::memory_order_release);
    return 0;
  }
  lr.SwapImpulse(mSlot.impulses[0]);
  ms.SwapImpulse(mSlot.impulses[1]);
  const uint64_t serial = mSlot.serial;
  mSlotState.store(kSlotTaken, std::memory_order_release);
  return serial;
}
