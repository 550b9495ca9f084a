#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/iplug/IPlugQueue.h"
#include "platform/iplug/IPlugWrapperBase.h"
#include "platform/iplug/WDL_PtrList.h"
#include "platform/iplug/WDL_String.h"
#include "platform/os/CriticalSection.h"
#include "plugin/BandFilter.h"
#include "plugin/Config.h"
#include "plugin/EngineTypes.h"
#include "plugin/FirKernel.h"
#include "plugin/EngineWorker.h"
#include "plugin/InputHistory.h"
#include "plugin/LevelMeter.h"
#include "plugin/LoudnessMatch.h"
#include "plugin/Oversampler.h"
#include "plugin/ProcessingPath.h"
#include "services/Parameters.h"
#include "plugin/BandEdits.h"
#include "plugin/SpectrumPacket.h"
#include "services/AboutBox.h"
#include "services/MessageBox.h"
#include "services/UndoRedo.h"
#include "services/IMPlugPaths.h"
#include "services/PresetStore.h"
#include "services/ReferenceCapture.h"

struct KorlinEditorState;

// The plug-in: one object per instance a host creates. It owns the parameter mirrors the audio and display code
// read, the audio engine and the requests the UI thread carries out.
class Korlin4 : public IPlugWrapperBase, public IPlugProcessor, public CMUndoRedo, public ICMessageBox,
                public IMPlugPaths
{
public:
  // Host's thread, under the module's factory lock (MakePlug).
  explicit Korlin4(const InstanceInfo& info);
  ~Korlin4() override;

  // The end of each mouse gesture in the editor closes the current undo step and ends the host edits that the
  // gesture began with BeginParamEditInGesture. UI thread.
  void OnUIGestureEnd() override;
  // Tells the host that an edit of paramIdx begins, once per mouse gesture: for the parameters a gesture really
  // changes that no control of the press is bound to (the spectrum display's band drags). UI thread.
  void BeginParamEditInGesture(int paramIdx);
  // An editor edit of a host parameter outside the undo exclusion list becomes an undo step. UI thread.
  void RecordEditorUndoStep(int paramIdx);
  // Undo, redo (shift: clear instead) and clear; false for any other action code. UI thread.
  bool HandleUndoAction(int action, bool shift = false);
  // The about box, the version-check page and a deferred message, each when requested. UI thread (OnIdle).
  void ServeIdleRequests();
  // Band edit actions of the spectrum display and the band menu, on band (0-11; any other band does nothing). Each
  // sets parameters without OnParamChange, updates the band mirrors and records its undo steps: the wheel and drag
  // edits one for a parameter they changed, the commands below the steps they name (a step for a parameter that
  // kept its value changes nothing when undone); the caller re-designs what the result names. Non-finite steps
  // change nothing. UI thread.
  // Active toggled: one step.
  void ToggleSelectedBandActive(int band, BandEditResult& result);
  void StepSelectedBandChMode(int band, double wheelDelta, BandEditResult& result);
  int StepSelectedBandSlope(int band, double wheelDelta, BandEditResult& result);
  // Freq moved by dragDecades (a tenth when fine); returns the Freq index, or -1 when it did not change. The
  // caller records the step (one step with the gain for a diagonal drag).
  int StepSelectedBandFreq(int band, double dragDecades, bool fine, BandEditResult& result);
  // Gain moved down by dragDb (a tenth when fine), or Q in dB for types without gain; returns the changed index or
  // -1. The caller records the step.
  int StepSelectedBandGain(int band, double dragDb, bool fine, BandEditResult& result);
  // The parameter a vertical drag of band changes: its Gain, its Q for types without gain, -1 for none.
  int GainStepParamIdx(int band) const;
  void StepSelectedBandQ(int band, double wheelDelta, bool fine, BandEditResult& result);
  // Every band of a gain type gets the negated gain: one step per such band.
  void InvertAllBandGains(BandEditResult& result);
  // Moves the band out of the way (Freq to its maximum) and switches it off: two steps, Freq then Active.
  void RemoveSelectedBand(int band, BandEditResult& result);
  // Type, ChMode, Slope, Freq, Gain and Q back to their defaults; Active and Solo stay. No undo step.
  void ResetSelectedBand(int band, BandEditResult& result);
  // The spectrum display's side of the editor, reached through the editor's link (plugin/EditorLink.h). Each does
  // nothing unless an editor is linked in, built and its spectrum control is in place. UI thread.
  // Copies the display mirrors (view, analyser, curve and spectrogram settings, selected band) into the control,
  // and shows the selected band in the band strip.
  void SyncSpectrumControl();
  // Chooses the per-channel EQ curves the display shows for band (0-11), or for the current settings (-1).
  void UpdateShownCurves(int band);
  // After an edit of a band's Freq, Gain or Q: when the edit came from the editor control under the pointer (or
  // editedParamIdx is -1) and the band is off, sets *activeMirror and the Active parameter activeParamIdx to value
  // with an undo step of its own. Returns *activeMirror. UI thread.
  int AutoActivateBand(int editedParamIdx, int* activeMirror, int activeParamIdx, int value);

  // The editor's side of the plug-in, carried out by the editor's link where an editor is linked in (the plug-in
  // core names nothing of it); without one they do nothing. UI thread.
  // Builds the editor's controls on the first call for an editor object, later only re-positions them.
  void LayoutUI(IGraphics* pGraphics);
  // Idle work for the open editor: on a meter tick the meters and the undo and redo buttons, on an LED tick the
  // loudness-match LED.
  void UpdateControlsOnTick(bool meterTick, bool ledTick);

  // The editor's action codes (the editor's UIActions.cpp, with the band menu's commands and the audition filter).
  // Each fills the work flags the closing steps of OnParamChange act on; codes without a meaning do nothing.
  // UI thread.
  void HandleUIAction(int action, bool& redesignProcessing, bool& redesignDisplay, int& band);

  // What a parameter change or a reset asks of the editor. On the UI thread it runs at once; from any other thread
  // (automation, state restore, a reset on the audio thread) it is remembered and run by the next idle tick, so
  // that no other thread touches the editor's controls. Any thread; real-time safe when it defers.
  enum EEditorSync : unsigned
  {
    kSyncBandCtrls = 1u << 0,    // UpdateAllBandCtrlsForType
    kSyncShownCurves = 1u << 1,  // UpdateShownCurves(band)
    kSyncViewState = 1u << 2,    // UpdateGuiViewState
    kSyncTooltips = 1u << 3,     // the editor's tooltips from the mirror
    kSyncSpectrum = 1u << 4,     // SyncSpectrumControl
    kSyncResetAnalyzer = 1u << 5 // the display analyser's history and spectra cleared
  };
  void SyncEditor(unsigned what, int band = -1);
  // Runs what other threads asked for (OnIdle, editor open). UI thread.
  void RunDeferredEditorSync();
  // Sets a parameter without OnParamChange when it differs (the integer part for the int form, exactly for the
  // double form), then informs the host and the editor's controls: the caller has handled the change already.
  // Non-finite values are ignored. UI thread (host threads reach the controls through the delegate's queue).
  void SetIntParamIfChanged(int paramIdx, int value);
  void SetDoubleParamIfChanged(int paramIdx, double value);

  // Sets a parameter to value (constrained) without OnParamChange, informs host and editor and copies the value
  // into the band mirror; true when the value changed.
  bool SetBandParamIfChanged(int paramIdx, double value);

  // The maker's web host of the version-check and changelog pages; the settings may name another secure host.
  WDL_String mMakerWebHost{kDefaultMakerWebHost};

  // Host identification from the host's product name (LookUpHost) and the host's readable name. Any thread.
  int LookUpHostId(const char* hostName) const override;
  const char* GetHostDisplayText(int hostId) const override;

  // The extra, non-host parameter at index (kFixedGUIScaleParam and up), or null.
  IParam* GetExtraParam(int index) const;

  // Host state: the state container with every parameter and the reference spectrum (Korlin4State.cpp). Host or
  // UI thread. Reading changes nothing and returns -1 when the chunk is not a whole, valid container.
  bool SerializeState(IByteChunk& chunk) const override;
  int UnserializeState(const IByteChunk& chunk, int startPos) override;
  int StateEnd(const IByteChunk& chunk, int startPos) const override;
  // Captures the reference spectrum from an audio file (the editor's capture, and the host's); UI thread.
  bool CaptureReferenceFromFile(const char* path, WDL_String& message) override;
  // The factory presets as the host's programs; loading one changes only the parameters presets carry.
  int NHostPresets() const override { return mPresetStore.NFactoryPresets(); }
  const char* GetHostPresetName(int idx) const override { return mPresetStore.GetFactoryPresetName(idx); }
  // Clears the undo history when the preset loads (Korlin4State.cpp).
  bool LoadHostPreset(int idx) override;
  // A .qvs preset file, as the preset bar loads it (Korlin4State.cpp).
  bool LoadPresetFile(const char* path, WDL_String& reason) override;

  // The engine (Korlin4Engine.cpp, Korlin4Params.cpp).
  void ProcessBlock(double** inputs, double** outputs, int nFrames) noexcept override;
  void OnReset() override;
  void OnParamChange(int paramIdx, EParamSource source, int sampleOffset = -1) override;
  // A recall notifies every parameter; in the FIR modes the kernels of the recalled settings are then built once,
  // on the calling thread, so that the first block after it already plays them.
  void OnParamReset(EParamSource source) override;
  void OnIdle() override;
  void OnUIOpen() override;
  void OnUIClose() override;
  // The EQ response of the display bands in dB (see ResponseQueryFunc). UI thread.
  double GetEQResponse(SpectrumReponseCommand command, double freqHz, int channel, int band);
  // The display's EQ response query: the gain in dB at freqHz of one band (0-11) or of the bands on one channel
  // routing (band -1); freqHz < 0 refreshes the display bands' snapshots. The sample rate is not used. UI thread.
  static float ResponseQueryFunc(Korlin4* plug, SpectrumReponseCommand command, float freqHz, float sampleRate,
                                 int channel, int band);
  // Total latency in host samples of the path the output comes from (the one fading in during a switch). Under
  // mEngineLock.
  int CalcTotalLatency() const noexcept;
  // The oversampling factor of the path the output comes from (1, 2, 4), as the audio thread last published it.
  // Any thread.
  int GetProcessingFactor() const noexcept { return mPlayingFactor.load(std::memory_order_relaxed); }
  // The loudness match's set-up follows mKOVALiteMode at the audio thread's next block (its delay follows the
  // latency of what plays); a mode that clears the frozen gain clears it now. Under mProcessLock.
  void RequestLoudnessSetup();
  void ReportLatency(int samples);
  // Any thread: the meters' readings: left, right (linear, with the meter's offset gain) and the loudness match's
  // last gain in dB. Returns the count written (at most 3).
  int GetMeterReadings(double* values, int count) const override;

  // Engine cache (filled from the framework; OnReset keeps it current).
  std::atomic<double> mCachedSampleRate{0.0}; // the display and the analyser read it on the UI thread
  int mCachedBlockSize = 0;
  int mNumInputChannels = 0;
  int mNumOutputChannels = 0;
  int mTotalLatency = 0; // under mEngineLock; other threads read mPDCLatency

  // The framework's parameter lock: held by every parameter change with the mirrors it sets, by state and preset
  // loads for all their values at once, by OnReset, and by the audio thread at a block's start while it takes what
  // changed (designs, meter and loudness set-ups, worker results), so that the host's changes (on the audio thread
  // too), editor edits and loads are each one step for the other threads. Who may wait for it is said in
  // platform/iplug/ThreadRole.h; the audio thread only tries it: a block that finds it held plays with the settings
  // it has, and a host's change that finds it held is kept by the framework for the lock's next holder. Recursive: a
  // host may re-enter on a latency change from inside it.
  CriticalSection& mProcessLock = GetParamsLock();
  // The engine's own state: the paths, the input history, the delay lines, the meters, the loudness match, the work
  // buffers and the tick counters. Held by the audio thread for each block (it only tries: a block that finds it
  // held comes out silent) and by other threads only where nobody waits for audio (a reset; a switch or kernel build
  // made at once, offline or before processing starts) while they replace what plays. Taken after mProcessLock.
  mutable CriticalSection mEngineLock;

  // Request flags and refresh ticks.
  double mMeterRefreshRate = 60.0;
  std::atomic<bool> mAboutRequested{false};
  std::atomic<bool> mUpdateCheckRequested{false};
  std::atomic<bool> mMeterTick{false}; // set by the audio thread, cleared by OnIdle
  std::atomic<bool> mLedTick{false};
  double mMeterTickPeriod = 1000.0 / 60.0; // ms
  int mMeterTickSamples = 0;
  int mMeterTickCounter = 0;
  int mLedTickSamples = 0;
  int mLedTickCounter = 0;

  // Reference capture request: the load action marks an audio file chosen, the idle work loads it two ticks later.
  enum ECaptureState
  {
    kCaptureIdle = 0,
    kCaptureChosen = 7,
    kCaptureLoadNow = 8,
    kCaptureLoading = 9
  };
  int mCaptureState = kCaptureIdle;
  WDL_String mCaptureFile;
  int mCaptureIdleTicks = 0;

  WDL_String mCaptureMessage;

  // Editor geometry.
  std::atomic<bool> mPendingResize{false}; // set by the parameter handling on any thread, served by OnIdle
  // Written by the parameter handling on any thread, read by the idle tick's resize and the layout.
  std::atomic<double> mGUIScale{1.0};
  std::atomic<int> mGUIWidth{kEditorWidth};
  std::atomic<int> mGUIHeight{kEditorHeight};

  // Parameter mirrors: plain copies the audio and display code read. InitMemberDefaults writes them (except the
  // editor geometry and the tooltip switch, set above), InitParams takes the parameter defaults from them.
  int mToggleTooltips = 1;
  int mOSMode = kOSOff;
  int mFilterMode = kZeroLatency;
  int mFilterBypass = 0;
  int mHold = 0;
  int mPhase = 0;
  int mMainMeterMode = kMeterPeak;
  int mMainMeterChannelMode = kMeterInOut;
  int mKOVALiteMode = kLoudnessMatchOff;
  double mOutputGain = 0.0; // dB

  std::array<int, kNumBands> mBandActive{};
  std::array<int, kNumBands> mBandType{};
  std::array<int, kNumBands> mBandChMode{};
  std::array<double, kNumBands> mBandGain{}; // dB
  std::array<double, kNumBands> mBandFreq{}; // Hz
  std::array<double, kNumBands> mBandQ{};
  std::array<int, kNumBands> mBandSlope{};
  std::array<int, kNumBands> mBandSolo{};
  // The band settings as the open editor's spectrum display draws them: copies of the band mirrors that only the UI
  // thread touches, refreshed there under mProcessLock (each idle tick and after each change made on that thread),
  // so that the drawing never reads what another thread is writing.
  struct BandView
  {
    std::array<int, kNumBands> active{}, type{}, chMode{}, slope{}, solo{};
    std::array<double, kNumBands> gain{}, freq{}, q{};
  } mBandView;
  void RefreshBandView();

  double mFScale = 100.0; // %
  double mFOffset = 30.0; // %
  double mGScale = 73.0;  // %
  double mDBOffset = 0.0; // dB
  double mAnalyzerSlope = 0.0; // dB
  int mLinkEQ = 1;
  double mEQScale = 25.0; // %
  double mAnalyzerSpeed = 3000.0; // ms; 9999 = average
  int mAnalyzerMode = kChannelAll;
  int mPreFilterSpectrum = 1;
  int mPostFilterSpectrum = 1;
  int mShowReference = 0;
  double mRefAGV = 0.0; // dB
  int mShowAnalyzerGrid = 1;
  int mShowAddEQCurves = 1;
  int mShowMusicalNote = 0;
  int mEQCheatSheet = 0;
  int mLargeScope = 0;
  int mShowCurveAll = 1;
  int mShowCurveLeft = 0;
  int mShowCurveRight = 0;
  int mShowCurveMid = 0;
  int mShowCurveSide = 0;
  int mSpectrumCurveType = 1;
  int mShowOnlySelectedCurve = 0;
  int mShowMax = 0;
  int mHiResAnalyzer = 0;
  int mFrequencyTracking = 0;
  int mSpectrogramModeInplace = 0;
  int mPredictivePostSpectrum = 0;
  int mDeltaPostReferenceSpectrum = 0;
  int mResetSpectrum = 0;
  int mShowEQInfo = 1;
  int mShowSpectrogram = 0;
  int mSpectrogramColorSet = 3;
  int mSpectrogramColorInverted = 0;
  int mSpectrogramOrientation = 0;
  int mSpectrogramFrequencyScale = 0;
  int mSpectrogramLegend = 1;
  int mOnlineUpdateCheck = 1;
  double mKOVALiteGain = 0.0; // dB
  double mGOffset = 0.0;      // %
  int mAnalyzerUpdateSpeed = 2;
  int mShowFilterResponse = 1;
  int mSelectedBand = 6; // "Current filter nr", 0..11
  int mAnalyzerResolution = 0;

  // Reference spectrum: the 134-point grid, built once at construction; a rate or block-size change keeps it.
  CReferenceSpectrum mReference;
  // Factory and user presets (built at construction).
  PresetStore mPresetStore;

  // The extra parameter "Fixed GUI Scale", owned here; index i >= mExtraParamBase is entry i - mExtraParamBase.
  WDL_PtrList_DeleteOnDestroy<IParam> mExtraParams;
  int mExtraParamBase = -1;
  bool mEditorBuilt = false;
  // Control indices and re-position records of the editor (editor/EditorLayout.h).
  std::shared_ptr<KorlinEditorState> mEditorState;

  std::atomic<bool> mUIOpen{false};
  // Parameters whose host edit the current mouse gesture began (BeginParamEditInGesture). UI thread.
  std::vector<int> mGestureEditedParams;
  // EEditorSync bits waiting for the UI thread, and the band of a waiting UpdateShownCurves.
  std::atomic<unsigned> mEditorSyncPending{0};
  std::atomic<int> mShownCurvesBandPending{-1};

  // Audio engine. Everything the audio thread reads is either changed under mProcessLock or atomic.
  static constexpr int kMaxOSFactor = 4;
  static constexpr int kLatencyDelayCapacity = 262144; // above the largest latency, 3 x 16384 x 4 / 4 + resamplers
  static constexpr int kSpectrumQueueSlots = 5;
  // Input kept for priming a new path: the longest FIR path's latency and kernel, 4 x 16384 host samples, plus the
  // resamplers and room for the zero-latency bands' warm-up at the highest rates.
  static constexpr int kInputHistoryFrames = 262144;
  // A path switch: the old path's output fades out and the new one's in over this long (raised cosine).
  static constexpr double kSwitchFadeSeconds = 0.005;
  std::array<std::array<std::unique_ptr<CBandFilter>, kNumBands>, 2> mDisplayBands; // designed at 2 x fs
  // Changes (after the change) whenever GetEQResponse may answer differently: a display band designed anew, a
  // band's activity, channel or solo changed. The editor draws its EQ curves anew only then. Any thread reads.
  std::atomic<uint64_t> mDisplayRevision{0};
  // The audition filter's settings; every path runs sections of its own designed from them.
  PreviewFilter mPreviewFilter;
  std::array<DelayLine, 3> mDelayLines; // 0, 1: input meters; 2: analyser pre signal (all by the total latency)
  // Work buffers of mWorkFrames at the host rate: 0, 1 the dry input; 2, 3 the meters' delayed input; 4, 5 the old
  // path's output during a switch; 6 the second path channel of a mono output; 7 silence and 8, 9 the output
  // thrown away while the engine catches up with blocks it missed.
  static constexpr int kNumWorkBuffers = 10;
  std::vector<double> mWorkStore;
  double* mWorkBuffers[kNumWorkBuffers] = {};
  int mWorkFrames = 0;
  CLevelMeter mMeterL, mMeterR;
  HoldFollower mClipHold[2];
  CLoudnessMatch mLoudnessMatch;
  SpectrumPacket mSpectrumTxPacket;
  SpectrumPacket mSpectrumRxPacket;
  int mSpectrumFillPos = 0;
  IPlugQueue<SpectrumPacket> mSpectrumQueue{kSpectrumQueueSlots};
  std::atomic<int> mPDCLatency{0};
  std::atomic<int> mPlayingFactor{1}; // GetProcessingFactor

  // The processing paths, under mProcessLock. mPath plays; during a switch mIncoming fades in over it, and when the
  // fade ends it becomes mPath. A path is built for the requested mode and factor (mFilterMode, mOSMode) away from
  // the audio thread (mWorker) or, where nobody waits for audio (offline, or before the first block), at once.
  std::unique_ptr<CProcessingPath> mPath;
  std::unique_ptr<CProcessingPath> mIncoming;
  int mSwitchFadePos = 0;
  int mSwitchFadeLength = 1;
  uint64_t mPathsStarted = 0; // how many paths started playing since construction
  // What the audio thread let go of and the worker has not taken back yet (its hand-back queue was full).
  std::unique_ptr<CProcessingPath> mRetiring;
  std::unique_ptr<PathKernels> mKernelsToReturn;
  CInputHistory mHistory; // the paths' input at the host rate
  // Under mEngineLock: whether a block was processed since the last reset; before the first one a new path replaces
  // the old one at once, without a cross-fade.
  bool mProcessedSinceReset = false;
  // Frames of real-time blocks that found the engine held and played silence. The next block that has the engine
  // runs that much silence through it first: the output stays at the reported latency from the input, as if the
  // host had played silence there, rather than falling behind by the blocks missed.
  std::atomic<int64_t> mMissedFrames{0};
  // Under mProcessLock: counts the designs of each band's processing settings. A path remembers the count it was
  // designed with; the audio thread designs the playing paths anew where the counts differ, at a block's start.
  std::array<uint64_t, kNumBands> mBandDesignSerial{};
  // What the audio thread takes at a block's start (see ApplyPendingSettings): the meter mode the meters were set
  // up for, and the loudness set-up asked for (under mProcessLock) and the one made (under mEngineLock).
  int mAppliedMeterMode = -1;
  uint64_t mLoudnessSetupSerial = 0;
  uint64_t mLoudnessSetupApplied = 0;
  // Audio thread: the controls of the last block that could take them whole; a block that finds mProcessLock held
  // takes the atomic ones anew and keeps the audition filter's from here.
  PathControls mBlockControls;
  // Above 0 while a recall notifies its parameters: a switch or kernel build waits for its end, so it runs once.
  std::atomic<int> mRecallDepth{0};
  bool mSwitchAfterRecall = false; // under mProcessLock
  unsigned mPendingDisplayDesigns = 0; // bands whose display design waits for the UI thread (under mProcessLock)
  unsigned mRecallDesigns = 0;        // bands whose processing (bit b) and display designs wait for a recall's end
  unsigned mRecallDisplayDesigns = 0; // (under mProcessLock)
  std::atomic<bool> mWorkerWanted{false}; // a request came off the UI thread while processing ran
  CFirKernelBuilder mKernelBuilder;       // builds on the calling thread, under mKernelBuildLock
  std::mutex mKernelBuildLock;
  CFirKernelBuilder mWorkerKernelBuilder; // the worker's own
  // Declared after everything its hooks use, and stopped first thing in the destructor.
  CEngineWorker mWorker{CEngineWorker::Hooks{[this] { return BuildPathOnWorker(); },
                                             [this](CProcessingPath& path) { return CatchUpPath(path); },
                                             [this](int64_t primedTo) { return mHistory.GetWritten() - primedTo; },
                                             [this](PathKernels& out) { BuildKernelsOnWorker(out); }}};
  // What the audio thread reads of the parameters, mirrored once more as atomics so that automation from another
  // thread is never a data race.
  struct AudioMirrors
  {
    std::atomic<int> filterBypass{0}, hold{0}, phase{0}, analyzerMode{0}, meterChannelMode{0}, filterMode{0};
    std::atomic<double> outputGain{0.0};
    std::array<std::atomic<int>, kNumBands> active{}, chMode{}, solo{};
  } mAudio;
  // Test hook: run the bands per sample (the reference form) instead of band by band over the block.
  bool mSimpleBandLoop = false;

private:
  // Engine internals.
  void InitDSP();
  void RecalcAll();
  void CatchUpMissedFrames(int numIn, int numOut) noexcept;
  void ProcessChunk(double** inputs, double** outputs, int n, int numIn, int numOut) noexcept;
  void HandOffSpectrum(double** out, int n, int numIn, int numOut) noexcept;
  // Under mProcessLock: the band's settings changed; the audio thread designs the paths that play at its next
  // block (and a path built meanwhile when it starts playing).
  void DesignProcessingBand(int band);
  void DesignDisplayBand(int band);
  // The display designs that changes on the audio thread left for later (mPendingDisplayDesigns).
  void DesignPendingDisplayBands();
  FirBandSet SnapshotBands() const;
  BandDesignSettings BandDesignOf(int band) const;
  // What a block's processing reads of the parameters; the preview's settings under mProcessLock.
  PathControls TakeControls() const noexcept;
  // The atomic part of TakeControls: everything but the audition filter's settings, into c. Any thread.
  void TakeAtomicControls(PathControls& c) const noexcept;
  // Audio thread, under both locks, at a block's start: the playing paths' band designs, the meters' mode and the
  // loudness match's set-up follow what changed since the last block. Real-time safe.
  void ApplyPendingSettings() noexcept;
  // Under both locks: designs the bands whose settings changed since the path was designed. Real-time safe.
  void BringDesignsUpToDate(CProcessingPath& path) noexcept;

  // Everything a path is built from, taken in one step under mProcessLock.
  struct PathSnapshot
  {
    CProcessingPath::Spec spec;
    std::array<BandDesignSettings, kNumBands> bands{};
    std::array<uint64_t, kNumBands> designSerials{};
    FirBandSet firBands{};
    uint64_t pathSerial = 0;
    uint64_t kernelSerial = 0;
    PathControls controls;
  };
  PathSnapshot TakePathSnapshot(uint64_t pathSerial) const;
  // A path built from a snapshot and, when prime, primed with the input history, on the calling thread without
  // mProcessLock (builder is the kernel renderer that thread may use). Null when it could not be built.
  std::unique_ptr<CProcessingPath> BuildPath(const PathSnapshot& snapshot, CFirKernelBuilder& builder,
                                             bool prime = true);
  // FIR kernels of bands for a mode and factor at the host rate, transformed for a path.
  static void RenderKernels(CFirKernelBuilder& builder, const FirBandSet& bands, int mode, int factor,
                            double hostRate, PathKernels& out);
  // The worker's hooks (its thread).
  std::unique_ptr<CProcessingPath> BuildPathOnWorker();
  bool CatchUpPath(CProcessingPath& path);
  void BuildKernelsOnWorker(PathKernels& out);
  // Any thread: the worker is started from here where a thread may be made (the UI thread, or any but the audio
  // thread before processing starts), otherwise by the next idle tick.
  void StartWorker();
  // Where nobody waits for audio a switch or kernel build happens at once on the calling thread: offline, or before
  // processing starts (ThreadRole.h; a real-time process call marks the start before it applies its changes). Once it
  // has, every change goes to the worker, whichever thread it comes on, and the old path plays until the new one is
  // ready.
  bool BuildsAtOnce() const noexcept;

  // Under mProcessLock, after the mode or factor changed: a path for them is built at once or asked of the worker.
  void RequestSwitch();
  // Under both locks: a path caught up with the input starts playing: at once before the first block, otherwise
  // faded in over the playing one. Real-time safe.
  void StartPlaying(std::unique_ptr<CProcessingPath> path) noexcept;
  // Audio thread, at a block's start: takes what the worker finished (a path to fade in, kernels for the playing
  // path) and hands back what is no longer played. Real-time safe.
  void ServeWorkerResults() noexcept;
  void Retire(std::unique_ptr<CProcessingPath>& path) noexcept;
  // Under mEngineLock: the latency of the path the output comes from, with everything aligned to it (the meters'
  // and analyser's delay lines, the loudness match), published with its factor. Real-time safe.
  void FollowPathLatency() noexcept;
  // In the FIR modes, builds the kernels of the current settings on the calling thread and installs them.
  void MakeFIRCurrent();
  // After settings that change the kernels. Where a build happens at once (BuildsAtOnce) the kernels are built on
  // the calling thread, so an offline render plays every edit from its first sample; during a recall nothing happens
  // until its end; otherwise the worker builds them and the audio thread swaps them in when ready.
  void RequestFIRRebuild();
  // Weight of the new path at a position of the switch fade: a raised cosine from near 0 to near 1 (and 1 after the
  // fade); 1 - weight fades the old output out. Its step is at most pi / (2 (length + 1)) per sample.
  double SwitchFadeWeight(int pos) const noexcept;
  void SetLatencyDelayLines();
  // Loads a chosen audio file into the reference and shows the result. UI thread (OnIdle).
  void ServeCaptureRequest();
  void SyncAudioMirrors();
  // The closing steps of a change; designBand (when not -1) limits the band designs to the band whose settings
  // changed, while band is what the editor is told.
  void CloseParamChange(bool redesignProcessing, bool redesignDisplay, int band, int designBand = -1);
  void OnBandParamChange(int paramIdx, EParamSource source, bool& redesignProcessing, bool& redesignDisplay, int& band);
  void OnGlobalParamChange(int paramIdx, EParamSource source, bool& redesignProcessing, bool& redesignDisplay);
  void SetParamIfChanged(int paramIdx, double value);
  bool EditorReady() const;

  // Writes the parameter mirrors' initial values.
  void InitMemberDefaults();
  // Defines every host parameter from the mirrors, then the extra parameter.
  void InitParams();
};

// The factory of every module: constructs one Korlin4 under a process-wide lock. Null when construction failed;
// never throws. Any thread.
Korlin4* MakePlug(const InstanceInfo& info) noexcept;
