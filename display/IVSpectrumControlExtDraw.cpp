// Drawing of the spectrum control: grid, analyser and reference curves, EQ curves, band handles and strips.

#include "display/IVSpectrumControlExt.h"
#include "platform/igraphics/Fingerprint.h"
#include "platform/igraphics/TextFit.h"

#include "platform/igraphics/IGraphics.h"
#include "platform/os/FormatC.h"
#include "services/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Draws a spectrum analyser with EQ overlays in three kinds of part. The under picture (grid lines
// and reference curve) is kept as a snapshot of the surface. The over picture (response curves,
// band handles, cheat sheet, edge strips and axis labels) is kept in a layer. The live parts
// (analyser curves or spectrogram, audition band, cursor readout, band info) are drawn anew every
// time. Each frame, PrepareFrame fingerprints what each part depends on, records the live parts
// into a damage recorder to find the rectangles that changed, and may scroll the spectrogram on
// the surface instead of redrawing it; DrawWidget then draws under, live under, over and live over
// in that order. Curve shapes, the bin-to-bucket map and the per-column scratch arrays are shared
// between the analyser trace, the in-place strips and the response curves.
constexpr float kHandleRadius = 7.f;
constexpr float kHandleHitHalf = 9.f; // 18 x 18 hit rectangle
// Depth of the strips along the plot's bottom, left and right edges, which is also how far their
// slanted ends reach inward.
constexpr float kStripSize = 32.f;
// Fills of the analyser and reference curves close this far down: below every level view.
constexpr float kFillFloorDb = -200.f;
// How far beyond the area being drawn the analyser curves are still traced: a stroke's pixels depend only on
// the segments within its half width and its mitred joins (5 pixels at the analyser's width) and a fill's only
// on the edges crossing their column, so pixels inside the area come out the same as with the whole curve.
constexpr float kTraceMarginPx = 8.f;
// Curve points may lie far outside the plot (silent bins sit near -759 dB) but stay within this many plot
// heights of it, so that no back end meets coordinates beyond its fixed-point range.
constexpr float kFarOffPlot = 64.f;
// Colour of the band drawn under the pointer while audition is active, with alpha 64 (the first
// argument, as in the rest of this file).
const IColor kAuditionColor(64, 255, 255, 127);
// Translucent black behind the cursor readout and the band info text.
const IColor kReadoutBoxColor(64, 0, 0, 0);

// A level or gain label is shown whole or not at all: one whose box reaches past either end of its strip would be
// cut in half by the strip's clip.
bool WithinStrip(const IRECT& box, const IRECT& strip)
{
  // Only the top and bottom are compared: the label boxes are placed against the plot's own left
  // or right edge, so they cannot overrun sideways.
  return box.T >= strip.T && box.B <= strip.B;
}

// Level at which a band's handle sits on the EQ axis.
float HandleLevelDb(int type, double gainDb, double q)
{
  // The handle height depends on the band's type. Types 1, 2, 10 and 11 sit at AmpToDbF(q / 0.7),
  // so Q 1.4 sits where an amplitude of 2 would. Types 7, 8 and 15 sit on 0 dB. Every other type
  // sits at its gain.
  switch (type)
  {
  case 1:
  case 2:
  case 10:
  case 11:
    return AmpToDbF(static_cast<float>(q / 0.7)); // a cut with Q 0.7 sits on the 0 dB line
  case 7:
  case 8:
  case 15:
    return 0.f;
  default:
    return static_cast<float>(gainDb);
  }
}
} // namespace

// Linear map of the EQ axis view onto the plot, with the view minimum on the bottom edge. For
// example, a view of -24 .. +24 dB (span 48) on a plot with B 300 and H 200 puts 0 dB at 300 - 24
// / 48 * 200 = 200. Values outside the view land outside the plot, which is why callers pass the
// result through ClampY.
template <int MAXNC, int MAXBUF> float IVSpectrumControlExt<MAXNC, MAXBUF>::YForEqDb(float dB) const
{
  return mPlotRect.B - (dB - mEqAxis.mViewMin) / mEqAxis.mViewSpan * mPlotRect.H();
}

// The same map for the analyser's level axis; only the axis differs from YForEqDb.
template <int MAXNC, int MAXBUF> float IVSpectrumControlExt<MAXNC, MAXBUF>::YForLevelDb(float dB) const
{
  return mPlotRect.B - (dB - mDbAxis.mViewMin) / mDbAxis.mViewSpan * mPlotRect.H();
}

