#pragma once

// The impulse (FIR kernel) that a convolution engine loads: one or two channels of double samples.

#include "platform/iplug/HeapBuffer.h"

// One thread at a time; not for the audio thread (both setters allocate).
class CImpulseBuffer
{
public:
  static constexpr int kMaxChannels = 2;

  // Channel count 1-2. Growing brings every channel to channel 0's length and fills each new channel with a copy
  // of the existing ones in turn; shrinking to 1 empties the second channel. A failed allocation empties both.
  void SetNumChannels(int n) noexcept;

  // Sets every channel to frames samples (negative counts as 0), new samples 0. Returns channel 0's length, or 0
  // after a failed allocation, which empties both channels.
  int SetLength(int frames) noexcept;

  int GetNumChannels() const noexcept { return mNumChannels; }

  // Samples of channel ch (0-1), or 0 frames / null when it is empty or out of range.
  int GetLength(int ch = 0) const noexcept;
  double* GetSamples(int ch) noexcept;
  const double* GetSamples(int ch) const noexcept;

  // Informational only; the engine does not read it.
  double mSampleRate = 44100.0;

private:
  void Empty() noexcept;

  CHeapBuffer mSamples[kMaxChannels];
  int mNumChannels = 1;
};
