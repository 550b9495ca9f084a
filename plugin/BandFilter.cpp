#include "plugin/BandFilter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

#include "dsp/filters/Butterworth.h"
#include "dsp/filters/Cascade.h"
#include "services/Parameters.h"

namespace
{
template <class Design> std::unique_ptr<Dsp::Filter> MakeDesign(const Dsp::Cascade*& cascade)
{
  auto design = std::make_unique<Dsp::FilterDesign<Design, 1, Dsp::DirectFormII>>();
  cascade = &design->GetDesign().GetCascade();
  return design;
}

// Smallest linear gain the response reports in dB; anything below reads -144 dB.
constexpr double kResponseFloorLin = 6.309e-8;
constexpr double kResponseFloorDb = -144.0;

double ResponseDb(const Dsp::Filter& design, double normalizedFreq) noexcept
{
  const double mag = std::abs(design.Response(normalizedFreq));
  return mag > kResponseFloorLin ? 20.0 * std::log10(mag) : kResponseFloorDb;
}

// Row of the "A - Flat Tilt" top shelf (gain factor, Q) by design rate.
struct TiltTop
{
  double k, q;
};
TiltTop FlatTiltTop(double fs) noexcept
{
  if (fs <= 44100.0) return {0.75, 0.46};
  if (fs <= 48000.0) return {0.8, 0.48};
  return {0.85, 0.55};
}
// Sections of the biquad band types 0-8 and 16: stage 0's type, the type of the second (or first-order) stage, and
// how many identical stages run.
constexpr int kHalfOrder = -1; // (slope + 1) / 2 second-order stages; odd orders add the first-order stage
constexpr int kFullOrder = -2; // slope + 1 stages
struct BiquadBand
{
  int primary;
  int secondary;
  int stages;
};
constexpr BiquadBand kBiquadBands[] = {
    {kBiquadMatchedPeak, 0, 0},                                 // "A - Peak"
    {kBiquadMatchedHighPass, kBiquadHighPass1, kHalfOrder},     // "A - Low Cut"
    {kBiquadMatchedLowPass, kBiquadLowPass1Double, kHalfOrder}, // "A - High Cut"
    {kBiquadLowShelf, 0, 0},                                    // "A - Low Shelf"
    {kBiquadHighShelf, 0, 0},                                   // "A - High Shelf"
    {kBiquadHighShelf, kBiquadLowShelf, 0},                     // "A - Tilt Shelf"
    {0, 0, 0},                                                  // "A - Flat Tilt": its four shelves are set below
    {kBiquadMatchedBandPass, 0, kFullOrder},                    // "A - Band Pass"
    {kBiquadNyquistNotch, 0, kFullOrder},                       // "A - Notch"
    {kBiquadGain, 0, 0},                                        // plain gain (band type 16)
};
constexpr int kBiquadBandRows = static_cast<int>(std::size(kBiquadBands));
} // namespace

CBandFilter::CBandFilter()
{
  for (size_t i = 0; i < 2; ++i)
  {
    auto& set = mDesigns[i];
    auto& cascades = mCascades[i];
    set[kDesignBandShelf] = MakeDesign<Dsp::Butterworth::Design::BandShelf1<16>>(cascades[kDesignBandShelf]);
    set[kDesignHighPass] = MakeDesign<Dsp::Butterworth::Design::HighPass<16>>(cascades[kDesignHighPass]);
    set[kDesignLowPass] = MakeDesign<Dsp::Butterworth::Design::LowPass<16>>(cascades[kDesignLowPass]);
    set[kDesignHighShelf] = MakeDesign<Dsp::Butterworth::Design::HighShelf<16>>(cascades[kDesignHighShelf]);
    set[kDesignLowShelf] = MakeDesign<Dsp::Butterworth::Design::LowShelf<16>>(cascades[kDesignLowShelf]);
    set[kDesignBandPass] = MakeDesign<Dsp::Butterworth::Design::BandPass1<16>>(cascades[kDesignBandPass]);
    set[kDesignBandStop] = MakeDesign<Dsp::Butterworth::Design::BandStop1<16>>(cascades[kDesignBandStop]);
  }
  Reset();
}

CBandFilter::~CBandFilter() = default;

bool CBandFilter::Design(int type, double freqHz, double gainDb, double Q, int slope, double sampleRate,
                         bool oversampled) noexcept
{
  if (!std::isfinite(freqHz) || !std::isfinite(gainDb) || !std::isfinite(Q) || !std::isfinite(sampleRate) ||
      !(Q > 0.0) || !(sampleRate > 0.0))
    return false;
  const double limit = 0.99 * sampleRate / 2.0;
  // Types outside 0-16 are designed as "A - Peak"; a slope beyond 15 would exceed the sixteen stages.
  const int t = (type < 0 || type > kBandGainOnly) ? kBandPeakA : type;
  const int s = std::clamp(slope, 0, kMaxSlope);
  // A changed type or slope starts from silence; frequency, gain or Q alone keep the state.
  if (t != mType || s != mSlope) Reset();
  mGain = gainDb;
  mQ = Q;
  mSampleRate = sampleRate;
  mType = t;
  mSlope = s;
  mExtraShelfOn = false;
  mFrequency = std::max(std::min(freqHz, limit), 10.0);

  if (t == kBandPeakA && !oversampled)
  {
    // The matched peak at the base rate departs from the analog shape close to the Nyquist frequency. Measure that
    // against the same peak at four times the rate, split the difference between the peak and a broad high shelf.
    CBiquad base, quad;
    if (base.Design(kBiquadMatchedPeak, mFrequency, gainDb, Q, sampleRate) &&
        quad.Design(kBiquadMatchedPeak, mFrequency, gainDb, Q, 4.0 * sampleRate))
    {
      base.GetResponseDb(-1.0, sampleRate);
      quad.GetResponseDb(-1.0, 4.0 * sampleRate);
      const double hb = base.GetResponseDb(limit, sampleRate);
      const double h4 = quad.GetResponseDb(limit, 4.0 * sampleRate);
      const double d = (h4 - hb) / 2.0;
      if (std::isfinite(d) && mExtraShelf.Design(kBiquadHighShelf, mFrequency, 2.0 * d, 0.3, sampleRate))
      {
        mExtraShelfOn = true;
        mGain = gainDb - d;
      }
    }
  }
  DesignType(mType, mFrequency, mGain, Q, mSlope, sampleRate);
  return true;
}

