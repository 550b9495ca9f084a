#pragma once

// Level meters of the editor: peak, RMS, EBU R128 momentary and short-term loudness and VU, with ballistics, the
// peak-hold line and the clip indicators.
//
// Threads: the audio thread runs Process/Feed/FeedBlock and the followers; the UI thread reads the published
// readings and follower values (single atomic doubles, never torn). SetMode is a set-up call: it writes state that
// the audio thread reads, so the engine runs it where no block is processed (under mProcessLock). It allocates only
// when it sees a sample rate higher than any before, never on a change of mode; a caller that holds a lock the audio
// thread tries hands it storage made beforehand (RingFor).

#include "services/Parameters.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

// One biquad stage of the K-weighting curve of ITU-R BS.1770, designed from its analogue prototype
// H(s) = (VH s^2 + VB s / Q + VK) / (s^2 + s / Q + 1), s normalised to 2 pi f0, by the bilinear transform with the
// corner f0 pre-warped. That keeps the curve right at any sample rate; at 48 kHz it gives the standard's coefficients.
class KWeightingFilter
{
public:
  struct Coefs
  {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0; // a0 normalised to 1
  };

  struct Prototype
  {
    double f0Hz, vb, vk, vh, q;
  };

  // The high-frequency shelf (+4 dB above about 2 kHz) and the high-pass (RLB curve) of BS.1770.
  static constexpr Prototype kShelf{1681.974450955532, 1.25872093023256, 1.0, 1.58486470113086, 0.70717523695542};
  static constexpr Prototype kHighPass{38.13547087611304, 0.0, 0.0, 1.00499489871469, 0.50032703732504};

  // Pure design, no state. sampleRateHz > 0; f0 is kept below 0.49 x the rate so that very low rates stay stable.
  static Coefs Design(const Prototype& p, double sampleRateHz) noexcept;

  void SetCoefs(const Coefs& c) noexcept { mC = c; }
  const Coefs& GetCoefs() const noexcept { return mC; }
  void Reset() noexcept { mX1 = mX2 = mY1 = mY2 = 0.0; }

  // Audio thread. The tiny offsets keep the recursion out of denormals on silence. The feedback terms come last so
  // that the path from one output to the next is only a multiply and a subtraction long.
  double Process(double x) noexcept
  {
    x += kAntiDenormal;
    const double y = (mC.b0 * x + mC.b1 * mX1 + mC.b2 * mX2 + kAntiDenormal) - mC.a2 * mY2 - mC.a1 * mY1;
    mX2 = mX1;
    mX1 = x;
    mY2 = mY1;
    mY1 = y;
    return y;
  }

private:
  friend class KWeightingPair;
  static constexpr double kAntiDenormal = 1e-25;
  Coefs mC;
  double mX1 = 0.0, mX2 = 0.0, mY1 = 0.0, mY2 = 0.0;
};

// Sliding mean of the power a^2 + b^2 over a window, published every hop. The ring holds one sum per hop, so a hop of
// one sample is a plain per-sample window (RMS) and the EBU windows need only 4 or 30 slots of 100 ms.
// The running sum is recomputed from the ring each time the ring wraps, so rounding cannot accumulate.
// The ring's storage belongs to the owner (sized in its set-up), which keeps this object a plain value that a block
// loop can copy into registers and back.
class PowerAverager
{
public:
  // Set-up, before Init: the ring storage, `capacity` >= 1 doubles that outlive this object's use of them.
  void Attach(double* ring, int capacity) noexcept;
  int GetCapacity() const noexcept { return mCapacity; }

  // Set-up: window of `slots` hops of `hopSamples` each (both >= 1, slots clamped to the capacity); halve: the power
  // of a pair is (a^2 + b^2) / 2. Clears the averager.
  void Init(int hopSamples, int slots, bool halve) noexcept;
  void Reset() noexcept;

  // Audio thread. Returns true when a new mean was published (at the end of every hop). While the ring fills, the
  // mean is the sum so far over the whole window, so it rises from 0.
  bool Add(double a, double b) noexcept
  {
    mHopSum += (a * a + b * b) * mScale;
    if (++mHopCount < mHopSamples) return false;
    const double hop = mHopSum;
    mHopSum = 0.0;
    mHopCount = 0;
    double& slot = mRing[mPos];
    const double leaving = mFilled ? slot : 0.0; // slots not yet written since the reset count as 0
    slot = hop;
    if (++mPos >= mSlots)
      Wrap();
    else
    {
      mSum += hop - leaving;
      if (mSum < 0.0) mSum = 0.0;
    }
    mMean = mSum * mInvWindow;
    return true;
  }

