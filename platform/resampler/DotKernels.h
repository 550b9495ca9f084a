#pragma once

// Inner products of the polyphase filters. Every length is a multiple of 8 (filters are zero-padded), input
// windows may be unaligned. Chosen once per process for the CPU it runs on: AVX2 where present, else SSE2.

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
};

// The kernels for this CPU. Any thread; the choice is made once.
const DotKernels& GetDotKernels() noexcept;

// The portable kernels, for tests that compare both paths.
const DotKernels& GetGenericDotKernels() noexcept;

} // namespace r8b
