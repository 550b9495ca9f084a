#pragma once

// Uniformly partitioned FFT convolution (overlap-add) of one or two channels with an impulse of any length.
//
// With F the FFT size, B = F / 2 is both the block length and the partition length: the impulse is cut into
// P = ceil(length / B) partitions whose spectra are kept, each block of B input samples is transformed once, and
// its spectrum is multiplied with every partition against the spectra of the last P input blocks. Output is
// available once a whole block has been queued, so a caller that reads as much as it writes hears a delay of B.
//
// Two real channels share one complex transform wherever possible: a one-channel impulse runs both input channels
// as one pair (x0 + i x1), equal input channels run once against the impulse packed as (h0 + i h1), and with one
// partition two different channels share a transform that the product separates again. Silent
// input blocks and silent impulse partitions skip their transforms and products. Values below 2^-54, infinities
// and NaNs become 0 wherever samples enter a spectrum, and wherever input passes straight through.

#include "dsp/ChunkQueue.h"
#include "dsp/ImpulseBuffer.h"
#include "platform/iplug/HeapBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

// Builds the transform's tables once per process; thread-safe, any thread. Not real-time safe on its first call.
void FftInit() noexcept;

// In-place complex FFT of n interleaved (re, im) doubles, n = 2, 4, ..., 524288; any other n leaves the data as
// it is. Neither direction scales, so Fft(Fft(x), inverse) = n x. Users treat bins one at a time (products,
// magnitudes), so the bin order is this transform's own affair. Real-time safe once FftInit has run.
void Fft(double* data, int n, bool inverse) noexcept;

// An impulse transformed for an engine: the partition spectra and flags. PrepareImpulse builds one on any thread
// (it allocates and transforms); SwapImpulse hands it to an engine in constant time, so that only the swap needs
// the engine's lock. Not copyable; one thread at a time.
class CConvolutionImpulse
{
public:
  CConvolutionImpulse() = default;
  CConvolutionImpulse(const CConvolutionImpulse&) = delete;
  CConvolutionImpulse& operator=(const CConvolutionImpulse&) = delete;

  int GetFftSize() const noexcept { return mFftSize; }
  int GetLength() const noexcept { return mLength; }
  int GetChannels() const noexcept { return mChannels; }
  int GetNumPartitions() const noexcept { return mPartitions; }

  void Swap(CConvolutionImpulse& other) noexcept;

private:
  friend class CConvolutionEngine;

  CHeapBuffer mSpectra[2]; // P x F complex per impulse channel (reversed samples in the engine's direct mode)
  CHeapBuffer mFlags[2];   // per partition: 0 silent, 1 only the packed next channel, 2 own
  // For one partition and two impulse channels: (H0 + H1) / 2 and (H0 - H1) / 2, F complex each, so that two
  // different input channels share one transform.
  CHeapBuffer mCross;
  int mChannels = 1;
  int mFftSize = 0; // 0 = direct mode or nothing loaded
  int mLength = 0;
  int mPartitions = 0;
  bool mCrossReady = false;
  bool mCrossSilent = true;
};

// One thread at a time (the plug-in guards its engines with its process lock). LoadImpulse and the first input
// after a channel-count change allocate; once warm, AddInput/GetAvailable/ConsumeOutput reuse their memory.
class CConvolutionEngine
{
public:
  static constexpr int kMaxChannels = 2;
  static constexpr int kMinFftSize = 32;
  static constexpr int kMaxFftSize = 524288;

  // Work counters, for tests and benchmarks.
  struct Stats
  {
    int64_t forwardFfts = 0;
    int64_t inverseFfts = 0;
    int64_t pairSteps = 0;
    int64_t sharedSteps = 0;
    int64_t crossSteps = 0; // two different channels in one transform (two-channel impulse, one partition)
  };

  CConvolutionEngine();
  ~CConvolutionEngine();

  CConvolutionEngine(const CConvolutionEngine&) = delete;
  CConvolutionEngine& operator=(const CConvolutionEngine&) = delete;

