#include "plugin/EngineTypes.h"

#include <algorithm>

void DelayLine::Allocate(int capacity)
{
  mRing.assign(static_cast<size_t>(std::max(capacity, 1)), 0.0);
  mLength = static_cast<int>(mRing.size());
  mPos = 0;
}

void DelayLine::SetLength(int length) noexcept
{
  length = std::clamp(length, 0, GetCapacity());
  if (length == mLength)
    return;
  mLength = length;
  Clear();
}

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
  // Runs of samples up to the ring's end: swap each input sample with the stored one.
  double* ring = mRing.data();
  int i = 0;
  while (i < n)
  {
    const int run = std::min(n - i, mLength - mPos);
    double* slot = ring + mPos;
    for (int k = 0; k < run; ++k)
    {
      const double x = in[i + k];
      out[i + k] = slot[k];
      slot[k] = x;
    }
    i += run;
    mPos += run;
    if (mPos >= mLength)
      mPos = 0;
  }
}
