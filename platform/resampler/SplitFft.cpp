#include "platform/resampler/SplitFft.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>

namespace r8b
{
namespace
{

typedef double V4 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void Load(V4& v, const double* p) noexcept
{
  std::memcpy(&v, p, sizeof v);
}
[[gnu::always_inline]] inline void Store(double* p, const V4& v) noexcept
{
  std::memcpy(p, &v, sizeof v);
}

// The passes with half-span 4 and more, four butterflies at a time. Two radix-2 passes (h and 2 h) are fused
// into one sweep over the data, which halves the memory traffic that bounds these loops.
[[gnu::always_inline]] inline void WidePasses(double* re, double* im, int n, const double* twRe,
                                              const double* twIm) noexcept
{
  V4 a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i, w1r, w1i, w2r, w2i;
  int h = 4;
  for (; 4 * h <= n; h *= 4)
  {
    for (int b = 0; b < n; b += 4 * h)
    {
      double* r = re + b;
      double* i = im + b;
      for (int k = 0; k < h; k += 4)
      {
        Load(a0r, r + k);
        Load(a0i, i + k);
        Load(a1r, r + k + h);
        Load(a1i, i + k + h);
        Load(a2r, r + k + 2 * h);
        Load(a2i, i + k + 2 * h);
        Load(a3r, r + k + 3 * h);
        Load(a3i, i + k + 3 * h);
        Load(w1r, twRe + h + k);
        Load(w1i, twIm + h + k);
        Load(w2r, twRe + 2 * h + k);
        Load(w2i, twIm + 2 * h + k);
        // Half-span h: (a0, a1) and (a2, a3) with the same twiddle.
        const V4 t1r = a1r * w1r - a1i * w1i, t1i = a1r * w1i + a1i * w1r;
        const V4 t3r = a3r * w1r - a3i * w1i, t3i = a3r * w1i + a3i * w1r;
        const V4 b0r = a0r + t1r, b0i = a0i + t1i, b1r = a0r - t1r, b1i = a0i - t1i;
        const V4 b2r = a2r + t3r, b2i = a2i + t3i, b3r = a2r - t3r, b3i = a2i - t3i;
        // Half-span 2 h: (b0, b2) with w2, (b1, b3) with w2 e^(-i pi / 2) = -i w2.
        const V4 u2r = b2r * w2r - b2i * w2i, u2i = b2r * w2i + b2i * w2r;
        const V4 u3r = b3r * w2i + b3i * w2r, u3i = b3i * w2i - b3r * w2r;
        Store(r + k, b0r + u2r);
        Store(i + k, b0i + u2i);
        Store(r + k + 2 * h, b0r - u2r);
        Store(i + k + 2 * h, b0i - u2i);
        Store(r + k + h, b1r + u3r);
        Store(i + k + h, b1i + u3i);
        Store(r + k + 3 * h, b1r - u3r);
        Store(i + k + 3 * h, b1i - u3i);
      }
    }
  }
  if (h < n)
  {
    // One radix-2 pass left over (h = n / 2).
    for (int k = 0; k < h; k += 4)
    {
      Load(a0r, re + k);
      Load(a0i, im + k);
      Load(a1r, re + k + h);
      Load(a1i, im + k + h);
      Load(w1r, twRe + h + k);
      Load(w1i, twIm + h + k);
      const V4 tr = a1r * w1r - a1i * w1i, ti = a1r * w1i + a1i * w1r;
      Store(re + k, a0r + tr);
      Store(im + k, a0i + ti);
      Store(re + k + h, a0r - tr);
      Store(im + k + h, a0i - ti);
    }
  }
}

void WidePassesGeneric(double* re, double* im, int n, const double* twRe, const double* twIm) noexcept
{
  WidePasses(re, im, n, twRe, twIm);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2,fma")]] void WidePassesAvx2(double* re, double* im, int n, const double* twRe,
                                                const double* twIm) noexcept
{
  WidePasses(re, im, n, twRe, twIm);
}
#endif

using WidePassesFn = void (*)(double*, double*, int, const double*, const double*) noexcept;

WidePassesFn SelectWidePasses() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return WidePassesAvx2;
#endif
  return WidePassesGeneric;
}

} // namespace

void CSplitFft::Setup(int size)
{
  assert(size >= 8 && (size & (size - 1)) == 0);
  mSize = size;
  int bits = 0;
  while ((1 << bits) < size)
    ++bits;
  mBitReverse.resize(size);
  for (int i = 0; i < size; ++i)
  {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      r |= ((i >> b) & 1) << (bits - 1 - b);
    mBitReverse[i] = r;
  }
  mTwiddleRe.assign(size, 0.0);
  mTwiddleIm.assign(size, 0.0);
  for (int h = 1; h < size; h *= 2)
    for (int k = 0; k < h; ++k)
    {
      const double angle = -std::numbers::pi * k / h;
      mTwiddleRe[h + k] = std::cos(angle);
      mTwiddleIm[h + k] = std::sin(angle);
    }
}

void CSplitFft::Forward(const double* inRe, const double* inIm, double* re, double* im) const noexcept
{
  static const WidePassesFn widePasses = SelectWidePasses();
  const int n = mSize;
  const int* rev = mBitReverse.data();
  // Bit-reversed load fused with the first two passes (a radix-4 butterfly without multiplications).
  for (int b = 0; b < n; b += 4)
  {
    const double x0r = inRe[rev[b]], x0i = inIm[rev[b]];
    const double x1r = inRe[rev[b + 1]], x1i = inIm[rev[b + 1]];
    const double x2r = inRe[rev[b + 2]], x2i = inIm[rev[b + 2]];
    const double x3r = inRe[rev[b + 3]], x3i = inIm[rev[b + 3]];
    // Half-span 1.
    const double a0r = x0r + x1r, a0i = x0i + x1i;
    const double a1r = x0r - x1r, a1i = x0i - x1i;
    const double a2r = x2r + x3r, a2i = x2i + x3i;
    const double a3r = x2r - x3r, a3i = x2i - x3i;
    // Half-span 2: twiddles 1 and -i.
    re[b] = a0r + a2r;
    im[b] = a0i + a2i;
    re[b + 2] = a0r - a2r;
    im[b + 2] = a0i - a2i;
    re[b + 1] = a1r + a3i;
    im[b + 1] = a1i - a3r;
    re[b + 3] = a1r - a3i;
    im[b + 3] = a1i + a3r;
  }
  widePasses(re, im, n, mTwiddleRe.data(), mTwiddleIm.data());
}

} // namespace r8b
