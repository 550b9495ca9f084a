/*
 * Works out the loudness-match gain one sample at a time. Each input and output pair becomes a
 * power, with non-finite values counted as 0. The input power goes through a delay ring that is
 * mLength samples long. Envelope then smooths both powers, and the square root of their ratio,
 * clamped to the limit, is the gain applied to the output. In off mode none of this runs: Frozen
 * supplies the gain, converting it from dB only when the stored value changes.
 */
#include "plugin/LoudnessMatch.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kDefaultSampleRate = 44100.0;
constexpr double kMaxSampleRate = 768000.0;
constexpr double kFastSeconds = 0.6;
constexpr double kSlowSeconds = 3.0;
constexpr double kOffSeconds = 0.3;
constexpr double kMaxLimitDb = 144.0;
constexpr double kSilenceDb = -144.0;

// Levels at or below -144 dB count as -144 dB: the level stands on this floor and takes one smoothing step per sample.
constexpr double kFloorAmplitude = 6.309e-8;
constexpr double kFloorPower = kFloorAmplitude * kFloorAmplitude;
// The power of -144 dB. Envelope returns it while the level sits on the floor, so Match never
// divides by zero.
const double kSilencePower = std::pow(10.0, kSilenceDb / 10.0);

double FinitePower(double p) noexcept
{
  return std::isfinite(p) ? p : 0.0;
}
} // namespace

// Each step moves e towards p by a fraction 1 - c of the gap. For example, e = 0, p = 1 and c =
// 0.99 give 0.01. At or below the floor only the first step is taken.
double CLoudnessMatch::Envelope::Step(double p, double attack, double release) noexcept
{
  double e = value;
  e = (e - p) * (e < p ? attack : release) + p;
  if (!(e > kFloorPower))
  {
    value = e;
    return kSilencePower;
  }
  e = (e - p) * (e < p ? attack : release) + p;
  value = e;
  return e;
}

CLoudnessMatch::CLoudnessMatch(int maxLatencySamples) : mRing(static_cast<size_t>(std::max(1, maxLatencySamples)), 0.0)
{
  Setup(kLoudnessMatchOff, 0, kDefaultSampleRate, kDefaultLimitDb);
}

void CLoudnessMatch::Setup(ELoudnessMatchMode mode, int latencySamples, double sampleRate, double limitDb) noexcept
{
  if (mode < kLoudnessMatchOff || mode >= kNumLoudnessMatchModes) mode = kLoudnessMatchOff;
  const double fs = std::isfinite(sampleRate) ? std::clamp(sampleRate, 1.0, kMaxSampleRate) : kDefaultSampleRate;

  const double seconds = mode == kLoudnessMatchFast   ? kFastSeconds
                         : mode == kLoudnessMatchSlow ? kSlowSeconds
                                                      : kOffSeconds;
  // Two steps per sample shrink the gap to a hundredth after T seconds. For example, T = 0.6 s at
  // 48 kHz gives c = 10^(-1/28800).
  mCoef = std::pow(10.0, -1.0 / (seconds * fs));
  mInAttack = mInRelease = mOutAttack = mOutRelease = mCoef;
  mRunning = Running{};

  if (mode != kLoudnessMatchOff) mFrozenGainDb.store(0.0, std::memory_order_relaxed);

  // The ring was sized at construction; what it held before counts as silence from now on.
  mLength = std::clamp(latencySamples, 0, static_cast<int>(mRing.size()));

  mLimitDb = std::isfinite(limitDb) ? std::clamp(limitDb, 0.0, kMaxLimitDb) : kDefaultLimitDb;
  // A 12 dB limit gives a maximum gain of about 3.981 and a minimum of about 0.251.
  mMaxGain = std::pow(10.0, mLimitDb / 20.0);
  mMinGain = 1.0 / mMaxGain;
  mLastGain.store(1.0, std::memory_order_relaxed);
  mMode.store(mode, std::memory_order_relaxed);
}

void CLoudnessMatch::SetLatency(int latencySamples) noexcept
{
  mLength = std::clamp(latencySamples, 0, static_cast<int>(mRing.size()));
}

