#pragma once

#include <atomic>
#include <vector>

// A lock-free queue for one producer thread and one consumer thread. Of its N slots N - 1 are usable: a push fails
// when (write + 1) mod N equals read. Push and Pop are real-time safe; Resize is not and must not overlap them.
template <typename T>
class IPlugQueue
{
public:
  explicit IPlugQueue(int size) { Resize(size); }
  IPlugQueue(const IPlugQueue&) = delete;
  IPlugQueue& operator=(const IPlugQueue&) = delete;

  void Resize(int size)
  {
    mSlots.assign(static_cast<size_t>(size > 1 ? size : 2), T{});
    mWriteIdx.store(0, std::memory_order_relaxed);
    mReadIdx.store(0, std::memory_order_relaxed);
  }

  // Producer thread only. False when full.
  bool Push(const T& item)
  {
    const int write = mWriteIdx.load(std::memory_order_relaxed);
    const int next = Next(write);
    if (next == mReadIdx.load(std::memory_order_acquire))
      return false;
    mSlots[static_cast<size_t>(write)] = item;
    mWriteIdx.store(next, std::memory_order_release);
    return true;
  }

  // Consumer thread only: takes the oldest item. False when empty.
  bool Pop(T& item)
  {
    const int read = mReadIdx.load(std::memory_order_relaxed);
    if (read == mWriteIdx.load(std::memory_order_acquire))
      return false;
    item = mSlots[static_cast<size_t>(read)];
    mReadIdx.store(Next(read), std::memory_order_release);
    return true;
  }

  // Either thread; a snapshot.
  int ElementsAvailable() const
  {
    const int n = static_cast<int>(mSlots.size());
    return (mWriteIdx.load(std::memory_order_acquire) - mReadIdx.load(std::memory_order_acquire) + n) % n;
  }
  int Capacity() const { return static_cast<int>(mSlots.size()) - 1; }

private:
  int Next(int idx) const { return idx + 1 == static_cast<int>(mSlots.size()) ? 0 : idx + 1; }

  std::vector<T> mSlots;
  std::atomic<int> mWriteIdx{0};
  std::atomic<int> mReadIdx{0};
};
