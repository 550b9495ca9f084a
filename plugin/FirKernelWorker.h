#pragma once

// Builds FIR kernels away from the audio thread and the process lock. Callers post the latest band settings; a
// burst of posts leads to one rebuild with the newest values. The finished kernels, already transformed for the
// engines, wait in a slot that the engine's owner swaps in with constant work and no lock of this class.

#include "dsp/ConvolutionEngine.h"
#include "plugin/FirKernel.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class CFirKernelWorker
{
public:
  // Starts the worker thread. Not real-time safe.
  CFirKernelWorker();
  // Stops and joins the worker thread.
  ~CFirKernelWorker();
  CFirKernelWorker(const CFirKernelWorker&) = delete;
  CFirKernelWorker& operator=(const CFirKernelWorker&) = delete;

  // Any thread except the audio thread (takes a short lock): asks for kernels of N samples at sampleRateHz from
  // these bands, replacing any request the worker has not started yet.
  void Request(const FirBandSet& bands, double sampleRateHz, int N, bool linearPhase);

  // Any one thread at a time, under the lock that guards the engines; real-time safe (no lock, no allocation, no
  // free). When finished kernels of N samples are waiting, swaps them into the engines (engine 0 left/right,
  // engine 1 mid/side), hands the old impulses back to the worker to free, and returns the serial number of the
  // request they were built for. Returns 0 when nothing is waiting. Kernels of another length stay waiting: a
  // length change needs the engines reset and primed, which is the caller's affair.
  uint64_t SwapInto(CConvolutionEngine& lr, CConvolutionEngine& ms, int N) noexcept;

  // Serial number of the last request posted (1, 2, ...), and the number of kernel sets built so far.
  uint64_t GetLastRequest() const noexcept { return mRequested.load(); }
  uint64_t GetBuildCount() const noexcept { return mBuilds.load(); }

  // Blocks until every posted request is built and published (tests, shutdown paths). Not real-time safe.
  void WaitIdle();

private:
  struct Job
  {
    FirBandSet bands{};
    double sampleRateHz = 48000.0;
    int N = 0;
    bool linearPhase = false;
    uint64_t serial = 0;
  };

  struct Result
  {
    CConvolutionImpulse impulses[2];
    int N = 0;
    uint64_t serial = 0;
  };

  // Who owns the published slot.
  enum ESlot : int
  {
    kSlotEmpty = 0, // the worker may fill it
    kSlotReady,     // finished kernels wait for SwapInto
    kSlotTaken,     // SwapInto left the old impulses there for the worker to free
    kSlotWorker,    // the worker is replacing an unclaimed result with a newer one
    kSlotSwapping,  // SwapInto is exchanging impulses
  };

  void Run();
  void Build(const Job& job);
  void Publish();

  std::mutex mMutex; // guards mPending, mHasPending, mStop, mBusy
  std::condition_variable mWake;
  std::condition_variable mIdle;
  Job mPending;
  bool mHasPending = false;
  bool mBusy = false;
  bool mStop = false;

  CFirKernelBuilder mBuilder;                   // worker thread only
  std::vector<double> mKernels[kNumFirKernels]; // worker thread only
  CImpulseBuffer mImpulseBuffers[2];            // worker thread only
  Result mBuilding;                             // worker thread only
  Result mSlot;                                 // owned as mSlotState says
  std::atomic<int> mSlotState{kSlotEmpty};

  std::atomic<uint64_t> mRequested{0};
  std::atomic<uint64_t> mBuilds{0};
  std::thread mThread;
};
