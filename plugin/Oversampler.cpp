#include "plugin/Oversampler.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{

constexpr size_t kAlignment = 64;
constexpr int kNumFactors = 9; // 1, 2, 4 ... 256

} // namespace

int OSFactorFromMode(int mode) noexcept
{
  return mode >= 0 && mode <= 8 ? 1 << mode : 1;
}

void COversampler::AlignedFree::operator()(double* p) const noexcept
{
  std::free(p);
}

COversampler::AlignedBuffer COversampler::AllocAligned(int count)
{
  const size_t bytes =
      (sizeof(double) * static_cast<size_t>(std::max(count, 1)) + kAlignment - 1) / kAlignment * kAlignment;
  void* p = std::aligned_alloc(kAlignment, bytes);
  if (!p) throw std::bad_alloc();
  std::memset(p, 0, bytes);
  return AlignedBuffer(static_cast<double*>(p));
}

int COversampler::FactorIndex(int factor) noexcept
{
  for (int i = 0; i < kNumFactors; ++i)
    if (factor == 1 << i) return i;
  return -1;
}

void COversampler::Init(int factor, int maxFactor, double sampleRate, int blockSize, int numInputs, int numOutputs,
                        int numWork)
{
  if (maxFactor > kMaxFactorLimit) return;
  if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return;
  if (blockSize != mBlockSize || std::trunc(sampleRate) != std::trunc(mSampleRate))
    Rebuild(maxFactor, sampleRate, blockSize, numInputs, numOutputs, numWork);
  SetFactor(factor);
}

void COversampler::Rebuild(int maxFactor, double sampleRate, int blockSize, int numInputs, int numOutputs, int numWork)
{
  for (int i = 0; i < kNumFactors; ++i)
  {
    mUp[i].clear();
    mDown[i].clear();
  }
  mCurrentUp = mCurrentDown = nullptr;
  // Should an allocation fail below, nothing is selected and the next Init builds again.
  mFactor = -1;
  mBlockSize = -1;
  mInputBuffers.clear();
  mOutputBuffers.clear();

  mMaxFactor = std::max(maxFactor, 1);
  mSampleRate = sampleRate;
  mNumInputs = std::max(numInputs, 0);
  mNumOutputs = std::max(numOutputs, 0);
  mNumWork = numWork;
  mUpInputLength = blockSize;
  mDownInputLength = mMaxFactor * blockSize;
  const int upLen = std::max(mUpInputLength, 1);
  const int downLen = std::max(mDownInputLength, 1);
  // The steeper band at 44.1 kHz keeps the pass band up to 21.4 kHz; above it 10 % still passes beyond 21.6 kHz.
  mTransBand = sampleRate > 44100.0 ? 10.0 : 3.0;

  // Only the factors up to the maximum are built: the others can never be selected.
  for (int c = 0; c < mNumInputs; ++c)
  {
    mInputBuffers.push_back(AllocAligned(upLen));
    for (int i = 0; i < kNumFactors && (1 << i) <= mMaxFactor; ++i)
    {
      const double k = 1 << i;
      mUp[i].push_back(std::make_unique<r8b::CDSPResampler24_44k>(sampleRate, k * sampleRate, upLen, mTransBand,
                                                                  kAttenuationDb, r8b::fprLinearPhase));
      mUp[i].back()->clear();
    }
  }
  for (int c = 0; c < mNumOutputs; ++c)
  {
    mOutputBuffers.push_back(AllocAligned(downLen));
    for (int i = 0; i < kNumFactors && (1 << i) <= mMaxFactor; ++i)
    {
      const double k = 1 << i;
      mDown[i].push_back(std::make_unique<r8b::CDSPResampler24_44k>(k * sampleRate, sampleRate, downLen, mTransBand,
                                                                    kAttenuationDb, r8b::fprLinearPhase));
      mDown[i].back()->clear();
    }
  }
  mInputPtrs.assign(mNumInputs, nullptr);
  mOutputPtrs.assign(mNumOutputs, nullptr);
  for (int c = 0; c < mNumInputs; ++c)
    mInputPtrs[c] = mInputBuffers[c].get();
  for (int c = 0; c < mNumOutputs; ++c)
    mOutputPtrs[c] = mOutputBuffers[c].get();
  mUpsampled.assign(mNumInputs, nullptr);
  mDownsampled.assign(mNumOutputs, nullptr);

  mLatency.fill(0);
  for (int i = 1; i < kNumFactors && (1 << i) <= mMaxFactor; ++i)
    mLatency[i] = MeasureLatency(i);

  mCurrentUp = &mUp[0];
  mCurrentDown = &mDown[0];
  mBlockSize = blockSize;
  ++mBuildCount;
}