void CLoudnessMatch::SetFrozenGainDb(double gainDb) noexcept
{
  if (std::isfinite(gainDb)) mFrozenGainDb.store(gainDb, std::memory_order_relaxed);
}

double CLoudnessMatch::GetLastGainDb() const noexcept
{
  const double g = mLastGain.load(std::memory_order_relaxed);
  return g > 0.0 ? 20.0 * std::log10(g) : kSilenceDb;
}

double CLoudnessMatch::Frozen() noexcept
{
  const double db = mFrozenGainDb.load(std::memory_order_relaxed);
  // mFrozenDbSeen starts at 0 dB and mFrozenGain at 1, so a 0 dB setting never calls pow.
  if (db != mFrozenDbSeen)
  {
    mFrozenDbSeen = db;
    mFrozenGain = db > kSilenceDb ? std::pow(10.0, db / 20.0) : 0.0;
  }
  return mFrozenGain;
}

inline double CLoudnessMatch::Match(double inPower, double outPower, Running& running) noexcept
{
  // The ring always takes the input, so that a later latency finds what came that long ago.
  const int capacity = static_cast<int>(mRing.size());
  // For example, pos 2, length 5 and capacity 8 read slot 5. The read comes before the write, so a
  // length equal to the capacity still finds the oldest value.
  int read = running.pos - mLength;
  if (read < 0)
    read += capacity;
  // Until mLength powers have been written since Setup, the delayed input counts as silence.
  const double delayed = running.written >= mLength ? mRing[static_cast<size_t>(read)] : 0.0;
  mRing[static_cast<size_t>(running.pos)] = inPower;
  if (++running.pos >= capacity)
    running.pos = 0;
  ++running.written;
  if (mLength > 0)
    inPower = delayed;
  const double inLevel = running.in.Step(inPower, mInAttack, mInRelease);
  const double outLevel = running.out.Step(outPower, mOutAttack, mOutRelease);
  // 10^((inDb - outDb) / 20) is the square root of the power ratio; limiting the gain limits the dB difference.
  double g = std::clamp(std::sqrt(inLevel / outLevel), mMinGain, mMaxGain);
  // The clamp keeps g at or above mMinGain, so this can only happen with a limit near 144 dB.
  if (!(g * g > kSilencePower)) g = 0.0;
  return g;
}

double CLoudnessMatch::GetGain(double inLeft, double inRight, double outLeft, double outRight) noexcept
{
  if (mMode.load(std::memory_order_relaxed) == kLoudnessMatchOff) return Frozen();
  const double g = Match(FinitePower(inLeft * inLeft + inRight * inRight),
                         FinitePower(outLeft * outLeft + outRight * outRight), mRunning);
  mLastGain.store(g, std::memory_order_relaxed);
  return g;
}

void CLoudnessMatch::ProcessBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                                  int n) noexcept
{
  // Nothing runs here, so the ring, the levels and the last gain keep their values.
  if (n <= 0 || !inLeft || !outLeft) return;
  if (mMode.load(std::memory_order_relaxed) == kLoudnessMatchOff)
  {
    const double g = Frozen();
    for (int i = 0; i < n; ++i)
      outLeft[i] *= g;
    if (outRight)
      for (int i = 0; i < n; ++i)
        outRight[i] *= g;
    return;
  }
  // A local copy, written back after the loop.
  Running running = mRunning;
  double g = 1.0;
  for (int i = 0; i < n; ++i)
  {
    const double inR = inRight ? inRight[i] : 0.0;
    const double outR = outRight ? outRight[i] : 0.0;
    g = Match(FinitePower(inLeft[i] * inLeft[i] + inR * inR), FinitePower(outLeft[i] * outLeft[i] + outR * outR),
              running);
    outLeft[i] *= g;
    if (outRight) outRight[i] *= g;
  }
  mRunning = running;
  // Only the gain of the block's last sample is published.
  mLastGain.store(g, std::memory_order_relaxed);
}
