#pragma once
// The plug-in's answers to the editor's action codes and the pure rules they rest on. UI thread only.

#include <string>

class Korlin4;
struct IMouseMod;

// The editor's action codes (Korlin4::HandleUIAction reaches this through the editor's link). Each fills the work
// flags the closing steps of OnParamChange act on; codes without a meaning do nothing.
void HandleEditorAction(Korlin4& plug, int action, bool& redesignProcessing, bool& redesignDisplay, int& band);
// Carries out the band menu's command for the band it was opened for: the parameters it sets and the undo steps it
// records are those of the command (no step for Reset and Solo, two for Move Out, one per band of a gain type for
// Invert Gain All, one for every other command that applies, also when it chose the value already set).
void ApplyBandMenuCommand(Korlin4& plug, bool& audioRedesign, bool& displayRedesign, int& band);
// Starts the audition filter at the spectrum display's click point (at most 30 dB, 22 kHz): designed under
// mProcessLock, then switched on.
void StartAuditionFilter(Korlin4& plug, bool& changed);

// The extension of a chosen file: the text from the last '.' to the end, only when that dot comes after the last
// folder separator ('/' or '\'); otherwise empty. Case is kept: callers compare byte for byte.
std::string FileExtensionAfterLastSeparator(const std::string& path);

// The "Fixed GUI Scale" entry v as a draw scale: v 0 is minScale, 1..9 are 0.75 .. 2.75 in steps of 0.25, 10 is
// maxScale, anything else defaultScale.
double FixedGUIScaleForEntry(int v, double minScale, double maxScale, double defaultScale);

// What the spectrum display's report asks for: the first matching row of the gesture table.
enum class ESpectrumGesture
{
  kNone,
  kSelectBand,       // press on a band: it becomes the selected band
  kAudition,         // Alt press or Alt drag on the empty plot: the audition filter at the pointer
  kShowCurvesForAll, // press away from the plot's handles with mNoBandHit clear
  kBandMenu,         // right press on a band: the band menu's command
  kResetBand,        // Ctrl double-click
  kToggleBand,       // plain double-click
  kDragGain,         // Ctrl drag
  kDragFreq,         // Alt drag
  kDragGainFreq,     // plain drag
  kWheelQFine,       // Shift wheel
  kWheelChMode,      // Ctrl wheel
  kWheelSlope,       // Alt wheel
  kWheelQ,           // plain wheel
  kAuditionOff,      // release
};

// The report flags of the spectrum display as the plug-in reads them back.
struct SpectrumReport
{
  bool down = false, dblClick = false, drag = false, wheel = false, up = false;
  bool noBandHit = false;
  int hoverBand = -1;
};

// The gesture table: rows tested in order, the first match decides. A release report is a release whatever the
// press left set; a press report without L or R (hover reports that follow a press) skips the press rows.
ESpectrumGesture ChooseSpectrumGesture(const SpectrumReport& report, const IMouseMod& mod);