  double GetMean() const noexcept { return mMean; }
  int GetHopSamples() const noexcept { return mHopSamples; }
  int GetWindowSamples() const noexcept { return mSlots * mHopSamples; }

private:
  void Wrap() noexcept;

  double* mRing = nullptr;
  int mCapacity = 0, mSlots = 1, mHopSamples = 1, mPos = 0, mHopCount = 0;
  bool mFilled = false;
  double mScale = 1.0, mInvWindow = 1.0;
  double mHopSum = 0.0, mSum = 0.0, mMean = 0.0;
};

// The VU meter's second-order detector of the rectified signal (about 300 ms to 99 % of a steady tone).
class VuBallistics
{
public:
  void Init(double seconds, double gainDb, double sampleRate) noexcept;
  void Reset() noexcept { mS1 = mS2 = 0.0; }

  // Audio thread. Returns the detector output (3 pi / 4 x s2 x gain); a steady sine of amplitude A settles at about
  // 1.0017 A.
  double Add(double a, double b) noexcept
  {
    // The leak keeps the steady reading of a sine at its amplitude (3 pi / 4 x (2 / pi) / (1 + kLeak) = 1.0017).
    constexpr double kLeak = 0.49751243781094534;
    const double u = mS1 + mC * ((std::abs(a) + std::abs(b)) * 0.5 + 1e-15 - kLeak * mS2 - mS1);
    mS1 = u > 0.0 ? u : 0.0;
    const double s2 = mS2 + mC * (u - mS2);
    mS2 = s2 > 0.0 ? s2 : 0.0;
    return kThreeQuarterPi * mS2 * mGain;
  }

private:
  static constexpr double kThreeQuarterPi = 2.356194490192345;
  double mS1 = 0.0, mS2 = 0.0, mC = 0.0, mGain = 1.0;
};

// Follows |x| with attack, hold and release: the meters' peak-hold lines and the clip indicators.
class HoldFollower
{
public:
  enum EState : int32_t
  {
    kIdle = 0, // neither holding nor releasing: stays put until a larger value arrives
    kHolding,
    kReleasing
  };

  // Set-up (where no block runs): coefficients 0..1 (0 jumps at once), hold length in samples (>= 0). The value,
  // state and counter are kept.
  void Setup(double attackCoef, double releaseCoef, int holdSamples) noexcept;

  // Audio thread, or where no block runs: value 0, neither holding nor releasing; the counter is kept.
  void Clear() noexcept;

  // Any thread: the value reads 0 at once and the follower is cleared before its next sample.
  void RequestClear() noexcept;

  // Audio thread, real-time safe: one sample; returns the new value.
  double Process(double x) noexcept
  {
    ApplyPendingClear();
    const double v = mCore.Step(x);
    Publish();
    return v;
  }

  // Any thread: the last published value.
  double GetValue() const noexcept { return mPublished.load(std::memory_order_relaxed); }

  EState GetState() const noexcept { return mCore.state; }
  int GetCounter() const noexcept { return mCore.counter; }
  int GetHoldSamples() const noexcept { return mCore.holdSamples; }
  double GetReleaseCoef() const noexcept { return mCore.release; }

private:
  friend class CLevelMeter;

  // The follower proper, a plain value so that block loops can keep it in registers.
  struct Core
  {
    double attack = 0.0, release = 0.0;
    int holdSamples = 0;
    double value = 0.0;
    EState state = kIdle;
    int counter = 0;

    double Step(double x) noexcept
    {
      x = std::abs(x);
      double v = value;
      // Reaching the held value restarts the hold too, so a clip that lasts longer than the hold still stays lit
      // for the whole hold after its last over-full-scale sample.
      if (x >= v)
      {
        counter = 0;
        state = kHolding;
        v = x + (v - x) * attack;
      }
      else
      {
        if (state == kHolding && ++counter > holdSamples) state = kReleasing;
        if (state == kReleasing) v = x + (v - x) * release;
      }
      if (v < kFloor) v = 0.0;
      value = v;
      return v;
    }
  };

  void ApplyPendingClear() noexcept
  {
    if (mClearRequested.load(std::memory_order_relaxed) && mClearRequested.exchange(false, std::memory_order_acquire))
      Clear();
  }

  void Publish() noexcept { mPublished.store(mCore.value, std::memory_order_relaxed); }

  static constexpr double kFloor = 1e-8; // -160 dB: below anything the editor draws

