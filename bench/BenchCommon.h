#pragma once
// What the benchmarks share: reproducible test signals and the "time per item" counter.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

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
} // namespace bench
