// The audio thread's worst calls, as a host's audio thread meets them: each filter mode and oversampling factor at
// 48 kHz (or --rate) with host blocks of 64, 128 and 512 frames, every call made at its block's deadline; then the
// same while filter mode, oversampling, state and band gain changes arrive through the process queue and from the
// host's UI thread, and while the UI thread loads states back to back (a user stepping through presets), with busy
// threads at normal priority beside it if asked (--hogs), so that the loading thread is pre-empted as on a loaded
// machine. Prints each case's median, 99.9th percentile and worst call. It prints times and judges none.
//
// The plug-in is driven only through the host-side API of the framework (IPlugWrapperBase), as a format module
// drives it, so the same program measures whatever engine is behind that API.
//
// --pool plays a host that runs its audio graph on a pool of threads (Ardour), through the built modules' binary
// interfaces (VST2 and VST3, loaded as bench_first_cycle loads them): two threads take the blocks in turn, each at
// SCHED_FIFO where the system allows it, each block's automation as the format brings it (VST2 setParameter on the
// block's thread just before processReplacing, VST3 a point of the process call's queue), while a thread at normal
// priority loads whole states every 1 to 10 ms. Prints the calls' times and how many waited: a call during which its
// thread was switched out voluntarily (getrusage, RUSAGE_THREAD) blocked on something.
//
// How long a switch takes to be heard is measured against a twin: a second instance fed the same input that gets
// each switch only once the measured instance's output has left its own. The first frame where the two differ is
// when the switch was heard; the next switch waits until the two agree again.

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchCommon.h"
#include "bench/BenchModules.h"
#include "platform/iplug/IByteChunk.h"
#include "platform/iplug/IParam.h"
#include "platform/iplug/IPlugWrapperBase.h"
#include "services/Parameters.h"
#include "tests/formats/VST3QueuedChanges.h"

namespace
{
// The host's sample rate (--rate).
double gRateHz = 48000.0;
constexpr double kTwoPi = 6.283185307179586;
// About four seconds of music at 48 kHz (one at 192 kHz), looped; host blocks must divide it and the ring (3 x 2^16:
// 64, 96, 128, 1024 ...).
constexpr int kSignalFrames = 3 << 16;
// The measured instance writes its output into a ring that the twin reads behind it: about 8 s at 48 kHz.
constexpr int kRingFrames = 2 * kSignalFrames;
// A switch changes the output far more than -80 dBFS; two instances in the same mode agree far closer.
constexpr double kHeardThreshold = 1e-4;
// Output above -60 dBFS: the music is never quieter, a path still filling its latency is silent.
constexpr float kSoundingLevel = 1e-3f;
constexpr double kIdleIntervalSec = 0.02;
// Settling: at least the --settle time and until the reported latency has held this long, but no longer than the cap.
constexpr double kLatencyHoldSec = 0.25;
constexpr double kSettleCapSec = 5.0;
// The twin counts as agreeing again after this long within the threshold.
constexpr double kAgreeSec = 0.25;
// A switch not heard (or a twin not agreeing again) within this long is given up.
constexpr double kGiveUpSec = 5.0;
// Band gain automation: three bands swing +-3 dB at 0.5 Hz, one point every this many frames.
constexpr int kGainPointFrames = 32;
constexpr double kGainSwingDb = 3.0;
constexpr double kGainSwingHz = 0.5;
constexpr int kAutomatedBands[] = {1, 5, 8};
constexpr int kNumAutomated = static_cast<int>(std::size(kAutomatedBands));

using bench::NowNs;
using bench::SleepUntilNs;
using bench::WaitForNextPeriod;

void SleepSec(double seconds)
{
  SleepUntilNs(NowNs() + static_cast<int64_t>(seconds * 1e9));
}

[[noreturn]] void Fail(const char* message)
{
  std::fprintf(stderr, "bench_realtime: %s\n", message);
  std::exit(1);
}

struct FilterModeName
{
  int mode;
  const char* name;
  const char* key; // the --mode option's name
};

constexpr FilterModeName kFilterModes[] = {{kZeroLatency, "Zero Latency", "zl"},
                                           {kMinimumPhaseEco, "MinimumPhase Eco", "mp-eco"},
                                           {kMinimumPhaseHigh, "MinimumPhase High", "mp-high"},
                                           {kMinimumPhaseMax, "MinimumPhase Max", "mp-max"},
                                           {kLinearPhaseEco, "LinearPhase Eco", "lp-eco"},
                                           {kLinearPhaseHigh, "LinearPhase High", "lp-high"},
                                           {kLinearPhaseMax, "LinearPhase Max", "lp-max"}};
static_assert(std::size(kFilterModes) == kNumFilterModes);

// Filter mode and oversampling, the two settings a switch changes.
struct Setting
{
  int filterMode = kZeroLatency;
  int osMode = kOSOff;
  bool operator==(const Setting&) const = default;
};

const char* FilterModeText(int mode)
{
  for (const FilterModeName& m : kFilterModes)
    if (m.mode == mode) return m.name;
  return "?";
}

int FactorOf(int osMode)
{
  return 1 << osMode;
}

std::string SettingText(Setting s)
{
  return std::string(FilterModeText(s.filterMode)) + " " + std::to_string(FactorOf(s.osMode)) + "x";
}

// A simple groove at 120 bpm, looped: kick, a bass line, hi-hats and a detuned pad chord spread across the
// stereo field, about -6 dBFS at its peak. Music rather than noise, so the bands and kernels see what they will.
struct Stereo
{
  std::vector<float> left, right;
};

Stereo MakeMusic()
{
  const double bassHz[8] = {55.0, 55.0, 65.41, 73.42, 55.0, 82.41, 73.42, 65.41};
  const double padHz[3] = {220.0, 261.63, 329.63};
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> l(kSignalFrames), r(kSignalFrames);
  double kickPhase = 0.0, lastNoise = 0.0;
  for (int n = 0; n < kSignalFrames; ++n)
  {
    const double t = n / gRateHz;
    const double beat = std::fmod(t, 0.5), eighth = std::fmod(t, 0.25), sixteenth = std::fmod(t, 0.125);
    kickPhase += kTwoPi * (45.0 + 75.0 * std::exp(-beat / 0.03)) / gRateHz;
    const double kick = std::sin(kickPhase) * std::exp(-beat / 0.12);
    const double note = bassHz[static_cast<int>(t / 0.25) % 8];
    const double bass =
        (std::sin(kTwoPi * note * t) + 0.3 * std::sin(2.0 * kTwoPi * note * t)) * std::exp(-eighth / 0.2);
    const double white = noise(rng);
    const double hat = (white - lastNoise) * std::exp(-sixteenth / 0.015);
    lastNoise = white;
    double padL = 0.0, padR = 0.0;
    for (double f : padHz)
    {
      padL += std::sin(kTwoPi * f * 1.002 * t) + 0.4 * std::sin(2.0 * kTwoPi * f * 1.002 * t);
      padR += std::sin(kTwoPi * f * 0.998 * t) + 0.4 * std::sin(2.0 * kTwoPi * f * 0.998 * t);
    }
    l[static_cast<size_t>(n)] = 0.5 * kick + 0.35 * bass + 0.05 * hat + 0.08 * padL;
    r[static_cast<size_t>(n)] = 0.5 * kick + 0.3 * bass + 0.08 * hat + 0.08 * padR;
  }
  double peak = 0.0;
  for (int n = 0; n < kSignalFrames; ++n)
    peak = std::max({peak, std::fabs(l[static_cast<size_t>(n)]), std::fabs(r[static_cast<size_t>(n)])});
  Stereo s;
  for (int n = 0; n < kSignalFrames; ++n)
  {
    s.left.push_back(static_cast<float>(0.5 * l[static_cast<size_t>(n)] / peak));
    s.right.push_back(static_cast<float>(0.5 * r[static_cast<size_t>(n)] / peak));
  }
  return s;
}

using Instance = std::unique_ptr<IPlugWrapperBase>;

double Normalized(const IPlugWrapperBase& plug, int paramIdx, double value)
{
  return plug.GetParam(paramIdx)->ToNormalized(value);
}

// As a host's UI thread sets a parameter.
void SetFromHost(IPlugWrapperBase& plug, int paramIdx, double value)
{
  plug.SetParameterValueFromHost(paramIdx, Normalized(plug, paramIdx, value));
}

// The host's rate, real time, the twelve mixed bands, then the setting.
Instance MakeInstance(int blockFrames, Setting setting)
{
  Instance plug(MakePlugInstance(InstanceInfo{}));
  if (!plug || !plug->GetProcessor()) Fail("the plug-in could not be created");
  plug->SetHost("korlin4-bench", 0);
  plug->GetProcessor()->SetRenderingOffline(false);
  if (!plug->HostSetup(gRateHz, blockFrames, 2, 2)) Fail("the plug-in refused the set-up");
  bench::ApplyMixedBands([&](int idx, double value) { SetFromHost(*plug, idx, value); });
  SetFromHost(*plug, kos_mode, setting.osMode);
  SetFromHost(*plug, kFilterMode, setting.filterMode);
  return plug;
}

// The normalised band gains of the automation, one per point of a whole swing, worked out before the audio starts.
struct GainAutomation
{
  const int size = static_cast<int>(gRateHz / kGainSwingHz) / kGainPointFrames;
  std::vector<double> normalized[kNumAutomated];

