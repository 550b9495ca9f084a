// The split-format transform of the FFT core: decimation in time like the interleaved one, with the bit-reversed
// load fused into the first two passes and the wider passes four butterflies at a time on vectors of four doubles,
// two passes per sweep over the data. For fast convolution, where the order of the spectrum does not matter, a
// decimation in frequency leaves it bit-reversed and the decimation in time takes it so, with no reordering
// pass on either side.
#include "platform/fft/FftCore.h"
#include "platform/fft/Vec4.h"

namespace fftcore
{
namespace
{
using vec::Load;
using vec::Store;
using vec::V4;

// The passes with half-span 4 and more. tw[level] is the split twiddle table of half-span 2^level. Two radix-2
// passes (h and 2 h) are fused into one sweep over the data, which halves the memory traffic that bounds these
// loops.
[[gnu::always_inline]] inline void WidePasses(double* re, double* im, int n, const double* const* tw) noexcept
{
  V4 a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i, w1r, w1i, w2r, w2i;
  int h = 4;
  int level = 2;
  for (; 4 * h <= n; h *= 4, level += 2)
  {
    const double* tw1 = tw[level];
    const double* tw2 = tw[level + 1];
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
        Load(w1r, tw1 + k);
        Load(w1i, tw1 + h + k);
        Load(w2r, tw2 + k);
        Load(w2i, tw2 + 2 * h + k);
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
    const double* tw1 = tw[level];
    for (int k = 0; k < h; k += 4)
    {
      Load(a0r, re + k);
      Load(a0i, im + k);
      Load(a1r, re + k + h);
      Load(a1i, im + k + h);
      Load(w1r, tw1 + k);
      Load(w1i, tw1 + h + k);
      const V4 tr = a1r * w1r - a1i * w1i, ti = a1r * w1i + a1i * w1r;
      Store(re + k, a0r + tr);
      Store(im + k, a0i + ti);
      Store(re + k + h, a0r - tr);
      Store(im + k + h, a0i - ti);
    }
  }
}

// The same passes by decimation in frequency, largest half-span first: natural order in, the spectrum in
// bit-reversed order out once the last two passes (LastPassesDif) have run. The first sweep reads the input
// (srcRe, srcIm), every later one works in place on re and im.
[[gnu::always_inline]] inline void WidePassesDif(const double* srcRe, const double* srcIm, double* re, double* im,
                                                 int n, const double* const* tw) noexcept
{
  V4 a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i, w1r, w1i, w2r, w2i;
  const int log2n = __builtin_ctz(static_cast<unsigned>(n));
  int level = log2n - 1; // of the largest half-span, n / 2
  if ((log2n - 2) % 2 != 0)
  {
    // An odd count of wide passes: the largest on its own.
    const int h = n / 2;
    const double* tw1 = tw[level];
    for (int k = 0; k < h; k += 4)
    {
      Load(a0r, srcRe + k);
      Load(a0i, srcIm + k);
      Load(a1r, srcRe + k + h);
      Load(a1i, srcIm + k + h);
      Load(w1r, tw1 + k);
      Load(w1i, tw1 + h + k);
      const V4 dr = a0r - a1r, di = a0i - a1i;
      Store(re + k, a0r + a1r);
      Store(im + k, a0i + a1i);
      Store(re + k + h, dr * w1r - di * w1i);
      Store(im + k + h, dr * w1i + di * w1r);
    }
    srcRe = re;
    srcIm = im;
    --level;
  }
  // Half-spans 2 h (level) and h (level - 1) in one sweep.
  for (; level >= 3; level -= 2)
  {
    const int h = 1 << (level - 1);
    const double* tw2 = tw[level];
    const double* tw1 = tw[level - 1];
    for (int b = 0; b < n; b += 4 * h)
    {
      const double* sr = srcRe + b;
      const double* si = srcIm + b;
      double* r = re + b;
      double* i = im + b;
      for (int k = 0; k < h; k += 4)
      {
        Load(a0r, sr + k);
        Load(a0i, si + k);
        Load(a1r, sr + k + h);
        Load(a1i, si + k + h);
        Load(a2r, sr + k + 2 * h);
        Load(a2i, si + k + 2 * h);
        Load(a3r, sr + k + 3 * h);
        Load(a3i, si + k + 3 * h);
        Load(w2r, tw2 + k);
        Load(w2i, tw2 + 2 * h + k);
        Load(w1r, tw1 + k);
        Load(w1i, tw1 + h + k);
        // Half-span 2 h: (a0, a2) with w2, (a1, a3) with w2 e^(-i pi / 2) = -i w2.
        const V4 b0r = a0r + a2r, b0i = a0i + a2i, d2r = a0r - a2r, d2i = a0i - a2i;
        const V4 b1r = a1r + a3r, b1i = a1i + a3i, d3r = a1r - a3r, d3i = a1i - a3i;
        const V4 b2r = d2r * w2r - d2i * w2i, b2i = d2r * w2i + d2i * w2r;
        const V4 b3r = d3r * w2i + d3i * w2r, b3i = d3i * w2i - d3r * w2r;
        // Half-span h: (b0, b1) and (b2, b3) with w1.
        const V4 e1r = b0r - b1r, e1i = b0i - b1i, e3r = b2r - b3r, e3i = b2i - b3i;
        Store(r + k, b0r + b1r);
        Store(i + k, b0i + b1i);
        Store(r + k + h, e1r * w1r - e1i * w1i);
        Store(i + k + h, e1r * w1i + e1i * w1r);
        Store(r + k + 2 * h, b2r + b3r);
        Store(i + k + 2 * h, b2i + b3i);
        Store(r + k + 3 * h, e3r * w1r - e3i * w1i);
        Store(i + k + 3 * h, e3r * w1i + e3i * w1r);
      }
    }
    srcRe = re;
    srcIm = im;
  }
}

// Half-spans 2 and 1 of the decimation in frequency, one radix-4 butterfly without multiplications per four
// points.
[[gnu::always_inline]] inline void LastPassesDif(const double* srcRe, const double* srcIm, double* re, double* im,
                                                 int n) noexcept
{
  for (int b = 0; b < n; b += 4)
  {
    const double x0r = srcRe[b], x0i = srcIm[b];
    const double x1r = srcRe[b + 1], x1i = srcIm[b + 1];
    const double x2r = srcRe[b + 2], x2i = srcIm[b + 2];
    const double x3r = srcRe[b + 3], x3i = srcIm[b + 3];
    // Half-span 2: twiddles 1 and -i.
    const double b0r = x0r + x2r, b0i = x0i + x2i, b2r = x0r - x2r, b2i = x0i - x2i;
    const double b1r = x1r + x3r, b1i = x1i + x3i, b3r = x1i - x3i, b3i = x3r - x1r;
    // Half-span 1.
    re[b] = b0r + b1r;
    im[b] = b0i + b1i;
    re[b + 1] = b0r - b1r;
    im[b + 1] = b0i - b1i;
    re[b + 2] = b2r + b3r;
    im[b + 2] = b2i + b3i;
    re[b + 3] = b2r - b3r;
    im[b + 3] = b2i - b3i;
  }
}

[[gnu::always_inline]] inline void ForwardDif(const double* inRe, const double* inIm, double* re, double* im, int n,
                                              const double* const* tw) noexcept
{
  if (n >= 8)
  {
    WidePassesDif(inRe, inIm, re, im, n, tw);
    LastPassesDif(re, im, re, im, n);
  }
  else
  {
    LastPassesDif(inRe, inIm, re, im, n);
  }
}

// The first two passes of the decimation in time (a radix-4 butterfly without multiplications per four points),
// reading the input at in[order[b]] (the bit-reversed load) when Reorder, else where it stands.
template <bool Reorder>
[[gnu::always_inline]] inline void FirstPassesDit(const uint32_t* order, const double* inRe, const double* inIm,
                                                  double* re, double* im, int n) noexcept
{
  for (int b = 0; b < n; b += 4)
  {
    const int i0 = Reorder ? static_cast<int>(order[b]) : b;
    const int i1 = Reorder ? static_cast<int>(order[b + 1]) : b + 1;
    const int i2 = Reorder ? static_cast<int>(order[b + 2]) : b + 2;
    const int i3 = Reorder ? static_cast<int>(order[b + 3]) : b + 3;
    const double x0r = inRe[i0], x0i = inIm[i0];
    const double x1r = inRe[i1], x1i = inIm[i1];
    const double x2r = inRe[i2], x2i = inIm[i2];
    const double x3r = inRe[i3], x3i = inIm[i3];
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
}

// Decimation in time from a spectrum in bit-reversed order: no reordering on the way in.
[[gnu::always_inline]] inline void ForwardFromReversed(const double* inRe, const double* inIm, double* re, double* im,
                                                       int n, const double* const* tw) noexcept
{
  FirstPassesDit<false>(nullptr, inRe, inIm, re, im, n);
  WidePasses(re, im, n, tw);
}

void WidePassesGeneric(double* re, double* im, int n, const double* const* tw) noexcept
{
  WidePasses(re, im, n, tw);
}

void ForwardDifGeneric(const double* inRe, const double* inIm, double* re, double* im, int n,
                       const double* const* tw) noexcept
{
  ForwardDif(inRe, inIm, re, im, n, tw);
}

void ForwardFromReversedGeneric(const double* inRe, const double* inIm, double* re, double* im, int n,
                                const double* const* tw) noexcept
{
  ForwardFromReversed(inRe, inIm, re, im, n, tw);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2,fma")]] void WidePassesAvx2(double* re, double* im, int n, const double* const* tw) noexcept
{
  WidePasses(re, im, n, tw);
}
[[gnu::target("avx2,fma")]] void ForwardDifAvx2(const double* inRe, const double* inIm, double* re, double* im, int n,
                                                const double* const* tw) noexcept
{
  ForwardDif(inRe, inIm, re, im, n, tw);
}
[[gnu::target("avx2,fma")]] void ForwardFromReversedAvx2(const double* inRe, const double* inIm, double* re, double* im,
                                                         int n, const double* const* tw) noexcept
{
  ForwardFromReversed(inRe, inIm, re, im, n, tw);
}
#endif

bool HaveAvx2() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

using WidePassesFn = void (*)(double*, double*, int, const double* const*) noexcept;
using TransformFn = void (*)(const double*, const double*, double*, double*, int, const double* const*) noexcept;

WidePassesFn SelectWidePasses() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
  if (HaveAvx2()) return WidePassesAvx2;
#endif
  return WidePassesGeneric;
}

TransformFn SelectForwardDif() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
  if (HaveAvx2()) return ForwardDifAvx2;
#endif
  return ForwardDifGeneric;
}

TransformFn SelectForwardFromReversed() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
  if (HaveAvx2()) return ForwardFromReversedAvx2;
#endif
  return ForwardFromReversedGeneric;
}

} // namespace

