#include "platform/resampler/DotKernels.h"

#include <cstring>

namespace r8b
{
namespace
{

// Four doubles as one value: GCC and clang lower it to two SSE2 registers by default and to one AVX register
// inside the AVX2 wrappers below, which inline the same bodies.
typedef double V4 __attribute__((vector_size(32)));

// Vectors pass by reference only: by value they would take a different calling convention inside and outside
// the AVX2 functions.
[[gnu::always_inline]] inline void Load(V4& v, const double* p) noexcept
{
  std::memcpy(&v, p, sizeof v);
}

[[gnu::always_inline]] inline double Sum(const V4& v) noexcept
{
  return (v[0] + v[1]) + (v[2] + v[3]);
}

[[gnu::always_inline]] inline double DotBody(const double* x, const double* c, int n) noexcept
{
  V4 a0 = {0, 0, 0, 0};
  V4 a1 = a0;
  V4 k, v;
  for (int i = 0; i < n; i += 8)
  {
    Load(k, c + i);
    Load(v, x + i);
    a0 += k * v;
    Load(k, c + i + 4);
    Load(v, x + i + 4);
    a1 += k * v;
  }
  return Sum(a0 + a1);
}

// FMA latency is about four cycles and two issue per cycle: eight independent accumulators keep both units busy.
[[gnu::always_inline]] inline void Dot2x2Body(const double* x, const double* c0, const double* c1, int n,
                                              double* y) noexcept
{
  V4 a00 = {0, 0, 0, 0};
  V4 a10 = a00, a01 = a00, a11 = a00, b00 = a00, b10 = a00, b01 = a00, b11 = a00;
  V4 k0, k1, xa, xb, l0, l1, ya, yb;
  for (int i = 0; i < n; i += 8)
  {
    Load(k0, c0 + i);
    Load(k1, c1 + i);
    Load(xa, x + i);
    Load(xb, x + i + 1);
    Load(l0, c0 + i + 4);
    Load(l1, c1 + i + 4);
    Load(ya, x + i + 4);
    Load(yb, x + i + 5);
    a00 += k0 * xa;
    a10 += k1 * xa;
    a01 += k0 * xb;
    a11 += k1 * xb;
    b00 += l0 * ya;
    b10 += l1 * ya;
    b01 += l0 * yb;
    b11 += l1 * yb;
  }
  y[0] = Sum(a00 + b00);
  y[1] = Sum(a10 + b10);
  y[2] = Sum(a01 + b01);
  y[3] = Sum(a11 + b11);
}

[[gnu::always_inline]] inline void Dot2Body(const double* x, const double* c0, const double* c1, int n,
                                            double* y) noexcept
{
  V4 a0 = {0, 0, 0, 0};
  V4 a1 = a0, b0 = a0, b1 = a0;
  V4 k0, k1, xa, l0, l1, ya;
  for (int i = 0; i < n; i += 8)
  {
    Load(k0, c0 + i);
    Load(k1, c1 + i);
    Load(xa, x + i);
    Load(l0, c0 + i + 4);
    Load(l1, c1 + i + 4);
    Load(ya, x + i + 4);
    a0 += k0 * xa;
    a1 += k1 * xa;
    b0 += l0 * ya;
    b1 += l1 * ya;
  }
  y[0] = Sum(a0 + b0);
  y[1] = Sum(a1 + b1);
}

[[gnu::always_inline]] inline void Dot4Body(const double* x, int stride, const double* c, int n, double* y) noexcept
{
  V4 a0 = {0, 0, 0, 0};
  V4 a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
  V4 k, l, v;
  const double* x1 = x + stride;
  const double* x2 = x + 2 * stride;
  const double* x3 = x + 3 * stride;
  for (int i = 0; i < n; i += 8)
  {
    Load(k, c + i);
    Load(l, c + i + 4);
    Load(v, x + i);
    a0 += k * v;
    Load(v, x1 + i);
    a1 += k * v;
    Load(v, x2 + i);
    a2 += k * v;
    Load(v, x3 + i);
    a3 += k * v;
    Load(v, x + i + 4);
    b0 += l * v;
    Load(v, x1 + i + 4);
    b1 += l * v;
    Load(v, x2 + i + 4);
    b2 += l * v;
    Load(v, x3 + i + 4);
    b3 += l * v;
  }
  y[0] = Sum(a0 + b0);
  y[1] = Sum(a1 + b1);
  y[2] = Sum(a2 + b2);
  y[3] = Sum(a3 + b3);
}

[[gnu::always_inline]] inline void Store(double* p, const V4& v) noexcept
{
  std::memcpy(p, &v, sizeof v);
}

// The four values at p, last first.
[[gnu::always_inline]] inline void LoadReversed(V4& v, const double* p) noexcept
{
  Load(v, p);
  v = __builtin_shufflevector(v, v, 3, 2, 1, 0);
}

[[gnu::always_inline]] inline double SymmetricOne(const double* x, const double* c, int span) noexcept
{
  double sum = 0.0;
  for (int u = 0; u < span / 2; ++u)
    sum += c[u] * (x[u] + x[span - 1 - u]);
  if (span % 2 != 0) sum += c[span / 2] * x[span / 2];
  return sum;
}

// Sixteen outputs at a time in the lanes of four accumulators: each tap pair costs one add and one multiply-add
// for four outputs, with no sums across lanes, and the four chains hide the multiply-add latency.
[[gnu::always_inline]] inline void SymmetricBody(const double* x, const double* c, int span, double* y,
                                                 int count) noexcept
{
  const int half = span / 2;
  int j = 0;
  for (; j + 16 <= count; j += 16)
  {
    V4 a0 = {0, 0, 0, 0};
    V4 a1 = a0, a2 = a0, a3 = a0;
    V4 p, q;
    for (int u = 0; u < half; ++u)
    {
      const double* lo = x + j + u;
      const double* hi = x + j + span - 1 - u;
      const V4 k = {c[u], c[u], c[u], c[u]};
      Load(p, lo);
      Load(q, hi);
      a0 += k * (p + q);
      Load(p, lo + 4);
      Load(q, hi + 4);
      a1 += k * (p + q);
      Load(p, lo + 8);
      Load(q, hi + 8);
      a2 += k * (p + q);
      Load(p, lo + 12);
      Load(q, hi + 12);
      a3 += k * (p + q);
    }
    if (span % 2 != 0)
    {
      const V4 k = {c[half], c[half], c[half], c[half]};
      const double* mid = x + j + half;
      Load(p, mid);
      a0 += k * p;
      Load(p, mid + 4);
      a1 += k * p;
      Load(p, mid + 8);
      a2 += k * p;
      Load(p, mid + 12);
      a3 += k * p;
    }
    Store(y + j, a0);
    Store(y + j + 4, a1);
    Store(y + j + 8, a2);
    Store(y + j + 12, a3);
  }
  for (; j < count; ++j)
    y[j] = SymmetricOne(x + j, c, span);
}

[[gnu::always_inline]] inline void MultiplyBody(const double* zRe, const double* zIm, const double* wRe,
                                                const double* wIm, double* yRe, double* yIm, int n) noexcept
{
  V4 zr, zi, wr, wi;
  for (int k = 0; k < n; k += 4)
  {
    Load(zr, zRe + k);
    Load(zi, zIm + k);
    Load(wr, wRe + k);
    Load(wi, wIm + k);
    Store(yRe + k, zr * wr - zi * wi);
    Store(yIm + k, zr * wi + zi * wr);
  }
}

[[gnu::always_inline]] inline void FoldOne(const double* zRe, const double* zIm, const double* aRe, const double* aIm,
                                           const double* bRe, const double* bIm, double* yRe, double* yIm, int k,
                                           int m) noexcept
{
  const double cr = zRe[m], ci = zIm[m];
  yRe[k] = zRe[k] * aRe[k] - zIm[k] * aIm[k] + (cr * bRe[k] + ci * bIm[k]);
  yIm[k] = zRe[k] * aIm[k] + zIm[k] * aRe[k] + (cr * bIm[k] - ci * bRe[k]);
}

// Spectra in bit-reversed order: point -k of the point at index p >= 4 sits at 3 x 2^m - 1 - p, where 2^m <= p <
// 2^(m + 1), so each such octave of indices is its own mirror image and runs backwards in fours.
[[gnu::always_inline]] inline void FoldBody(const double* zRe, const double* zIm, const double* aRe, const double* aIm,
                                            const double* bRe, const double* bIm, double* yRe, double* yIm,
                                            int n) noexcept
{
  // Points 0 and n / 2 are their own mirrors; 1 / 4 and 3 / 4 of the rate mirror each other.
  FoldOne(zRe, zIm, aRe, aIm, bRe, bIm, yRe, yIm, 0, 0);
  FoldOne(zRe, zIm, aRe, aIm, bRe, bIm, yRe, yIm, 1, 1);
  FoldOne(zRe, zIm, aRe, aIm, bRe, bIm, yRe, yIm, 2, 3);
  FoldOne(zRe, zIm, aRe, aIm, bRe, bIm, yRe, yIm, 3, 2);
  V4 zr, zi, cr, ci, ar, ai, br, bi;
  for (int start = 4; start < n; start *= 2)
  {
    for (int k = start; k < 2 * start; k += 4)
    {
      const int mirror = 3 * start - 4 - k; // lowest of the four mirrored indices
      Load(zr, zRe + k);
      Load(zi, zIm + k);
      LoadReversed(cr, zRe + mirror);
      LoadReversed(ci, zIm + mirror);
      Load(ar, aRe + k);
      Load(ai, aIm + k);
      Load(br, bRe + k);
      Load(bi, bIm + k);
      Store(yRe + k, zr * ar - zi * ai + (cr * br + ci * bi));
      Store(yIm + k, zr * ai + zi * ar + (cr * bi - ci * br));
    }
  }
}

double DotGeneric(const double* x, const double* c, int n) noexcept
{
  return DotBody(x, c, n);
}
void Dot2x2Generic(const double* x, const double* c0, const double* c1, int n, double* y) noexcept
{
  Dot2x2Body(x, c0, c1, n, y);
}
void Dot2Generic(const double* x, const double* c0, const double* c1, int n, double* y) noexcept
{
  Dot2Body(x, c0, c1, n, y);
}
void Dot4Generic(const double* x, int stride, const double* c, int n, double* y) noexcept
{
  Dot4Body(x, stride, c, n, y);
}

void SymmetricGeneric(const double* x, const double* c, int span, double* y, int count) noexcept
{
  SymmetricBody(x, c, span, y, count);
}
void MultiplyGeneric(const double* zRe, const double* zIm, const double* wRe, const double* wIm, double* yRe,
                     double* yIm, int n) noexcept
{
  MultiplyBody(zRe, zIm, wRe, wIm, yRe, yIm, n);
}
void FoldGeneric(const double* zRe, const double* zIm, const double* aRe, const double* aIm, const double* bRe,
                 const double* bIm, double* yRe, double* yIm, int n) noexcept
{
  FoldBody(zRe, zIm, aRe, aIm, bRe, bIm, yRe, yIm, n);
}

#if defined(__x86_64__) || defined(__i386__)
#define KORLIN_HAVE_AVX2_KERNELS 1
[[gnu::target("avx2,fma")]] double DotAvx2(const double* x, const double* c, int n) noexcept
{
  return DotBody(x, c, n);
}
[[gnu::target("avx2,fma")]] void Dot2x2Avx2(const double* x, const double* c0, const double* c1, int n,
                                            double* y) noexcept
{
  Dot2x2Body(x, c0, c1, n, y);
}
[[gnu::target("avx2,fma")]] void Dot2Avx2(const double* x, const double* c0, const double* c1, int n,
                                          double* y) noexcept
{
  Dot2Body(x, c0, c1, n, y);
}
[[gnu::target("avx2,fma")]] void Dot4Avx2(const double* x, int stride, const double* c, int n, double* y) noexcept
{
  Dot4Body(x, stride, c, n, y);
}
// The folded taps leave one add and one multiply-add per pair once contracted: the adds alone then bound the
// loop, on units of their own. Its sums differ from the portable kernel's by rounding only.
#ifdef __clang__
// Clang has no optimize attribute; the kernel is then contracted as the rest of the build (not at all).
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunknown-attributes"
#endif
[[gnu::target("avx2,fma"), gnu::optimize("fp-contract=fast")]] void
SymmetricAvx2(const double* x, const double* c, int span, double* y, int count) noexcept
{
  SymmetricBody(x, c, span, y, count);
}
#ifdef __clang__
#pragma clang diagnostic pop
#endif
[[gnu::target("avx2,fma")]] void MultiplyAvx2(const double* zRe, const double* zIm, const double* wRe,
                                              const double* wIm, double* yRe, double* yIm, int n) noexcept
{
  MultiplyBody(zRe, zIm, wRe, wIm, yRe, yIm, n);
}
[[gnu::target("avx2,fma")]] void FoldAvx2(const double* zRe, const double* zIm, const double* aRe, const double* aIm,
                                          const double* bRe, const double* bIm, double* yRe, double* yIm,
                                          int n) noexcept
{
  FoldBody(zRe, zIm, aRe, aIm, bRe, bIm, yRe, yIm, n);
}
#endif

const DotKernels kGeneric{DotGeneric,       Dot2x2Generic,   Dot2Generic, Dot4Generic,
                          SymmetricGeneric, MultiplyGeneric, FoldGeneric};

const DotKernels& SelectKernels() noexcept
{
#ifdef KORLIN_HAVE_AVX2_KERNELS
  static const DotKernels avx2{DotAvx2, Dot2x2Avx2, Dot2Avx2, Dot4Avx2, SymmetricAvx2, MultiplyAvx2, FoldAvx2};
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return avx2;
#endif
  return kGeneric;
}

} // namespace

const DotKernels& GetDotKernels() noexcept
{
  static const DotKernels& chosen = SelectKernels();
  return chosen;
}

const DotKernels& GetGenericDotKernels() noexcept
{
  return kGeneric;
}

} // namespace r8b
