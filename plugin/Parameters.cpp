/*
 * Sets the plug-in's member defaults and registers every host parameter with its name, range,
 * display texts and group. InitParams passes each member's current value as that parameter's
 * default, so InitMemberDefaults has to run before it for the values set there to become the
 * defaults. Each band gets its own parameter group, named from its one-based number. The fixed GUI
 * scale choice is kept outside the host parameters, in the extra-parameter list.
 */
#include <cmath>
#include <memory>

#include "plugin/Korlin4.h"

namespace
{
// One default type per band, from the lowest band to the highest: a low cut, a low shelf, peaks in
// between, then a high shelf and a high cut. InitMemberDefaults copies these into mBandType.
constexpr int kBandTypeDefaults[kNumBands] = {kBandLowCutA, kBandLowShelfA, kBandPeakA, kBandPeakA,
                                              kBandPeakA,   kBandPeakA,     kBandPeakA, kBandPeakA,
                                              kBandPeakA,   kBandPeakA,     kBandHighShelfA, kBandHighCutA};
// Default frequencies in Hz, rising with the band index: band 1 starts at 30 Hz and the last at
// 18000 Hz. All of them lie inside the 10 to 48000 Hz range that InitParams gives the frequency
// parameters.
constexpr double kBandFreqDefaults[kNumBands] = {30.0,   50.0,   80.0,   100.0,  250.0,   500.0,
                                                 1000.0, 2000.0, 4000.0, 8000.0, 14000.0, 18000.0};
// The band Q default is exactly the square root of 0.5, the Butterworth Q.
const double kDefaultQ = std::sqrt(0.5);

// Shared display list of the two-state switches: index 0 shows "off" and index 1 shows "on". This
// is why the matching members default to 0 or 1.
const std::initializer_list<const char*> kOffOn = {"off", "on"};
} // namespace

// Enum members hold an index into the display list that InitParams gives them. The other members
// hold plain values in the units of their parameter.
void Korlin4::InitMemberDefaults()
{
  mOSMode = kOSOff;
  mFilterMode = kZeroLatency;
  mFilterBypass = 0;
  mHold = 0;
  mPhase = 0;
  mMainMeterMode = kMeterPeak;
  mMainMeterChannelMode = kMeterInOut;
  mKOVALiteMode = kLoudnessMatchOff;
  mOutputGain = 0.0;

  // Every band starts inactive, with 0 dB gain, slope index 0 (the " 6 dB" entry), the channel
  // mode All and the Butterworth Q.
  for (int b = 0; b < kNumBands; ++b)
  {
    mBandActive[b] = 0;
    mBandType[b] = kBandTypeDefaults[b];
    mBandChMode[b] = kChannelAll;
    mBandSlope[b] = 0;
    mBandGain[b] = 0.0;
    mBandFreq[b] = kBandFreqDefaults[b];
    mBandQ[b] = kDefaultQ;
    mBandSolo[b] = 0;
  }

  // Analyzer and editor display settings; each value lies inside the range InitParams gives it,
  // e.g. FScale 100 is the top of 1 to 100.
  mFScale = 100.0;
  mFOffset = 30.0;
  mGScale = 73.0;
  mGOffset = 0.0;
  mDBOffset = 0.0;
  mAnalyzerSlope = 0.0;
  mRefAGV = 0.0;
  // 3000 ms lies below 9999, the value that the speed parameter shows as "AVG".
  mAnalyzerSpeed = 3000.0;
  mEQScale = 25.0;
  mLinkEQ = 1;
  mAnalyzerMode = kChannelAll;
  mPreFilterSpectrum = 1;
  mPostFilterSpectrum = 1;
  mShowReference = 0;
  mShowAnalyzerGrid = 1;
  mShowAddEQCurves = 1;
  mShowMusicalNote = 0;
  mEQCheatSheet = 0;
  mLargeScope = 0;
  mShowCurveAll = 1;
  mShowCurveLeft = 0;
  mShowCurveRight = 0;
  mShowCurveMid = 0;
  mShowCurveSide = 0;
  mSpectrumCurveType = 1;
  mShowOnlySelectedCurve = 0;
  mShowMax = 0;
  mHiResAnalyzer = 0;
  mFrequencyTracking = 0;
  mSpectrogramModeInplace = 0;
  mPredictivePostSpectrum = 0;
  mDeltaPostReferenceSpectrum = 0;
  mResetSpectrum = 0;
  mShowEQInfo = 1;
  mShowSpectrogram = 0;
  // Index 3 of the colour set list, shown as "Vulcan".
  mSpectrogramColorSet = 3;
  mSpectrogramColorInverted = 0;
  mSpectrogramOrientation = 0;
  mSpectrogramFrequencyScale = 0;
  mSpectrogramLegend = 1;
  mOnlineUpdateCheck = 1;
  mKOVALiteGain = 0.0;
  mAnalyzerUpdateSpeed = 2;
  mShowFilterResponse = 1;
  // Index 6 of the current filter list is shown as "7", because entry b is labelled b + 1. It is
  // the band whose default frequency is 1000 Hz.
  mSelectedBand = 6;
  mAnalyzerResolution = 0;
}

