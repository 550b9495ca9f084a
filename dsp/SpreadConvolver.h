#pragma once

// FFT convolution of two streams with a two-channel kernel of N samples, output delayed by exactly N samples, whose
// work per call is bounded by a small constant plus a fixed amount per sample, whatever the call sizes.
//
// The kernel is cut into two partitions of s = N / 2 samples, transformed at N points. Input block k (samples
// k s .. k s + s - 1) is complete at sample (k + 1) s; its output is due at sample (k + 2) s. Its transforms,
// products and inverse transform are therefore spread over the s samples in between, a share per call in proportion
// to the samples processed. A transform of N points is cut into independent pieces: slices of the levels wider than
// the sub-transforms, two levels per sweep over the data, and sub-transforms of a fixed size. The pieces run depth
// first, the products of each part of the spectrum and the inverse of each part of the product as soon as they can,
// so that most pieces find their data still in the caches; the shares are weighted by what each kind of piece costs,
// so that the calls take about the same time wherever they fall in a block. The two streams travel in one complex
// transform (stream 0 real, stream 1 imaginary) and are separated again in the product, so both cost one forward and
// one inverse transform per block.
//
// Values below 2^-54, infinities and NaNs enter the spectra as 0; the output is always finite. Input that is exactly
// silent (after that flush) skips its transforms and products without changing any sample.

#include <cstdint>
#include <memory>

class CSpreadConvolver;

// A two-channel kernel transformed for CSpreadConvolver. Any thread, one at a time; Prepare allocates.
class CSpreadKernel
{
public:
  static constexpr int kMinLength = 64;
  static constexpr int kMaxLength = 65536;

  CSpreadKernel() = default;
  CSpreadKernel(const CSpreadKernel&) = delete;
  CSpreadKernel& operator=(const CSpreadKernel&) = delete;

  // Transforms channels h0 and h1 (N samples each; null counts as silence). N is a power of two within
  // kMinLength..kMaxLength. Not real-time safe. False, with the kernel left empty, on a bad N or a failed allocation.
  bool Prepare(const double* h0, const double* h1, int N);

  // N, or 0 while empty.
  int GetLength() const noexcept { return mLength; }

  // Exchanges two kernels in constant time; any thread (one at a time per kernel), real-time safe.
  void Swap(CSpreadKernel& other) noexcept;

private:
  friend class CSpreadConvolver;

  // Per partition p and bin: A = (H0 + H1) / 2 and B = (H0 - H1) / 2, scaled by 1 / N, for one bin of each pair k,
  // -k in the convolver's order. Eight arrays of N / 2 + 1 doubles: A0 re, A0 im, B0 re, B0 im, A1 re, A1 im, B1 re,
  // B1 im.
  std::unique_ptr<double[]> mSpectra;
  int mLength = 0;
  bool mPartitionSilent[2] = {true, true};
};

// Convolves stream c with kernel channel c. One thread at a time (the plug-in's process lock guards it); the
// comments say which calls are real-time safe.
class CSpreadConvolver
{
public:
  // Work counted by GetWorkUnits, each kind weighted by about what it costs where its data are (as measured on an
  // x86-64 processor with AVX2): a butterfly of a sub-transform (kSubPoints points, or s if fewer, which stay in the
  // first-level cache while it runs) counts kSubButterflyUnits, a butterfly of the wider levels, whose data come
  // from the second-level cache or further, kWideButterflyUnits, one of the sweep over the widest levels (the widest
  // two, or the one where there is only one above the sub-transforms), which reads or writes whole arrays last
  // touched a block ago, kWidestButterflyUnits, and a complex multiplication of the product with its additions
  // (four per bin) kProductUnits. The steps are scheduled by these units, so that the time of a call, rather than its
  // count of butterflies, follows its samples. A block of s samples is GetBlockUnits() units; a call of n samples
  // does at most GetBlockUnits() n / s + kMaxStepUnits + 1, whatever the sizes of the calls before it.
  static constexpr int kSubPoints = 1024;
  static constexpr int kSubButterflyUnits = 2;
  static constexpr int kWideButterflyUnits = 7;
  static constexpr int kWidestButterflyUnits = 10;
  static constexpr int kProductUnits = 5;
  static constexpr int kMaxStepUnits = 11264;

  CSpreadConvolver();
  ~CSpreadConvolver();
  CSpreadConvolver(const CSpreadConvolver&) = delete;
  CSpreadConvolver& operator=(const CSpreadConvolver&) = delete;

  // Sizes everything for kernels of N samples (a power of two within CSpreadKernel's range; about 11.5 N doubles,
  // besides the kernels of 4 N doubles each, at most two held) and resets. Kernels of another length are dropped.
  // Not real-time safe. False, leaving the convolver unallocated, on a bad N or a failed
  // allocation. Unallocated, Process writes silence.
  bool Allocate(int N);

  // N, or 0 while unallocated.
  int GetLength() const noexcept { return mN; }

  // Real-time safe, constant work. Takes k in exchange for a kernel no longer in use (the one replaced by an earlier
  // swap, or an empty one), which the caller frees outside the audio thread. The new kernel takes effect at the next
  // block boundary: the output of every input block completed before the swap comes from the old kernel, the output
  // of every later one from the new kernel. False, with nothing changed, when k's length differs from GetLength().
  bool SwapKernel(CSpreadKernel& k) noexcept;

  // Real-time safe, constant work: as if the input had been silent forever. The newest kernel stays.
  void Reset() noexcept;

  // Real-time safe: convolves n >= 0 samples of each stream in place (a null stream counts as silence and gets no
  // output). The work done is in proportion to n (see kMaxStepUnits).
  void Process(double* ch0, double* ch1, int n) noexcept;

  // Units of work done so far, and those of one block's work (see kMaxStepUnits), for tests and benchmarks.
  int64_t GetWorkUnits() const noexcept { return mWorkUnits; }
  int64_t GetBlockUnits() const noexcept { return mBlockUnits; }

private:
  struct Step;
  struct Buffers;

  void RunSteps(int64_t target) noexcept;
  void RunStep(const Step& step) noexcept;
  void StartBlock() noexcept;
  void ActivatePendingKernel() noexcept;

  std::unique_ptr<Buffers> mBuffers;
  CSpreadKernel mKernel;
  CSpreadKernel mPending;
  bool mPendingFresh = false;

  int mN = 0;
  int mBlockSamples = 0; // s = N / 2

  // The block whose work is in progress: k mod 3 (its input slot) and k mod 2 (its spectrum and output buffer).
  int mWorkSlot = 2;
  int mWorkParity = 1;
  int mPhase = 0; // samples of the next block received
  bool mInputSound = false;
  bool mSlotSilent[3] = {true, true, true};
  bool mSpectrumSilent[2] = {true, true};
  bool mOutputSilent[2] = {true, true};
  bool mUseCurrent = false; // the product terms of the block in progress
  bool mUsePrevious = false;

  int mStepIndex = 0;
  int64_t mScheduled = 0; // units of the block in progress passed, done or skipped
  int64_t mBlockUnits = 0;
  int64_t mWorkUnits = 0;
};
