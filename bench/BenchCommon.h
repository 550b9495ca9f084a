#pragma once
// What the benchmarks share: reproducible test signals, the mixed bands, a thread's CPU time, the monotonic clock
// and the "time per item" counter.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

#include "plugin/BandFilter.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"

namespace bench
{
// One band of the engine benchmarks' setting.
struct BandSetting
{
  int type;
  double freqHz, gainDb, q;
  int slope, chMode;
};

// Twelve active bands of mixed types, slopes and routings: the whole engine's work in one setting.
inline constexpr BandSetting kMixedBands[kNumBands] = {
    {kBandLowCutA, 40.0, 0.0, 0.7, 2, kChannelAll},        {kBandLowShelfA, 120.0, 3.0, 0.7, 1, kChannelAll},
    {kBandPeakA, 400.0, -4.0, 1.5, 1, kChannelLeft},       {kBandPeakD, 900.0, 5.0, 2.0, 1, kChannelRight},
    {kBandNotchA, 1500.0, 0.0, 4.0, 1, kChannelAll},       {kBandPeakA, 2500.0, 2.0, 1.0, 1, kChannelMid},
    {kBandHighShelfD, 6000.0, -3.0, 0.7, 1, kChannelSide}, {kBandTiltShelfA, 1000.0, 1.5, 0.7, 1, kChannelAll},
    {kBandPeakA, 3000.0, -2.0, 0.8, 1, kChannelAll},       {kBandHighCutD, 16000.0, 0.0, 0.7, 3, kChannelAll},
    {kBandLowShelfD, 200.0, -2.0, 0.7, 1, kChannelMid},    {kBandHighShelfA, 9000.0, 2.5, 0.7, 1, kChannelAll}};

// Sets a parameter as a host does.
inline void SetParam(Korlin4& plug, int idx, double value)
{
  plug.GetParam(idx)->Set(value);
  plug.OnParamChange(idx, kHost, -1);
}

// Switches on the twelve bands of kMixedBands through set(paramIdx, plainValue), however the caller sets parameters.
template <typename Setter> void ApplyMixedBands(Setter&& set)
{
  for (int b = 0; b < kNumBands; ++b)
  {
    const BandSetting& band = kMixedBands[b];
    set(BandParamIdx(b, kFilter_Type), band.type);
    set(BandParamIdx(b, kFilter_Source), band.chMode);
    set(BandParamIdx(b, kFilter_Slope), band.slope);
    set(BandParamIdx(b, kFilter_Gain), band.gainDb);
    set(BandParamIdx(b, kFilter_Freq), band.freqHz);
    set(BandParamIdx(b, kFilter_Q), band.q);
    set(BandParamIdx(b, kFilter_Active), 1);
  }
}

// Switches on the twelve bands of kMixedBands as a host does (SetParam).
inline void SetMixedBands(Korlin4& plug)
{
  ApplyMixedBands([&](int idx, double value) { SetParam(plug, idx, value); });
}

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

// CPU time of the calling thread in nanoseconds: a call's own cost, without the time the thread waited on a loaded
// machine.
inline int64_t ThreadCpuNs()
{
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The monotonic clock in nanoseconds, and a sleep until a time on it (through signals): the real-time benchmarks'
// deadlines.
inline int64_t NowNs()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline void SleepUntilNs(int64_t ns)
{
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR)
  {
  }
}

// Paces a loop at one call per periodNs, as a host's audio thread is paced by its device: sleeps until `deadline`
// and moves it on a period. A call that ended late starts the next period at once, without making up for it.
inline void WaitForNextPeriod(int64_t& deadline, int64_t periodNs)
{
  const int64_t now = NowNs();
  if (now < deadline)
    SleepUntilNs(deadline);
  else
    deadline = now;
  deadline += periodNs;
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
