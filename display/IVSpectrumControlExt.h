#pragma once
// The spectrum and EQ-curve control in the middle of the editor. It analyses the engine's raw sample packets
// itself, draws the spectra, the reference and EQ curves with a handle per band, and turns mouse gestures and
// band-menu choices into reports to the plug-in (OnParamChange with the binding's action index, source kUI).
// It changes nothing in the plug-in directly: view changes go out as its five bound values, band edits as reports
// that the plug-in answers by reading the gesture members below. UI thread only.

#include "display/CheatSheet.h"
#include "display/DisplayAnalyzer.h"
#include "display/SpectrogramColorMaps.h"
#include "display/ViewAxes.h"
#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphicsDamage.h"
#include "platform/igraphics/IPopupMenu.h"
#include "platform/iplug/IEditorDelegate.h"
#include "plugin/SpectrumPacket.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// The plug-in as the two query callbacks receive it: one common base for every plug-in interface.
using SpectrumPlug = IEditorDelegate;

// EQ gain in dB at freqHz for band 0-11 on the given EChannelMode routing, or for the sum of the bands acting on
// it (band -1). freqHz -1 asks the plug-in to bring its display bands up to date (result ignored).
using ResponseQueryFunc = std::function<float(SpectrumPlug* plug, SpectrumReponseCommand cmd, float freqHz,
                                              float sampleRate, int channel, int band)>;
// Returns the number of reference points; for index >= 0 (below that number) also the point's frequency and its
// level as a linear amplitude. Index -1 asks for the count alone.
using ReferenceQueryFunc = std::function<int(SpectrumPlug* plug, int index, float& freqHz, float& level)>;
// A number that changes whenever the answers of the response query may have changed (display band designs, band
// activity, routing and solo): the EQ curves are drawn anew only then. Without one they are drawn anew whenever
// the band values the binding shows change.
using ResponseRevisionFunc = std::function<uint64_t()>;

// What the band menu asks the plug-in to do with the band it was opened for.
enum BandMenuCommand : int
{
  kBandMenuNone = -1,
  kBandMenuToggleActive = 0,
  kBandMenuSetType = 1,    // entry index in mMenuCommandItem
  kBandMenuSetChannel = 2, // entry index in mMenuCommandItem
  kBandMenuSetSlope = 3,   // entry index in mMenuCommandItem
  kBandMenuReset = 4,
  kBandMenuInvertGain = 5,
  kBandMenuInvertGainAll = 6,
  kBandMenuMoveOut = 7,
  kBandMenuToggleSolo = 8,
};

constexpr int kSpectrumMaxBands = 12;

// Ties the display to the plug-in's band state. The pointers are borrowed: the plug-in owns the arrays (12 entries
// each) and they outlive the editor.
struct SpectrumBandBinding
{
  SpectrumBandBinding() = default;

  bool mPresent = false;
  int32_t mHoverBand = -1;                                               // band whose handle is under the pointer
  int32_t mLastHoverBand = -1;                                           // result of the previous hit test
  int32_t mActionIdx = -1;                                               // report index (kSpectrumControlAction)
  int32_t mTypeParamIdx = -1, mChModeParamIdx = -1, mSlopeParamIdx = -1; // band 1's, their texts serve every band
  int32_t mSpare0 = -1;
  int32_t mSelectedBand = -1; // the plug-in's selected band
  int32_t mBandCount = -1;    // 12
  int32_t* mActive = nullptr;
  int32_t* mType = nullptr;
  void* mSpare1 = nullptr;
  double* mGain = nullptr;
  double* mFreq = nullptr;
  double* mQ = nullptr;
  int32_t* mChMode = nullptr;
  int32_t* mSlopes = nullptr;
  int32_t* mSolo = nullptr;
  void* mSpare2[4] = {};
  IRECT* mHandleRects = nullptr; // written by the drawing, read by the hit test
  void* mSpare3 = nullptr;
  IMouseMod mMod; // modifiers of the gesture being reported
};

// Value indices of the five bound view parameters (FOffset, FScale, GOffset, GScale, EQ Scale).
enum ESpectrumValIdx
{
  kValFreqOffset = 0,
  kValFreqScale,
  kValDbOffset,
  kValDbScale,
  kValEqScale,
  kNumSpectrumVals
};