void CBandFilter::DesignType(int type, double freqHz, double gainDb, double Q, int slope, double sampleRate) noexcept
{
  const int t = (type < 0 || type > kBandGainOnly) ? kBandPeakA : type;
  slope = std::clamp(slope, 0, kMaxSlope);
  mPrimary = mSecondary = mThird = mFourth = 0;
  mStageCount = slope;
  mGainOffset = 0.0;
  mOddSlope = (slope & 1) != 0;
  mLinearGain = 1.0;

  if (t >= kBandPeakD && t <= kBandBandPassD)
  {
    DesignButterworth(t, freqHz, gainDb, Q, slope, sampleRate);
    // The state survives a re-design, but never a state that has become NaN or infinite.
    if (!StateIsFinite()) ClearButterworthState();
    return;
  }

  mUsesButterworth = 0;
  const BiquadBand& row = kBiquadBands[t == kBandGainOnly ? kBiquadBandRows - 1 : t];
  mPrimary = row.primary;
  mSecondary = row.secondary;
  mStageCount = row.stages == kHalfOrder ? (slope + 1) / 2 : row.stages == kFullOrder ? slope + 1 : 0;

  mStages[0].Design(static_cast<EBiquadType>(mPrimary), freqHz, gainDb, Q, sampleRate);
  for (int i = 1; i < 8; ++i)
    mStages[static_cast<size_t>(i)].CopyCoefficients(mStages[0]);

  switch (t)
  {
  case kBandTiltShelfA:
    mStages[1].Design(kBiquadLowShelf, freqHz, -gainDb, Q, sampleRate);
    break;
  case kBandFlatTiltA:
  {
    // A fixed set of shelves whose sum tilts about 1 kHz, flattened at both ends; the frequency only moves the
    // level (the offset), and Q does not enter. A corner at or above the Nyquist frequency of the design rate
    // (10.5 kHz at 8-16 kHz) would give an unstable section, so each is kept below it like a band's own frequency.
    mPrimary = kBiquadHighShelf, mSecondary = kBiquadLowShelf, mThird = kBiquadLowShelf, mFourth = kBiquadHighShelf;
    const TiltTop top = FlatTiltTop(sampleRate);
    const double limit = 0.99 * sampleRate / 2.0;
    mStages[0].Design(kBiquadHighShelf, std::min(1000.0, limit), gainDb, 0.36, sampleRate);
    mStages[1].Design(kBiquadLowShelf, std::min(1000.0, limit), -gainDb, 0.36, sampleRate);
    mStages[2].Design(kBiquadLowShelf, std::min(33.0, limit), -2.0 * gainDb, 0.38, sampleRate);
    mStages[3].Design(kBiquadHighShelf, std::min(10500.0, limit), top.k * gainDb, top.q, sampleRate);
    mGainOffset = (std::log10(1000.0) - std::log10(freqHz)) * 4.0 / 3.0 * gainDb;
    mLinearGain = mGainOffset > -144.0 ? std::pow(10.0, mGainOffset / 20.0) : 0.0;
    break;
  }
  case kBandLowCutA:
  case kBandHighCutA:
    mFirstOrder.Design(static_cast<EBiquadType>(mSecondary), freqHz, gainDb, Q, sampleRate);
    break;
  case kBandBandPassA:
  case kBandNotchA:
    for (int i = 8; i < kMaxStages; ++i)
      mStages[static_cast<size_t>(i)].CopyCoefficients(mStages[0]);
    break;
  default:
    break;
  }
}

void CBandFilter::DesignButterworth(int t, double f, double g, double Q, int slope, double fs) noexcept
{
  mUsesButterworth = 1;
  auto design = [&](int set, int index, int order, double p3, double p4)
  {
    Dsp::ParamBlock p;
    p[0] = fs;
    p[1] = order;
    p[2] = f;
    p[3] = p3;
    p[4] = p4;
    mDesigns[static_cast<size_t>(set)][static_cast<size_t>(index)]->SetParams(p);
  };
  const int order = slope + 1;
  switch (t)
  {
  case kBandPeakD:
    mPrimary = kDesignBandShelf;
    design(0, mPrimary, order, Q / 0.7, g);
    break;
  case kBandLowCutD:
  case kBandHighCutD:
  {
    mPrimary = t == kBandLowCutD ? kDesignHighPass : kDesignLowPass;
    mSecondary = kDesignBandShelf;
    design(0, mPrimary, order, 0.0, 0.0);
    // Resonance: a first-order band shelf at the corner whose gain follows Q relative to 0.7 (flat at 0.7, and
    // never a dip for the gentlest slope).
    const double q = (slope == 0 && Q < 0.7) ? 0.7 : Q;
    const double ratio = std::abs(q / 0.7);
    const double bumpDb = ratio <= kResponseFloorLin ? kResponseFloorDb : 20.0 * std::log10(ratio);
    design(1, mSecondary, 1, std::sqrt(q) * std::max(1, slope), bumpDb);
    break;
  }
  case kBandLowShelfD:
    mPrimary = kDesignLowShelf;
    design(0, mPrimary, order, g, 0.0);
    break;
  case kBandHighShelfD:
    mPrimary = kDesignHighShelf;
    design(0, mPrimary, order, g, 0.0);
    break;
  case kBandTiltShelfD:
    mPrimary = kDesignLowShelf;
    mSecondary = kDesignHighShelf;
    design(0, mPrimary, order, -g, 0.0);
    design(1, mSecondary, order, g, 0.0);
    break;
  default: // kBandBandPassD
    mPrimary = kDesignBandPass;
    design(0, mPrimary, order, Q, 0.0);
    break;
  }
}