void Korlin4::InitParams()
{
  // This flag keeps host automation off the GUI scale, size, tooltip and update check parameters.
  constexpr int kNoAutomation = IParam::kFlagCannotAutomate;

  // Editor scale from 0.5 to 3.0 in steps of 0.01. Width and height run from the editor's default
  // size up to its maximum.
  GetParam(kGUIScale)->InitDouble("GUI Scale", mGUIScale, 0.5, 3.0, 0.01, "", kNoAutomation, "GUI");
  GetParam(kGUIWidth)->InitInt("GUI Width", mGUIWidth, kEditorWidth, kEditorMaxWidth, "", kNoAutomation, "GUI");
  GetParam(kGUIHeight)->InitInt("GUI Height", mGUIHeight, kEditorHeight, kEditorMaxHeight, "", kNoAutomation, "GUI");
  GetParam(kToggleTooltips)->InitEnum("Toggle Tooltips", mToggleTooltips, kOffOn, "", kNoAutomation, "GUI");
  // OSFactorFromMode gives 1 << mode for modes 0 to 8, so the entries at index 1 and 2 stand for
  // factors 2 and 4.
  GetParam(kos_mode)->InitEnum("OS Mode", mOSMode, {"Off", "2x", "4x"}, "", 0, "Processing");
  // Seven entries: index 0 is zero latency, followed by three minimum phase and three linear phase
  // qualities. CProcessingPath treats modes from kLinearPhaseEco up as linear phase, and
  // CalcTotalLatency adds FIR latency only for modes above 0.
  GetParam(kFilterMode)
    ->InitEnum("Filter Mode", mFilterMode,
               {"Zero Latency", "MinimumPhase Eco", "MinimumPhase High", "MinimumPhase Max", "LinearPhase Eco",
                "LinearPhase High", "LinearPhase Max"},
               "", 0, "Processing");
  GetParam(kFilterBypass)->InitEnum("Filter Bypass", mFilterBypass, kOffOn, "", 0, "Processing");
  GetParam(kHold)->InitEnum("Hold", mHold, kOffOn, "", 0, "Analyzer");
  GetParam(kPhase)->InitEnum("Phase", mPhase, {"Normal", "Invert"}, "", 0, "Processing");
  GetParam(kMainMeterMode)
    ->InitEnum("Main Meter Mode", mMainMeterMode, {"Peak", "RMS", "EBU ML", "EBU SL", "VU"}, "", 0, "Meter");
  GetParam(kMainMeterChannelMode)
    ->InitEnum("Main Meter Channel Mode", mMainMeterChannelMode,
               {"In/Out", "In L/R", "Out L/R", "In M/S", "Out M/S", "Off"}, "", 0, "Meter");
  GetParam(kKOVALiteMode)
    ->InitEnum("KO-VA Lite Mode", mKOVALiteMode, {"KO-VA Lite off", "KO-VA Lite fast", "KO-VA Lite slow"}, "", 0,
               "Processing");
  // Output gain runs from -48 dB to +48 dB in 0.1 dB steps.
  GetParam(kOutputGain)->InitGain("Output Gain", mOutputGain, -48.0, 48.0, 0.1, 0, "Processing");

  // These two strings are reused for each band's names, and every SetFormatted is limited to 32
  // bytes, enough for a name such as "Active 12".
  WDL_String name, group;
  for (int b = 0; b < kNumBands; ++b)
  {
    // Names count bands from 1: b = 0 gives the group "Band 1" and the parameter "Active 1".
    const int n = b + 1;
    group.SetFormatted(32, "Band %d", n);
    // g points into group's buffer, which stays unchanged for all of this band's parameters until
    // the next band reformats it.
    const char* g = group.Get();
    name.SetFormatted(32, "Active %d", n);
    GetParam(BandParamIdx(b, kFilter_Active))->InitEnum(name.Get(), mBandActive[b], kOffOn, "", 0, g);
    name.SetFormatted(32, "Type %d", n);
    IParam* type = GetParam(BandParamIdx(b, kFilter_Type));
    // The type list is sized by kNumBandTypes, then labelled entry by entry from kBandTypeNames.
    type->InitEnum(name.Get(), mBandType[b], kNumBandTypes, "", 0, g);
    for (int t = 0; t < kNumBandTypes; ++t)
      type->SetDisplayText(t, kBandTypeNames[t]);
    name.SetFormatted(32, "ChMode %d", n);
    GetParam(BandParamIdx(b, kFilter_Source))
      ->InitEnum(name.Get(), mBandChMode[b], {"All", "Left", "Right", "Mid", "Side"}, "", 0, g);
    name.SetFormatted(32, "Slope %d", n);
    // Sixteen entries in 6 dB steps: index s shows (s + 1) × 6 dB, so index 3 shows 24 dB and
    // index 15 shows 96 dB.
    GetParam(BandParamIdx(b, kFilter_Slope))
      ->InitEnum(name.Get(), mBandSlope[b],
                 {" 6 dB", "12 dB", "18 dB", "24 dB", "30 dB", "36 dB", "42 dB", "48 dB", "54 dB", "60 dB", "66 dB",
                  "72 dB", "78 dB", "84 dB", "90 dB", "96 dB"},
                 "", 0, g);
    name.SetFormatted(32, "Gain %d", n);
    // Band gain spans ±48 dB in 0.01 dB steps, ten times finer than the output gain's 0.1 dB.
    GetParam(BandParamIdx(b, kFilter_Gain))->InitGain(name.Get(), mBandGain[b], -48.0, 48.0, 0.01, 0, g);
    name.SetFormatted(32, "Freq %d", n);
    GetParam(BandParamIdx(b, kFilter_Freq))->InitFrequency(name.Get(), mBandFreq[b], 10.0, 48000.0, 0.001, 0, g);
    name.SetFormatted(32, "Q %d", n);
    // With an exponential shape, equal control travel multiplies Q by equal factors across the
    // range 0.01 to 100.
    GetParam(BandParamIdx(b, kFilter_Q))
      ->InitDouble(name.Get(), mBandQ[b], 0.01, 100.0, 0.001, "", 0, g, IParam::kShapeExponential);
    name.SetFormatted(32, "Solo %d", n);
    // Solo alone among the band parameters carries kFlagMeta.
    GetParam(BandParamIdx(b, kFilter_Solo))->InitEnum(name.Get(), mBandSolo[b], kOffOn, "", IParam::kFlagMeta, g);
  }

  const char* analyzer = "Analyzer";
  GetParam(kFScale)->InitPercentage("FScale", mFScale, 1.0, 100.0, 0, analyzer);
  GetParam(kFOffset)->InitPercentage("FOffset", mFOffset, 0.0, 100.0, 0, analyzer);
  GetParam(kGScale)->InitPercentage("GScale", mGScale, 1.0, 100.0, 0, analyzer);
  GetParam(kDBOffset)->InitGain("DBOffset", mDBOffset, -60.0, 60.0, 0.1, 0, analyzer);
  GetParam(kAnalyzerSlope)->InitGain("Slope", mAnalyzerSlope, -9.0, 9.0, 0.1, 0, analyzer);
  GetParam(kLinkEQ)->InitEnum("Link EQ", mLinkEQ, kOffOn, "", 0, analyzer);
  GetParam(kEQScale)->InitPercentage("EQ Scale", mEQScale, 1.0, 100.0, 0, analyzer);
  // Speed is in ms. The top value 9999 shows "AVG" instead of a number, and the default of 3000
  // lies below it.
  IParam* speed = GetParam(kAnalyzerSpeed);
  speed->InitDouble("Analyzer Speed", mAnalyzerSpeed, 0.0, 9999.0, 1.0, "ms", 0, analyzer);
  speed->SetDisplayText(9999.0, "AVG");
  GetParam(kAnalyzerMode)
    ->InitEnum("Analyzer Mode", mAnalyzerMode, {"All", "Left", "Right", "Mid", "Side"}, "", 0, analyzer);
  GetParam(kPreFilterSpectrum)->InitEnum("Pre Filter Spectrum", mPreFilterSpectrum, kOffOn, "", 0, analyzer);
  GetParam(kPostFilterSpectrum)->InitEnum("Post Filter Spectrum", mPostFilterSpectrum, kOffOn, "", 0, analyzer);
  GetParam(kShowReference)->InitEnum("Show Reference", mShowReference, kOffOn, "", 0, analyzer);
  GetParam(kRefAGV)->InitGain("Ref AGV", mRefAGV, -60.0, 60.0, 0.1, 0, analyzer);
  GetParam(kShowAnalyzerGrid)->InitEnum("Show Analyzer Grid", mShowAnalyzerGrid, kOffOn, "", 0, analyzer);
  GetParam(kShowAddEQCurves)->InitEnum("Show Add EQ Curves", mShowAddEQCurves, kOffOn, "", 0, analyzer);
  GetParam(kShowMusicalNote)->InitEnum("Show Musical Note", mShowMusicalNote, kOffOn, "", 0, analyzer);
  GetParam(kEQCheatSheet)
    ->InitEnum("EQ Cheat Sheet", mEQCheatSheet,
               {"Off", "Piano Keys", "General 1", "General 2", "Octaves", "Vocal", "Bass Guitar", "Electric Guitar",
                "Acoustic Guitar", "Piano", "Strings", "Drums:Bass Drum", "Drums:Snare", "Drums:Tom",
                "Drums:HiHat Cymbals"},
               "", 0, analyzer);
  GetParam(kLargeScope)->InitEnum("Large Scope", mLargeScope, kOffOn, "", 0, analyzer);
  GetParam(kShowCurveAll)->InitEnum("Show Curve All", mShowCurveAll, kOffOn, "", 0, analyzer);
  GetParam(kShowCurveLeft)->InitEnum("Show Curve Left", mShowCurveLeft, kOffOn, "", 0, analyzer);
  GetParam(kShowCurveRight)->InitEnum("Show Curve Right", mShowCurveRight, kOffOn, "", 0, analyzer);
  GetParam(kShowCurveMid)->InitEnum("Show Curve Mid", mShowCurveMid, kOffOn, "", 0, analyzer);
  GetParam(kShowCurveSide)->InitEnum("Show Curve Side", mShowCurveSide, kOffOn, "", 0, analyzer);
  GetParam(kSpectrumCurveType)
    ->InitEnum("Spectrum Curve Type", mSpectrumCurveType,
               {"Smoothed", "ISO Smoothed", "Raw Data", "ISO Bar 1/6", "ISO Bar 1/12", "ISO Bar 1/24", "ISO Bar 1/36",
                "ISO Bar 1/48"},
               "", 0, analyzer);
  GetParam(kShowOnlySelectedCurve)
    ->InitEnum("Show only selected curve", mShowOnlySelectedCurve, kOffOn, "", 0, analyzer);
  GetParam(kShowMax)->InitEnum("Show Max", mShowMax, kOffOn, "", 0, analyzer);
  GetParam(kHiResAnalyzer)->InitEnum("HiRes Analyzer", mHiResAnalyzer, kOffOn, "", 0, analyzer);
  GetParam(kFrequencyTracking)
    ->InitEnum("Frequency Tracking", mFrequencyTracking, {"Off", "Pre Filter", "Post Filter"}, "", 0, analyzer);
  GetParam(kSpectrogramModeInplace)
    ->InitEnum("Spectrogram Mode Inplace", mSpectrogramModeInplace, {"Off", "Standard", "Heat map"}, "", 0, analyzer);
  GetParam(kPredictivePostSpectrum)
    ->InitEnum("Predictive Post Spectrum", mPredictivePostSpectrum, kOffOn, "", 0, analyzer);
  GetParam(kDeltaPostReferenceSpectrum)
    ->InitEnum("Delta Post/Reference Spectrum", mDeltaPostReferenceSpectrum, kOffOn, "", 0, analyzer);
  GetParam(kResetSpectrum)->InitEnum("Reset Spectrum", mResetSpectrum, kOffOn, "", 0, analyzer);
  GetParam(kShowEQInfo)->InitEnum("Show EQ Info", mShowEQInfo, kOffOn, "", 0, analyzer);
  GetParam(kShowSpectrogram)->InitEnum("Show Spectrogram", mShowSpectrogram, kOffOn, "", 0, analyzer);
  GetParam(kSpectrogramColorSet)
    ->InitEnum("Spectrogram Color Set", mSpectrogramColorSet,
               {"Black White", "Blue", "Green", "Vulcan", "Plasma", "Accent", "Nature"}, "", 0, analyzer);
  GetParam(kSpectrogramColorInverted)
    ->InitEnum("Spectrogram Color Inverted", mSpectrogramColorInverted, kOffOn, "", 0, analyzer);
  GetParam(kSpectrogramOrientation)
    ->InitEnum("Spectrogram Orientation", mSpectrogramOrientation, {"Horizontal", "Vertical"}, "", 0, analyzer);
  GetParam(kSpectrogramFrequencyScale)
    ->InitEnum("Spectrogram Frequency Scale", mSpectrogramFrequencyScale, {"Linear", "Log10", "Mel", "Bark", "ERB"},
               "", 0, analyzer);
  GetParam(kSpectrogramLegend)->InitEnum("Spectrogram Legend", mSpectrogramLegend, kOffOn, "", 0, analyzer);
  // Uses its own {"Off", "On"} list and no automation, like the GUI parameters, and sits in the
  // GUI group.
  GetParam(kOnlineUpdateCheck)
    ->InitEnum("Online Update Check", mOnlineUpdateCheck, {"Off", "On"}, "", kNoAutomation, "GUI");
  // Unlike the other gains, this is a plain double with a "dB" unit and a ±12 range, in its own
  // "KOVA" group.
  GetParam(kKOVALiteGain)->InitDouble("KOVALiteGain", mKOVALiteGain, -12.0, 12.0, 0.1, "dB", 0, "KOVA");
  GetParam(kGOffset)->InitPercentage("GOffset", mGOffset, 0.0, 100.0, 0, analyzer);
  GetParam(kAnalyzerUpdateSpeed)
    ->InitEnum("Analyzer Update Speed", mAnalyzerUpdateSpeed, {"Very Fast", "Fast", "Medium", "Slow", "Very Slow", "AVG"},
               "", 0, analyzer);
  GetParam(kShowFilterResponse)->InitEnum("Show Filter Response", mShowFilterResponse, kOffOn, "", 0, analyzer);
  // One entry per band, labelled "1" up to the band count.
  IParam* current = GetParam(kCurrentFilterNr);
  current->InitEnum("Current filter nr", mSelectedBand, kNumBands, "", 0, analyzer);
  for (int b = 0; b < kNumBands; ++b)
  {
    // An 8-byte limit is enough for a band number.
    name.SetFormatted(8, "%d", b + 1);
    current->SetDisplayText(b, name.Get());
  }
  GetParam(kAnalyzerResolution)
    ->InitEnum("Analyzer resolution", mAnalyzerResolution, {"low", "medium", "high", "ultra"}, "", 0, analyzer);

  // Not a host parameter: only the plug-in menu and its action use it; presets and state do not carry it.
  auto fixedScale = std::make_unique<IParam>();
  // The default index 2 shows "100%". Entry i shows 50 + 25 × i percent, so the last entry, 10,
  // shows 300%.
  fixedScale->InitEnum("Fixed GUI Scale", 2,
                       {"50%", "75%", "100%", "125%", "150%", "175%", "200%", "225%", "250%", "275%", "300%"}, "", 0,
                       "");
  mExtraParamBase = kFixedGUIScaleParam;
  // Add receives the raw pointer while the unique_ptr still owns it, and release comes only after
  // Add returns. If anything before that point throws, the parameter is still freed; after it, the
  // list holds the only pointer.
  mExtraParams.Add(fixedScale.get());
  fixedScale.release();
}
