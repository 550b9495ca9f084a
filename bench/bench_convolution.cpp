// Convolution engine as the FIR filter modes use it: one partition (FFT size 2N) per kernel, stereo, primed,
// 512-frame blocks. Reports ns per stereo frame (items/s inverted) for each kernel length, and the cost of
// loading a new kernel. Beside it the spread convolver, which the FIR modes use in its place, and the engine at the
// same call sizes: ns per sample, the typical and the worst single call, with warm caches and as in a host.

#include "bench/BenchCommon.h"
#include "dsp/ConvolutionEngine.h"
#include "dsp/SpreadConvolver.h"
#include "plugin/FirKernel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
enum Routing
{
  kTwoKernels,  // different left and right kernels, different inputs
  kOneKernel,   // equal kernels: pair steps
  kEqualInputs, // different kernels, equal inputs: shared steps
};

using bench::Noise;

void FillKernels(CImpulseBuffer& impulse, int n, bool equal)
{
  impulse.SetNumChannels(2);
  impulse.SetLength(n);
  for (int ch = 0; ch < 2; ++ch)
  {
    const auto k = Noise(static_cast<size_t>(n), equal ? 1u : 1u + static_cast<unsigned>(ch));
    for (int i = 0; i < n; ++i)
      impulse.GetSamples(ch)[i] = k[static_cast<size_t>(i)] * std::exp(-8.0 * i / n);
  }
}

void BM_ConvolutionStereo(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const auto routing = static_cast<Routing>(state.range(1));
  constexpr int kBlock = 512;
  CImpulseBuffer impulse;
  FillKernels(impulse, n, routing == kOneKernel);
  CConvolutionEngine engine;
  engine.LoadImpulse(&impulse, 2 * n, 0, 0, false, false, true);
  std::vector<double> zeros(static_cast<size_t>(n), 0.0);
  const double* prime[] = {zeros.data(), zeros.data()};
  engine.AddInput(prime, n, 2);

  const auto left = Noise(1 << 16, 3);
  const auto right = routing == kEqualInputs ? left : Noise(1 << 16, 4);
  size_t pos = 0;
  double sink = 0.0;
  double worstBlockUs = 0.0;
  for (auto _ : state)
  {
    const auto start = std::chrono::steady_clock::now();
    const double* in[] = {left.data() + pos, right.data() + pos};
    engine.AddInput(in, kBlock, 2);
    const int available = engine.GetAvailable(kBlock, false);
    worstBlockUs = std::max(
        worstBlockUs, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    double** out = engine.GetOutputBuffers();
    sink += out[0][0] + out[1][kBlock - 1];
    engine.ConsumeOutput(std::min(available, kBlock));
    pos = (pos + kBlock) % (left.size() - kBlock);
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * kBlock);
  // One block in N/512 carries both transforms of a whole kernel-length block: the burst a callback must absorb.
  state.counters["worst_block_us"] = worstBlockUs;
}

// N = 2048, 4096, 16384 (1x) and 8192, 65536 (4x) samples per kernel.
BENCHMARK(BM_ConvolutionStereo)
    ->ArgsProduct({{2048, 4096, 8192, 16384, 65536}, {kTwoKernels, kOneKernel, kEqualInputs}})
    ->ArgNames({"N", "routing"});

// A kernel exchange after a band edit: transform the new stereo kernel.
void BM_ConvolutionLoadImpulse(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  CImpulseBuffer impulse;
  FillKernels(impulse, n, false);
  CConvolutionEngine engine;
  for (auto _ : state)
    benchmark::DoNotOptimize(engine.LoadImpulse(&impulse, 2 * n, 0, 0, false, false, true));
}
BENCHMARK(BM_ConvolutionLoadImpulse)->Arg(2048)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);

