#pragma once
// Four doubles in one vector, for the loops that run four butterflies at a time. The same source is compiled for
// any x86-64 and, under a target attribute, for AVX2: loads and stores go through memcpy, so no alignment is
// assumed, and vectors pass by reference, since a vector argument's ABI would depend on the instruction set.

#include <cstring>

namespace fftcore::vec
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
} // namespace fftcore::vec
