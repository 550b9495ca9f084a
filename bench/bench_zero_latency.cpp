// The twelve-band zero-latency path as the engine runs it: ns per stereo frame for twelve bands of one type, routed
// all to both paths, alternately left and right, or alternately mid and side (the left/right pass, the mid/side
// conversion and the mid/side pass). Shows what each section form and each routing costs.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "bench/BenchCommon.h"
#include "plugin/BandFilter.h"
#include "services/Parameters.h"

namespace
{
constexpr int kBlock = 512;
constexpr int kBands = 12;

enum ERouting
{
  kRoutedAll,
  kRoutedLeftRight,
  kRoutedMidSide,
};
const char* const kRoutingNames[] = {"all", "left/right", "mid/side"};

void BM_TwelveBands(benchmark::State& state)
{
  const int type = static_cast<int>(state.range(0));
  const auto routing = static_cast<ERouting>(state.range(1));
  bench::VectorUnitScope unit(state, state.range(2));
  if (!unit.Ok()) return;
  std::array<std::array<std::unique_ptr<CBandFilter>, kBands>, 2> bands;
  for (int p = 0; p < 2; ++p)
    for (int b = 0; b < kBands; ++b)
    {
      auto& band = bands[static_cast<size_t>(p)][static_cast<size_t>(b)];
      band = std::make_unique<CBandFilter>();
      band->Design(type, 60.0 * (b + 1), b % 2 ? 3.0 : -3.0, 1.0, 1, 48000.0, false);
    }
  // Path A takes its bands in the first pass (all, or left), path B likewise; mid/side bands wait for the second.
  std::vector<CBandFilter*> firstA, firstB, secondA, secondB;
  for (size_t b = 0; b < kBands; ++b)
  {
    const bool even = b % 2 == 0;
    if (routing == kRoutedAll || (routing == kRoutedLeftRight && even)) firstA.push_back(bands[0][b].get());
    if (routing == kRoutedAll || (routing == kRoutedLeftRight && !even)) firstB.push_back(bands[1][b].get());
    if (routing == kRoutedMidSide) (even ? secondA : secondB).push_back(bands[even ? 0 : 1][b].get());
  }
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  std::vector<double> inL(kBlock), inR(kBlock), l(kBlock), r(kBlock);
  for (int i = 0; i < kBlock; ++i)
    inL[static_cast<size_t>(i)] = noise(rng), inR[static_cast<size_t>(i)] = noise(rng);
  for (auto _ : state)
  {
    l = inL;
    r = inR;
    CBandFilter::ProcessChains(firstA.data(), static_cast<int>(firstA.size()), l.data(), firstB.data(),
                               static_cast<int>(firstB.size()), r.data(), kBlock);
    if (routing == kRoutedMidSide)
    {
      for (size_t i = 0; i < kBlock; ++i)
      {
        const double s = (l[i] - r[i]) / 2.0, m = (l[i] + r[i]) / 2.0;
        l[i] = m, r[i] = s;
      }
      CBandFilter::ProcessChains(secondA.data(), static_cast<int>(secondA.size()), l.data(), secondB.data(),
                                 static_cast<int>(secondB.size()), r.data(), kBlock);
      for (size_t i = 0; i < kBlock; ++i)
      {
        const double left = l[i] + r[i], right = l[i] - r[i];
        l[i] = left, r[i] = right;
      }
    }
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(type < kNumBandTypes ? kBandTypeNames[type] : "gain") + ", " + kRoutingNames[routing] +
                 ", " + bench::VectorUnitScope::Name(state.range(2)));
  state.counters["ns_per_frame"] =
      benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TwelveBands)
    ->ArgsProduct({{kBandPeakA, kBandLowShelfA, kBandLowCutA, kBandPeakD, kBandLowShelfD, kBandLowCutD},
                   {kRoutedAll, kRoutedLeftRight, kRoutedMidSide},
                   {0, 1, 2}})
    ->ArgNames({"type", "routing", "unit"});
} // namespace