int COversampler::MeasureLatency(int index)
{
  // The delay each resampler swallows, counted as the calls that return nothing while it is fed one sample at a
  // time. The round trip is the up-sampler's count in host samples plus the down-sampler's count in samples at
  // the higher rate, in whole host samples: a host sample's worth of up-sampled samples is there at once.
  const int k = 1 << index;
  std::unique_ptr<r8b::CDSPResampler24_44k> upProbe, downProbe;
  r8b::CDSPResampler24_44k* up = mUp[index].empty() ? nullptr : mUp[index][0].get();
  r8b::CDSPResampler24_44k* down = mDown[index].empty() ? nullptr : mDown[index][0].get();
  if (!up)
  {
    upProbe = std::make_unique<r8b::CDSPResampler24_44k>(mSampleRate, k * mSampleRate, 1, mTransBand, kAttenuationDb,
                                                         r8b::fprLinearPhase);
    up = upProbe.get();
  }
  if (!down)
  {
    downProbe = std::make_unique<r8b::CDSPResampler24_44k>(k * mSampleRate, mSampleRate, 1, mTransBand, kAttenuationDb,
                                                           r8b::fprLinearPhase);
    down = downProbe.get();
  }
  auto silentCalls = [](r8b::CDSPResampler24_44k& rs)
  {
    const double zero = 0.0;
    double* out = nullptr;
    int count = 0;
    // The bound only stops a resampler that never answers; ours answer after at most a few thousand samples.
    while (count < (1 << 22) && rs.process(&zero, 1, out) == 0)
      ++count;
    rs.clear();
    return count;
  };
  const int upCount = silentCalls(*up);
  const int downCount = silentCalls(*down);
  return upCount + downCount / k;
}

void COversampler::SetFactor(int factor) noexcept
{
  if (factor > mMaxFactor) return;
  int index = FactorIndex(factor);
  if (index < 0 || mUp[index].size() + mDown[index].size() == 0)
  {
    // Not a power of two (or not built): no resampling at all, and reported as such.
    index = 0;
    factor = 1;
  }
  if (factor == mFactor) return;
  mFactor = factor;
  mCurrentUp = &mUp[index];
  mCurrentDown = &mDown[index];
  for (int i = 0; i < kNumFactors; ++i)
  {
    for (auto& rs : mUp[i])
      rs->clear();
    for (auto& rs : mDown[i])
      rs->clear();
  }
}

r8b::CDSPResampler24_44k* COversampler::GetUpsampler(int channel) noexcept
{
  if (!mCurrentUp || channel < 0 || channel >= static_cast<int>(mCurrentUp->size())) return nullptr;
  return (*mCurrentUp)[channel].get();
}

r8b::CDSPResampler24_44k* COversampler::GetDownsampler(int channel) noexcept
{
  if (!mCurrentDown || channel < 0 || channel >= static_cast<int>(mCurrentDown->size())) return nullptr;
  return (*mCurrentDown)[channel].get();
}

int COversampler::Upsample(const double* const* in, int n, int numIn) noexcept
{
  // A block longer than the buffers is refused rather than written past them; the caller then outputs silence.
  if (n <= 0 || n > mUpInputLength || !mCurrentUp) return 0;
  const int channels = std::min(numIn, static_cast<int>(mCurrentUp->size()));
  int m = 0;
  for (int c = 0; c < channels; ++c)
  {
    std::memcpy(mInputPtrs[c], in[c], sizeof(double) * n);
    double* out = nullptr;
    m = (*mCurrentUp)[c]->process(mInputPtrs[c], n, out);
    mUpsampled[c] = out;
  }
  return m;
}

int COversampler::Downsample(int m, int numOut) noexcept
{
  if (m <= 0 || m > mDownInputLength || !mCurrentDown) return 0;
  const int channels = std::min(numOut, static_cast<int>(mCurrentDown->size()));
  int n = 0;
  for (int c = 0; c < channels; ++c)
  {
    double* out = nullptr;
    n = (*mCurrentDown)[c]->process(mOutputPtrs[c], m, out);
    mDownsampled[c] = out;
  }
  return n;
}

int COversampler::GetLatency(int factor) const noexcept
{
  const int index = FactorIndex(factor);
  return index < 0 ? 0 : mLatency[index];
}

int CalcTotalLatency(const COversampler& oversampler, int osMode, int filterMode, int firLatency) noexcept
{
  // The measured round trip is exact for every built factor, so no factor needs a correction here.
  int latency = oversampler.GetCurrentLatency();
  const int f = OSFactorFromMode(osMode);
  if (filterMode > 0) latency += std::max(firLatency, 0) / f;
  return latency;
}