  Core mCore;
  std::atomic<double> mPublished{0.0};
  std::atomic<bool> mClearRequested{false};
};

// The clip indicator's constants at a sample rate: instant attack, lit for 3 s, then fading to a tenth in 0.1 s.
// Also clears the follower (value 0, neither holding nor releasing). Set-up, where no block runs.
void SetupClipHold(HoldFollower& clip, double sampleRate) noexcept;

// Which channel of a sample pair a meter measures.
enum EMeterSelector
{
  kMeterSelBoth = 0,
  kMeterSelLeft,  // the first of the pair
  kMeterSelRight, // the second
  kMeterSelMid,   // the first of an (M, S) pair
  kMeterSelSide   // the second of an (M, S) pair
};

class CLevelMeter
{
public:
  // For the editor's dB scale: dB = kDbPerNeper x ln(linear).
  static constexpr double kDbPerNeper = 8.685889638065037;

  // Prepared for 44100 Hz in peak mode; the engine sets the real rate through SetMode before the first sample.
  CLevelMeter();
  CLevelMeter(const CLevelMeter&) = delete;
  CLevelMeter& operator=(const CLevelMeter&) = delete;

  // Set-up (where no block runs, under mProcessLock): detector, windows, ballistics and offset for the mode; clears
  // the meter and restarts its peak-hold follower (hold 3 s). A mode outside 0..4 means peak. sampleRate is clamped
  // to 1..768000 Hz. Allocates only for a rate above every rate seen so far.
  void SetMode(EMeterMode mode, double sampleRate);
  // The same without allocating: ring is RingFor(sampleRate), made beforehand; when the meter takes it, what it held
  // before is left in ring, to be freed by the caller (after the lock it holds).
  void SetMode(EMeterMode mode, double sampleRate, std::vector<double>& ring) noexcept;
  // Under mProcessLock, away from the audio thread: the storage SetMode at sampleRate needs, or none (empty) when the
  // meter's own is large enough.
  std::vector<double> RingFor(double sampleRate) const;

  // Audio thread, real-time safe: one sample pair through the detector and the ballistics.
  void Process(double a, double b, EMeterSelector selector) noexcept;

  // Audio thread, real-time safe: Process, then the peak-hold follower takes reading x offset gain and `clip` takes
  // 1 when that exceeds 1, else 0.
  void Feed(double a, double b, EMeterSelector selector, HoldFollower& clip) noexcept;

  // Audio thread, real-time safe: Feed for n sample pairs; b may be null (silent second channel).
  void FeedBlock(const double* a, const double* b, int n, EMeterSelector selector, HoldFollower& clip) noexcept;

  // Audio thread, real-time safe: first.FeedBlock(a1, b1, n, selector1, clip1), then the same for second, in one
  // loop where the two meters, their hold lines and clip indicators are distinct objects (the same results either
  // way; the loop is faster).
  static void FeedBlockPair(CLevelMeter& first, const double* a1, const double* b1, EMeterSelector selector1,
                            HoldFollower& clip1, CLevelMeter& second, const double* a2, const double* b2,
                            EMeterSelector selector2, HoldFollower& clip2, int n) noexcept;

  // Audio thread, or where no block runs: reading and detectors to silence (the peak-hold follower is kept).
  void Reset() noexcept;

  // Any thread: the reading shows 0 at once and the meter is reset before its next sample.
  void RequestReset() noexcept;

  // Any thread. The reading is linear: amplitude for peak, RMS and VU, 10^(LUFS / 20) for the EBU modes.
  double GetReading() const noexcept { return mReading.load(std::memory_order_relaxed); }
  // Any thread: linear factor the editor applies to the reading (RMS reads 3 dB and VU 18 dB higher).
  double GetOffsetGain() const noexcept { return mOffsetGain.load(std::memory_order_relaxed); }

  HoldFollower& GetPeakHold() noexcept { return mPeakHold; }
  const HoldFollower& GetPeakHold() const noexcept { return mPeakHold; }

  EMeterMode GetMode() const noexcept { return mMode; }
  double GetSampleRate() const noexcept { return mSampleRate; }
  // Samples between two published means of the averager (1 in RMS mode, 100 ms in the EBU modes).
  int GetUpdatePeriodSamples() const noexcept { return mAverager.GetHopSamples(); }
  // Samples in the averager's window (0.6 s RMS, 0.4 s EBU ML, 3 s EBU SL).
  int GetWindowSamples() const noexcept { return mAverager.GetWindowSamples(); }

private:
  enum EDetector
  {
    kDetRMS = 1,
    kDetEBUMomentary = 2,
    kDetEBUShortTerm = 3,
    kDetVU = 4,
    kDetPeak = 6
  };

