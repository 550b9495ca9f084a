/*
 * Runs the stereo equaliser path of one instance. Configure sets the factor, block size and filter
 * mode and allocates every buffer and filter. Process then takes host blocks, up-samples them at
 * factor 2 or 4, runs the bands and down-samples the result again. The bands run either as IIR
 * filters in two passes, left/right then mid/side, or as two FIR convolvers in the same order,
 * with a delayed dry copy kept for bypass and preview. Bypass and each band switch fade per sample
 * at the processing rate. Prime runs recorded input through the path to fill its filter state.
 */
#include "plugin/ProcessingPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/InputHistory.h"

namespace
{
// memmove copies overlapping ranges correctly, and a copy of a buffer onto itself is skipped.
void Copy(const double* src, double* dst, int n) noexcept
{
  if (src != dst) std::memmove(dst, src, sizeof(double) * static_cast<size_t>(n));
}

void Zero(double* dst, int n) noexcept
{
  std::memset(dst, 0, sizeof(double) * static_cast<size_t>(n));
}

// M = (l + r) / 2 into l, S = (l - r) / 2 into r.
void ToMidSide(double* l, double* r, int n) noexcept
{
  // Both values are computed from the old l[i] and r[i] before either is written, so the
  // conversion works in place. For example, l = 1 and r = 0.5 give M = 0.75 and S = 0.25.
  for (int i = 0; i < n; ++i)
  {
    const double s = (l[i] - r[i]) / 2.0;
    const double m = (l[i] + r[i]) / 2.0;
    l[i] = m;
    r[i] = s;
  }
}

// l = M + S, r = M - S from M in l and S in r.
void FromMidSide(double* m, double* s, int n) noexcept
{
  // No halving on the way back, because ToMidSide already halved: 0.75 + 0.25 = 1 and 0.75 - 0.25
  // = 0.5 restore l and r.
  for (int i = 0; i < n; ++i)
  {
    const double l = m[i] + s[i];
    const double r = m[i] - s[i];
    m[i] = l;
    s[i] = r;
  }
}

} // namespace

bool CProcessingPath::Configure(const Spec& spec)
{
  ++LongWorkOnThisThread();
  mSpec = spec;
  // Only factors 2 and 4 are kept; any other value, 8 included, runs at the host rate as factor 1.
  mSpec.factor = spec.factor == 2 || spec.factor == 4 ? spec.factor : 1;
  mSpec.maxBlock = std::max(spec.maxBlock, 1);
  // For example, 48000 Hz at factor 4 gives 192000 Hz, the rate that every band design and fade
  // coefficient uses.
  mProcessingRate = mSpec.hostRate * mSpec.factor;
  // The maximum factor equals the factor, so a rebuild creates only the resamplers up to this
  // factor, for two channels in and out.
  mOversampler.Init(mSpec.factor, mSpec.factor, mSpec.hostRate, mSpec.maxBlock, 2, 2, 2);
  // Returns false whenever the oversampler did not end on this factor. One cause is a rate that is
  // not a positive finite number. Another is a factor above the maximum the oversampler was last
  // built for, since Init rebuilds only when the block size or the integer rate changes.
  if (mOversampler.GetFactor() != mSpec.factor) return false;

  // The path buffers hold a whole up-sampled block: maxBlock 512 at factor 4 gives 2048 frames.
  mPathFrames = mSpec.maxBlock * mSpec.factor;
  // A single allocation holds four path buffers of mPathFrames each, then two scratch buffers of
  // maxBlock each for Prime. With 512 and 4 that is 4 × 2048 + 2 × 512 = 9216 doubles.
  mStore.assign(static_cast<size_t>(mPathFrames) * 4 + static_cast<size_t>(mSpec.maxBlock) * 2, 0.0);
  // Buffers 0 and 1 carry the left and right signal being processed; buffers 2 and 3 carry the
  // delayed dry signal of the FIR path.
  for (int c = 0; c < 4; ++c)
    mPathBuffers[c] = mStore.data() + static_cast<size_t>(c) * static_cast<size_t>(mPathFrames);
  for (int c = 0; c < 2; ++c)
    mScratch[c] = mStore.data() + static_cast<size_t>(mPathFrames) * 4 + static_cast<size_t>(c) * mSpec.maxBlock;

  if (IsFIR())
  {
    mFIRLength = FirKernelLength(mSpec.filterMode, mSpec.factor);
    mFIRLatency = FirLatency(mSpec.filterMode, mFIRLength);
    mFIRLinearPhase = mSpec.filterMode >= kLinearPhaseEco;
    // A failed convolver allocation returns false before the dry lines are sized.
    for (CSpreadConvolver& convolver : mConvolvers)
      if (!convolver.Allocate(mFIRLength))
        return false;
    // The dry delay matches the FIR latency, so the dry and convolved signals line up for the
    // crossfade; its length is at least 1.
    for (DelayLine& line : mDryLines)
      line.Allocate(std::max(mFIRLatency, 1));
  }
  else
  {
    mFIRLength = 0;
    mFIRLatency = 0;
    // A fresh filter goes to each band in both paths: index 0 filters left or mid, index 1 filters
    // right or side. In FIR mode none are created, which is why DesignBand and Reset check IsFIR
    // first.
    for (auto& path : mBands)
      for (std::unique_ptr<CBandFilter>& band : path)
        band = std::make_unique<CBandFilter>();
  }
  // The fades restart with the coefficient for the new processing rate.
  mBypassFadeCoef = FadeCoefficient();
  for (BandFade& fade : mBandFades)
    fade.Restart(mBypassFadeCoef);
  return true;
}

