#include "platform/resampler/SplitFft.h"

#include "platform/fft/FftCore.h"

#include <cassert>

namespace r8b
{

void CSplitFft::Setup(int size)
{
  assert(size >= 8 && (size & (size - 1)) == 0);
  mSize = size;
  mLog2Size = fftcore::Log2Size(size);
  mScratch.assign(2 * static_cast<size_t>(size), 0.0);
  fftcore::Prepare<double>(size);
}

void CSplitFft::Forward(const double* inRe, const double* inIm, double* re, double* im) const noexcept
{
  const int n = mSize;
  double* x = mScratch.data();
  for (int k = 0; k < n; ++k)
  {
    x[2 * k] = inRe[k];
    x[2 * k + 1] = inIm[k];
  }
  fftcore::Forward(x, mLog2Size);
  for (int k = 0; k < n; ++k)
  {
    re[k] = x[2 * k];
    im[k] = x[2 * k + 1];
  }
}

} // namespace r8b