// One kernel rebuild after a band edit as the worker thread makes it: render the four kernels from twelve active
// bands, window, zero-phase conversion for the linear-phase modes, transform them for both engines into impulses
// that are reused from one rebuild to the next, and swap them in. Argument: filter mode and oversampling factor.
void BM_FirKernelRebuild(benchmark::State& state)
{
  const int mode = static_cast<int>(state.range(0));
  const int factor = static_cast<int>(state.range(1));
  const int n = FirKernelLength(mode, factor);
  const double rate = 48000.0 * factor;
  FirBandSet bands{};
  for (int j = 0; j < kNumBands; ++j)
  {
    FirBandSettings& b = bands[static_cast<size_t>(j)];
    b.type = j % 2 ? kBandPeakA : kBandPeakD;
    b.freqHz = 40.0 * std::pow(2.0, j * 0.8);
    b.gainDb = j % 3 ? 4.0 : -3.0;
    b.Q = 1.5;
    b.channelMode = j < 8 ? kChannelAll : (j < 10 ? kChannelLeft : kChannelMid);
    b.active = true;
  }
  CFirKernelBuilder builder;
  std::vector<std::vector<double>> kernels(kNumFirKernels, std::vector<double>(static_cast<size_t>(n)));
  double* ptrs[kNumFirKernels];
  for (int k = 0; k < kNumFirKernels; ++k)
    ptrs[k] = kernels[static_cast<size_t>(k)].data();
  CImpulseBuffer impulses[2];
  CConvolutionImpulse prepared[2];
  CConvolutionEngine engines[2];
  for (auto _ : state)
  {
    builder.Render(bands, rate, n, mode >= kLinearPhaseEco, ptrs);
    for (int e = 0; e < 2; ++e)
    {
      impulses[e].SetNumChannels(2);
      impulses[e].SetLength(n);
      for (int ch = 0; ch < 2; ++ch)
        std::copy(ptrs[2 * e + ch], ptrs[2 * e + ch] + n, impulses[e].GetSamples(ch));
      CConvolutionEngine::PrepareImpulse(prepared[e], &impulses[e], 2 * n);
      engines[e].SwapImpulse(prepared[e]);
    }
  }
}
BENCHMARK(BM_FirKernelRebuild)
    ->Args({kMinimumPhaseEco, 1})
    ->Args({kLinearPhaseEco, 1})
    ->Args({kLinearPhaseMax, 1})
    ->Args({kLinearPhaseMax, 4})
    ->ArgNames({"mode", "factor"})
    ->Unit(benchmark::kMillisecond);

// What a host does between two calls of one plug-in (its other plug-ins, its mixing) stood in for by reading this
// much other memory, so that the next call finds the caches as it would there.
constexpr size_t kHostTrafficBytes = size_t{16} << 20;

double ReadHostTraffic()
{
  static const std::vector<double> traffic(kHostTrafficBytes / sizeof(double), 1.0);
  double sum = 0.0;
  for (size_t i = 0; i < traffic.size(); i += 8) // a cache line each
    sum += traffic[i];
  return sum;
}