bool MakeSplitPlan(int log2n, SplitPlan& plan) noexcept
{
  if (log2n < 2 || log2n > kMaxLog2) return false;
  SplitPlan made;
  made.log2n = log2n;
  made.reverse = detail::BitReverse(log2n);
  for (int level = 2; level < log2n; ++level)
    if (!(made.twiddle[level] = detail::SplitTwiddles<double>(level))) return false;
  if (!made.reverse) return false;
  plan = made;
  return true;
}

bool ForwardSplit(const SplitPlan& plan, const double* inRe, const double* inIm, double* re, double* im) noexcept
{
  static const WidePassesFn widePasses = SelectWidePasses();
  if (plan.log2n < 2) return false;
  const int n = 1 << plan.log2n;
  FirstPassesDit<true>(plan.reverse, inRe, inIm, re, im, n);
  widePasses(re, im, n, plan.twiddle);
  return true;
}

bool ForwardSplitToBitReversed(const SplitPlan& plan, const double* inRe, const double* inIm, double* re,
                               double* im) noexcept
{
  static const TransformFn forwardDif = SelectForwardDif();
  if (plan.log2n < 2) return false;
  forwardDif(inRe, inIm, re, im, 1 << plan.log2n, plan.twiddle);
  return true;
}

bool ForwardSplitFromBitReversed(const SplitPlan& plan, const double* inRe, const double* inIm, double* re,
                                 double* im) noexcept
{
  static const TransformFn forward = SelectForwardFromReversed();
  if (plan.log2n < 2) return false;
  forward(inRe, inIm, re, im, 1 << plan.log2n, plan.twiddle);
  return true;
}
} // namespace fftcore