// The coefficient raised to 0.05 × rate, the sample count of 50 ms, is exactly 0.1. At 48000 Hz
// that is 2400 steps of 10^(-1/2400), about 0.99904.
double CProcessingPath::FadeCoefficient() const noexcept
{
  // A 50 ms time constant at the processing rate.
  return std::pow(10.0, -1.0 / (0.05 * mProcessingRate));
}

int CProcessingPath::GetLatency() const noexcept
{
  // The factor is mapped back to its OS mode, so that CalcTotalLatency divides the FIR latency by
  // the same factor to give host samples.
  return ::CalcTotalLatency(mOversampler,
                            mSpec.factor == 4   ? kOS4x
                            : mSpec.factor == 2 ? kOS2x
                                                : kOSOff,
                            mSpec.filterMode, mFIRLatency);
}

void CProcessingPath::DesignBand(int band, const BandDesignSettings& s, bool fullReset) noexcept
{
  // Does nothing in FIR mode, where no band filters exist, or for a band outside 0 to kNumBands -
  // 1.
  if (IsFIR() || band < 0 || band >= kNumBands) return;
  for (int p = 0; p < 2; ++p)
  {
    // Both paths get the same design at the processing rate; the last argument tells the filter
    // whether it runs oversampled.
    mBands[p][band]->Design(s.type, s.freqHz, s.gainDb, s.Q, s.slope, mProcessingRate, mSpec.factor > 1);
    // Without fullReset, the running filter state carries over into the new design and the band's
    // fade goes on undisturbed.
    if (fullReset) mBands[p][band]->Reset();
  }
  if (fullReset) mBandFades[band].Restart(FadeCoefficient());
}

void CProcessingPath::Reset(const PathControls& controls) noexcept
{
  if (!IsFIR())
    for (int b = 0; b < kNumBands; ++b)
    {
      // Each band's state is cleared. A band that is switched on jumps straight to its on level
      // without fading in.
      for (int p = 0; p < 2; ++p)
        mBands[p][b]->Reset();
      BandFade& fade = mBandFades[b];
      fade.Restart(mBypassFadeCoef);
      if (controls.on[b])
      {
        fade.level = fade.levelCopy = BandFade::kOnLevel;
        fade.state = BandFade::kOn;
      }
    }
  // The bypass fade jumps straight to its target, so no crossfade follows a reset.
  mBypassFade = controls.bypass ? 1.0 : 0.0;
  mPreview.Clear();
  // Storing the current preview flag keeps FollowPreview from clearing the preview again on the
  // next block.
  mPreviewWasActive = controls.preview;
  for (DelayLine& line : mDryLines)
    line.Clear();
  for (CSpreadConvolver& convolver : mConvolvers)
    convolver.Reset();
}