  explicit GainAutomation(const IPlugWrapperBase& plug)
  {
    for (int k = 0; k < kNumAutomated; ++k)
    {
      const int band = kAutomatedBands[k];
      for (int i = 0; i < size; ++i)
      {
        const double phase = kTwoPi * (static_cast<double>(i) / size + k / 3.0);
        const double gainDb = bench::kMixedBands[band].gainDb + kGainSwingDb * std::sin(phase);
        normalized[k].push_back(Normalized(plug, BandParamIdx(band, kFilter_Gain), gainDb));
      }
    }
  }
};

// A switch changes the filter mode, the oversampling or both.
constexpr int kMaxSwitchChanges = 2;

// What switches the measured instance: the kind says which way it arrives.
struct Switch
{
  enum Kind
  {
    kQueue,  // HostParamChange inside a block
    kThread, // SetParameterValueFromHost on the host's UI thread
    kState   // HostSetState on the host's UI thread
  };
  Kind kind = kQueue;
  Setting target;
  HostParamChange changes[kMaxSwitchChanges];
  int numChanges = 0;
  const IByteChunk* state = nullptr;
};

struct CallRecord
{
  int64_t startNs = 0;
  int64_t wallNs = 0;
  int64_t cpuNs = 0;
};

// A host's audio thread: one HostProcess call per block at the block's deadline (after an overrun the deadlines
// start again from now, as a host's do after a dropout), each call timed in wall-clock and thread CPU time. It
// carries the band gain automation and the changes the UI thread posts into the next block.
class AudioThread
{
public:
  AudioThread(IPlugWrapperBase& plug, const Stereo& signal, int blockFrames, int maxCalls, bool realtime,
              const GainAutomation* gains)
      : mPlug(plug), mSignal(signal), mBlockFrames(blockFrames), mRealtimeWanted(realtime), mGains(gains),
        mRecords(static_cast<size_t>(maxCalls)), mRing{std::vector<float>(kRingFrames), std::vector<float>(kRingFrames)}
  {
  }
  ~AudioThread() { Stop(); }
  AudioThread(const AudioThread&) = delete;
  AudioThread& operator=(const AudioThread&) = delete;

  // Main thread.
  void Start()
  {
    mThread = std::thread([this] { Run(); });
  }
  void Stop()
  {
    mStop.store(true);
    if (mThread.joinable()) mThread.join();
  }

  // UI thread: the next `calls` calls are the ones measured.
  void StartRecording(int calls)
  {
    mRecordCalls.store(calls);
    mRecordFrom.store(mCallsDone.load() + 1);
  }
  bool Recording() const { return mRecordFrom.load() >= 0; }
  // Any thread: true once the measured calls are played (or no more calls fit the records).
  bool Done() const { return mFinished.load(std::memory_order_acquire); }
  int RecordFrom() const { return mRecordFrom.load(); }
  int RecordCalls() const { return mRecordCalls.load(); }
  // Any thread: the frames played; the records and outputs of these frames may be read.
  int64_t FramesDone() const { return mFramesDone.load(std::memory_order_acquire); }
  const CallRecord& Record(int call) const { return mRecords[static_cast<size_t>(call)]; }
  float Output(int channel, int64_t frame) const { return mRing[channel][static_cast<size_t>(frame % kRingFrames)]; }
  int BlockFrames() const { return mBlockFrames; }
  bool RealtimeGranted() const { return mRealtimeGranted.load(); }

  // UI thread: the changes go into the next block; false while the previous ones are still on their way.
  bool PostChanges(const HostParamChange* changes, int count)
  {
    if (mPost.load(std::memory_order_acquire) != kPostFree) return false;
    mPosted.numChanges = std::min(count, kMaxSwitchChanges);
    std::copy(changes, changes + mPosted.numChanges, mPosted.changes);
    mPost.store(kPostWaiting, std::memory_order_release);
    return true;
  }
  // UI thread: once the posted changes were delivered, the call that carried them, and the slot is free again.
  bool TakeDelivery(int& call)
  {
    if (mPost.load(std::memory_order_acquire) != kPostDelivered) return false;
    call = mDeliveredCall;
    mPost.store(kPostFree, std::memory_order_release);
    return true;
  }

private:
  enum
  {
    kPostFree,
    kPostWaiting,
    kPostDelivered
  };

  void Run()
  {
    if (mRealtimeWanted)
    {
      sched_param param{};
      param.sched_priority = 70;
      mRealtimeGranted.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0);
    }
    const int64_t periodNs = static_cast<int64_t>(std::llround(mBlockFrames * 1e9 / gRateHz));
    int64_t deadline = NowNs();
    HostParamChange changes[2 * kNumAutomated + kMaxSwitchChanges];
    for (int call = 0; call < static_cast<int>(mRecords.size()) && !mStop.load(std::memory_order_relaxed); ++call)
    {
      WaitForNextPeriod(deadline, periodNs);

      const int64_t frame = static_cast<int64_t>(call) * mBlockFrames;
      int numChanges = 0;
      if (mGains)
        for (int point = 0; point < mBlockFrames; point += mBlockFrames / 2)
        {
          const int64_t at = (frame + point) / kGainPointFrames % mGains->size;
          for (int k = 0; k < kNumAutomated; ++k)
            changes[numChanges++] = {BandParamIdx(kAutomatedBands[k], kFilter_Gain), point, mGains->normalized[k][at]};
        }
      const bool delivering = mPost.load(std::memory_order_acquire) == kPostWaiting;
      if (delivering)
        for (int k = 0; k < mPosted.numChanges; ++k)
          changes[numChanges++] = mPosted.changes[k];

      const size_t in = static_cast<size_t>(frame % kSignalFrames);
      const size_t out = static_cast<size_t>(frame % kRingFrames);
      const float* inputs[2] = {mSignal.left.data() + in, mSignal.right.data() + in};
      float* outputs[2] = {mRing[0].data() + out, mRing[1].data() + out};
      const int64_t startNs = NowNs();
      const int64_t startCpuNs = bench::ThreadCpuNs();
      mPlug.HostProcess(inputs, 2, outputs, 2, mBlockFrames, changes, numChanges);
      const int64_t endCpuNs = bench::ThreadCpuNs();
      const int64_t endNs = NowNs();
      mRecords[static_cast<size_t>(call)] = {startNs, endNs - startNs, endCpuNs - startCpuNs};

      if (delivering)
      {
        mDeliveredCall = call;
        mPost.store(kPostDelivered, std::memory_order_release);
      }
      mCallsDone.store(call + 1);
      mFramesDone.store(frame + mBlockFrames, std::memory_order_release);
      const int from = mRecordFrom.load();
      if (from >= 0 && call + 1 >= from + mRecordCalls.load()) break;
    }
    mFinished.store(true, std::memory_order_release);
  }

