// The audio engine of Korlin4: set-up and recalculation, the block processing, idle work and the EQ response query.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/ImpulseBuffer.h"
#include "platform/igraphics/IGraphics.h"
#include "plugin/Korlin4.h"

namespace
{
constexpr int kMaxFIRLength = 16384 * Korlin4::kMaxOSFactor;

// Per-sample fade coefficient for a 50 ms time constant at a rate.
double FadeCoef(double rate) { return std::pow(10.0, -1.0 / (0.05 * rate)); }

void Copy(const double* src, double* dst, int n)
{
  if (src != dst)
    std::memmove(dst, src, sizeof(double) * static_cast<size_t>(n));
}

void Zero(double* dst, int n) { std::memset(dst, 0, sizeof(double) * static_cast<size_t>(n)); }

// M = (l + r) / 2 into l, S = (l - r) / 2 into r.
void ToMidSide(double* l, double* r, int n)
{
  for (int i = 0; i < n; ++i)
  {
    const double s = (l[i] - r[i]) / 2.0;
    const double m = (l[i] + r[i]) / 2.0;
    l[i] = m;
    r[i] = s;
  }
}

// l = M + S, r = M - S from M in l and S in r.
void FromMidSide(double* m, double* s, int n)
{
  for (int i = 0; i < n; ++i)
  {
    const double l = m[i] + s[i];
    const double r = m[i] - s[i];
    m[i] = l;
    s[i] = r;
  }
}

// Both paths through one FIR engine in place; output the engine has not produced yet is silence at the front.
void RunFIREngine(CConvolutionEngine& engine, double* a, double* b, int n) noexcept
{
  const double* input[2] = {a, b};
  engine.AddInput(input, n, 2);
  const int available = std::clamp(engine.GetAvailable(n, false), 0, n);
  double** result = engine.GetOutputBuffers();
  const int front = n - available;
  Zero(a, front);
  Zero(b, front);
  if (available > 0 && result)
  {
    const double* r0 = result[0];
    const double* r1 = result[1] ? result[1] : result[0];
    if (r0)
      Copy(r0, a + front, available);
    if (r1)
      Copy(r1, b + front, available);
  }
  engine.ConsumeOutput(available);
}

// The FIR modes' two engines in series: left/right, then mid/side.
void RunFIREngines(CConvolutionEngine (&engines)[2], double* L, double* R, int n) noexcept
{
  RunFIREngine(engines[0], L, R, n);
  ToMidSide(L, R, n);
  RunFIREngine(engines[1], L, R, n);
  FromMidSide(L, R, n);
}

double Mix(int mode, double a, double b)
{
  switch (mode)
  {
  case kChannelLeft:
    return a;
  case kChannelRight:
    return b;
  case kChannelSide:
    return (a - b) / 2.0;
  default:
    return (a + b) / 2.0;
  }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Set-up

void Korlin4::InitDSP()
{
  mCaptureIdleTicks = 0;
  mCaptureState = 0;
  mCaptureFile.Set("");
  mMeterTickPeriod = 1000.0 / mMeterRefreshRate;

  for (int p = 0; p < 2; ++p)
    for (int b = 0; b < kNumBands; ++b)
    {
      mBands[p][b] = std::make_unique<CBandFilter>();
      mDisplayBands[p][b] = std::make_unique<CBandFilter>();
    }

  mPreviewFilter.shape = 0.5;
  mPreviewFilter.frequency = 10.0;
  mPreviewFilter.gain = 0.0;
  mPreviewFilter.active = false;
  mPreviewFilter.Clear();

  mIIRLatency = 0;
  mFIRLength = kInitialFIRLength;
  mFIRWorkLength = kInitialFIRLength;
  mFIRKernelsBuilt = false;
  mFIRLatency = 0;
  // Every line can hold the largest latency any mode reports (LinearPhase Max at 4x: 3 x 65536 samples).
  mDelayCapacity = kLatencyDelayCapacity;
  for (DelayLine& line : mDelayLines)
    line.Allocate(mDelayCapacity);
  for (std::vector<double>& history : mPathHistory)
    history.assign(static_cast<size_t>(kLatencyDelayCapacity), 0.0);

  RecalcAll();
}

void Korlin4::RecalcAll()
{
  const double cachedRate = mCachedSampleRate;
  const double fs = cachedRate > 0.0 ? cachedRate : 44100.0;
  const int factor = OSFactorFromMode(mOSMode) <= kMaxOSFactor ? OSFactorFromMode(mOSMode) : 1;
  const bool oversampled = factor > 1;

  // Work buffers: the block at the base rate (dry copy, the input meters' delayed input, the faded input after an
  // oversampling switch) and the two paths plus their dry copies at the processing rate.
  mWorkFrames = std::max(mCachedBlockSize, 1);
  mWorkStore.assign(static_cast<size_t>(mWorkFrames) * 6, 0.0);
  for (int c = 0; c < 6; ++c)
    mWorkBuffers[c] = mWorkStore.data() + static_cast<size_t>(c) * static_cast<size_t>(mWorkFrames);
  mPathFrames = mWorkFrames * kMaxOSFactor;
  mPathStore.assign(static_cast<size_t>(mPathFrames) * 4, 0.0);
  for (int c = 0; c < 4; ++c)
    mPathBuffers[c] = mPathStore.data() + static_cast<size_t>(c) * static_cast<size_t>(mPathFrames);
  mPathHistoryPos = 0;
  mPathHistoryFill = 0;

  mMeterTick = false;
  mLedTick = false;
  mMeterTickSamples = MeterTickPeriodSamples(mMeterTickPeriod, fs);
  mLedTickSamples = mMeterTickSamples;
  mMeterTickCounter = 0;
  mLedTickCounter = 0;

  const double fadeCoef = FadeCoef(fs * factor);
  for (int b = 0; b < kNumBands; ++b)
  {
    for (int p = 0; p < 2; ++p)
    {
      mBands[p][b]->Design(mBandType[b], mBandFreq[b], mBandGain[b], mBandQ[b], mBandSlope[b], fs * factor,
                           oversampled);
      mBands[p][b]->Reset();
    }
    DesignDisplayBand(b);
    mBandFades[b].Restart(fadeCoef);
  }
  mPreviewFilter.Design(fs * factor);

  mMeterL.SetMode(static_cast<EMeterMode>(mMainMeterMode), fs);
  mMeterR.SetMode(static_cast<EMeterMode>(mMainMeterMode), fs);
  SetupClipHold(mClipHold[0], fs);
  SetupClipHold(mClipHold[1], fs);

  mBypassFade = 0.0;
  mBypassFadeCoef = fadeCoef;

  mOversampler.Init(factor, kMaxOSFactor, fs, mWorkFrames, 2, 2, 2);

  if (mFilterMode > 0)
  {
    FIRBuild build;
    BuildFIR(build);
    InstallFIR(build, true);
  }
  else
  {
    mFIRLatency = 0;
    mDelayLines[0].SetLength(0);
    mDelayLines[1].SetLength(0);
  }

  mTotalLatency = CalcTotalLatency();
  SetLatencyDelayLines();
  // The comparison lines up input and output by the latency just computed.
  mLoudnessMatch.Setup(static_cast<ELoudnessMatchMode>(mKOVALiteMode), mTotalLatency, fs,
                       CLoudnessMatch::kDefaultLimitDb);
  // A mode that clears the frozen gain leaves it at 0 dB; off keeps the stored gain.
  if (mKOVALiteMode == kLoudnessMatchOff)
    mLoudnessMatch.SetFrozenGainDb(mKOVALiteGain);
  SyncAudioMirrors();
}

void Korlin4::SetLatencyDelayLines()
{
  for (int l = 2; l < 5; ++l)
    mDelayLines[static_cast<size_t>(l)].SetLength(std::min(mDelayLines[static_cast<size_t>(l)].GetCapacity(), mTotalLatency));
}

int Korlin4::CalcTotalLatency() const noexcept
{
  return ::CalcTotalLatency(mOversampler, mOSMode, mFilterMode, mFIRLatency);
}

void Korlin4::ReportLatency(int samples) { ::ReportLatency(*this, samples); }

void Korlin4::OnReset()
{
  bool report = false;
  {
    ScopedLock lock(mProcessLock);
    const double rate = GetSampleRate();
    const int block = GetBlockSize();
    if (rate != mCachedSampleRate || block != mCachedBlockSize)
    {
      mCachedSampleRate = rate;
      mCachedBlockSize = block;
      RecalcAll();
      // The display's analyser settings follow a new rate; off the UI thread this waits for the idle tick.
      SyncEditor(kSyncSpectrum);
      mPDCLatency = mTotalLatency;
      report = mPDCLatency != GetLatency();
    }
    mNumInputChannels = NInChannels();
    mNumOutputChannels = NOutChannels();
  }
  // Edits the worker has not delivered yet are built here, so that the first block after the reset plays them.
  bool stale = false;
  {
    ScopedLock lock(mProcessLock);
    stale = mFilterMode > 0 && mFIRInstalledSerial != mFIRWorker.GetLastRequest();
  }
  if (stale)
    MakeFIRCurrent();
  // Outside the lock: a host may call back into the plug-in when told of a new latency.
  if (report)
    ReportLatency(mPDCLatency);
}

void Korlin4::SyncAudioMirrors()
{
  mAudio.filterBypass = mFilterBypass;
  mAudio.hold = mHold;
  mAudio.phase = mPhase;
  mAudio.analyzerMode = mAnalyzerMode;
  mAudio.meterChannelMode = mMainMeterChannelMode;
  mAudio.outputGain = mOutputGain;
  bool responseChanged = false;
  for (int b = 0; b < kNumBands; ++b)
  {
    responseChanged |=
        mAudio.active[b] != mBandActive[b] || mAudio.chMode[b] != mBandChMode[b] || mAudio.solo[b] != mBandSolo[b];
    mAudio.active[b] = mBandActive[b];
    mAudio.chMode[b] = mBandChMode[b];
    mAudio.solo[b] = mBandSolo[b];
  }
  if (responseChanged) mDisplayRevision.fetch_add(1, std::memory_order_release);
}

void Korlin4::DesignProcessingBand(int b, bool fullReset)
{
  const int factor = std::max(mOversampler.GetFactor(), 1);
  const double rate = mCachedSampleRate * factor;
  for (int p = 0; p < 2; ++p)
  {
    mBands[p][b]->Design(mBandType[b], mBandFreq[b], mBandGain[b], mBandQ[b], mBandSlope[b], rate, factor > 1);
    if (fullReset)
      mBands[p][b]->Reset();
  }
  if (fullReset)
    mBandFades[b].Restart(FadeCoef(rate));
}

void Korlin4::DesignDisplayBand(int b)
{
  // The display bands are designed and queried under the process lock: the audio thread, which may deliver a
  // host's change, waits on nothing else.
  ScopedLock lock(mProcessLock);
  for (int p = 0; p < 2; ++p)
    mDisplayBands[p][b]->Design(mBandType[b], mBandFreq[b], mBandGain[b], mBandQ[b], mBandSlope[b],
                                2.0 * mCachedSampleRate, true);
  mDisplayRevision.fetch_add(1, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------------------------
// FIR modes

FirBandSet Korlin4::SnapshotBands() const
{
  FirBandSet set{};
  for (int b = 0; b < kNumBands; ++b)
  {
    FirBandSettings& s = set[b];
    s.type = mBandType[b];
    s.freqHz = mBandFreq[b];
    s.gainDb = mBandGain[b];
    s.Q = mBandQ[b];
    s.slope = mBandSlope[b];
    s.channelMode = mBandChMode[b];
    s.active = mBandActive[b] > 0;
    s.solo = mBandSolo[b] > 0;
  }
  return set;
}

void Korlin4::BuildFIR(FIRBuild& build)
{
  build.valid = false;
  FIRJob job;
  if (PrepareFIRBuild(job))
    RenderFIR(job, build);
}

bool Korlin4::PrepareFIRBuild(FIRJob& job)
{
  {
    std::lock_guard<std::mutex> settingsLock(mFIRSettingsLock);
    job.mode = mFilterMode;
    if (job.mode <= 0 || job.mode >= kNumFilterModes)
      return false;
    const int factor = OSFactorFromMode(mOSMode);
    job.N = std::clamp(FirKernelLength(job.mode, factor), 1, kMaxFIRLength);
    job.rate = mCachedSampleRate * factor;
    job.bands = SnapshotBands();
    // From here on no build for earlier settings is swapped in.
    job.serial = mFIRWorker.Reserve();
  }
  // A FIR mode is in use: the worker thread runs from now on, ready for the band edits to come.
  mFIRWorker.Start();
  return true;
}

void Korlin4::RenderFIR(const FIRJob& job, FIRBuild& build)
{
  build.valid = false;
  build.serial = job.serial;
  const int N = job.N;
  const int mode = job.mode;
  const bool linear = mode >= kLinearPhaseEco;
  std::lock_guard<std::mutex> lock(mFIRBuildLock);
  std::vector<double> kernels[kNumFirKernels];
  double* ptrs[kNumFirKernels];
  for (int k = 0; k < kNumFirKernels; ++k)
  {
    kernels[k].assign(static_cast<size_t>(N), 0.0);
    ptrs[k] = kernels[k].data();
  }
  mFIRBuilder.Render(job.bands, job.rate, N, linear, ptrs);
  for (int e = 0; e < 2; ++e)
  {
    CImpulseBuffer impulse;
    impulse.SetNumChannels(2);
    // A failed allocation leaves an empty impulse: the engine then passes the signal through.
    if (impulse.SetLength(N) == N)
      for (int ch = 0; ch < 2; ++ch)
        std::copy(ptrs[2 * e + ch], ptrs[2 * e + ch] + N, impulse.GetSamples(ch));
    CConvolutionEngine::PrepareImpulse(build.impulses[e], &impulse, 2 * N, 0, 0, false);
  }
  build.N = N;
  build.latency = FirLatency(mode, N);
  build.linearPhase = linear;
  build.valid = true;
}

bool Korlin4::InstallFIR(FIRBuild& build, bool force)
{
  if (!build.valid)
    return false;
  ScopedLock lock(mProcessLock);
  // Another thread may have installed kernels of newer settings meanwhile.
  if (build.serial <= mFIRInstalledSerial)
    return false;
  mFIRInstalledSerial = build.serial;
  mFIRLinearPhase = build.linearPhase;
  const bool lengthChange = build.N != mFIRLength || mFIREngine[0].GetFftSize() != 2 * build.N ||
                            mFIREngine[1].GetFftSize() != 2 * build.N;
  mFIRLength = build.N;
  mFIRWorkLength = build.N;
  mFIREngine[0].SwapImpulse(build.impulses[0]);
  mFIREngine[1].SwapImpulse(build.impulses[1]);
  const bool restart = force || lengthChange || build.latency != mFIRLatency;
  if (restart)
  {
    mFIRLatency = build.latency;
    mDelayLines[0].SetLength(std::min(mDelayLines[0].GetCapacity(), mFIRLatency));
    mDelayLines[1].SetLength(std::min(mDelayLines[1].GetCapacity(), mFIRLatency));
    // Primed with one block of silence, every later block's output is available at once.
    std::vector<double> zeros(static_cast<size_t>(build.N), 0.0);
    const double* prime[2] = {zeros.data(), zeros.data()};
    for (CConvolutionEngine& engine : mFIREngine)
    {
      engine.MarkChannelsDirty();
      engine.Reset();
      engine.AddInput(prime, build.N, 2);
    }
  }
  mFIRKernelsBuilt = true;
  return restart;
}

void Korlin4::MakeFIRCurrent()
{
  FIRBuild build;
  BuildFIR(build);
  InstallFIR(build, false);
}

void Korlin4::RequestFIRRebuild()
{
  if (mFIRRecallDepth.load() > 0)
    return;
  if (GetRenderingOffline())
    return MakeFIRCurrent();
  std::lock_guard<std::mutex> settingsLock(mFIRSettingsLock);
  const int factor = OSFactorFromMode(mOSMode);
  if (mFilterMode <= 0 || mFilterMode >= kNumFilterModes)
    return;
  mFIRWorker.Request(SnapshotBands(), mCachedSampleRate * factor,
                     std::clamp(FirKernelLength(mFilterMode, factor), 1, kMaxFIRLength),
                     mFilterMode >= kLinearPhaseEco);
}

// ---------------------------------------------------------------------------------------------------------------
// Block processing

void Korlin4::ProcessBlock(double** inputs, double** outputs, int nFrames) noexcept
{
  ScopedLock lock(mProcessLock);
  if (GetHost() == 2 && mPDCLatency != GetLatency())
    SetLatency(mPDCLatency);
  if (nFrames <= 0 || !inputs || !outputs)
    return;
  const int numIn = std::clamp(NChannelsConnected(kInput), 0, 2);
  const int numOut = std::clamp(NChannelsConnected(kOutput), 1, 2);
  if (numIn == 0 || mWorkFrames <= 0)
  {
    for (int c = 0; c < 2; ++c)
      if (outputs[c])
        Zero(outputs[c], nFrames);
    return;
  }
  // Never more than the buffers were sized for.
  for (int pos = 0; pos < nFrames; pos += mWorkFrames)
  {
    const int n = std::min(nFrames - pos, mWorkFrames);
    double* in[2] = {inputs[0] + pos, inputs[numIn >= 2 ? 1 : 0] + pos};
    double* out[2] = {outputs[0] + pos, outputs[numOut >= 2 ? 1 : 0] + pos};
    ProcessChunk(in, out, n, numIn, numOut);
  }
}

void Korlin4::ProcessChunk(double** in, double** out, int n, int numIn, int numOut) noexcept
{
  double* dryL = mWorkBuffers[0];
  double* dryR = mWorkBuffers[1];
  Copy(in[0], dryL, n);
  if (numIn >= 2)
    Copy(in[1], dryR, n);
  else
    Zero(dryR, n);

  // Input meters see the input delayed by the plug-in's latency, so that they line up with the output meters. They
  // are fed with the output meters, in one loop.
  const auto meterMode = static_cast<EMeterChannelMode>(mAudio.meterChannelMode.load(std::memory_order_relaxed));
  double* meterInL = mWorkBuffers[2];
  double* meterInR = mWorkBuffers[3];
  mDelayLines[2].ProcessBlock(dryL, meterInL, n);
  mDelayLines[3].ProcessBlock(dryR, meterInR, n);

  // After an oversampling switch the new path starts from silence: its input fades in.
  const int fadeStart = mSwitchFadePos;
  const int fadeLength = mSwitchFadeLength;
  double* pathIn[2] = {in[0], in[1]};
  if (fadeStart < fadeLength)
  {
    for (int c = 0; c < std::min(numIn, 2); ++c)
      for (int i = 0; i < n; ++i)
        mWorkBuffers[4 + c][i] = in[c][i] * SwitchFadeWeight(fadeStart + i);
    pathIn[0] = mWorkBuffers[4];
    pathIn[1] = numIn >= 2 ? mWorkBuffers[5] : mWorkBuffers[4];
  }

  const int factor = mOversampler.GetFactor();
  if (factor <= 1)
    ProcessBands(pathIn, out, n, numIn, numOut);
  else
  {
    const int m = mOversampler.Upsample(pathIn, n, numIn);
    if (m > 0)
      ProcessBands(mOversampler.GetUpsampled(), mOversampler.GetOutputBuffers(), m, numIn, numOut);
    // While the resamplers' delay passes they return less than a block: what they return is the start of the
    // output and belongs at the end of the block, so the delay stays the reported latency throughout.
    const int got = std::clamp(mOversampler.Downsample(m, numOut), 0, n);
    const int front = n - got;
    for (int c = 0; c < numOut; ++c)
    {
      if (got > 0)
        Copy(mOversampler.GetDownsampled()[c], out[c] + front, got);
      Zero(out[c], front);
    }
  }
  if (fadeStart < fadeLength)
  {
    for (int c = 0; c < numOut; ++c)
      for (int i = 0; i < n && fadeStart + i < fadeLength; ++i)
        out[c][i] += mSwitchFadeTail[c] * (1.0 - SwitchFadeWeight(fadeStart + i));
    mSwitchFadePos = std::min(fadeStart + n, fadeLength);
  }
  for (int c = 0; c < numOut; ++c)
    mLastPathOut[c] = out[c][n - 1];

  if (mAudio.phase.load(std::memory_order_relaxed))
    for (int c = 0; c < numOut; ++c)
      for (int i = 0; i < n; ++i)
        out[c][i] = -out[c][i];

  const bool mono = std::min(numIn, numOut) < 2;
  mLoudnessMatch.ProcessBlock(dryL, mono ? nullptr : dryR, out[0], mono ? nullptr : out[1], n);

  HandOffSpectrum(out, n, numIn, numOut);

  const double gainDb = mAudio.outputGain.load(std::memory_order_relaxed);
  double k = gainDb > -144.0 ? std::pow(10.0, gainDb / 20.0) : 0.0;
  if (mPreviewFilter.active.load(std::memory_order_relaxed))
    k = 1.0;
  if (k != 1.0)
    for (int c = 0; c < numOut; ++c)
      for (int i = 0; i < n; ++i)
        out[c][i] *= k;

  FeedMetersBlockBothTaps(meterMode, meterInL, meterInR, out[0], numOut >= 2 ? out[1] : nullptr, n, mMeterL, mMeterR,
                          mClipHold[0], mClipHold[1]);

  if (mUIOpen.load(std::memory_order_relaxed))
  {
    const int meterPeriod = std::max(mMeterTickSamples, 1);
    const int ledPeriod = std::max(mLedTickSamples, 1);
    mMeterTickCounter += n;
    if (mMeterTickCounter >= meterPeriod)
    {
      mMeterTickCounter %= meterPeriod;
      mMeterTick = true;
    }
    mLedTickCounter += n;
    if (mLedTickCounter >= ledPeriod)
    {
      mLedTickCounter %= ledPeriod;
      mLedTick = true;
    }
  }
}

double Korlin4::SwitchFadeWeight(int pos) const noexcept
{
  if (pos >= mSwitchFadeLength)
    return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(pos + 1) /
                              static_cast<double>(mSwitchFadeLength + 1));
}

void Korlin4::ProcessBands(double* const* in, double* const* out, int n, int numIn, int numOut) noexcept
{
  // With two inputs and two outputs the paths are left and right; otherwise both read the first input and the
  // second path's result is stored.
  const bool stereo = numIn >= 2 && numOut >= 2;
  double* L = mPathBuffers[0];
  double* R = mPathBuffers[1];
  n = std::min(n, mPathFrames);
  Copy(in[0], L, n);
  Copy(stereo ? in[1] : in[0], R, n);
  RecordPathHistory(L, R, n);
  if (mAudio.filterMode.load(std::memory_order_relaxed) > 0)
    ProcessBandsFIR(L, R, n);
  else if (mSimpleBandLoop)
    ProcessBandsPerSample(L, R, n);
  else
    ProcessBandsZeroLatency(L, R, n);
  if (stereo)
  {
    Copy(L, out[0], n);
    Copy(R, out[1], n);
  }
  else
  {
    Copy(R, out[0], n);
    if (numOut >= 2)
      Copy(R, out[1], n);
  }
}

void Korlin4::ProcessBandsPerSample(double* L, double* R, int n) noexcept
{
  const bool bypass = mAudio.filterBypass.load(std::memory_order_relaxed) == 1 || GetBypassed();
  const double B = bypass ? 1.0 : 0.0;
  bool anySolo = false;
  for (int j = 0; j < kNumBands; ++j)
    anySolo |= mAudio.solo[j].load(std::memory_order_relaxed) != 0;
  bool on[kNumBands];
  int mode[kNumBands];
  for (int j = 0; j < kNumBands; ++j)
  {
    on[j] = mAudio.active[j].load(std::memory_order_relaxed) > 0 &&
            (!anySolo || mAudio.solo[j].load(std::memory_order_relaxed) > 0);
    mode[j] = mAudio.chMode[j].load(std::memory_order_relaxed);
  }
  const bool preview = mPreviewFilter.active.load(std::memory_order_relaxed);
  CPreviewSection* sec = mPreviewFilter.sections;

  for (int i = 0; i < n; ++i)
  {
    mBypassFade = FadeStep(mBypassFade, B, mBypassFadeCoef);
    const double fade = mBypassFade;
    const bool crossfading = fade > 1e-4 && fade < 0.9999;
    const double xl = L[i], xr = R[i];
    if (!crossfading && bypass)
      continue;
    double l = xl, r = xr;
    if (preview)
    {
      l = sec[2].Process(sec[0].Process(l));
      r = sec[3].Process(sec[1].Process(r));
    }
    else
    {
      for (int j = 0; j < kNumBands; ++j)
      {
        BandFade& f = mBandFades[j];
        const BandFade::EState st = f.Step(on[j]);
        if (st == BandFade::kOff)
          continue;
        const double level = f.level;
        const bool fading = st == BandFade::kFading;
        if (mode[j] == kChannelAll || mode[j] == kChannelLeft)
        {
          const double y = mBands[0][j]->Process(l);
          l = fading ? y * level + (1.0 - level) * l : y;
        }
        if (mode[j] == kChannelAll || mode[j] == kChannelRight)
        {
          const double y = mBands[1][j]->Process(r);
          r = fading ? y * level + (1.0 - level) * r : y;
        }
      }
      double S = (l - r) / 2.0;
      double M = (l + r) / 2.0;
      for (int j = 0; j < kNumBands; ++j)
      {
        BandFade& f = mBandFades[j];
        const BandFade::EState st = f.Step(on[j]);
        if (st == BandFade::kOff)
          continue;
        const double level = f.level;
        const bool fading = st == BandFade::kFading;
        if (mode[j] == kChannelMid)
        {
          const double y = mBands[0][j]->Process(M);
          M = fading ? y * level + (1.0 - level) * M : y;
        }
        else if (mode[j] == kChannelSide)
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
      l = (1.0 - fade) * l + fade * xl;
      r = (1.0 - fade) * r + fade * xr;
    }
    L[i] = l;
    R[i] = r;
  }
}

void Korlin4::ProcessBandsZeroLatency(double* L, double* R, int n) noexcept
{
  // Band by band over the whole block, the two paths of a band together, whenever no fade or crossfade changes
  // anything inside the block; the same samples as the per-sample loop. Otherwise the per-sample loop runs.
  const bool bypass = mAudio.filterBypass.load(std::memory_order_relaxed) == 1 || GetBypassed();
  if (mPreviewFilter.active.load(std::memory_order_relaxed))
    return ProcessBandsPerSample(L, R, n);
  // The bypass fade moves monotonically towards its target, so a settled fade stays settled for the block.
  const bool settledBypassed = bypass && mBypassFade >= 0.9999;
  const bool settledFiltered = !bypass && mBypassFade <= 1e-4;
  if (!settledBypassed && !settledFiltered)
    return ProcessBandsPerSample(L, R, n);
  bool anySolo = false;
  for (int j = 0; j < kNumBands; ++j)
    anySolo |= mAudio.solo[j].load(std::memory_order_relaxed) != 0;
  bool on[kNumBands];
  if (!settledBypassed)
    for (int j = 0; j < kNumBands; ++j)
    {
      on[j] = mAudio.active[j].load(std::memory_order_relaxed) > 0 &&
              (!anySolo || mAudio.solo[j].load(std::memory_order_relaxed) > 0);
      const BandFade::EState st = mBandFades[j].state;
      // A level that is settled at its target stays so; any other band needs the per-sample fade.
      if (!((on[j] && st == BandFade::kOn) || (!on[j] && st == BandFade::kOff)))
        return ProcessBandsPerSample(L, R, n);
    }

  const double B = bypass ? 1.0 : 0.0;
  double fade = mBypassFade;
  const double coef = mBypassFadeCoef;
  for (int i = 0; i < n && fade != B; ++i)
    fade = FadeStep(fade, B, coef);
  mBypassFade = fade;
  if (settledBypassed)
    return; // the outputs are the inputs; bands and fades stand still

  CBandFilter* chainA[kNumBands];
  CBandFilter* chainB[kNumBands];
  int na = 0, nb = 0;
  for (int j = 0; j < kNumBands; ++j)
  {
    BandFade& f = mBandFades[j];
    const double target = on[j] ? 1.0 : 0.0;
    double level = f.level;
    for (int i = 0; i < 2 * n && level != target; ++i)
      level = FadeStep(level, target, f.coef);
    f.level = level;
    f.levelCopy = level;
    if (!on[j])
      continue;
    const int mode = mAudio.chMode[j].load(std::memory_order_relaxed);
    if (mode == kChannelAll || mode == kChannelLeft)
      chainA[na++] = mBands[0][j].get();
    if (mode == kChannelAll || mode == kChannelRight)
      chainB[nb++] = mBands[1][j].get();
  }
  CBandFilter::ProcessChains(chainA, na, L, chainB, nb, R, n);
  ToMidSide(L, R, n);
  na = nb = 0;
  for (int j = 0; j < kNumBands; ++j)
  {
    if (!on[j])
      continue;
    const int mode = mAudio.chMode[j].load(std::memory_order_relaxed);
    if (mode == kChannelMid)
      chainA[na++] = mBands[0][j].get();
    else if (mode == kChannelSide)
      chainB[nb++] = mBands[1][j].get();
  }
  CBandFilter::ProcessChains(chainA, na, L, chainB, nb, R, n);
  FromMidSide(L, R, n);
}

void Korlin4::RecordPathHistory(const double* L, const double* R, int n) noexcept
{
  const int capacity = static_cast<int>(mPathHistory[0].size());
  for (int done = 0; done < n && capacity > 0;)
  {
    const int m = std::min(n - done, capacity - mPathHistoryPos);
    Copy(L + done, mPathHistory[0].data() + mPathHistoryPos, m);
    Copy(R + done, mPathHistory[1].data() + mPathHistoryPos, m);
    done += m;
    mPathHistoryPos = (mPathHistoryPos + m) % capacity;
    mPathHistoryFill = std::min(mPathHistoryFill + m, capacity);
  }
}

void Korlin4::PrimeFIRFromHistory() noexcept
{
  // The output of the next block needs the input of the latency before it, and the engines' kernels reach one
  // kernel length further back. What was never recorded counts as silence, as the engines' priming has it.
  const int capacity = static_cast<int>(mPathHistory[0].size());
  const int count = std::min({mFIRLatency + mFIRLength, mPathHistoryFill, capacity});
  int pos = capacity > 0 ? (mPathHistoryPos - count + capacity) % capacity : 0;
  double* L = mPathBuffers[0];
  double* R = mPathBuffers[1];
  for (int done = 0; done < count;)
  {
    const int n = std::min({count - done, mPathFrames, capacity - pos});
    Copy(mPathHistory[0].data() + pos, L, n);
    Copy(mPathHistory[1].data() + pos, R, n);
    mDelayLines[0].ProcessBlock(L, mPathBuffers[2], n);
    mDelayLines[1].ProcessBlock(R, mPathBuffers[3], n);
    RunFIREngines(mFIREngine, L, R, n);
    done += n;
    pos = (pos + n) % capacity;
  }
}

void Korlin4::ProcessBandsFIR(double* L, double* R, int n) noexcept
{
  // Kernels that the worker finished for the current settings replace the running ones without a gap.
  if (const uint64_t serial = mFIRWorker.SwapInto(mFIREngine[0], mFIREngine[1], mFIRLength, mFIRLinearPhase))
    mFIRInstalledSerial = serial;

  // The dry signal is taken from the input before the engines write the paths.
  double* dryL = mPathBuffers[2];
  double* dryR = mPathBuffers[3];
  mDelayLines[0].ProcessBlock(L, dryL, n);
  mDelayLines[1].ProcessBlock(R, dryR, n);

  RunFIREngines(mFIREngine, L, R, n);

  const bool bypass = mAudio.filterBypass.load(std::memory_order_relaxed) == 1 || GetBypassed();
  const double B = bypass ? 1.0 : 0.0;
  const bool preview = mPreviewFilter.active.load(std::memory_order_relaxed);
  CPreviewSection* sec = mPreviewFilter.sections;
  for (int i = 0; i < n; ++i)
  {
    mBypassFade = FadeStep(mBypassFade, B, mBypassFadeCoef);
    const double fade = mBypassFade;
    const bool crossfading = fade > 1e-4 && fade < 0.9999;
    if (!crossfading && bypass)
    {
      L[i] = dryL[i];
      R[i] = dryR[i];
      continue;
    }
    double wl = L[i], wr = R[i];
    if (preview)
    {
      wl = sec[2].Process(sec[0].Process(dryL[i]));
      wr = sec[3].Process(sec[1].Process(dryR[i]));
    }
    if (crossfading)
    {
      wl = dryL[i] * fade + (1.0 - fade) * wl;
      wr = dryR[i] * fade + (1.0 - fade) * wr;
    }
    L[i] = wl;
    R[i] = wr;
  }
}

void Korlin4::HandOffSpectrum(double** out, int n, int numIn, int numOut) noexcept
{
  // Only OnIdle takes packets off the queue; while no display wants data nothing is produced and the fill
  // position stands still.
  const bool noDisplay = mAudio.hold.load(std::memory_order_relaxed) == 1 || GetRenderingOffline() ||
                         GetBypassed() || mAudio.filterBypass.load(std::memory_order_relaxed) > 0 ||
                         !mUIOpen.load(std::memory_order_relaxed);
  if (noDisplay)
    return;
  const double* preA = mWorkBuffers[0];
  const double* preB = mWorkBuffers[0];
  const double* postA = out[0];
  const double* postB = out[0];
  if (numIn >= 2 && numOut == 2)
  {
    preB = mWorkBuffers[1];
    postB = out[1];
  }
  else if (numOut != 1)
    postB = out[1];
  const int mode = mAudio.analyzerMode.load(std::memory_order_relaxed);
  for (int i = 0; i < n; ++i)
  {
    if (mSpectrumFillPos > kSpectrumPacketSamples - 1)
    {
      mSpectrumTxPacket.mCtrlTag = 6;
      mSpectrumTxPacket.mNumChannels = 3;
      mSpectrumTxPacket.mChannelOffset = 0;
      mSpectrumTxPacket.mSize1 = kSpectrumPacketSamples;
      mSpectrumTxPacket.mSize2 = kSpectrumPacketSamples;
      mSpectrumTxPacket.mSampleRate = static_cast<float>(mCachedSampleRate);
      mSpectrumTxPacket.mFlag = 0;
      mSpectrumQueue.Push(mSpectrumTxPacket); // dropped when full
      mSpectrumFillPos = 0;
    }
    const double pre = mDelayLines[4].Process(Mix(mode, preA[i], preB[i]));
    const double post = Mix(mode, postA[i], postB[i]);
    mSpectrumTxPacket.mSamples[0][mSpectrumFillPos] = static_cast<float>(pre);
    mSpectrumTxPacket.mSamples[2][mSpectrumFillPos] = static_cast<float>(post);
    ++mSpectrumFillPos;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Idle work, editor state, queries

bool Korlin4::EditorReady() const { return GetUI() != nullptr && mEditorBuilt; }

void Korlin4::OnUIOpen() { mUIOpen = true; }

void Korlin4::OnUIClose() { mUIOpen = false; }

void Korlin4::OnIdle()
{
  const int host = GetHost();
  if (host != 2 && host != -1 && mPDCLatency != GetLatency())
    SetLatency(mPDCLatency);

  if (!mUIOpen.load(std::memory_order_relaxed))
  {
    // Packets left from before the editor closed are stale: this thread, the queue's only reader, drops them.
    while (mSpectrumQueue.Pop(mSpectrumRxPacket))
    {
    }
    // The next opening lays the editor out from the mirrors, which covers whatever was waiting.
    mEditorSyncPending.store(0, std::memory_order_relaxed);
    return;
  }

  IGraphics* ui = GetUI();
  // A resize while a menu shows would move the menu's items under the pointer: it waits for the menu to close.
  if (ui && mPendingResize.load() && !ui->GetPopupMenuShowing())
  {
    mPendingResize = false;
    ui->Resize(mGUIWidth, mGUIHeight, static_cast<float>(mGUIScale), true);
  }

  {
    // The editor's controls are set from the mirrors, which other threads change under the lock.
    ScopedLock lock(mProcessLock);
    RunDeferredEditorSync();
    RefreshBandView();
  }
  ServeIdleRequests();
  ServeCaptureRequest();

  // The meter controls read the meters' published values on the audio thread's ticks.
  const bool meterTick = mMeterTick.exchange(false);
  const bool ledTick = mLedTick.exchange(false);
  UpdateControlsOnTick(meterTick, ledTick);

  while (mSpectrumQueue.Pop(mSpectrumRxPacket))
    if (EditorReady())
      SendControlMsgFromDelegate(mSpectrumRxPacket.mCtrlTag, 0, static_cast<int>(sizeof(SpectrumPacket)),
                                 &mSpectrumRxPacket);
}

void Korlin4::ServeCaptureRequest()
{
  if (mCaptureState == kCaptureChosen)
  {
    // The load starts on the second tick after the choice, once the file dialog has gone.
    if (++mCaptureIdleTicks <= 1)
      return;
    mCaptureIdleTicks = 0;
    mCaptureState = kCaptureLoadNow;
  }
  if (mCaptureState != kCaptureLoadNow)
    return;
  mCaptureState = kCaptureLoading;
  CaptureReferenceFromFile(mCaptureFile.Get(), mCaptureMessage);
  // Success or failure, the result is shown with the file as caption.
  if (IGraphics* ui = GetUI())
    ui->ShowMessageBox(mCaptureMessage.Get(), mCaptureFile.Get(), kMB_OK);
  mCaptureState = kCaptureIdle;
  mCaptureFile.Set("");
}

double Korlin4::GetEQResponse(SpectrumReponseCommand command, double freqHz, int channel, int band)
{
  if (command != kResponseMagnitude || band < -1 || band >= kNumBands || !std::isfinite(freqHz))
    return 0.0;
  const double fs2 = 2.0 * mCachedSampleRate;
  ScopedLock lock(mProcessLock);
  if (band >= 0)
  {
    const double r = mDisplayBands[0][band]->GetResponse(freqHz, fs2);
    return freqHz < 0.0 ? 0.0 : r;
  }
  bool anySolo = false;
  for (int i = 0; i < kNumBands; ++i)
    anySolo |= mAudio.solo[i].load(std::memory_order_relaxed) != 0;
  double sum = 0.0;
  for (int i = 0; i < kNumBands; ++i)
  {
    if (mAudio.active[i].load(std::memory_order_relaxed) < 1 ||
        (anySolo && mAudio.solo[i].load(std::memory_order_relaxed) < 1))
      continue;
    const int mode = mAudio.chMode[i].load(std::memory_order_relaxed);
    if (freqHz < 0.0)
      mDisplayBands[0][i]->GetResponse(freqHz, fs2);
    else if (mode == kChannelAll || mode == channel)
      sum += mDisplayBands[0][i]->GetResponse(freqHz, fs2);
  }
  return freqHz < 0.0 ? 0.0 : sum;
}

float Korlin4::ResponseQueryFunc(Korlin4* plug, SpectrumReponseCommand command, float freqHz, float /*sampleRate*/,
                        int channel, int band)
{
  if (!plug)
    return 0.0f;
  return static_cast<float>(plug->GetEQResponse(command, static_cast<double>(freqHz), channel, band));
}

int Korlin4::GetMeterReadings(double* values, int count) const
{
  const double readings[3] = {mMeterL.GetReading() * mMeterL.GetOffsetGain(),
                              mMeterR.GetReading() * mMeterR.GetOffsetGain(), mLoudnessMatch.GetLastGainDb()};
  const int n = std::clamp(count, 0, 3);
  for (int i = 0; i < n; ++i)
    values[i] = readings[i];
  return n;
}
