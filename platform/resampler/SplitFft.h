#pragma once

#include "platform/fft/FftCore.h"

namespace r8b
{

// Complex FFT of a fixed power-of-two size on split real and imaginary arrays, for the resampler's fast
// convolution: the FFT core's split-format transform at one size. Setup builds the core's tables for the size; the
// transforms allocate nothing.
class CSplitFft
{
public:
  // size: a power of two >= 8. Setup thread (allocates the shared tables the first time a size is used); throws
  // std::bad_alloc when they cannot be built.
  void Setup(int size);
  int GetSize() const noexcept { return mSize; }

  // X[k] = sum_t x[t] e^(-2 pi i t k / size), unscaled: reads inRe/inIm, writes re/im (distinct arrays).
  void Forward(const double* inRe, const double* inIm, double* re, double* im) const noexcept
  {
    fftcore::ForwardSplit(mPlan, inRe, inIm, re, im);
  }
  // x[t] = sum_k X[k] e^(+2 pi i t k / size), unscaled (size x the inverse of Forward).
  void Inverse(const double* inRe, const double* inIm, double* re, double* im) const noexcept
  {
    fftcore::InverseSplit(mPlan, inRe, inIm, re, im);
  }

  // The same with the spectrum in bit-reversed order, for convolution: Forward... takes x in natural order,
  // Inverse... gives it so.
  void ForwardToBitReversed(const double* inRe, const double* inIm, double* re, double* im) const noexcept
  {
    fftcore::ForwardSplitToBitReversed(mPlan, inRe, inIm, re, im);
  }
  void InverseFromBitReversed(const double* inRe, const double* inIm, double* re, double* im) const noexcept
  {
    fftcore::InverseSplitFromBitReversed(mPlan, inRe, inIm, re, im);
  }

private:
  int mSize = 0;
  fftcore::SplitPlan mPlan;
};

} // namespace r8b
