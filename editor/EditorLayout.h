#pragma once
// The editor's layout: control tags and index slots, the re-position records that let controls follow the
// editor's right and bottom edges, the compact and large views, and the entry the layout callback runs.
// UI thread only.

#include <array>
#include <vector>

#include "platform/igraphics/IGraphicsStructs.h"

class IGraphics;
class IControl;
class Korlin4;

// Tags given when attaching; every other control has the tag -1.
enum ECtrlTags
{
  kCtrlTagPluginMenu = 1,
  kCtrlTagPresetMenu = 3,
  kCtrlTagOptionMenu = 5,
  kCtrlTagSpectrum = 6,
};

// Slots of mCtrlIdx.
enum ECtrlIdx
{
  kCtrlIdxBandFrame = 0, // + band, 0..11
  kCtrlIdxBand = 12,     // + 9 x band + k: frame, on/off, solo, type, channel, slope, gain, freq, Q
  kCtrlIdxMeterL = 120,  // bar, peak line, value text, peak LED
  kCtrlIdxMeterR = 124,  // the same for the right meter
  kOptItemLoadRef = 128, // item index in the analyser option menu
  kOptItemSaveRef = 129, // item index in the analyser option menu
  kCtrlIdxCurveOvl = 130,
  kCtrlIdxCurveOvlLarge = 131,
  kCtrlIdxBottomOvl = 132,
  kCtrlIdxGainMatchLed = 133,
  kCtrlIdxUpdate = 134,
  kNumCtrlIdx = 135,
};

// Band control k of a band strip.
enum EBandCtrl
{
  kBandCtrlFrame = 0,
  kBandCtrlOnOff,
  kBandCtrlSolo,
  kBandCtrlType,
  kBandCtrlChannel,
  kBandCtrlSlope,
  kBandCtrlGain,
  kBandCtrlFreq,
  kBandCtrlQ,
  kNumBandCtrls
};

// How one control follows the editor's size: a point record moves the control, a rectangle record sets its
// bounds. A "from right/bottom" coordinate keeps its distance to that edge of the 872 x 632 base.
struct RePosRecord
{
  int mControlIdx = -1;
  bool mIsRect = false;
  float mX = 0.f, mY = 0.f;
  bool mXFromRight = false, mYFromBottom = false;
  IRECT mRect;
  bool mLeftFromRight = false, mTopFromBottom = false, mRightFromRight = false, mBottomFromBottom = false;
};

class IExtGuiRePosHelper
{
public:
  void AddRePosRect(int controlIdx, const IRECT& bounds, bool left, bool top, bool right, bool bottom);
  void AddRePosPoint(int controlIdx, const IRECT& bounds, bool x, bool y);
  // Bounds of a record for an editor of w x h.
  static IRECT RePosBounds(const RePosRecord& record, const IRECT& current, float w, float h);

  std::vector<RePosRecord> mRePosRecords;
};

// What the plug-in keeps of its editor: control indices (valid for the current editor object only) and the
// re-position records.
struct KorlinEditorState : IExtGuiRePosHelper
{
  std::array<int, kNumCtrlIdx> mCtrlIdx{};
  std::array<int, 5> mCtrlIdxPanel{};
  std::array<std::array<int, 5>, 2> mCtrlIdxShowCurve{};
  int mCtrlIdxUndo = -1;
  int mCtrlIdxRedo = -1;
  // The band handle rectangles the spectrum display writes and hit-tests; they live as long as the plug-in.
  std::array<IRECT, 12> mBandHandles{};
  // The host's bypass switch as the display last showed it (UI thread).
  bool mHostBypassShown = false;
};

constexpr int kBaseEditorWidth = 872;
constexpr int kBaseEditorHeight = 632;

// The body of the layout callback: builds every control on the first call for an editor object, later only
// re-positions them.
void LayoutEditor(Korlin4& plug, IGraphics* pGraphics);
// Applies every re-position record for the plug-in's editor size.
void RePosControls(Korlin4& plug);
// Visibility of the compact or large view, the display's bounds, the selected band's frame, tooltips, meters.
void UpdateGuiViewState(Korlin4& plug);
// The band strip's frames: the selected band's (mSelectedBand) lit, every other one dark.
void UpdateSelectedBandFrame(Korlin4& plug);
// The spectrum display's bounds for the view and the editor size.
IRECT SpectrumBounds(int largeScope, int w, int h);
// Attaches the spectrum display with tag kCtrlTagSpectrum; set by the display library, null while it is absent.
using AttachSpectrumFunc = void (*)(Korlin4& plug, IGraphics& g);
extern AttachSpectrumFunc gAttachSpectrumControl;
// The editor's control at a slot index, or null when the editor is absent, not built or the index is invalid.
IControl* GetCtrlAtIdx(Korlin4& plug, int ctrlIdx);
