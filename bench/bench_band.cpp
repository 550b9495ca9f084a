// Cost of the band filters: ns per sample for one band of each type, and ns per stereo frame for twelve active bands
// on both paths, sample by sample and block by block.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/BenchCommon.h"
#include "plugin/BandFilter.h"
#include "services/Parameters.h"

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

using bench::Noise;

// A typical design for each type: slope index 3 (24 dB per octave) where the type has one.
void DesignTypical(CBandFilter& b, int type)
{
  b.Design(type, 1200.0, 4.5, 1.2, 3, kRate, false);
}

const char* TypeLabel(int type)
{
  return type < kNumBandTypes ? kBandTypeNames[type] : "gain";
}

// One band of type range(0): each iteration runs `run(band, block)` on a fresh copy of the same noise block.
template <class Run> void RunOneBand(benchmark::State& state, Run run)
{
  const int type = static_cast<int>(state.range(0));
  auto band = std::make_unique<CBandFilter>();
  DesignTypical(*band, type);
  const auto in = Noise(kBlock, 1, 0.5);
  std::vector<double> buf(kBlock);
  for (auto _ : state)
  {
    std::copy(in.begin(), in.end(), buf.begin());
    run(*band, buf.data());
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(TypeLabel(type));
  bench::SetTimePerItem(state, kBlock, "s/sample");
}

void BM_OneBandPerSample(benchmark::State& state)
{
  RunOneBand(state,
             [](CBandFilter& band, double* x)
             {
               for (int i = 0; i < kBlock; ++i)
                 x[i] = band.Process(x[i]);
             });
}

void BM_OneBandBlock(benchmark::State& state)
{
  RunOneBand(state, [](CBandFilter& band, double* x) { band.ProcessBlock(x, kBlock); });
}

// Twelve active bands on two paths. range(0): 0 = twelve "A - Peak" bands, 1 = a mixed set (cuts, shelves, peaks,
// Butterworth types).
struct TwelveBands
{
  CBandFilter* bands[2][12];
  std::vector<std::unique_ptr<CBandFilter>> owned;
  explicit TwelveBands(bool mixed)
  {
    const int mix[12] = {kBandLowCutA, kBandLowShelfA, kBandPeakA, kBandPeakA,      kBandPeakD,      kBandPeakA,
                         kBandNotchA,  kBandPeakA,     kBandPeakA, kBandHighShelfD, kBandTiltShelfA, kBandHighCutD};
    for (auto& path : bands)
      for (int i = 0; i < 12; ++i)
      {
        owned.push_back(std::make_unique<CBandFilter>());
        path[i] = owned.back().get();
        const double f = 40.0 * std::pow(1.6, i);
        path[i]->Design(mixed ? mix[i] : kBandPeakA, f, (i % 2 ? 3.0 : -4.0), 1.1, 1, kRate, false);
      }
  }
};

// Each iteration runs `run(set, left, right)` on fresh copies of the same two noise blocks.
template <class Run> void RunTwelveBands(benchmark::State& state, Run run)
{
  TwelveBands set(state.range(0) != 0);
  const auto inL = Noise(kBlock, 2, 0.5), inR = Noise(kBlock, 3, 0.5);
  std::vector<double> l(kBlock), r(kBlock);
  for (auto _ : state)
  {
    std::copy(inL.begin(), inL.end(), l.begin());
    std::copy(inR.begin(), inR.end(), r.begin());
    run(set, l.data(), r.data());
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(0) ? "mixed types" : "A - Peak");
  bench::SetTimePerItem(state, kBlock, "s/frame");
}

void BM_TwelveBandsStereoPerSample(benchmark::State& state)
{
  RunTwelveBands(state,
                 [](TwelveBands& set, double* l, double* r)
                 {
                   for (int i = 0; i < kBlock; ++i)
                   {
                     double left = l[i], right = r[i];
                     for (int b = 0; b < 12; ++b)
                     {
                       left = set.bands[0][b]->Process(left);
                       right = set.bands[1][b]->Process(right);
                     }
                     l[i] = left;
                     r[i] = right;
                   }
                 });
}

void BM_TwelveBandsStereoBlock(benchmark::State& state)
{
  RunTwelveBands(state,
                 [](TwelveBands& set, double* l, double* r)
                 {
                   for (int b = 0; b < 12; ++b)
                   {
                     set.bands[0][b]->ProcessBlock(l, kBlock);
                     set.bands[1][b]->ProcessBlock(r, kBlock);
                   }
                 });
}

void BM_TwelveBandsStereoPairBlock(benchmark::State& state)
{
  RunTwelveBands(state,
                 [](TwelveBands& set, double* l, double* r)
                 {
                   for (int b = 0; b < 12; ++b)
                     CBandFilter::ProcessBlockPair(*set.bands[0][b], l, *set.bands[1][b], r, kBlock);
                 });
}

void BM_TwelveBandsStereoChain(benchmark::State& state)
{
  RunTwelveBands(state, [](TwelveBands& set, double* l, double* r)
                 { CBandFilter::ProcessChainPair(set.bands[0], set.bands[1], 12, l, r, kBlock); });
}

void BM_DesignBand(benchmark::State& state)
{
  const int type = static_cast<int>(state.range(0));
  auto band = std::make_unique<CBandFilter>();
  double g = 0.0;
  for (auto _ : state)
  {
    g = g > 10.0 ? -10.0 : g + 0.37;
    band->Design(type, 1200.0, g, 1.2, 3, kRate, false);
    benchmark::DoNotOptimize(band.get());
  }
  state.SetLabel(TypeLabel(type));
}
} // namespace

BENCHMARK(BM_OneBandPerSample)->DenseRange(0, kBandGainOnly);
BENCHMARK(BM_OneBandBlock)->DenseRange(0, kBandGainOnly);
BENCHMARK(BM_TwelveBandsStereoPerSample)->Arg(0)->Arg(1);
BENCHMARK(BM_TwelveBandsStereoBlock)->Arg(0)->Arg(1);
BENCHMARK(BM_TwelveBandsStereoPairBlock)->Arg(0)->Arg(1);
BENCHMARK(BM_TwelveBandsStereoChain)->Arg(0)->Arg(1);
BENCHMARK(BM_DesignBand)->DenseRange(0, kBandGainOnly);
