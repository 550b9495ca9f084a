#pragma once
// Planar multichannel sample sets (double throughout) and the helpers that allocate, clear, copy and free them.
// A set is an array of `channels` pointers, each to `frames` doubles; neither count is stored with the set, so
// every call takes them. `ChannelBufferSet` is the owning form that remembers both counts.

#include <cstddef>

// Allocates `channels` arrays of `frames` doubles (not cleared). Throws std::bad_alloc on failure, leaking nothing.
// Not real-time safe.
double** AllocChannelBuffers(size_t frames, int channels);

// Sets `frames` samples of each of the `channels` arrays to 0. Real-time safe.
void ZeroChannelBuffers(double** bufs, size_t frames, int channels) noexcept;

// Copies `frames` samples of each channel from src[ch] to dst[ch] + dstOffset; a channel whose source or
// destination pointer is null is skipped, and null arrays are ignored. Real-time safe.
void CopyChannelBuffers(const double* const* src, double* const* dst, size_t frames, int channels,
                        size_t dstOffset) noexcept;

// The same for one channel; does nothing when either pointer is null. Real-time safe.
void CopyChannelBuffer(const double* src, double* dst, size_t frames, size_t dstOffset) noexcept;

// Frees a set made by AllocChannelBuffers with the same channel count; null is allowed.
void FreeChannelBuffers(double** bufs, int channels) noexcept;

// An owned array of doubles allocated with new[]. FreeArray releases it and leaves the holder empty, so calling
// it twice (or on an empty holder) is safe. Not copyable; movable.
class OwnedArray
{
public:
  OwnedArray() = default;
  explicit OwnedArray(double* adopted) noexcept : mData(adopted) {}
  ~OwnedArray() { FreeArray(); }
  OwnedArray(const OwnedArray&) = delete;
  OwnedArray& operator=(const OwnedArray&) = delete;
  OwnedArray(OwnedArray&& other) noexcept : mData(other.mData) { other.mData = nullptr; }
  OwnedArray& operator=(OwnedArray&& other) noexcept;

  // Frees the held array (if any) and takes ownership of `adopted` (allocated with new[]).
  void Reset(double* adopted = nullptr) noexcept;
  // Frees the held array and allocates `count` doubles, cleared to 0. Throws std::bad_alloc (holder left empty).
  double* Allocate(size_t count);
  void FreeArray() noexcept;

  double* Get() const noexcept { return mData; }
  double& operator[](size_t i) const noexcept { return mData[i]; }
  explicit operator bool() const noexcept { return mData != nullptr; }

private:
  double* mData = nullptr;
};

inline void FreeArray(OwnedArray& holder) noexcept
{
  holder.FreeArray();
}

// An owning channel set that remembers its channel and frame counts, so it frees exactly what it allocated.
class ChannelBufferSet
{
public:
  ChannelBufferSet() = default;
  ChannelBufferSet(size_t frames, int channels) { Allocate(frames, channels); }
  ~ChannelBufferSet() { Free(); }
  ChannelBufferSet(const ChannelBufferSet&) = delete;
  ChannelBufferSet& operator=(const ChannelBufferSet&) = delete;
  ChannelBufferSet(ChannelBufferSet&& other) noexcept;
  ChannelBufferSet& operator=(ChannelBufferSet&& other) noexcept;

  // Replaces the set with `channels` x `frames` samples cleared to 0. Throws std::bad_alloc, leaving the set empty.
  // Not real-time safe.
  void Allocate(size_t frames, int channels);
  void Free() noexcept;
  void Zero() noexcept { ZeroChannelBuffers(mBufs, mFrames, mChannels); }

  double** Get() const noexcept { return mBufs; }
  double* operator[](int ch) const noexcept { return mBufs[ch]; }
  int GetNumChannels() const noexcept { return mChannels; }
  size_t GetNumFrames() const noexcept { return mFrames; }

private:
  double** mBufs = nullptr;
  size_t mFrames = 0;
  int mChannels = 0;
};