bool CBandFilter::HasSecondaryDesign() const noexcept
{
  return mType == kBandLowCutD || mType == kBandHighCutD || mType == kBandTiltShelfD;
}

// "A - Low Cut" and "A - High Cut" of odd order (even slope index) add the first-order stage.
bool CBandFilter::RunsFirstOrder() const noexcept
{
  return (mType == kBandLowCutA || mType == kBandHighCutA) && !mOddSlope;
}

// Number of the identical second-order stages that run (types 1, 2, 7, 8), or the stages of the other types.
int CBandFilter::ActiveStages() const noexcept
{
  switch (mType)
  {
  case kBandLowCutA:
  case kBandHighCutA:
    return std::min(mStageCount, 8);
  case kBandBandPassA:
  case kBandNotchA:
    return std::min(mStageCount, kMaxStages);
  case kBandTiltShelfA:
    return 2;
  case kBandFlatTiltA:
    return 4;
  default:
    return 1;
  }
}

double CBandFilter::ProcessBiquads(double x) noexcept
{
  if (RunsFirstOrder()) x = mFirstOrder.Process(x);
  const int n = ActiveStages();
  for (int i = 0; i < n; ++i)
    x = mStages[static_cast<size_t>(i)].Process(x);
  if (mType == kBandPeakA && mExtraShelfOn) x = mExtraShelf.Process(x);
  if (mType == kBandFlatTiltA) x *= mLinearGain;
  return x;
}

namespace
{
// One direct form II step of a Butterworth stage: w = x - a1 s1 - a2 s2, y = b0 w + b1 s1 + b2 s2, each sum with
// 0.0 added (a negative zero becomes a positive one). The block loops repeat exactly these operations.
double DirectIIStep(const Dsp::Biquad& c, double* state, double x) noexcept
{
  const double s1 = state[0], s2 = state[1];
  const double w = x - c.getA1() * s1 - c.getA2() * s2 + 0.0;
  const double y = c.getB0() * w + c.getB1() * s1 + c.getB2() * s2 + 0.0;
  state[1] = s1;
  state[0] = w;
  return y;
}
} // namespace

double CBandFilter::ProcessButterworth(double x) noexcept
{
  for (size_t set = 0; set < (HasSecondaryDesign() ? 2u : 1u); ++set)
  {
    const Dsp::Cascade& cascade = *mCascades[set][static_cast<size_t>(set == 0 ? mPrimary : mSecondary)];
    double* state = mButterworthState[set].data();
    for (int s = 0; s < cascade.GetNumStages(); ++s)
      x = DirectIIStep(cascade[s], state + 2 * s, x);
  }
  return x;
}

double CBandFilter::Process(double x) noexcept
{
  const double y = mUsesButterworth ? ProcessButterworth(x) : ProcessBiquads(x);
  if (!std::isfinite(y)) [[unlikely]]
  {
    Reset();
    return 0.0;
  }
  return y;
}

// ---------------------------------------------------------------------------------------------------------------
// Block processing. A band is a list of sections; each section form has a "lane" type that runs it on plain doubles
// for one path, or on both paths at once in the two lanes of a vector register (lane 0 path A, lane 1 path B).
// Element-wise vector arithmetic rounds exactly as the scalar code does, and no multiply-add is fused (the build
// targets baseline x86-64, which has no fused instruction), so each lane gives the bits of the per-sample form.

enum class ESectionForm : uint8_t
{
  kDirectI,            // CBiquad::Tick
  kDirectITwice,       // CBiquad::Process of the first-order type run twice per sample
  kDirectIZeroStuffed, // CBiquad::Process of the type run with a zero between samples
  kDirectII,           // a Butterworth stage
  kGain,               // the flat tilt's level
};

// Left uninitialised in the block loops' arrays (filled as needed, each entry written whole), so it has no
// member initialisers.
struct CBandFilter::Section
{
  ESectionForm form;
  CBiquad* biquad;          // the direct form I forms
  const Dsp::Biquad* stage; // kDirectII: coefficients
  double* state;            // kDirectII: {s1, s2}
  double gain;              // kGain
};