bool CProcessingPath::InstallKernels(PathKernels& kernels, bool restart) noexcept
{
  // Kernels are accepted only when they were rendered for exactly this mode, factor, length and
  // phase. Otherwise the path is left unchanged and the call returns false.
  if (!IsFIR() || !kernels.valid || kernels.mode != mSpec.filterMode || kernels.factor != mSpec.factor ||
      kernels.N != mFIRLength || kernels.linearPhase != mFIRLinearPhase)
    return false;
  // Both or neither: the two convolutions always play kernels of one render.
  for (int e = 0; e < 2; ++e)
    if (kernels.kernels[e].GetLength() != mFIRLength || mConvolvers[e].GetLength() != mFIRLength) return false;
  // Swapping hands the previous kernels and serial back in the caller's object, so nothing is
  // freed here.
  mConvolvers[0].SwapKernel(kernels.kernels[0]);
  mConvolvers[1].SwapKernel(kernels.kernels[1]);
  std::swap(mKernelSerial, kernels.serial);
  // With restart, the convolvers and dry lines start from silence together, so the dry delay still
  // matches the convolution.
  if (restart)
  {
    for (CSpreadConvolver& convolver : mConvolvers)
      convolver.Reset();
    for (DelayLine& line : mDryLines)
      line.Clear();
  }
  return true;
}

void CProcessingPath::Process(const double* const* in, double* const* out, int n, const PathControls& controls) noexcept
{
  // A block longer than maxBlock is cut to it: with maxBlock 512 and n = 600, only the first 512
  // output samples are processed and written.
  n = std::clamp(n, 0, mSpec.maxBlock);
  if (n == 0) return;
  FollowPreview(controls);
  // At factor 1 the bands run on copies held in the path buffers, so in and out may be the same
  // arrays.
  if (mSpec.factor <= 1)
  {
    double* L = mPathBuffers[0];
    double* R = mPathBuffers[1];
    Copy(in[0], L, n);
    Copy(in[1], R, n);
    ProcessBands(L, R, n, controls);
    Copy(L, out[0], n);
    Copy(R, out[1], n);
    return;
  }
  // Upsample copies the input into its own buffers first, so out may alias in here too, as it does
  // in Prime. m is capped at mPathFrames, the size of the path buffers.
  const int m = std::min(mOversampler.Upsample(in, n, 2), mPathFrames);
  if (m > 0)
  {
    double* const* up = mOversampler.GetUpsampled();
    // The processed samples go into the oversampler's output buffers, which Downsample reads.
    double* const* result = mOversampler.GetOutputBuffers();
    double* L = mPathBuffers[0];
    double* R = mPathBuffers[1];
    Copy(up[0], L, m);
    Copy(up[1], R, m);
    ProcessBands(L, R, m, controls);
    Copy(L, result[0], m);
    Copy(R, result[1], m);
  }
  // While the resamplers' delay passes they return less than a block: what they return is the start of the output
  // and belongs at the end of the block, so the delay stays the reported latency throughout.
  const int got = std::clamp(mOversampler.Downsample(std::max(m, 0), 2), 0, n);
  // For example, with n = 512 and got = 300 during warm-up, each output starts with 212 zeros
  // followed by the 300 samples.
  const int front = n - got;
  for (int c = 0; c < 2; ++c)
  {
    if (got > 0) Copy(mOversampler.GetDownsampled()[c], out[c] + front, got);
    // Zero touches only the first front samples, so it leaves the samples Copy placed after them
    // intact.
    Zero(out[c], front);
  }
}

bool CProcessingPath::Prime(const CInputHistory& history, int64_t from, int64_t to,
                            const PathControls& controls) noexcept
{
  for (int64_t pos = from; pos < to;)
  {
    // Chunks of at most maxBlock: from 0 to 1300 with maxBlock 512 runs 512, 512, then 276
    // samples.
    const int n = static_cast<int>(std::min<int64_t>(to - pos, mSpec.maxBlock));
    // A failed read stops priming and returns false; the blocks already run stay in the filter
    // state.
    if (!history.Read(pos, n, mScratch[0], mScratch[1])) return false;
    // The scratch buffers are input and output at once. The output is thrown away, since only the
    // filter and fade state matter.
    Process(mScratch, mScratch, n, controls);
    pos += n;
  }
  return true;
}

void CProcessingPath::FollowPreview(const PathControls& controls) noexcept
{
  // The preview is redesigned only when its serial changes, not on every block.
  if (controls.previewSerial != mPreviewSerial)
  {
    mPreviewSerial = controls.previewSerial;
    mPreview.shape = controls.previewShape;
    mPreview.frequency = controls.previewFreqHz;
    mPreview.gain = controls.previewGainDb;
    mPreview.Design(mProcessingRate);
  }
  // An audition starts from a silent filter.
  if (controls.preview && !mPreviewWasActive) mPreview.Clear();
  mPreviewWasActive = controls.preview;
}

