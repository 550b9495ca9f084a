#include "plugin/EngineTypes.h"

#include <algorithm>

void DelayLine::Allocate(int capacity)
{
  mRing.assign(static_cast<size_t>(std::max(capacity, 1)), 0.0);
  mLength = static_cast<int>(mRing.size());
  mPos = 0;
}

void DelayLine::SetLength(int length) noexcept { mLength = std::clamp(length, 0, GetCapacity()); }

void DelayLine::Clear() noexcept
{
  std::fill(mRing.begin(), mRing.end(), 0.0);
  mPos = 0;
}

void DelayLine::ProcessBlock(const double* in, double* out, int n) noexcept
{
  if (mLength <= 0)
  {
    if (out != in)
      std::copy(in, in + n, out);
    return;
  }
  // Runs that neither the write nor the read position wraps within. With length == capacity both are the same
  // slot: the stored sample is read before the new one replaces it.
  double* ring = mRing.data();
  const int capacity = GetCapacity();
  int read = mPos - mLength;
  if (read < 0)
    read += capacity;
  int i = 0;
  while (i < n)
  {
    const int run = std::min({n - i, capacity - mPos, capacity - read});
    for (int k = 0; k < run; ++k)
    {
      const double x = in[i + k];
      out[i + k] = ring[read + k];
      ring[mPos + k] = x;
    }
    i += run;
    mPos += run;
    read += run;
    if (mPos >= capacity)
      mPos = 0;
    if (read >= capacity)
      read = 0;
  }
}