  IPlugWrapperBase& mPlug;
  const Stereo& mSignal;
  const int mBlockFrames;
  const bool mRealtimeWanted;
  const GainAutomation* mGains;
  std::vector<CallRecord> mRecords;
  std::vector<float> mRing[2];
  std::thread mThread;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mFinished{false};
  std::atomic<bool> mRealtimeGranted{false};
  std::atomic<int> mCallsDone{0};
  std::atomic<int> mRecordFrom{-1};
  std::atomic<int> mRecordCalls{0};
  std::atomic<int64_t> mFramesDone{0};
  std::atomic<int> mPost{kPostFree};
  Switch mPosted;
  int mDeliveredCall = -1;
};

// The measured instance's twin (see the top of the file). It runs on a thread of its own behind the audio thread,
// unpaced, and never makes the audio thread wait.
class Twin
{
public:
  enum EPhase
  {
    kAgreeing, // waiting until both agree for a while; then kIdle
    kIdle,     // agreeing, nothing on its way: the UI thread may issue the next switch
    kIssued,   // a switch is on its way to the measured instance
    kGivenUp,  // the switch was not heard in time: the twin takes it all the same
    kDiverged  // the two never agreed again: no more switches are timed
  };

  Twin(IPlugWrapperBase& plug, const AudioThread& measured, const Stereo& signal)
      : mPlug(plug), mMeasured(measured), mSignal(signal),
        mBlockFrames(measured.BlockFrames()), mOut{std::vector<float>(static_cast<size_t>(mBlockFrames)),
                                                   std::vector<float>(static_cast<size_t>(mBlockFrames))}
  {
  }
  ~Twin() { Stop(); }
  Twin(const Twin&) = delete;
  Twin& operator=(const Twin&) = delete;

  // Main thread.
  void Start()
  {
    mThread = std::thread([this] { Run(); });
  }
  void Stop()
  {
    mStop.store(true);
    if (mThread.joinable()) mThread.join();
  }

  // UI thread, in kIdle, before the switch goes to the measured instance.
  void Issue(const Switch& s)
  {
    mSwitch = s;
    mHeardFrame.store(-1);
    mPhase.store(kIssued, std::memory_order_release);
  }
  // UI thread: the issued switch was never sent after all.
  void Withdraw()
  {
    int expected = kIssued;
    mPhase.compare_exchange_strong(expected, kIdle);
  }
  // UI thread: gives the issued switch up; false when it was heard meanwhile.
  bool GiveUp()
  {
    int expected = kIssued;
    return mPhase.compare_exchange_strong(expected, kGivenUp);
  }
  int Phase() const { return mPhase.load(std::memory_order_acquire); }
  // The first frame where the measured output left the twin's after the issued switch, or -1.
  int64_t HeardFrame() const { return mHeardFrame.load(); }
  // Blocks where the two differed with no switch on its way: the twin is no reference then.
  int Mismatches() const { return mMismatches.load(); }

private:
  void Run()
  {
    const int64_t agreeFrames = static_cast<int64_t>(kAgreeSec * gRateHz);
    const int64_t giveUpFrames = static_cast<int64_t>(kGiveUpSec * gRateHz);
    int64_t frame = 0, agreedFrames = 0, switchedAt = 0;
    HostParamChange pending[kMaxSwitchChanges];
    int numPending = 0;
    while (!mStop.load(std::memory_order_relaxed))
    {
      if (frame + mBlockFrames > mMeasured.FramesDone())
      {
        SleepSec(0.0005);
        continue;
      }
      if (mMeasured.FramesDone() - frame > kRingFrames - mBlockFrames)
      {
        // Fell so far behind that the measured output is overwritten.
        mPhase.store(kDiverged);
        return;
      }
      const size_t in = static_cast<size_t>(frame % kSignalFrames);
      const float* inputs[2] = {mSignal.left.data() + in, mSignal.right.data() + in};
      float* outputs[2] = {mOut[0].data(), mOut[1].data()};
      mPlug.HostProcess(inputs, 2, outputs, 2, mBlockFrames, pending, numPending);
      numPending = 0;
      if (frame % static_cast<int64_t>(kIdleIntervalSec * gRateHz) < mBlockFrames) mPlug.OnHostIdle();

      int firstDiff = -1;
      float peak = 0.0f;
      for (int i = 0; i < mBlockFrames; ++i)
        for (int c = 0; c < 2; ++c)
        {
          const float measured = mMeasured.Output(c, frame + i);
          peak = std::max(peak, std::fabs(measured));
          if (firstDiff < 0 && std::fabs(measured - mOut[c][static_cast<size_t>(i)]) > kHeardThreshold) firstDiff = i;
        }

      int phase = mPhase.load(std::memory_order_acquire);
      bool take = false;
      if (phase == kIssued && firstDiff >= 0)
      {
        int expected = kIssued;
        if (mPhase.compare_exchange_strong(expected, kAgreeing))
        {
          mHeardFrame.store(frame + firstDiff);
          take = true;
        }
        else
          phase = expected;
      }
      if (phase == kGivenUp) take = true;
      if (take)
      {
        // The twin takes the switch the way it came, at the start of its next block.
        if (mSwitch.kind == Switch::kQueue)
        {
          numPending = mSwitch.numChanges;
          std::copy(mSwitch.changes, mSwitch.changes + numPending, pending);
        }
        else if (mSwitch.kind == Switch::kThread)
          for (int k = 0; k < mSwitch.numChanges; ++k)
            mPlug.SetParameterValueFromHost(mSwitch.changes[k].paramIdx, mSwitch.changes[k].normalizedValue);
        else
          mPlug.HostSetState(*mSwitch.state);
        mPhase.store(kAgreeing, std::memory_order_release);
        switchedAt = frame + mBlockFrames;
        agreedFrames = 0;
      }
      else if (phase == kAgreeing)
      {
        // Two outputs both silent (a path filling its latency) agree on nothing: only sounding blocks count.
        if (firstDiff >= 0)
          agreedFrames = 0;
        else if (peak > kSoundingLevel)
          agreedFrames += mBlockFrames;
        if (agreedFrames >= agreeFrames)
          mPhase.store(kIdle, std::memory_order_release);
        else if (frame - switchedAt > giveUpFrames)
          mPhase.store(kDiverged, std::memory_order_release);
      }
      else if (phase == kIdle && firstDiff >= 0)
      {
        mMismatches.fetch_add(1);
        mPhase.store(kAgreeing, std::memory_order_release);
        switchedAt = frame;
        agreedFrames = 0;
      }
      frame += mBlockFrames;
    }
  }

  IPlugWrapperBase& mPlug;
  const AudioThread& mMeasured;
  const Stereo& mSignal;
  const int mBlockFrames;
  std::vector<float> mOut[2];
  std::thread mThread;
  std::atomic<bool> mStop{false};
  std::atomic<int> mPhase{kAgreeing};
  std::atomic<int64_t> mHeardFrame{-1};
  std::atomic<int> mMismatches{0};
  Switch mSwitch;
};

