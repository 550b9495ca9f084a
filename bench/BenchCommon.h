#pragma once
// What the benchmarks share: reproducible test signals and the "time per item" counter.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "plugin/BandFilter.h"

namespace bench
{
// n samples of white noise, uniform in [-amplitude, amplitude), the same for the same seed.
template <typename T = double> std::vector<T> Noise(std::size_t n, unsigned seed, double amplitude = 1.0)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-amplitude, amplitude);
  std::vector<T> v(n);
  for (T& x : v)
    x = static_cast<T>(dist(rng));
  return v;
}

// n samples of Gaussian white noise with standard deviation `sigma`, the same for the same seed.
inline std::vector<double> GaussianNoise(std::size_t n, unsigned seed, double sigma)
{
  std::mt19937 rng(seed);
  std::normal_distribution<double> dist(0.0, sigma);
  std::vector<double> v(n);
  for (double& x : v)
    x = dist(rng);
  return v;
}

// A counter `name` that reads as the time per item (sample, frame) when each iteration handles `itemsPerIteration`.
inline void SetTimePerItem(benchmark::State& state, int64_t itemsPerIteration, const char* name)
{
  state.counters[name] =
      benchmark::Counter(static_cast<double>(itemsPerIteration),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs the band block loops on vector unit `unit` (0 baseline, 1 AVX2, 2 AVX-512F) while it lives and labels the
// benchmark; a unit the processor lacks skips the benchmark (Ok() is false).
class VectorUnitScope
{
public:
  VectorUnitScope(benchmark::State& state, int64_t unit)
  {
    const auto u = static_cast<CBandFilter::EVectorUnit>(unit);
    mOk = CBandFilter::SetVectorUnit(u);
    if (!mOk) state.SkipWithError("the processor lacks this vector unit");
  }
  ~VectorUnitScope() { CBandFilter::SetVectorUnit(mStart); }
  VectorUnitScope(const VectorUnitScope&) = delete;
  VectorUnitScope& operator=(const VectorUnitScope&) = delete;
  bool Ok() const { return mOk; }
  static const char* Name(int64_t unit)
  {
    const char* const names[] = {"baseline", "avx2", "avx512"};
    return unit >= 0 && unit < 3 ? names[unit] : "?";
  }

private:
  CBandFilter::EVectorUnit mStart = CBandFilter::GetVectorUnit();
  bool mOk = false;
};
} // namespace bench
