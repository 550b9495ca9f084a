#pragma once
// The one complex FFT of the code base: in-place, interleaved (re, im) data, power-of-two sizes up to 2^kMaxLog2,
// float or double. It lives at the bottom layer so that the resampler and the signal-processing library share it;
// each user keeps its own sign and scale convention in a thin adapter (dsp/Fft.h, the convolution engine's Fft,
// the resampler's CSplitFft). Besides the interleaved transform there is a split-format one (separate real and
// imaginary arrays) for the resampler's overlap-save convolution; it uses the same tables.
//
// Convention here: Forward X(k) = sum_t x(t) e^(-2 pi i t k / n), Inverse with e^(+...), neither scaled.
//
// Algorithm: bit-reversal permutation by table, then decimation-in-time passes fused two at a time (radix-2^2:
// three complex multiplications per four points). Passes whose butterfly groups fit in kBlockPoints run block by
// block so that a block stays in the L1/L2 cache across them. Twiddles come from tables: the pass with half-span h
// reads exp(-i pi k / h), k < h, from the table of level log2 h, so every size shares the same level tables.
// Tables are built once per level and kept until ReleaseTables (a plug-in module frees them when it is unloaded);
// building is thread-safe (a mutex around it, an atomic pointer for the lock-free fast path). Prepare builds them
// ahead; a transform whose tables are missing builds them itself (that first call allocates and is not real-time
// safe). Transforms allocate nothing otherwise and may run on any number of threads at once.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <utility>

