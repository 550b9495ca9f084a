#pragma once
// Window functions (float and double), the Kaiser window, sinc, and polar/cartesian pair conversion.

#include <cstddef>

// The fourteen window shapes; any other value given to the window functions means Hamming. All windows are the
// symmetric forms: x = 2 pi i / (n - 1) for sample i = 0 .. n - 1.
enum class WindowType : int
{
  Hamming = 0,         // 0.53836 - 0.46164 cos x
  Blackman = 1,        // 0.42 - 0.5 cos x + 0.08 cos 2x
  Kaiser4 = 2,         // Kaiser, beta 4
  Kaiser5 = 3,         // Kaiser, beta 5
  Kaiser6 = 4,         // Kaiser, beta 6
  Kaiser8 = 5,         // Kaiser, beta 8
  Rectangular = 6,     // 1
  Hann = 7,            // 0.5 - 0.5 cos x
  Triangular = 8,      // 1 - 2 |i - (n - 1)/2| / (n - 1)
  BlackmanHarris4 = 9, // four-term Blackman-Harris
  FlatTop = 10,        // 1 - 1.93 cos x + 1.29 cos 2x - 0.388 cos 3x + 0.028 cos 4x, unscaled (peak 4.636)
  HannSquared = 11,    // (0.5 - 0.5 cos x)^2
  Sinc = 12,           // sin(e)/e, e = (i - n/2) / (4 pi)
  BlackmanHarris7 = 13 // seven-term Blackman-Harris
};

// Fills out[0 .. n - 1] with the window; with `normalise` every value is divided by the sum of all n, so that the
// window sums to 1. n >= 2 (n == 1 gives the single value 1). Real-time safe (no allocation).
void FillWindow(double* out, int n, WindowType type, bool normalise) noexcept;
void FillWindow(float* out, int n, WindowType type, bool normalise) noexcept;

// Allocates n doubles with new[] (the caller frees them with delete[]) and fills them as FillWindow does.
double* MakeWindow(int n, WindowType type, bool normalise);

// The display's float window generator: FillWindow into a caller's array.
inline void MakeWindowF(float* out, int n, WindowType type, bool normalise) noexcept
{
  FillWindow(out, n, type, normalise);
}

// Kaiser window: w(i) = I0(beta sqrt(1 - t^2)) / I0(beta) with t = (i - n/2) / (n - 1), n/2 in integer division,
// so t spans about -0.5 .. 0.5. Normalised to unit sum when asked. Returns out.
double* KaiserWindow(double* out, int n, double beta, bool normalise) noexcept;
float* KaiserWindowF(float* out, int n, double beta, bool normalise) noexcept;

// The modified Bessel function I0 by its power series, stopped when a term falls below 1e-21 of the sum.
double BesselI0(double x) noexcept;

// sin(x)/x, and 1 when |x| < 1e-14.
double Sinc(double x) noexcept;

// Convert count/2 consecutive pairs from src[srcStart] into pairs at dst[dstStart]: (m, p) -> (m cos p, m sin p),
// respectively (re, im) -> (|re + i im|, atan2(im, re)). src and dst may be the same array with overlapping ranges.
void PolarToCartesian(const double* src, int srcStart, double* dst, int dstStart, int count) noexcept;
void CartesianToPolar(const double* src, int srcStart, double* dst, int dstStart, int count) noexcept;