// What arrives while a case plays.
enum class Changes
{
  kNone,
  kQueueSwitches,  // filter mode and oversampling through the process queue
  kThreadSwitches, // filter mode and oversampling from the host's UI thread
  kStates,         // whole states saved in other settings, from the host's UI thread
  kGains,          // band gain automation through the process queue
  kAll,            // all of them at once, at random moments, not timed against a twin
  kStorm           // states of every band's settings loaded back to back from the host's UI thread, untimed
};

struct ChangesName
{
  Changes changes;
  const char* key;
  const char* name;
};

constexpr ChangesName kChangesNames[] = {{Changes::kQueueSwitches, "queue", "queue: filter mode, oversampling"},
                                         {Changes::kThreadSwitches, "thread", "UI thread: filter mode, oversampling"},
                                         {Changes::kStates, "state", "UI thread: whole states"},
                                         {Changes::kGains, "gains", "queue: band gains (LinearPhase Max 4x)"},
                                         {Changes::kAll, "all", "all at once, band gains too"},
                                         {Changes::kStorm, "storm", "UI thread: state loads back to back (Zero Latency 4x)"}};

bool TimedAgainstTwin(Changes c)
{
  return c == Changes::kQueueSwitches || c == Changes::kThreadSwitches || c == Changes::kStates;
}

struct Options
{
  bool pool = false; // the pool cases (through the modules) instead of the others
  std::vector<std::string> formats;
#ifdef KORLIN_MODULE_DIR
  std::string moduleDir = KORLIN_MODULE_DIR;
#else
  std::string moduleDir = "build/release/modules";
#endif
  std::vector<int> filterModes;
  std::vector<int> osModes;
  std::vector<int> blocks;
  std::vector<Changes> changes;
  bool steady = true;
  double seconds = 3.0;
  double changeSeconds = -1.0; // default: twice seconds
  double settleSeconds = 0.5;
  unsigned seed = 1;
  bool realtime = true;
  int hogs = 0; // busy threads at normal priority during the change cases
};

// A state saved in each setting, for the state changes.
struct SavedState
{
  Setting setting;
  IByteChunk chunk;
};

struct CaseResult
{
  std::string label;
  Setting setting;
  int blockFrames = 0;
  int calls = 0;
  int latencySamples = 0;
  double medianMs = 0, p999Ms = 0, worstMs = 0, cpuP999Ms = 0, cpuWorstMs = 0;
  int overBudget = 0;
  // Switches (change cases).
  int switches = 0;
  std::vector<double> heardMs;
  int notHeard = 0;
  bool twinLost = false;
};

double PercentileMs(std::vector<int64_t> ns, double fraction)
{
  if (ns.empty()) return 0.0;
  std::sort(ns.begin(), ns.end());
  const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(ns.size())));
  return static_cast<double>(ns[std::clamp<size_t>(rank, 1, ns.size()) - 1]) * 1e-6;
}

void Summarise(const AudioThread& audio, CaseResult& result)
{
  const int from = audio.RecordFrom();
  const int64_t budgetNs = static_cast<int64_t>(result.blockFrames * 1e9 / gRateHz);
  std::vector<int64_t> wall, cpu;
  const int end = from < 0 ? from : from + audio.RecordCalls();
  for (int call = from; call < end && static_cast<int64_t>(call + 1) * result.blockFrames <= audio.FramesDone(); ++call)
  {
    wall.push_back(audio.Record(call).wallNs);
    cpu.push_back(audio.Record(call).cpuNs);
    result.overBudget += audio.Record(call).wallNs > budgetNs ? 1 : 0;
  }
  result.calls = static_cast<int>(wall.size());
  result.medianMs = PercentileMs(wall, 0.5);
  result.p999Ms = PercentileMs(wall, 0.999);
  result.worstMs = PercentileMs(wall, 1.0);
  result.cpuP999Ms = PercentileMs(cpu, 0.999);
  result.cpuWorstMs = PercentileMs(cpu, 1.0);
}

// Busy threads at normal priority while it lives, as other programs on a loaded machine: they pre-empt every thread
// of this program that is not at real-time priority.
class Hogs
{
public:
  explicit Hogs(int count)
  {
    for (int k = 0; k < count; ++k)
      mThreads.emplace_back(
          [this]
          {
            volatile double x = 1.0;
            while (!mStop.load(std::memory_order_relaxed))
              x = x * 1.0000001 + 1e-9;
          });
  }
  ~Hogs()
  {
    mStop = true;
    for (std::thread& thread : mThreads)
      thread.join();
  }
  Hogs(const Hogs&) = delete;
  Hogs& operator=(const Hogs&) = delete;

private:
  std::atomic<bool> mStop{false};
  std::vector<std::thread> mThreads;
};

// The host's UI thread for one case, on the calling thread: the instance is set up, plays until it has settled, then
// plays the measured calls while the changes arrive; idle ticks every 20 ms throughout, as a host's UI loop gives.
class CaseRunner
{
public:
  CaseRunner(const Options& options, const Stereo& signal, const std::vector<SavedState>& states,
             const std::vector<SavedState>& stormStates, std::mt19937& rng)
      : mOptions(options), mSignal(signal), mStates(states), mStormStates(stormStates), mRng(rng)
  {
  }

  CaseResult Run(int blockFrames, Setting start, Changes changes, double seconds)
  {
    CaseResult result;
    result.setting = start;
    result.blockFrames = blockFrames;
    Instance plug = MakeInstance(blockFrames, start);
    const bool twinned = TimedAgainstTwin(changes);
    Instance twinPlug = twinned ? MakeInstance(blockFrames, start) : nullptr;
    std::unique_ptr<GainAutomation> gains;
    if (changes == Changes::kGains || changes == Changes::kAll) gains = std::make_unique<GainAutomation>(*plug);
    const int calls = std::max(1, static_cast<int>(seconds * gRateHz / blockFrames));
    const int maxCalls =
        calls + static_cast<int>((kSettleCapSec + mOptions.settleSeconds + 1.0) * gRateHz / blockFrames);
    AudioThread audio(*plug, mSignal, blockFrames, maxCalls, mOptions.realtime, gains.get());
    std::unique_ptr<Twin> twin = twinned ? std::make_unique<Twin>(*twinPlug, audio, mSignal) : nullptr;
    audio.Start();
    if (twin) twin->Start();
    // Busy threads during the changes, if asked: they pre-empt this (UI) thread.
    std::optional<Hogs> hogs;
    if (changes != Changes::kNone) hogs.emplace(mOptions.hogs);
    size_t stormNext = 0;

    mPlug = plug.get();
    mAudio = &audio;
    mTwin = twin.get();
    mCurrent = start;
    mResult = &result;
    mInFlight = false;
    const int64_t startNs = NowNs();
    int64_t nextIdleNs = startNs, latencySinceNs = startNs, nextSwitchNs = -1;
    int latency = plug->GetProcessor()->GetLatency();
    while (!audio.Done())
    {
      const int64_t now = NowNs();
      if (now >= nextIdleNs)
      {
        plug->OnHostIdle();
        nextIdleNs = now + static_cast<int64_t>(kIdleIntervalSec * 1e9);
      }
      if (!audio.Recording())
      {
        const int reported = plug->GetProcessor()->GetLatency();
        if (reported != latency)
        {
          latency = reported;
          latencySinceNs = now;
        }
        const double settledSec = (now - startNs) * 1e-9;
        if ((settledSec >= mOptions.settleSeconds && (now - latencySinceNs) * 1e-9 >= kLatencyHoldSec) ||
            settledSec >= kSettleCapSec)
        {
          result.latencySamples = latency;
          audio.StartRecording(calls);
          nextSwitchNs = now + RandomNs(0.05, 0.3);
        }
      }
      else if (changes == Changes::kStorm)
      {
        // A state every millisecond or so, each with every band's settings changed.
        if (!plug->HostSetState(mStormStates[stormNext++ % mStormStates.size()].chunk)) Fail("a state was refused");
        ++result.switches;
      }
      else if (changes != Changes::kNone && changes != Changes::kGains)
        nextSwitchNs = Schedule(changes, now, nextSwitchNs);
      SleepSec(0.001);
    }
    hogs.reset();
    audio.Stop();
    if (twin)
    {
      twin->Stop();
      result.twinLost = twin->Mismatches() > 0 || twin->Phase() == Twin::kDiverged;
    }
    mRealtimeGranted = audio.RealtimeGranted();
    Summarise(audio, result);
    return result;
  }

