#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "platform/iplug/IPlugWrapperBase.h"
#include "platform/iplug/WDL_PtrList.h"
#include "platform/iplug/WDL_String.h"
#include "platform/os/CriticalSection.h"
#include "plugin/Config.h"
#include "plugin/Parameters.h"
#include "services/UndoRedo.h"
#include "services/ReferenceCapture.h"

// The plug-in: one object per instance a host creates. It owns the parameter mirrors the audio and display code
// read, the audio engine and the requests the UI thread carries out.
class Korlin4 : public IPlugWrapperBase, public IPlugProcessor, public CMUndoRedo
{
public:
  // Host's thread, under the module's factory lock (MakePlug).
  explicit Korlin4(const InstanceInfo& info);
  ~Korlin4() override;

  // The end of each mouse gesture in the editor closes the current undo step. UI thread.
  void OnUIGestureEnd() override { OnUndoGestureEnd(); }

  // Host identification from the host's product name (LookUpHost) and the host's readable name. Any thread.
  int LookUpHostId(const char* hostName) const override;
  const char* GetHostDisplayText(int hostId) const override;

  // The extra, non-host parameter at index (kFixedGUIScaleParam and up), or null.
  IParam* GetExtraParam(int index) const;

  // Host state: the state container with every parameter and the reference spectrum (Korlin4State.cpp). Host or
  // UI thread. Reading changes nothing and returns -1 when the chunk is not a whole, valid container.
  bool SerializeState(IByteChunk& chunk) const override;
  int UnserializeState(const IByteChunk& chunk, int startPos) override;

  // Engine cache (filled from the framework; OnReset keeps it current).
  double mCachedSampleRate = 0.0;
  int mCachedBlockSize = 0;
  int mNumInputChannels = 0;
  int mNumOutputChannels = 0;
  int mTotalLatency = 0;

  // Held by ProcessBlock for a whole block, by OnReset, and by OnParamChange while it switches oversampling or the
  // filter mode. Recursive: a host may re-enter on a latency change from inside it. Declared first among the engine
  // members so that it outlives them.
  CriticalSection mProcessLock;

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

  // Reference capture request.
  int mCaptureState = 0;
  WDL_String mCaptureFile;
  int mCaptureIdleTicks = 0;

  double mBypassFadeCoef = 0.0;
  double mBypassFade = 0.0;

  WDL_String mCaptureMessage;

  // FIR filter modes.
  static constexpr int kNumFIRWork = 4;
  static constexpr int kInitialFIRLength = 2048;
  std::array<std::unique_ptr<double[]>, kNumFIRWork> mFIRWork;
  int mFIRWorkLength = kInitialFIRLength;
  bool mFIRKernelsBuilt = false;
  int mDelayCapacity = 131072;
  int mFIRLength = kInitialFIRLength;
  int mFIRLatency = 0;
  int mIIRLatency = 0;

  // Editor geometry.
  bool mPendingResize = false;
  double mGUIScale = 1.0;
  int mGUIWidth = kEditorWidth;
  int mGUIHeight = kEditorHeight;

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

  // The extra parameter "Fixed GUI Scale", owned here; index i >= mExtraParamBase is entry i - mExtraParamBase.
  WDL_PtrList<IParam> mExtraParams;
  int mExtraParamBase = -1;
  bool mEditorBuilt = false;

  std::atomic<bool> mUIOpen{false};

private:
  // Writes the parameter mirrors' initial values.
  void InitMemberDefaults();
  // Defines every host parameter from the mirrors, then the extra parameter.
  void InitParams();
};

// The factory of every module: constructs one Korlin4 under a process-wide lock. Null when construction failed;
// never throws. Any thread.
Korlin4* MakePlug(const InstanceInfo& info) noexcept;
