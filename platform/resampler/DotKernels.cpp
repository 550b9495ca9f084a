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
#endif

const DotKernels kGeneric{DotGeneric, Dot2x2Generic, Dot2Generic, Dot4Generic};

const DotKernels& SelectKernels() noexcept
{
#ifdef KORLIN_HAVE_AVX2_KERNELS
  static const DotKernels avx2{DotAvx2, Dot2x2Avx2, Dot2Avx2, Dot4Avx2};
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