  // Whether the last case's audio thread ran at real-time priority.
  bool RealtimeGranted() const { return mRealtimeGranted; }

private:
  int64_t RandomNs(double fromSec, double toSec)
  {
    return static_cast<int64_t>(std::uniform_real_distribution<double>(fromSec, toSec)(mRng) * 1e9);
  }

  // A setting other than the current one: the filter mode, the factor or both change.
  Setting RandomTarget()
  {
    Setting s = mCurrent;
    const int what = std::uniform_int_distribution<int>(0, 9)(mRng);
    while (s == mCurrent)
    {
      if (what < 4 || what >= 7) s.filterMode = std::uniform_int_distribution<int>(0, kNumFilterModes - 1)(mRng);
      if (what >= 4) s.osMode = std::uniform_int_distribution<int>(0, kNumOSModes - 1)(mRng);
    }
    return s;
  }

  Switch MakeSwitch(Switch::Kind kind)
  {
    Switch s;
    s.kind = kind;
    if (kind == Switch::kState)
    {
      std::vector<const SavedState*> others;
      for (const SavedState& state : mStates)
        if (!(state.setting == mCurrent)) others.push_back(&state);
      const SavedState* chosen = others[std::uniform_int_distribution<size_t>(0, others.size() - 1)(mRng)];
      s.target = chosen->setting;
      s.state = &chosen->chunk;
      return s;
    }
    s.target = RandomTarget();
    const int blockFrames = mAudio->BlockFrames();
    auto offset = [&]
    { return kind == Switch::kQueue ? std::uniform_int_distribution<int>(0, blockFrames - 1)(mRng) : 0; };
    if (s.target.filterMode != mCurrent.filterMode)
      s.changes[s.numChanges++] = {kFilterMode, offset(), Normalized(*mPlug, kFilterMode, s.target.filterMode)};
    if (s.target.osMode != mCurrent.osMode)
      s.changes[s.numChanges++] = {kos_mode, offset(), Normalized(*mPlug, kos_mode, s.target.osMode)};
    return s;
  }

  // The way the next switch arrives: the case's own, or any way when everything arrives at once.
  Switch::Kind NextKind(Changes changes)
  {
    switch (changes)
    {
    case Changes::kQueueSwitches:
      return Switch::kQueue;
    case Changes::kThreadSwitches:
      return Switch::kThread;
    case Changes::kStates:
      return Switch::kState;
    default:
      return static_cast<Switch::Kind>(std::uniform_int_distribution<int>(Switch::kQueue, Switch::kState)(mRng));
    }
  }

  // Sends s to the measured instance; false when the queue's slot was still taken.
  bool Send(const Switch& s)
  {
    if (s.kind == Switch::kQueue)
    {
      if (!mAudio->PostChanges(s.changes, s.numChanges)) return false;
      mIssueNs = -1; // the start of the call that delivers it
    }
    else
    {
      mIssueNs = NowNs();
      if (s.kind == Switch::kThread)
        for (int k = 0; k < s.numChanges; ++k)
          mPlug->SetParameterValueFromHost(s.changes[k].paramIdx, s.changes[k].normalizedValue);
      else if (!mPlug->HostSetState(*s.state))
        Fail("a saved state was refused");
    }
    mCurrent = s.target;
    ++mResult->switches;
    return true;
  }

  // One look of the UI thread at the switches; returns when the next one may go.
  int64_t Schedule(Changes changes, int64_t now, int64_t nextSwitchNs)
  {
    int delivered = -1;
    if (mAudio->TakeDelivery(delivered) && mInFlight) mIssueNs = mAudio->Record(delivered).startNs;

    if (!mTwin || mTwin->Phase() == Twin::kDiverged)
    {
      // Untimed: switches at random moments.
      if (now < nextSwitchNs) return nextSwitchNs;
      Send(MakeSwitch(NextKind(changes)));
      return NowNs() + RandomNs(0.1, 0.6);
    }

    const int phase = mTwin->Phase();
    if (mInFlight)
    {
      const int64_t heardFrame = mTwin->HeardFrame();
      if (heardFrame >= 0 && mIssueNs >= 0)
      {
        const CallRecord& heardCall = mAudio->Record(static_cast<int>(heardFrame / mAudio->BlockFrames()));
        mResult->heardMs.push_back((heardCall.startNs + heardCall.wallNs - mIssueNs) * 1e-6);
        mInFlight = false;
      }
      else if (phase == Twin::kIssued && now - mSentNs > static_cast<int64_t>(kGiveUpSec * 1e9) && mTwin->GiveUp())
      {
        ++mResult->notHeard;
        mInFlight = false;
      }
      return nextSwitchNs;
    }
    if (phase != Twin::kIdle) return -1;
    if (nextSwitchNs < 0) return now + RandomNs(0.1, 0.4);
    if (now < nextSwitchNs) return nextSwitchNs;
    const Switch s = MakeSwitch(NextKind(changes));
    mTwin->Issue(s);
    mSentNs = NowNs();
    mInFlight = Send(s);
    if (!mInFlight)
    {
      mTwin->Withdraw();
      return now + RandomNs(0.01, 0.05);
    }
    return -1;
  }

  const Options& mOptions;
  const Stereo& mSignal;
  const std::vector<SavedState>& mStates;
  const std::vector<SavedState>& mStormStates;
  std::mt19937& mRng;
  IPlugWrapperBase* mPlug = nullptr;
  AudioThread* mAudio = nullptr;
  Twin* mTwin = nullptr;
  CaseResult* mResult = nullptr;
  Setting mCurrent;
  bool mInFlight = false;
  int64_t mIssueNs = -1;
  int64_t mSentNs = 0;
  bool mRealtimeGranted = false;
};

// States in one setting whose bands all differ from one to the next: each load re-designs every band.
std::vector<SavedState> SaveStormStates(Setting setting, std::mt19937& rng)
{
  std::vector<SavedState> states;
  std::uniform_real_distribution<double> gainDb(-12.0, 12.0), octaves(-1.0, 1.0), q(0.5, 4.0);
  for (int k = 0; k < 8; ++k)
  {
    Instance plug = MakeInstance(512, setting);
    for (int b = 0; b < kNumBands; ++b)
    {
      SetFromHost(*plug, BandParamIdx(b, kFilter_Gain), gainDb(rng));
      SetFromHost(*plug, BandParamIdx(b, kFilter_Freq), bench::kMixedBands[b].freqHz * std::exp2(octaves(rng)));
      SetFromHost(*plug, BandParamIdx(b, kFilter_Q), q(rng));
    }
    SavedState saved{setting, {}};
    if (!plug->HostGetState(saved.chunk)) Fail("the plug-in could not save its state");
    states.push_back(std::move(saved));
  }
  return states;
}

std::vector<SavedState> SaveStates()
{
  std::vector<SavedState> states;
  for (const FilterModeName& m : kFilterModes)
    for (int os = 0; os < kNumOSModes; ++os)
    {
      const Setting s{m.mode, os};
      Instance plug = MakeInstance(512, s);
      SavedState saved{s, {}};
      if (!plug->HostGetState(saved.chunk)) Fail("the plug-in could not save its state");
      states.push_back(std::move(saved));
    }
  return states;
}

