#pragma once

#include <vector>

namespace r8b
{

// Complex FFT of a fixed power-of-two size on split real and imaginary arrays, for the resampler's fast
// convolution: an adapter over the shared transform of platform/fft/FftCore.h, which wants interleaved data.
// Setup builds the tables and the scratch; the transforms allocate nothing. One thread at a time per object (the
// scratch is the object's own).
class CSplitFft
{
public:
  // size: a power of two >= 8. Setup thread (allocates).
  void Setup(int size);
  int GetSize() const noexcept { return mSize; }

  // X[k] = sum_t x[t] e^(-2 pi i t k / size), unscaled: reads inRe/inIm, writes re/im (distinct arrays).
  void Forward(const double* inRe, const double* inIm, double* re, double* im) const noexcept;
  // x[t] = sum_k X[k] e^(+2 pi i t k / size), unscaled (size x the inverse of Forward).
  void Inverse(const double* inRe, const double* inIm, double* re, double* im) const noexcept
  {
    // Swapping real and imaginary parts on the way in and out conjugates twice around a forward transform.
    Forward(inIm, inRe, im, re);
  }

private:
  int mSize = 0;
  int mLog2Size = -1;
  mutable std::vector<double> mScratch; // 2 size interleaved values
};

} // namespace r8b
