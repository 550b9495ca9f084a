/*
 * Level meters in peak, RMS, EBU momentary, EBU short-term and VU modes. For each sample pair,
 * Detect applies the channel selector, drops non-finite values and, depending on the mode,
 * K-weights and averages power or runs the VU integrator. The result then passes through the
 * ballistics and the mode's offset gain, and finally through the peak-hold and clip followers.
 * Readings are published through atomics, and a reset or clear requested through RequestReset or
 * RequestClear only raises a flag that the processing side takes before its next sample or block.
 * The block paths copy the state into locals, interleave two meters where they can, and write
 * everything back at the end. The routing functions at the bottom decide which meter gets which
 * signals for each channel mode and tap.
 */
#include "plugin/LevelMeter.h"

#include <algorithm>
#include <cassert>
#include <climits>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kDefaultSampleRate = 44100.0;
constexpr double kMinSampleRate = 1.0;
constexpr double kMaxSampleRate = 768000.0;

constexpr double kPeakReleaseSeconds = 0.3; // the peak bar falls to a tenth in 0.3 s
constexpr double kRmsWindowSeconds = 0.6;
constexpr double kRmsOffsetDb = 3.0; // a full-scale sine reads 0 dB
constexpr double kVuSeconds = 0.27;
constexpr double kVuOffsetDb = 18.0;          // 0 VU at -18 dBFS
constexpr double kEbuUpdateSeconds = 0.1;     // EBU R128: a new loudness value every 100 ms
constexpr int kEbuMomentaryHops = 4;          // 400 ms momentary window
constexpr int kEbuShortTermHops = 30;         // 3 s short-term window
constexpr double kEbuLoudnessOffset = -0.691; // BS.1770: LUFS = -0.691 + 10 log10(sum of weighted channel powers)
// Used as the hold length of both the peak-hold and the clip followers.
constexpr double kHoldSeconds = 3.0;
constexpr double kClipReleaseSeconds = 0.1;

// Gives every coefficient and window below a positive, bounded rate: NaN or infinity becomes
// 44100, 0 becomes 1 and 1e6 becomes 768000.
double SaneRate(double sampleRate) noexcept
{
  if (!std::isfinite(sampleRate)) return kDefaultSampleRate;
  return std::clamp(sampleRate, kMinSampleRate, kMaxSampleRate);
}

// A coefficient that leaves a tenth of a step after `seconds`.
double TenthCoef(double seconds, double sampleRate) noexcept
{
  // After seconds × rate multiplications, the product is exactly 0.1. For 0.3 s at 48 kHz that is
  // 14400 steps and a coefficient of 10^(-1/14400), about 0.99984.
  return std::pow(10.0, -1.0 / (seconds * sampleRate));
}

int HoldSamples(double sampleRate) noexcept
{
  // Truncates: 132300 samples at 44.1 kHz, and 2304000 at 768 kHz, which still fits in an int.
  return static_cast<int>(kHoldSeconds * sampleRate);
}

int EbuHopSamples(double sampleRate) noexcept
{
  // Rounds to the nearest sample and never returns zero: 4410 at 44.1 kHz and 4800 at 48 kHz. At
  // the 1 Hz floor, 0.1 rounds to 0 and the max lifts it to 1.
  return std::max(1, static_cast<int>(std::llround(kEbuUpdateSeconds * sampleRate)));
}

int RmsWindowSamples(double sampleRate) noexcept
{
  // 0.6 s truncated: 26460 slots at 44.1 kHz, 460800 at 768 kHz, and at least one.
  return std::max(1, static_cast<int>(kRmsWindowSeconds * sampleRate));
}

// A non-finite sample would stick in the detector states for good; the meter treats it as silence.
double Finite(double x) noexcept
{
  return std::isfinite(x) ? x : 0.0;
}

