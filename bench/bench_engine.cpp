// The whole audio path of Korlin4: ns per stereo frame with twelve active bands of mixed types at 48 kHz, in the
// zero-latency mode at 1x, 2x and 4x oversampling and in each FIR mode at 1x and 4x; and one FIR kernel rebuild.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/BenchCommon.h"
#include "plugin/Korlin4.h"

namespace
{
constexpr int kBlock = 512;

std::unique_ptr<Korlin4> MakeEngine(int osMode, int filterMode)
{
  std::unique_ptr<Korlin4> plug(dynamic_cast<Korlin4*>(MakePlugInstance(InstanceInfo{})));
  plug->HostSetup(48000.0, kBlock, 2, 2);
  bench::SetParam(*plug, kos_mode, osMode);
  bench::SetParam(*plug, kFilterMode, filterMode);
  bench::SetMixedBands(*plug);
  plug->mWorker.WaitIdle();
  return plug;
}

void RunEngine(benchmark::State& state, int osMode, int filterMode)
{
  auto plug = MakeEngine(osMode, filterMode);
  std::vector<double> a = bench::Noise(kBlock, 1, 0.5), b = bench::Noise(kBlock, 2, 0.5);
  std::vector<double> c(kBlock), d(kBlock);
  double* in[2] = {a.data(), b.data()};
  double* out[2] = {c.data(), d.data()};
  // Past the band fades and the resamplers' warm-up, into the steady state.
  for (int i = 0; i < 200; ++i)
    plug->ProcessBlock(in, out, kBlock);
  for (auto _ : state)
  {
    plug->ProcessBlock(in, out, kBlock);
    benchmark::DoNotOptimize(c.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
  bench::SetTimePerItem(state, kBlock, "ns_per_frame");
}

// The zero-latency mode with the band loops on each vector unit (0 baseline, 1 AVX2, 2 AVX-512F), old and new side
// by side in one run.
void BM_ZeroLatency(benchmark::State& state)
{
  bench::VectorUnitScope unit(state, state.range(1));
  if (!unit.Ok()) return;
  RunEngine(state, static_cast<int>(state.range(0)), kZeroLatency);
  state.SetLabel(bench::VectorUnitScope::Name(state.range(1)));
}
BENCHMARK(BM_ZeroLatency)->ArgsProduct({{kOSOff, kOS2x, kOS4x}, {0, 1, 2}})->ArgNames({"os_mode", "unit"});

void BM_FIRMode(benchmark::State& state)
{
  RunEngine(state, static_cast<int>(state.range(1)), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_FIRMode)
    ->ArgsProduct({{kMinimumPhaseEco, kMinimumPhaseHigh, kMinimumPhaseMax, kLinearPhaseEco, kLinearPhaseHigh,
                    kLinearPhaseMax},
                   {kOSOff, kOS4x}})
    ->ArgNames({"filter_mode", "os_mode"});

// One kernel rebuild after a band edit at "LinearPhase Max" 4x: rendering, window, zero-phase conversion and the
// engines' transforms, all on the worker thread.
void BM_FIRRebuildLinearPhaseMax4x(benchmark::State& state)
{
  auto plug = MakeEngine(kOS4x, kLinearPhaseMax);
  double gain = 1.0;
  for (auto _ : state)
  {
    gain = -gain;
    plug->GetParam(BandParamIdx(5, kFilter_Gain))->Set(gain);
    plug->OnParamChange(BandParamIdx(5, kFilter_Gain), kHost, -1);
    plug->mWorker.WaitIdle();
  }
  state.SetLabel("ms per rebuild");
}
BENCHMARK(BM_FIRRebuildLinearPhaseMax4x)->Unit(benchmark::kMillisecond)->UseRealTime();

// One filter mode switch between "MinimumPhase Max" and "LinearPhase Max" at 4x, on the calling thread: the kernel
// build, then under the process lock the swap and the new path's priming with the input history.
void BM_FIRModeSwitchMax4x(benchmark::State& state)
{
  auto plug = MakeEngine(kOS4x, kLinearPhaseMax);
  std::vector<double> a = bench::Noise(kBlock, 1, 0.5), b = bench::Noise(kBlock, 2, 0.5);
  std::vector<double> c(kBlock), d(kBlock);
  double* in[2] = {a.data(), b.data()};
  double* out[2] = {c.data(), d.data()};
  // A full history: the longest latency and one kernel at the processing rate.
  for (int i = 0; i < 4 * 65536 / (4 * kBlock) + 1; ++i)
    plug->ProcessBlock(in, out, kBlock);
  int mode = kLinearPhaseMax;
  for (auto _ : state)
  {
    mode = mode == kLinearPhaseMax ? kMinimumPhaseMax : kLinearPhaseMax;
    plug->GetParam(kFilterMode)->Set(mode);
    plug->OnParamChange(kFilterMode, kHost, -1);
  }
  state.SetLabel("ms per switch");
}
BENCHMARK(BM_FIRModeSwitchMax4x)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
