#pragma once
// In-place FFTs on interleaved data, written once for float and double.
//
// Sign and scale convention (note: the opposite of FFTW's and numpy's forward transform):
//   sign +1:  X(k) = sum_t x(t) e^(+2 pi i t k / n), unscaled;
//   sign -1:  X(k) = (1/n) sum_t x(t) e^(-2 pi i t k / n).
// So ComplexFft(+1) equals FFTW_BACKWARD, ComplexFft(-1) equals FFTW_FORWARD divided by n, and each undoes the other.
//
// Both run on the shared table-driven transform of platform/fft/FftCore.h. The first transform of a size builds its
// tables (allocates, not real-time safe); FftPrepare does that ahead. After that nothing is allocated, and all
// functions are real-time safe and may run on any number of threads at once.

#include "platform/fft/FftCore.h"

#include <cassert>

namespace fft_detail
{
constexpr bool IsPowerOfTwo(int n) noexcept
{
  return n > 0 && (n & (n - 1)) == 0;
}
} // namespace fft_detail

// Builds the tables for every ComplexFft up to maxPoints points and every RealFft up to 2 maxPoints samples, for
// element type T. Any thread; allocates: call it from set-up code before the audio thread transforms.
template <typename T> bool FftPrepare(int maxPoints) noexcept
{
  return fftcore::Prepare<T>(maxPoints);
}

// In-place FFT of n complex points: element k at data[2k] (real) and data[2k + 1] (imaginary). n is a power of two
// (n >= 1); sign is +1 or -1 as above. Any other n leaves the data unchanged.
template <typename T> void ComplexFft(T* data, int n, int sign) noexcept
{
  assert(fft_detail::IsPowerOfTwo(n) && (sign == 1 || sign == -1));
  const int log2n = fftcore::Log2Size(n);
  if (log2n < 0) return;
  if (sign > 0)
  {
    fftcore::Inverse(data, log2n);
    return;
  }
  if (!fftcore::Forward(data, log2n)) return;
  const T scale = static_cast<T>(1.0 / n);
  for (int i = 0; i < 2 * n; ++i)
    data[i] *= scale;
}

namespace fft_detail
{
// Separates the transforms of the even and odd samples packed in an n/2-point complex FFT (forward, c2 = -0.5,
// twiddles exp(+i pi k / (n/2))) or prepares the inverse (c2 = +0.5, twiddles exp(-i pi k / (n/2))). Bins 0 and
// n/4 are not touched. The twiddles are those of the complex transform's level n/2 table.
template <typename T> bool RealFftSplit(T* data, int n, int sign) noexcept
{
  const T* w = fftcore::TwiddleTable<T>(fftcore::Log2Size(n >> 1));
  if (!w) return false;
  const T c1 = static_cast<T>(0.5);
  const T c2 = static_cast<T>(sign > 0 ? -0.5 : 0.5);
  const T s = sign > 0 ? T(-1) : T(1); // the table holds exp(-i ...)
  for (int k = 1; k < (n >> 2); ++k)
  {
    const int i1 = 2 * k;     // bin k
    const int i3 = n - 2 * k; // bin n/2 - k
    const T h1r = c1 * (data[i1] + data[i3]);
    const T h1i = c1 * (data[i1 + 1] - data[i3 + 1]);
    const T h2r = -c2 * (data[i1 + 1] + data[i3 + 1]);
    const T h2i = c2 * (data[i1] - data[i3]);
    const T tr = w[2 * k];
    const T ti = s * w[2 * k + 1];
    data[i1] = h1r + tr * h2r - ti * h2i;
    data[i1 + 1] = h1i + tr * h2i + ti * h2r;
    data[i3] = h1r - tr * h2r + ti * h2i;
    data[i3 + 1] = -h1i + tr * h2i + ti * h2r;
  }
  return true;
}
} // namespace fft_detail

// In-place FFT of n real samples held in n + 2 values; n a power of two, n >= 4 (any other n leaves the data
// unchanged). Forward (sign +1): bin k = sum_t x(t) e^(+2 pi i t k / n) for k = 0 .. n/2, unscaled, as n/2 + 1
// interleaved complex bins; the imaginary parts of DC (data[1]) and Nyquist (data[n + 1]) are 0. Inverse
// (sign -1): takes that layout back to the n samples, scaled so that forward then inverse returns the input.
template <typename T> void RealFft(T* data, int n, int sign) noexcept
{
  assert(fft_detail::IsPowerOfTwo(n) && n >= 4);
  if (!fft_detail::IsPowerOfTwo(n) || n < 4) return;
  if (sign > 0)
  {
    ComplexFft(data, n >> 1, 1);
    if (!fft_detail::RealFftSplit(data, n, 1)) return;
    const T re0 = data[0];
    const T im0 = data[1];
    data[0] = re0 + im0;
    data[n] = re0 - im0;
    data[1] = T(0);
    data[n + 1] = T(0);
  }
  else
  {
    if (!fft_detail::RealFftSplit(data, n, -1)) return;
    const T dc = data[0];
    const T nyquist = data[n];
    data[0] = static_cast<T>(0.5) * (dc + nyquist);
    data[1] = static_cast<T>(0.5) * (dc - nyquist);
    data[n] = T(0);
    data[n + 1] = T(0);
    ComplexFft(data, n >> 1, -1);
  }
}

// The display's float forward complex transform (sign +1, unscaled).
inline void ComplexFftF(float* data, int n) noexcept
{
  ComplexFft(data, n, 1);
}