void CProcessingPath::ProcessBands(double* L, double* R, int n, const PathControls& controls) noexcept
{
  if (IsFIR())
    ProcessBandsFIR(L, R, n, controls);
  else if (controls.simpleBandLoop)
    ProcessBandsPerSample(L, R, n, controls);
  else
    ProcessBandsZeroLatency(L, R, n, controls);
}

void CProcessingPath::ProcessBandsPerSample(double* L, double* R, int n, const PathControls& controls) noexcept
{
  const double B = controls.bypass ? 1.0 : 0.0;
  const bool preview = controls.preview;
  CPreviewSection* sec = mPreview.sections;
  for (int i = 0; i < n; ++i)
  {
    // The bypass fade advances one step per sample towards 1 (bypassed) or 0 (filtered), and keeps
    // stepping even while settled bypass leaves the samples as they are.
    mBypassFade = FadeStep(mBypassFade, B, mBypassFadeCoef);
    const double fade = mBypassFade;
    const bool crossfading = fade > 1e-4 && fade < 0.9999;
    const double xl = L[i], xr = R[i];
    if (!crossfading && controls.bypass) continue;
    double l = xl, r = xr;
    if (preview)
    {
      // The preview replaces the band chain: sections 0 then 2 filter the left channel, sections 1
      // then 3 the right.
      l = sec[2].Process(sec[0].Process(l));
      r = sec[3].Process(sec[1].Process(r));
    }
    else
    {
      for (int j = 0; j < kNumBands; ++j)
      {
        BandFade& f = mBandFades[j];
        // Step is called here and again in the mid/side pass, so each band's fade advances two
        // steps per sample. ProcessBandsZeroLatency mirrors this with 2 × n steps per block.
        const BandFade::EState st = f.Step(controls.on[j]);
        if (st == BandFade::kOff) continue;
        const double level = f.level;
        const bool fading = st == BandFade::kFading;
        const int mode = controls.chMode[j];
        if (mode == kChannelAll || mode == kChannelLeft)
        {
          const double y = mBands[0][j]->Process(l);
          // While fading, the output blends filtered and unfiltered samples by level: at level
          // 0.25 a quarter of the sample is filtered.
          l = fading ? y * level + (1.0 - level) * l : y;
        }
        if (mode == kChannelAll || mode == kChannelRight)
        {
          const double y = mBands[1][j]->Process(r);
          r = fading ? y * level + (1.0 - level) * r : y;
        }
      }
      // The second pass runs on mid and side after the left/right bands: path 0 filters carry mid
      // and path 1 filters carry side.
      double S = (l - r) / 2.0;
      double M = (l + r) / 2.0;
      for (int j = 0; j < kNumBands; ++j)
      {
        BandFade& f = mBandFades[j];
        const BandFade::EState st = f.Step(controls.on[j]);
        if (st == BandFade::kOff) continue;
        const double level = f.level;
        const bool fading = st == BandFade::kFading;
        const int mode = controls.chMode[j];
        if (mode == kChannelMid)
        {
          const double y = mBands[0][j]->Process(M);
          M = fading ? y * level + (1.0 - level) * M : y;
        }
        else if (mode == kChannelSide)
        {
          const double y = mBands[1][j]->Process(S);
          S = fading ? y * level + (1.0 - level) * S : y;
        }
      }
      l = M + S;
      r = M - S;
    }
    if (crossfading)
    {
      // fade weighs the unprocessed input: at 0.3 the output is 70 % processed and 30 % dry.
      l = (1.0 - fade) * l + fade * xl;
      r = (1.0 - fade) * r + fade * xr;
    }
    L[i] = l;
    R[i] = r;
  }
}

