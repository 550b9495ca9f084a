#pragma once

// Small parts of the audio engine: the latency delay lines, the band fades, the analyser packet and the preview
// filter. All of them allocate only in their set-up.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/Biquad.h"

// A ring delay of doubles: the output is the sample written `length` samples earlier; length 0 passes the input.
// The ring always keeps the last `capacity` inputs, so a new length reads the input that really came that long ago:
// the line neither falls silent nor repeats anything when a latency changes.
class DelayLine
{
public:
  // Set-up: allocates a zeroed ring of capacity (>= 1) samples; length = capacity.
  void Allocate(int capacity);
  int GetCapacity() const noexcept { return static_cast<int>(mRing.size()); }
  int GetLength() const noexcept { return mLength; }
  // Real-time safe, constant work: a new delay (clamped to 0..capacity) from the next sample on.
  void SetLength(int length) noexcept;
  // Silence, position 0; the length stays. Writes the whole ring: not for the audio thread of a long line.
  void Clear() noexcept;
  // Audio thread: one sample through the line.
  double Process(double x) noexcept
  {
    if (mLength <= 0)
      return x;
    double& slot = mRing[static_cast<size_t>(mPos)];
    const int capacity = GetCapacity();
    const int read = mPos - mLength;
    const double y = mRing[static_cast<size_t>(read < 0 ? read + capacity : read)];
    slot = x;
    if (++mPos >= capacity)
      mPos = 0;
    return y;
  }
  // Audio thread: n samples from in to out (out may equal in); the same as n calls of Process.
  void ProcessBlock(const double* in, double* out, int n) noexcept;

private:
  std::vector<double> mRing;
  int mLength = 0;
  int mPos = 0; // where the next input goes
};

// How many long pieces of work (a path's allocation, a FIR kernel render) the calling thread has done: the engine
// keeps them off the audio thread, and this is how that is shown.
inline int& LongWorkOnThisThread() noexcept
{
  thread_local int count = 0;
  return count;
}

// One step of a fade level towards its target. A level within 1e-12 of the target lands on it, so that settled
// fades stop changing (and never run into denormals); the block loops rely on that to skip settled fades.
inline double FadeStep(double level, double target, double coef) noexcept
{
  const double next = (level - target) * coef + target;
  return next - target < 1e-12 && next - target > -1e-12 ? target : next;
}

// The fade of one band between off (level 0) and on (level 1).
struct BandFade
{
  enum EState : int
  {
    kOff = 0,
    kOn,
    kFading
  };
  double coef = 0.0;
  double level = 0.0;
  EState state = kOff;
  static constexpr double kOffLevel = 0.0;
  static constexpr double kOnLevel = 1.0;
  double levelCopy = 0.0;

  // Level 0, state off, with the coefficient for a rate.
  void Restart(double coefficient) noexcept
  {
    coef = coefficient;
    level = 0.0;
    levelCopy = 0.0;
    state = kOff;
  }
  // One step of the level towards the target, and the state it gives.
  EState Step(bool on) noexcept
  {
    const double target = on ? kOnLevel : kOffLevel;
    level = FadeStep(level, target, coef);
    levelCopy = level;
    if (level - kOffLevel < 1e-4 && level - kOffLevel > -1e-4)
      state = kOff;
    else if (level - kOnLevel < 1e-4 && level - kOnLevel > -1e-4)
      state = kOn;
    else
      state = kFading;
    return state;
  }
};

// The band-audition filter: sections 0 and 2 on the left path, 1 and 3 on the right, all of one design.
struct PreviewFilter
{
  CPreviewSection sections[4];
  double shape = 0.5;
  double frequency = 10.0;
  double gain = 0.0;
  std::atomic<bool> active{false};
  uint64_t designSerial = 0; // counts the designs, so that every path running the filter follows each one

  // Under the process lock: designs all four sections at a rate.
  void Design(double sampleRate) noexcept
  {
    for (CPreviewSection& s : sections)
      s.Design(shape, frequency, gain, sampleRate);
    ++designSerial;
  }
  void Clear() noexcept
  {
    for (CPreviewSection& s : sections)
      s.ClearState();
  }
};