// ---------------------------------------------------------------------------------------------------------------
// The pool cases

// The calling thread's voluntary context switches so far: a call that blocks for anything (a lock another thread
// holds) makes one.
long VoluntarySwitches()
{
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

struct PoolResult
{
  std::string format;
  int blockFrames = 0;
  int calls = 0;
  double medianMs = 0, p999Ms = 0, worstMs = 0;
  int waited = 0;
  double worstWaitedMs = 0;
  int loads = 0;
  bool realtime = false;
};

// What a format does for one block on a pool thread (block number, the pool thread 0 or 1), and for one state load.
struct PoolCalls
{
  std::function<void(int block, int thread)> block;
  std::function<void(int state)> load;
  int numStates = 0;
};

// Two threads take the blocks in turn at their deadlines; a third loads states every 1 to 10 ms; hogs keep every
// core busy at normal priority if asked.
PoolResult RunPool(const Options& options, int blockFrames, const PoolCalls& calls)
{
  PoolResult result;
  result.blockFrames = blockFrames;
  const int numCalls = std::max(2, static_cast<int>(options.seconds * gRateHz / blockFrames));
  const int64_t periodNs = static_cast<int64_t>(std::llround(blockFrames * 1e9 / gRateHz));
  std::vector<int64_t> wallNs(static_cast<size_t>(numCalls));
  std::vector<long> switches(static_cast<size_t>(numCalls));
  std::atomic<int> done{0}, granted{0}, loads{0};
  std::atomic<bool> stop{false};
  const Hogs hogs(options.hogs);
  std::thread loader(
      [&]
      {
        std::mt19937 rng(options.seed);
        std::uniform_int_distribution<int> pauseUs(1000, 10000);
        for (int i = 0; !stop.load(); ++i)
        {
          SleepSec(pauseUs(rng) * 1e-6);
          calls.load(i % calls.numStates);
          loads.fetch_add(1);
        }
      });
  const int64_t startNs = NowNs() + 100000000;
  auto pool = [&](int t)
  {
    if (options.realtime)
    {
      sched_param param{};
      param.sched_priority = 70;
      if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) granted.fetch_add(1);
    }
    for (int k = t; k < numCalls; k += 2)
    {
      SleepUntilNs(startNs + k * periodNs);
      while (done.load(std::memory_order_acquire) < k)
        std::this_thread::yield();
      const long before = VoluntarySwitches();
      const int64_t t0 = NowNs();
      calls.block(k, t);
      wallNs[static_cast<size_t>(k)] = NowNs() - t0;
      switches[static_cast<size_t>(k)] = VoluntarySwitches() - before;
      done.store(k + 1, std::memory_order_release);
    }
  };
  std::thread first(pool, 0), second(pool, 1);
  first.join();
  second.join();
  stop = true;
  loader.join();

  result.calls = numCalls;
  result.medianMs = PercentileMs(wallNs, 0.5);
  result.p999Ms = PercentileMs(wallNs, 0.999);
  result.worstMs = PercentileMs(wallNs, 1.0);
  for (int k = 0; k < numCalls; ++k)
    if (switches[static_cast<size_t>(k)] > 0)
    {
      ++result.waited;
      result.worstWaitedMs = std::max(result.worstWaitedMs, wallNs[static_cast<size_t>(k)] * 1e-6);
    }
  result.loads = loads.load();
  result.realtime = granted.load() == 2;
  return result;
}

// The twelve mixed bands and the band gain automation's values, normalised by the plug-in's own parameters.
struct PoolSettings
{
  Instance reference{MakePlugInstance(InstanceInfo{})};
  std::vector<std::pair<int, double>> bands;               // (parameter, normalised value)
  std::vector<std::vector<std::pair<int, double>>> states; // each state's band gains, frequencies and Qs
  GainAutomation gains{*reference};
  const int automated = BandParamIdx(kAutomatedBands[0], kFilter_Gain);

  explicit PoolSettings(unsigned seed)
  {
    bench::ApplyMixedBands([&](int idx, double value) { bands.emplace_back(idx, Normalized(*reference, idx, value)); });
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> gainDb(-12.0, 12.0), octaves(-1.0, 1.0), q(0.5, 4.0);
    for (int k = 0; k < 8; ++k)
    {
      std::vector<std::pair<int, double>> state;
      for (int b = 0; b < kNumBands; ++b)
      {
        const int gain = BandParamIdx(b, kFilter_Gain), freq = BandParamIdx(b, kFilter_Freq);
        const int qIdx = BandParamIdx(b, kFilter_Q);
        state.emplace_back(gain, Normalized(*reference, gain, gainDb(rng)));
        state.emplace_back(freq, Normalized(*reference, freq, bench::kMixedBands[b].freqHz * std::exp2(octaves(rng))));
        state.emplace_back(qIdx, Normalized(*reference, qIdx, q(rng)));
      }
      states.push_back(std::move(state));
    }
  }
  // The automated gain of a block.
  double Automation(int block, int blockFrames) const
  {
    return gains.normalized[0][static_cast<size_t>((static_cast<int64_t>(block) * blockFrames / kGainPointFrames) %
                                                   gains.size)];
  }
};

// Each pool thread's own buffers: the block's input (the looped music) and output.
struct PoolBuffers
{
  StereoBlock32 block;
  explicit PoolBuffers(int frames) : block(frames) {}
  void Fill(const Stereo& signal, int64_t frame)
  {
    const size_t at = static_cast<size_t>(frame % kSignalFrames);
    std::copy_n(signal.left.begin() + static_cast<std::ptrdiff_t>(at), block.inL.size(), block.inL.begin());
    std::copy_n(signal.right.begin() + static_cast<std::ptrdiff_t>(at), block.inR.size(), block.inR.begin());
  }
};

