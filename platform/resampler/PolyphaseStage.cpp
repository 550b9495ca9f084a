#include "platform/resampler/PolyphaseStage.h"

#include "platform/resampler/DotKernels.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace r8b
{
namespace
{

constexpr int RoundUp8(int n)
{
  return (n + 7) & ~7;
}

// Room for the history plus several blocks, so that the history is moved back to the front only now and then
// (once per block for long blocks, rarely for the one-sample calls of a latency measurement).
int HistoryCapacity(int len, int maxIn)
{
  return (len - 1) + 2 * std::max(maxIn, 4 * len);
}

} // namespace

void CUpStage2::Setup(const double* taps, int numTaps, int maxIn)
{
  assert(numTaps % 4 == 1); // 2 G + 1 with G even
  const int branchTaps = (numTaps + 1) / 2;
  mLen = RoundUp8(branchTaps);
  mBranch0.assign(mLen, 0.0);
  mBranch1.assign(mLen, 0.0);
  // Branch p holds h[2 q + p]; reversed so that output = branch . (the last mLen inputs, oldest first).
  for (int q = 0; q < mLen; ++q)
  {
    if (2 * q < numTaps) mBranch0[mLen - 1 - q] = taps[2 * q];
    if (2 * q + 1 < numTaps) mBranch1[mLen - 1 - q] = taps[2 * q + 1];
  }
  mHistory.assign(HistoryCapacity(mLen, std::max(maxIn, 1)), 0.0);
  mDelay = (numTaps - 1) / 4; // G / 2 inputs
  mKernels = &GetDotKernels();
  Clear();
}

void CUpStage2::Clear() noexcept
{
  std::fill(mHistory.begin(), mHistory.begin() + (mLen - 1), 0.0);
  mFill = mLen - 1;
  mSwallow = mDelay;
}

void CUpStage2::Append(const double* in, int n) noexcept
{
  if (mFill + n > static_cast<int>(mHistory.size()))
  {
    std::memmove(mHistory.data(), mHistory.data() + mFill - (mLen - 1), sizeof(double) * (mLen - 1));
    mFill = mLen - 1;
  }
  std::memcpy(mHistory.data() + mFill, in, sizeof(double) * n);
  mFill += n;
}

int CUpStage2::Process(const double* in, int n, double* out) noexcept
{
  if (n <= 0) return 0;
  Append(in, n);
  int first = mFill - n; // buffer index of the first new input
  const int skip = std::min(mSwallow, n);
  mSwallow -= skip;
  first += skip;
  const int count = mFill - first;
  const double* b0 = mBranch0.data();
  const double* b1 = mBranch1.data();
  const double* window = mHistory.data() + first - (mLen - 1);
  int i = 0;
  for (; i + 2 <= count; i += 2)
  {
    // Outputs of inputs i and i + 1: 2 i, 2 i + 1, 2 i + 2, 2 i + 3 come out as (b0, b1) at i, then at i + 1.
    double y[4];
    mKernels->dot2x2(window + i, b0, b1, mLen, y);
    out[2 * i] = y[0];
    out[2 * i + 1] = y[1];
    out[2 * i + 2] = y[2];
    out[2 * i + 3] = y[3];
  }
  if (i < count) mKernels->dot2(window + i, b0, b1, mLen, out + 2 * i);
  return 2 * count;
}

void CDownStage2::Setup(const double* taps, int numTaps, int maxIn)
{
  assert(numTaps % 4 == 1);
  mLen = RoundUp8(numTaps);
  mCoef.assign(mLen, 0.0);
  for (int i = 0; i < numTaps; ++i)
    mCoef[mLen - 1 - i] = taps[i];
  mHistory.assign(HistoryCapacity(mLen, std::max(maxIn, 1)), 0.0);
  mDelay = (numTaps - 1) / 2; // G inputs
  mKernels = &GetDotKernels();
  Clear();
}

void CDownStage2::Clear() noexcept
{
  std::fill(mHistory.begin(), mHistory.begin() + (mLen - 1), 0.0);
  mFill = mLen - 1;
  mToNext = mDelay + 1;
}

void CDownStage2::Append(const double* in, int n) noexcept
{
  if (mFill + n > static_cast<int>(mHistory.size()))
  {
    std::memmove(mHistory.data(), mHistory.data() + mFill - (mLen - 1), sizeof(double) * (mLen - 1));
    mFill = mLen - 1;
  }
  std::memcpy(mHistory.data() + mFill, in, sizeof(double) * n);
  mFill += n;
}

int CDownStage2::Process(const double* in, int n, double* out) noexcept
{
  if (n <= 0) return 0;
  Append(in, n);
  if (mToNext > n)
  {
    mToNext -= n;
    return 0;
  }
  // Kept inputs sit at buffer indices first, first + 2, ... up to the newest.
  const int first = mFill - n + mToNext - 1;
  const int count = (mFill - 1 - first) / 2 + 1;
  mToNext = 2 - (mFill - 1 - first) % 2;
  const double* c = mCoef.data();
  const double* window = mHistory.data() + first - (mLen - 1);
  int j = 0;
  for (; j + 4 <= count; j += 4)
    mKernels->dot4(window + 2 * j, 2, c, mLen, out + j);
  for (; j < count; ++j)
    out[j] = mKernels->dot(window + 2 * j, c, mLen);
  return count;
}

} // namespace r8b
