// Speed of the signal-processing library: the FFTs at the analyser and kernel sizes, the Butterworth band, and the
// display analyser's frame beside the transforms it runs.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "bench/BenchCommon.h"
#include "display/DisplayAnalyzer.h"
#include "dsp/Fft.h"
#include "dsp/filters/Butterworth.h"

namespace
{
using bench::Noise;

template <typename T> void BM_ComplexFft(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  auto data = Noise<T>(2 * static_cast<size_t>(n), 1);
  int sign = 1;
  for (auto _ : state)
  {
    ComplexFft(data.data(), n, sign);
    sign = -sign; // alternate so the data stays bounded
    benchmark::DoNotOptimize(data.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

template <typename T> void BM_RealFft(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  auto data = Noise<T>(static_cast<size_t>(n) + 2, 1);
  for (auto _ : state)
  {
    RealFft(data.data(), n, +1);
    RealFft(data.data(), n, -1);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetItemsProcessed(state.iterations() * n * 2);
}

// FFTW's in-place complex transform (FFTW_MEASURE plan) at the same sizes, as the reference for ours.
template <typename T> struct Fftw;
template <> struct Fftw<double>
{
  using Complex = fftw_complex;
  static constexpr auto Plan = fftw_plan_dft_1d;
  static constexpr auto Execute = fftw_execute;
  static constexpr auto Destroy = fftw_destroy_plan;
};
template <> struct Fftw<float>
{
  using Complex = fftwf_complex;
  static constexpr auto Plan = fftwf_plan_dft_1d;
  static constexpr auto Execute = fftwf_execute;
  static constexpr auto Destroy = fftwf_destroy_plan;
};

template <typename T> void BM_FftwComplex(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  auto data = Noise<T>(2 * static_cast<size_t>(n), 1);
  auto* c = reinterpret_cast<typename Fftw<T>::Complex*>(data.data());
  auto forward = Fftw<T>::Plan(n, c, c, FFTW_FORWARD, FFTW_MEASURE);
  auto backward = Fftw<T>::Plan(n, c, c, FFTW_BACKWARD, FFTW_MEASURE);
  const auto noise = Noise<T>(2 * static_cast<size_t>(n), 1); // planning overwrote the data
  std::copy(noise.begin(), noise.end(), data.begin());
  bool which = false;
  for (auto _ : state)
  {
    Fftw<T>::Execute(which ? forward : backward);
    which = !which;
    benchmark::DoNotOptimize(data.data());
  }
  Fftw<T>::Destroy(forward);
  Fftw<T>::Destroy(backward);
  state.SetItemsProcessed(state.iterations() * n);
}

// A parameter block from its first entries, the rest zero.
Dsp::ParamBlock Block(std::initializer_list<double> entries)
{
  Dsp::ParamBlock p;
  std::copy(entries.begin(), entries.end(), p.value);
  return p;
}

// One order-16 Butterworth band (32 poles, 16 stages), in blocks as the engine runs a band over a block, and one
// sample per call as the band filter's per-sample path does. Items are samples.
void BM_ButterworthBandPass16(benchmark::State& state)
{
  Dsp::FilterDesign<Dsp::Butterworth::Design::BandPass1<16>> filter;
  filter.SetParams(Block({48000, 16, 1000, 2.0})); // fs, order, centre, Q
  const int block = static_cast<int>(state.range(0));
  auto data = Noise<double>(512, 1);
  for (auto _ : state)
  {
    if (block == 1)
    {
      for (double& x : data)
      {
        double* ptr = &x;
        filter.Process(1, &ptr);
      }
    }
    else
    {
      double* ptr = data.data();
      filter.Process(block, &ptr);
    }
    benchmark::DoNotOptimize(data.data());
  }
  state.SetItemsProcessed(state.iterations() * 512);
}

// Re-design cost while a parameter is smoothed (band shelf, order 16).
void BM_ButterworthBandShelf16Design(benchmark::State& state)
{
  Dsp::FilterDesign<Dsp::Butterworth::Design::BandShelf1<16>> filter;
  Dsp::ParamBlock p = Block({48000, 16, 0, 1.0, 6.0}); // fs, order, centre (set below), Q, gain
  double f = 1000;
  for (auto _ : state)
  {
    p[2] = f;
    f = f > 2000 ? 1000 : f * 1.001;
    filter.DoSetParams(p);
    benchmark::DoNotOptimize(filter.Response(0.01));
  }
}

// What the display analyser's frame is run in: music playing, silence after it (the window is silent but the smoothed
// spectrum still falls, here with the slowest release), and silence after the spectrum has stopped falling.
enum AnalyserScene
{
  kScenePlaying,
  kSceneReleasing,
  kSceneSettled
};

// One analyser frame for the two channels the editor shows (before and after the bands) at fftSize range(0), in
// scene range(1); items are frames. The transform alone of the same frame is BM_AnalyserFrameTransforms: the
// difference is the analyser's own work on the UI thread.
void BM_AnalyserFrame(benchmark::State& state)
{
  const int fftSize = static_cast<int>(state.range(0));
  const auto scene = static_cast<AnalyserScene>(state.range(1));
  constexpr int kBlock = 1024;
  constexpr int kChannels[] = {0, 2};
  CDisplayAnalyzer a;
  a.Init(3, kBlock, fftSize);
  a.mSampleRate = 48000.f;
  a.mAttackMs = 5.f;
  a.mReleaseMs = scene == kSceneReleasing ? 10000.f : 80.f;
  a.UpdateBallistics();
  for (int c : kChannels)
    a.mChannelEnabled[static_cast<size_t>(c)] = true;
  // Packets of noise, cycled, so that the bins take both the attack and the release branch.
  constexpr int kPackets = 64;
  const auto noise = Noise<float>(static_cast<size_t>(kPackets) * kBlock, 5, 0.5);
  int packet = 0;
  auto feed = [&](bool sound)
  {
    for (int c : kChannels)
    {
      float* dst = a.NewestBlock(c);
      if (sound)
        std::copy_n(noise.begin() + static_cast<long>(packet) * kBlock, kBlock, dst);
      else
        std::fill_n(dst, kBlock, 0.f);
    }
    packet = (packet + 1) % kPackets;
    a.ProcessFrame();
  };
  // Music past the attack; for silence, until the window is silent, and for settled silence until a frame changes
  // no bin.
  for (int i = 0; i < a.mNumBlocks + 8; ++i)
    feed(true);
  if (scene != kScenePlaying)
    for (int i = 0; i < a.mNumBlocks; ++i)
      feed(false);
  if (scene == kSceneSettled)
  {
    std::vector<float> before;
    do
    {
      before.assign(a.Smoothed(0), a.Smoothed(0) + fftSize);
      feed(false);
    } while (!std::equal(before.begin(), before.end(), a.Smoothed(0)));
  }
  for (auto _ : state)
  {
    feed(scene == kScenePlaying);
    benchmark::DoNotOptimize(a.Smoothed(0));
  }
  state.SetItemsProcessed(state.iterations());
}

// The transforms alone of one analyser frame (two channels of 2 fftSize samples, each copied in and transformed),
// for comparison with the above.
void BM_AnalyserFrameTransforms(benchmark::State& state)
{
  const int n = 2 * static_cast<int>(state.range(0));
  const auto noise = Noise<float>(static_cast<size_t>(n) + 2, 5, 0.5);
  auto data = noise;
  FftPrepare<float>(n);
  for (auto _ : state)
  {
    for (int c = 0; c < 2; ++c)
    {
      std::copy(noise.begin(), noise.end(), data.begin());
      RealFft(data.data(), n, +1);
      benchmark::DoNotOptimize(data.data());
    }
  }
  state.SetItemsProcessed(state.iterations());
}
} // namespace

// Sizes from the analyser's 1024 up to the FIR modes' kernel transforms.
#define KORLIN_FFT_SIZES ->Arg(1024)->Arg(4096)->Arg(16384)->Arg(65536)->Arg(131072)->Arg(262144)
BENCHMARK(BM_ComplexFft<double>) KORLIN_FFT_SIZES;
BENCHMARK(BM_FftwComplex<double>) KORLIN_FFT_SIZES;
BENCHMARK(BM_ComplexFft<float>) KORLIN_FFT_SIZES;
BENCHMARK(BM_FftwComplex<float>) KORLIN_FFT_SIZES;
BENCHMARK(BM_RealFft<double>) KORLIN_FFT_SIZES;
BENCHMARK(BM_RealFft<float>) KORLIN_FFT_SIZES;
BENCHMARK(BM_ButterworthBandPass16)->Arg(1)->Arg(512);
BENCHMARK(BM_ButterworthBandShelf16Design);
BENCHMARK(BM_AnalyserFrame)
    ->ArgsProduct({{4096, 8192, 32768}, {kScenePlaying, kSceneReleasing, kSceneSettled}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyserFrameTransforms)->Arg(4096)->Arg(8192)->Arg(32768)->Unit(benchmark::kMicrosecond);
