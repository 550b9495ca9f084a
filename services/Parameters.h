#pragma once

// Host parameter indices, band parameter offsets, UI action codes and the enumerations that parameter values
// carry. Hosts store automation and state by these indices: never renumber.

// Host parameters 0..154.
enum EParams
{
  kGUIScale = 0,
  kGUIWidth,
  kGUIHeight,
  kToggleTooltips,
  kos_mode,
  kFilterMode,
  kFilterBypass,
  kHold,
  kPhase,
  kMainMeterMode,
  kMainMeterChannelMode,
  kKOVALiteMode,
  kOutputGain,
  kFirstBandParam = 13, // twelve blocks of FILTER_PARAM, band b at kFirstBandParam + FILTER_PARAM * b
  kFScale = 109,
  kFOffset,
  kGScale,
  kDBOffset,
  kAnalyzerSlope,
  kLinkEQ,
  kEQScale,
  kAnalyzerSpeed,
  kAnalyzerMode,
  kPreFilterSpectrum,
  kPostFilterSpectrum,
  kShowReference,
  kRefAGV,
  kShowAnalyzerGrid,
  kShowAddEQCurves,
  kShowMusicalNote,
  kEQCheatSheet,
  kLargeScope,
  kShowCurveAll,
  kShowCurveLeft,
  kShowCurveRight,
  kShowCurveMid,
  kShowCurveSide,
  kSpectrumCurveType,
  kShowOnlySelectedCurve,
  kShowMax,
  kHiResAnalyzer,
  kFrequencyTracking,
  kSpectrogramModeInplace,
  kPredictivePostSpectrum,
  kDeltaPostReferenceSpectrum,
  kResetSpectrum,
  kShowEQInfo,
  kShowSpectrogram,
  kSpectrogramColorSet,
  kSpectrogramColorInverted,
  kSpectrogramOrientation,
  kSpectrogramFrequencyScale,
  kSpectrogramLegend,
  kOnlineUpdateCheck,
  kKOVALiteGain,
  kGOffset,
  kAnalyzerUpdateSpeed,
  kShowFilterResponse,
  kCurrentFilterNr,
  kAnalyzerResolution,
  kNumParams
};
static_assert(kAnalyzerResolution == 154 && kNumParams == 155);

// Offsets inside a band's block of parameters.
enum EBandParam
{
  kFilter_Active = 0,
  kFilter_Type,
  kFilter_Source, // "ChMode"
  kFilter_Slope,
  kFilter_Gain,
  kFilter_Freq,
  kFilter_Q,
  kFilter_Solo,
  FILTER_PARAM
};

constexpr int kNumBands = 12;
constexpr int kLastBandParam = kFirstBandParam + FILTER_PARAM * kNumBands - 1; // 108
static_assert(kLastBandParam == 108 && kFScale == kLastBandParam + 1);

// Parameter index of field k of band b (0..11).
constexpr int BandParamIdx(int band, int field) { return kFirstBandParam + FILTER_PARAM * band + field; }
constexpr bool IsBandParam(int paramIdx) { return paramIdx >= kFirstBandParam && paramIdx <= kLastBandParam; }
// Band (0..11) and field of a band parameter index.
constexpr int BandOfParam(int paramIdx) { return (paramIdx - kFirstBandParam) / FILTER_PARAM; }
constexpr int FieldOfParam(int paramIdx) { return (paramIdx - kFirstBandParam) % FILTER_PARAM; }

// Codes that menus and controls send through OnParamChange (source kUI, offset -1); never host parameters.
enum EUIAction
{
  kAboutAction = 156,
  kCheckUpdateAction = 157,
  kExportPresetTextAction = 159,
  kLoadPresetAction = 162,
  kSavePresetAction = 163,
  kSaveDefaultPresetAction = 164,
  kRescanUserPresetsAction = 165,
  kClearUndoAction = 166,
  kResetMeter1Action = 169,
  kResetMeter2Action = 170,
  kSaveReferenceAction = 171,
  kLoadReferenceAction = 172,
  kSpectrumControlAction = 173,
  kResetAnalyzerViewAction = 174,
  kGUISizeChangedAction = 180,
  kResetGUISizeAction = 181,
  kGUIScaleChangedAction = 182,
  kResetGUIScaleAction = 183,
  kSetMinGUIScaleAction = 184,
  kFreezeLoudnessGainAction = 185,
  kUndoAction = 186,
  kRedoAction = 187,
  kFixedGUIScaleParam = 188, // the extra, non-host parameter "Fixed GUI Scale"
};

// The sixteen band filter types; "A -" analog-matched, "D -" digital (bilinear) designs.
enum EBandType
{
  kBandPeakA = 0,
  kBandLowCutA,
  kBandHighCutA,
  kBandLowShelfA,
  kBandHighShelfA,
  kBandTiltShelfA,
  kBandFlatTiltA,
  kBandBandPassA,
  kBandNotchA,
  kBandPeakD,
  kBandLowCutD,
  kBandHighCutD,
  kBandLowShelfD,
  kBandHighShelfD,
  kBandTiltShelfD,
  kBandBandPassD,
  kNumBandTypes
};
static_assert(kNumBandTypes == 16);

// Channel routing of a band and of the analyser.
enum EChannelMode
{
  kChannelAll = 0,
  kChannelLeft,
  kChannelRight,
  kChannelMid,
  kChannelSide,
  kNumChannelModes
};

enum EFilterMode
{
  kZeroLatency = 0,
  kMinimumPhaseEco,
  kMinimumPhaseHigh,
  kMinimumPhaseMax,
  kLinearPhaseEco,
  kLinearPhaseHigh,
  kLinearPhaseMax,
  kNumFilterModes
};

// Oversampling: the factor is 2 to the power of the value.
enum EOSMode
{
  kOSOff = 0,
  kOS2x,
  kOS4x,
  kNumOSModes
};

// A fixed type: any int that arrives is a value of it, so the range check where it enters is defined.
enum EMeterMode : int
{
  kMeterPeak = 0,
  kMeterRMS,
  kMeterEBUML,
  kMeterEBUSL,
  kMeterVU,
  kNumMeterModes
};

// What the left and right meters show.
enum EMeterChannelMode
{
  kMeterInOut = 0,
  kMeterInLR,
  kMeterOutLR,
  kMeterInMS,
  kMeterOutMS,
  kMeterOff,
  kNumMeterChannelModes
};

// Loudness match: off applies the stored (frozen) gain of kKOVALiteGain.
// A fixed type: any int that arrives is a value of it, so the range check where it enters is defined.
enum ELoudnessMatchMode : int
{
  kLoudnessMatchOff = 0,
  kLoudnessMatchFast,
  kLoudnessMatchSlow,
  kNumLoudnessMatchModes
};

// Display texts of the band types, indexed by EBandType.
inline constexpr const char* kBandTypeNames[kNumBandTypes] = {
  "A - Peak",      "A - Low Cut",    "A - High Cut",   "A - Low Shelf", "A - High Shelf", "A - Tilt Shelf",
  "A - Flat Tilt", "A - Band Pass",  "A - Notch",      "D - Peak",      "D - Low Cut",    "D - High Cut",
  "D - Low Shelf", "D - High Shelf", "D - Tilt Shelf", "D - Band Pass"};
