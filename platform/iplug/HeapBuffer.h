#pragma once

// The framework's growable heap buffer: an untyped block of bytes that grows on demand and keeps its old
// contents. Callers check GetSize() after a resize: a failed allocation leaves the old data and the old size.

#include <cstdlib>
#include <cstring>
#include <utility>

namespace detail
{
// The default allocator: the C heap, so that a grown buffer keeps its contents through realloc.
struct HeapBufferMalloc
{
  static void* Reallocate(void* p, size_t bytes) noexcept { return std::realloc(p, bytes); }
  static void Free(void* p) noexcept { std::free(p); }
};
} // namespace detail

// Any thread; one thread at a time per buffer. Resize allocates unless the size fits the capacity already held.
template <class Allocator = detail::HeapBufferMalloc> class CHeapBufferT
{
public:
  CHeapBufferT() = default;
  ~CHeapBufferT() { Allocator::Free(mData); }

  CHeapBufferT(const CHeapBufferT&) = delete;
  CHeapBufferT& operator=(const CHeapBufferT&) = delete;

  CHeapBufferT(CHeapBufferT&& other) noexcept
      : mData(std::exchange(other.mData, nullptr)), mSize(std::exchange(other.mSize, 0)),
        mCapacity(std::exchange(other.mCapacity, 0))
  {
  }

  CHeapBufferT& operator=(CHeapBufferT&& other) noexcept
  {
    if (this != &other)
    {
      Allocator::Free(mData);
      mData = std::exchange(other.mData, nullptr);
      mSize = std::exchange(other.mSize, 0);
      mCapacity = std::exchange(other.mCapacity, 0);
    }
    return *this;
  }

  // The data, or null while the size is 0.
  void* Get() const noexcept { return mSize > 0 ? mData : nullptr; }
  template <class T> T* GetAs() const noexcept { return static_cast<T*>(Get()); }

  // Size in bytes.
  int GetSize() const noexcept { return mSize; }

  // Sets the size to bytes (negative counts as 0) and returns the data, null at size 0. Growing keeps the old
  // contents; new bytes are unspecified. allowShrink lets the buffer give memory back when it becomes smaller;
  // otherwise the capacity stays for the next growth. When the allocation fails the old data and size stay and
  // the old data is returned, so a caller compares GetSize() with what it asked for.
  void* Resize(int bytes, bool allowShrink = true) noexcept
  {
    if (bytes < 0) bytes = 0;
    if (bytes == 0)
    {
      if (allowShrink)
      {
        Allocator::Free(mData);
        mData = nullptr;
        mCapacity = 0;
      }
      mSize = 0;
      return nullptr;
    }
    if (bytes > mCapacity)
    {
      void* grown = Allocator::Reallocate(mData, static_cast<size_t>(bytes));
      if (!grown) return Get();
      mData = grown;
      mCapacity = bytes;
    }
    else if (allowShrink && bytes < mCapacity / 2)
    {
      // Give memory back only when it is worth a copy; a failed shrink keeps the larger block.
      if (void* shrunk = Allocator::Reallocate(mData, static_cast<size_t>(bytes)))
      {
        mData = shrunk;
        mCapacity = bytes;
      }
    }
    mSize = bytes;
    return mData;
  }

  // Sets the size and zeroes all of it; returns false (and changes nothing) when the allocation fails.
  bool ResizeZeroed(int bytes, bool allowShrink = true) noexcept
  {
    Resize(bytes, allowShrink);
    if (mSize != (bytes < 0 ? 0 : bytes)) return false;
    if (mSize > 0) std::memset(mData, 0, static_cast<size_t>(mSize));
    return true;
  }

  void Swap(CHeapBufferT& other) noexcept
  {
    std::swap(mData, other.mData);
    std::swap(mSize, other.mSize);
    std::swap(mCapacity, other.mCapacity);
  }

private:
  void* mData = nullptr;
  int mSize = 0;
  int mCapacity = 0;
};

using CHeapBuffer = CHeapBufferT<>;
