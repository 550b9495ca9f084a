#pragma once

// The recent input of the band paths at the host rate, kept so that a path built for a new filter mode or
// oversampling factor can be primed with what it would have heard had it been on all along: its resamplers, IIR
// bands and convolutions then continue the signal instead of starting from silence.
//
// One writer (the audio thread) appends; one reader at a time (the thread building a path) copies from it without a
// lock. The writer publishes how much it has written after writing; a reader asks only for frames published and
// still inside the ring, and checks afterwards that the writer has not overwritten them meanwhile. Everything is
// allocated once, in Allocate.

#include <atomic>
#include <cstdint>
#include <vector>

class CInputHistory
{
public:
  // Set-up (no audio running): a silent ring of capacityFrames frames of two channels; nothing written yet.
  void Allocate(int capacityFrames);
  int GetCapacity() const noexcept { return static_cast<int>(mRing[0].size()); }

  // Where no block runs (under the process lock): forgets everything written, e.g. after a rate change.
  void Clear() noexcept;

  // Audio thread: appends n frames (right may equal left). Real-time safe.
  void Append(const double* left, const double* right, int n) noexcept;

  // Any thread: frames written since the last Clear.
  int64_t GetWritten() const noexcept { return mWritten.load(std::memory_order_acquire); }

  // The oldest frame a reader may still ask for: anything older may be overwritten before the copy ends. The margin
  // covers what the writer appends while a reader copies.
  int64_t GetOldestReadable() const noexcept;

  // The reader: copies frames [from, from + n) into left and right. False when they were not all written yet or
  // were (or may have been) overwritten while copying; the copy is then not to be used.
  bool Read(int64_t from, int n, double* left, double* right) const noexcept;

private:
  static constexpr int kReadMarginFrames = 16384;

  std::vector<double> mRing[2];
  std::atomic<int64_t> mWritten{0};
  // Bumped by the reader after each copy and looked at by the writer before it writes: it orders every copy before
  // the later writes over the same frames (the margin keeps those apart in time; this makes the order explicit).
  mutable std::atomic<uint64_t> mReads{0};
};
