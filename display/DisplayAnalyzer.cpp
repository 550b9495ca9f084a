#include "display/DisplayAnalyzer.h"

#include "display/AnalyzerBins.h"
#include "dsp/Fft.h"
#include "dsp/Window.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace
{
constexpr bool IsPowerOfTwo(int n)
{
  return n > 0 && (n & (n - 1)) == 0;
}

// out = in x window, n samples: the window applied while the history is gathered, in one pass over the samples.
void Windowed(const float* __restrict in, const float* __restrict window, int n, float* __restrict out)
{
  for (int i = 0; i < n; ++i)
    out[i] = in[i] * window[i];
}
} // namespace

float CDisplayAnalyzer::GainForFftSize(int fftSize)
{
  switch (fftSize)
  {
  case 2048:
    return std::exp(0.8059048f);
  case 4096:
    return std::exp(1.1512926f);
  case 8192:
    return std::exp(1.4966803f);
  case 16384:
    return std::exp(1.8420681f);
  case 32768:
    return std::exp(2.1874559f);
  default:
    return std::exp(0.46051702f);
  }
}

void CDisplayAnalyzer::Init(int channels, int blockSize, int fftSize)
{
  if (channels == mNumChannels && blockSize == mBlockSize && fftSize == mFftSize) return;
  // The history must hold at least one block and cover the window exactly.
  const bool valid = channels > 0 && IsPowerOfTwo(blockSize) && IsPowerOfTwo(fftSize) && 2 * fftSize >= blockSize;
  assert(valid);
  if (!valid) return;
  FreeBuffers();
  mNumChannels = channels;
  mBlockSize = blockSize;
  mFftSize = fftSize;
  mWindowLength = 2 * fftSize;
  mNumBlocks = 2 * fftSize / blockSize;

  mChannelEnabled.assign(static_cast<size_t>(channels), false);
  mSilentBlocks.assign(static_cast<size_t>(channels), 0);
  mAtRest.assign(static_cast<size_t>(channels), false);
  mHistory.assign(static_cast<size_t>(mNumBlocks),
                  std::vector<std::vector<float>>(static_cast<size_t>(channels),
                                                  std::vector<float>(static_cast<size_t>(blockSize), 0.f)));
  mBlockOrder.resize(static_cast<size_t>(mNumBlocks));
  for (int b = 0; b < mNumBlocks; ++b)
    mBlockOrder[static_cast<size_t>(b)] = b;
  mWindow.assign(static_cast<size_t>(mWindowLength), 0.f);
  mFftBuffer.assign(static_cast<size_t>(mWindowLength) + 2, 0.f);
  mSmoothed.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(fftSize), 0.f));
  mMaxHold.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(fftSize), 0.f));

  Reset();
  MakeWindowF(mWindow.data(), mWindowLength, WindowType::FlatTop, true);
  mGain = GainForFftSize(fftSize);
  UpdateBallistics();
}

void CDisplayAnalyzer::Reset()
{
  for (int c = 0; c < mNumChannels; ++c)
    ResetChannel(c);
}

void CDisplayAnalyzer::ResetChannel(int channel)
{
  if (channel < 0 || channel >= mNumChannels) return;
  const auto c = static_cast<size_t>(channel);
  for (auto& block : mHistory)
    std::fill(block[c].begin(), block[c].end(), 0.f);
  std::fill(mSmoothed[c].begin(), mSmoothed[c].end(), 0.f);
  std::fill(mMaxHold[c].begin(), mMaxHold[c].end(), 0.f);
  mSilentBlocks[c] = mNumBlocks;
  mAtRest[c] = false;
}

