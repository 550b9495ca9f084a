#include "platform/resampler/CDSPResampler.h"

#include "platform/resampler/KaiserDesign.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace r8b
{
namespace
{

constexpr int kMaxFactor = 256;
// Kaiser's length estimate falls 0.5-1 dB short at these attenuations; the margin makes the requested figure a
// floor rather than an average.
constexpr double kAttenMarginDb = 2.0;
// The later stages of a cascade are short, so they get more: their residues then add little to the first
// stage's, and the whole chain still meets the requested attenuation.
constexpr double kLaterStageMarginDb = 8.0;

// The power of two that ratio (>= 1) equals, or 0.
int PowerOfTwoFactor(double ratio)
{
  for (int k = 1; k <= kMaxFactor; k *= 2)
    if (std::fabs(ratio - k) <= 1e-9 * k) return k;
  return 0;
}

} // namespace

CDSPResampler::CDSPResampler(double srcSampleRate, double dstSampleRate, int maxInLen, double transBandPercent,
                             double attenDb, EDSPFilterPhaseResponse /*phase*/)
{
  if (!(srcSampleRate > 0.0) || !(dstSampleRate > 0.0) || !std::isfinite(srcSampleRate) ||
      !std::isfinite(dstSampleRate))
    throw std::invalid_argument("resampler rates must be positive");
  mUp = dstSampleRate >= srcSampleRate;
  const double lowRate = mUp ? srcSampleRate : dstSampleRate;
  mFactor = PowerOfTwoFactor(mUp ? dstSampleRate / srcSampleRate : srcSampleRate / dstSampleRate);
  if (mFactor == 0) throw std::invalid_argument("resampler ratio must be a power of two up to 256");
  mMaxInLen = std::max(maxInLen, 1);
  const double tb = std::clamp(std::isfinite(transBandPercent) ? transBandPercent : 3.0, 0.5, 45.0);
  const double requestedDb = std::clamp(std::isfinite(attenDb) ? attenDb : 136.0, 60.0, 220.0);

  const double passBandHz = (1.0 - tb / 100.0) * 0.5 * lowRate;
  int stages = 0;
  while ((1 << stages) < mFactor)
    ++stages;
  mLatency = 0;
  for (int j = 0; j < stages; ++j)
  {
    // Stage j doubles 2^j x lowRate. What reaches it lies below lowRate / 2, so its images start at
    // 2^j x lowRate - lowRate / 2; for stage 0 that is the lower Nyquist frequency itself. The later stages pass
    // all of the band below lowRate / 2: their transition is then centred on a quarter of their rate, which
    // makes them half-band filters whose every second tap is zero.
    const double inRate = std::ldexp(lowRate, j);
    const double filterRate = 2.0 * inRate;
    const double stopHz = inRate - 0.5 * lowRate;
    const double passHz = j == 0 ? passBandHz : 0.5 * lowRate;
    const double transitionNorm = (stopHz - passHz) / filterRate;
    const double atten = requestedDb + (j == 0 ? kAttenMarginDb : kLaterStageMarginDb);
    const double beta = KaiserBeta(atten);
    const double order = KaiserOrder(atten, transitionNorm);
    // Group delay G (filter-rate samples) a multiple of 2^(j+1), so that every stage delays by a whole number
    // of lower-rate samples and the up and down chains stay aligned to them.
    const int unit = 2 << j;
    const int halfOrder = static_cast<int>(std::ceil(0.5 * order));
    const int groupDelay = std::max(unit, (halfOrder + unit - 1) / unit * unit);
    const int numTaps = 2 * groupDelay + 1;
    std::vector<double> taps(numTaps);
    DesignKaiserLowpass(taps.data(), numTaps, 0.5 * (passHz + stopHz) / filterRate, beta, 1.0);
    if (j > 0)
    {
      // The sinc's zeros come out as rounding residue of 1e-17; exact zeros let the stages skip them.
      for (int i = 0; i < numTaps; ++i)
        if (i != groupDelay && (i - groupDelay) % 2 == 0) taps[i] = 0.0;
    }
    mStageTaps.push_back(std::move(taps));
    mLatency += groupDelay / unit;
  }

  if (mUp)
  {
    mUpStages.resize(stages);
    mBuffers.resize(std::max(stages, 1));
    int inLen = mMaxInLen;
    for (int j = 0; j < stages; ++j)
    {
      std::vector<double> taps = mStageTaps[j];
      for (double& t : taps)
        t *= 2.0; // the zero samples stuffed between inputs take half the energy back
      mUpStages[j].Setup(taps.data(), static_cast<int>(taps.size()), inLen);
      inLen *= 2;
      mBuffers[j].assign(inLen, 0.0);
    }
    if (stages == 0) mBuffers[0].assign(mMaxInLen, 0.0);
    mMaxOutLen = inLen;
  }
  else
  {
    mDownStages.resize(stages);
    mBuffers.resize(std::max(stages, 1));
    int inLen = mMaxInLen;
    for (int s = 0; s < stages; ++s)
    {
      const int j = stages - 1 - s; // highest rate first
      mDownStages[s].Setup(mStageTaps[j].data(), static_cast<int>(mStageTaps[j].size()), inLen);
      inLen = inLen / 2 + 1; // one more when an odd count completes a pending pair
      mBuffers[s].assign(inLen, 0.0);
    }
    if (stages == 0) mBuffers[0].assign(mMaxInLen, 0.0);
    mMaxOutLen = inLen;
  }
}

int CDSPResampler::process(const double* ip, int l, double*& op) noexcept
{
  assert(l <= mMaxInLen);
  l = std::clamp(l, 0, mMaxInLen);
  if (mFactor == 1)
  {
    if (l > 0) std::memcpy(mBuffers[0].data(), ip, sizeof(double) * l);
    op = mBuffers[0].data();
    return l;
  }
  const double* in = ip;
  int n = l;
  if (mUp)
  {
    for (size_t j = 0; j < mUpStages.size(); ++j)
    {
      n = mUpStages[j].Process(in, n, mBuffers[j].data());
      in = mBuffers[j].data();
    }
  }
  else
  {
    for (size_t s = 0; s < mDownStages.size(); ++s)
    {
      n = mDownStages[s].Process(in, n, mBuffers[s].data());
      in = mBuffers[s].data();
    }
  }
  op = mBuffers.back().data();
  return n;
}

void CDSPResampler::clear() noexcept
{
  for (CUpStage2& s : mUpStages)
    s.Clear();
  for (CDownStage2& s : mDownStages)
    s.Clear();
}

} // namespace r8b
