#pragma once

// Oversampling of the band processing: each input channel is up-sampled by the current factor, processed at the
// higher rate, and each output channel down-sampled again. Resampler sets exist for every power-of-two factor
// up to the maximum factor given to Init (the plug-in uses 4), all built at once so that a factor change never
// allocates. The round-trip latency of each factor is measured on its resamplers when they are built.

#include "platform/resampler/CDSPResampler.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

// Factor of an oversampling mode (EOSMode): 2 to the power of the mode for 0-8, 1 for anything else.
int OSFactorFromMode(int mode) noexcept;

class COversampler
{
public:
  // The largest factor the oversampler can be set up for.
  static constexpr int kMaxFactorLimit = 256;
  // Stop-band attenuation of every resampler, in dB.
  static constexpr double kAttenuationDb = 136.32;

  // Every count -1, nothing allocated: the first Init builds the resamplers.
  COversampler() = default;
  COversampler(const COversampler&) = delete;
  COversampler& operator=(const COversampler&) = delete;

  // Sets up for sampleRate Hz and blocks of up to blockSize samples, then selects factor (SetFactor).
  // Rebuilds buffers and resamplers only when the block size or the integer part of the rate changed; channel
  // counts and maxFactor are taken only at a rebuild. maxFactor above 256 or a rate that is not a positive
  // number leaves everything as it is. Setup thread under the process lock (allocates on a rebuild).
  void Init(int factor, int maxFactor, double sampleRate, int blockSize, int numInputs, int numOutputs, int numWork);

  // Switches to the resampler set of factor and clears every resampler, so the new factor starts from silence.
  // Does nothing for the current factor or one above the maximum; a factor that is not a power of two runs
  // unresampled (factor 1). Any thread under the process lock; real-time safe.
  void SetFactor(int factor) noexcept;

  // Up-samples n samples of each of the first numIn channels of in (copied into the input buffers first) with
  // the current set. Returns the sample count at the processing rate (of the last channel): factor x n once the
  // resamplers' delay has passed, less during warm-up, 0 when n exceeds the block size or nothing is built.
  // Audio thread under the process lock; real-time safe.
  int Upsample(const double* const* in, int n, int numIn) noexcept;
  // Down-samples m samples of each of the first numOut output buffers with the current set. Returns the host-rate
  // count (of the last channel); a block is usable only when that equals the host block's length.
  int Downsample(int m, int numOut) noexcept;

  // Up-sampled samples of input channel c (valid after Upsample until the next one) and down-sampled samples of
  // output channel c (valid after Downsample).
  double* const* GetUpsampled() noexcept { return mUpsampled.data(); }
  double* const* GetDownsampled() noexcept { return mDownsampled.data(); }
  // Where the processing at the higher rate writes its result: per output channel, maxFactor x block size samples.
  double* const* GetOutputBuffers() noexcept { return mOutputPtrs.data(); }
  // Per input channel, block size samples (Upsample copies the host input here).
  double* const* GetInputBuffers() noexcept { return mInputPtrs.data(); }
  // Current resamplers of a channel, or null.
  r8b::CDSPResampler24_44k* GetUpsampler(int channel) noexcept;
  r8b::CDSPResampler24_44k* GetDownsampler(int channel) noexcept;

  // Current factor: 1, 2, 4 ...; -1 before the first Init.
  int GetFactor() const noexcept { return mFactor; }
  int GetMaxFactor() const noexcept { return mMaxFactor; }
  double GetSampleRate() const noexcept { return mSampleRate; }
  int GetBlockSize() const noexcept { return mBlockSize; }
  int GetNumInputs() const noexcept { return mNumInputs; }
  int GetNumOutputs() const noexcept { return mNumOutputs; }
  int GetNumWork() const noexcept { return mNumWork; }
  int GetUpInputLength() const noexcept { return mUpInputLength; }
  int GetDownInputLength() const noexcept { return mDownInputLength; }
  // Transition band of the resamplers in percent: 10 above 44100 Hz, 3 otherwise.
  double GetTransBandPercent() const noexcept { return mTransBand; }
  // Measured round-trip latency of a factor in host samples; 0 for 1 and for factors that are not built.
  int GetLatency(int factor) const noexcept;
  // The oversampling part of the plug-in's latency: that of the current factor (0 for -1).
  int GetCurrentLatency() const noexcept { return GetLatency(mFactor); }
  // How many times the resamplers were built (for tests of the rebuild rule).
  int GetBuildCount() const noexcept { return mBuildCount; }

private:
  struct AlignedFree
  {
    void operator()(double* p) const noexcept;
  };
  using AlignedBuffer = std::unique_ptr<double[], AlignedFree>;
  using ResamplerSet = std::vector<std::unique_ptr<r8b::CDSPResampler24_44k>>;

  static AlignedBuffer AllocAligned(int count);
  static int FactorIndex(int factor) noexcept; // log2 of a power of two 1-256, else -1
  void Rebuild(int maxFactor, double sampleRate, int blockSize, int numInputs, int numOutputs, int numWork);
  int MeasureLatency(int index);

  int mFactor = -1;
  int mMaxFactor = -1;
  double mSampleRate = -1.0;
  int mBlockSize = -1;
  int mNumInputs = -1;
  int mNumOutputs = -1;
  int mNumWork = -1;
  int mUpInputLength = -1;
  int mDownInputLength = -1;
  double mTransBand = 0.0;
  int mBuildCount = 0;

  std::vector<AlignedBuffer> mInputBuffers, mOutputBuffers;
  std::vector<double*> mInputPtrs, mOutputPtrs;
  std::vector<double*> mUpsampled, mDownsampled;
  std::array<ResamplerSet, 9> mUp, mDown; // by log2 of the factor; empty above the maximum factor
  ResamplerSet* mCurrentUp = nullptr;
  ResamplerSet* mCurrentDown = nullptr;
  std::array<int, 9> mLatency{};
};

// The plug-in's total latency in host samples: the oversampling round trip of the current factor plus the
// filter mode's latency, counted at the processing rate, divided by the factor of osMode (EOSMode). Filter mode
// 0 (zero latency) and negative modes add nothing.
int CalcTotalLatency(const COversampler& oversampler, int osMode, int filterMode, int firLatency) noexcept;

// Tells the host a new latency through the plug-in's SetLatency, once the host is known (GetHost() != -1);
// before that it does nothing. Safe from any thread: SetLatency stores an atomic value and takes no lock.
template <typename TPlug> void ReportLatency(TPlug& plug, int latencySamples)
{
  if (plug.GetHost() != -1) plug.SetLatency(latencySamples);
}
