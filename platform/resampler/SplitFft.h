#pragma once

#include <vector>

namespace r8b
{

// Complex FFT of a fixed power-of-two size on split real and imaginary arrays, for the resampler's fast
// convolution. Tables are built by Setup; the transforms allocate nothing.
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
  std::vector<int> mBitReverse;
  std::vector<double> mTwiddleRe, mTwiddleIm; // the twiddles of the pass with half-span h at [h, 2 h)
};

} // namespace r8b