PoolResult RunPoolVST2(const Options& options, const Stereo& signal, const PoolSettings& settings, int blockFrames)
{
  bench::VST2Effect vst2(options.moduleDir + "/Korlin4.so");
  AEffect* effect = vst2.effect;
  vst2.Call(effSetSampleRate, 0, static_cast<float>(gRateHz));
  vst2.Call(effSetBlockSize, blockFrames);
  auto set = [effect](const std::vector<std::pair<int, double>>& values)
  {
    for (const auto& [idx, value] : values)
      effect->setParameter(effect, idx, static_cast<float>(value));
  };
  std::vector<std::vector<unsigned char>> chunks;
  for (const auto& state : settings.states)
  {
    set(settings.bands);
    set(state);
    void* data = nullptr;
    const intptr_t size = vst2.Call(effGetChunk, 0, 0.f, &data);
    if (size <= 0) Fail("the VST2 effect gave no chunk");
    chunks.emplace_back(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
  }
  set(settings.bands);
  vst2.Call(effMainsChanged, 1);
  PoolBuffers buffers[2] = {PoolBuffers(blockFrames), PoolBuffers(blockFrames)};
  PoolCalls calls;
  calls.numStates = static_cast<int>(chunks.size());
  calls.block = [&](int k, int t)
  {
    PoolBuffers& b = buffers[t];
    b.Fill(signal, static_cast<int64_t>(k) * blockFrames);
    // Ardour's automation: setParameter on the thread of the block, just before it.
    effect->setParameter(effect, settings.automated, static_cast<float>(settings.Automation(k, blockFrames)));
    effect->processReplacing(effect, b.block.in, b.block.out, blockFrames);
  };
  calls.load = [&](int i)
  {
    std::vector<unsigned char>& chunk = chunks[static_cast<size_t>(i)];
    if (vst2.Call(effSetChunk, static_cast<intptr_t>(chunk.size()), 0.f, chunk.data()) != 1)
      Fail("the VST2 effect refused a chunk");
  };
  PoolResult result = RunPool(options, blockFrames, calls);
  result.format = "VST2";
  return result;
}

PoolResult RunPoolVST3(const Options& options, bench::VST3Module& module, const Stereo& signal,
                       const PoolSettings& settings, int blockFrames)
{
  using namespace Steinberg;
  using namespace Steinberg::Vst;
  bench::VST3Instance inst(module);
  auto set = [&inst](const std::vector<std::pair<int, double>>& values)
  {
    for (const auto& [idx, value] : values)
      inst.controller->setParamNormalized(static_cast<ParamID>(idx), value);
  };
  std::vector<std::vector<char>> states;
  for (const auto& state : settings.states)
  {
    set(settings.bands);
    set(state);
    bench::MemoryStream stream;
    if (inst.component->getState(&stream) != kResultOk) Fail("the VST3 instance gave no state");
    states.push_back(std::move(stream.bytes));
  }
  set(settings.bands);
  ProcessSetup setup{kRealtime, kSample32, blockFrames, gRateHz};
  if (inst.processor->setupProcessing(setup) != kResultOk || inst.component->setActive(1) != kResultOk ||
      inst.processor->setProcessing(1) != kResultOk)
    Fail("the VST3 instance refused to start");
  PoolBuffers buffers[2] = {PoolBuffers(blockFrames), PoolBuffers(blockFrames)};
  // Each thread's queue of one point, changed in place: a host allocates nothing in its audio thread either.
  QueuedChanges changes[2];
  for (QueuedChanges& c : changes)
    c.Add(static_cast<ParamID>(settings.automated), 0, 0.0);
  PoolCalls calls;
  calls.numStates = static_cast<int>(states.size());
  calls.block = [&](int k, int t)
  {
    PoolBuffers& b = buffers[t];
    b.Fill(signal, static_cast<int64_t>(k) * blockFrames);
    changes[t].queues[0].points[0].second = settings.Automation(k, blockFrames);
    b.block.data.inputParameterChanges = &changes[t];
    inst.processor->process(b.block.data);
  };
  calls.load = [&](int i)
  {
    bench::MemoryStream stream;
    stream.bytes = states[static_cast<size_t>(i)];
    if (inst.component->setState(&stream) != kResultOk) Fail("the VST3 instance refused a state");
  };
  PoolResult result = RunPool(options, blockFrames, calls);
  result.format = "VST3";
  return result;
}

void RunPoolCases(const Options& options, const Stereo& signal)
{
  const PoolSettings settings(options.seed);
  std::unique_ptr<bench::VST3Module> vst3;
  std::vector<PoolResult> results;
  bool realtime = true;
  for (const std::string& format : options.formats)
    for (int block : options.blocks)
    {
      PoolResult r;
      if (format == "vst2")
        r = RunPoolVST2(options, signal, settings, block);
      else
      {
        if (!vst3)
          vst3 =
              std::make_unique<bench::VST3Module>(options.moduleDir + "/Korlin4.vst3/Contents/x86_64-linux/Korlin4.so");
        r = RunPoolVST3(options, *vst3, signal, settings, block);
      }
      realtime = realtime && r.realtime;
      std::fprintf(stderr, "%s, %d frames: worst %.3f ms, %d calls waited\n", r.format.c_str(), block, r.worstMs,
                   r.waited);
      results.push_back(std::move(r));
    }
  std::printf("two pool threads taking the blocks in turn %s; twelve mixed bands, Zero Latency 1x, a band gain "
              "automated every block; states loaded every 1-10 ms at normal priority; %d busy threads beside them\n",
              realtime ? "at SCHED_FIFO 70" : "at normal priority (SCHED_FIFO was refused)", options.hogs);
  std::printf("\n| format | block | calls | median ms | 99.9 %% ms | worst ms | calls that waited | worst of those ms "
              "| state loads |\n|---|---|---|---|---|---|---|---|---|\n");
  for (const PoolResult& r : results)
  {
    char worstWaited[32] = "-";
    if (r.waited > 0) std::snprintf(worstWaited, sizeof worstWaited, "%.3f", r.worstWaitedMs);
    std::printf("| %s | %d | %d | %.3f | %.3f | %.3f | %d | %s | %d |\n", r.format.c_str(), r.blockFrames, r.calls,
                r.medianMs, r.p999Ms, r.worstMs, r.waited, worstWaited, r.loads);
  }
}

std::vector<std::string> SplitList(const char* text)
{
  std::vector<std::string> items;
  std::string item;
  for (const char* p = text;; ++p)
  {
    if (*p == ',' || *p == '\0')
    {
      if (!item.empty()) items.push_back(item);
      item.clear();
      if (*p == '\0') break;
    }
    else
      item.push_back(*p);
  }
  return items;
}

const char* kUsage =
    "usage: bench_realtime [options]\n"
    "  --mode LIST        filter modes of the steady cases: zl,mp-eco,mp-high,mp-max,lp-eco,lp-high,lp-max (all)\n"
    "  --factor LIST      oversampling factors of the steady cases: 1,2,4 (all)\n"
    "  --block LIST       host block sizes in frames: 64,128,512 (all; any divisor of 196608 from 16 to 4096)\n"
    "  --rate HZ          the host's sample rate in Hz, 8000 to 384000 (48000)\n"
    "  --changes LIST     change cases: queue,thread,state,gains,all,storm (all), or none\n"
    "  --no-steady        only the change cases\n"
    "  --seconds S        measured seconds per steady case (3)\n"
    "  --change-seconds S measured seconds per change case (twice --seconds)\n"
    "  --settle S         least settling time before measuring (0.5)\n"
    "  --seed N           seed of the change moments and targets (1)\n"
    "  --no-rt            leave the audio thread at normal priority (default: SCHED_FIFO where allowed)\n"
    "  --hogs N           N busy threads at normal priority during the change cases (0)\n"
    "  --pool             the pool cases instead: two threads taking the blocks in turn through the modules, states\n"
    "                     loaded beside them (blocks 32,64 unless --block; --seconds each, --hogs N beside them)\n"
    "  --format LIST      the pool cases' formats: vst2,vst3 (both)\n"
    "  --module-dir DIR   where the pool cases find the built modules\n"
    "A quick run: --block 128 --seconds 1 (about a minute). The full run takes a few minutes.\n";

bool ParseSeconds(const char* text, double& out)
{
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(v > 0.0) || v > 600.0) return false;
  out = v;
  return true;
}

