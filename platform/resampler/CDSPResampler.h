#pragma once

// Sample-rate conversion by a power of two (1-256, up or down) for the oversampler: linear-phase low-pass filters
// of Kaiser-windowed sinc taps, run in polyphase form as a cascade of rate doublings (or halvings). The first
// stage, at the lower rate, holds the sharp filter the transition band asks for; the later ones only remove the
// images of that narrow band and stay short.
//
// Block contract: process() returns no samples until the resampler's own delay has passed, then returns output
// that is time-aligned with the input, exactly ratio x n (up) or n / ratio (down, n a multiple of the ratio)
// samples per call. Its delay is a whole number of samples at the lower rate, the same for an up-sampler and the
// down-sampler built with the same settings, so a round trip up and down delays by twice getLatency().

#include "platform/resampler/PolyphaseStage.h"

#include <vector>

namespace r8b
{

enum EDSPFilterPhaseResponse
{
  fprLinearPhase = 0 // the only response built: symmetric taps, constant group delay
};

class CDSPResampler
{
public:
  // srcSampleRate, dstSampleRate: Hz, their ratio a power of two from 1/256 to 256 (std::invalid_argument
  // otherwise). maxInLen: the largest sample count one process() call takes (at least 1).
  // transBandPercent: width of the transition band in percent of the lower rate's Nyquist band, below Nyquist
  // (the pass band ends at (1 - transBandPercent / 100) x lower rate / 2, the stop band starts at lower rate / 2);
  // clamped to 0.5-45. attenDb: stop-band attenuation in dB, clamped to 60-220.
  // Setup thread (allocates).
  CDSPResampler(double srcSampleRate, double dstSampleRate, int maxInLen, double transBandPercent, double attenDb,
                EDSPFilterPhaseResponse phase = fprLinearPhase);

  CDSPResampler(const CDSPResampler&) = delete;
  CDSPResampler& operator=(const CDSPResampler&) = delete;

  // Resamples l input samples (l <= maxInLen; longer inputs are cut to maxInLen). op points to the output in the
  // resampler's own buffer, valid until the next process() or clear(). Returns the number of output samples.
  // Audio thread, real-time safe.
  int process(const double* ip, int l, double*& op) noexcept;

  // Forgets all history: the next process() starts from silence and swallows the delay again. Real-time safe.
  void clear() noexcept;

  // The delay swallowed after clear(), in samples at the lower rate.
  int getLatency() const noexcept { return mLatency; }
  // Largest count process() can return (output buffer capacity).
  int getMaxOutLen() const noexcept { return mMaxOutLen; }
  // The resampling factor (1, 2, 4 ... 256) and direction.
  int getFactor() const noexcept { return mFactor; }
  bool isUpsampler() const noexcept { return mUp; }
  // Taps of each stage's filter, lowest rate first (for tests and analysis).
  int getStageCount() const noexcept { return static_cast<int>(mStageTaps.size()); }
  const std::vector<double>& getStageTaps(int stage) const { return mStageTaps[stage]; }

private:
  int mFactor = 1;
  bool mUp = true;
  int mMaxInLen = 1;
  int mMaxOutLen = 1;
  int mLatency = 0;
  std::vector<std::vector<double>> mStageTaps; // stage 0 at the lower rate
  std::vector<CUpStage2> mUpStages;            // stage 0 first
  std::vector<CDownStage2> mDownStages;        // highest-rate stage first
  std::vector<std::vector<double>> mBuffers;   // output of each stage in processing order
};

// The converter the oversampler builds: the same resampler, named for the quality it is set up with
// (24-bit resolution, 136 dB and more of stop-band attenuation).
class CDSPResampler24_44k : public CDSPResampler
{
public:
  using CDSPResampler::CDSPResampler;
};

} // namespace r8b
