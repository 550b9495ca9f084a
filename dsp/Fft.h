#pragma once
// In-place radix-2 FFTs on interleaved data, written once for float and double.
//
// Sign and scale convention (note: the opposite of FFTW's and numpy's forward transform):
//   sign +1:  X(k) = sum_t x(t) e^(+2 pi i t k / n), unscaled;
//   sign -1:  X(k) = (1/n) sum_t x(t) e^(-2 pi i t k / n).
// So ComplexFft(+1) equals FFTW_BACKWARD, ComplexFft(-1) equals FFTW_FORWARD divided by n, and each undoes the other.
//
// Twiddle factors come from a trigonometric recurrence (one sine pair per stage, no table), always carried in
// double so that the float transform keeps its accuracy at 65536 points. Nothing is allocated; all functions are
// real-time safe and may run on any number of threads at once.

#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

namespace fft_detail
{
constexpr bool IsPowerOfTwo(int n) noexcept
{
  return n > 0 && (n & (n - 1)) == 0;
}
} // namespace fft_detail

// In-place FFT of n complex points: element k at data[2k] (real) and data[2k + 1] (imaginary). n is a power of two
// (n >= 1); sign is +1 or -1 as above. Any other n leaves the data unchanged.
template <typename T> void ComplexFft(T* data, int n, int sign) noexcept
{
  assert(fft_detail::IsPowerOfTwo(n) && (sign == 1 || sign == -1));
  if (!fft_detail::IsPowerOfTwo(n)) return;
  const int nn = 2 * n;
  // Bit-reversal permutation (indices of doubles, complex element pairs at (i, i + 1)).
  for (int i = 0, j = 0; i < nn; i += 2)
  {
    if (j > i)
    {
      std::swap(data[j], data[i]);
      std::swap(data[j + 1], data[i + 1]);
    }
    int m = n;
    while (m >= 2 && j >= m)
    {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  // Danielson-Lanczos butterflies. While a stage's butterfly groups are small, the stage runs block by block
  // (each block restarts the same twiddle recurrence, so the results are identical to one pass over the whole array)
  // so that the twiddle loop does not sweep the whole array once per twiddle factor.
  constexpr int kBlockValues = 4096;
  const double s = sign < 0 ? -1.0 : 1.0;
  for (int mmax = 2; nn > mmax;)
  {
    const int istep = mmax << 1;
    const double theta = s * (2.0 * std::numbers::pi / mmax);
    const double wtemp = std::sin(0.5 * theta);
    const double wpr = -2.0 * wtemp * wtemp;
    const double wpi = std::sin(theta);
    const int block = istep < kBlockValues ? kBlockValues : nn;
    for (int base = 0; base < nn; base += block)
    {
      const int end = base + block < nn ? base + block : nn;
      double wr = 1.0;
      double wi = 0.0;
      for (int m = 0; m < mmax; m += 2)
      {
        const T tr = static_cast<T>(wr);
        const T ti = static_cast<T>(wi);
        for (int i = base + m; i < end; i += istep)
        {
          const int j = i + mmax;
          const T tempr = tr * data[j] - ti * data[j + 1];
          const T tempi = tr * data[j + 1] + ti * data[j];
          data[j] = data[i] - tempr;
          data[j + 1] = data[i + 1] - tempi;
          data[i] += tempr;
          data[i + 1] += tempi;
        }
        const double w = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + w * wpi + wi;
      }
    }
    mmax = istep;
  }
  if (sign < 0)
  {
    const T scale = static_cast<T>(1.0 / n);
    for (int i = 0; i < nn; ++i)
      data[i] *= scale;
  }
}

namespace fft_detail
{
// Separates the transforms of the even and odd samples packed in an n/2-point complex FFT (forward, c2 = -0.5,
// theta = pi/(n/2)) or prepares the inverse (c2 = +0.5, theta = -pi/(n/2)). Bins 0 and n/4 are not touched.
template <typename T> void RealFftSplit(T* data, int n, int sign) noexcept
{
  const double c1 = 0.5;
  const double c2 = sign > 0 ? -0.5 : 0.5;
  const double theta = (sign > 0 ? 1.0 : -1.0) * std::numbers::pi / static_cast<double>(n >> 1);
  const double wtemp = std::sin(0.5 * theta);
  const double wpr = -2.0 * wtemp * wtemp;
  const double wpi = std::sin(theta);
  double wr = 1.0 + wpr;
  double wi = wpi;
  for (int k = 1; k < (n >> 2); ++k)
  {
    const int i1 = 2 * k;     // bin k
    const int i3 = n - 2 * k; // bin n/2 - k
    const T h1r = static_cast<T>(c1) * (data[i1] + data[i3]);
    const T h1i = static_cast<T>(c1) * (data[i1 + 1] - data[i3 + 1]);
    const T h2r = static_cast<T>(-c2) * (data[i1 + 1] + data[i3 + 1]);
    const T h2i = static_cast<T>(c2) * (data[i1] - data[i3]);
    const T tr = static_cast<T>(wr);
    const T ti = static_cast<T>(wi);
    data[i1] = h1r + tr * h2r - ti * h2i;
    data[i1 + 1] = h1i + tr * h2i + ti * h2r;
    data[i3] = h1r - tr * h2r + ti * h2i;
    data[i3 + 1] = -h1i + tr * h2i + ti * h2r;
    const double w = wr;
    wr = wr * wpr - wi * wpi + wr;
    wi = wi * wpr + w * wpi + wi;
  }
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
    fft_detail::RealFftSplit(data, n, 1);
    const T re0 = data[0];
    const T im0 = data[1];
    data[0] = re0 + im0;
    data[n] = re0 - im0;
    data[1] = T(0);
    data[n + 1] = T(0);
  }
  else
  {
    fft_detail::RealFftSplit(data, n, -1);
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
