#pragma once

#include "platform/resampler/SplitFft.h"

#include <vector>

namespace r8b
{

struct DotKernels;

// Fast convolution for the long filters: a block of outputs at once by overlap-save with one forward and one
// inverse FFT per chunk, both polyphase branches packed into one complex transform. A call takes it when it
// costs less than the direct inner products, with the transform size that costs least for its output count.
struct FftPlan
{
  struct Size
  {
    CSplitFft fft;
    int size = 0;
    int chunk = 0;   // outputs per transform
    double cost = 0; // of one transform pair with its products, in direct multiply-adds
    std::vector<double> specARe, specAIm, specBRe, specBIm; // filter spectra, scaled by 1 / size, bit-reversed
  };
  std::vector<Size> sizes; // ascending; empty when the direct form always wins
  int branchTaps = 0;
  std::vector<double> inRe, inIm, midRe, midIm, outRe, outIm;

  // Spectra of two branches of branchTaps taps (reversed, as the direct form uses them) for calls of up to
  // maxOutputs outputs. splitInput: the two branches take the even and odd inputs and their outputs add (rate
  // halving); otherwise both take the same input and give two outputs (rate doubling). Setup thread.
  void Setup(const double* branchA, const double* branchB, int taps, int maxOutputs, bool splitInput);
  // The cheapest transform size for count outputs, or null when the direct form costs less.
  const Size* Choose(int count) const noexcept;
};

// The non-zero run of a tap set, kept folded when it is symmetric about its middle (as a linear-phase filter's
// branches are), so that each pair of equal taps costs one multiplication.
struct SymmetricTaps
{
  std::vector<double> folded; // the first (span + 1) / 2 taps of the run
  int offset = 0;             // index of the run's first tap
  int span = 0;               // taps in the run
  // Keeps taps[0..n) folded and returns true when their non-zero run is symmetric; false (and empty) otherwise.
  // Setup thread.
  bool Build(const double* taps, int n);
};

// One doubling of the rate. A linear-phase low-pass of 2 G + 1 taps at the output rate, run as two polyphase
// branches on the input, so no work is spent on the zero samples that rate doubling stuffs in. The first G / 2
// inputs are swallowed (G is even): output 2 i and 2 i + 1 then stand for input i, with no leading delay.
class CUpStage2
{
public:
  // taps: 2 G + 1 symmetric coefficients summing to 2, G even; maxIn: the largest input count per call.
  // Setup time only (allocates).
  void Setup(const double* taps, int numTaps, int maxIn);
  // Back to the starting state: empty history, the delay still to be swallowed. Real-time safe.
  void Clear() noexcept;
  // Appends n <= maxIn inputs, writes 2 x (the inputs that passed the delay) outputs to out; returns that count.
  int Process(const double* in, int n, double* out) noexcept;

private:
  void ProcessFft(const FftPlan::Size& plan, const double* window, int count, double* out) noexcept;

  std::vector<double> mBranch0, mBranch1; // reversed, zero-padded to mLen taps
  FftPlan mFftPlan;
  // Half-band filter: branch 0 is a single tap, so even outputs are scaled copies of the input, and branch 1 is
  // symmetric, so it runs folded.
  bool mHalfBand = false;
  int mCentrePos = 0;
  double mCentreGain = 0.0;
  SymmetricTaps mOddTaps;       // branch 1 of a half-band filter
  std::vector<double> mOddOut;  // its outputs for one call
  std::vector<double> mHistory; // mLen - 1 samples of history, then the new input
  int mLen = 0;
  int mFill = 0;    // next write position in mHistory
  int mDelay = 0;   // inputs to swallow after Clear
  int mSwallow = 0; // inputs still to swallow
  const DotKernels* mKernels = nullptr;
};

// One halving of the rate. The same kind of low-pass at the input rate, evaluated only at the kept samples.
// The first G inputs are swallowed; output j then stands for input 2 j.
class CDownStage2
{
public:
  // taps: 2 G + 1 symmetric coefficients summing to 1, G even; maxIn: the largest input count per call.
  void Setup(const double* taps, int numTaps, int maxIn);
  void Clear() noexcept;
  // Appends n <= maxIn inputs; writes one output per second input past the delay; returns the count.
  int Process(const double* in, int n, double* out) noexcept;

private:
  void ProcessFft(const FftPlan::Size& plan, const double* window, int count, double* out) noexcept;
  // The output spectrum y of a chunk whose even and odd inputs were packed as z.
  void Fold(const FftPlan::Size& plan, const double* zRe, const double* zIm, double* yRe, double* yIm) const noexcept;

  std::vector<double> mCoef; // reversed, zero-padded to mLen taps
  FftPlan mFftPlan;
  // Half-band filter: one centre tap plus taps on every second position (parity mHalfParity), run on a copy of
  // that half of the inputs so that the zero taps cost nothing; those taps are symmetric and run folded.
  bool mHalfBand = false;
  int mCentrePos = 0;
  double mCentreGain = 0.0;
  int mHalfParity = 0;
  int mHalfLen = 0;
  std::vector<double> mHalfCoef, mHalfInput;
  SymmetricTaps mHalfTaps; // mHalfCoef folded
  std::vector<double> mHistory;
  int mLen = 0;
  int mFill = 0;
  int mDelay = 0;
  int mToNext = 0; // inputs still to take before the next output
  const DotKernels* mKernels = nullptr;
};

} // namespace r8b
