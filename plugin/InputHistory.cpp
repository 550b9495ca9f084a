/*
 * Keeps two channels in rings that share one write count. Append copies in wrapped chunks and then
 * publishes the new total. Read copies from the same positions, refuses frames not yet published
 * or already beyond the margin, and checks afterwards that the writer has not lapped the ring.
 */
#include "plugin/InputHistory.h"

#include <algorithm>
#include <cstring>

void CInputHistory::Allocate(int capacityFrames)
{
  for (std::vector<double>& ring : mRing)
    ring.assign(static_cast<size_t>(std::max(capacityFrames, 1)), 0.0);
  mWritten.store(0, std::memory_order_release);
}

void CInputHistory::Clear() noexcept
{
  mWritten.store(0, std::memory_order_release);
}

void CInputHistory::Append(const double* left, const double* right, int n) noexcept
{
  const int64_t capacity = GetCapacity();
  int64_t written = mWritten.load(std::memory_order_relaxed);
  (void)mReads.load(std::memory_order_acquire);
  const double* channels[2] = {left, right};
  for (int done = 0; done < n;)
  {
    const int pos = static_cast<int>(written % capacity);
    // The copy splits at the ring's end: with capacity 8, written 6 and n 5, two frames go to
    // positions 6 and 7, then three to positions 0 to 2.
    const int m = static_cast<int>(std::min<int64_t>(n - done, capacity - pos));
    for (int c = 0; c < 2; ++c)
      std::memcpy(mRing[c].data() + pos, channels[c] + done, sizeof(double) * static_cast<size_t>(m));
    done += m;
    written += m;
  }
  mWritten.store(written, std::memory_order_release);
}

int64_t CInputHistory::GetOldestReadable() const noexcept
{
  const int64_t written = GetWritten();
  // With capacity 262144 and 300000 frames written, frames from 54240 on may be read.
  return std::max<int64_t>(0, written - (GetCapacity() - kReadMarginFrames));
}

bool CInputHistory::Read(int64_t from, int n, double* left, double* right) const noexcept
{
  const int64_t capacity = GetCapacity();
  if (n <= 0) return true;
  if (from < GetOldestReadable() || from + n > GetWritten()) return false;
  double* channels[2] = {left, right};
  for (int done = 0; done < n;)
  {
    const int pos = static_cast<int>((from + done) % capacity);
    const int m = static_cast<int>(std::min<int64_t>(n - done, capacity - pos));
    for (int c = 0; c < 2; ++c)
      std::memcpy(channels[c] + done, mRing[c].data() + pos, sizeof(double) * static_cast<size_t>(m));
    done += m;
  }
  // This release pairs with Append's acquire load, so the copy happens before later overwrites.
  mReads.fetch_add(1, std::memory_order_release);
  // The writer may have lapped the ring while the copy ran: then part of it is newer input.
  return from >= GetWritten() - capacity;
}
