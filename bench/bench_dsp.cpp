// Speed of the signal-processing library: the FFTs at the analyser and kernel sizes, and the Butterworth band.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dsp/Fft.h"

namespace
{
template <typename T>
std::vector<T> Noise(size_t n)
{
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<T> v(n);
  for (auto& x : v)
    x = static_cast<T>(u(rng));
  return v;
}

template <typename T>
void BM_ComplexFft(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  auto data = Noise<T>(2 * static_cast<size_t>(n));
  int sign = 1;
  for (auto _ : state)
  {
    ComplexFft(data.data(), n, sign);
    sign = -sign; // alternate so the data stays bounded
    benchmark::DoNotOptimize(data.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

template <typename T>
void BM_RealFft(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  auto data = Noise<T>(static_cast<size_t>(n) + 2);
  for (auto _ : state)
  {
    RealFft(data.data(), n, +1);
    RealFft(data.data(), n, -1);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetItemsProcessed(state.iterations() * n * 2);
}
} // namespace

BENCHMARK(BM_ComplexFft<double>)->RangeMultiplier(4)->Range(1024, 65536);
BENCHMARK(BM_ComplexFft<float>)->RangeMultiplier(4)->Range(1024, 65536);
BENCHMARK(BM_RealFft<double>)->RangeMultiplier(4)->Range(1024, 65536);
BENCHMARK(BM_RealFft<float>)->RangeMultiplier(4)->Range(1024, 65536);
