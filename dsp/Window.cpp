/*
 * Fills caller arrays with window shapes in float or double through one template. The four Kaiser
 * types go to the Kaiser generator with a fixed beta. Every other type is evaluated per sample
 * from x = 2 pi i / (n - 1), mostly as a cosine sum over a coefficient table. Both generators can
 * divide by their running sum so the window adds to 1. BesselI0 and Sinc serve the shapes, and a
 * separate helper turns pairs between magnitude/phase and real/imaginary, in place if needed.
 */
#include "dsp/Window.h"

#include <cmath>
#include <numbers>

namespace
{
constexpr double kPi = std::numbers::pi;

// Sum of a_k cos(k x) with the signs written into the coefficients.
template <size_t N> double CosineSum(const double (&a)[N], double x) noexcept
{
  double sum = 0.0;
  // Example for Hann at x = pi: 0.5 cos 0 - 0.5 cos pi = 0.5 + 0.5 = 1.
  for (size_t k = 0; k < N; ++k)
    sum += a[k] * std::cos(static_cast<double>(k) * x);
  return sum;
}

// Entry k multiplies cos(k x), so the table order must match k = 0, 1, 2 and so on.
constexpr double kHamming[] = {0.53836, -0.46164};
constexpr double kBlackman[] = {0.42, -0.5, 0.08};
constexpr double kHann[] = {0.5, -0.5};
constexpr double kBlackmanHarris4[] = {0.358750287312166, -0.4882901074726, 0.141279712970519, -0.011679892244715};
// At the centre x = pi every term adds: 1 + 1.93 + 1.29 + 0.388 + 0.028 = 4.636.
constexpr double kFlatTop[] = {1.0, -1.93, 1.29, -0.388, 0.028};
constexpr double kBlackmanHarris7[] = {0.2712203605850388,    -0.4334446123274422, 0.2180041228929303,
                                       -0.06578534329560609,  0.01076186730534183, -0.0007700127105808265,
                                       0.00001368088305992921};

template <typename T> T* KaiserInto(T* out, int n, double beta, bool normalise) noexcept
{
  if (!out || n <= 0) return out;
  // Dividing by I0(beta) makes the sample with t = 0 exactly 1.
  const double i0Beta = BesselI0(beta);
  const int half = n / 2; // integer centre on purpose: t spans about -0.5 .. 0.5
  // With n = 1 the denominator 1 avoids a division by zero; half = 0 and t = 0 give the single
  // value 1.
  const double denom = n > 1 ? static_cast<double>(n - 1) : 1.0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
  {
    // For n = 5, half = 2 and denom = 4 give t = -0.5, -0.25, 0, 0.25, 0.5; for n = 4 the peak
    // sits at i = 2 and t runs -2/3 .. 1/3; |t| never exceeds 1, so the square root stays real.
    const double t = static_cast<double>(i - half) / denom;
    const double w = BesselI0(beta * std::sqrt(1.0 - t * t)) / i0Beta;
    out[i] = static_cast<T>(w);
    sum += w;
  }
  if (normalise && sum != 0.0)
    for (int i = 0; i < n; ++i)
      out[i] = static_cast<T>(out[i] / sum);
  return out;
}

template <typename T> void FillWindowInto(T* out, int n, WindowType type, bool normalise) noexcept
{
  if (!out || n <= 0) return;
  // Kaiser types return early because they use their own t axis, not x.
  switch (type)
  {
  case WindowType::Kaiser4:
    KaiserInto(out, n, 4.0, normalise);
    return;
  case WindowType::Kaiser5:
    KaiserInto(out, n, 5.0, normalise);
    return;
  case WindowType::Kaiser6:
    KaiserInto(out, n, 6.0, normalise);
    return;
  case WindowType::Kaiser8:
    KaiserInto(out, n, 8.0, normalise);
    return;
  default:
    break;
  }
  // A single sample has no x; it is the window's centre.
  const double step = n > 1 ? 2.0 * kPi / static_cast<double>(n - 1) : 0.0;
  const double mid = n > 1 ? static_cast<double>(n - 1) / 2.0 : 0.0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
  {
    // For n = 1, x = pi is where the cosine sums peak; Hamming gives 0.53836 + 0.46164 = 1.
    const double x = n > 1 ? step * i : kPi;
    double w;
    switch (type)
    {
    case WindowType::Blackman:
      w = CosineSum(kBlackman, x);
      break;
    case WindowType::Rectangular:
      w = 1.0;
      break;
    case WindowType::Hann:
      w = CosineSum(kHann, x);
      break;
    case WindowType::Triangular:
      // Real division: an integer (n - 1)/2 would make the window negative at one end for even n.
      w = n > 1 ? 1.0 - 2.0 * std::abs(i - mid) / static_cast<double>(n - 1) : 1.0;
      break;
    case WindowType::BlackmanHarris4:
      w = CosineSum(kBlackmanHarris4, x);
      break;
    case WindowType::FlatTop:
      w = CosineSum(kFlatTop, x);
      break;
    case WindowType::HannSquared:
    {
      const double h = CosineSum(kHann, x);
      w = h * h;
      break;
    }
    case WindowType::Sinc:
      // Centre n/2 in integer division and the divisor 4 pi, as the shape is defined.
      w = Sinc(static_cast<double>(i - n / 2) / kPi * 0.25);
      break;
    case WindowType::BlackmanHarris7:
      w = CosineSum(kBlackmanHarris7, x);
      break;
    // Hamming also catches every value not listed above.
    case WindowType::Hamming:
    default:
      w = CosineSum(kHamming, x);
      break;
    }
    out[i] = static_cast<T>(w);
    sum += w;
  }
  // A sum of 0 (possible only for the sinc shape) leaves the window unnormalised rather than infinite.
  if (normalise && sum != 0.0)
    for (int i = 0; i < n; ++i)
      out[i] = static_cast<T>(out[i] / sum);
}
} // namespace