// Keeps y within kFarOffPlot plot heights of the plot, and sends a non-finite y to the far bottom.
// For example, H 200 gives a margin of 12800, so y lands in [T - 12800, B + 12800]. A NaN
// therefore draws as a very low level rather than vanishing or breaking the path.
template <int MAXNC, int MAXBUF> float IVSpectrumControlExt<MAXNC, MAXBUF>::ClampY(float y) const
{
  const IRECT& p = mPlotRect;
  // The max with 1 keeps a margin of at least 64 pixels even for a plot of zero height.
  const float far = kFarOffPlot * std::max(1.f, p.H());
  return std::isfinite(y) ? std::clamp(y, p.T - far, p.B + far) : p.B + far;
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::Draw(IGraphics& g)
{
  if (mDrawBackground) DrawBackground(g, mWidgetBounds);
  DrawWidget(g);
}

namespace
{
// The axes as fingerprints of the cached pictures see them: a picture is drawn anew when its view changes.
Fingerprint& operator<<(Fingerprint& f, const DbViewAxis& a)
{
  // Both the full range and the view enter the key, so a zoom, a scroll or a change of range each
  // count as a new view.
  return f << a.mFullMin << a.mFullMax << a.mFullSpan << a.mViewMin << a.mViewMax << a.mViewSpan;
}
Fingerprint& operator<<(Fingerprint& f, const FreqViewAxis& a)
{
  // Only the view enters, in Hz and in logarithms, since those are all that the frequency
  // placement reads.
  return f << a.mViewMinHz << a.mViewMaxHz << a.mViewMinLog << a.mViewMaxLog << a.mViewSpanLog;
}

// Width of the strips in which the live parts are compared from frame to frame: narrow enough that a change in
// one place redraws little, wide enough that the strips stay few.
constexpr float kDamageStripPx = 8.f;
// Most rectangles a frame's changes to the live parts are merged into.
constexpr size_t kMaxDamageRects = 32;
} // namespace

// The area the under snapshot covers: the plot aligned to device pixels. It is empty when that
// area would reach past the control's own pixels or the graphics bounds. An empty area turns the
// under cache off: DrawUnder then draws directly, PrepareFrame treats the under picture as not
// kept, and ScrollSpectrogram refuses to scroll.
template <int MAXNC, int MAXBUF> IRECT IVSpectrumControlExt<MAXNC, MAXBUF>::UnderRect(const IGraphics& g) const
{
  const IRECT r = g.AlignToDevice(mPlotRect);
  // The copy replaces whole device pixels: they must lie inside what the control draws.
  const IRECT area = mRECT.GetPixelAligned().Intersect(g.GetBounds());
  return area.Contains(r) ? r : IRECT();
}

// Fingerprint of everything the under picture depends on. The level axis is left out unless the
// reference curve is drawn, because the analyser dB grid draws no lines in the grid pass.
template <int MAXNC, int MAXBUF> uint64_t IVSpectrumControlExt<MAXNC, MAXBUF>::UnderKey(const IGraphics& g) const
{
  Fingerprint f;
  f << mPlotRect << g.GetDrawScale() << mBlend.mWeight << mShowGrid << GetColor(kFG) << mStyle.frameThickness
    << mFreqAxis << mEqAxis << mEqScale;
  // The same condition under which DrawUnder draws the reference curve; its inputs enter the key
  // only then.
  const bool reference = !mEqBypassed && mShowReference && !mShowSpectrogram;
  f << reference;
  if (reference)
  {
    f << mReferenceColor << mRefAGV << mTrackSize << mCurveType << mBandsPerOctave << mDbAxis << mSlope;
    float hz = 0.f, level = 0.f;
    // Index -1 asks the reference function for its point count. Each point is then read and
    // hashed, so new reference data redraws the picture even when every setting is unchanged.
    const int count = mReferenceFunc ? mReferenceFunc(mPlug, -1, hz, level) : 0;
    f << count;
    for (int i = 0; i < count; ++i)
    {
      // Cleared before every query, as DrawReferenceCurve does, so a point the function leaves
      // unset hashes as zeros rather than as the previous point.
      hz = level = 0.f;
      mReferenceFunc(mPlug, i, hz, level);
      f << hz << level;
    }
  }
  return f.Get();
}

// Fingerprint of the over layer. It covers the colours, axes, scales and strip hover flags of the
// grid labels, and, unless bypassed, the response curves, the band arrays and the cheat sheet.
template <int MAXNC, int MAXBUF> uint64_t IVSpectrumControlExt<MAXNC, MAXBUF>::OverKey(const IGraphics& g) const
{
  Fingerprint f;
  f << mPlotRect << g.GetDrawScale() << mBlend.mWeight << mEqBypassed << mStripColor << mStyle.labelText
    << GetColor(kFG) << GetColor(kHL) << mAllColor << mFreqAxis << mDbAxis << mEqAxis << mFreqScale << mDbScale
    << mEqScale << mOverFreqStrip << mOverDbStrip << mOverEqStrip;
  // Bypassed, DrawOver draws only strips and labels, so nothing further can change the layer.
  if (mEqBypassed) return f.Get();
  f << mShowResponse << mCheatSheetIdx;
  if (mShowResponse)
  {
    f << mShowBandCurves << mShowAll << mShowLeft << mShowRight << mShowMid << mShowSide << mLeftColor << mRightColor
      << mMidColor << mSideColor << mTrackSize << mSampleRate << static_cast<bool>(mResponseFunc);
    const SpectrumBandBinding& b = mBinding;
    f << b.mPresent << b.mSelectedBand << b.mBandCount;
    // Each band array is hashed only when it is bound; an unbound array adds nothing, for every
    // band.
    for (int i = 0; i < BandCount(); ++i)
    {
      if (b.mActive) f << b.mActive[i];
      if (b.mType) f << b.mType[i];
      if (b.mGain) f << b.mGain[i];
      if (b.mFreq) f << b.mFreq[i];
      if (b.mQ) f << b.mQ[i];
      if (b.mChMode) f << b.mChMode[i];
      if (b.mSlopes) f << b.mSlopes[i];
      if (b.mSolo) f << b.mSolo[i];
    }
    // The response provider's revision joins the key, so a change reported there redraws the
    // curves even when no band value changed.
    if (mResponseRevisionFunc) f << mResponseRevisionFunc();
  }
  // The cheat sheet index is 1-based, and 0 means none; the same range check as in DrawCheatSheet.
  if (mCheatSheetIdx > 0 && mCheatSheetIdx <= static_cast<int>(mCheatSheets.size()))
  {
    // The hover pass highlights the entries under the pointer.
    const IRECT& p = mPlotRect;
    const bool hover = p.Contains(mMouseX, mMouseY);
    f << hover;
    if (hover)
    {
      // Only the items covering the pointer's frequency enter the key, so pointer moves that stay
      // within the same items keep the layer.
      const float hz = mFreqAxis.FreqAtFraction((mMouseX - p.L) / p.W());
      const auto& items = mCheatSheets[static_cast<size_t>(mCheatSheetIdx - 1)]->mItems;
      for (size_t i = 0; i < items.size(); ++i)
        if (items[i].mLowHz <= hz && hz <= items[i].mHighHz) f << i;
    }
  }
  return f.Get();
}

// Fingerprint of the live parts: display settings, pointer position and buttons, the hovered
// band's values, and the analyser arrays themselves.
template <int MAXNC, int MAXBUF> uint64_t IVSpectrumControlExt<MAXNC, MAXBUF>::LiveKey(const IGraphics& g) const
{
  Fingerprint f;
  f << mPlotRect << g.GetDrawScale() << mBlend.mWeight << mEqBypassed << mShowSpectrogram << mShowPre << mShowPost
    << mShowMax << mCurveType << mBandsPerOctave << mSpectrogramMode << mSlope << mSampleRate << mTrackSize << mColorSet
    << mColorInverted << mFreqAxis << mDbAxis << mEqAxis << mStyle.labelText << GetColor(kHL) << mAllColor
    << mAuditionActive << mMouseX << mMouseY << mMouseInPlot << mMouseIsDown << mShowEqInfo << mShowResponse
    << mBinding.mPresent << mBinding.mHoverBand << mAnalyzer.mFftSize << mSpectrogramRows;
  // With the spectrogram shown, a new analyser frame alone changes what is drawn, because it adds
  // a row.
  if (mShowSpectrogram) f << mAnalyzer.mNewFrame; // a new frame adds a row
  for (size_t c = 0; c < MAXNC; ++c)
    f << mCurveColor[c] << mMaxColor[c];
  const int hover = mBinding.mHoverBand;
  if (hover >= 0 && hover < BandCount() && mBinding.mFreq && mBinding.mGain && mBinding.mQ && mBinding.mType)
    f << mBinding.mFreq[hover] << mBinding.mGain[hover] << mBinding.mQ[hover] << mBinding.mType[hover];
  // The analyser's arrays themselves: whatever changed them, the curves follow.
  for (int c : {0, 2})
    if (c < MAXNC)
    {
      // The whole smoothed array is hashed word by word, mFftSize values long.
      f.Words(mAnalyzer.Smoothed(c), mAnalyzer.mFftSize);
      if (mShowMax) f.Words(mAnalyzer.MaxHold(c), mAnalyzer.mFftSize);
    }
  return f.Get();
}

// Runs before a frame draws. It decides which cached pictures are still good and which parts of
// the control must be redrawn, and leaves mUnderUsable for GetOpaqueRECT.
template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::PrepareFrame(IGraphics& g)
{
  ++mShapeSerial; // the analyser's arrays may have changed since the last frame
  // Cleared first, so that any early return below leaves the control reporting no opaque area.
  mUnderUsable = false;
  SyncViewFromParams();
  // A plot smaller than a pixel is neither cached nor compared; DrawWidget draws nothing for it
  // either.
  if (mPlotRect.W() < 1.f || mPlotRect.H() < 1.f) return;
  const IRECT under = UnderRect(g);
  // The under snapshot is kept only if it is current, covers this frame's under area and was taken
  // with the same key.
  const bool underKept =
      mUnderCurrent && !under.Empty() && mUnderSnapshot->Bounds() == under && UnderKey(g) == mUnderKey;
  const bool overKept = mOverCurrent && mOverLayer->Bounds() == mPlotRect && OverKey(g) == mOverKey;
  mUnderUsable = underKept;
  // Redrawing either cached picture needs the whole control drawn, since each picture is taken
  // from what the frame draws.
  if (!underKept || !overKept) SetDirty(false);
  // The live parts are recorded when anything they show changed, marked or not; a mark for anything else (a new
  // analyser frame that changed nothing, the pointer moving where nothing follows it) draws nothing.
  const uint64_t liveKey = LiveKey(g);
  const bool liveKept = liveKey == mLiveKey;
  // Stored before anything below can return, so the next frame compares against this frame's live
  // key.
  mLiveKey = liveKey;
  // Nothing that any part shows changed: the control is marked clean and draws nothing this frame.
  if (liveKept && underKept && overKept)
  {
    SetClean();
    return;
  }

  // What the live parts draw now, compared with what they drew in the frame before.
  if (!mDamage) mDamage = std::make_unique<IGraphicsDamage>(*GetDelegate(), g);
  mDamage->Begin(mPlotRect, kDamageStripPx, mRECT.GetPixelAligned().Intersect(g.GetBounds()));
  // Bypassed, no analyser or spectrogram is drawn, matching DrawWidget. In the recorder, a
  // spectrogram is added as one keyed area rather than as pixels.
  if (!mEqBypassed) DrawLiveUnder(*mDamage, mDamage.get());
  DrawLiveOver(*mDamage);
  // A picture being redrawn has already marked the whole control dirty above, so no per-rectangle
  // marking is needed.
  if (!underKept || !overKept) return;
  const bool rowDue = SpectrogramRowDue();
  // When a row is due and the surface can be scrolled, the scroll marks its own dirty areas and
  // the comparison is skipped.
  if (rowDue && ScrollSpectrogram(g)) return;
  std::vector<IRECT> parts;
  bool all = false;
  // Compare yields at most kMaxDamageRects rectangles of change and sets all when they cannot
  // describe the change.
  mDamage->Compare(parts, kMaxDamageRects, all);
  if (all)
  {
    SetDirty(false);
    return;
  }
  // Marked clean first, then dirty only where the live parts changed, so the cached pictures are
  // drawn again only under those rectangles.
  SetClean();
  for (const IRECT& r : parts)
    SetDirtyArea(r);
  // A row was due but the scroll was refused: every row has moved, so the whole plot is redrawn.
  if (rowDue) SetDirtyArea(mPlotRect); // every row of the spectrogram moves
}

// True when DrawSpectrogram would write a new row this frame. It mirrors the spectrogram condition
// in DrawLiveUnder, plus a new frame with post data of more than one bin.
template <int MAXNC, int MAXBUF> bool IVSpectrumControlExt<MAXNC, MAXBUF>::SpectrogramRowDue() const
{
  return !mEqBypassed && mShowSpectrogram && mShowPost && MAXNC > 2 && mAnalyzer.mNewFrame && mAnalyzer.Smoothed(2) &&
         mAnalyzer.mFftSize > 1;
}

// Fingerprint of what decides the pixels of rows already written. While it holds, the rows on the
// surface are what a redraw would give, so scrolling them is equivalent. A change makes
// ScrollSpectrogram refuse, and the recorder sees the plot area as changed.
template <int MAXNC, int MAXBUF> uint64_t IVSpectrumControlExt<MAXNC, MAXBUF>::SpectrogramKey(const IGraphics& g) const
{
  Fingerprint f;
  f << mPlotRect << g.GetDrawScale() << mColorSet << mColorInverted << mSlope << mSampleRate << mFreqAxis << mDbAxis
    << mAnalyzer.mFftSize;
  return f.Get();
}

// Moves the surface's spectrogram up by one device row instead of redrawing the plot, and marks
// only what the move gets wrong. It returns false, changing nothing, whenever the surface cannot
// be trusted to hold the current spectrogram over the kept pictures.
template <int MAXNC, int MAXBUF> bool IVSpectrumControlExt<MAXNC, MAXBUF>::ScrollSpectrogram(IGraphics& g)
{
  // The surface must show the spectrogram as it stands, over and under the pictures kept, and the new row must
  // go into the same ring rather than start a new picture.
  const IRECT area = UnderRect(g);
  // Each condition stands for one way the surface could differ from the spectrogram. The rows must
  // be on the surface with the same key, the under picture must be usable over the same area, and
  // the layer must match the plot in bounds, scale and pixel size. At least two rows are needed.
  if (!mSpectrogramOnSurface || mSpectrogramKey != SpectrogramKey(g) || !mUnderUsable || area.Empty() ||
      !mSpectrogramLayer || mSpectrogramLayer->Bounds() != mPlotRect ||
      mSpectrogramLayer->GetScale() != g.GetDrawScale() || mSpectrogramLayer->PixelWidth() != mSpectrogramWidth ||
      mSpectrogramLayer->PixelHeight() != mSpectrogramHeight || mSpectrogramHeight < 2 ||
      mUnderSnapshot->Bounds() != area)
    return false;
  // Most rectangles of those parts: the frame's region takes a hundred or so.
  constexpr size_t kMaxUnmovedRects = 96;
  // The rows of the cached pictures that differ from the row below them would come out wrong once
  // moved. They are found again only when a cached picture was redrawn, which bumps
  // mPictureSerial.
  if (mUnmovedSerial != mPictureSerial)
  {
    mUnmovedParts.clear();
    mUnmovedFound =
        IGraphics::FindRowsUnlikeBelow({mUnderSnapshot.get(), mOverLayer.get()}, 1, mUnmovedParts, kMaxUnmovedRects);
    mUnmovedSerial = mPictureSerial;
  }
  std::vector<IRECT> over;
  // Without the list of unmoved rows, or the rectangles the live parts drew this frame, the scroll
  // cannot be patched up, so it is refused.
  if (!mUnmovedFound || !mDamage->Drawn(over, kMaxDamageRects)) return false;
  // One device row in control units; at draw scale 2 it is 0.5.
  const float row = 1.f / g.GetDrawScale();
  // Marked clean first, so that only the areas below are redrawn over the scrolled pixels.
  SetClean();
  // The new row, and the one above it where the plot ends inside a device pixel; the top row where it starts
  // inside one (its edge does not move with the picture).
  SetDirtyArea(IRECT(area.L, area.B - 2.f * row, area.R, area.B));
  SetDirtyArea(IRECT(area.L, area.T, area.R, area.T + row));
  for (const IRECT& r : mUnmovedParts)
    SetDirtyArea(r);
  // The live parts drawn over it stay where they are: drawn anew there and where the pixels under them move to.
  for (IRECT r : over)
  {
    // Extended up by one row. For example, at scale 2 a readout spanning 100 .. 112 marks 99.5 ..
    // 112, the place the pixels it covered scrolled to.
    r.T -= row;
    SetDirtyArea(r.Intersect(area));
  }
  // The scroll is one device row within the under area; the new row is then painted through the
  // dirty area at the bottom.
  g.ScrollArea(*this, area, 1);
  return true;
}

// Forgets that the cached pictures and the surface's spectrogram can be reused, and resets the
// recorder so that nothing is compared against an older frame; the next frame draws the whole
// control.
template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::DropCachedPictures()
{
  // Their pixels stay, to be drawn into again.
  mUnderCurrent = mOverCurrent = false;
  mSpectrogramOnSurface = false;
  if (mDamage) mDamage->Reset();
  SetDirty(false);
}

template <int MAXNC, int MAXBUF> IRECT IVSpectrumControlExt<MAXNC, MAXBUF>::GetOpaqueRECT() const
{
  // Opaque only while PrepareFrame found the under snapshot usable for this frame; the snapshot
  // then covers its whole area.
  return mUnderUsable ? mUnderSnapshot->Bounds() : IRECT();
}

// Draws the four parts in order (under, live under, over, live over) so that each lies over the
// one before. It consumes the analyser's new frame flag.
template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawWidget(IGraphics& g)
{
  if (!g.InFrame()) ++mShapeSerial; // drawn on its own: the arrays may have changed since any frame
  SyncViewFromParams();
  if (mPlotRect.W() < 1.f || mPlotRect.H() < 1.f)
  {
    // The new frame is consumed even when nothing is drawn, so it is not taken as new later.
    mAnalyzer.mNewFrame = false;
    return;
  }
  DrawUnder(g);
  // Set again where a frame draws the spectrogram: one drawn outside a frame (its new row going into the ring but
  // not onto the surface) or not drawn at all is not what the surface shows.
  mSpectrogramOnSurface = false;
  if (!mEqBypassed) DrawLiveUnder(g, nullptr);
  DrawOver(g);
  DrawLiveOver(g);
  // Cleared only after drawing, so the spectrogram adds exactly one row for each analyser frame.
  mAnalyzer.mNewFrame = false;
}

// Draws the grid lines and the reference curve. In a frame with a non-empty under area it reuses
// the snapshot while the key holds, and otherwise takes a new snapshot after drawing.
template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawUnder(IGraphics& g)
{
  const IRECT under = g.InFrame() ? UnderRect(g) : IRECT();
  uint64_t key = 0;
  if (!under.Empty())
  {
    key = UnderKey(g);
    // The snapshot replaces whole pixels, including whatever lies beneath the control, so it is
    // used only when nothing beneath it needs redrawing there.
    if (mUnderCurrent && mUnderSnapshot->Bounds() == under && key == mUnderKey && !g.IsBelowDirty(*this, under))
    {
      g.DrawSnapshot(mUnderSnapshot);
      return;
    }
  }
  if (mShowGrid)
  {
    DrawFrequencyGrid(g, true, false);
    DrawEqGainGrid(g, true, false);
    DrawAnalyzerDbGrid(g, true, false);
  }
  if (!mEqBypassed && mShowReference && !mShowSpectrogram)
  {
    const bool bars = mCurveType == 3;
    // The bar count minus one, at least 1; BarTops then makes n + 1 bars. For example, 3 bands per
    // octave gives 30 / 3 - 1 = 9, so 10 bars, and 1 band per octave gives 3 / 3... that is, 10 /
    // 3 - 1 = 2, so 3 bars.
    const int barCount = std::max(1, (10 * mBandsPerOctave) / 3 - 1); // bars - 1
    // Width 3 is multiplied by mTrackSize in DrawReferenceCurve.
    DrawCurve(g, nullptr, 0, mReferenceColor, 0, bars ? kCurveReferenceBars : kCurveReference, true, barCount, 0, -1,
              3.f);
  }
  if (under.Empty()) return;
  // A copy is taken only when this frame drew the whole area; a partly drawn area would store
  // stale pixels.
  if (g.RegionCovers(under))
  {
    mUnderSnapshot = g.TakeSnapshot(this, under, std::move(mUnderSnapshot));
    mUnderKey = key;
    mUnderCurrent = true;
    // A new picture changes which rows ScrollSpectrogram can move, so they are searched for again.
    ++mPictureSerial;
  }
  else
  {
    // Only part of it was drawn in this frame: the next one draws the control whole and keeps the copy.
    mUnderCurrent = false;
    SetDirty(false);
  }
}

// Draws the analyser curves or the spectrogram, and the audition band. When capture is given, the
// spectrogram is added to the recorder as a keyed area rather than drawn.
template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawLiveUnder(IGraphics& g, IGraphicsDamage* capture)
{
  // "Spectrum Curve Type": 0 smoothed (a point per 2 pixels), 1 ISO smoothed (per 4), 2 raw, 3 bars.
  const bool bars = mCurveType == 3;
  const int barCount = std::max(1, (10 * mBandsPerOctave) / 3 - 1); // bars - 1
  // The ISO type uses the smoothed style with a bucket every 4 pixels. For raw curves n is only
  // part of the shape's cache key.
  const CurveStyle analyserStyle = bars ? kCurveBars : mCurveType == 0 || mCurveType == 1 ? kCurveSmooth : kCurveRaw;
  const int n = bars ? barCount : mCurveType == 0 ? 2 : 4;
  const int count = mAnalyzer.mFftSize;
  auto curves = [&]
  {
    for (int c : {0, 2})
    {
      const bool shown = c == 0 ? mShowPre : mShowPost;
      if (!shown || c >= MAXNC || !mAnalyzer.Smoothed(c)) continue;
      const auto ci = static_cast<size_t>(c);
      // Max hold is drawn first, unfilled, so the live curve lies over it; in the smoothed style
      // it takes the curve's own colour.
      if (mShowMax)
        DrawCurve(g, mAnalyzer.MaxHold(c), count, analyserStyle == kCurveSmooth ? mCurveColor[ci] : mMaxColor[ci], c,
                  analyserStyle, false, n, 0, -1, 1.f);
      DrawCurve(g, mAnalyzer.Smoothed(c), count, mCurveColor[ci], c, analyserStyle, true, n, 0, -1, 1.f);
    }
  };
  if (!mShowSpectrogram)
  {
    // Outside a frame there is no frame region, so each curve is drawn once, whole.
    if (!g.InFrame())
      curves();
    else
    {
      // A curve costs the drawing library by the segments it traces, whatever the clip, and a clip of one
      // rectangle costs least: it is drawn rectangle by rectangle of the frame's region, each time tracing only
      // the segments that come near the rectangle.
      const IRECT reach = g.GetDrawArea().Intersect(mPlotRect);
      for (const IRECT& r : g.GetFrameRegion())
      {
        const IRECT part = r.Intersect(reach);
        if (part.W() <= 0.f || part.H() <= 0.f) continue;
        // Each rectangle becomes the draw area in turn, so that DrawTrace and DrawBarShapes trace
        // only what comes near it.
        g.PushDrawArea(part);
        curves();
        g.PopDrawArea(false);
      }
      g.PathClipRegion();
    }
  }
  if (mShowSpectrogram && mShowPost && MAXNC > 2)
  {
    // The spectrogram changes where it shows when a row is added (which PrepareFrame sees to) and is drawn anew
    // when its settings change.
    if (capture)
      capture->AddArea(mPlotRect, SpectrogramKey(g), true);
    else
      DrawSpectrogram(g, mAnalyzer.Smoothed(2), mAnalyzer.mFftSize);
  }
  if (mAuditionActive)
  {
    // A band 64 pixels wide centred on the pointer, from the pointer down to the plot's bottom,
    // clipped to the plot.
    g.PathClipRegion(mPlotRect);
    g.FillRect(kAuditionColor, IRECT(mMouseX - 32.f, mMouseY, mMouseX + 32.f, mPlotRect.B), GetBlend());
    g.PathClipRegion();
  }
}

// Draws the response curves, band handles, cheat sheet, strips and labels. In a frame they are
// drawn into mOverLayer, which is reused while its key holds; outside frames they are drawn
// straight onto the surface.
template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawOver(IGraphics& g)
{
  const bool cached = g.InFrame();
  if (cached)
  {
    const uint64_t key = OverKey(g);
    if (mOverCurrent && mOverLayer->Bounds() == mPlotRect && key == mOverKey)
    {
      g.DrawLayer(mOverLayer);
      return;
    }
    // Key, current flag and serial are set before drawing, so the layer started here is the one
    // PrepareFrame compares next frame.
    mOverKey = key;
    mOverCurrent = true;
    ++mPictureSerial;
    g.StartLayer(this, mPlotRect, mOverLayer);
  }
  if (!mEqBypassed)
  {
    if (mShowResponse)
    {
      // Each active band's own curve, at half alpha, under the summed curves.
      if (mShowBandCurves && mBinding.mPresent && mBinding.mActive)
        for (int j = 0; j < BandCount(); ++j)
          if (mBinding.mActive[j] > 0)
            DrawCurve(g, nullptr, 0, BandColor(j).WithAlpha(128), 0, kCurveResponse, false, 0, kChannelAll, j, 1.f);
      // The summed curves, All last so that it lies on top.
      const std::pair<bool, const IColor*> sums[] = {{mShowAll, &mAllColor},
                                                     {mShowLeft, &mLeftColor},
                                                     {mShowRight, &mRightColor},
                                                     {mShowMid, &mMidColor},
                                                     {mShowSide, &mSideColor}};
      for (int ch : {kChannelLeft, kChannelRight, kChannelMid, kChannelSide, kChannelAll})
        if (sums[ch].first) DrawCurve(g, nullptr, 0, *sums[ch].second, 0, kCurveResponse, true, 0, ch, -1, 3.f);
      // Handles are drawn after every curve so that they lie on top.
      if (mBinding.mPresent) DrawBandCurves(g, mShowBandCurves);
    }
    if (mCheatSheetIdx > 0)
    {
      // The normal pass draws every item; the hover pass then draws the items under the pointer
      // again, highlighted, over them.
      DrawCheatSheet(g, false);
      DrawCheatSheet(g, true);
    }
  }
  // All strips first, then all labels, so that no strip covers a label; both come after the
  // curves.
  DrawFrequencyGrid(g, false, true);
  DrawEqGainGrid(g, false, true);
  DrawAnalyzerDbGrid(g, false, true);
  DrawFrequencyGrid(g, false, false);
  DrawEqGainGrid(g, false, false);
  DrawAnalyzerDbGrid(g, false, false);
  if (!cached) return;
  // EndLayer returns the finished layer, which is kept for later frames and drawn now.
  mOverLayer = g.EndLayer();
  g.DrawLayer(mOverLayer);
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawLiveOver(IGraphics& g)
{
  // The band info shows only while the button is down over a hovered band and EQ info is enabled.
  if (mMouseInPlot) DrawCursorReadout(g, mShowSpectrogram);
  if (mShowResponse && mShowEqInfo && mMouseIsDown && mBinding.mPresent && mBinding.mHoverBand >= 0 &&
      mBinding.mHoverBand < BandCount())
    DrawBandInfo(g, mBinding.mHoverBand);
}

// Fraction of the way across the frequency view on a log scale. For example, a view of 20 .. 20000
// Hz (logs 1.301 .. 4.301, span 3) puts 1 kHz at (3 - 1.301) / 3 ≈ 0.566. Frequencies below 1 Hz
// count as 1 Hz, a zero or non-finite span gives 0, and frequencies outside the view give
// fractions outside 0 .. 1.
template <int MAXNC, int MAXBUF> float IVSpectrumControlExt<MAXNC, MAXBUF>::ViewPosition(float freqHz) const
{
  const FreqViewAxis& a = mFreqAxis;
  if (!(a.mViewSpanLog > 0.f)) return 0.f;
  const float pos = (std::log10(std::max(1.f, freqHz)) - a.mViewMinLog) / a.mViewSpanLog;
  return std::isfinite(pos) ? pos : 0.f;
}

template <int MAXNC, int MAXBUF>
float IVSpectrumControlExt<MAXNC, MAXBUF>::CurveY(float amp, float freqHz, float offset) const
{
  // Level is AmpToDbF of the value, plus SlopeTiltDb for the frequency with 1000 Hz as its
  // reference, plus the offset; a non-finite value counts as 0.
  const float dB = AmpToDbF(std::isfinite(amp) ? amp : 0.f) + SlopeTiltDb(freqHz, 1000.f, mSlope) + offset;
  return ClampY(YForLevelDb(dB));
}

// Bins the spectrum into one column per pixel across the first mColumnCount columns. Each column
// keeps the highest value of its bins and the frequency of the last bin that reached it. Returns
// the peak bin's column (or -1 for no bins), and its value and frequency.
template <int MAXNC, int MAXBUF>
int IVSpectrumControlExt<MAXNC, MAXBUF>::BinColumns(const float* values, int count, float& peakValue, float& peakFreq)
{
  const auto cols = static_cast<size_t>(mColumnCount);
  std::fill(mColumnDb.begin(), mColumnDb.begin() + static_cast<std::ptrdiff_t>(cols), 0.f);
  std::fill(mColumnFreq.begin(), mColumnFreq.begin() + static_cast<std::ptrdiff_t>(cols), 0.f);
  std::fill(mColumnMark.begin(), mColumnMark.begin() + static_cast<std::ptrdiff_t>(cols), uint8_t{0});
  // Bins are spread evenly from 0 to half the sample rate: 48 kHz with 513 bins gives 24000 / 512
  // = 46.875 Hz per bin.
  const float binHz = mSampleRate * 0.5f / static_cast<float>(std::max(1, count - 1));
  const float w = mPlotRect.W();
  int peakCol = -1;
  peakValue = 0.f;
  peakFreq = 1000.f;
  for (int k = 0; k < count; ++k)
  {
    // Bins outside the view are clamped to its ends, so they pile into the first or last column
    // instead of landing outside the arrays.
    const float f = std::clamp(static_cast<float>(k) * binHz, mFreqAxis.mViewMinHz, mFreqAxis.mViewMaxHz);
    const float pos = std::clamp(ViewPosition(f) * w, 0.f, static_cast<float>(cols - 1));
    const auto c = static_cast<size_t>(pos);
    const float v = std::isfinite(values[k]) ? values[k] : 0.f;
    mColumnMark[c] = 1;
    mColumnFreq[c] = f;
    mColumnDb[c] = std::max(mColumnDb[c], v);
    // The first bin always sets the peak, so the peak is defined even if every value is 0.
    if (peakCol < 0 || v > peakValue)
    {
      peakCol = static_cast<int>(c);
      peakValue = v;
      peakFreq = f;
    }
  }
  return peakCol;
}

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawCurve(IGraphics& g, const float* values, int count, const IColor& color,
                                                    int channel, CurveStyle style, bool fill, int n, int eqChannel,
                                                    int band, float width)
{
  switch (style)
  {
  case kCurveRaw:
  case kCurveSmooth:
  case kCurveBars:
    DrawAnalyzerCurve(g, values, count, color, channel, style, fill, n);
    break;
  case kCurveReference:
  case kCurveReferenceBars:
    DrawReferenceCurve(g, style == kCurveReferenceBars, n, color, fill, width);
    break;
  case kCurveResponse:
    DrawResponseCurve(g, eqChannel, band, color, fill, width);
    break;
  }
}

// Returns the points of a curve, cached by frame serial, array, count, style and n. A miss takes
// the slot with the lowest serial. The reference stays valid only until that slot is taken for
// another shape.
template <int MAXNC, int MAXBUF>
const typename IVSpectrumControlExt<MAXNC, MAXBUF>::CurveShape&
IVSpectrumControlExt<MAXNC, MAXBUF>::ShapeOf(const float* values, int count, CurveStyle style, int n)
{
  // Shapes live for one frame (what PrepareFrame records and the frame then draws, part by part) or one drawing
  // outside frames: the analyser's arrays change only between them.
  CurveShape* slot = nullptr;
  for (CurveShape& s : mShapes)
    if (s.serial == mShapeSerial && s.values == values && s.count == count && s.style == style && s.n == n) return s;
  for (CurveShape& s : mShapes)
    if (!slot || s.serial < slot->serial) slot = &s;
  CurveShape& shape = *slot;
  shape.serial = mShapeSerial;
  shape.values = values;
  shape.count = count;
  shape.style = style;
  shape.n = n;
  // A new shape has no strip colours yet; DrawInplaceStrip fills them on first use.
  shape.heatMode = -1;
  shape.xs.clear();
  shape.ys.clear();
  const IRECT& p = mPlotRect;
  if (style == kCurveRaw)
  {
    float peakValue = 0.f, peakFreq = 0.f;
    BinColumns(values, count, peakValue, peakFreq);
    // The trace starts at the plot's left edge and passes through every column that received a bin.
    shape.xs.push_back(p.L);
    // Column 0 is used even if no bin reached it; its value is then 0.
    shape.ys.push_back(CurveY(mColumnDb[0], mColumnFreq[0], 0.f));
    for (int64_t c = 1; c < mColumnCount; ++c)
    {
      const auto ci = static_cast<size_t>(c);
      if (!mColumnMark[ci]) continue;
      shape.xs.push_back(p.L + static_cast<float>(c));
      shape.ys.push_back(CurveY(mColumnDb[ci], mColumnFreq[ci], 0.f));
    }
    return shape;
  }
  // Smoothed: a bucket per n pixels, drawn at its own frequency; bars: n + 1 bars spread evenly.
  const int buckets = style == kCurveSmooth ? std::max(1, static_cast<int>(p.W()) / n) : n;
  const BucketMap& map = BucketsFor(count, buckets);
  std::vector<float>& level = mShapeLevel;
  std::vector<float>& freq = mShapeFreq;
  std::vector<uint8_t>& mark = mShapeMark;
  level.assign(static_cast<size_t>(buckets) + 1, 0.f);
  freq.assign(map.freq.begin(), map.freq.end());
  mark.assign(map.mark.begin(), map.mark.end());
  for (int k = 0; k < count; ++k)
  {
    // A bucket keeps the highest of its bins.
    float& l = level[map.bucketOf[static_cast<size_t>(k)]];
    l = std::max(l, std::isfinite(values[k]) ? values[k] : 0.f);
  }
  if (style == kCurveSmooth)
  {
    for (size_t b = 0; b < level.size(); ++b)
      if (mark[b])
      {
        // The point sits at the frequency of the last bin in its bucket, not at the bucket's
        // centre, so low buckets with a single bin sit exactly on that bin.
        shape.xs.push_back(p.L + FreqToX(freq[b], p.W()));
        shape.ys.push_back(CurveY(level[b], freq[b], 0.f));
      }
    return shape;
  }
  BarTops(level, freq, mark, 0.f, shape.xs, shape.ys);
  return shape;
}

// Maps each bin to a bucket on the log frequency view. The map is kept until the bin count, bucket
// count, sample rate or view changes.
template <int MAXNC, int MAXBUF>
const typename IVSpectrumControlExt<MAXNC, MAXBUF>::BucketMap&
IVSpectrumControlExt<MAXNC, MAXBUF>::BucketsFor(int count, int buckets)
{
  const FreqViewAxis& a = mFreqAxis;
  BucketMap& map = mBucketMap;
  if (map.count == count && map.buckets == buckets && map.sampleRate == mSampleRate && map.viewMinHz == a.mViewMinHz &&
      map.viewMaxHz == a.mViewMaxHz && map.viewMinLog == a.mViewMinLog && map.viewSpanLog == a.mViewSpanLog)
    return map;
  map.count = count;
  map.buckets = buckets;
  map.sampleRate = mSampleRate;
  map.viewMinHz = a.mViewMinHz;
  map.viewMaxHz = a.mViewMaxHz;
  map.viewMinLog = a.mViewMinLog;
  map.viewSpanLog = a.mViewSpanLog;
  map.bucketOf.resize(static_cast<size_t>(count));
  // One more entry than buckets: a bin at the top of the view has fraction 1 and lands at index
  // buckets.
  map.freq.assign(static_cast<size_t>(buckets) + 1, 0.f);
  map.mark.assign(map.freq.size(), 0);
  const float binHz = mSampleRate * 0.5f / static_cast<float>(std::max(1, count - 1));
  for (int k = 0; k < count; ++k)
  {
    const float f = std::clamp(static_cast<float>(k) * binHz, a.mViewMinHz, a.mViewMaxHz);
    const auto b = static_cast<size_t>(
        std::clamp(static_cast<float>(buckets) * ViewPosition(f), 0.f, static_cast<float>(buckets)));
    map.bucketOf[static_cast<size_t>(k)] = static_cast<uint32_t>(b);
    map.mark[b] = 1;
    map.freq[b] = f;
  }
  return map;
}

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawAnalyzerCurve(IGraphics& g, const float* values, int count,
                                                            const IColor& color, int channel, CurveStyle style,
                                                            bool fill, int n)
{
  // The raw shape and the in-place strip write mColumnCount entries of the column scratch, so a
  // shorter scratch, too few bins or an n below 1 draws nothing.
  if (!values || count < 2 || n < 1 || mColumnCount <= 0 || static_cast<int64_t>(mColumnDb.size()) < mColumnCount)
    return;
  g.PathClipRegion(mPlotRect);
  const CurveShape& shape = ShapeOf(values, count, style, n);
  if (style == kCurveBars)
    DrawBarShapes(g, shape.xs, shape.ys, color, fill);
  else
    DrawTrace(g, shape.xs, shape.ys, style == kCurveSmooth, color, fill);
  // Spectrogram modes 1 and 2 add a heat strip under the curve for the pre and post channels.
  if ((mSpectrogramMode == 1 || mSpectrogramMode == 2) && (channel == 0 || channel == 2))
    DrawInplaceStrip(g, values, count, channel);
  g.PathClipRegion();
}

// Fades from alpha 31 at the plot's top to clear at its bottom, over the plot's full height
// whatever the curve's height.
template <int MAXNC, int MAXBUF> IPattern IVSpectrumControlExt<MAXNC, MAXBUF>::FillGradient(const IColor& color) const
{
  const IRECT& p = mPlotRect;
  return IPattern::CreateLinearGradient(p.L, p.T, p.L, p.B, {{color.WithAlpha(31), 0.f}, {color.WithAlpha(0), 1.f}});
}

// Strokes, and optionally fills, a polyline or smooth curve through the points. Inside a frame
// only the segments that come near the current draw area are traced.
template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawTrace(IGraphics& g, const std::vector<float>& xs,
                                                    const std::vector<float>& ys, bool smooth, const IColor& color,
                                                    bool fill)
{
  const IRECT& p = mPlotRect;
  const int d = static_cast<int>(xs.size());
  if (d < 2) return;
  // Indices are clamped to the ends, so the first and last segments use their own end points in
  // place of missing neighbours.
  auto at = [d](int i) { return static_cast<size_t>(std::clamp(i, 0, d - 1)); };
  // Segment i (1 .. d - 1) ends on point i. Smoothed, its control points make the curve smooth through the
  // points (factor 1/4); raw, it is a line.
  auto controls = [&](int i, float* cx, float* cy)
  {
    // For example, with xs 0, 10, 20, 30, segment 2 gets cx 10 + 20 / 4 = 15 and 20 - 20 / 4 = 15.
    const size_t a = at(i - 2), b = at(i - 1), c = at(i), e = at(i + 1);
    cx[0] = xs[b] + (xs[c] - xs[a]) * 0.25f;
    cy[0] = ys[b] + (ys[c] - ys[a]) * 0.25f;
    cx[1] = xs[c] - (xs[e] - xs[b]) * 0.25f;
    cy[1] = ys[c] - (ys[e] - ys[b]) * 0.25f;
  };
  // Only the segments that come near the area being drawn. The points of a spectrum run left to right, and a
  // segment reaches no further than its ends and a quarter of the span around them (its control points, and a pixel
  // for rounding): only the segments whose ends lie within that of the area need testing.
  const IRECT area = g.GetDrawArea();
  const float lo = area.L - kTraceMarginPx, hi = area.R + kTraceMarginPx;
  int from = 1, to = d - 1;
  // A binary search needs ascending x. Otherwise every segment is tested.
  if (std::is_sorted(xs.begin(), xs.end()))
  {
    // At least one pixel for rounding. Smoothed, the widest quarter span of any segment is added,
    // so no control point can reach past it.
    float reach = 1.f;
    if (smooth)
      for (int i = 0; i < d; ++i)
        reach = std::max(reach, 1.f + 0.25f * (xs[at(i + 1)] - xs[at(i - 2)]));
    // For example, with an area of 100 .. 200, lo 92 and hi 208, and a reach of 1, only points
    // from 91 to 209 need testing.
    from = std::max(1, static_cast<int>(std::lower_bound(xs.begin(), xs.end(), lo - reach) - xs.begin()));
    to = std::min(d - 1, static_cast<int>(std::upper_bound(xs.begin(), xs.end(), hi + reach) - xs.begin()));
  }
  int first = d, last = 0;
  for (int i = from; i <= to; ++i)
  {
    float segLo = std::min(xs[static_cast<size_t>(i - 1)], xs[static_cast<size_t>(i)]);
    float segHi = std::max(xs[static_cast<size_t>(i - 1)], xs[static_cast<size_t>(i)]);
    if (smooth)
    {
      float cx[2], cy[2];
      controls(i, cx, cy);
      segLo = std::min({segLo, cx[0], cx[1]});
      segHi = std::max({segHi, cx[0], cx[1]});
    }
    // Only the first and last segments near the area are kept; those between them are traced too,
    // since the path must be continuous.
    if (segHi >= lo && segLo <= hi)
    {
      first = std::min(first, i);
      last = std::max(last, i);
    }
  }
  // No segment comes near the area: nothing is drawn there.
  if (first > last) return;
  // Rows the traced part reaches (a cubic stays within the hull of its points): a stroke that cannot reach the
  // area, or a fill wholly below it, draws nothing there.
  float top = ys[static_cast<size_t>(first - 1)], bottom = top;
  for (int i = first; i <= last; ++i)
  {
    top = std::min(top, ys[static_cast<size_t>(i)]);
    bottom = std::max(bottom, ys[static_cast<size_t>(i)]);
    if (!smooth) continue;
    float cx[2], cy[2];
    controls(i, cx, cy);
    top = std::min({top, cy[0], cy[1]});
    bottom = std::max({bottom, cy[0], cy[1]});
  }
  const bool pieces = g.InFrame(); // drawn whole outside frames, every call as it always was
  // Outside frames every curve is stroked. In one, the stroke needs its rows within the margin of
  // the area.
  const bool strokeReaches = !pieces || (top - kTraceMarginPx <= area.B && bottom + kTraceMarginPx >= area.T);
  // A fill runs down to the floor, so it reaches the area whenever its top lies above the area's
  // bottom.
  const bool fillReaches = fill && (!pieces || top - kTraceMarginPx <= area.B);
  auto trace = [&]
  {
    g.PathClear();
    g.PathMoveTo(xs[static_cast<size_t>(first - 1)], ys[static_cast<size_t>(first - 1)]);
    for (int i = first; i <= last; ++i)
    {
      const auto c = static_cast<size_t>(i);
      if (!smooth)
      {
        g.PathLineTo(xs[c], ys[c]);
        continue;
      }
      float cx[2], cy[2];
      controls(i, cx, cy);
      g.PathCubicBezierTo(cx[0], cy[0], cx[1], cy[1], xs[c], ys[c]);
    }
  };
  // Drawn every frame where they moved: by exact pixel area, which costs a fraction of the library's own.
  IFillOptions fillOptions;
  fillOptions.mAreaCoverage = true;
  IStrokeOptions strokeOptions;
  strokeOptions.mAreaCoverage = true;
  if (fillReaches)
  {
    trace();
    // The floor is below every level view, clamped like any other point.
    const float floorY = ClampY(YForLevelDb(kFillFloorDb));
    g.PathLineTo(xs[static_cast<size_t>(last)], floorY);
    // The whole curve closes at the plot's left edge; a curve cut short closes below where it starts.
    g.PathLineTo(first == 1 ? p.L : xs[static_cast<size_t>(first - 1)], floorY);
    g.PathFill(FillGradient(color), fillOptions, GetBlend());
  }
  if (!strokeReaches) return;
  trace();
  // Traced again because the fill used up the path.
  g.PathStroke(IPattern(color), mTrackSize, strokeOptions, GetBlend());
}

// Turns bar levels into evenly spaced bar tops, the first at the plot's left edge and the last at
// its right. It changes the given level, freq and mark vectors as it fills gaps.
template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::BarTops(std::vector<float>& level, std::vector<float>& freq,
                                                  std::vector<uint8_t>& mark, float offset, std::vector<float>& xs,
                                                  std::vector<float>& ys) const
{
  const IRECT& p = mPlotRect;
  const size_t bars = level.size();
  xs.clear();
  ys.clear();
  if (bars < 2) return;
  // A bar that received nothing repeats its left neighbour, so fine bars at low frequencies show no gaps.
  for (size_t b = 1; b < bars; ++b)
    if (!mark[b] && mark[b - 1])
    {
      level[b] = level[b - 1];
      freq[b] = freq[b - 1];
      mark[b] = 1;
    }
  // For example, a 900-pixel plot with 10 bars gives a step of 100.
  const float step = p.W() / static_cast<float>(bars - 1);
  for (size_t b = 0; b < bars; ++b)
  {
    xs.push_back(p.L + static_cast<float>(b) * step);
    ys.push_back(CurveY(level[b], freq[b], offset));
  }
}

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawBars(IGraphics& g, std::vector<float>& level, std::vector<float>& freq,
                                                   std::vector<uint8_t>& mark, const IColor& color, float offset,
                                                   bool fill)
{
  // Local vectors, so the tops are computed anew on each call.
  std::vector<float> xs, ys;
  BarTops(level, freq, mark, offset, xs, ys);
  DrawBarShapes(g, xs, ys, color, fill);
}

// Each bar is step - 1 wide and centred on its x, leaving a one-pixel gap: a step of 100 gives
// half-width 49.5. A filled bar runs from its top to the plot's bottom, and each bar gets a line
// of track width along its top.
template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawBarShapes(IGraphics& g, const std::vector<float>& xs,
                                                        const std::vector<float>& ys, const IColor& color, bool fill)
{
  const IRECT& p = mPlotRect;
  const size_t bars = xs.size();
  if (bars < 2) return;
  const float step = p.W() / static_cast<float>(bars - 1);
  const float half = (step - 1.f) * 0.5f;
  const IRECT area = g.GetDrawArea();
  for (size_t b = 0; b < bars; ++b)
  {
    const float x = xs[b], y = ys[b];
    // Bars whose edges lie more than the margin beyond the draw area are skipped.
    if (x + half + kTraceMarginPx < area.L || x - half - kTraceMarginPx > area.R) continue; // out of reach
    if (fill)
    {
      g.PathClear();
      g.PathRect(IRECT(x - half, y, x + half, p.B));
      g.PathFill(FillGradient(color), IFillOptions(), GetBlend());
    }
    g.DrawHorizontalLine(color, y, x - half, x + half, GetBlend(), mTrackSize);
  }
}

namespace
{
// Transparent black, blue, yellow, green and red at quarters of the range; the lowest quarter fades in.
IColor HeatRamp(double t)
{
  // Written so that NaN also becomes 0.
  if (!(t > 0.0)) t = 0.0;
  t = std::min(t, 1.0);
  static const double kStops[5][3] = {{0, 0, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 0}, {255, 0, 0}};
  if (t <= 0.25)
  {
    // Alpha and blue rise together over the lowest quarter: t 0.125 gives h 0.5, so alpha 64 and
    // blue 127.
    const double h = 4.0 * t;
    return IColor(static_cast<int>(128.0 * h), static_cast<int>(kStops[1][0] * h), static_cast<int>(kStops[1][1] * h),
                  static_cast<int>(kStops[1][2] * h));
  }
  // For t above 0.25 the quarter q is 1 .. 3, and the min keeps t = 1 in the last stretch, giving
  // red. For example, t 0.6 gives q 2 and h 0.4, moving from yellow to green: red 255 - 255 * 0.4
  // = 153, green 255, blue 0.
  const int q = std::min(3, static_cast<int>(t * 4.0));
  const double h = std::clamp(4.0 * (t - 0.25 * q), 0.0, 1.0);
  const double* a = kStops[q];
  const double* b = kStops[q + 1];
  return IColor(128, static_cast<int>(a[0] + (b[0] - a[0]) * h), static_cast<int>(a[1] + (b[1] - a[1]) * h),
                static_cast<int>(a[2] + (b[2] - a[2]) * h));
}
} // namespace

// Draws a 16-pixel row of heat colours, one line per column, with an IN or OUT label. It sits 68
// pixels above the plot's bottom for channel 0 and 48 for channel 2.
template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawInplaceStrip(IGraphics& g, const float* values, int count, int channel)
{
  const IRECT& p = mPlotRect;
  const float aMin = mDbAxis.mViewMin, aMax = mDbAxis.mViewMax, span = aMax - aMin;
  if (!(span > 0.f)) return;
  // The strip's colours are worked out once per shape (the raw shape's slot), whatever the curve's own style.
  CurveShape& shape = const_cast<CurveShape&>(ShapeOf(values, count, kCurveRaw, 1));
  if (shape.heatMode != mSpectrogramMode)
  {
    shape.heatMode = mSpectrogramMode;
    float peakValue = 0.f, peakFreq = 0.f;
    BinColumns(values, count, peakValue, peakFreq);
    const float peakDb = AmpToDbF(peakValue) + SlopeTiltDb(peakFreq, 1000.f, mSlope);
    // Columns no bin reached copy their left neighbour, in a running fill like BarTops.
    for (size_t c = 1; c < static_cast<size_t>(mColumnCount); ++c)
      if (!mColumnMark[c])
      {
        mColumnDb[c] = mColumnDb[c - 1];
        mColumnFreq[c] = mColumnFreq[c - 1];
        mColumnMark[c] = 1;
      }
    shape.heat.assign(static_cast<size_t>(mColumnCount), IColor());
    shape.heatShown.assign(static_cast<size_t>(mColumnCount), 0);
    for (size_t c = 0; c < static_cast<size_t>(mColumnCount); ++c)
    {
      if (!mColumnMark[c]) continue;
      float v = AmpToDbF(mColumnDb[c]) + SlopeTiltDb(mColumnFreq[c], 1000.f, mSlope);
      double t;
      // Mode 2 is relative to the peak. For example, span 60 and a column 15 dB below the peak
      // give (-15 + 60) / 60 = 0.75. A peak of -90 dB or lower is not subtracted. Mode 1 is
      // absolute against the view: a view of -90 .. 0 and -30 dB give 0.667.
      if (mSpectrogramMode == 2)
      {
        if (peakDb > -90.f) v -= peakDb;
        t = (std::clamp(v, -span, 0.f) + span) / span;
      }
      else
        t = (std::clamp(v, aMin, aMax) - aMin) / span;
      shape.heat[c] = HeatRamp(t);
      shape.heatShown[c] = 1;
    }
  }
  const float top = channel == 2 ? p.B - 48.f : p.B - 68.f;
  const IRECT area = g.GetDrawArea();
  for (size_t c = 0; c < shape.heat.size(); ++c)
  {
    const float x = p.L + static_cast<float>(c);
    // Columns not reached by any bin, or beyond the draw area's margin, are skipped.
    if (!shape.heatShown[c] || x + kTraceMarginPx < area.L || x - kTraceMarginPx > area.R) continue;
    g.DrawLine(shape.heat[c], x, top, x, top + 16.f, GetBlend(), 1.f);
  }
  IText text = mStyle.labelText;
  text.mAlign = EAlign::Near;
  text.mVAlign = EVAlign::Middle;
  text.mFGColor = IColor(255, 240, 240, 240);
  g.DrawText(text, channel == 2 ? "OUT" : "IN", IRECT(p.L + 32.f, top, p.R, top + 16.f), GetBlend());
}

// Draws the reference curve from the points the reference function hands out, either as a line
// through them or as bars, shifted by mRefAGV.
template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawReferenceCurve(IGraphics& g, bool bars, int n, const IColor& color,
                                                             bool fill, float width)
{
  if (!mReferenceFunc) return;
  float hz = 0.f, level = 0.f;
  const int count = mReferenceFunc(mPlug, -1, hz, level);
  if (count <= 0) return;
  const IRECT& p = mPlotRect;
  // Reference points come from files; anything not finite or not positive is left out.
  auto point = [&](int i, float& x, float& y)
  {
    hz = 0.f;
    level = 0.f;
    mReferenceFunc(mPlug, i, hz, level);
    if (!(std::isfinite(hz) && hz > 0.f && std::isfinite(level) && level >= 0.f)) return false;
    // x is kept within two plot widths left and three right, so points far outside the view cannot
    // produce huge coordinates.
    x = p.L + std::clamp(FreqToX(hz, p.W()), -2.f * p.W(), 3.f * p.W());
    y = CurveY(level, hz, mRefAGV);
    return true;
  };
  g.PathClipRegion(p);
  // Bars are binned like BucketsFor, but by each point's own frequency: a bar keeps its highest
  // point, and n + 1 entries hold a point at the view's top edge.
  if (bars && n >= 1)
  {
    std::vector<float> lv(static_cast<size_t>(n) + 1, 0.f), fr(lv.size(), 0.f);
    std::vector<uint8_t> mark(lv.size(), 0);
    for (int i = 0; i < count; ++i)
    {
      hz = 0.f;
      level = 0.f;
      mReferenceFunc(mPlug, i, hz, level);
      if (!(std::isfinite(hz) && hz > 0.f && std::isfinite(level) && level >= 0.f)) continue;
      const auto b = static_cast<size_t>(std::clamp(static_cast<float>(n) * ViewPosition(hz), 0.f, float(n)));
      mark[b] = 1;
      fr[b] = hz;
      lv[b] = std::max(lv[b], level);
    }
    DrawBars(g, lv, fr, mark, color, mRefAGV, fill);
    g.PathClipRegion();
    return;
  }
  auto trace = [&]
  {
    g.PathClear();
    bool started = false;
    float x = 0.f, y = 0.f, lastX = p.L;
    for (int i = 0; i < count; ++i)
    {
      if (!point(i, x, y)) continue;
      if (started)
        g.PathLineTo(x, y);
      else
        g.PathMoveTo(x, y);
      started = true;
      lastX = x;
    }
    // NaN tells the caller that no point was valid.
    return started ? lastX : std::nanf("");
  };
  const float lastX = trace();
  if (std::isnan(lastX))
  {
    g.PathClipRegion();
    return;
  }
  if (fill)
  {
    const float floorY = ClampY(YForLevelDb(kFillFloorDb));
    // The fill closes at the plot's left edge, whatever the first point's x.
    g.PathLineTo(lastX, floorY);
    g.PathLineTo(p.L, floorY);
    g.PathFill(FillGradient(color), IFillOptions(), GetBlend());
    // Traced again for the stroke, since the fill used up the path.
    trace();
  }
  g.PathStroke(IPattern(color), width * mTrackSize, IStrokeOptions(), GetBlend());
  g.PathClipRegion();
}
// Draws the summed response of a channel, or one band's response, by querying the response
// function once per pixel column.
template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawResponseCurve(IGraphics& g, int channel, int band, const IColor& color,
                                                            bool fill, float width)
{
  if (!mResponseFunc || mColumnCount <= 0 || static_cast<int64_t>(mColumnDb.size()) < mColumnCount) return;
  // Bring the queried band's display design up to date (for the sum, those of the bands that act on it).
  mResponseFunc(mPlug, kResponseMagnitude, -1.f, mSampleRate, channel, band);
  const IRECT& p = mPlotRect;
  const auto cols = static_cast<size_t>(mColumnCount);
  // One query per pixel column, kept in the column scratch for the fill and the stroke.
  for (size_t col = 0; col < cols; ++col)
  {
    const float f = mFreqAxis.FreqAtFraction(static_cast<float>(col) / p.W());
    const float dB = mResponseFunc(mPlug, kResponseMagnitude, f, mSampleRate, channel, band);
    // Stored as y rather than dB in the column scratch; a non-finite response draws on the 0 dB
    // line.
    mColumnDb[col] = ClampY(YForEqDb(std::isfinite(dB) ? dB : 0.f));
  }
  auto trace = [&]
  {
    g.PathClear();
    g.PathMoveTo(p.L, mColumnDb[0]);
    for (size_t col = 1; col < cols; ++col)
      g.PathLineTo(p.L + static_cast<float>(col), mColumnDb[col]);
  };
  g.PathClipRegion(p);
  if (fill)
  {
    // The area between the curve and the 0 dB line, under the stroke.
    const float y0 = ClampY(YForEqDb(0.f));
    trace();
    g.PathLineTo(p.L + static_cast<float>(cols - 1), y0);
    g.PathLineTo(p.L, y0);
    g.PathFill(IPattern(color.WithAlpha(32)), IFillOptions(), GetBlend());
  }
  trace();
  g.PathStroke(IPattern(color), width * mTrackSize, IStrokeOptions(), GetBlend());
  g.PathClipRegion();
}

// Draws each band's handle, the line from curve to handle where the two differ, and records each
// handle's hit rectangle when that array is bound.
template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawBandCurves(IGraphics& g, bool showBandLines)
{
  const IRECT& p = mPlotRect;
  const SpectrumBandBinding& bb = mBinding;
  if (!bb.mFreq || !bb.mType || !bb.mGain || !bb.mQ) return;
  g.PathClipRegion(p);
  for (int i = 0; i < BandCount(); ++i)
  {
    const float x = FreqToX(static_cast<float>(bb.mFreq[i]), p.W());
    const float level = HandleLevelDb(bb.mType[i], bb.mGain[i], bb.mQ[i]);
    // The handle's height above the plot's bottom, on the EQ axis.
    const float h = (level - mEqAxis.mViewMin) / mEqAxis.mViewSpan * p.H();
    const float cx = p.L + x, cy = p.B - h;
    const IColor colour = BandColor(i);
    if (showBandLines && mResponseFunc)
    {
      // Types whose handle does not sit on their curve get a line from the curve to the handle.
      static constexpr bool kLine[kNumBandTypes] = {false, true,  true, false, false, true,  true, true,
                                                    true,  false, true, true,  false, false, true, true};
      const int t = bb.mType[i];
      if (t >= 0 && t < kNumBandTypes && kLine[t])
      {
        // Inactive bands have no band curve that would have brought their design up to date.
        mResponseFunc(mPlug, kResponseMagnitude, -1.f, mSampleRate, kChannelAll, i);
        const float resp =
            mResponseFunc(mPlug, kResponseMagnitude, static_cast<float>(bb.mFreq[i]), mSampleRate, kChannelAll, i);
        const float y = ClampY(YForEqDb(std::isfinite(resp) ? resp : 0.f));
        g.DrawLine(colour.WithAlpha(128), cx, y, cx, cy, GetBlend(), 1.f);
      }
    }
    // Without an active array, every band is drawn as active.
    DrawBandHandle(g, p, colour, x, h, kHandleRadius, bb.mActive ? bb.mActive[i] : 1, i == bb.mSelectedBand, i);
    if (bb.mHandleRects)
      bb.mHandleRects[i] = IRECT(cx - kHandleHitHalf, cy - kHandleHitHalf, cx + kHandleHitHalf, cy + kHandleHitHalf);
  }
  g.PathClipRegion();
}

// Draws one handle at (plot.L + x, plot.B - h). The selected band gets three rings (dark at r + 4,
// a light 3-pixel ring at r + 2, grey at r). The body is a radial fill from the band colour at the
// centre to a lighter edge, with channel markers beside it.
template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawBandHandle(IGraphics& g, const IRECT& plot, const IColor& colour, float x,
                                                         float h, float r, int active, bool selected, int band)
{
  const float cx = plot.L + x, cy = plot.B - h;
  const int alpha = active ? 255 : 76; // inactive bands are drawn pale
  if (selected)
  {
    g.DrawCircle(IColor(alpha, 23, 25, 28), cx, cy, r + 4.f, GetBlend(), 1.f);
    g.DrawCircle(IColor(alpha, 200, 200, 200), cx, cy, r + 2.f, GetBlend(), 3.f);
    g.DrawCircle(IColor(alpha, 70, 70, 70), cx, cy, r, GetBlend(), 1.f);
  }
  else
    g.DrawCircle(IColor(alpha, 23, 25, 28), cx, cy, r, GetBlend(), 1.f);
  // Lighter by 102 per channel, capped at 255: a red of 200 becomes 255.
  const IColor light(alpha, std::min(255, colour.R + 102), std::min(255, colour.G + 102),
                     std::min(255, colour.B + 102));
  g.PathClear();
  g.PathCircle(cx, cy, r);
  g.PathFill(IPattern::CreateRadialGradient(cx, cy, r, {{colour.WithAlpha(alpha), 0.f}, {light, 1.f}}), IFillOptions(),
             GetBlend());
  // Channel markers: triangles pointing left (Left), right (Right), both ways (Side) or down (Mid).
  const int chMode = mBinding.mChMode ? mBinding.mChMode[band] : kChannelAll;
  const IColor left = mLeftColor.WithAlpha(alpha), right = mRightColor.WithAlpha(alpha);
  // The markers lie between 2r and 3r from the centre. Side draws both horizontal triangles in the
  // left colour; Mid draws one below the handle.
  if (chMode == kChannelLeft || chMode == kChannelSide)
    g.FillTriangle(left, cx - 3 * r, cy, cx - 2 * r, cy - r, cx - 2 * r, cy + r, GetBlend());
  if (chMode == kChannelRight)
    g.FillTriangle(right, cx + 3 * r, cy, cx + 2 * r, cy - r, cx + 2 * r, cy + r, GetBlend());
  if (chMode == kChannelSide) g.FillTriangle(left, cx + 3 * r, cy, cx + 2 * r, cy - r, cx + 2 * r, cy + r, GetBlend());
  if (chMode == kChannelMid) g.FillTriangle(left, cx - r, cy + 2 * r, cx + r, cy + 2 * r, cx, cy + 3 * r, GetBlend());
}

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::FillStrip(IGraphics& g, const float* xs, const float* ys, float gx1,
                                                    float gy1, float gx2, float gy2)
{
  // Fills a four-point shape with a gradient from clear at (gx1, gy1) to the strip colour at (gx2,
  // gy2): the edge strips are opaque at the plot's border and fade inward.
  const IColor c = mStripColor;
  g.PathClipRegion(mPlotRect);
  g.PathClear();
  g.PathConvexPolygon(xs, ys, 4);
  g.PathFill(IPattern::CreateLinearGradient(gx1, gy1, gx2, gy2, {{c.WithAlpha(0), 0.f}, {c.WithAlpha(255), 1.f}}));
  g.PathClipRegion();
}

// Three passes: the strip along the bottom, the vertical grid lines (under picture) and the
// frequency labels (over picture).
template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawFrequencyGrid(IGraphics& g, bool gridPass, bool stripPass)
{
  const IRECT& p = mPlotRect;
  const float s = kStripSize;
  if (stripPass)
  {
    const float xs[4] = {p.L, p.L + s, p.R - s, p.R}, ys[4] = {p.B, p.B - s, p.B - s, p.B};
    FillStrip(g, xs, ys, p.L, p.B - s, p.L, p.B);
    return;
  }
  // Log position of a frequency in the view; called only with the positive constants below.
  auto pos = [this](float f) { return (std::log10(f) - mFreqAxis.mViewMinLog) / mFreqAxis.mViewSpanLog; };
  g.PathClipRegion(p);
  if (gridPass)
  {
    static const float kLines[] = {20,  30,  40,  50,   60,   70,   80,   90,   100,  200,  300,  400,  500,   600,
                                   700, 800, 900, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000};
    for (float f : kLines)
    {
      const float t = pos(f);
      // Only lines strictly inside the view are drawn, so none sits on the plot's edge.
      if (t > 0.f && t < 1.f) g.DrawVerticalLine(GetColor(kFG), p, t, GetBlend(), mStyle.frameThickness);
    }
  }
  else
  {
    IText text = mStyle.labelText;
    text.mAlign = EAlign::Center;
    text.mVAlign = EVAlign::Middle;
    if (mOverFreqStrip) text.mFGColor = GetColor(kHL);
    std::vector<float> labels = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    // A lower mFreqScale adds more labels: below 40 the 3s and 7s, below 15 every remaining decade
    // step.
    if (mFreqScale < 40.f) labels.insert(labels.end(), {30, 70, 300, 700, 3000, 7000});
    if (mFreqScale < 15.f) labels.insert(labels.end(), {40, 60, 80, 90, 400, 600, 800, 900, 4000, 6000, 8000, 9000});
    char str[16];
    for (float f : labels)
    {
      // Whole numbers: 500 gives "500" and 2000 gives "2k".
      if (f < 1000.f)
        os::FormatC(str, sizeof str, "%.f", f);
      else
        os::FormatC(str, sizeof str, "%.fk", f / 1000.f);
      // A 12-pixel box starting 6 pixels left of the line's pixel, so the centred text sits on the
      // line, along the plot's bottom.
      const float x = std::trunc(p.W() * pos(f)) + p.L - 6.f;
      g.DrawText(text, str, IRECT(x, p.B - 12.f, x + 12.f, p.B), GetBlend());
    }
  }
  g.PathClipRegion();
}

// Draws the analyser level strip on the left and its labels. It draws no lines, since the grid
// lines come from the EQ axis.
template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawAnalyzerDbGrid(IGraphics& g, bool gridPass, bool stripPass)
{
  const IRECT& p = mPlotRect;
  const float s = kStripSize;
  if (stripPass)
  {
    const float xs[4] = {p.L, p.L + s, p.L + s, p.L}, ys[4] = {p.T, p.T, p.B - s, p.B};
    FillStrip(g, xs, ys, p.L + s, p.T, p.L, p.T);
    return;
  }
  if (gridPass) return; // horizontal lines come from the EQ axis only
  IText text = mStyle.labelText;
  text.mAlign = EAlign::Far;
  text.mVAlign = EVAlign::Middle;
  if (mOverDbStrip) text.mFGColor = GetColor(kHL);
  const DbViewAxis& a = mDbAxis;
  float start = a.mFullMax, step = 24.f, stop = a.mFullMin, lowMargin = 0.f;
  // A finer mDbScale means smaller steps. Below 10, labels within 3 dB of the view's bottom are
  // skipped. From 70 up the labels run in 24 dB steps shifted up 12: a full range of -120 .. 0
  // gives 12, -12, -36, -60, -84, -108, and only those inside the view are drawn.
  if (mDbScale < 10.f)
  {
    step = 3.f;
    lowMargin = 3.f;
  }
  else if (mDbScale < 20.f)
    step = 6.f;
  else if (mDbScale < 70.f)
    step = 12.f;
  else
  {
    start = a.mFullMax + 12.f;
    stop = a.mFullMin + 12.f;
  }
  g.PathClipRegion(mDbStripRect);
  char str[16];
  for (float v = start; v >= stop; v -= step)
  {
    if (!(v >= a.mViewMin + lowMargin && v <= a.mViewMax)) continue;
    const float y = YForLevelDb(v);
    // A 24 by 12 box at the plot's left edge, centred on the level.
    const IRECT box(p.L, y - 6.f, p.L + 24.f, y + 6.f);
    if (!WithinStrip(box, mDbStripRect)) continue;
    os::FormatC(str, sizeof str, "%.f", v);
    DrawFittedText(g, text, str, box, GetBlend());
  }
  g.PathClipRegion();
}

// Draws the EQ gain strip on the right, the horizontal grid lines (under picture) and the gain
// labels (over picture).
template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawEqGainGrid(IGraphics& g, bool gridPass, bool stripPass)
{
  const IRECT& p = mPlotRect;
  const float s = kStripSize;
  if (stripPass)
  {
    const float xs[4] = {p.R - s, p.R, p.R, p.R - s}, ys[4] = {p.T, p.T, p.B, p.B - s};
    FillStrip(g, xs, ys, p.R - s, p.T, p.R, p.T);
    return;
  }
  const DbViewAxis& e = mEqAxis;
  // Coarse by default: lines every 6 dB and labels every 12 from the bottom of the full range.
  // Finer scales step down to 1 dB. They then start the labels one step above the bottom, so its
  // label is left out.
  float lineStep = 6.f, labelStep = 12.f, labelMin = e.mFullMin;
  if (mEqScale < 10.f)
  {
    lineStep = 1.f;
    labelStep = 1.f;
    labelMin = e.mFullMin + 1.f;
  }
  else if (mEqScale < 20.f)
  {
    lineStep = 1.f;
    labelStep = 3.f;
    labelMin = e.mFullMin + 3.f;
  }
  else if (mEqScale < 70.f)
  {
    lineStep = 3.f;
    labelStep = 6.f;
    labelMin = e.mFullMin + 6.f;
  }
  if (gridPass)
  {
    g.PathClipRegion(p);
    for (float v = e.mFullMax; v >= e.mFullMin; v -= lineStep)
      if (v >= e.mViewMin && v <= e.mViewMax)
        g.DrawHorizontalLine(GetColor(kFG), YForEqDb(v), p.L, p.R, GetBlend(), mStyle.frameThickness);
    g.PathClipRegion();
    return;
  }
  IText text = mStyle.labelText;
  text.mAlign = EAlign::Far;
  text.mVAlign = EVAlign::Middle;
  // Hovered, the gain labels take the colour of the summed curve.
  if (mOverEqStrip) text.mFGColor = mAllColor;
  g.PathClipRegion(mEqStripRect);
  char str[16];
  for (float v = e.mFullMax; v >= labelMin; v -= labelStep)
  {
    if (!(v >= e.mViewMin && v <= e.mViewMax)) continue;
    const float y = YForEqDb(v);
    const IRECT box(p.R - 24.f, y - 6.f, p.R, y + 6.f);
    if (!WithinStrip(box, mEqStripRect)) continue;
    os::FormatC(str, sizeof str, "%.f", v);
    DrawFittedText(g, text, str, box, GetBlend());
  }
  g.PathClipRegion();
}

// Row y counted from the top of the picture, where the oldest row shows. For example, with height
// 100 and top 30, y 0 is stored row 30 and y 99 is row 29, the newest. Rows outside 0 .. height -
// 1 give null.
template <int MAXNC, int MAXBUF> const uint8_t* IVSpectrumControlExt<MAXNC, MAXBUF>::SpectrogramRow(int y) const
{
  const int h = mSpectrogramHeight;
  if (y < 0 || y >= h) return nullptr;
  const auto rowBytes = static_cast<size_t>(mSpectrogramWidth) * 4u;
  return mSpectrogramPixels.data() + rowBytes * static_cast<size_t>((mSpectrogramTop + y) % h);
}

// Keeps the spectrogram as a ring of RGBA rows in mSpectrogramPixels mirrored into a layer. It
// adds one row for each new analyser frame and draws the layer rolled so that the oldest row is at
// the top.
template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawSpectrogram(IGraphics& g, const float* values, int count)
{
  const IRECT& p = mPlotRect;
  g.PathClipRegion(p);
  const float binHz = mSampleRate * 0.5f / static_cast<float>(std::max(1, count - 1));
  // The layer is kept while the plot keeps its place and scale; a new one gets the whole ring.
  bool upload = false;
  if (!mSpectrogramLayer || mSpectrogramLayer->Bounds() != p || mSpectrogramLayer->GetScale() != g.GetDrawScale())
  {
    // An empty layer covering the plot, which gets its pixels only from the ring.
    g.StartLayer(this, p, false);
    mSpectrogramLayer = g.EndLayer();
    upload = true;
  }
  if (!mSpectrogramLayer)
  {
    g.PathClipRegion();
    return;
  }
  const int width = mSpectrogramLayer->PixelWidth(), height = mSpectrogramLayer->PixelHeight();
  const size_t rowBytes = static_cast<size_t>(std::max(0, width)) * 4u;
  if (width != mSpectrogramWidth || height != mSpectrogramHeight)
  {
    // A new size starts a new, transparent picture (the same number of bytes in rows of another width would show
    // the old rows sheared).
    mSpectrogramPixels.assign(rowBytes * static_cast<size_t>(std::max(0, height)), 0);
    mSpectrogramWidth = width;
    mSpectrogramHeight = height;
    mSpectrogramTop = 0;
    upload = true;
  }
  // The whole ring is written to a layer that is new or was resized; otherwise only the new row
  // is.
  if (upload) g.ApplyShadowMask(mSpectrogramLayer, mSpectrogramPixels.data(), mSpectrogramPixels.size());
  if (mAnalyzer.mNewFrame && width > 0 && height > 0 && values && count > 1)
  {
    // The row count joins LiveKey, so each added row changes the live key.
    ++mSpectrogramRows;
    // The new row replaces the oldest, which shows at the top; the ring then starts one row further down.
    const int index = mSpectrogramTop;
    // For example, with height 4 and top 0, row 0 is written and top becomes 1, so the roll draws
    // row 0 last, at the bottom.
    mSpectrogramTop = (mSpectrogramTop + 1) % height;
    std::vector<float>& colValue = mSpectrogramColValue;
    std::vector<float>& colFreq = mSpectrogramColFreq;
    std::vector<uint8_t>& colSet = mSpectrogramColSet;
    colValue.assign(static_cast<size_t>(width), 0.f);
    colFreq.assign(static_cast<size_t>(width), 0.f);
    colSet.assign(static_cast<size_t>(width), 0);
    for (int k = 0; k < count; ++k)
    {
      const float f = std::clamp(static_cast<float>(k) * binHz, mFreqAxis.mViewMinHz, mFreqAxis.mViewMaxHz);
      // Columns are device pixels of the layer, not plot pixels.
      const int c = std::clamp(static_cast<int>(mFreqAxis.FreqToX(f, static_cast<float>(width))), 0, width - 1);
      const auto ci = static_cast<size_t>(c);
      const float v = std::isfinite(values[k]) ? values[k] : 0.f;
      // The first bin to reach a column sets it; later bins only raise it.
      if (!colSet[ci] || v > colValue[ci]) colValue[ci] = v;
      colFreq[ci] = f;
      colSet[ci] = 1;
    }
    // Empty columns copy their left neighbour's value, frequency and flag, so columns before the
    // first bin stay at 0.
    for (size_t c = 1; c < static_cast<size_t>(width); ++c)
      if (!colSet[c])
      {
        colValue[c] = colValue[c - 1];
        colFreq[c] = colFreq[c - 1];
        colSet[c] = colSet[c - 1];
      }
    const float aMin = mDbAxis.mViewMin, aMax = mDbAxis.mViewMax;
    uint8_t* row = mSpectrogramPixels.data() + rowBytes * static_cast<size_t>(index);
    for (size_t c = 0; c < static_cast<size_t>(width); ++c)
    {
      const float v = AmpToDbF(colValue[c]) + SlopeTiltDb(colFreq[c], 1000.f, mSlope);
      const double t = (std::clamp(v, aMin, aMax) - aMin) / (aMax - aMin);
      double tt = std::clamp(t, 0.0, 1.0);
      IColor col = mColorMaps.Lookup(mColorSet, tt, mColorInverted);
      // Alpha follows the level, inverted along with the colours, so the quiet end of the map
      // fades out.
      if (mColorInverted) tt = 1.0 - tt;
      col.A = static_cast<int>(tt * 255.0);
      // Bytes in R, G, B, A order, four per pixel, as SpectrogramRow reads them.
      row[4 * c + 0] = static_cast<uint8_t>(col.R & 0xff);
      row[4 * c + 1] = static_cast<uint8_t>(col.G & 0xff);
      row[4 * c + 2] = static_cast<uint8_t>(col.B & 0xff);
      row[4 * c + 3] = static_cast<uint8_t>(col.A & 0xff);
    }
    g.WriteLayerRowsRGBA(mSpectrogramLayer, index, row, 1);
  }
  g.DrawLayerRolled(mSpectrogramLayer, mSpectrogramTop);
  g.PathClipRegion();
  // Only a frame puts the picture on the surface; its key is what ScrollSpectrogram checks before
  // moving it.
  if (g.InFrame())
  {
    mSpectrogramOnSurface = true;
    mSpectrogramKey = SpectrogramKey(g);
  }
}

// Draws the selected cheat sheet. Key items are small rectangles along the top (black keys 10 tall
// and inset 2, white keys 15 tall and inset 1). Range items get two vertical lines and a labelled
// 15-pixel band coloured by frequency. The hover pass draws only the items covering the pointer,
// in highlight colours.
template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawCheatSheet(IGraphics& g, bool hoverPass)
{
  if (mCheatSheetIdx <= 0 || mCheatSheetIdx > static_cast<int>(mCheatSheets.size())) return;
  const IRECT& p = mPlotRect;
  float hoverHz = 0.f;
  if (hoverPass)
  {
    if (!p.Contains(mMouseX, mMouseY)) return;
    hoverHz = mFreqAxis.FreqAtFraction((mMouseX - p.L) / p.W());
  }
  g.PathClipRegion(p);
  const IText normal(15.f, IColor(255, 151, 151, 151), "Roboto-Regular", EAlign::Near, EVAlign::Middle);
  const IText highlighted(15.f, IColor(255, 255, 255, 255), "Roboto-Regular", EAlign::Near, EVAlign::Middle);
  for (const CheatSheetItem& item : mCheatSheets[static_cast<size_t>(mCheatSheetIdx - 1)]->mItems)
  {
    if (hoverPass && !(item.mLowHz <= hoverHz && hoverHz <= item.mHighHz)) continue;
    // Positions left of the view are clamped to the plot's left edge.
    auto xAt = [&](double hz) { return p.L + std::max(0.f, FreqToX(static_cast<float>(hz), p.W())); };
    if (item.mIsKey)
    {
      const float inset = item.mIsBlackKey ? 2.f : 1.f;
      const IRECT box(xAt(item.mDrawLowHz) + inset, p.T, xAt(item.mDrawHighHz) - inset,
                      p.T + (item.mIsBlackKey ? 10.f : 15.f));
      const IColor colour = hoverPass          ? IColor(128, 255, 0, 0)
                            : item.mIsBlackKey ? IColor(192, 0, 0, 0)
                                               : IColor(192, 255, 255, 255);
      g.FillRect(colour, box, GetBlend());
      continue;
    }
    const float x1 = xAt(item.mLowHz), x2 = xAt(item.mHighHz);
    IColor colour;
    // The colour runs on a log scale from 10 Hz to 22 kHz; the max keeps a zero frequency away
    // from the log of 0.
    BandColorRamp(colour, std::log(10.0), std::log(22000.0), std::log(std::max(item.mLowHz, 1e-9)));
    colour.A = 128;
    g.DrawLine(colour, x1, p.T, x1, p.B, GetBlend(), 1.f);
    g.DrawLine(colour, x2, p.T, x2, p.B, GetBlend(), 1.f);
    const IRECT box(x1, p.T, x2, p.T + 15.f);
    g.FillRect(colour, box, GetBlend());
    IRECT measured;
    const float nameW = g.MeasureText(normal, item.mName.c_str(), measured);
    const float shortW = g.MeasureText(normal, item.mShortName.c_str(), measured);
    // The full name when it fits in the band, else the short name, else no label.
    const char* label = box.W() > nameW ? item.mName.c_str() : box.W() > shortW ? item.mShortName.c_str() : nullptr;
    if (label) g.DrawText(hoverPass ? highlighted : normal, label, box);
  }
  g.PathClipRegion();
}

// Draws a 72 by 48 box with the band's frequency, gain and Q near its handle.
template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawBandInfo(IGraphics& g, int band)
{
  const SpectrumBandBinding& bb = mBinding;
  if (!bb.mFreq || !bb.mType || !bb.mGain || !bb.mQ) return;
  const IRECT& p = mPlotRect;
  g.PathClipRegion(p);
  const int type = bb.mType[band];
  const double f = bb.mFreq[band], gain = bb.mGain[band], q = bb.mQ[band];
  // The box follows the handle, except that band pass and notch boxes are placed by their Q like the cuts.
  const bool byQ = type == 1 || type == 2 || type == 7 || type == 8 || type == 10 || type == 11;
  const float level = byQ ? AmpToDbF(static_cast<float>(q / 0.7)) : HandleLevelDb(type, gain, q);
  const float x = FreqToX(static_cast<float>(f), p.W());
  const float h = (level - mEqAxis.mViewMin) / mEqAxis.mViewSpan * p.H();
  const float bx = std::clamp(p.L + x, p.L + 36.f, p.R - 36.f);
  // The box goes 48 pixels below a handle in the plot's upper half and above one in the lower
  // half. It is then clamped inside the plot, as its x is kept 36 pixels from each side.
  const float by = std::clamp(h > p.H() / 2.f ? p.B - h + 48.f : p.B - h - 48.f, p.T + 24.f, p.B - 24.f);
  const IRECT box(bx - 36.f, by - 24.f, bx + 36.f, by + 24.f);
  g.FillRect(kReadoutBoxColor, box, GetBlend());
  IText text = mStyle.labelText;
  text.mFGColor = GetColor(kHL);
  text.mAlign = EAlign::Center;
  char str[32];
  // Fewer decimals as the frequency grows: 56.5 shows as "F: 56.500" and 2500 as "F: 2500.0".
  os::FormatC(str, sizeof str, f < 100.0 ? "F: %.3f" : f < 1000.0 ? "F: %.2f" : f < 10000.0 ? "F: %.1f" : "F: %.0f", f);
  DrawFittedText(g, text, str, IRECT(box.L, box.T, box.R, box.T + 16.f), GetBlend());
  // These types show no gain value.
  const bool hasGain = !(type == 1 || type == 2 || type == 7 || type == 8 || type == 10 || type == 11 || type == 15);
  if (hasGain)
    os::FormatC(str, sizeof str, "G: %.2f", gain);
  else
    std::snprintf(str, sizeof str, "G: -----");
  DrawFittedText(g, text, str, IRECT(box.L, box.T + 16.f, box.R, box.T + 32.f), GetBlend());
  os::FormatC(str, sizeof str, "Q: %.3f", q);
  DrawFittedText(g, text, str, IRECT(box.L, box.T + 32.f, box.R, box.B), GetBlend());
  g.PathClipRegion();
}

// Draws the pointer readout: frequency and note in 32-pixel boxes above the bottom of the
// frequency strip, following the pointer 16 pixels in from each side. It adds the analyser level
// at the pointer's height on the left (left out over a spectrogram) and the EQ gain on the right.
template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawCursorReadout(IGraphics& g, bool spectrogramShown)
{
  const IRECT& p = mPlotRect;
  g.PathClipRegion(p);
  const float xc = std::clamp(mMouseX, p.L + 16.f, p.R - 16.f);
  const float bs = mFreqStripRect.B;
  IText text = mStyle.labelText;
  text.mFGColor = GetColor(kHL);
  text.mAlign = EAlign::Center;
  const float f = mFreqAxis.FreqAtFraction((mMouseX - p.L) / p.W());
  char str[32];
  const IRECT freqBox(xc - 16.f, bs - 12.f, xc + 16.f, bs);
  g.FillRect(kReadoutBoxColor, freqBox, GetBlend());
  os::FormatC(str, sizeof str, "%.f", f);
  DrawFittedText(g, text, str, freqBox, GetBlend());
  const IRECT noteBox(xc - 16.f, bs - 24.f, xc + 16.f, bs - 12.f);
  g.FillRect(kReadoutBoxColor, noteBox, GetBlend());
  char note[kNoteTextSize], cents[kNoteTextSize];
  int octave = 0;
  FreqToNoteName(f, note, cents, octave);
  DrawFittedText(g, text, note, noteBox, GetBlend());
  text.mAlign = EAlign::Far;
  const float y = mMouseY;
  if (!spectrogramShown)
  {
    os::FormatC(str, sizeof str, "%.f", mDbAxis.ValueAtFraction((p.B - y) / p.H()));
    DrawFittedText(g, text, str, IRECT(p.L, y - 6.f, p.L + 24.f, y + 6.f), GetBlend());
  }
  text.mFGColor = mAllColor;
  os::FormatC(str, sizeof str, "%.f", mEqAxis.ValueAtFraction((p.B - y) / p.H()));
  DrawFittedText(g, text, str, IRECT(p.R - 24.f, y - 6.f, p.R, y + 6.f), GetBlend());
  g.PathClipRegion();
}

// The class itself is instantiated with the rest of its members; these are the ones defined here.
template void IVSpectrumControlExt<3, 1024>::Draw(IGraphics& g);
// With the template's definitions in this file, a member defined above is built only if it is
// listed here; one used from other files but missing here leaves them without its code.
template void IVSpectrumControlExt<3, 1024>::DrawWidget(IGraphics& g);
template void IVSpectrumControlExt<3, 1024>::PrepareFrame(IGraphics& g);
template IRECT IVSpectrumControlExt<3, 1024>::GetOpaqueRECT() const;
template void IVSpectrumControlExt<3, 1024>::DropCachedPictures();
template IRECT IVSpectrumControlExt<3, 1024>::UnderRect(const IGraphics& g) const;
template uint64_t IVSpectrumControlExt<3, 1024>::UnderKey(const IGraphics& g) const;
template uint64_t IVSpectrumControlExt<3, 1024>::OverKey(const IGraphics& g) const;
template uint64_t IVSpectrumControlExt<3, 1024>::LiveKey(const IGraphics& g) const;
template void IVSpectrumControlExt<3, 1024>::DrawUnder(IGraphics& g);
template void IVSpectrumControlExt<3, 1024>::DrawLiveUnder(IGraphics& g, IGraphicsDamage* capture);
template void IVSpectrumControlExt<3, 1024>::DrawOver(IGraphics& g);
template void IVSpectrumControlExt<3, 1024>::DrawLiveOver(IGraphics& g);
template void IVSpectrumControlExt<3, 1024>::DrawFrequencyGrid(IGraphics& g, bool gridPass, bool stripPass);
template void IVSpectrumControlExt<3, 1024>::DrawAnalyzerDbGrid(IGraphics& g, bool gridPass, bool stripPass);
template void IVSpectrumControlExt<3, 1024>::DrawEqGainGrid(IGraphics& g, bool gridPass, bool stripPass);
template void IVSpectrumControlExt<3, 1024>::FillStrip(IGraphics& g, const float* xs, const float* ys, float gx1,
                                                       float gy1, float gx2, float gy2);
template void IVSpectrumControlExt<3, 1024>::DrawSpectrogram(IGraphics& g, const float* values, int count);
template const uint8_t* IVSpectrumControlExt<3, 1024>::SpectrogramRow(int y) const;
template bool IVSpectrumControlExt<3, 1024>::SpectrogramRowDue() const;
template uint64_t IVSpectrumControlExt<3, 1024>::SpectrogramKey(const IGraphics& g) const;
template bool IVSpectrumControlExt<3, 1024>::ScrollSpectrogram(IGraphics& g);
template void IVSpectrumControlExt<3, 1024>::DrawCheatSheet(IGraphics& g, bool hoverPass);
template void IVSpectrumControlExt<3, 1024>::DrawBandInfo(IGraphics& g, int band);
template void IVSpectrumControlExt<3, 1024>::DrawCursorReadout(IGraphics& g, bool spectrogramShown);
template void IVSpectrumControlExt<3, 1024>::DrawCurve(IGraphics& g, const float* values, int count,
                                                       const IColor& color, int channel, CurveStyle style, bool fill,
                                                       int n, int eqChannel, int band, float width);
template void IVSpectrumControlExt<3, 1024>::DrawAnalyzerCurve(IGraphics& g, const float* values, int count,
                                                               const IColor& color, int channel, CurveStyle style,
                                                               bool fill, int n);
template float IVSpectrumControlExt<3, 1024>::ViewPosition(float freqHz) const;
template float IVSpectrumControlExt<3, 1024>::CurveY(float amp, float freqHz, float offset) const;
template int IVSpectrumControlExt<3, 1024>::BinColumns(const float* values, int count, float& peakValue,
                                                       float& peakFreq);
template IPattern IVSpectrumControlExt<3, 1024>::FillGradient(const IColor& color) const;
template void IVSpectrumControlExt<3, 1024>::DrawTrace(IGraphics& g, const std::vector<float>& xs,
                                                       const std::vector<float>& ys, bool smooth, const IColor& color,
                                                       bool fill);
template void IVSpectrumControlExt<3, 1024>::BarTops(std::vector<float>& level, std::vector<float>& freq,
                                                     std::vector<uint8_t>& mark, float offset, std::vector<float>& xs,
                                                     std::vector<float>& ys) const;
template void IVSpectrumControlExt<3, 1024>::DrawBarShapes(IGraphics& g, const std::vector<float>& xs,
                                                           const std::vector<float>& ys, const IColor& color,
                                                           bool fill);
template const IVSpectrumControlExt<3, 1024>::CurveShape&
IVSpectrumControlExt<3, 1024>::ShapeOf(const float* values, int count, CurveStyle style, int n);
template const IVSpectrumControlExt<3, 1024>::BucketMap& IVSpectrumControlExt<3, 1024>::BucketsFor(int count,
                                                                                                   int buckets);
template void IVSpectrumControlExt<3, 1024>::DrawBars(IGraphics& g, std::vector<float>& level, std::vector<float>& freq,
                                                      std::vector<uint8_t>& mark, const IColor& color, float offset,
                                                      bool fill);
template void IVSpectrumControlExt<3, 1024>::DrawInplaceStrip(IGraphics& g, const float* values, int count,
                                                              int channel);
template void IVSpectrumControlExt<3, 1024>::DrawReferenceCurve(IGraphics& g, bool bars, int n, const IColor& color,
                                                                bool fill, float width);
template void IVSpectrumControlExt<3, 1024>::DrawResponseCurve(IGraphics& g, int channel, int band, const IColor& color,
                                                               bool fill, float width);
template void IVSpectrumControlExt<3, 1024>::DrawBandCurves(IGraphics& g, bool showBandLines);
template void IVSpectrumControlExt<3, 1024>::DrawBandHandle(IGraphics& g, const IRECT& plot, const IColor& colour,
                                                            float x, float h, float r, int active, bool selected,
                                                            int band);
template float IVSpectrumControlExt<3, 1024>::YForEqDb(float dB) const;
template float IVSpectrumControlExt<3, 1024>::YForLevelDb(float dB) const;
template float IVSpectrumControlExt<3, 1024>::ClampY(float y) const;