template <int MAXNC = 3, int MAXBUF = 1024> class IVSpectrumControlExt : public IControl, public IVectorBase
{
  static_assert(MAXNC == kSpectrumPacketChannels && MAXBUF == kSpectrumPacketSamples);

public:
  // params: the five view parameters in value-index order. binding may be null (then nothing is ever reported).
  IVSpectrumControlExt(const IRECT& bounds, std::initializer_list<int> params, ResponseQueryFunc response,
                       ReferenceQueryFunc reference, const SpectrumBandBinding* binding, SpectrumPlug* plug,
                       const char* label, const IVStyle& style, bool showGrid, bool drawBackground, float sampleRate,
                       int fftSize);
  ~IVSpectrumControlExt() override;

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnResize() override;
  void OnMsgFromDelegate(int msgTag, int dataSize, const void* data) override;
  void OnPopupMenuSelection(IPopupMenu* menu, int valIdx) override;
  // A press on a strip may change that strip's view values; a press on the canvas edits bands through the
  // plug-in's report, never the view values.
  bool PressMayChangeValue(int valIdx, float x, float y, const IMouseMod& mod) const override;
  void Draw(IGraphics& g) override;
  void DrawWidget(IGraphics& g) override;
  // Before a frame: works out which of the cached pictures (what lies below the curves, the EQ curves and labels
  // above them) must be drawn anew, and, when only the live parts changed (analyser, spectrogram, readouts),
  // narrows the control's dirty mark to the parts of the plot where they changed.
  void PrepareFrame(IGraphics& g) override;
  IRECT GetOpaqueRECT() const override;
  void SetResponseRevisionFunc(ResponseRevisionFunc func) { mResponseRevisionFunc = std::move(func); }
  // Forgets the kept pictures: the next frame draws every part of the control anew.
  void DropCachedPictures();

  // Analyser configuration (called by the plug-in's control synchronisation).
  void SetFftSize(int fftSize);
  void SetAnalyzerSpeed(float releaseMs);
  void UpdateAnalyzerChannels();

  // View axes.
  void UpdateFreqAxis();
  void UpdateDbAxis();
  void UpdateEqAxis();
  void SyncViewFromParams();
  float GetBoundValue(int valIdx) const;
  void SetBoundValueClamped(float value, int valIdx);
  void ResetBoundValue(int valIdx);
  void FreqViewToScroll(float viewMinHz, float viewMaxHz, float fullMinHz, float fullMaxHz, float& position,
                        float& size) const;
  void DbViewToScroll(float viewMin, float viewMax, float fullMin, float fullMax, float& position, float& size) const;
  float ZoomFreqAround(float anchorHz, float oldScale, float newScale) const;
  float ZoomDbAround(float anchorDb, float oldScale, float newScale) const;
  float FreqToX(float freqHz, float width) const { return mFreqAxis.FreqToX(freqHz, width); }

  bool HitTestBandHandles(float x, float y);
  void ShowBandMenu();

  // Input and analysis.
  float mSampleRate;
  SpectrumPacket mPacket;
  CDisplayAnalyzer mAnalyzer;

  // Axes and the last applied view percentages.
  DbViewAxis mDbAxis, mEqAxis;
  FreqViewAxis mFreqAxis;
  float mFreqScale = 100.f, mFreqOffset = 0.f, mDbScale = 100.f, mDbOffset = 0.f, mEqScale = 100.f;
  const float mEqOffset = 60.f / 144.f * 100.f; // keeps 0 dB at the same height at every EQ span

  // Geometry (OnResize).
  float mPlotInset = 4.f;
  IRECT mPlotRect, mFreqStripRect, mDbStripRect, mEqStripRect;
  int64_t mColumnCount = 0;
  std::vector<float> mColumnDb, mColumnFreq;
  std::vector<uint8_t> mColumnMark;

  // Pointer state.
  bool mOverDbStrip = false, mOverFreqStrip = false, mOverEqStrip = false, mMouseInPlot = false;
  float mMouseX = 0.f, mMouseY = 0.f;

  // Display settings (written by the plug-in's control synchronisation).
  bool mShowGrid;
  bool mDrawBackground;
  bool mShowPre = false, mShowPost = false;
  bool mShowResponse = true;
  bool mShowBandCurves = false;
  bool mShowAll = true, mShowLeft = true, mShowRight = true, mShowMid = false, mShowSide = false;
  bool mShowReference = false;
  bool mShowEqInfo = false;
  bool mShowMax = false;
  float mSlope = 0.f; // dB per octave around 1 kHz
  float mAnalyzerSpeedMs = 80.f;
  float mRefAGV = -72.f;
  int mCurveType = 1;
  int mBandsPerOctave = 12;
  bool mEqBypassed = false;
  bool mShowSpectrogram = false;
  int mColorSet = 0;
  bool mColorInverted = false;
  int mSpectrogramMode = 0;
  int mCheatSheetIdx = 0; // 0 none, n sheet n - 1

  // Colours (A, R, G, B).
  std::array<IColor, MAXNC> mCurveColor, mMaxColor;
  IColor mAllColor{255, 245, 186, 43};
  IColor mLeftColor{223, 170, 170, 255};
  IColor mRightColor{223, 255, 170, 170};
  IColor mMidColor{223, 255, 255, 170};
  IColor mSideColor{223, 170, 255, 170};
  IColor mReferenceColor{255, 205, 124, 35};
  IColor mStripColor{255, 25, 26, 29};

  // Spectrogram and overlays.
  CSpectrogramColorMaps mColorMaps;
  // The spectrogram's history: plot-sized RGBA rows kept as a ring, so that a new row is written in place of the
  // oldest and nothing moves; mSpectrogramTop is the row shown at the top (the oldest), the rows after it follow
  // down, and the row before it, the newest, shows at the bottom. The layer holds the same ring.
  std::vector<uint8_t> mSpectrogramPixels;
  int mSpectrogramTop = 0;
  int mSpectrogramWidth = 0, mSpectrogramHeight = 0; // device pixels
  ILayerPtr mSpectrogramLayer;
  // Row y (0 the top) of the spectrogram as shown; null outside the picture.
  const uint8_t* SpectrogramRow(int y) const;
  std::vector<float> mSpectrogramColValue, mSpectrogramColFreq; // per-column scratch of one new row
  std::vector<uint8_t> mSpectrogramColSet;
  std::vector<std::unique_ptr<CCheatSheet>> mCheatSheets;

  // Band binding and menu.
  SpectrumBandBinding mBinding;
  IPopupMenu mBandMenu{""};
  IPopupMenu* mTypeMenu = nullptr;
  IPopupMenu* mChannelMenu = nullptr;
  IPopupMenu* mSlopeMenu = nullptr;
  int mFilterItem = -1, mSoloItem = -1, mResetItem = -1, mInvertGainItem = -1, mInvertGainAllItem = -1,
      mMoveOutItem = -1;
  int mMenuCommand = kBandMenuNone;
  int mMenuCommandItem = -1;
  // Modifiers of the right press that opened the menu: its choice is reported with them, whatever the release
  // that came between (a window delivers the choice after the button is up) left in mBinding.mMod.
  IMouseMod mMenuMod;

  // Gesture state read by the plug-in during a report.
  bool mDblClickReport = false, mDownReport = false, mDragReport = false, mWheelReport = false, mUpReport = false,
       mHoverReport = false, mNoBandHit = false, mMouseIsDown = false, mBandMenuOpen = false;
  float mDragDb = 0.f, mDragDecades = 0.f, mWheelDelta = 0.f;
  bool mAuditionActive = false;
  float mClickDb = 0.f, mClickHz = 100.f;

  // Callbacks and owner.
  ResponseQueryFunc mResponseFunc;
  ReferenceQueryFunc mReferenceFunc;
  ResponseRevisionFunc mResponseRevisionFunc;
  SpectrumPlug* mPlug;

  // Drawing caches, used within the editor's frames. What lies below the curves (the controls under the plot,
  // the grid, the reference) is kept as a copy of the surface; the EQ curves, handles, cheat sheets, strips and
  // labels as a layer drawn over the live parts. Each is kept with a fingerprint of everything it shows.
  ILayerPtr mUnderSnapshot, mOverLayer;
  uint64_t mUnderKey = 0, mOverKey = 0;
  bool mUnderCurrent = false, mOverCurrent = false; // the pictures show what their keys say
  bool mUnderUsable = false;                        // the copy of what lies below is current (set before each frame)
  uint64_t mLiveKey = 0;                            // LiveKey when the live parts were last recorded
  std::unique_ptr<IGraphicsDamage> mDamage;         // records of the live parts, compared frame to frame
  uint64_t mSpectrogramRows = 0;                    // rows added to the spectrogram so far
  // The surface shows the spectrogram as the last frame drew it, with the settings of mSpectrogramKey: the next
  // row may move it up rather than draw it anew.
  bool mSpectrogramOnSurface = false;
  uint64_t mSpectrogramKey = 0;
  // Where what lies below and above the spectrogram (the copy and the layer) is not the same one row further down:
  // drawn anew when the spectrogram moves. Found for the pictures of mPictureSerial.
  std::vector<IRECT> mUnmovedParts;
  uint64_t mPictureSerial = 1, mUnmovedSerial = 0;
  bool mUnmovedFound = false;

private:
  bool HandlesInUse() const { return mBinding.mPresent && mShowResponse; }
  int BandCount() const;
  void Report(const IMouseMod& mod);
  void ReportMenuChoice();
  void ClearReportFlags();
  void SetClickPoint(float x, float y);
  // Clamps a scale percentage to the bound parameter's range (and at least 0.1).
  float ClampScale(float scale, int valIdx) const;
  const IParam* MenuParam(int paramIdx) const;
  // The four parts of DrawWidget in their order: below the curves, live below, above, live on top.
  void DrawUnder(IGraphics& g);
  void DrawLiveUnder(IGraphics& g, IGraphicsDamage* capture);
  void DrawOver(IGraphics& g);
  void DrawLiveOver(IGraphics& g);
  // Fingerprints of everything DrawUnder and DrawOver show, and of what the live parts show but for where the
  // pointer is not (their data and settings).
  uint64_t UnderKey(const IGraphics& g) const;
  uint64_t OverKey(const IGraphics& g) const;
  uint64_t LiveKey(const IGraphics& g) const;
  // The device-aligned part of the control that the copy of what lies below covers.
  IRECT UnderRect(const IGraphics& g) const;
  void DrawFrequencyGrid(IGraphics& g, bool gridPass, bool stripPass);
  void DrawAnalyzerDbGrid(IGraphics& g, bool gridPass, bool stripPass);
  void DrawEqGainGrid(IGraphics& g, bool gridPass, bool stripPass);
  // Fills a strip polygon with the strip colour fading from transparent (g1) to opaque (g2).
  void FillStrip(IGraphics& g, const float* xs, const float* ys, float gx1, float gy1, float gx2, float gy2);
  void DrawSpectrogram(IGraphics& g, const float* values, int count);
  // Whether the next draw adds a row to the spectrogram.
  bool SpectrogramRowDue() const;
  // What the spectrogram's picture and its new rows depend on but its rows.
  uint64_t SpectrogramKey(const IGraphics& g) const;
  // In a frame whose only change to the spectrogram is its new row: moves what the surface shows of it up by the
  // row and marks what must be drawn anew (the new row, what lies over the spectrogram). Returns false, having
  // done nothing, where the picture must be drawn anew instead.
  bool ScrollSpectrogram(IGraphics& g);
  void DrawCheatSheet(IGraphics& g, bool hoverPass);
  // The value box of the band under the pointer while a button is held on its handle.
  void DrawBandInfo(IGraphics& g, int band);
  // Frequency, note name and levels at the pointer.
  void DrawCursorReadout(IGraphics& g, bool spectrogramShown);
  // Styles of DrawCurve; any other value draws nothing.
  enum CurveStyle
  {
    kCurveRaw = 1,            // analyser values, one point per pixel column
    kCurveSmooth = 2,         // analyser values, a point per n pixels joined by cubic curves
    kCurveBars = 3,           // analyser values as n + 1 bars
    kCurveReference = 12,     // reference points joined by lines
    kCurveReferenceBars = 13, // reference points as n + 1 bars
    kCurveResponse = 14,      // EQ response of eqChannel for band (-1: the sum of the bands)
  };
  // One curve. Analyser styles take count values of analyser row `channel` (0 pre, 2 post); the reference styles
  // ask mReferenceFunc, the response style mResponseFunc. width multiplies the track width.
  void DrawCurve(IGraphics& g, const float* values, int count, const IColor& color, int channel, CurveStyle style,
                 bool fill, int n, int eqChannel, int band, float width);
  // An analyser spectrum in a raw, smoothed or bar style, with the in-place strip when on.
  void DrawAnalyzerCurve(IGraphics& g, const float* values, int count, const IColor& color, int channel,
                         CurveStyle style, bool fill, int n);
  // One analyser curve as drawn: its points (smoothed: those the curve passes through; raw: the plot's left edge
  // and each column that received a bin; bars: each bar's centre and top) and, for the in-place strip, each
  // column's colour.
  struct CurveShape
  {
    uint64_t serial = 0; // mShapeSerial when made
    const float* values = nullptr;
    int count = 0, style = 0, n = 0;
    std::vector<float> xs, ys;
    int heatMode = -1; // mSpectrogramMode the colours are for; -1 none
    std::vector<IColor> heat;
    std::vector<uint8_t> heatShown;
  };
  const CurveShape& ShapeOf(const float* values, int count, CurveStyle style, int n);
  // A curve through the points (smoothed: cubic pieces; else lines), filled down below the plot when fill.
  // Only the part that comes near the area being drawn is traced.
  void DrawTrace(IGraphics& g, const std::vector<float>& xs, const std::vector<float>& ys, bool smooth,
                 const IColor& color, bool fill);
  void DrawBarShapes(IGraphics& g, const std::vector<float>& xs, const std::vector<float>& ys, const IColor& color,
                     bool fill);
  void BarTops(std::vector<float>& level, std::vector<float>& freq, std::vector<uint8_t>& mark, float offset,
               std::vector<float>& xs, std::vector<float>& ys) const;
  std::array<CurveShape, 6> mShapes; // pre, post, their maxima, strip colours
  uint64_t mShapeSerial = 1;
  std::vector<float> mShapeLevel, mShapeFreq;
  std::vector<uint8_t> mShapeMark;
  // Which bucket each bin falls in, and each bucket's frequency (that of its last bin) and whether any bin falls in
  // it, for the bins, buckets, sample rate and view they were made for: the same every frame until one changes.
  struct BucketMap
  {
    int count = 0, buckets = 0;
    float sampleRate = 0.f, viewMinHz = 0.f, viewMaxHz = 0.f, viewMinLog = 0.f, viewSpanLog = 0.f;
    std::vector<uint32_t> bucketOf;
    std::vector<float> freq;
    std::vector<uint8_t> mark;
  };
  const BucketMap& BucketsFor(int count, int buckets);
  BucketMap mBucketMap; // the analyser curves share one style, and so their buckets
  // Bars spread evenly over the view, one per entry; entries without content repeat their left neighbour.
  void DrawBars(IGraphics& g, std::vector<float>& level, std::vector<float>& freq, std::vector<uint8_t>& mark,
                const IColor& color, float offset, bool fill);
  // Heat-coloured level strip of channel 0 (IN) or 2 (OUT) above the bottom of the plot.
  void DrawInplaceStrip(IGraphics& g, const float* values, int count, int channel);
  // Highest value and last frequency per pixel column; returns the loudest column (its value and frequency out).
  int BinColumns(const float* values, int count, float& peakValue, float& peakFreq);
  float ViewPosition(float freqHz) const; // 0 at the view's low edge, 1 at its high edge
  float CurveY(float amp, float freqHz, float offset) const;
  IPattern FillGradient(const IColor& color) const;
  void DrawReferenceCurve(IGraphics& g, bool bars, int n, const IColor& color, bool fill, float width);
  void DrawResponseCurve(IGraphics& g, int channel, int band, const IColor& color, bool fill, float width);
  // Every band's handle and hit rectangle, with a line from its response to the handle when showBandLines is set.
  void DrawBandCurves(IGraphics& g, bool showBandLines);
  // One handle: x from the plot's left edge, h above its bottom edge; pale when not active, ringed when selected.
  void DrawBandHandle(IGraphics& g, const IRECT& plot, const IColor& colour, float x, float h, float r, int active,
                      bool selected, int band);
  float YForEqDb(float dB) const;
  float YForLevelDb(float dB) const;
  // y kept finite and within reach of the plot.
  float ClampY(float y) const;
};

// The instance the editor uses: three analyser rows of 1024 samples.
using SpectrumControl = IVSpectrumControlExt<3, 1024>;
extern template class IVSpectrumControlExt<3, 1024>;
