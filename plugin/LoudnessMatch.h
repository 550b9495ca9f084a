#pragma once

// Loudness match: compares the smoothed power of the plug-in's input with that of its output and returns the gain
// that brings the output back to the input's level, within +-limit dB, so that EQ moves can be judged without a
// change of loudness. Off applies the frozen gain instead.
//
// Threads: GetGain/ProcessBlock run on the audio thread. Setup is a set-up call that writes state the audio thread
// reads, so the engine runs it where no block is processed (under mProcessLock); it never allocates: the delay ring
// is sized once, at construction, for the largest latency. The mode, the last gain and the frozen gain are atomic
// and may be read (and the frozen gain written) from any thread.

#include "services/Parameters.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CLoudnessMatch
{
public:
  // The largest plug-in latency the input is delayed by: that of the engine's latency delay lines.
  static constexpr int kMaxLatencySamples = 262144;
  static constexpr double kDefaultLimitDb = 12.0;

  // Allocates the delay ring for maxLatencySamples (>= 1). Starts off, frozen gain 0 dB, at 44100 Hz, no delay.
  explicit CLoudnessMatch(int maxLatencySamples = kMaxLatencySamples);
  CLoudnessMatch(const CLoudnessMatch&) = delete;
  CLoudnessMatch& operator=(const CLoudnessMatch&) = delete;

  // Set-up (where no block runs, under mProcessLock); real-time safe, no allocation. Smoothing 0.6 s (fast) or 3 s
  // (slow); latencySamples: the plug-in's total latency (clamped to 0..max), by which the input power is delayed to
  // line up with the output; limitDb: the largest correction (0..144). Clears both levels, the delay and the last
  // gain; fast and slow also clear the frozen gain, off keeps it. An unknown mode means off.
  void Setup(ELoudnessMatchMode mode, int latencySamples, double sampleRate, double limitDb = kDefaultLimitDb) noexcept;

  // Where no block runs (under mProcessLock); real-time safe, constant work: a new latency for the input's delay.
  // The levels and the input already heard stay, so a change of the plug-in's latency (a filter-mode or
  // oversampling switch) neither restarts the matching nor silences the delayed input.
  void SetLatency(int latencySamples) noexcept;

  // Audio thread, real-time safe: the linear gain for this sample (a missing second channel is passed as 0).
  double GetGain(double inLeft, double inRight, double outLeft, double outRight) noexcept;

  // Audio thread, real-time safe: multiplies the output by the gain of each sample, as GetGain per sample. inRight and
  // outRight may be null (mono: the second channel counts as silent and only outLeft is scaled).
  void ProcessBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int n) noexcept;

  // Any thread: the last gain the matching produced, in dB (what the freeze action takes over).
  double GetLastGainDb() const noexcept;
  // Any thread: the gain applied while off, in dB; at -144 dB or below the output is silenced. Non-finite values are
  // ignored.
  double GetFrozenGainDb() const noexcept { return mFrozenGainDb.load(std::memory_order_relaxed); }
  void SetFrozenGainDb(double gainDb) noexcept;

  ELoudnessMatchMode GetMode() const noexcept
  {
    return static_cast<ELoudnessMatchMode>(mMode.load(std::memory_order_relaxed));
  }
  int GetLatency() const noexcept { return mLength; }
  double GetLimitDb() const noexcept { return mLimitDb; }
  // The per-step smoothing coefficient c = 10^(-1 / (T fs)); the level takes two steps per sample.
  double GetCoef() const noexcept { return mCoef; }

private:
  // Smoothing: one step towards p, and a second one while the level is above the -144 dB floor.
  struct Envelope
  {
    double value = 0.0;
    double Step(double p, double attack, double release) noexcept;
  };

  // What changes per sample; a plain value that a block loop keeps in registers (members could alias the ring).
  struct Running
  {
    Envelope in, out;
    int pos = 0;          // where the next input power goes in the delay ring, which it fills round and round
    int64_t written = 0;  // input powers written since the last Setup: older slots read as silence
  };

  double Frozen() noexcept;
  double Match(double inPower, double outPower, Running& running) noexcept;

  double mInAttack = 0.0, mInRelease = 0.0;
  double mOutAttack = 0.0, mOutRelease = 0.0;
  Running mRunning;

  std::vector<double> mRing; // the input power of the last samples, read mLength samples late
  int mLength = 0;

  std::atomic<int> mMode{kLoudnessMatchOff};
  // Linear; the reader converts it to dB, which keeps logarithms off the audio path.
  std::atomic<double> mLastGain{1.0};
  std::atomic<double> mFrozenGainDb{0.0};
  double mLimitDb = kDefaultLimitDb;
  double mMinGain = 0.0, mMaxGain = 0.0; // the limit as linear gains
  double mCoef = 0.0;

  // The audio thread turns the frozen gain into a factor only when it changes.
  double mFrozenDbSeen = 0.0, mFrozenGain = 1.0;
};