  // Replaces the impulse; queued input, history and overlaps stay, so a new kernel of the same size follows the
  // old one without a gap. Uses the samples from offset on, each channel limited to maxLength when that is
  // positive. Two equal channels become one unless keepChannels. fftSize > 0 is rounded up to a power of two in
  // 32-524288; 0 picks the smallest power of two from 32 reaching twice the length (at most 524288, or at most
  // -2 x fftSize when fftSize < -15). direct convolves in the time domain without latency; clear then empties the
  // per-channel state. Returns the latency in samples (B, or 0 in direct mode). Not real-time safe.
  int LoadImpulse(const CImpulseBuffer* impulse, int fftSize, int offset = 0, int maxLength = 0, bool direct = false,
                  bool keepChannels = false, bool clear = false);

  // Builds the FFT-mode impulse that LoadImpulse (direct false) would load, without touching any engine: any
  // thread, not real-time safe. Returns its latency.
  static int PrepareImpulse(CConvolutionImpulse& out, const CImpulseBuffer* impulse, int fftSize, int offset = 0,
                            int maxLength = 0, bool keepChannels = false);

  // Takes a prepared impulse in exchange for the current one (which `prepared` then holds, to be freed outside any
  // lock), keeping queued input, history and overlaps as LoadImpulse does. Allocates only when the FFT size or the
  // partition count changes. Returns the latency, or -1 (nothing changed) for an unprepared impulse or a failed
  // allocation.
  int SwapImpulse(CConvolutionImpulse& prepared) noexcept;

  // Queues frames samples of channels (1-2) channels; a null array or a null channel counts as silence. A channel
  // count other than the last one rebuilds the per-channel state. Direct mode computes the output here.
  void AddInput(const double* const* input, int frames, int channels) noexcept;

  // Processes queued input until every channel has wanted output samples waiting or less than a block is queued.
  // noSharing keeps equal channels apart. Returns the smallest number of output samples waiting in any channel.
  int GetAvailable(int wanted, bool noSharing = false) noexcept;

  // Per processing channel the first unread output sample, null when none is waiting. Valid until the next call.
  double** GetOutputBuffers() noexcept;

  // Marks frames output samples of every processing channel as read.
  void ConsumeOutput(int frames) noexcept;

  // Forgets all input, history and output; keeps the impulse and the channel count.
  void Reset() noexcept;

  // The next AddInput rebuilds the per-channel state.
  void MarkChannelsDirty() noexcept { mProcessingChannels = -1; }

  int GetFftSize() const noexcept { return mImpulse.mFftSize; }
  int GetLatency() const noexcept { return mImpulse.mFftSize / 2; }
  int GetImpulseLength() const noexcept { return mImpulse.mLength; }
  int GetImpulseChannels() const noexcept { return mImpulse.mChannels; }
  int GetProcessingChannels() const noexcept { return mProcessingChannels; }
  int GetNumPartitions() const noexcept { return mImpulse.mPartitions; }
  int GetQueuedInput(int ch) const noexcept;
  int GetWaitingOutput(int ch) const noexcept;
  const Stats& GetStats() const noexcept { return mStats; }

  // Appends frames zeros to every processing channel's output queue (the partitioned engine aligns segments so).
  bool PadOutput(int frames) noexcept;

private:
  bool HasImpulse() const noexcept { return mImpulse.mLength > 0 && mImpulse.mPartitions > 0; }
  bool ChannelReady(int ch) const noexcept;
  void SetUpChannels(int channels) noexcept;
  bool BuildChannelHistory(int ch) noexcept;
  bool ReshapeHistory(int ch, int oldFftSize, int oldPartitions) noexcept;
  void FreeChannel(int ch) noexcept;
  void PassThroughQueuedInput(int ch) noexcept;
  bool AppendOutput(int ch, const double* samples, int frames) noexcept;
  double* GrowOutput(int ch, int frames) noexcept;
  void ProcessBlock(int d, bool noSharing) noexcept;
  void AddInputDirect(const double* const* input, int frames) noexcept;
  void ClearChannelState() noexcept;
  void ClearHistoryFlags() noexcept;
  // The spectra of impulse channel 1, taken out of channel 0's packed ones; its flags are set already.
  static void SeparateImaginaryPart(CConvolutionImpulse& impulse) noexcept;
  static void BuildCrossSpectra(CConvolutionImpulse& impulse) noexcept;

