// Cost of the band filters: ns per sample for one band of each type, and ns per stereo frame for twelve active bands
// on both paths, sample by sample and block by block.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "plugin/BandFilter.h"
#include "plugin/Parameters.h"

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

std::vector<double> Noise(int n, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-0.5, 0.5);
  std::vector<double> v(static_cast<size_t>(n));
  for (double& x : v)
    x = d(rng);
  return v;
}

// A typical design for each type: slope index 3 (24 dB per octave) where the type has one.
void DesignTypical(CBandFilter& b, int type)
{
  b.Design(type, 1200.0, 4.5, 1.2, 3, kRate, false);
}

void SetNsPerItem(benchmark::State& state, int64_t itemsPerIteration, const char* name)
{
  state.counters[name] =
      benchmark::Counter(static_cast<double>(itemsPerIteration),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_OneBandPerSample(benchmark::State& state)
{
  const int type = static_cast<int>(state.range(0));
  auto band = std::make_unique<CBandFilter>();
  DesignTypical(*band, type);
  auto in = Noise(kBlock, 1);
  std::vector<double> out(kBlock);
  for (auto _ : state)
  {
    for (int i = 0; i < kBlock; ++i)
      out[static_cast<size_t>(i)] = band->Process(in[static_cast<size_t>(i)]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(type < kNumBandTypes ? kBandTypeNames[type] : "gain");
  SetNsPerItem(state, kBlock, "s/sample");
}

void BM_OneBandBlock(benchmark::State& state)
{
  const int type = static_cast<int>(state.range(0));
  auto band = std::make_unique<CBandFilter>();
  DesignTypical(*band, type);
  auto in = Noise(kBlock, 1);
  std::vector<double> buf(kBlock);
  for (auto _ : state)
  {
    std::copy(in.begin(), in.end(), buf.begin());
    band->ProcessBlock(buf.data(), kBlock);
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(type < kNumBandTypes ? kBandTypeNames[type] : "gain");
  SetNsPerItem(state, kBlock, "s/sample");
}

// Twelve active bands on two paths. range(0): 0 = twelve "A - Peak" bands, 1 = a mixed set (cuts, shelves, peaks,
// Butterworth types).
struct TwelveBands
{
  std::vector<std::unique_ptr<CBandFilter>> bands[2];
  explicit TwelveBands(bool mixed)
  {
    const int mix[12] = {kBandLowCutA, kBandLowShelfA, kBandPeakA, kBandPeakA,      kBandPeakD,      kBandPeakA,
                         kBandNotchA,  kBandPeakA,     kBandPeakA, kBandHighShelfD, kBandTiltShelfA, kBandHighCutD};
    for (auto& path : bands)
      for (int i = 0; i < 12; ++i)
      {
        path.push_back(std::make_unique<CBandFilter>());
        const double f = 40.0 * std::pow(1.6, i);
        path.back()->Design(mixed ? mix[i] : kBandPeakA, f, (i % 2 ? 3.0 : -4.0), 1.1, 1, kRate, false);
      }
  }
};

void BM_TwelveBandsStereoPerSample(benchmark::State& state)
{
  TwelveBands set(state.range(0) != 0);
  auto inL = Noise(kBlock, 2), inR = Noise(kBlock, 3);
  std::vector<double> outL(kBlock), outR(kBlock);
  for (auto _ : state)
  {
    for (int i = 0; i < kBlock; ++i)
    {
      double l = inL[static_cast<size_t>(i)], r = inR[static_cast<size_t>(i)];
      for (int b = 0; b < 12; ++b)
      {
        l = set.bands[0][static_cast<size_t>(b)]->Process(l);
        r = set.bands[1][static_cast<size_t>(b)]->Process(r);
      }
      outL[static_cast<size_t>(i)] = l;
      outR[static_cast<size_t>(i)] = r;
    }
    benchmark::DoNotOptimize(outL.data());
    benchmark::DoNotOptimize(outR.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(0) ? "mixed types" : "A - Peak");
  SetNsPerItem(state, kBlock, "s/frame");
}

void BM_TwelveBandsStereoBlock(benchmark::State& state)
{
  TwelveBands set(state.range(0) != 0);
  auto inL = Noise(kBlock, 2), inR = Noise(kBlock, 3);
  std::vector<double> l(kBlock), r(kBlock);
  for (auto _ : state)
  {
    std::copy(inL.begin(), inL.end(), l.begin());
    std::copy(inR.begin(), inR.end(), r.begin());
    for (int b = 0; b < 12; ++b)
    {
      set.bands[0][static_cast<size_t>(b)]->ProcessBlock(l.data(), kBlock);
      set.bands[1][static_cast<size_t>(b)]->ProcessBlock(r.data(), kBlock);
    }
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(0) ? "mixed types" : "A - Peak");
  SetNsPerItem(state, kBlock, "s/frame");
}

void BM_TwelveBandsStereoPairBlock(benchmark::State& state)
{
  TwelveBands set(state.range(0) != 0);
  auto inL = Noise(kBlock, 2), inR = Noise(kBlock, 3);
  std::vector<double> l(kBlock), r(kBlock);
  for (auto _ : state)
  {
    std::copy(inL.begin(), inL.end(), l.begin());
    std::copy(inR.begin(), inR.end(), r.begin());
    for (int b = 0; b < 12; ++b)
      CBandFilter::ProcessBlockPair(*set.bands[0][static_cast<size_t>(b)], l.data(),
                                    *set.bands[1][static_cast<size_t>(b)], r.data(), kBlock);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(0) ? "mixed types" : "A - Peak");
  SetNsPerItem(state, kBlock, "s/frame");
}

void BM_TwelveBandsStereoChain(benchmark::State& state)
{
  TwelveBands set(state.range(0) != 0);
  CBandFilter* a[12];
  CBandFilter* b[12];
  for (size_t i = 0; i < 12; ++i)
    a[i] = set.bands[0][i].get(), b[i] = set.bands[1][i].get();
  auto inL = Noise(kBlock, 2), inR = Noise(kBlock, 3);
  std::vector<double> l(kBlock), r(kBlock);
  for (auto _ : state)
  {
    std::copy(inL.begin(), inL.end(), l.begin());
    std::copy(inR.begin(), inR.end(), r.begin());
    CBandFilter::ProcessChainPair(a, b, 12, l.data(), r.data(), kBlock);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(0) ? "mixed types" : "A - Peak");
  SetNsPerItem(state, kBlock, "s/frame");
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
  state.SetLabel(type < kNumBandTypes ? kBandTypeNames[type] : "gain");
}
} // namespace

BENCHMARK(BM_OneBandPerSample)->DenseRange(0, kBandGainOnly);
BENCHMARK(BM_OneBandBlock)->DenseRange(0, kBandGainOnly);
BENCHMARK(BM_TwelveBandsStereoPerSample)->Arg(0)->Arg(1);
BENCHMARK(BM_TwelveBandsStereoBlock)->Arg(0)->Arg(1);
BENCHMARK(BM_TwelveBandsStereoPairBlock)->Arg(0)->Arg(1);
BENCHMARK(BM_TwelveBandsStereoChain)->Arg(0)->Arg(1);
BENCHMARK(BM_DesignBand)->DenseRange(0, kBandGainOnly);
