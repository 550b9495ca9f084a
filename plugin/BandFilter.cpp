#include "plugin/BandFilter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "dsp/filters/Butterworth.h"
#include "plugin/Parameters.h"

namespace
{
template <class Design> std::unique_ptr<Dsp::Filter> MakeDesign()
{
  return std::make_unique<Dsp::FilterDesign<Design, 1, Dsp::DirectFormII>>();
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
  for (auto& set : mDesigns)
  {
    set[kDesignBandShelf] = MakeDesign<Dsp::Butterworth::Design::BandShelf1<16>>();
    set[kDesignHighPass] = MakeDesign<Dsp::Butterworth::Design::HighPass<16>>();
    set[kDesignLowPass] = MakeDesign<Dsp::Butterworth::Design::LowPass<16>>();
    set[kDesignHighShelf] = MakeDesign<Dsp::Butterworth::Design::HighShelf<16>>();
    set[kDesignLowShelf] = MakeDesign<Dsp::Butterworth::Design::LowShelf<16>>();
    set[kDesignBandPass] = MakeDesign<Dsp::Butterworth::Design::BandPass1<16>>();
    set[kDesignBandStop] = MakeDesign<Dsp::Butterworth::Design::BandStop1<16>>();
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
    // level (the offset), and Q does not enter.
    mPrimary = kBiquadHighShelf, mSecondary = kBiquadLowShelf, mThird = kBiquadLowShelf, mFourth = kBiquadHighShelf;
    const TiltTop top = FlatTiltTop(sampleRate);
    mStages[0].Design(kBiquadHighShelf, 1000.0, gainDb, 0.36, sampleRate);
    mStages[1].Design(kBiquadLowShelf, 1000.0, -gainDb, 0.36, sampleRate);
    mStages[2].Design(kBiquadLowShelf, 33.0, -2.0 * gainDb, 0.38, sampleRate);
    mStages[3].Design(kBiquadHighShelf, 10500.0, top.k * gainDb, top.q, sampleRate);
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

double CBandFilter::Process(double x) noexcept
{
  double y;
  if (mUsesButterworth)
  {
    double* channel = &x;
    mDesigns[0][static_cast<size_t>(mPrimary)]->Process(1, &channel);
    if (HasSecondaryDesign()) mDesigns[1][static_cast<size_t>(mSecondary)]->Process(1, &channel);
    y = x;
  }
  else
    y = ProcessBiquads(x);
  if (!std::isfinite(y)) [[unlikely]]
  {
    Reset();
    return 0.0;
  }
  return y;
}

void CBandFilter::ProcessBlock(double* samples, int n) noexcept
{
  if (n <= 0) return;
  if (mUsesButterworth)
  {
    mDesigns[0][static_cast<size_t>(mPrimary)]->Process(n, &samples);
    if (HasSecondaryDesign()) mDesigns[1][static_cast<size_t>(mSecondary)]->Process(n, &samples);
  }
  else
  {
    // The sections over the whole block, two at a time: the same operations per sample as Process, in another order.
    CBiquad* sections[kMaxStages + 2];
    const int m = CollectSections(sections);
    int i = 0;
    for (; i + 1 < m; i += 2)
      CBiquad::ProcessBlockCascade(*sections[i], *sections[i + 1], samples, n);
    if (i < m) sections[i]->ProcessBlock(samples, n);
    if (mType == kBandFlatTiltA)
      for (int k = 0; k < n; ++k)
        samples[k] *= mLinearGain;
  }
  ClearIfNotFinite(samples, n);
}

void CBandFilter::ProcessChain(CBandFilter* const* bands, int count, double* samples, int n) noexcept
{
  if (n <= 0) return;
  constexpr int kCapacity = 2 * (kMaxStages + 2);
  CBiquad* pending[kCapacity];
  int m = 0;
  auto flush = [&]
  {
    int i = 0;
    for (; i + 1 < m; i += 2)
      CBiquad::ProcessBlockCascade(*pending[i], *pending[i + 1], samples, n);
    if (i < m) pending[i]->ProcessBlock(samples, n);
    m = 0;
  };
  for (int k = 0; k < count; ++k)
  {
    CBandFilter& band = *bands[k];
    if (band.mUsesButterworth)
    {
      flush();
      band.ProcessBlock(samples, n);
      continue;
    }
    if (m > kCapacity - (kMaxStages + 2)) flush();
    m += band.CollectSections(pending + m);
    if (band.mType == kBandFlatTiltA)
    {
      flush();
      for (int i = 0; i < n; ++i)
        samples[i] *= band.mLinearGain;
    }
  }
  flush();
  bool finite = true;
  for (int i = 0; i < n; ++i)
    finite &= std::isfinite(samples[i]);
  if (!finite) [[unlikely]]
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

void CBandFilter::ClearIfNotFinite(double* samples, int n) noexcept
{
  bool finite = true;
  for (int i = 0; i < n; ++i)
    finite &= std::isfinite(samples[i]);
  if (!finite) [[unlikely]]
  {
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(samples[i])) samples[i] = 0.0;
    Reset();
  }
}

bool CBandFilter::SameSectionsAs(const CBandFilter& other) const noexcept
{
  return !mUsesButterworth && !other.mUsesButterworth && mType == other.mType && mOddSlope == other.mOddSlope &&
         mStageCount == other.mStageCount && mExtraShelfOn == other.mExtraShelfOn;
}

int CBandFilter::CollectSections(CBiquad** out) noexcept
{
  int m = 0;
  if (RunsFirstOrder()) out[m++] = &mFirstOrder;
  const int count = ActiveStages();
  for (int s = 0; s < count; ++s)
    out[m++] = &mStages[static_cast<size_t>(s)];
  if (mType == kBandPeakA && mExtraShelfOn) out[m++] = &mExtraShelf;
  return m;
}

void CBandFilter::ProcessBlockPair(CBandFilter& a, double* samplesA, CBandFilter& b, double* samplesB, int n) noexcept
{
  CBandFilter* pa = &a;
  CBandFilter* pb = &b;
  ProcessChainPair(&pa, &pb, 1, samplesA, samplesB, n);
}

void CBandFilter::ProcessChainPair(CBandFilter* const* bandsA, CBandFilter* const* bandsB, int count, double* samplesA,
                                   double* samplesB, int n) noexcept
{
  if (n <= 0) return;
  // Sections of consecutive biquad bands, run two stages at a time (the second one sample behind the first).
  constexpr int kCapacity = 2 * (kMaxStages + 2);
  CBiquad* pendingA[kCapacity];
  CBiquad* pendingB[kCapacity];
  int pending = 0;
  auto flush = [&]
  {
    int i = 0;
    for (; i + 1 < pending; i += 2)
      CBiquad::ProcessBlockPairCascade(*pendingA[i], *pendingB[i], *pendingA[i + 1], *pendingB[i + 1], samplesA,
                                       samplesB, n);
    if (i < pending) CBiquad::ProcessBlockPair(*pendingA[i], samplesA, *pendingB[i], samplesB, n);
    pending = 0;
  };
  for (int k = 0; k < count; ++k)
  {
    CBandFilter& a = *bandsA[k];
    CBandFilter& b = *bandsB[k];
    if (!a.SameSectionsAs(b))
    {
      flush();
      a.ProcessBlock(samplesA, n);
      b.ProcessBlock(samplesB, n);
      continue;
    }
    if (pending > kCapacity - (kMaxStages + 2)) flush();
    const int added = a.CollectSections(pendingA + pending);
    b.CollectSections(pendingB + pending);
    pending += added;
    if (a.mType == kBandFlatTiltA)
    {
      flush();
      for (int i = 0; i < n; ++i)
      {
        samplesA[i] *= a.mLinearGain;
        samplesB[i] *= b.mLinearGain;
      }
    }
  }
  flush();
  // A path whose output is not finite is cleared, every band of it.
  bool finiteA = true, finiteB = true;
  for (int i = 0; i < n; ++i)
  {
    finiteA &= std::isfinite(samplesA[i]);
    finiteB &= std::isfinite(samplesB[i]);
  }
  auto clearPath = [n, count](CBandFilter* const* bands, double* samples)
  {
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(samples[i])) samples[i] = 0.0;
    for (int k = 0; k < count; ++k)
      bands[k]->Reset();
  };
  if (!finiteA) [[unlikely]]
    clearPath(bandsA, samplesA);
  if (!finiteB) [[unlikely]]
    clearPath(bandsB, samplesB);
  // A band further down may have cleaned the signal (the Butterworth designs clear their own non-finite state), so
  // each biquad band is also checked on its own.
  for (int k = 0; k < count; ++k)
  {
    if (!bandsA[k]->StateIsFinite()) [[unlikely]]
      bandsA[k]->Reset();
    if (!bandsB[k]->StateIsFinite()) [[unlikely]]
      bandsB[k]->Reset();
  }
}

bool CBandFilter::StateIsFinite() noexcept
{
  if (mUsesButterworth) return true; // the designs clear their own non-finite state
  CBiquad* sections[kMaxStages + 2];
  const int m = CollectSections(sections);
  bool finite = true;
  for (int i = 0; i < m; ++i)
    finite &= sections[i]->StateIsFinite();
  return finite;
}

void CBandFilter::Reset() noexcept
{
  for (CBiquad& s : mStages)
    s.ClearState();
  mExtraShelf.ClearState();
  mFirstOrder.ClearState();
  for (auto& set : mDesigns)
    for (auto& d : set)
      d->Reset();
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