  // Attack, hold and release of the reading; a plain value so that block loops keep it in registers.
  struct Ballistics
  {
    enum EState : int32_t
    {
      kRising = 0,
      kHolding,
      kReleasing
    };

    double attack = 0.0, release = 0.0;
    int holdSamples = 0;
    EState state = kRising;
    int counter = 0;
    double value = 0.0;

    double Step(double e) noexcept
    {
      double v = value;
      if (e > v)
      {
        state = kRising;
        v = e + (v - e) * attack;
      }
      else
      {
        if (state == kRising)
        {
          state = kHolding;
          counter = 0;
        }
        // The sample that ends the hold already takes a release step.
        if (state == kHolding && ++counter > holdSamples) state = kReleasing;
        if (state == kReleasing) v = e + (v - e) * release;
      }
      value = v;
      return v;
    }
  };

  template <int kKind, class KWeighting>
  static double Detect(double a, double b, EMeterSelector selector, KWeighting& kWeighting, PowerAverager& averager,
                       VuBallistics& vu, double& detected) noexcept;
  template <int kKind> double ProcessOne(double a, double b, EMeterSelector selector) noexcept;
  double ProcessOne(double a, double b, EMeterSelector selector) noexcept;
  template <int kKind> struct BlockRun;
  template <int kKind>
  void RunBlock(const double* a, const double* b, int n, EMeterSelector selector, HoldFollower& clip) noexcept;
  template <int kKind>
  static void RunBlockPair(CLevelMeter& first, const double* a1, const double* b1, EMeterSelector selector1,
                           HoldFollower& clip1, CLevelMeter& second, const double* a2, const double* b2,
                           EMeterSelector selector2, HoldFollower& clip2, int n) noexcept;
  void ApplyPendingReset() noexcept;

  EMeterMode mMode = kMeterPeak;
  int mDetector = kDetPeak;
  double mSampleRate = 44100.0;

  Ballistics mBallistics;

  // Detectors: shelf and high-pass per channel; the last published detector value of the averaging modes.
  KWeightingFilter mShelf[2], mHighPass[2];
  std::vector<double> mRing; // the averager's storage, sized for the largest window at the highest rate seen
  PowerAverager mAverager;
  VuBallistics mVu;
  double mDetected = 0.0;

  HoldFollower mPeakHold;
  std::atomic<double> mReading{0.0};
  std::atomic<double> mOffsetGain{1.0};
  std::atomic<bool> mResetRequested{false};
};

// Where a pair of samples is tapped for the meters.
enum class EMeterTap
{
  kInput, // the input, delayed by the plug-in's latency so that it lines up with the output
  kOutput // the output after the output gain
};

// Audio thread, real-time safe: routes one sample pair of the given tap to the left and right meters by the channel
// mode (In/Out, In L/R, Out L/R, In M/S, Out M/S, Off), each meter feeding its own peak-hold line and its side's clip
// indicator. FeedInputMeters and FeedOutputMeters are this with kInput and kOutput.
void FeedMeters(EMeterChannelMode channelMode, EMeterTap tap, double left, double right, CLevelMeter& meterL,
                CLevelMeter& meterR, HoldFollower& clipL, HoldFollower& clipR) noexcept;

// Audio thread, real-time safe: FeedMeters for n frames; right may be null (silent).
void FeedMetersBlock(EMeterChannelMode channelMode, EMeterTap tap, const double* left, const double* right, int n,
                     CLevelMeter& meterL, CLevelMeter& meterR, HoldFollower& clipL, HoldFollower& clipR) noexcept;

// Audio thread, real-time safe: FeedMetersBlock of the input tap, then of the output tap, in one loop where the
// channel mode feeds one meter from each (In/Out); the same results either way.
void FeedMetersBlockBothTaps(EMeterChannelMode channelMode, const double* inLeft, const double* inRight,
                             const double* outLeft, const double* outRight, int n, CLevelMeter& meterL,
                             CLevelMeter& meterR, HoldFollower& clipL, HoldFollower& clipR) noexcept;

// Samples between two refreshes of the editor's meters: trunc(periodMs x 0.001 x fs), at least 1 so that the block
// clock's counter-modulo-period never divides by zero (a rate below 60 Hz gives 0 otherwise).
int MeterTickPeriodSamples(double periodMs, double sampleRate) noexcept;