namespace fftcore
{
constexpr int kMaxLog2 = 22;

// Log2 of n when n is a power of two within 1 .. 2^kMaxLog2, else -1.
constexpr int Log2Size(int64_t n) noexcept
{
  if (n <= 0 || (n & (n - 1)) != 0) return -1;
  int b = 0;
  while ((int64_t{1} << b) < n)
    ++b;
  return b <= kMaxLog2 ? b : -1;
}

namespace detail
{
inline std::mutex& TableMutex() noexcept
{
  static std::mutex m;
  return m;
}

// Level tables, one per element type: twiddles (h = 2^level interleaved pairs, exp(-i pi k / h)), the same
// twiddles split (h real parts, then h imaginary parts), and bit-reversal permutations of 2^level indices.
template <typename T> struct Tables
{
  static inline std::atomic<T*> twiddle[kMaxLog2 + 1] = {};
  static inline std::atomic<T*> splitTwiddle[kMaxLog2 + 1] = {};
  static inline std::atomic<uint32_t*> reverse[kMaxLog2 + 1] = {};
};

// The table in `slot`, built by fill(count elements) on first use and published for every later caller. Null when
// the allocation failed.
template <typename E, class Fill> const E* BuildOnce(std::atomic<E*>& slot, size_t count, Fill fill) noexcept
{
  E* p = slot.load(std::memory_order_acquire);
  if (p) return p;
  std::lock_guard<std::mutex> lock(TableMutex());
  p = slot.load(std::memory_order_relaxed);
  if (p) return p;
  // Plain malloc and free: the tables may be freed by the module's exit code, where a sanitizer's or the host's
  // replacement of operator delete need not be the one that allocated.
  p = static_cast<E*>(std::malloc(sizeof(E) * count));
  if (!p) return nullptr;
  fill(p);
  slot.store(p, std::memory_order_release);
  return p;
}

// The angle of exp(-i pi k / h). Tables are computed in double whatever their type, each value on its own (no
// recurrence), so rounding does not accumulate.
inline double TwiddleAngle(size_t k, size_t h) noexcept
{
  return -std::numbers::pi * static_cast<double>(k) / static_cast<double>(h);
}

template <typename T> const T* Twiddles(int level) noexcept
{
  const size_t h = size_t{1} << level;
  return BuildOnce(Tables<T>::twiddle[level], 2 * h,
                   [h](T* p)
                   {
                     for (size_t k = 0; k < h; ++k)
                     {
                       const double angle = TwiddleAngle(k, h);
                       p[2 * k] = static_cast<T>(std::cos(angle));
                       p[2 * k + 1] = static_cast<T>(std::sin(angle));
                     }
                   });
}

template <typename T> const T* SplitTwiddles(int level) noexcept
{
  const size_t h = size_t{1} << level;
  return BuildOnce(Tables<T>::splitTwiddle[level], 2 * h,
                   [h](T* p)
                   {
                     for (size_t k = 0; k < h; ++k)
                     {
                       const double angle = TwiddleAngle(k, h);
                       p[k] = static_cast<T>(std::cos(angle));
                       p[h + k] = static_cast<T>(std::sin(angle));
                     }
                   });
}

inline const uint32_t* BitReverse(int log2n) noexcept
{
  const uint32_t n = uint32_t{1} << log2n;
  return BuildOnce(Tables<uint32_t>::reverse[log2n], n,
                   [log2n, n](uint32_t* p)
                   {
                     p[0] = 0;
                     // r(i) for i = 2^b .. 2^(b+1) - 1 is r(i - 2^b) plus the reversed top bit.
                     for (int b = 0; b < log2n; ++b)
                     {
                       const uint32_t half = uint32_t{1} << b;
                       const uint32_t add = n >> (b + 1);
                       for (uint32_t i = 0; i < half; ++i)
                         p[half + i] = p[i] + add;
                     }
                   });
}

// Complex elements per cache block: 64 KiB of doubles.
constexpr int kBlockPoints = 4096;

// Two fused decimation-in-time passes (half-spans h and 2 h) over the groups of 4 h points in [begin, end).
// w1 = level log2 h, w2 = level log2 2h. Inverse conjugates every twiddle.
template <typename T, bool Inverse>
[[gnu::always_inline]] inline void Radix4Pass(T* data, int begin, int end, int h, const T* w1, const T* w2) noexcept
{
  const T s = Inverse ? T(-1) : T(1); // sign of the twiddles' imaginary parts
  for (int b = begin; b < end; b += 4 * h)
  {
    T* x0 = data + 2 * b;
    T* x1 = x0 + 2 * h;
    T* x2 = x1 + 2 * h;
    T* x3 = x2 + 2 * h;
    for (int k = 0; k < h; ++k)
    {
      const T w1r = w1[2 * k], w1i = s * w1[2 * k + 1];
      const T w2r = w2[2 * k], w2i = s * w2[2 * k + 1];
      const T a0r = x0[2 * k], a0i = x0[2 * k + 1];
      const T a1r = x1[2 * k], a1i = x1[2 * k + 1];
      const T a2r = x2[2 * k], a2i = x2[2 * k + 1];
      const T a3r = x3[2 * k], a3i = x3[2 * k + 1];
      // Half-span h: (a0, a1) and (a2, a3), both with w1.
      const T t1r = a1r * w1r - a1i * w1i, t1i = a1r * w1i + a1i * w1r;
      const T t3r = a3r * w1r - a3i * w1i, t3i = a3r * w1i + a3i * w1r;
      const T b0r = a0r + t1r, b0i = a0i + t1i, b1r = a0r - t1r, b1i = a0i - t1i;
      const T b2r = a2r + t3r, b2i = a2i + t3i, b3r = a2r - t3r, b3i = a2i - t3i;
      // Half-span 2 h: (b0, b2) with w2, (b1, b3) with w2 times exp(-+i pi / 2) = -+i w2.
      const T u2r = b2r * w2r - b2i * w2i, u2i = b2r * w2i + b2i * w2r;
      const T vr = b3r * w2r - b3i * w2i, vi = b3r * w2i + b3i * w2r;
      const T u3r = s * vi, u3i = -s * vr;
      x0[2 * k] = b0r + u2r;
      x0[2 * k + 1] = b0i + u2i;
      x2[2 * k] = b0r - u2r;
      x2[2 * k + 1] = b0i - u2i;
      x1[2 * k] = b1r + u3r;
      x1[2 * k + 1] = b1i + u3i;
      x3[2 * k] = b1r - u3r;
      x3[2 * k + 1] = b1i - u3i;
    }
  }
}

// The first one or two passes (half-spans 1 and 2) need no multiplications.
template <typename T, bool Inverse> inline void FirstPasses(T* data, int n, bool two) noexcept
{
  if (!two)
  {
    for (int i = 0; i < 2 * n; i += 4)
    {
      const T ar = data[i], ai = data[i + 1], br = data[i + 2], bi = data[i + 3];
      data[i] = ar + br;
      data[i + 1] = ai + bi;
      data[i + 2] = ar - br;
      data[i + 3] = ai - bi;
    }
    return;
  }
  const T s = Inverse ? T(-1) : T(1);
  for (int i = 0; i < 2 * n; i += 8)
  {
    T* x = data + i;
    const T a0r = x[0] + x[2], a0i = x[1] + x[3], a1r = x[0] - x[2], a1i = x[1] - x[3];
    const T a2r = x[4] + x[6], a2i = x[5] + x[7], a3r = x[4] - x[6], a3i = x[5] - x[7];
    x[0] = a0r + a2r;
    x[1] = a0i + a2i;
    x[4] = a0r - a2r;
    x[5] = a0i - a2i;
    // a3 times -i (forward) or +i (inverse).
    x[2] = a1r + s * a3i;
    x[3] = a1i - s * a3r;
    x[6] = a1r - s * a3i;
    x[7] = a1i + s * a3r;
  }
}

template <typename T, bool Inverse> bool Transform(T* data, int log2n) noexcept
{
  const int n = 1 << log2n;
  if (n == 1) return true;
  const uint32_t* rev = BitReverse(log2n);
  const T* tw[kMaxLog2 + 1] = {};
  for (int level = 1; level < log2n; ++level)
    if (!(tw[level] = Twiddles<T>(level))) return false;
  if (!rev) return false;
  for (int i = 0; i < n; ++i)
  {
    const int j = static_cast<int>(rev[i]);
    if (j > i)
    {
      std::swap(data[2 * i], data[2 * j]);
      std::swap(data[2 * i + 1], data[2 * j + 1]);
    }
  }
  if (n == 2)
  {
    FirstPasses<T, Inverse>(data, n, false);
    return true;
  }
  // An odd number of passes starts with one radix-2 pass; the rest pair up.
  const bool oddPasses = (log2n & 1) != 0;
  const int firstH = oddPasses ? 2 : 4;
  const int block = n < kBlockPoints ? n : kBlockPoints;
  for (int base = 0; base < n; base += block)
  {
    FirstPasses<T, Inverse>(data + 2 * base, block, !oddPasses);
    for (int h = firstH, level = oddPasses ? 1 : 2; 4 * h <= block; h *= 4, level += 2)
      Radix4Pass<T, Inverse>(data, base, base + block, h, tw[level], tw[level + 1]);
  }
  int h = firstH;
  int level = oddPasses ? 1 : 2;
  while (4 * h <= block)
  {
    h *= 4;
    level += 2;
  }
  for (; 4 * h <= n; h *= 4, level += 2)
    Radix4Pass<T, Inverse>(data, 0, n, h, tw[level], tw[level + 1]);
  return true;
}
} // namespace detail

// Builds the tables for every size up to maxN (a power of two) for element type T, and the twiddle level that a
// real transform of 2 maxN samples needs. Any thread; allocates; call it before real-time use. False when an
// allocation failed or maxN is out of range.
template <typename T> bool Prepare(int maxN) noexcept
{
  const int log2n = Log2Size(maxN);
  if (log2n < 0) return false;
  for (int level = 0; level <= log2n; ++level)
    if (!detail::Twiddles<T>(level) || !detail::BitReverse(level)) return false;
  return true;
}

// Frees every table built so far; a later Prepare or transform builds what it needs again. Only while no transform
// runs on any thread and no SplitPlan made before is used again: a module calls it on unload, once no instance of
// its plug-in is left. Not real-time safe.
inline void ReleaseTables() noexcept
{
  std::lock_guard<std::mutex> lock(detail::TableMutex());
  auto release = [](auto& slots)
  {
    for (auto& slot : slots)
      std::free(slot.exchange(nullptr, std::memory_order_acq_rel));
  };
  release(detail::Tables<float>::twiddle);
  release(detail::Tables<float>::splitTwiddle);
  release(detail::Tables<double>::twiddle);
  release(detail::Tables<double>::splitTwiddle);
  release(detail::Tables<uint32_t>::reverse);
}

// The twiddle table of level log2 h: h pairs exp(-i pi k / h). Builds it when missing (allocates). Null on
// failure. For users that post-process with the same twiddles (the real-transform split pass).
template <typename T> const T* TwiddleTable(int level) noexcept
{
  return level >= 0 && level <= kMaxLog2 ? detail::Twiddles<T>(level) : nullptr;
}

// In-place transform of n interleaved complex points, n = 2^log2n. False (data untouched) when log2n is out of
// range or a missing table could not be allocated.
template <typename T> bool Forward(T* data, int log2n) noexcept
{
  if (log2n < 0 || log2n > kMaxLog2) return false;
  return detail::Transform<T, false>(data, log2n);
}
template <typename T> bool Inverse(T* data, int log2n) noexcept
{
  if (log2n < 0 || log2n > kMaxLog2) return false;
  return detail::Transform<T, true>(data, log2n);
}

// The split format: real and imaginary parts in separate arrays, out of place (in and out distinct), n = 2^log2n
// points with 2 <= log2n <= kMaxLog2, doubles; same convention as Forward and Inverse. The wide passes run four
// butterflies at a time, with AVX2 where the processor has it. Defined in FftSplit.cpp.
//
// A split transform's tables, looked up once so that short transforms spend no time finding them.
struct SplitPlan
{
  int log2n = -1;
  const uint32_t* reverse = nullptr;
  const double* twiddle[kMaxLog2 + 1] = {}; // split twiddle tables by level, 2 .. log2n - 1
};
// Builds the tables of size 2^log2n where missing and fills `plan`. Any thread; allocates; call it before real-time
// use. False (plan untouched) when log2n is out of range or an allocation failed.
bool MakeSplitPlan(int log2n, SplitPlan& plan) noexcept;
// False (outputs untouched) when the plan was never made.
bool ForwardSplit(const SplitPlan& plan, const double* inRe, const double* inIm, double* re, double* im) noexcept;
inline bool InverseSplit(const SplitPlan& plan, const double* inRe, const double* inIm, double* re, double* im) noexcept
{
  // Swapping real and imaginary parts on the way in and out conjugates twice around a forward transform.
  return ForwardSplit(plan, inIm, inRe, im, re);
}
// The same transforms with the spectrum in bit-reversed order (point k at index reverse(k)), which spares the
// reordering: ...ToBitReversed takes the input in natural order, ...FromBitReversed gives its output so.
// A product of two spectra made the first way, transformed back the second way, is a circular convolution.
bool ForwardSplitToBitReversed(const SplitPlan& plan, const double* inRe, const double* inIm, double* re,
                               double* im) noexcept;
bool ForwardSplitFromBitReversed(const SplitPlan& plan, const double* inRe, const double* inIm, double* re,
                                 double* im) noexcept;
inline bool InverseSplitFromBitReversed(const SplitPlan& plan, const double* inRe, const double* inIm, double* re,
                                        double* im) noexcept
{
  return ForwardSplitFromBitReversed(plan, inIm, inRe, im, re);
}
} // namespace fftcore
