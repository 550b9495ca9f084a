// The audio engine of Korlin4: set-up and recalculation, the processing paths and their switches, the block
// processing, idle work and the EQ response query.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/igraphics/IGraphics.h"
#include "plugin/Korlin4.h"

namespace
{
void Copy(const double* src, double* dst, int n)
{
  if (src != dst)
    std::memmove(dst, src, sizeof(double) * static_cast<size_t>(n));
}

void Zero(double* dst, int n) { std::memset(dst, 0, sizeof(double) * static_cast<size_t>(n)); }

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

// How much of the input history a new path hears before it plays: a FIR path everything its output still depends
// on (its latency and kernel, through the resamplers); a zero-latency path enough for its bands to settle on the
// signal (the resamplers' part is far shorter).
int64_t PrimingFrames(const CProcessingPath& path)
{
  const CProcessingPath::Spec& spec = path.GetSpec();
  const int64_t resamplers = 2 * static_cast<int64_t>(path.GetOversampler().GetCurrentLatency()) + 2 * spec.maxBlock;
  if (path.IsFIR())
    return (path.GetFIRLatency() + path.GetKernelLength()) / spec.factor + resamplers;
  constexpr double kBandWarmUpSeconds = 1.0;
  return static_cast<int64_t>(kBandWarmUpSeconds * spec.hostRate) + resamplers;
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
      mDisplayBands[p][b] = std::make_unique<CBandFilter>();

  mPreviewFilter.shape = 0.5;
  mPreviewFilter.frequency = 10.0;
  mPreviewFilter.gain = 0.0;
  mPreviewFilter.active = false;
  mPreviewFilter.Clear();

  // The delay lines come with RecalcAll, which makes them for every rate.
  mHistory.Allocate(kInputHistoryFrames);

  RecalcAll();
}

void Korlin4::RecalcAll()
{
  ScopedLock lock(mProcessLock);
  const double cachedRate = mCachedSampleRate;
  const double fs = cachedRate > 0.0 ? cachedRate : 44100.0;
  const int workFrames = std::max(mCachedBlockSize, 1);

  // A path of the new rate and block size, and the buffers, made before anything the audio thread uses is
  // replaced: the engine is held only for the exchange.
  mWorker.ReservePath(); // nothing built for the old rate is taken after this
  std::unique_ptr<CProcessingPath> path;
  {
    // The settings first: mProcessLock is never taken while the builder's lock is held.
    PathSnapshot snapshot = TakePathSnapshot(mWorker.GetNewestPathRequest());
    snapshot.spec.hostRate = fs;
    snapshot.spec.maxBlock = workFrames;
    std::lock_guard<std::mutex> builderLock(mKernelBuildLock);
    // Not primed: the input heard so far was at the old rate, and it is forgotten below.
    path = BuildPath(snapshot, mKernelBuilder, false);
  }
  // Work buffers at the host rate: the dry input, the meters' delayed input, the old path's output in a switch.
  std::vector<double> workStore(static_cast<size_t>(workFrames) * kNumWorkBuffers, 0.0);
  // Silent delay lines and the meters' storage for the new rate, made here too: the exchange only swaps them in.
  std::array<DelayLine, 3> delayLines;
  for (DelayLine& line : delayLines)
    line.Allocate(kLatencyDelayCapacity);
  std::vector<double> meterRings[2] = {mMeterL.RingFor(fs), mMeterR.RingFor(fs)};

  for (int b = 0; b < kNumBands; ++b)
    DesignDisplayBand(b);

  // What played or faded in belongs to the old rate: freed after the exchange, outside the engine's lock, with the
  // buffers it replaced (in the locals above).
  std::unique_ptr<CProcessingPath> oldPaths[3];
  {
    ScopedLock engine(mEngineLock);
    mHistory.Clear();
    mWorkFrames = workFrames;
    mWorkStore.swap(workStore);
    for (int c = 0; c < kNumWorkBuffers; ++c)
      mWorkBuffers[c] = mWorkStore.data() + static_cast<size_t>(c) * static_cast<size_t>(mWorkFrames);

    mMeterTick = false;
    mLedTick = false;
    mMeterTickSamples = MeterTickPeriodSamples(mMeterTickPeriod, fs);
    mLedTickSamples = mMeterTickSamples;
    mMeterTickCounter = 0;
    mLedTickCounter = 0;

    mMeterL.SetMode(static_cast<EMeterMode>(mMainMeterMode), fs, meterRings[0]);
    mMeterR.SetMode(static_cast<EMeterMode>(mMainMeterMode), fs, meterRings[1]);
    mAppliedMeterMode = mMainMeterMode;
    SetupClipHold(mClipHold[0], fs);
    SetupClipHold(mClipHold[1], fs);

    // A built path that could not be allocated leaves silence.
    oldPaths[0] = std::move(mIncoming);
    oldPaths[1] = std::move(mRetiring);
    oldPaths[2] = std::move(mPath);
    mPath = std::move(path);
    mProcessedSinceReset = false;
    mMissedFrames.store(0, std::memory_order_relaxed);
    mSwitchFadePos = 0;
    mSwitchFadeLength = std::max(1, static_cast<int>(std::lround(kSwitchFadeSeconds * fs)));
    mDelayLines.swap(delayLines);
    FollowPathLatency();
    mLoudnessMatch.Setup(static_cast<ELoudnessMatchMode>(mKOVALiteMode), mTotalLatency, fs,
                         CLoudnessMatch::kDefaultLimitDb);
    // A mode that clears the frozen gain leaves it at 0 dB; off keeps the stored gain.
    if (mKOVALiteMode == kLoudnessMatchOff)
      mLoudnessMatch.SetFrozenGainDb(mKOVALiteGain);
    mLoudnessSetupApplied = mLoudnessSetupSerial;
    SyncAudioMirrors();
    mBlockControls = TakeControls();
  }
}

void Korlin4::FollowPathLatency() noexcept
{
  mTotalLatency = CalcTotalLatency();
  mPDCLatency = mTotalLatency;
  const CProcessingPath* path = mIncoming ? mIncoming.get() : mPath.get();
  mPlayingFactor.store(path ? path->GetSpec().factor : 1, std::memory_order_relaxed);
  for (DelayLine& line : mDelayLines)
    line.SetLength(std::min(line.GetCapacity(), mTotalLatency));
  // The comparison lines up input and output by the latency; the matching goes on across a switch.
  mLoudnessMatch.SetLatency(mTotalLatency);
}

int Korlin4::CalcTotalLatency() const noexcept
{
  const CProcessingPath* path = mIncoming ? mIncoming.get() : mPath.get();
  return path ? path->GetLatency() : 0;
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
      report = mPDCLatency != GetLatency();
    }
    mNumInputChannels = NInChannels();
    mNumOutputChannels = NOutChannels();
  }
  // Edits the worker has not delivered yet are built here, so that the first block after the reset plays them.
  bool stale = false;
  {
    ScopedLock lock(mEngineLock);
    stale = mPath && mPath->IsFIR() && mPath->GetKernelSerial() != mWorker.GetNewestKernelRequest();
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
  mAudio.filterMode = mFilterMode;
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

BandDesignSettings Korlin4::BandDesignOf(int b) const
{
  return BandDesignSettings{mBandType[b], mBandFreq[b], mBandGain[b], mBandQ[b], mBandSlope[b]};
}

void Korlin4::DesignProcessingBand(int b)
{
  ScopedLock lock(mProcessLock);
  // The paths belong to the audio thread: it designs them from the settings at its next block.
  ++mBandDesignSerial[b];
}

void Korlin4::BringDesignsUpToDate(CProcessingPath& path) noexcept
{
  for (int b = 0; b < kNumBands; ++b)
    if (path.mDesignSerials[b] != mBandDesignSerial[b])
    {
      path.DesignBand(b, BandDesignOf(b), false);
      path.mDesignSerials[b] = mBandDesignSerial[b];
    }
}

void Korlin4::RequestLoudnessSetup()
{
  ScopedLock lock(mProcessLock);
  if (mKOVALiteMode != kLoudnessMatchOff)
    mLoudnessMatch.SetFrozenGainDb(0.0);
  ++mLoudnessSetupSerial;
}

void Korlin4::ApplyPendingSettings() noexcept
{
  for (CProcessingPath* path : {mPath.get(), mIncoming.get()})
    if (path)
      BringDesignsUpToDate(*path);
  const double fs = mCachedSampleRate;
  if (mAppliedMeterMode != mMainMeterMode)
  {
    // At the rate the meters were set up for by the last reset: nothing is allocated.
    mMeterL.SetMode(static_cast<EMeterMode>(mMainMeterMode), fs);
    mMeterR.SetMode(static_cast<EMeterMode>(mMainMeterMode), fs);
    mAppliedMeterMode = mMainMeterMode;
  }
  if (mLoudnessSetupApplied != mLoudnessSetupSerial)
  {
    // The frozen gain is the requester's (RequestLoudnessSetup cleared it where the mode asks for that).
    const double frozenDb = mLoudnessMatch.GetFrozenGainDb();
    mLoudnessMatch.Setup(static_cast<ELoudnessMatchMode>(mKOVALiteMode), mTotalLatency, fs,
                         CLoudnessMatch::kDefaultLimitDb);
    mLoudnessMatch.SetFrozenGainDb(frozenDb);
    mLoudnessSetupApplied = mLoudnessSetupSerial;
  }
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

void Korlin4::DesignPendingDisplayBands()
{
  ScopedLock lock(mProcessLock);
  for (int b = 0; b < kNumBands && mPendingDisplayDesigns; ++b)
    if (mPendingDisplayDesigns & (1u << b))
    {
      mPendingDisplayDesigns &= ~(1u << b);
      DesignDisplayBand(b);
    }
}

PathControls Korlin4::TakeControls() const noexcept
{
  PathControls c;
  TakeAtomicControls(c);
  c.preview = mPreviewFilter.active.load(std::memory_order_relaxed);
  c.previewSerial = mPreviewFilter.designSerial;
  c.previewShape = mPreviewFilter.shape;
  c.previewFreqHz = mPreviewFilter.frequency;
  c.previewGainDb = mPreviewFilter.gain;
  return c;
}

void Korlin4::TakeAtomicControls(PathControls& c) const noexcept
{
  c.bypass = mAudio.filterBypass.load(std::memory_order_relaxed) == 1 || GetBypassed();
  bool anySolo = false;
  for (int j = 0; j < kNumBands; ++j)
    anySolo |= mAudio.solo[j].load(std::memory_order_relaxed) != 0;
  for (int j = 0; j < kNumBands; ++j)
  {
    c.on[j] = mAudio.active[j].load(std::memory_order_relaxed) > 0 &&
              (!anySolo || mAudio.solo[j].load(std::memory_order_relaxed) > 0);
    c.chMode[j] = mAudio.chMode[j].load(std::memory_order_relaxed);
  }
  c.simpleBandLoop = mSimpleBandLoop;
}

// ---------------------------------------------------------------------------------------------------------------
// Processing paths and their switches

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

Korlin4::PathSnapshot Korlin4::TakePathSnapshot(uint64_t pathSerial) const
{
  ScopedLock lock(mProcessLock);
  PathSnapshot s;
  s.spec.hostRate = mCachedSampleRate > 0.0 ? mCachedSampleRate.load() : 44100.0;
  s.spec.maxBlock = std::max(mWorkFrames, 1);
  s.spec.factor = std::clamp(OSFactorFromMode(mOSMode), 1, kMaxOSFactor);
  s.spec.filterMode = mFilterMode >= 0 && mFilterMode < kNumFilterModes ? mFilterMode : kZeroLatency;
  for (int b = 0; b < kNumBands; ++b)
    s.bands[b] = BandDesignOf(b);
  s.designSerials = mBandDesignSerial;
  s.firBands = SnapshotBands();
  s.pathSerial = pathSerial;
  s.kernelSerial = mWorker.GetNewestKernelRequest();
  s.controls = TakeControls();
  return s;
}

void Korlin4::RenderKernels(CFirKernelBuilder& builder, const FirBandSet& bands, int mode, int factor,
                            double hostRate, PathKernels& out)
{
  out.valid = false;
  if (mode <= kZeroLatency || mode >= kNumFilterModes)
    return;
  const int N = FirKernelLength(mode, factor);
  const bool linear = mode >= kLinearPhaseEco;
  std::vector<double> kernels[kNumFirKernels];
  double* ptrs[kNumFirKernels];
  for (int k = 0; k < kNumFirKernels; ++k)
  {
    kernels[k].assign(static_cast<size_t>(N), 0.0);
    ptrs[k] = kernels[k].data();
  }
  builder.Render(bands, hostRate * factor, N, linear, ptrs);
  for (int e = 0; e < 2; ++e)
    // A failed allocation leaves the kernels empty: the path then keeps the ones it plays.
    if (!out.kernels[e].Prepare(ptrs[2 * e], ptrs[2 * e + 1], N))
      return;
  out.mode = mode;
  out.factor = factor;
  out.N = N;
  out.linearPhase = linear;
  out.valid = true;
}

std::unique_ptr<CProcessingPath> Korlin4::BuildPath(const PathSnapshot& snapshot, CFirKernelBuilder& builder,
                                                    bool prime)
{
  auto path = std::make_unique<CProcessingPath>();
  if (!path->Configure(snapshot.spec))
    return nullptr;
  path->mRequestSerial = snapshot.pathSerial;
  if (path->IsFIR())
  {
    PathKernels kernels;
    RenderKernels(builder, snapshot.firBands, snapshot.spec.filterMode, snapshot.spec.factor, snapshot.spec.hostRate,
                  kernels);
    kernels.serial = snapshot.kernelSerial;
    path->InstallKernels(kernels, true);
  }
  else
    for (int b = 0; b < kNumBands; ++b)
      path->DesignBand(b, snapshot.bands[b], false);
  path->mDesignSerials = snapshot.designSerials;
  path->Reset(snapshot.controls);
  if (!prime)
    return path;
  // It starts listening where the history reaches back to what its output still depends on.
  const int64_t written = mHistory.GetWritten();
  const int64_t from = std::max(written - PrimingFrames(*path), mHistory.GetOldestReadable());
  path->mPrimedTo = from;
  path->Prime(mHistory, from, written, snapshot.controls);
  path->mPrimedTo = written;
  return path;
}

std::unique_ptr<CProcessingPath> Korlin4::BuildPathOnWorker()
{
  const PathSnapshot snapshot = TakePathSnapshot(mWorker.GetNewestPathRequest());
  return BuildPath(snapshot, mWorkerKernelBuilder);
}

bool Korlin4::CatchUpPath(CProcessingPath& path)
{
  PathControls controls;
  {
    ScopedLock lock(mProcessLock);
    controls = TakeControls();
  }
  const int64_t written = mHistory.GetWritten();
  if (!path.Prime(mHistory, path.mPrimedTo, written, controls))
    return false;
  path.mPrimedTo = written;
  return true;
}

void Korlin4::BuildKernelsOnWorker(PathKernels& out)
{
  FirBandSet bands;
  int mode = 0, factor = 1;
  double rate = 0.0;
  {
    ScopedLock lock(mProcessLock);
    bands = SnapshotBands();
    mode = mFilterMode;
    factor = std::clamp(OSFactorFromMode(mOSMode), 1, kMaxOSFactor);
    rate = mCachedSampleRate;
    out.serial = mWorker.GetNewestKernelRequest();
  }
  RenderKernels(mWorkerKernelBuilder, bands, mode, factor, rate, out);
}

void Korlin4::StartWorker()
{
  // A thread is never created on the audio thread, nor on a host's thread while the host processes (a pool thread of
  // its audio graph): there the next idle tick starts it.
  if (OnAudioThread() || (GetProcessingActive() && !OnUIThread()))
    mWorkerWanted = true;
  else
    mWorker.Start();
}

bool Korlin4::BuildsAtOnce() const noexcept
{
  return GetRenderingOffline() || (!GetProcessingActive() && !OnAudioThread());
}

void Korlin4::RequestSwitch()
{
  ScopedLock lock(mProcessLock);
  if (mRecallDepth.load() > 0)
  {
    mSwitchAfterRecall = true;
    return;
  }
  mSwitchAfterRecall = false;
  if (!BuildsAtOnce())
  {
    // The audio path plays the old mode until the new path is ready, then fades over to it.
    mWorker.RequestPath();
    StartWorker();
    return;
  }
  const PathSnapshot snapshot = TakePathSnapshot(mWorker.ReservePath());
  std::unique_ptr<CProcessingPath> path;
  {
    std::lock_guard<std::mutex> builderLock(mKernelBuildLock);
    path = BuildPath(snapshot, mKernelBuilder);
  }
  if (!path)
    return;
  ScopedLock engine(mEngineLock);
  // An offline render may have gone on while it was built: it hears what it missed before it plays.
  const int64_t written = mHistory.GetWritten();
  if (path->mPrimedTo < written && path->Prime(mHistory, path->mPrimedTo, written, TakeControls()))
    path->mPrimedTo = written;
  StartPlaying(std::move(path));
}

void Korlin4::StartPlaying(std::unique_ptr<CProcessingPath> path) noexcept
{
  // Brought up to date with what changed while it was built.
  BringDesignsUpToDate(*path);
  ++mPathsStarted;
  if (!mProcessedSinceReset || !mPath)
  {
    Retire(mPath);
    mPath = std::move(path);
  }
  else
  {
    // A switch during a switch (only where switches build at once): the newest path fades in over whichever of the
    // two was louder, so the output steps by at most half their difference.
    if (mIncoming)
    {
      if (SwitchFadeWeight(mSwitchFadePos) >= 0.5)
      {
        Retire(mPath);
        mPath = std::move(mIncoming);
      }
      else
        Retire(mIncoming);
    }
    mIncoming = std::move(path);
    mSwitchFadePos = 0;
  }
  FollowPathLatency();
  // Kernels built for settings newer than the path's are on their way (or asked for now).
  if (const CProcessingPath* playing = mIncoming ? mIncoming.get() : mPath.get();
      playing->IsFIR() && playing->GetKernelSerial() < mWorker.GetNewestKernelRequest() && !GetRenderingOffline())
    mWorker.RequestKernels();
}

void Korlin4::Retire(std::unique_ptr<CProcessingPath>& path) noexcept
{
  if (!path)
    return;
  // Where nobody waits for audio the calling thread may free it; the audio thread hands it to the worker.
  if (BuildsAtOnce())
    path.reset();
  else if (!mWorker.Dispose(path) && !mRetiring)
    mRetiring = std::move(path);
  else
    path.reset(); // never in practice: the worker empties its queue whenever anything is handed back
}

void Korlin4::ServeWorkerResults() noexcept
{
  mWorker.Dispose(mRetiring);
  mWorker.Dispose(mKernelsToReturn);
  const CProcessingPath* newest = mIncoming ? mIncoming.get() : mPath.get();
  if (GetRenderingOffline() && newest)
  {
    // A render that went offline while the worker built something plays it from now on, built here: offline
    // nobody waits, and the render must not depend on the worker's timing.
    if (newest->mRequestSerial < mWorker.GetNewestPathRequest())
      RequestSwitch();
    else if (newest->IsFIR() && newest->GetKernelSerial() < mWorker.GetNewestKernelRequest())
      MakeFIRCurrent();
    return;
  }
  if (!mIncoming)
  {
    // The worker's share of the catch-up leaves a block or two; more waits for the worker.
    const int64_t maxLag = std::max<int64_t>(256, 2 * static_cast<int64_t>(mWorkFrames));
    if (std::unique_ptr<CProcessingPath> path = mWorker.TakePath(maxLag))
    {
      PathControls controls = TakeControls();
      const int64_t written = mHistory.GetWritten();
      if (path->Prime(mHistory, path->mPrimedTo, written, controls))
      {
        path->mPrimedTo = written;
        StartPlaying(std::move(path));
      }
      else
      {
        // The input it still had to hear is gone (never within the lag allowed): built again.
        Retire(path);
        mWorker.RequestPath();
      }
    }
  }
  if (!mKernelsToReturn)
    if (std::unique_ptr<PathKernels> kernels = mWorker.TakeKernels())
    {
      // Installed, the object holds the old kernels; either way it goes back to be freed. Kernels for a mode that
      // is not playing (a switch on its way) are dropped: the switched-to path asks for its own when it starts.
      CProcessingPath* playing = mIncoming ? mIncoming.get() : mPath.get();
      if (playing && kernels->serial > playing->GetKernelSerial())
        playing->InstallKernels(*kernels, false);
      if (!mWorker.Dispose(kernels))
        mKernelsToReturn = std::move(kernels);
    }
}

void Korlin4::MakeFIRCurrent()
{
  PathKernels kernels;
  FirBandSet bands;
  int mode = 0, factor = 1;
  double rate = 0.0;
  {
    ScopedLock lock(mProcessLock);
    ScopedLock engine(mEngineLock);
    const CProcessingPath* newest = mIncoming ? mIncoming.get() : mPath.get();
    if (!newest || !newest->IsFIR())
      return;
    bands = SnapshotBands();
    mode = newest->GetSpec().filterMode;
    factor = newest->GetSpec().factor;
    rate = mCachedSampleRate;
    kernels.serial = mWorker.ReserveKernels();
  }
  {
    std::lock_guard<std::mutex> builderLock(mKernelBuildLock);
    RenderKernels(mKernelBuilder, bands, mode, factor, rate, kernels);
  }
  ScopedLock lock(mProcessLock);
  ScopedLock engine(mEngineLock);
  for (CProcessingPath* path : {mIncoming.get(), mPath.get()})
    if (path && kernels.serial > path->GetKernelSerial() && path->InstallKernels(kernels, false))
      break; // the kernels object now holds the old ones, freed here on leaving
}

void Korlin4::RequestFIRRebuild()
{
  if (mRecallDepth.load() > 0)
    return;
  if (mFilterMode <= kZeroLatency || mFilterMode >= kNumFilterModes)
    return;
  if (BuildsAtOnce())
    return MakeFIRCurrent();
  mWorker.RequestKernels();
  StartWorker();
}

double Korlin4::SwitchFadeWeight(int pos) const noexcept
{
  if (pos >= mSwitchFadeLength)
    return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(pos + 1) /
                              static_cast<double>(mSwitchFadeLength + 1));
}

// ---------------------------------------------------------------------------------------------------------------
// Block processing

void Korlin4::ProcessBlock(double** inputs, double** outputs, int nFrames) noexcept
{
  auto silence = [&]
  {
    for (int c = 0; c < 2; ++c)
      if (outputs && outputs[c] && nFrames > 0)
        Zero(outputs[c], nFrames);
  };
  // Offline nobody waits for audio: the block takes the locks in their order, as any thread does. In real time the
  // audio thread never waits. Without the engine the block is silence: something replaces the engine or a part of
  // it, which happens where no audio is expected (a reset, or a change before the host says processing starts, if
  // its first block comes early), and the frames missed are run through the engine by the next block that has it.
  // Without the parameters it plays with the settings it has, and what changed meanwhile reaches it at a later
  // block.
  std::unique_lock<CriticalSection> params(mProcessLock, std::defer_lock);
  std::unique_lock<CriticalSection> engine(mEngineLock, std::defer_lock);
  if (GetRenderingOffline())
  {
    params.lock();
    engine.lock();
  }
  else if (engine.try_lock())
    params.try_lock();
  if (!engine.owns_lock())
  {
    if (nFrames > 0)
      mMissedFrames.fetch_add(nFrames, std::memory_order_relaxed);
    return silence();
  }
  if (params.owns_lock())
  {
    ServeWorkerResults();
    ApplyPendingSettings();
    mBlockControls = TakeControls();
    // Everything the block reads from here on is the engine's own or atomic: edits need not wait for it.
    params.unlock();
  }
  else
    TakeAtomicControls(mBlockControls);
  if (GetHost() == 2 && mPDCLatency != GetLatency())
    SetLatency(mPDCLatency);
  if (nFrames <= 0 || !inputs || !outputs)
    return;
  const int numIn = std::clamp(NChannelsConnected(kInput), 0, 2);
  const int numOut = std::clamp(NChannelsConnected(kOutput), 1, 2);
  if (numIn == 0 || mWorkFrames <= 0 || !mPath)
    return silence();
  mProcessedSinceReset = true;
  CatchUpMissedFrames(numIn, numOut);
  // Never more than the buffers were sized for.
  for (int pos = 0; pos < nFrames; pos += mWorkFrames)
  {
    const int n = std::min(nFrames - pos, mWorkFrames);
    double* in[2] = {inputs[0] + pos, inputs[numIn >= 2 ? 1 : 0] + pos};
    double* out[2] = {outputs[0] + pos, outputs[numOut >= 2 ? 1 : 0] + pos};
    ProcessChunk(in, out, n, numIn, numOut);
  }
}

void Korlin4::CatchUpMissedFrames(int numIn, int numOut) noexcept
{
  // Silence in, the output thrown away: the silence the host heard for those frames already stands in for it.
  int64_t missed = mMissedFrames.exchange(0, std::memory_order_relaxed);
  double* silence[2] = {mWorkBuffers[7], mWorkBuffers[7]};
  double* discarded[2] = {mWorkBuffers[8], mWorkBuffers[9]};
  while (missed > 0)
  {
    const int n = static_cast<int>(std::min<int64_t>(missed, mWorkFrames));
    ProcessChunk(silence, discarded, n, numIn, numOut);
    missed -= n;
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
  mDelayLines[0].ProcessBlock(dryL, meterInL, n);
  mDelayLines[1].ProcessBlock(dryR, meterInR, n);

  // With two inputs and two outputs the paths are left and right; otherwise both read the first input and the
  // second path's result is stored.
  const bool stereo = numIn >= 2 && numOut >= 2;
  const double* pathIn[2] = {dryL, stereo ? dryR : dryL};
  mHistory.Append(pathIn[0], pathIn[1], n);
  const PathControls& controls = mBlockControls;
  double* pathOut[2] = {out[0], numOut >= 2 ? out[1] : mWorkBuffers[6]};
  if (mIncoming)
  {
    // A switch: the old path fades out while the new one, which has heard the same input, fades in.
    double* oldOut[2] = {mWorkBuffers[4], mWorkBuffers[5]};
    mPath->Process(pathIn, oldOut, n, controls);
    mIncoming->Process(pathIn, pathOut, n, controls);
    for (int i = 0; i < n; ++i)
    {
      const double w = SwitchFadeWeight(mSwitchFadePos + i);
      pathOut[0][i] = w * pathOut[0][i] + (1.0 - w) * oldOut[0][i];
      pathOut[1][i] = w * pathOut[1][i] + (1.0 - w) * oldOut[1][i];
    }
    mSwitchFadePos += n;
    if (mSwitchFadePos >= mSwitchFadeLength)
    {
      Retire(mPath);
      mPath = std::move(mIncoming);
      mSwitchFadePos = 0;
    }
  }
  else
    mPath->Process(pathIn, pathOut, n, controls);
  if (!stereo)
    Copy(pathOut[1], out[0], n);
  if (numOut >= 2 && !stereo)
    Copy(out[0], out[1], n);

  if (mAudio.phase.load(std::memory_order_relaxed))
    for (int c = 0; c < numOut; ++c)
      for (int i = 0; i < n; ++i)
        out[c][i] = -out[c][i];

  const bool mono = std::min(numIn, numOut) < 2;
  mLoudnessMatch.ProcessBlock(dryL, mono ? nullptr : dryR, out[0], mono ? nullptr : out[1], n);

  HandOffSpectrum(out, n, numIn, numOut);

  const double gainDb = mAudio.outputGain.load(std::memory_order_relaxed);
  double k = gainDb > -144.0 ? std::pow(10.0, gainDb / 20.0) : 0.0;
  if (controls.preview)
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
    const double pre = mDelayLines[2].Process(Mix(mode, preA[i], preB[i]));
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
  // A switch asked for on the audio thread needs the worker, which is never started there.
  if (mWorkerWanted.exchange(false))
    mWorker.Start();
  DesignPendingDisplayBands();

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

  // Nothing shows the analyser while the editor's window is hidden: its packets go unanalysed.
  while (mSpectrumQueue.Pop(mSpectrumRxPacket))
    if (EditorReady() && ui->WindowShown())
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
  DesignPendingDisplayBands();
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