void FillWindow(double* out, int n, WindowType type, bool normalise) noexcept
{
  FillWindowInto(out, n, type, normalise);
}

void FillWindow(float* out, int n, WindowType type, bool normalise) noexcept
{
  FillWindowInto(out, n, type, normalise);
}

double* MakeWindow(int n, WindowType type, bool normalise)
{
  // At least one element is allocated, so new[] never sees a size of zero or less; FillWindow then
  // writes nothing for n <= 0.
  auto* w = new double[n > 0 ? static_cast<size_t>(n) : 1];
  FillWindow(w, n, type, normalise);
  return w;
}

double* KaiserWindow(double* out, int n, double beta, bool normalise) noexcept
{
  return KaiserInto(out, n, beta, normalise);
}

float* KaiserWindowF(float* out, int n, double beta, bool normalise) noexcept
{
  return KaiserInto(out, n, beta, normalise);
}

double BesselI0(double x) noexcept
{
  double sum = 1.0;
  double term = 1.0;
  const double half = x / 2.0;
  // Each term is ((x/2)^k / k!)^2, built from the previous term times (half/k)^2; for x = 2 the
  // terms are 1, 1, 1/4, 1/36, and so on.
  for (int k = 1; k < 1000; ++k)
  {
    const double r = half / k;
    term *= r * r;
    sum += term;
    // The loop stops once a term is negligible beside the sum, or after 999 terms.
    if (term < sum * 1e-21) break;
  }
  return sum;
}

double Sinc(double x) noexcept
{
  // The cut-off replaces the 0/0 at x = 0 with its limit 1.
  return std::abs(x) < 1e-14 ? 1.0 : std::sin(x) / x;
}

namespace
{
template <typename Convert>
void ConvertPairs(const double* src, int srcStart, double* dst, int dstStart, int count, Convert convert) noexcept
{
  if (!src || !dst) return;
  // An odd count leaves its last element unconverted.
  const int pairs = count / 2;
  // Backwards when the destination overlaps later in the same array, so no pair is read after being written.
  const bool backwards = src == dst && srcStart < dstStart;
  for (int k = 0; k < pairs; ++k)
  {
    const int p = backwards ? pairs - 1 - k : k;
    // Both values are read before convert writes, so a pair can be converted onto itself.
    const double a = src[srcStart + 2 * p];
    const double b = src[srcStart + 2 * p + 1];
    convert(a, b, dst[dstStart + 2 * p], dst[dstStart + 2 * p + 1]);
  }
}
} // namespace

void PolarToCartesian(const double* src, int srcStart, double* dst, int dstStart, int count) noexcept
{
  ConvertPairs(src, srcStart, dst, dstStart, count,
               [](double m, double p, double& re, double& im)
               {
                 re = m * std::cos(p);
                 im = m * std::sin(p);
               });
}

void CartesianToPolar(const double* src, int srcStart, double* dst, int dstStart, int count) noexcept
{
  ConvertPairs(src, srcStart, dst, dstStart, count,
               [](double re, double im, double& m, double& p)
               {
                 m = std::hypot(re, im);
                 p = std::atan2(im, re);
               });
}
