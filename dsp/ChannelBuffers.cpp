/*
 * Allocates planar double channel sets as a pointer array of per-channel new[] arrays, and frees,
 * clears and copies them given the same counts. OwnedArray and ChannelBufferSet own such memory.
 * Each frees before it reallocates, so a throw leaves it empty, and each move leaves null in the
 * source.
 */
#include "dsp/ChannelBuffers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

double** AllocChannelBuffers(size_t frames, int channels)
{
  if (channels <= 0) return nullptr;
  // Value-initialised, so every pointer is null until its channel is allocated; the catch below
  // relies on that.
  auto** bufs = new double*[static_cast<size_t>(channels)]();
  try
  {
    for (int ch = 0; ch < channels; ++ch)
      bufs[ch] = new double[frames > 0 ? frames : 1];
  }
  catch (...)
  {
    FreeChannelBuffers(bufs, channels); // the pointers not yet allocated are null
    throw;
  }
  return bufs;
}

void ZeroChannelBuffers(double** bufs, size_t frames, int channels) noexcept
{
  if (!bufs || frames == 0) return;
  // A null channel pointer is skipped rather than cleared.
  for (int ch = 0; ch < channels; ++ch)
    if (bufs[ch]) std::memset(bufs[ch], 0, frames * sizeof(double));
}

void CopyChannelBuffers(const double* const* src, double* const* dst, size_t frames, int channels,
                        size_t dstOffset) noexcept
{
  if (!src || !dst) return;
  for (int ch = 0; ch < channels; ++ch)
    CopyChannelBuffer(src[ch], dst[ch], frames, dstOffset);
}

void CopyChannelBuffer(const double* src, double* dst, size_t frames, size_t dstOffset) noexcept
{
  if (!src || !dst || frames == 0) return;
  // memmove: a caller may shift samples within one array.
  std::memmove(dst + dstOffset, src, frames * sizeof(double));
}

void FreeChannelBuffers(double** bufs, int channels) noexcept
{
  if (!bufs) return;
  for (int ch = 0; ch < channels; ++ch)
    delete[] bufs[ch];
  // Each channel array is freed before the pointer array that holds them; null entries are
  // harmless with delete[].
  delete[] bufs;
}

OwnedArray& OwnedArray::operator=(OwnedArray&& other) noexcept
{
  if (this != &other)
  {
    FreeArray();
    mData = std::exchange(other.mData, nullptr);
  }
  return *this;
}

void OwnedArray::Reset(double* adopted) noexcept
{
  // Adopting the array already held must not free it.
  if (adopted == mData) return;
  FreeArray();
  mData = adopted;
}

double* OwnedArray::Allocate(size_t count)
{
  FreeArray();
  // The trailing () clears the array; a zero count still gets one element so Get stays non-null.
  mData = new double[count > 0 ? count : 1]();
  return mData;
}

void OwnedArray::FreeArray() noexcept
{
  delete[] mData;
  mData = nullptr;
}

ChannelBufferSet::ChannelBufferSet(ChannelBufferSet&& other) noexcept
    : mBufs(std::exchange(other.mBufs, nullptr)), mFrames(std::exchange(other.mFrames, 0)),
      mChannels(std::exchange(other.mChannels, 0))
{
}

ChannelBufferSet& ChannelBufferSet::operator=(ChannelBufferSet&& other) noexcept
{
  if (this != &other)
  {
    Free();
    mBufs = std::exchange(other.mBufs, nullptr);
    mFrames = std::exchange(other.mFrames, 0);
    mChannels = std::exchange(other.mChannels, 0);
  }
  return *this;
}

void ChannelBufferSet::Allocate(size_t frames, int channels)
{
  Free();
  double** bufs = AllocChannelBuffers(frames, channels);
  mBufs = bufs;
  mFrames = frames;
  // No channels yields a null set, recorded as zero channels so that Free and Zero loop over
  // nothing.
  mChannels = bufs ? channels : 0;
  Zero();
}

void ChannelBufferSet::Free() noexcept
{
  FreeChannelBuffers(mBufs, mChannels);
  mBufs = nullptr;
  mFrames = 0;
  mChannels = 0;
}