bool ParseArgs(int argc, char** argv, Options& o)
{
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto needValue = [&]
    {
      if (!value) std::fprintf(stderr, "bench_realtime: %s needs a value\n", arg.c_str());
      ++i;
      return value != nullptr;
    };
    if (arg == "--no-steady")
      o.steady = false;
    else if (arg == "--pool")
      o.pool = true;
    else if (arg == "--format")
    {
      if (!needValue()) return false;
      for (const std::string& format : SplitList(value))
      {
        if (format != "vst2" && format != "vst3") return false;
        o.formats.push_back(format);
      }
    }
    else if (arg == "--module-dir")
    {
      if (!needValue()) return false;
      o.moduleDir = value;
    }
    else if (arg == "--no-rt")
      o.realtime = false;
    else if (arg == "--mode")
    {
      if (!needValue()) return false;
      for (const std::string& key : SplitList(value))
      {
        const auto* m = std::find_if(std::begin(kFilterModes), std::end(kFilterModes),
                                     [&](const FilterModeName& f) { return key == f.key; });
        if (m == std::end(kFilterModes)) return false;
        o.filterModes.push_back(m->mode);
      }
    }
    else if (arg == "--factor" || arg == "--block")
    {
      if (!needValue()) return false;
      for (const std::string& item : SplitList(value))
      {
        const int n = std::atoi(item.c_str());
        if (arg == "--factor")
        {
          if (n != 1 && n != 2 && n != 4) return false;
          o.osModes.push_back(n == 1 ? kOSOff : n == 2 ? kOS2x : kOS4x);
        }
        else
        {
          if (n < 16 || n > 4096 || kSignalFrames % n != 0 || kRingFrames % n != 0) return false;
          o.blocks.push_back(n);
        }
      }
    }
    else if (arg == "--changes")
    {
      if (!needValue()) return false;
      o.changes.clear();
      for (const std::string& key : SplitList(value))
      {
        if (key == "none") continue;
        const auto* c = std::find_if(std::begin(kChangesNames), std::end(kChangesNames),
                                     [&](const ChangesName& n) { return key == n.key; });
        if (c == std::end(kChangesNames)) return false;
        o.changes.push_back(c->changes);
      }
      if (o.changes.empty()) o.changes.push_back(Changes::kNone);
    }
    else if (arg == "--seconds" || arg == "--change-seconds" || arg == "--settle")
    {
      if (!needValue()) return false;
      double& target = arg == "--seconds" ? o.seconds : arg == "--settle" ? o.settleSeconds : o.changeSeconds;
      if (!ParseSeconds(value, target)) return false;
    }
    else if (arg == "--hogs")
    {
      if (!needValue()) return false;
      o.hogs = std::clamp(std::atoi(value), 0, 256);
    }
    else if (arg == "--rate")
    {
      if (!needValue()) return false;
      char* end = nullptr;
      gRateHz = std::strtod(value, &end);
      if (end == value || *end != '\0' || !(gRateHz >= 8000.0 && gRateHz <= 384000.0)) return false;
    }
    else if (arg == "--seed")
    {
      if (!needValue()) return false;
      o.seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    }
    else
      return false;
  }
  if (o.filterModes.empty())
    for (const FilterModeName& m : kFilterModes)
      o.filterModes.push_back(m.mode);
  if (o.osModes.empty()) o.osModes = {kOSOff, kOS2x, kOS4x};
  if (o.blocks.empty()) o.blocks = o.pool ? std::vector<int>{32, 64} : std::vector<int>{64, 128, 512};
  if (o.formats.empty()) o.formats = {"vst2", "vst3"};
  if (o.changes.empty())
    for (const ChangesName& c : kChangesNames)
      o.changes.push_back(c.changes);
  if (o.changeSeconds < 0.0) o.changeSeconds = 2.0 * o.seconds;
  return true;
}

std::string CpuModel()
{
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown processor";
}

std::string LoadAverage()
{
  double load[3] = {};
  if (getloadavg(load, 3) != 3) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

void PrintSteadyTable(const std::vector<CaseResult>& rows)
{
  std::printf("\n| mode | block | latency | calls | median ms | 99.9 %% ms | worst ms | CPU 99.9 %% ms | CPU worst ms "
              "| over budget |\n|---|---|---|---|---|---|---|---|---|---|\n");
  for (const CaseResult& r : rows)
    std::printf("| %s | %d | %d | %d | %.3f | %.3f | %.3f | %.3f | %.3f | %d |\n", SettingText(r.setting).c_str(),
                r.blockFrames, r.latencySamples, r.calls, r.medianMs, r.p999Ms, r.worstMs, r.cpuP999Ms, r.cpuWorstMs,
                r.overBudget);
}

void PrintChangesTable(const std::vector<CaseResult>& rows)
{
  std::printf("\n| changes | block | calls | median ms | 99.9 %% ms | worst ms | CPU worst ms | over budget | switches "
              "| heard after, median / worst ms | not heard |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const CaseResult& r : rows)
  {
    std::string heard = "-";
    if (!r.heardMs.empty())
    {
      char text[64];
      std::vector<double> sorted = r.heardMs;
      std::sort(sorted.begin(), sorted.end());
      std::snprintf(text, sizeof text, "%.1f / %.1f", sorted[(sorted.size() - 1) / 2], sorted.back());
      heard = text;
      if (r.twinLost) heard += " (twin lost)";
    }
    std::printf("| %s | %d | %d | %.3f | %.3f | %.3f | %.3f | %d | %d | %s | %d |\n", r.label.c_str(), r.blockFrames,
                r.calls, r.medianMs, r.p999Ms, r.worstMs, r.cpuWorstMs, r.overBudget, r.switches, heard.c_str(),
                r.notHeard);
  }
}
} // namespace

int main(int argc, char** argv)
{
  Options options;
  if (!ParseArgs(argc, argv, options))
  {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const Stereo signal = MakeMusic();
  std::mt19937 rng(options.seed);
  const int64_t runStartNs = NowNs();
  utsname host{};
  uname(&host);
  std::printf("%g kHz, twelve mixed bands, music-like stereo input; %s, %u cores, %s; load average %s at the start\n",
              gRateHz * 1e-3, CpuModel().c_str(), std::thread::hardware_concurrency(), host.release,
              LoadAverage().c_str());
  if (options.pool)
  {
    RunPoolCases(options, signal);
    std::printf("\nload average %s at the end; the run took %.0f s\n", LoadAverage().c_str(),
                (NowNs() - runStartNs) * 1e-9);
    return 0;
  }

  const bool anyChanges = options.changes.front() != Changes::kNone;
  auto wanted = [&](Changes c)
  { return std::find(options.changes.begin(), options.changes.end(), c) != options.changes.end(); };
  std::vector<SavedState> states;
  if (wanted(Changes::kStates) || wanted(Changes::kAll)) states = SaveStates();
  constexpr Setting kStormSetting{kZeroLatency, kOS4x};
  std::vector<SavedState> stormStates;
  if (wanted(Changes::kStorm)) stormStates = SaveStormStates(kStormSetting, rng);
  CaseRunner runner(options, signal, states, stormStates, rng);

  std::vector<CaseResult> steady, changing;
  for (int block : options.blocks)
  {
    if (options.steady)
      for (int mode : options.filterModes)
        for (int os : options.osModes)
        {
          CaseResult r = runner.Run(block, Setting{mode, os}, Changes::kNone, options.seconds);
          std::fprintf(stderr, "%s, %d frames: median %.3f, 99.9 %% %.3f, worst %.3f ms\n",
                       SettingText(r.setting).c_str(), block, r.medianMs, r.p999Ms, r.worstMs);
          steady.push_back(std::move(r));
        }
    if (anyChanges)
      for (Changes c : options.changes)
      {
        const Setting start = c == Changes::kGains   ? Setting{kLinearPhaseMax, kOS4x}
                              : c == Changes::kStorm ? kStormSetting
                                                     : Setting{kLinearPhaseHigh, kOS2x};
        CaseResult r = runner.Run(block, start, c, options.changeSeconds);
        for (const ChangesName& n : kChangesNames)
          if (n.changes == c) r.label = n.name;
        std::fprintf(stderr, "%s, %d frames: median %.3f, 99.9 %% %.3f, worst %.3f ms, %d switches\n", r.label.c_str(),
                     block, r.medianMs, r.p999Ms, r.worstMs, r.switches);
        changing.push_back(std::move(r));
      }
  }

  std::printf("audio thread %s; calls at each block's deadline; budget = the block's duration (",
              runner.RealtimeGranted() ? "at SCHED_FIFO 70" : "at normal priority");
  for (size_t k = 0; k < options.blocks.size(); ++k)
    std::printf("%s%d: %.3f ms", k ? ", " : "", options.blocks[k], options.blocks[k] * 1e3 / gRateHz);
  std::printf(")\n");
  if (!steady.empty()) PrintSteadyTable(steady);
  if (!changing.empty()) PrintChangesTable(changing);
  std::printf("\nload average %s at the end; the run took %.0f s\n", LoadAverage().c_str(),
              (NowNs() - runStartNs) * 1e-9);
  return 0;
}
