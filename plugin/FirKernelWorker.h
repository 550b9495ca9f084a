#pragma once

// Builds FIR kernels away from the audio thread and the process lock. Callers post the latest band settings; a
// burst of posts leads to one rebuild with the newest values. The finished kernels, already transformed for the
// engines, wait in a slot that the engine's owner swaps in with constant work and no lock of this class.
//
// Every set of settings gets a serial number, whether the worker builds it (Request) or the caller builds it
// itself (Reserve). Only kernels built for the newest serial are ever swapped in: a build that finishes after the
// settings moved on (another band edit, a switch of phase type of the same length) is never heard.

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
  // Starts no thread: an instance that never uses a FIR mode never has one.
  CFirKernelWorker();
  // Stops and joins the worker thread, if it was started.
  ~CFirKernelWorker();
  CFirKernelWorker(const CFirKernelWorker&) = delete;
  CFirKernelWorker& operator=(const CFirKernelWorker&) = delete;

  // Any thread (takes a short lock); not real-time safe the first time: starts the worker thread unless it runs.
  // Callers start it when a FIR mode is chosen, so that Request finds it running.
  void Start();

  // Whether the worker thread was started.
  bool IsStarted() const noexcept { return mStarted.load(std::memory_order_acquire); }

  // Any thread (takes a short lock): asks for kernels of N samples at sampleRateHz from these bands, replacing any
  // request the worker has not started yet, and starts the worker thread if no Start did. Returns the request's
  // serial number.
  uint64_t Request(const FirBandSet& bands, double sampleRateHz, int N, bool linearPhase);

  // Any thread (takes a short lock): for a caller that builds the kernels of new settings itself. Drops the request
  // the worker has not started yet and returns a new serial number, so that no earlier build is swapped in.
  uint64_t Reserve();

  // Any one thread at a time, under the lock that guards the engines; real-time safe (no lock, no allocation, no
  // free). When finished kernels of N samples and of the phase type linearPhase are waiting and were built for the
  // newest serial number, swaps them into the engines (engine 0 left/right, engine 1 mid/side), hands the old
  // impulses back to the worker to free, and returns that serial number. Returns 0 otherwise. Kernels of another
  // length or phase type stay waiting: such a change needs the engines reset and the latency changed, which is the
  // caller's affair. Kernels of older settings are never swapped in.
  uint64_t SwapInto(CConvolutionEngine& lr, CConvolutionEngine& ms, int N, bool linearPhase) noexcept;

  // Serial number of the newest settings (1, 2, ...; requested or reserved), and the number of kernel sets built
  // so far.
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
    bool linearPhase = false;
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
  void StartLocked(); // under mMutex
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
  std::atomic<bool> mStarted{false};
  std::thread mThread; // started under mMutex
};
