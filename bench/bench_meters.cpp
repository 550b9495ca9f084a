// Cost of the level meters per stereo frame in each meter mode, and of the loudness match.
// items_per_second counts stereo frames; ns per frame = 1e9 / items_per_second.

#include "plugin/LevelMeter.h"
#include "plugin/LoudnessMatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;
constexpr size_t kSignalLength = 48000; // 1 s, cycled through block by block
constexpr const char* kModeLabels[kNumMeterModes] = {"Peak", "RMS", "EBU ML", "EBU SL", "VU"};

// Programme-like stereo: a few partials under a slow level envelope, plus a little noise.
struct Signal
{
  std::vector<double> l, r;
  explicit Signal(int n) : l(static_cast<size_t>(n)), r(static_cast<size_t>(n))
  {
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 0.01);
    for (int i = 0; i < n; ++i)
    {
      const double t = i / kSampleRate;
      const double envelope = 0.3 * (1.2 + std::sin(2.0 * 3.14159 * 3.0 * t));
      const double tone = std::sin(2.0 * 3.14159 * 110.0 * t) + 0.5 * std::sin(2.0 * 3.14159 * 347.0 * t) +
                          0.25 * std::sin(2.0 * 3.14159 * 1230.0 * t);
      l[static_cast<size_t>(i)] = envelope * tone + noise(rng);
      r[static_cast<size_t>(i)] = 0.8 * envelope * tone + noise(rng);
    }
  }
};

// The block at `pos` of the signal; pos steps through the signal a block at a time.
size_t NextBlock(size_t& pos)
{
  const size_t at = pos;
  pos = pos + 2 * kBlock > kSignalLength ? 0 : pos + kBlock;
  return at;
}

// One meter in mode range(0) with its hold line and clip indicator (what the In/Out channel mode runs per tap):
// each iteration runs `feed(meter, clip, left, right)` on the next block of the signal.
template <class Feed> void RunMeter(benchmark::State& state, Feed feed)
{
  const auto mode = static_cast<EMeterMode>(state.range(0));
  const Signal sig(kSignalLength);
  CLevelMeter meter;
  HoldFollower clip;
  meter.SetMode(mode, kSampleRate);
  SetupClipHold(clip, kSampleRate);
  size_t pos = 0;
  for (auto _ : state)
  {
    const size_t at = NextBlock(pos);
    feed(meter, clip, sig.l.data() + at, sig.r.data() + at);
    benchmark::DoNotOptimize(meter.GetReading());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
  state.SetLabel(kModeLabels[mode]);
}

void BM_MeterBlock(benchmark::State& state)
{
  RunMeter(state, [](CLevelMeter& meter, HoldFollower& clip, const double* l, const double* r)
           { meter.FeedBlock(l, r, kBlock, kMeterSelBoth, clip); });
}

// The same through the per-sample entry, as a sample loop that feeds the meters one frame at a time would.
void BM_MeterPerSample(benchmark::State& state)
{
  RunMeter(state,
           [](CLevelMeter& meter, HoldFollower& clip, const double* l, const double* r)
           {
             for (int i = 0; i < kBlock; ++i)
               meter.Feed(l[i], r[i], kMeterSelBoth, clip);
           });
}

// Both meters on the M/S of one tap (In M/S or Out M/S): two meters per stereo frame.
void BM_MeterPairMidSide(benchmark::State& state)
{
  const auto mode = static_cast<EMeterMode>(state.range(0));
  CLevelMeter other;
  HoldFollower otherClip;
  other.SetMode(mode, kSampleRate);
  SetupClipHold(otherClip, kSampleRate);
  RunMeter(state, [&](CLevelMeter& meter, HoldFollower& clip, const double* l, const double* r)
           { FeedMetersBlock(kMeterOutMS, EMeterTap::kOutput, l, r, kBlock, meter, other, clip, otherClip); });
}

// The loudness match on a block whose output is the input 3 dB up, delayed by a typical FIR latency.
void BM_LoudnessMatchBlock(benchmark::State& state)
{
  const Signal sig(kSignalLength);
  CLoudnessMatch match;
  match.Setup(static_cast<ELoudnessMatchMode>(state.range(0)), 4096, kSampleRate, 12.0);
  std::vector<double> l(kBlock), r(kBlock);
  size_t pos = 0;
  for (auto _ : state)
  {
    const size_t at = NextBlock(pos);
    for (size_t i = 0; i < kBlock; ++i)
    {
      l[i] = 1.41 * sig.l[at + i];
      r[i] = 1.41 * sig.r[at + i];
    }
    match.ProcessBlock(sig.l.data() + at, sig.r.data() + at, l.data(), r.data(), kBlock);
    benchmark::DoNotOptimize(l.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_LoudnessMatchPerSample(benchmark::State& state)
{
  const Signal sig(kSignalLength);
  CLoudnessMatch match;
  match.Setup(kLoudnessMatchFast, 4096, kSampleRate, 12.0);
  size_t pos = 0;
  for (auto _ : state)
  {
    const size_t at = NextBlock(pos);
    double sum = 0.0;
    for (size_t i = at; i < at + kBlock; ++i)
      sum += match.GetGain(sig.l[i], sig.r[i], 1.41 * sig.l[i], 1.41 * sig.r[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
} // namespace

BENCHMARK(BM_MeterBlock)->DenseRange(kMeterPeak, kMeterVU);
BENCHMARK(BM_MeterPerSample)->DenseRange(kMeterPeak, kMeterVU);
BENCHMARK(BM_MeterPairMidSide)->DenseRange(kMeterPeak, kMeterVU);
BENCHMARK(BM_LoudnessMatchBlock)->DenseRange(kLoudnessMatchOff, kLoudnessMatchSlow);
BENCHMARK(BM_LoudnessMatchPerSample);