  CConvolutionImpulse mImpulse;
  int mDirectLength[kMaxChannels] = {0, 0};
  int mProcessingChannels = -1; // -1 = re-check on the next input

  CHeapBuffer mOutput[kMaxChannels]; // doubles
  int mOutputReadBytes[kMaxChannels] = {0, 0};
  CHeapBuffer mDirectHistory[kMaxChannels]; // doubles
  int mDirectReadFrames[kMaxChannels] = {0, 0};
  CChunkQueue mInputQueue[kMaxChannels];
  int mHistoryPos[kMaxChannels] = {0, 0};
  CHeapBuffer mInputHistory[kMaxChannels]; // P slots of F complex: spectra of the last P input blocks
  CHeapBuffer mHistoryFlags[kMaxChannels]; // per slot: 0 silent, 1 shared with the next channel, 2 own
  CHeapBuffer mOverlap[kMaxChannels];      // B doubles carried into the next block
  CHeapBuffer mCombine;                    // 4F doubles: F complex products, then 2F doubles of input scratch
  double* mOutputPointers[kMaxChannels] = {nullptr, nullptr};

  // The sizes the per-channel histories were built for, so that a new impulse can reshape them.
  int mHistoryFftSize = 0;
  int mHistoryPartitions = 0;

  Stats mStats;
};

// Spreads one long impulse over several engines of growing FFT size: a short first segment keeps the latency low
// (or zero, convolved directly), longer later segments keep the cost per sample low. Same calling order and
// threading as CConvolutionEngine.
class CPartitionedConvolutionEngine
{
public:
  CPartitionedConvolutionEngine() = default;

  // Replaces the impulse and drops every queued sample. maxFftSize bounds the largest FFT (0 = 524288),
  // knownBlockSize (0 = unknown) sizes the first segment, allowedLatency 0 convolves the first segment directly.
  // Returns the latency in samples.
  int LoadImpulse(const CImpulseBuffer* impulse, int maxFftSize, int knownBlockSize, int maxLength = 0, int offset = 0,
                  int allowedLatency = 0, bool keepChannels = false);

  void AddInput(const double* const* input, int frames, int channels) noexcept;
  int GetAvailable(int wanted, bool noSharing = false) noexcept;
  double** GetOutputBuffers() noexcept;
  void ConsumeOutput(int frames) noexcept;
  void Reset() noexcept;

  int GetLatency() const noexcept { return mLatency; }
  int GetNumSegments() const noexcept { return static_cast<int>(mSegments.size()); }
  // Impulse offset (samples) and FFT size (0 = direct) of segment i, for tests.
  int GetSegmentOffset(int i) const noexcept { return mSegments[static_cast<size_t>(i)].offset; }
  int GetSegmentFftSize(int i) const noexcept { return mSegments[static_cast<size_t>(i)].engine->GetFftSize(); }

private:
  struct Segment
  {
    std::unique_ptr<CConvolutionEngine> engine;
    int offset = 0;  // where this segment's part of the impulse starts
    int discard = 0; // leading output samples that belong to primed silence
  };

  // Appends frames samples (flushed), or zeros when samples is null.
  bool AppendOutput(int ch, const double* samples, int frames) noexcept;

  std::vector<Segment> mSegments;
  CHeapBuffer mOutput[CConvolutionEngine::kMaxChannels];
  int mOutputReadBytes[CConvolutionEngine::kMaxChannels] = {0, 0};
  double* mOutputPointers[CConvolutionEngine::kMaxChannels] = {nullptr, nullptr};
  int mChannels = 2;
  int mLatency = 0;
  bool mReinit = true;
};