void CProcessingPath::ProcessBandsZeroLatency(double* L, double* R, int n, const PathControls& controls) noexcept
{
  // Band by band over the whole block, the two paths of a band together, whenever no fade or crossfade changes
  // anything inside the block; the same samples as the per-sample loop. Otherwise the per-sample loop runs.
  const bool bypass = controls.bypass;
  if (controls.preview) return ProcessBandsPerSample(L, R, n, controls);
  // The bypass fade moves monotonically towards its target, so a settled fade stays settled for the block.
  const bool settledBypassed = bypass && mBypassFade >= 0.9999;
  const bool settledFiltered = !bypass && mBypassFade <= 1e-4;
  // A bypass fade that is still moving forces the per-sample loop.
  if (!settledBypassed && !settledFiltered) return ProcessBandsPerSample(L, R, n, controls);
  if (!settledBypassed)
    for (int j = 0; j < kNumBands; ++j)
    {
      const BandFade::EState st = mBandFades[j].state;
      // A level that is settled at its target stays so; any other band needs the per-sample fade.
      if (!((controls.on[j] && st == BandFade::kOn) || (!controls.on[j] && st == BandFade::kOff)))
        return ProcessBandsPerSample(L, R, n, controls);
    }

  const double B = bypass ? 1.0 : 0.0;
  double fade = mBypassFade;
  const double coef = mBypassFadeCoef;
  // Advances the bypass fade as many steps as the per-sample loop would, stopping once it equals
  // its target.
  for (int i = 0; i < n && fade != B; ++i)
    fade = FadeStep(fade, B, coef);
  mBypassFade = fade;
  if (settledBypassed) return; // the outputs are the inputs; bands and fades stand still

  CBandFilter* chainA[kNumBands];
  CBandFilter* chainB[kNumBands];
  int na = 0, nb = 0;
  for (int j = 0; j < kNumBands; ++j)
  {
    BandFade& f = mBandFades[j];
    const double target = controls.on[j] ? 1.0 : 0.0;
    double level = f.level;
    // Two steps per sample, matching the two Step calls per sample in the per-sample loop.
    for (int i = 0; i < 2 * n && level != target; ++i)
      level = FadeStep(level, target, f.coef);
    f.level = level;
    f.levelCopy = level;
    // Only bands that are switched on enter the chains, as in the per-sample loop.
    if (!controls.on[j]) continue;
    const int mode = controls.chMode[j];
    if (mode == kChannelAll || mode == kChannelLeft) chainA[na++] = mBands[0][j].get();
    if (mode == kChannelAll || mode == kChannelRight) chainB[nb++] = mBands[1][j].get();
  }
  // The left/right chains run first; the block is then turned into mid/side for the mid and side
  // chains, and back.
  CBandFilter::ProcessChains(chainA, na, L, chainB, nb, R, n);
  ToMidSide(L, R, n);
  na = nb = 0;
  for (int j = 0; j < kNumBands; ++j)
  {
    if (!controls.on[j]) continue;
    const int mode = controls.chMode[j];
    if (mode == kChannelMid)
      chainA[na++] = mBands[0][j].get();
    else if (mode == kChannelSide)
      chainB[nb++] = mBands[1][j].get();
  }
  CBandFilter::ProcessChains(chainA, na, L, chainB, nb, R, n);
  FromMidSide(L, R, n);
}

void CProcessingPath::ProcessBandsFIR(double* L, double* R, int n, const PathControls& controls) noexcept
{
  // The dry signal is taken from the input before the engines write the paths.
  double* dryL = mPathBuffers[2];
  double* dryR = mPathBuffers[3];
  // The dry lines delay the input by the FIR latency, so dry and convolved samples line up for
  // bypass and crossfade.
  mDryLines[0].ProcessBlock(L, dryL, n);
  mDryLines[1].ProcessBlock(R, dryR, n);

  // Convolver 0 works on left/right and convolver 1 on mid/side, the same order as the IIR bands.
  mConvolvers[0].Process(L, R, n);
  ToMidSide(L, R, n);
  mConvolvers[1].Process(L, R, n);
  FromMidSide(L, R, n);

  const bool bypass = controls.bypass;
  const double B = bypass ? 1.0 : 0.0;
  const bool preview = controls.preview;
  CPreviewSection* sec = mPreview.sections;
  for (int i = 0; i < n; ++i)
  {
    mBypassFade = FadeStep(mBypassFade, B, mBypassFadeCoef);
    const double fade = mBypassFade;
    const bool crossfading = fade > 1e-4 && fade < 0.9999;
    // Settled bypass outputs the delayed dry signal, so the latency stays the same with or without
    // bypass.
    if (!crossfading && bypass)
    {
      L[i] = dryL[i];
      R[i] = dryR[i];
      continue;
    }
    double wl = L[i], wr = R[i];
    if (preview)
    {
      // The preview filters the delayed dry signal, and its output replaces the convolved one.
      wl = sec[2].Process(sec[0].Process(dryL[i]));
      wr = sec[3].Process(sec[1].Process(dryR[i]));
    }
    if (crossfading)
    {
      // fade weighs the dry signal, as in the per-sample IIR loop.
      wl = dryL[i] * fade + (1.0 - fade) * wl;
      wr = dryR[i] * fade + (1.0 - fade) * wr;
    }
    L[i] = wl;
    R[i] = wr;
  }
}
