// Oversampling cost: a stereo block of 64 or 512 frames up-sampled by 2 or 4 and down again, our resampler next to
// libsoxr doing the same work (linear phase, same pass-band edge, same stop-band attenuation).
// "time/frame" is the time per stereo frame at the host rate.

#include "bench/BenchCommon.h"
#include "platform/resampler/CDSPResampler.h"

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

// Stop-band attenuation in dB given to both resamplers. MakeSoxr turns it into bits by dividing by
// 6.0206 dB per bit, which gives about 22.6 bits.
constexpr double kAttenDb = 136.32;

// Transition band in percent: 10 above 44.1 kHz and 3 at or below it. For soxr it becomes
// passband_end = 1 - tb/100, so 3 gives 0.97.
double TransBandFor(double fs)
{
  return fs > 44100.0 ? 10.0 : 3.0;
}

// Gaussian noise well inside full scale.
std::vector<double> Noise(int n, unsigned seed)
{
  return bench::GaussianNoise(static_cast<size_t>(n), seed, 0.25);
}

// Reports the results per stereo frame of the host-rate block, under the name time/frame.
void SetFrameCounter(benchmark::State& state, int block)
{
  bench::SetTimePerItem(state, block, "time/frame");
}

// Each channel gets its own mono up and down resampler. Each iteration feeds one block up and
// passes whatever came out straight down.
void BM_KorlinUpDown(benchmark::State& state)
{
  const int factor = static_cast<int>(state.range(0));
  const double fs = static_cast<double>(state.range(1));
  const int kBlock = static_cast<int>(state.range(2));
  const double tb = TransBandFor(fs);
  std::vector<std::unique_ptr<r8b::CDSPResampler24_44k>> up, down;
  for (int c = 0; c < 2; ++c)
  {
    up.push_back(std::make_unique<r8b::CDSPResampler24_44k>(fs, factor * fs, kBlock, tb, kAttenDb));
    // The down resampler is sized for factor * kBlock input samples, the most one up call is
    // expected to produce.
    down.push_back(std::make_unique<r8b::CDSPResampler24_44k>(factor * fs, fs, factor * kBlock, tb, kAttenDb));
  }
  // Different seeds give the two channels different noise.
  const std::vector<double> in[2] = {Noise(kBlock, 1), Noise(kBlock, 2)};
  for (auto _ : state)
  {
    for (int c = 0; c < 2; ++c)
    {
      double* hi = nullptr;
      // process returns how many samples it points hi at. While the filter fills, this can be
      // fewer than factor * kBlock, so only m samples go on.
      const int m = up[c]->process(in[c].data(), kBlock, hi);
      double* lo = nullptr;
      benchmark::DoNotOptimize(down[c]->process(hi, m, lo));
      benchmark::DoNotOptimize(lo);
    }
  }
  SetFrameCounter(state, kBlock);
}

struct SoxrDeleter
{
  // Lets unique_ptr release a soxr handle through soxr_delete.
  void operator()(soxr_t s) const { soxr_delete(s); }
};
using SoxrPtr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

// Makes a two-channel soxr resampler on separate double buffers with linear phase. It returns null
// if soxr_create reports an error.
SoxrPtr MakeSoxr(double inRate, double outRate, double tb)
{
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_S, SOXR_FLOAT64_S);
  soxr_quality_spec_t q = soxr_quality_spec(SOXR_24_BITQ, SOXR_LINEAR_PHASE);
  q.precision = kAttenDb / 6.0206; // bits for the same stop-band attenuation
  q.passband_end = 1.0 - tb / 100.0;
  // The stop band starts at the lower rate's Nyquist, and the pass band ends tb percent below it.
  q.stopband_begin = 1.0;
  // One thread, so soxr does not spread work across threads.
  const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  soxr_error_t err = nullptr;
  soxr_t s = soxr_create(inRate, outRate, 2, &err, &io, &q, &rt);
  return SoxrPtr(err ? nullptr : s);
}

void BM_SoxrUpDown(benchmark::State& state)
{
  const int factor = static_cast<int>(state.range(0));
  const double fs = static_cast<double>(state.range(1));
  const int kBlock = static_cast<int>(state.range(2));
  const double tb = TransBandFor(fs);
  SoxrPtr up = MakeSoxr(fs, factor * fs, tb);
  SoxrPtr down = MakeSoxr(factor * fs, fs, tb);
  if (!up || !down)
  {
    state.SkipWithError("soxr_create failed");
    return;
  }
  const std::vector<double> in[2] = {Noise(kBlock, 1), Noise(kBlock, 2)};
  // Each up output buffer holds factor * kBlock samples, the most one up call may write.
  std::vector<double> hi[2] = {std::vector<double>(factor * kBlock), std::vector<double>(factor * kBlock)};
  std::vector<double> lo[2] = {std::vector<double>(kBlock), std::vector<double>(kBlock)};
  const double* inPtrs[2] = {in[0].data(), in[1].data()};
  double* hiPtrs[2] = {hi[0].data(), hi[1].data()};
  // The same high-rate buffers, read back as const input for the down pass.
  const double* hiInPtrs[2] = {hi[0].data(), hi[1].data()};
  double* loPtrs[2] = {lo[0].data(), lo[1].data()};
  for (auto _ : state)
  {
    size_t idone = 0, odone = 0;
    soxr_process(up.get(), inPtrs, kBlock, &idone, hiPtrs, factor * kBlock, &odone);
    size_t idone2 = 0, odone2 = 0;
    // The down pass consumes only the odone samples the up pass actually produced.
    soxr_process(down.get(), hiInPtrs, odone, &idone2, loPtrs, kBlock, &odone2);
    benchmark::DoNotOptimize(odone2);
  }
  SetFrameCounter(state, kBlock);
}

// Registers every mix of 2 block sizes, 2 factors and 3 rates, 12 argument sets for each
// benchmark.
void RateArgs(benchmark::internal::Benchmark* b)
{
  for (int block : {64, 512})
    for (int factor : {2, 4})
      for (int fs : {44100, 48000, 96000})
        b->Args({factor, fs, block});
  b->ArgNames({"factor", "fs", "block"});
}

} // namespace

BENCHMARK(BM_KorlinUpDown)->Apply(RateArgs);
BENCHMARK(BM_SoxrUpDown)->Apply(RateArgs);
