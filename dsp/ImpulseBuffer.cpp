/*
 * Keeps one or two channels of double samples in heap buffers sized in bytes. Every length change
 * goes through ResizeChannel, which zero-fills any grown tail. A failed allocation empties both
 * channels, so channels are never left at different lengths.
 */
#include "dsp/ImpulseBuffer.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
// Buffer sizes are int byte counts, so frames are capped at INT_MAX / 8 to keep frames *
// sizeof(double) from overflowing.
constexpr int kMaxFrames = INT_MAX / static_cast<int>(sizeof(double));

// Resizes a channel to frames samples, zeroing the new ones. False when the allocation failed.
bool ResizeChannel(CHeapBuffer& buffer, int frames) noexcept
{
  const int oldFrames = buffer.GetSize() / static_cast<int>(sizeof(double));
  const int bytes = frames * static_cast<int>(sizeof(double));
  buffer.Resize(bytes);
  // A failed Resize shows up only as a size that differs from the request.
  if (buffer.GetSize() != bytes) return false;
  if (frames > oldFrames)
    std::memset(buffer.GetAs<double>() + oldFrames, 0, static_cast<size_t>(frames - oldFrames) * sizeof(double));
  return true;
}
} // namespace

void CImpulseBuffer::SetNumChannels(int n) noexcept
{
  n = std::clamp(n, 1, kMaxChannels);
  if (n < mNumChannels)
  {
    for (int ch = n; ch < mNumChannels; ++ch)
      mSamples[ch].Resize(0);
    mNumChannels = n;
    return;
  }
  if (n == mNumChannels) return;

  // Channel 0's length sets the target, so growing brings every channel to it.
  const int frames = GetLength(0);
  for (int ch = 0; ch < n; ++ch)
  {
    if (!ResizeChannel(mSamples[ch], frames))
    {
      Empty();
      mNumChannels = n;
      return;
    }
  }
  // ch % mNumChannels uses the old count; going from 1 to 2 copies channel 0 into channel 1.
  for (int ch = mNumChannels; ch < n && frames > 0; ++ch)
    std::memcpy(mSamples[ch].Get(), mSamples[ch % mNumChannels].Get(), static_cast<size_t>(frames) * sizeof(double));
  mNumChannels = n;
}

int CImpulseBuffer::SetLength(int frames) noexcept
{
  frames = std::clamp(frames, 0, kMaxFrames);
  for (int ch = 0; ch < mNumChannels; ++ch)
  {
    if (!ResizeChannel(mSamples[ch], frames))
    {
      Empty();
      return 0;
    }
  }
  return GetLength(0);
}

int CImpulseBuffer::GetLength(int ch) const noexcept
{
  if (ch < 0 || ch >= mNumChannels) return 0;
  return mSamples[ch].GetSize() / static_cast<int>(sizeof(double));
}

double* CImpulseBuffer::GetSamples(int ch) noexcept
{
  return (ch >= 0 && ch < mNumChannels) ? mSamples[ch].GetAs<double>() : nullptr;
}

const double* CImpulseBuffer::GetSamples(int ch) const noexcept
{
  return (ch >= 0 && ch < mNumChannels) ? mSamples[ch].GetAs<double>() : nullptr;
}

void CImpulseBuffer::Empty() noexcept
{
  for (auto& channel : mSamples)
    channel.Resize(0);
}