namespace
{
using Section = CBandFilter::Section;
// Both paths in the two lanes of a vector register; one path alone runs in plain doubles.
using V = double __attribute__((vector_size(16)));

template <class T> T Lanes(double a, double b) noexcept
{
  if constexpr (std::is_same_v<T, V>)
    return V{a, b};
  else
    return a;
}
template <class T> double Lane0(T v) noexcept
{
  if constexpr (std::is_same_v<T, V>)
    return v[0];
  else
    return v;
}

// The wide vectors never cross a call boundary: the wide loops below are compiled whole into the functions of each
// unit. (GCC reports the ABI note at the end of the file, so the note stays off from here on.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Lanes of `a` where mask is set (all bits), of `b` elsewhere.
template <class T, class M> T Select(M mask, T a, T b) noexcept
{
  return __builtin_bit_cast(T, (mask & __builtin_bit_cast(M, a)) | (~mask & __builtin_bit_cast(M, b)));
}

template <class T> struct DirectILane
{
  T b0, b1, b2, a1, a2, x1, x2, y1, y2;

  void Load(const Section& a, const Section& b) noexcept
  {
    const auto ca = a.biquad->GetNormalizedCoefficients(), cb = b.biquad->GetNormalizedCoefficients();
    const auto sa = a.biquad->GetState(), sb = b.biquad->GetState();
    b0 = Lanes<T>(ca[0], cb[0]), b1 = Lanes<T>(ca[1], cb[1]), b2 = Lanes<T>(ca[2], cb[2]);
    a1 = Lanes<T>(ca[4], cb[4]), a2 = Lanes<T>(ca[5], cb[5]);
    x1 = Lanes<T>(sa[0], sb[0]), x2 = Lanes<T>(sa[1], sb[1]), y1 = Lanes<T>(sa[2], sb[2]), y2 = Lanes<T>(sa[3], sb[3]);
  }
  void Store(const Section& a, const Section& b) const noexcept
  {
    a.biquad->SetState({Lane0(x1), Lane0(x2), Lane0(y1), Lane0(y2)});
    if constexpr (std::is_same_v<T, V>) b.biquad->SetState({x1[1], x2[1], y1[1], y2[1]});
  }
  // Lane l of a wide vector from one section, and back (the wide block loops).
  void Set(int l, const Section& s) noexcept
  {
    const auto c = s.biquad->GetNormalizedCoefficients();
    const auto st = s.biquad->GetState();
    b0[l] = c[0], b1[l] = c[1], b2[l] = c[2], a1[l] = c[4], a2[l] = c[5];
    x1[l] = st[0], x2[l] = st[1], y1[l] = st[2], y2[l] = st[3];
  }
  void Put(int l, const Section& s) const noexcept { s.biquad->SetState({x1[l], x2[l], y1[l], y2[l]}); }
  // The lanes outside the mask take back the state of `old`.
  template <class M> void Keep(const DirectILane& old, M mask) noexcept
  {
    x1 = Select(mask, x1, old.x1), x2 = Select(mask, x2, old.x2);
    y1 = Select(mask, y1, old.y1), y2 = Select(mask, y2, old.y2);
  }
  // CBiquad::Tick.
  T Tick(T x) noexcept
  {
    const T xo = x + CBiquad::kDenormalOffset;
    const T y = (b0 * xo + b1 * x1 + b2 * x2 - a2 * y2 + CBiquad::kDenormalOffset) - a1 * y1;
    x2 = x1;
    x1 = xo;
    y2 = y1;
    y1 = y;
    return y;
  }
};

template <class T> struct DirectITwiceLane : DirectILane<T>
{
  T Tick(T x) noexcept
  {
    DirectILane<T>::Tick(x);
    return DirectILane<T>::Tick(x);
  }
};

template <class T> struct DirectIZeroStuffedLane : DirectILane<T>
{
  T Tick(T x) noexcept
  {
    const T y = DirectILane<T>::Tick(x);
    DirectILane<T>::Tick(T{});
    return y * 2.0;
  }
};

template <class T> struct DirectIILane
{
  T b0, b1, b2, a1, a2, s1, s2;

  void Load(const Section& a, const Section& b) noexcept
  {
    const Dsp::Biquad& ca = *a.stage;
    const Dsp::Biquad& cb = *b.stage;
    b0 = Lanes<T>(ca.getB0(), cb.getB0()), b1 = Lanes<T>(ca.getB1(), cb.getB1());
    b2 = Lanes<T>(ca.getB2(), cb.getB2()), a1 = Lanes<T>(ca.getA1(), cb.getA1());
    a2 = Lanes<T>(ca.getA2(), cb.getA2());
    s1 = Lanes<T>(a.state[0], b.state[0]), s2 = Lanes<T>(a.state[1], b.state[1]);
  }
  void Store(const Section& a, const Section& b) const noexcept
  {
    a.state[0] = Lane0(s1), a.state[1] = Lane0(s2);
    if constexpr (std::is_same_v<T, V>) b.state[0] = s1[1], b.state[1] = s2[1];
  }
  void Set(int l, const Section& s) noexcept
  {
    const Dsp::Biquad& c = *s.stage;
    b0[l] = c.getB0(), b1[l] = c.getB1(), b2[l] = c.getB2(), a1[l] = c.getA1(), a2[l] = c.getA2();
    s1[l] = s.state[0], s2[l] = s.state[1];
  }
  void Put(int l, const Section& s) const noexcept { s.state[0] = s1[l], s.state[1] = s2[l]; }
  template <class M> void Keep(const DirectIILane& old, M mask) noexcept
  {
    s1 = Select(mask, s1, old.s1), s2 = Select(mask, s2, old.s2);
  }
  // DirectIIStep.
  T Tick(T x) noexcept
  {
    const T w = x - a1 * s1 - a2 * s2 + 0.0;
    const T y = b0 * w + b1 * s1 + b2 * s2 + 0.0;
    s2 = s1;
    s1 = w;
    return y;
  }
};

template <class T> struct GainLane
{
  T g;
  void Load(const Section& a, const Section& b) noexcept { g = Lanes<T>(a.gain, b.gain); }
  void Store(const Section&, const Section&) const noexcept {}
  void Set(int l, const Section& s) noexcept { g[l] = s.gain; }
  void Put(int, const Section&) const noexcept {}
  template <class M> void Keep(const GainLane&, M) noexcept {}
  T Tick(T x) const noexcept { return x * g; }
};

// K sections of one form in series over a block, section k running k samples behind section 0: within one step the
// K recursions are independent, so they overlap instead of waiting on each other. Each section still sees its
// inputs in order. kPair: sections a on pa and sections b on pb in the two lanes; otherwise sections a on pa.
template <template <class> class Lane, int K, bool kPair>
void RunSkewed(const Section* a, const Section* b, double* pa, double* pb, int n) noexcept
{
  using T = std::conditional_t<kPair, V, double>;
  Lane<T> lanes[K];
  for (int k = 0; k < K; ++k)
    lanes[k].Load(a[k], kPair ? b[k] : a[k]);
  T pipe[K + 1] = {};
  auto step = [&]<bool kGuard>(int t)
  {
#pragma GCC unroll 4
    for (int k = K - 1; k >= 0; --k)
    {
      const int i = t - k;
      if (kGuard && (i < 0 || i >= n)) continue;
      const T y = lanes[k].Tick(k > 0 ? pipe[k] : kPair ? Lanes<T>(pa[i], pb[i]) : Lanes<T>(pa[i], 0.0));
      if (k < K - 1)
        pipe[k + 1] = y;
      else
      {
        pa[i] = Lane0(y);
        if constexpr (kPair) pb[i] = y[1];
      }
    }
  };
  const int steps = n + K - 1;
  if (n >= K)
  {
    for (int t = 0; t < K - 1; ++t)
      step.template operator()<true>(t);
    for (int t = K - 1; t < n; ++t)
      step.template operator()<false>(t);
    for (int t = n; t < steps; ++t)
      step.template operator()<true>(t);
  }
  else
    for (int t = 0; t < steps; ++t)
      step.template operator()<true>(t);
  for (int k = 0; k < K; ++k)
    lanes[k].Store(a[k], kPair ? b[k] : a[k]);
}

// How many sections of a form run skewed together: enough to cover the recursion's latency with independent work.
// The direct form II recursion is longer (a multiply and three additions) than the direct form I one (a multiply
// and one subtraction).
template <template <class> class Lane> constexpr int kGroup = 2;
template <> constexpr int kGroup<DirectIILane> = 4;

template <template <class> class Lane, bool kPair>
void RunForm(const Section* a, const Section* b, int count, double* pa, double* pb, int n) noexcept
{
  // Groups of near-equal size, at most kGroup sections each.
  constexpr int g = kGroup<Lane>;
  const int groups = (count + g - 1) / g;
  int done = 0;
  for (int k = 0; k < groups; ++k)
  {
    const int size = (count - done + (groups - k) - 1) / (groups - k);
    const Section* sb = kPair ? b + done : nullptr;
    switch (size)
    {
    case 1:
      RunSkewed<Lane, 1, kPair>(a + done, sb, pa, pb, n);
      break;
    case 2:
      RunSkewed<Lane, 2, kPair>(a + done, sb, pa, pb, n);
      break;
    case 3:
      if constexpr (g >= 3) RunSkewed<Lane, 3, kPair>(a + done, sb, pa, pb, n);
      break;
    default:
      if constexpr (g >= 4) RunSkewed<Lane, 4, kPair>(a + done, sb, pa, pb, n);
      break;
    }
    done += size;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Wide block loops: several sections of both paths in one vector of four (AVX2) or eight (AVX-512F) lanes. Lane l
// of vector g holds section g S + l / P of path l % P (P = 2 with both paths, 1 with one; S = W / P sections per
// vector), and section j runs D j samples behind the first, so that a section's input is the output its
// predecessor gave D steps earlier: the vectors of the last D steps are kept, and each step shifts the older one
// up by P lanes with the new input below. Every lane sees the inputs of Process in order with the same operations
// (the build never fuses a multiply and an add), so the samples are those of the other loops, bit for bit. In the
// first and last steps, lanes whose sample is outside the block keep their state.

using V4 = double __attribute__((vector_size(32)));
using V8 = double __attribute__((vector_size(64)));
using M4 = int64_t __attribute__((vector_size(32)));
using M8 = int64_t __attribute__((vector_size(64)));
template <int W> struct Wide;
template <> struct Wide<4>
{
  using T = V4;
  using M = M4;
};
template <> struct Wide<8>
{
  using T = V8;
  using M = M8;
};

// Lanes 0..P-1 from lanes kFrom.. of `from`, lanes P.. from lanes 0.. of `older`.
template <int W, int P, int kFrom, class T, size_t... L>
inline T ShiftIn(T from, T older, std::index_sequence<L...>) noexcept
{
  return __builtin_shufflevector(
      from, older, (static_cast<int>(L) < P ? kFrom + static_cast<int>(L) : W + static_cast<int>(L) - P)...);
}

// f.template operator()<0>(), ..., <N - 1>(): an index that is a constant in each call.
template <class F, size_t... I> inline void UnrollIndices(F& f, std::index_sequence<I...>) noexcept
{
  (f.template operator()<static_cast<int>(I)>(), ...);
}
template <int N, class F> inline void Unroll(F&& f) noexcept
{
  UnrollIndices(f, std::make_index_sequence<N>{});
}

// The skew of a form's sections: enough steps that the path from one section's output through the next section
// (a shuffle, then a whole step) no longer limits the pace, which its own recursion sets.
template <template <class> class Lane> constexpr int kWideDelay = 4;
template <> constexpr int kWideDelay<DirectIILane> = 2;
// Most vectors run at once: enough independent work to cover the recursion's latency.
template <template <class> class Lane, int W> constexpr int kWideGroups = 2;
template <> constexpr int kWideGroups<DirectIILane, 4> = 3;

// count (1 .. G S, more than (G - 1) S) sections of one form on one path (P = 1) or both (P = 2), D >= the form's
// skew. Step<R, kGuard>(t) runs step t (R = t % D); in guarded steps the lanes whose sample lies outside the block
// keep their state, and nothing outside the block is read or written.
template <template <class> class Lane, int W, int P, int G, int D> struct WideChain
{
  using T = typename Wide<W>::T;
  using M = typename Wide<W>::M;
  static constexpr int S = W / P;

  const Section* a;
  const Section* b;
  double* pa;
  double* pb;
  int count;
  int outLane;
  int outLag;
  // Lanes past the last section have zero coefficients; what they compute is never used.
  Lane<T> lanes[G]{};
  M lag[G] = {};
  // hist[g][t % D]: vector g's output of step t, read back D steps later.
  T hist[G][D] = {};

  WideChain(const Section* sa, const Section* sb, int sections, double* samplesA, double* samplesB) noexcept
      : a(sa), b(sb), pa(samplesA), pb(samplesB), count(sections), outLane(((sections - 1) % S) * P),
        outLag(D * (sections - 1))
  {
    for (int g = 0; g < G; ++g)
      for (int l = 0; l < W; ++l)
      {
        const int j = g * S + l / P;
        lag[g][l] = D * j;
        if (j < count) lanes[g].Set(l, l % P ? b[j] : a[j]);
      }
  }

  void Store() const noexcept
  {
    for (int g = 0; g < G; ++g)
      for (int l = 0; l < W; ++l)
      {
        const int j = g * S + l / P;
        if (j < count) lanes[g].Put(l, l % P ? b[j] : a[j]);
      }
  }

  template <int R, bool kGuard> void Step(int t, int n) noexcept
  {
    T in{};
    if (!kGuard || t < n)
    {
      in[0] = pa[t];
      if constexpr (P == 2) in[1] = pb[t];
    }
    // Last vector first, so that each reads its predecessor's output of D steps ago before it is replaced.
    Unroll<G>(
        [&]<int k>()
        {
          constexpr int g = G - 1 - k;
          T x;
          if constexpr (g == 0)
            x = ShiftIn<W, P, 0>(in, hist[0][R], std::make_index_sequence<W>{});
          else
            x = ShiftIn<W, P, W - P>(hist[g - 1][R], hist[g][R], std::make_index_sequence<W>{});
          if constexpr (kGuard)
          {
            const Lane<T> old = lanes[g];
            hist[g][R] = lanes[g].Tick(x);
            const M i = t - lag[g];
            lanes[g].Keep(old, (i >= 0) & (i < n));
          }
          else
            hist[g][R] = lanes[g].Tick(x);
        });
    const int i = t - outLag;
    if (!kGuard || (i >= 0 && i < n))
    {
      pa[i] = hist[G - 1][R][outLane];
      if constexpr (P == 2) pb[i] = hist[G - 1][R][outLane + 1];
    }
  }
};

// A chain over a block: guarded steps until every section has a sample, plain steps, guarded steps to the end.
template <int D, class Chain> void RunChain(int n, Chain& chain) noexcept
{
  const int lag = chain.outLag;
  auto steps = [&]<bool kGuard>(int t0) { Unroll<D>([&]<int R>() { chain.template Step<R, kGuard>(t0 + R, n); }); };
  const int end = n + lag;
  int t0 = 0;
  for (; t0 < lag && t0 < end; t0 += D)
    steps.template operator()<true>(t0);
  for (; t0 + D <= n; t0 += D)
    steps.template operator()<false>(t0);
  for (; t0 < end; t0 += D)
    steps.template operator()<true>(t0);
  chain.Store();
}

template <template <class> class Lane, int W, int P, int G>
void RunWide(const Section* a, const Section* b, int count, double* pa, double* pb, int n) noexcept
{
  constexpr int D = kWideDelay<Lane>;
  WideChain<Lane, W, P, G, D> chain(a, b, count, pa, pb);
  RunChain<D>(n, chain);
}

// count sections of one form in parts of at most kWideGroups vectors, one part after the other.
template <template <class> class Lane, int W, int P>
void RunWideForm(const Section* a, const Section* b, int count, double* pa, double* pb, int n) noexcept
{
  constexpr int S = W / P;
  constexpr int maxGroups = kWideGroups<Lane, W>;
  constexpr int capacity = maxGroups * S;
  const int parts = (count + capacity - 1) / capacity;
  int done = 0;
  for (int k = 0; k < parts; ++k)
  {
    const int size = (count - done + (parts - k) - 1) / (parts - k);
    const Section* sb = P == 2 ? b + done : nullptr;
    switch ((size + S - 1) / S)
    {
    case 1:
      RunWide<Lane, W, P, 1>(a + done, sb, size, pa, pb, n);
      break;
    case 2:
      RunWide<Lane, W, P, 2>(a + done, sb, size, pa, pb, n);
      break;
    default:
      if constexpr (maxGroups >= 3) RunWide<Lane, W, P, 3>(a + done, sb, size, pa, pb, n);
      break;
    }
    done += size;
  }
}

// Calls run.template operator()<Lane>() with the lane type of the section form.
template <class Run>
inline void WithFormLane(ESectionForm form, Run& run) noexcept
{
  switch (form)
  {
  case ESectionForm::kDirectI:
    run.template operator()<DirectILane>();
    break;
  case ESectionForm::kDirectITwice:
    run.template operator()<DirectITwiceLane>();
    break;
  case ESectionForm::kDirectIZeroStuffed:
    run.template operator()<DirectIZeroStuffedLane>();
    break;
  case ESectionForm::kDirectII:
    run.template operator()<DirectIILane>();
    break;
  case ESectionForm::kGain:
    run.template operator()<GainLane>();
    break;
  }
}

template <int W>
inline void RunSectionsWide(ESectionForm form, const Section* a, const Section* b, int count, double* pa, double* pb,
                            int n) noexcept
{
  auto run = [&]<template <class> class Lane>()
  {
    if (b)
      RunWideForm<Lane, W, 2>(a, b, count, pa, pb, n);
    else
      RunWideForm<Lane, W, 1>(a, nullptr, count, pa, nullptr, n);
  };
  WithFormLane(form, run);
}

// The wide loops compiled for each vector unit; everything they call is compiled into them.
[[gnu::target("avx2"), gnu::flatten]] void RunSectionsAvx2(ESectionForm form, const Section* a, const Section* b,
                                                           int count, double* pa, double* pb, int n) noexcept
{
  RunSectionsWide<4>(form, a, b, count, pa, pb, n);
}

[[gnu::target("avx512f"), gnu::flatten]] void RunSectionsAvx512(ESectionForm form, const Section* a, const Section* b,
                                                                int count, double* pa, double* pb, int n) noexcept
{
  RunSectionsWide<8>(form, a, b, count, pa, pb, n);
}

using EVectorUnit = CBandFilter::EVectorUnit;

bool ProcessorHas(EVectorUnit unit) noexcept
{
  // The first call may come from a static initialiser, before the compiler's own one has read the processor.
  __builtin_cpu_init();
  switch (unit)
  {
  case EVectorUnit::kAvx2:
    return __builtin_cpu_supports("avx2");
  case EVectorUnit::kAvx512:
    return __builtin_cpu_supports("avx512f");
  default:
    return true;
  }
}

// The fastest unit the processor has. AVX2 comes first: on the AMD EPYC the benchmarks run on, the eight-lane loops
// take longer than the four-lane ones (bench_zero_latency shows both).
EVectorUnit FastestUnit() noexcept
{
  for (EVectorUnit unit : {EVectorUnit::kAvx2, EVectorUnit::kAvx512})
    if (ProcessorHas(unit)) return unit;
  return EVectorUnit::kBaseline;
}

// The unit the block loops run on: the fastest one, unless a test or benchmark chose another.
std::atomic<EVectorUnit> gVectorUnit{FastestUnit()};

// count sections of one form: on both paths (b non-null) or on one.
void RunSections(ESectionForm form, const Section* a, const Section* b, int count, double* pa, double* pb,
                 int n) noexcept
{
  switch (gVectorUnit.load(std::memory_order_relaxed))
  {
  case EVectorUnit::kAvx2:
    return RunSectionsAvx2(form, a, b, count, pa, pb, n);
  case EVectorUnit::kAvx512:
    return RunSectionsAvx512(form, a, b, count, pa, pb, n);
  default:
    break;
  }
  auto run = [&]<template <class> class Lane>()
  {
    if (b)
      RunForm<Lane, true>(a, b, count, pa, pb, n);
    else
      RunForm<Lane, false>(a, nullptr, count, pa, nullptr, n);
  };
  WithFormLane(form, run);
}

// Length of the run of sections of the same form as s[0].
int RunLength(const Section* s, int count) noexcept
{
  int k = 1;
  while (k < count && s[k].form == s[0].form)
    ++k;
  return k;
}

bool HasForm(const Section* s, int count, ESectionForm form) noexcept
{
  for (int k = 0; k < count; ++k)
    if (s[k].form == form) return true;
  return false;
}

// Runs the sections of two paths, pairing runs of the same form across the paths. Where the forms differ, a run
// whose form the other path does not hold further on goes alone first; otherwise the shorter run does, so that the
// longer one may still meet its like.
// (The arrays are not const: the callers fill them only up to na and nb.)
void RunPaths(Section* a, int na, double* pa, Section* b, int nb, double* pb, int n) noexcept
{
  int i = 0, j = 0;
  while (i < na && j < nb)
  {
    const int ra = RunLength(a + i, na - i);
    const int rb = RunLength(b + j, nb - j);
    if (a[i].form == b[j].form)
    {
      const int both = std::min(ra, rb);
      RunSections(a[i].form, a + i, b + j, both, pa, pb, n);
      i += both;
      j += both;
      continue;
    }
    const bool aMeetsLater = HasForm(b + j + rb, nb - j - rb, a[i].form);
    const bool bMeetsLater = HasForm(a + i + ra, na - i - ra, b[j].form);
    if (!aMeetsLater || (bMeetsLater && ra <= rb))
    {
      RunSections(a[i].form, a + i, nullptr, ra, pa, nullptr, n);
      i += ra;
    }
    else
    {
      RunSections(b[j].form, b + j, nullptr, rb, pb, nullptr, n);
      j += rb;
    }
  }
  for (; i < na; i += RunLength(a + i, na - i))
    RunSections(a[i].form, a + i, nullptr, RunLength(a + i, na - i), pa, nullptr, n);
  for (; j < nb; j += RunLength(b + j, nb - j))
    RunSections(b[j].form, b + j, nullptr, RunLength(b + j, nb - j), pb, nullptr, n);
}

// True when every sample is finite: x * 0 is 0 for a finite x and NaN otherwise, and a NaN stays in the sums (two
// of them, so that the additions overlap).
bool AllFinite(const double* samples, int n) noexcept
{
  V sum0 = {0.0, 0.0}, sum1 = {0.0, 0.0};
  int i = 0;
  for (; i + 3 < n; i += 4)
  {
    sum0 += V{samples[i], samples[i + 1]} * 0.0;
    sum1 += V{samples[i + 2], samples[i + 3]} * 0.0;
  }
  const V sum = sum0 + sum1;
  double total = sum[0] + sum[1];
  for (; i < n; ++i)
    total += samples[i] * 0.0;
  return total == 0.0;
}

// Zeroes the non-finite samples of a path and clears its bands when its output is not finite; then, as a safeguard
// that does not rely on every section passing a NaN on, clears any band whose own state is not finite.
void ClearNonFinite(CBandFilter* const* bands, int count, double* samples, int n) noexcept
{
  if (!AllFinite(samples, n)) [[unlikely]]
  {
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(samples[i])) samples[i] = 0.0;
    for (int k = 0; k < count; ++k)
      bands[k]->Reset();
  }
  for (int k = 0; k < count; ++k)
    if (!bands[k]->StateIsFinite()) [[unlikely]]
      bands[k]->Reset();
}
} // namespace

int CBandFilter::CollectSections(Section* out) noexcept
{
  int m = 0;
  if (mUsesButterworth)
  {
    for (size_t set = 0; set < (HasSecondaryDesign() ? 2u : 1u); ++set)
    {
      const Dsp::Cascade& cascade = *mCascades[set][static_cast<size_t>(set == 0 ? mPrimary : mSecondary)];
      for (int s = 0; s < cascade.GetNumStages(); ++s)
        out[m++] = {ESectionForm::kDirectII, nullptr, &cascade[s], mButterworthState[set].data() + 2 * s, 1.0};
    }
    return m;
  }
  auto biquad = [&](CBiquad& b)
  {
    const EBiquadType t = b.GetType();
    const ESectionForm form = t == kBiquadLowPass1Double  ? ESectionForm::kDirectITwice
                              : t == kBiquadLowPassDouble ? ESectionForm::kDirectIZeroStuffed
                                                          : ESectionForm::kDirectI;
    out[m++] = {form, &b, nullptr, nullptr, 1.0};
  };
  if (RunsFirstOrder()) biquad(mFirstOrder);
  const int count = ActiveStages();
  for (int s = 0; s < count; ++s)
    biquad(mStages[static_cast<size_t>(s)]);
  if (mType == kBandPeakA && mExtraShelfOn) biquad(mExtraShelf);
  if (mType == kBandFlatTiltA) out[m++] = {ESectionForm::kGain, nullptr, nullptr, nullptr, mLinearGain};
  return m;
}

CBandFilter::EVectorUnit CBandFilter::GetVectorUnit() noexcept
{
  return gVectorUnit.load(std::memory_order_relaxed);
}

bool CBandFilter::SetVectorUnit(EVectorUnit unit) noexcept
{
  if (!ProcessorHas(unit)) return false;
  gVectorUnit.store(unit, std::memory_order_relaxed);
  return true;
}

bool CBandFilter::HasVectorUnit(EVectorUnit unit) noexcept
{
  return ProcessorHas(unit);
}

void CBandFilter::ProcessBlock(double* samples, int n) noexcept
{
  CBandFilter* self = this;
  ProcessChain(&self, 1, samples, n);
}

void CBandFilter::ProcessBlockPair(CBandFilter& a, double* samplesA, CBandFilter& b, double* samplesB, int n) noexcept
{
  CBandFilter* pa = &a;
  CBandFilter* pb = &b;
  ProcessChainPair(&pa, &pb, 1, samplesA, samplesB, n);
}

void CBandFilter::ProcessChain(CBandFilter* const* bands, int count, double* samples, int n) noexcept
{
  ProcessChains(bands, count, samples, nullptr, 0, nullptr, n);
}

void CBandFilter::ProcessChainPair(CBandFilter* const* bandsA, CBandFilter* const* bandsB, int count, double* samplesA,
                                   double* samplesB, int n) noexcept
{
  ProcessChains(bandsA, count, samplesA, bandsB, count, samplesB, n);
}

void CBandFilter::ProcessChains(CBandFilter* const* bandsA, int countA, double* samplesA, CBandFilter* const* bandsB,
                                int countB, double* samplesB, int n) noexcept
{
  if (n <= 0) return;
  // The sections of a few bands at a time, so that runs of one form can span neighbouring bands.
  constexpr int kCapacity = 4 * kMaxSections;
  Section a[kCapacity];
  Section b[kCapacity];
  int na = 0, nb = 0;
  for (int k = 0; k < std::max(countA, countB); ++k)
  {
    if (na > kCapacity - kMaxSections || nb > kCapacity - kMaxSections)
    {
      RunPaths(a, na, samplesA, b, nb, samplesB, n);
      na = nb = 0;
    }
    if (k < countA) na += bandsA[k]->CollectSections(a + na);
    if (k < countB) nb += bandsB[k]->CollectSections(b + nb);
  }
  RunPaths(a, na, samplesA, b, nb, samplesB, n);
  ClearNonFinite(bandsA, countA, samplesA, n);
  if (countB > 0) ClearNonFinite(bandsB, countB, samplesB, n);
}

bool CBandFilter::StateIsFinite() noexcept
{
  if (mUsesButterworth)
  {
    bool finite = true;
    for (const auto& set : mButterworthState)
      for (double v : set)
        finite &= std::isfinite(v);
    return finite;
  }
  bool finite = true;
  for (int i = 0; i < ActiveStages(); ++i)
    finite &= mStages[static_cast<size_t>(i)].StateIsFinite();
  if (RunsFirstOrder()) finite &= mFirstOrder.StateIsFinite();
  if (mType == kBandPeakA && mExtraShelfOn) finite &= mExtraShelf.StateIsFinite();
  return finite;
}

void CBandFilter::ClearButterworthState() noexcept
{
  for (auto& set : mButterworthState)
    set.fill(0.0);
}

void CBandFilter::Reset() noexcept
{
  for (CBiquad& s : mStages)
    s.ClearState();
  mExtraShelf.ClearState();
  mFirstOrder.ClearState();
  ClearButterworthState();
}

double CBandFilter::GetResponse(double freqHz, double sampleRate) noexcept
{
  freqHz = std::min(freqHz, sampleRate / 2.0 - 1.0);
  if (mUsesButterworth == 1)
  {
    if (freqHz < 0.0) return 0.0;
    double db = ResponseDb(*mDesigns[0][static_cast<size_t>(mPrimary)], freqHz / sampleRate);
    if (HasSecondaryDesign()) db += ResponseDb(*mDesigns[1][static_cast<size_t>(mSecondary)], freqHz / sampleRate);
    return db;
  }
  if (mUsesButterworth != 0) return 0.0;
  double db = 0.0;
  if (RunsFirstOrder()) db += mFirstOrder.GetResponseDb(freqHz, sampleRate);
  const int n = ActiveStages();
  for (int i = 0; i < n; ++i)
    db += mStages[static_cast<size_t>(i)].GetResponseDb(freqHz, sampleRate);
  if (mType == kBandPeakA && mExtraShelfOn) db += mExtraShelf.GetResponseDb(freqHz, sampleRate);
  if (freqHz < 0.0) return 0.0;
  if (mType == kBandFlatTiltA) db += mGainOffset;
  return db;
}