double LoudnessToLinear(double meanPower) noexcept
{
  // The negated comparison also catches NaN, and zero or negative power maps to 0 instead of
  // reaching log10.
  if (!(meanPower > 0.0)) return 0.0;
  // Turns BS.1770 loudness into an amplitude so EBU modes share the other detectors' scale. A mean
  // power of 1 gives -0.691 LUFS and about 0.924 linear; a mean of 0.01 gives -20.691 LUFS and
  // about 0.0924.
  const double lufs = kEbuLoudnessOffset + 10.0 * std::log10(meanPower);
  return std::pow(10.0, lufs / 20.0);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// KWeightingFilter

KWeightingFilter::Coefs KWeightingFilter::Design(const Prototype& p, double sampleRateHz) noexcept
{
  assert(sampleRateHz > 0.0);
  // Keeps the centre frequency under 0.49 of the rate, so tan stays finite below its pole at half
  // the rate. At a 1 Hz rate, f0 becomes 0.49 Hz.
  const double f0 = std::min(p.f0Hz, 0.49 * sampleRateHz);
  const double k = std::tan(kPi * f0 / sampleRateHz);
  const double kk = k * k;
  // Everything is divided by a0, so the leading feedback coefficient is 1. a1 and a2 keep the sign
  // that Process subtracts.
  const double a0 = 1.0 + k / p.q + kk;
  Coefs c;
  c.a1 = 2.0 * (kk - 1.0) / a0;
  c.a2 = (1.0 - k / p.q + kk) / a0;
  // The numerator mixes the prototype's three gains: vk scales the k² (low-pass) term, vb the k/q
  // (band-pass) term and vh the constant (high-pass) term.
  c.b0 = (p.vk * kk + p.vb * k / p.q + p.vh) / a0;
  c.b1 = 2.0 * (p.vk * kk - p.vh) / a0;
  c.b2 = (p.vk * kk - p.vb * k / p.q + p.vh) / a0;
  return c;
}

// Two K-weighting stages with the same coefficients, one per channel, run side by side in the two lanes of a vector:
// the same arithmetic as two KWeightingFilter::Process calls, with half the instructions and registers.
class KWeightingPair
{
public:
  // Coefficients come from the first filter only, so both filters must share them, as SetMode sets
  // them. Only the delay states are taken from each.
  KWeightingPair(const KWeightingFilter& first, const KWeightingFilter& second) noexcept
      : mB0(Splat(first.mC.b0)), mB1(Splat(first.mC.b1)), mB2(Splat(first.mC.b2)), mA1(Splat(first.mC.a1)),
        mA2(Splat(first.mC.a2)), mX1{first.mX1, second.mX1}, mX2{first.mX2, second.mX2}, mY1{first.mY1, second.mY1},
        mY2{first.mY2, second.mY2}
  {
  }

  // Writes back only the four delay values per channel; the coefficients in the filters stay as
  // they were.
  void Store(KWeightingFilter& first, KWeightingFilter& second) const noexcept
  {
    first.mX1 = mX1[0], first.mX2 = mX2[0], first.mY1 = mY1[0], first.mY2 = mY2[0];
    second.mX1 = mX1[1], second.mX2 = mX2[1], second.mY1 = mY1[1], second.mY2 = mY2[1];
  }

  using Lanes = double __attribute__((vector_size(16)));

  Lanes Process(Lanes x) noexcept
  {
    // The tiny constant goes into both the input and the output, so near-zero signals keep the
    // recursions out of denormal range.
    const Lanes tiny = Splat(KWeightingFilter::kAntiDenormal);
    x += tiny;
    const Lanes y = (mB0 * x + mB1 * mX1 + mB2 * mX2 + tiny) - mA2 * mY2 - mA1 * mY1;
    // The delays shift only after y is computed: x[n-2] takes x[n-1] before x[n-1] takes the new
    // input, and the same holds for y.
    mX2 = mX1;
    mX1 = x;
    mY2 = mY1;
    mY1 = y;
    return y;
  }

private:
  static Lanes Splat(double v) noexcept { return Lanes{v, v}; }
  Lanes mB0, mB1, mB2, mA1, mA2, mX1, mX2, mY1, mY2;
};

// ---------------------------------------------------------------------------------------------------------------------
// PowerAverager

void PowerAverager::Attach(double* ring, int capacity) noexcept
{
  // The ring belongs to the caller (CLevelMeter keeps it in mRing); the averager only holds the
  // pointer.
  assert(ring && capacity >= 1);
  mRing = ring;
  mCapacity = capacity;
  // A slot count left over from a larger setup is cut to the new capacity, so Wrap never reads
  // past the ring.
  mSlots = std::min(mSlots, capacity);
  Reset();
}

void PowerAverager::Init(int hopSamples, int slots, bool halve) noexcept
{
  assert(mRing && mCapacity >= 1);
  mHopSamples = std::max(1, hopSamples);
  // Slot requests above the capacity are clamped, which shortens the window instead of overrunning
  // the ring.
  mSlots = std::clamp(slots, 1, std::max(1, mCapacity));
  mScale = halve ? 0.5 : 1.0;
  // One over the samples the full window spans. For EBU momentary at 48 kHz, 4 hops of 4800 give
  // 1/19200; for RMS, with hop 1, it is one over the slot count.
  mInvWindow = 1.0 / (static_cast<double>(mSlots) * mHopSamples);
  Reset();
}

void PowerAverager::Reset() noexcept
{
  // The ring needs no clearing: while it fills, only the slots written since the reset are read.
  mPos = 0;
  mHopCount = 0;
  mFilled = false;
  mHopSum = 0.0;
  mSum = 0.0;
  mMean = 0.0;
}

void PowerAverager::Wrap() noexcept
{
  // Recomputing the sum once per turn costs one add per slot and stops the running sum from drifting.
  mPos = 0;
  // From the first wrap on, every slot holds data and the mean covers the full window.
  mFilled = true;
  double sum = 0.0;
  for (int i = 0; i < mSlots; ++i)
    sum += mRing[i];
  mSum = sum;
}

// ---------------------------------------------------------------------------------------------------------------------
// VuBallistics

void VuBallistics::Init(double seconds, double gainDb, double sampleRate) noexcept
{
  // One-pole decay per sample for a time constant of seconds/2π. At 0.27 s and 48 kHz, 2π/12960
  // gives d ≈ 0.999515 and mC ≈ 0.000242.
  const double d = std::exp(-2.0 * kPi / (seconds * sampleRate));
  mC = (1.0 - d) / 2.0;
  // gainDb works as an attenuation: 0 dB, which SetMode passes, gives 1, and 6 dB gives about
  // 0.501.
  mGain = std::pow(10.0, -gainDb / 20.0);
  Reset();
}

// ---------------------------------------------------------------------------------------------------------------------
// HoldFollower

void HoldFollower::Setup(double attackCoef, double releaseCoef, int holdSamples) noexcept
{
  // All inputs are clamped, so coefficients stay within [0, 1] and the hold is never negative.
  mCore.attack = std::clamp(attackCoef, 0.0, 1.0);
  mCore.release = std::clamp(releaseCoef, 0.0, 1.0);
  mCore.holdSamples = std::max(0, holdSamples);
}

// Clears on the processing side at once and drops any pending request. Publish then makes the zero
// visible to readers.
void HoldFollower::Clear() noexcept
{
  mCore.value = 0.0;
  mCore.state = kIdle;
  mClearRequested.store(false, std::memory_order_relaxed);
  Publish();
}

// Zeroes the published value so the display drops at once, and leaves the real clear to
// ApplyPendingClear. The release store orders the zero before the flag.
void HoldFollower::RequestClear() noexcept
{
  mPublished.store(0.0, std::memory_order_relaxed);
  mClearRequested.store(true, std::memory_order_release);
}

// The clip follower gets an attack coefficient of 0, a release that falls to a tenth in 0.1 s and
// the 3 s hold, and then starts cleared.
void SetupClipHold(HoldFollower& clip, double sampleRate) noexcept
{
  const double fs = SaneRate(sampleRate);
  clip.Setup(0.0, TenthCoef(kClipReleaseSeconds, fs), HoldSamples(fs));
  clip.Clear();
}

// ---------------------------------------------------------------------------------------------------------------------
// CLevelMeter

CLevelMeter::CLevelMeter()
{
  // Peak mode at 44.1 kHz, so the ring, filters and coefficients are valid before any other
  // SetMode call.
  SetMode(kMeterPeak, kDefaultSampleRate);
}

// Allocation happens here, outside the noexcept overload. RingFor returns an empty vector when the
// current ring is large enough; otherwise the old, smaller ring is swapped into the local and
// freed when it leaves scope.
void CLevelMeter::SetMode(EMeterMode mode, double sampleRate)
{
  std::vector<double> ring = RingFor(sampleRate);
  SetMode(mode, sampleRate, ring);
}

std::vector<double> CLevelMeter::RingFor(double sampleRate) const
{
  // Room for the largest window of any mode at this rate, so that later mode changes never allocate.
  const size_t slots = static_cast<size_t>(std::max(RmsWindowSamples(SaneRate(sampleRate)), kEbuShortTermHops));
  return slots > mRing.size() ? std::vector<double>(slots, 0.0) : std::vector<double>();
}

void CLevelMeter::SetMode(EMeterMode mode, double sampleRate, std::vector<double>& ring) noexcept
{
  const double fs = SaneRate(sampleRate);
  // An out-of-range mode falls back to peak.
  if (mode < kMeterPeak || mode >= kNumMeterModes) mode = kMeterPeak;
  mMode = mode;
  mSampleRate = fs;

  // Only a larger ring replaces the current one. Attach repoints the averager and resets it, and
  // the replaced vector goes back to the caller.
  if (ring.size() > mRing.size())
  {
    ring.swap(mRing);
    mAverager.Attach(mRing.data(), static_cast<int>(mRing.size()));
  }

  // Every mode starts from default ballistics; only peak sets a release below.
  mBallistics = Ballistics{};
  double offsetDb = 0.0;
  switch (mode)
  {
  case kMeterRMS:
    mDetector = kDetRMS;
    // One sample per slot over 0.6 s, with the halving flag set because both channels are added.
    // The +3 dB offset lifts a full-scale sine's RMS of 1/√2 to 1.
    mAverager.Init(1, RmsWindowSamples(fs), true);
    offsetDb = kRmsOffsetDb;
    break;
  case kMeterEBUML:
    mDetector = kDetEBUMomentary;
    // One slot per 100 ms hop, so a full ring spans 4 hops (400 ms) for momentary and 30 hops (3
    // s) for short-term.
    mAverager.Init(EbuHopSamples(fs), kEbuMomentaryHops, false);
    break;
  case kMeterEBUSL:
    mDetector = kDetEBUShortTerm;
    mAverager.Init(EbuHopSamples(fs), kEbuShortTermHops, false);
    break;
  case kMeterVU:
    mDetector = kDetVU;
    mVu.Init(kVuSeconds, 0.0, fs);
    offsetDb = kVuOffsetDb;
    break;
  case kMeterPeak:
  default:
    mDetector = kDetPeak;
    mBallistics.release = TenthCoef(kPeakReleaseSeconds, fs);
    break;
  }
  // Applied after the ballistics in Feed and BlockRun, not in ProcessOne: 3 dB gives about 1.413,
  // 18 dB about 7.943 and 0 dB exactly 1.
  mOffsetGain.store(std::pow(10.0, offsetDb / 20.0), std::memory_order_relaxed);

  const KWeightingFilter::Coefs shelf = KWeightingFilter::Design(KWeightingFilter::kShelf, fs);
  const KWeightingFilter::Coefs highPass = KWeightingFilter::Design(KWeightingFilter::kHighPass, fs);
  // Both channels get identical coefficients in every mode, which KWeightingPair relies on because
  // it reads them from the first filter only.
  for (int ch = 0; ch < 2; ++ch)
  {
    mShelf[ch].SetCoefs(shelf);
    mHighPass[ch].SetCoefs(highPass);
  }
  // Any pending request is dropped because the Reset below covers it.
  mResetRequested.store(false, std::memory_order_relaxed);
  Reset();

  // Peak hold with zero attack and release coefficients and the 3 s hold, cleared at once.
  mPeakHold.Setup(0.0, 0.0, HoldSamples(fs));
  mPeakHold.Clear();
}

// Clears the state of every detector whatever the mode. The ballistics release and the averager's
// hop and slot setup are kept.
void CLevelMeter::Reset() noexcept
{
  mBallistics.state = Ballistics::kRising;
  mBallistics.counter = 0;
  mBallistics.value = 0.0;
  mDetected = 0.0;
  for (int ch = 0; ch < 2; ++ch)
  {
    mShelf[ch].Reset();
    mHighPass[ch].Reset();
  }
  mAverager.Reset();
  mVu.Reset();
  mReading.store(0.0, std::memory_order_relaxed);
}

// Zeroes the visible reading at once and leaves the real reset to the next ProcessOne or
// FeedBlock.
void CLevelMeter::RequestReset() noexcept
{
  mReading.store(0.0, std::memory_order_relaxed);
  mResetRequested.store(true, std::memory_order_release);
}

void CLevelMeter::ApplyPendingReset() noexcept
{
  // The relaxed load skips the exchange when nothing is pending; the acquire exchange then takes a
  // request exactly once.
  if (mResetRequested.load(std::memory_order_relaxed) && mResetRequested.exchange(false, std::memory_order_acquire))
    Reset();
}

namespace
{
// The four K-weighting stages of a meter, one channel after the other, on the meter's own members.
struct KWeightingScalar
{
  // References to the meter's own filters, so their state advances in place.
  KWeightingFilter &shelf0, &shelf1, &highPass0, &highPass1;

  void Process(double& x, double& y) noexcept
  {
    // Shelf first, then high-pass, for each channel: the same order KWeightingLanes uses.
    x = highPass0.Process(shelf0.Process(x));
    y = highPass1.Process(shelf1.Process(y));
  }
};

// The same on local copies, both channels side by side.
struct KWeightingLanes
{
  KWeightingPair shelf, highPass;

  void Process(double& x, double& y) noexcept
  {
    const KWeightingPair::Lanes weighted = highPass.Process(shelf.Process(KWeightingPair::Lanes{x, y}));
    x = weighted[0];
    y = weighted[1];
  }
};
} // namespace

// The detector value e of one sample pair. Shared by the single-sample path (state on the members) and the block
// loop (state in locals), so both give the same samples.
template <int kKind, class KWeighting>
inline double CLevelMeter::Detect(double a, double b, EMeterSelector selector, KWeighting& kWeighting,
                                  PowerAverager& averager, VuBallistics& vu, double& detected) noexcept
{
  constexpr bool kKWeighted = kKind == kDetEBUMomentary || kKind == kDetEBUShortTerm;
  // Peak and EBU measure only the selected channel; RMS and VU count it as both, so that a mono signal reads like
  // the same signal on two channels.
  constexpr bool kCopySelected = kKind == kDetRMS || kKind == kDetVU;
  a = Finite(a);
  b = Finite(b);
  // Mid and side arrive already computed in a and b, so they are handled like left and right. For
  // kMeterSelRight, peak zeroes a and counts only |b|, while RMS copies b into a.
  if (selector == kMeterSelLeft || selector == kMeterSelMid)
    b = kCopySelected ? a : 0.0;
  else if (selector == kMeterSelRight || selector == kMeterSelSide)
    a = kCopySelected ? b : 0.0;

  // Peak returns the instantaneous magnitude; all of its release comes from the ballistics.
  if constexpr (kKind == kDetPeak)
    return std::max(std::abs(a), std::abs(b));
  else if constexpr (kKind == kDetVU)
    return vu.Add(a, b);
  else
  {
    // Only the EBU kinds are K-weighted before averaging; RMS averages the unweighted samples.
    if constexpr (kKWeighted) kWeighting.Process(a, b);
    // A new mean arrives every sample for RMS and every 100 ms for EBU, so the logarithm runs only then.
    if (averager.Add(a, b))
      detected = kKWeighted ? LoudnessToLinear(averager.GetMean()) : std::sqrt(averager.GetMean());
    // Between updates, the last detected value is returned unchanged.
    return detected;
  }
}

template <int kKind> inline double CLevelMeter::ProcessOne(double a, double b, EMeterSelector selector) noexcept
{
  // Wraps the member filters, so this path and a later block run share one filter state.
  KWeightingScalar kWeighting{mShelf[0], mShelf[1], mHighPass[0], mHighPass[1]};
  return mBallistics.Step(Detect<kKind>(a, b, selector, kWeighting, mAverager, mVu, mDetected));
}

double CLevelMeter::ProcessOne(double a, double b, EMeterSelector selector) noexcept
{
  // A reset requested since the last sample takes effect before this one.
  ApplyPendingReset();
  double v;
  switch (mDetector)
  {
  case kDetRMS:
    v = ProcessOne<kDetRMS>(a, b, selector);
    break;
  case kDetEBUMomentary:
  // Both EBU detectors share one instantiation; they differ only in the slot count SetMode gave
  // the averager.
  case kDetEBUShortTerm:
    v = ProcessOne<kDetEBUMomentary>(a, b, selector);
    break;
  case kDetVU:
    v = ProcessOne<kDetVU>(a, b, selector);
    break;
  default:
    v = ProcessOne<kDetPeak>(a, b, selector);
    break;
  }
  // The stored reading is the ballistics output without the offset gain, as BlockRun::Finish also
  // stores it.
  mReading.store(v, std::memory_order_relaxed);
  return v;
}

void CLevelMeter::Process(double a, double b, EMeterSelector selector) noexcept
{
  // Updates only the reading; peak hold and clip are left alone.
  ProcessOne(a, b, selector);
}

void CLevelMeter::Feed(double a, double b, EMeterSelector selector, HoldFollower& clip) noexcept
{
  // Pending clears are applied before the sample, so the sample that follows a clear is the first
  // one the followers see.
  mPeakHold.ApplyPendingClear();
  clip.ApplyPendingClear();
  // Clip compares the displayed value, offset included, against 1. In RMS mode a steady sine
  // peaking at 1.1 settles near 0.778 × 1.413 ≈ 1.1 and lights the clip hold.
  const double shown = ProcessOne(a, b, selector) * mOffsetGain.load(std::memory_order_relaxed);
  mPeakHold.mCore.Step(shown);
  mPeakHold.Publish();
  clip.mCore.Step(shown > 1.0 ? 1.0 : 0.0);
  clip.Publish();
}

// Feed over a block. The state lives in locals for the loop (members could alias the ring stores and would be
// reloaded every sample) and is written back at the end; the readings are published once per block.
template <int kKind> struct CLevelMeter::BlockRun
{
  CLevelMeter& meter;
  HoldFollower& clip;
  const double* a;
  const double* b;
  EMeterSelector selector;
  Ballistics ballistics;
  PowerAverager averager;
  KWeightingLanes kWeighting;
  VuBallistics vu;
  double detected;
  HoldFollower::Core peakHold, clipHold;
  double offset;

  // The averager is copied by value but keeps the meter's ring pointer, so ring writes land in the
  // meter's storage; only counters and sums are local.
  BlockRun(CLevelMeter& m, const double* left, const double* right, EMeterSelector sel, HoldFollower& c) noexcept
      : meter(m), clip(c), a(left), b(right), selector(sel), ballistics(m.mBallistics),
        averager(m.mAverager), kWeighting{KWeightingPair(m.mShelf[0], m.mShelf[1]),
                                          KWeightingPair(m.mHighPass[0], m.mHighPass[1])},
        vu(m.mVu), detected(m.mDetected), peakHold(m.mPeakHold.mCore), clipHold(c.mCore),
        offset(m.mOffsetGain.load(std::memory_order_relaxed))
  {
  }

  void Step(int i) noexcept
  {
    // A null b reads as 0 for the second channel, and the selector decides what that zero means.
    const double e = Detect<kKind>(a[i], b ? b[i] : 0.0, selector, kWeighting, averager, vu, detected);
    const double shown = ballistics.Step(e) * offset;
    peakHold.Step(shown);
    clipHold.Step(shown > 1.0 ? 1.0 : 0.0);
  }

  void Finish() noexcept
  {
    // Everything copied in the constructor is written back. Until then the members hold the state
    // from before the block.
    meter.mBallistics = ballistics;
    meter.mAverager = averager;
    meter.mDetected = detected;
    kWeighting.shelf.Store(meter.mShelf[0], meter.mShelf[1]);
    kWeighting.highPass.Store(meter.mHighPass[0], meter.mHighPass[1]);
    meter.mVu = vu;
    meter.mPeakHold.mCore = peakHold;
    clip.mCore = clipHold;
    // The reading is the last sample's ballistics value, without the offset gain.
    meter.mReading.store(ballistics.value, std::memory_order_relaxed);
    meter.mPeakHold.Publish();
    clip.Publish();
  }
};

template <int kKind>
void CLevelMeter::RunBlock(const double* a, const double* b, int n, EMeterSelector selector,
                           HoldFollower& clip) noexcept
{
  BlockRun<kKind> run(*this, a, b, selector, clip);
  for (int i = 0; i < n; ++i)
    run.Step(i);
  run.Finish();
}

// Two meters' block loops in one: each meter's recursions (ballistics, hold lines) wait on their previous sample,
// and the other meter's work fills that wait.
template <int kKind>
void CLevelMeter::RunBlockPair(CLevelMeter& first, const double* a1, const double* b1, EMeterSelector selector1,
                               HoldFollower& clip1, CLevelMeter& second, const double* a2, const double* b2,
                               EMeterSelector selector2, HoldFollower& clip2, int n) noexcept
{
  // The two runs must own disjoint state, because each Finish writes its copies back;
  // FeedBlockPair checks this before calling.
  BlockRun<kKind> run1(first, a1, b1, selector1, clip1);
  BlockRun<kKind> run2(second, a2, b2, selector2, clip2);
  for (int i = 0; i < n; ++i)
  {
    run1.Step(i);
    run2.Step(i);
  }
  run1.Finish();
  run2.Finish();
}

void CLevelMeter::FeedBlock(const double* a, const double* b, int n, EMeterSelector selector,
                            HoldFollower& clip) noexcept
{
  // An empty block or a missing first channel does nothing, not even a pending reset.
  if (n <= 0 || !a) return;
  ApplyPendingReset();
  mPeakHold.ApplyPendingClear();
  clip.ApplyPendingClear();
  switch (mDetector)
  {
  case kDetRMS:
    RunBlock<kDetRMS>(a, b, n, selector, clip);
    break;
  case kDetEBUMomentary:
  case kDetEBUShortTerm:
    RunBlock<kDetEBUMomentary>(a, b, n, selector, clip);
    break;
  case kDetVU:
    RunBlock<kDetVU>(a, b, n, selector, clip);
    break;
  default:
    RunBlock<kDetPeak>(a, b, n, selector, clip);
    break;
  }
}

void CLevelMeter::FeedBlockPair(CLevelMeter& first, const double* a1, const double* b1, EMeterSelector selector1,
                                HoldFollower& clip1, CLevelMeter& second, const double* a2, const double* b2,
                                EMeterSelector selector2, HoldFollower& clip2, int n) noexcept
{
  if (n <= 0) return;
  // Shared state, a missing input or meters in different modes: one after the other.
  if (&first == &second || &clip1 == &clip2 || &clip1 == &second.mPeakHold || &clip2 == &first.mPeakHold || !a1 ||
      !a2 || first.mDetector != second.mDetector)
  {
    // FeedBlock repeats the null checks, so a missing input skips only that meter.
    first.FeedBlock(a1, b1, n, selector1, clip1);
    second.FeedBlock(a2, b2, n, selector2, clip2);
    return;
  }
  // Pending requests for both meters are applied before the interleaved loop starts.
  for (CLevelMeter* m : {&first, &second})
  {
    m->ApplyPendingReset();
    m->mPeakHold.ApplyPendingClear();
  }
  clip1.ApplyPendingClear();
  clip2.ApplyPendingClear();
  switch (first.mDetector)
  {
  case kDetRMS:
    RunBlockPair<kDetRMS>(first, a1, b1, selector1, clip1, second, a2, b2, selector2, clip2, n);
    break;
  case kDetEBUMomentary:
  case kDetEBUShortTerm:
    RunBlockPair<kDetEBUMomentary>(first, a1, b1, selector1, clip1, second, a2, b2, selector2, clip2, n);
    break;
  case kDetVU:
    RunBlockPair<kDetVU>(first, a1, b1, selector1, clip1, second, a2, b2, selector2, clip2, n);
    break;
  default:
    RunBlockPair<kDetPeak>(first, a1, b1, selector1, clip1, second, a2, b2, selector2, clip2, n);
    break;
  }
}

// ---------------------------------------------------------------------------------------------------------------------
// Routing

namespace
{
// Says whether a mode shows the given tap. In/Out and Off return false here; In/Out is routed
// without this check.
bool Taps(EMeterChannelMode mode, EMeterTap tap) noexcept
{
  switch (mode)
  {
  case kMeterInLR:
  case kMeterInMS:
    return tap == EMeterTap::kInput;
  case kMeterOutLR:
  case kMeterOutMS:
    return tap == EMeterTap::kOutput;
  default:
    return false;
  }
}
} // namespace

void FeedMeters(EMeterChannelMode channelMode, EMeterTap tap, double left, double right, CLevelMeter& meterL,
                CLevelMeter& meterR, HoldFollower& clipL, HoldFollower& clipR) noexcept
{
  // A single sample is fed as a block of one, so both paths share the routing.
  FeedMetersBlock(channelMode, tap, &left, &right, 1, meterL, meterR, clipL, clipR);
}

void FeedMetersBlock(EMeterChannelMode channelMode, EMeterTap tap, const double* left, const double* right, int n,
                     CLevelMeter& meterL, CLevelMeter& meterR, HoldFollower& clipL, HoldFollower& clipR) noexcept
{
  if (n <= 0 || !left) return;
  switch (channelMode)
  {
  case kMeterInOut:
    // The left meter shows the input, the right one the output, each with both channels combined.
    if (tap == EMeterTap::kInput)
      meterL.FeedBlock(left, right, n, kMeterSelBoth, clipL);
    else
      meterR.FeedBlock(left, right, n, kMeterSelBoth, clipR);
    break;
  case kMeterInLR:
  case kMeterOutLR:
    // Both meters read the same left and right buffers; the selectors pick which channel each one
    // shows.
    if (Taps(channelMode, tap))
      CLevelMeter::FeedBlockPair(meterL, left, right, kMeterSelLeft, clipL, meterR, left, right, kMeterSelRight, clipR,
                                 n);
    break;
  case kMeterInMS:
  case kMeterOutMS:
    if (Taps(channelMode, tap))
    {
      // Mid and side go into 64-sample stack buffers and are fed chunk by chunk, so any block
      // length works without allocating: 150 samples run as 64, 64 and 22.
      constexpr int kChunk = 64;
      double mid[kChunk], side[kChunk];
      for (int start = 0; start < n; start += kChunk)
      {
        const int count = std::min(kChunk, n - start);
        for (int i = 0; i < count; ++i)
        {
          const double l = left[start + i];
          const double r = right ? right[start + i] : 0.0;
          // Half sum and half difference: left 1 with right 0 gives mid 0.5 and side 0.5, and
          // equal channels give side 0.
          mid[i] = (l + r) * 0.5;
          side[i] = (l - r) * 0.5;
        }
        CLevelMeter::FeedBlockPair(meterL, mid, side, kMeterSelMid, clipL, meterR, mid, side, kMeterSelSide, clipR,
                                   count);
      }
    }
    break;
  default:
    break; // Off
  }
}

void FeedMetersBlockBothTaps(EMeterChannelMode channelMode, const double* inLeft, const double* inRight,
                             const double* outLeft, const double* outRight, int n, CLevelMeter& meterL,
                             CLevelMeter& meterR, HoldFollower& clipL, HoldFollower& clipR) noexcept
{
  // Both first channels are required; if either is missing, both taps are skipped.
  if (n <= 0 || !inLeft || !outLeft) return;
  // In/Out feeds both meters in one interleaved pass. Other modes call FeedMetersBlock once per
  // tap, and Taps drops the tap the mode does not show.
  if (channelMode == kMeterInOut)
    CLevelMeter::FeedBlockPair(meterL, inLeft, inRight, kMeterSelBoth, clipL, meterR, outLeft, outRight, kMeterSelBoth,
                               clipR, n);
  else
  {
    FeedMetersBlock(channelMode, EMeterTap::kInput, inLeft, inRight, n, meterL, meterR, clipL, clipR);
    FeedMetersBlock(channelMode, EMeterTap::kOutput, outLeft, outRight, n, meterL, meterR, clipL, clipR);
  }
}

int MeterTickPeriodSamples(double periodMs, double sampleRate) noexcept
{
  // Converts milliseconds to whole samples within [1, INT_MAX]: 50 ms at 48 kHz gives 2400, and
  // NaN or anything under one sample gives 1.
  const double samples = periodMs * 0.001 * sampleRate;
  if (!(samples >= 1.0)) return 1;
  if (samples >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(samples);
}
