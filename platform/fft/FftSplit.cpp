// The split-format transform of the FFT core: decimation in time like the interleaved one, with the bit-reversed
// load fused into the first two passes and the wider passes four butterflies at a time on vectors of four doubles,
// two passes per sweep over the data.
#include "platform/fft/FftCore.h"

#include <cstring>

namespace fftcore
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

void WidePassesGeneric(double* re, double* im, int n, const double* const* tw) noexcept
{
  WidePasses(re, im, n, tw);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2,fma")]] void WidePassesAvx2(double* re, double* im, int n, const double* const* tw) noexcept
{
  WidePasses(re, im, n, tw);
}
#endif

using WidePassesFn = void (*)(double*, double*, int, const double* const*) noexcept;

WidePassesFn SelectWidePasses() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return WidePassesAvx2;
#endif
  return WidePassesGeneric;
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
  const uint32_t* rev = plan.reverse;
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
  widePasses(re, im, n, plan.twiddle);
  return true;
}
} // namespace fftcore