void CDisplayAnalyzer::UpdateBallistics()
{
  double k = 1.0;
  switch (mBlockSize)
  {
  case 512:
    k = 1.0;
    break;
  case 1024:
    k = 0.5;
    break;
  case 2048:
    k = 0.25;
    break;
  case 4096:
    k = 0.125;
    break;
  case 8192:
    k = 0.0625;
    break;
  default:
    k = 1.0;
    break;
  }
  const double r = static_cast<double>(mSampleRate) * 0.02 * k;
  // A time of 0 means "follow at once"; a rate that is not positive cannot give a coefficient below 1, which would
  // make the smoothing diverge, so it follows at once as well.
  auto coef = [r](float ms) -> float
  {
    if (!(ms > 0.f) || !(r > 0.0) || !std::isfinite(r)) return 0.f;
    return static_cast<float>(std::pow(10.0, -1.0 / ((static_cast<double>(ms) / 1000.0) * r)));
  };
  mAttackCoef = coef(mAttackMs);
  mReleaseCoef = coef(mReleaseMs);
  // Where silence comes to rest depends on the coefficients.
  std::fill(mAtRest.begin(), mAtRest.end(), false);
}

float* CDisplayAnalyzer::NewestBlock(int channel) const
{
  if (mBlockOrder.empty() || channel < 0 || channel >= mNumChannels) return nullptr;
  auto& block = const_cast<std::vector<std::vector<float>>&>(mHistory[static_cast<size_t>(mBlockOrder.back())]);
  return block[static_cast<size_t>(channel)].data();
}

void CDisplayAnalyzer::ProcessFrame()
{
  if (mNumBlocks <= 0) return;
  const auto& newest = mHistory[static_cast<size_t>(mBlockOrder.back())];
  for (int ch = 0; ch < mNumChannels; ++ch)
  {
    const auto c = static_cast<size_t>(ch);
    // Hidden channels are counted too: one shown again without a reset is judged by what its history holds.
    const bool newestSilent = std::all_of(newest[c].begin(), newest[c].end(), [](float x) { return x == 0.f; });
    mSilentBlocks[c] = newestSilent ? std::min(mSilentBlocks[c] + 1, mNumBlocks) : 0;
    if (!mChannelEnabled[c]) continue;
    if (mSilentBlocks[c] == mNumBlocks)
    {
      // A silent window needs no transform. Once one has changed nothing, the next would change nothing either: an
      // editor left open on a silent track does no work for its analyser, once the spectrum has fallen (which with
      // smoothing ends a few units of the last place above FLT_MIN, not at it).
      if (!mAtRest[c])
        mAtRest[c] =
            !UpdateAnalyzerBinsSilent(mFftSize, mAttackCoef, mReleaseCoef, mSmoothed[c].data(), mMaxHold[c].data());
      continue;
    }
    mAtRest[c] = false;
    float* buf = mFftBuffer.data();
    for (int b = 0; b < mNumBlocks; ++b)
    {
      const auto offset = static_cast<size_t>(b) * static_cast<size_t>(mBlockSize);
      Windowed(mHistory[static_cast<size_t>(mBlockOrder[static_cast<size_t>(b)])][c].data(), mWindow.data() + offset,
               mBlockSize, buf + offset);
    }
    buf[mWindowLength] = 0.f;
    buf[mWindowLength + 1] = 0.f;
    RealFft(buf, mWindowLength, 1);
    UpdateAnalyzerBins(buf, mFftSize, mGain, mAttackCoef, mReleaseCoef, mSmoothed[c].data(), mMaxHold[c].data());
  }
  std::rotate(mBlockOrder.begin(), mBlockOrder.begin() + 1, mBlockOrder.end());
  mNewFrame = true;
}

void CDisplayAnalyzer::FreeBuffers()
{
  std::vector<bool>().swap(mChannelEnabled);
  std::vector<int>().swap(mSilentBlocks);
  std::vector<bool>().swap(mAtRest);
  std::vector<std::vector<std::vector<float>>>().swap(mHistory);
  std::vector<int>().swap(mBlockOrder);
  std::vector<float>().swap(mWindow);
  std::vector<float>().swap(mFftBuffer);
  std::vector<std::vector<float>>().swap(mSmoothed);
  std::vector<std::vector<float>>().swap(mMaxHold);
  mNumChannels = mNumBlocks = mBlockSize = mWindowLength = mFftSize = 0;
}