// Two streams through a FIR convolution of N samples (output delayed by N) in calls of `call` frames, as the
// plug-in's FIR path runs it: engine 0 is CConvolutionEngine primed with N zeros, engine 1 the spread convolver.
// ns_per_sample is the time per stream frame at the processing rate. worst_call_us is the CPU time of the slowest
// call of the convolution's cycle, timed apart from the measured loop: each call of the cycle is timed 40 times and
// the median kept, so that the rare moments when the shared machine had the processor elsewhere (which cost any
// call, even one with nothing to do, up to a tenth of a millisecond here) do not count; mean_call_us is the mean of
// those medians, the typical call. With `cold` 1 every call (timed or in the loop) comes after kHostTrafficBytes of
// other memory have been read, untimed, as in a host: the convolution's large arrays are then no longer in the
// caches, and the calls that sweep them show it.
void BM_FirConvolution(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const int call = static_cast<int>(state.range(1));
  const bool spread = state.range(2) == 1;
  const bool cold = state.range(3) == 1;
  CImpulseBuffer impulse;
  FillKernels(impulse, n, false);

  CConvolutionEngine engine;
  CSpreadConvolver convolver;
  if (spread)
  {
    CSpreadKernel kernel;
    kernel.Prepare(impulse.GetSamples(0), impulse.GetSamples(1), n);
    convolver.Allocate(n);
    convolver.SwapKernel(kernel);
    convolver.Reset();
  }
  else
  {
    engine.LoadImpulse(&impulse, 2 * n, 0, 0, false, false, true);
    std::vector<double> zeros(static_cast<size_t>(n), 0.0);
    const double* prime[] = {zeros.data(), zeros.data()};
    engine.AddInput(prime, n, 2);
  }

  const auto left = Noise(1 << 17, 3);
  const auto right = Noise(1 << 17, 4);
  std::vector<double> a(static_cast<size_t>(call));
  std::vector<double> b(static_cast<size_t>(call));
  size_t pos = 0;
  double sink = 0.0;
  auto runCall = [&]
  {
    std::copy(left.begin() + static_cast<long>(pos), left.begin() + static_cast<long>(pos) + call, a.begin());
    std::copy(right.begin() + static_cast<long>(pos), right.begin() + static_cast<long>(pos) + call, b.begin());
    if (spread)
      convolver.Process(a.data(), b.data(), call);
    else
    {
      const double* in[] = {a.data(), b.data()};
      engine.AddInput(in, call, 2);
      const int available = std::clamp(engine.GetAvailable(call, false), 0, call);
      double** out = engine.GetOutputBuffers();
      std::copy(out[0], out[0] + available, a.begin() + (call - available));
      std::copy(out[1], out[1] + available, b.begin() + (call - available));
      engine.ConsumeOutput(available);
    }
    sink += a[0] + b[static_cast<size_t>(call) - 1];
    pos = (pos + static_cast<size_t>(call)) % (left.size() - static_cast<size_t>(call));
  };

  // Both convolutions repeat their work every N samples: N / call phases, each timed kRepeats times.
  constexpr int kRepeats = 40;
  const int phases = std::max(n / call, 1);
  std::vector<std::vector<double>> phaseUs(static_cast<size_t>(phases));
  for (int i = 0; i < kRepeats * phases; ++i)
  {
    if (cold) sink += ReadHostTraffic();
    const int64_t startNs = bench::ThreadCpuNs();
    runCall();
    phaseUs[static_cast<size_t>(i % phases)].push_back(static_cast<double>(bench::ThreadCpuNs() - startNs) * 1e-3);
  }
  double worstCallUs = 0.0;
  double sumCallUs = 0.0;
  for (auto& times : phaseUs)
  {
    std::nth_element(times.begin(), times.begin() + kRepeats / 2, times.end());
    worstCallUs = std::max(worstCallUs, times[kRepeats / 2]);
    sumCallUs += times[kRepeats / 2];
  }
  for (auto _ : state)
  {
    if (cold)
    {
      state.PauseTiming();
      sink += ReadHostTraffic();
      state.ResumeTiming();
    }
    runCall();
  }
  benchmark::DoNotOptimize(sink);
  bench::SetTimePerItem(state, call, "ns_per_sample");
  state.counters["worst_call_us"] = worstCallUs;
  state.counters["mean_call_us"] = sumCallUs / phases;
}
BENCHMARK(BM_FirConvolution)
    ->ArgsProduct({{2048, 4096, 8192, 16384, 32768, 65536}, {64, 128, 512}, {0, 1}, {0}})
    ->ArgsProduct({{8192, 16384, 32768, 65536}, {512}, {0, 1}, {1}})
    ->ArgNames({"N", "call", "spread", "cold"});

void BM_ConvolutionFft(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  auto data = Noise(2 * static_cast<size_t>(n), 5);
  FftInit();
  for (auto _ : state)
  {
    Fft(data.data(), n, false);
    Fft(data.data(), n, true);
    for (double& v : data)
      v *= 1.0 / n;
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ConvolutionFft)->RangeMultiplier(4)->Range(1024, 131072)->Unit(benchmark::kMicrosecond);
} // namespace
