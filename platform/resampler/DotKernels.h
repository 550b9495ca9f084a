#pragma once

// Inner products of the polyphase filters, and the spectral products of their fast convolution. Every inner
// product length is a multiple of 8 (filters are zero-padded), input windows may be unaligned. Chosen once per
// process for the CPU it runs on: AVX2 where present, else SSE2.

namespace r8b
{

struct DotKernels
{
  // y = sum c[i] x[i]
  double (*dot)(const double* x, const double* c, int n) noexcept;
  // y[0] = c0 . x, y[1] = c1 . x, y[2] = c0 . (x + 1), y[3] = c1 . (x + 1): two branches at two positions.
  void (*dot2x2)(const double* x, const double* c0, const double* c1, int n, double* y) noexcept;
  // y[0] = c0 . x, y[1] = c1 . x
  void (*dot2)(const double* x, const double* c0, const double* c1, int n, double* y) noexcept;
  // y[j] = c . (x + j * stride) for j = 0..3: one filter at four positions.
  void (*dot4)(const double* x, int stride, const double* c, int n, double* y) noexcept;
  // y[j] = sum c[u] x[j + u] over u < span, for j < count, where the taps are symmetric (c[u] = c[span - 1 - u]):
  // c holds the first (span + 1) / 2 of them. Any span and count.
  void (*symmetric)(const double* x, const double* c, int span, double* y, int count) noexcept;
  // y = z w, complex, n points (n a multiple of 4) in split format.
  void (*multiply)(const double* zRe, const double* zIm, const double* wRe, const double* wIm, double* yRe, double* yIm,
                   int n) noexcept;
  // y(k) = z(k) a(k) + conj z(-k) b(k), indices modulo n (a power of two >= 8), split format, all four spectra in
  // bit-reversed order: the output spectrum of a rate-halving chunk whose even and odd inputs were packed as z.
  void (*fold)(const double* zRe, const double* zIm, const double* aRe, const double* aIm, const double* bRe,
               const double* bIm, double* yRe, double* yIm, int n) noexcept;
};

// The kernels for this CPU. Any thread; the choice is made once.
const DotKernels& GetDotKernels() noexcept;

// The portable kernels, for tests that compare both paths.
const DotKernels& GetGenericDotKernels() noexcept;

} // namespace r8b
