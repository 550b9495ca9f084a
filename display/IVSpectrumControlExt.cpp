/*
 * Runs the spectrum control's input side: each packet from the plug-in fills the analyser's newest
 * block and triggers one analysis frame. On the three strips, mouse gestures change the five bound
 * view values directly. Elsewhere a gesture sets flags, calls Report, and clears them again, so
 * the plug-in reads them only inside its OnParamChange. The stored view percentages become axes
 * through SyncViewFromParams and the Update*Axis calls. The band menu is rebuilt from the
 * binding's arrays at every right press on a handle, and its choice goes out as a command that is
 * reset once reported.
 */
#include "display/IVSpectrumControlExt.h"

#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IParam.h"
#include "platform/os/FormatC.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Width in pixels of the dB and EQ strips and height of the frequency strip, cut from the plot's
// edges in OnResize.
constexpr float kStripSize = 32.f;
// Lowest zoom percentage ClampScale allows, whatever the parameter's own minimum.
constexpr float kMinScalePct = 0.1f;
} // namespace

template <int MAXNC, int MAXBUF>
IVSpectrumControlExt<MAXNC, MAXBUF>::IVSpectrumControlExt(const IRECT& bounds, std::initializer_list<int> params,
                                                          ResponseQueryFunc response, ReferenceQueryFunc reference,
                                                          const SpectrumBandBinding* binding, SpectrumPlug* plug,
                                                          const char* label, const IVStyle& style, bool showGrid,
                                                          bool drawBackground, float sampleRate, int fftSize)
    : IControl(bounds, params), IVectorBase(style, false, false), mSampleRate(sampleRate), mShowGrid(showGrid),
      mDrawBackground(drawBackground), mResponseFunc(std::move(response)), mReferenceFunc(std::move(reference)),
      mPlug(plug)
{
  // Full ranges of the three axes: analyser level in dB, EQ gain in dB and frequency in Hz; the
  // stored percentages pick views inside them.
  mDbAxis.SetFullRange(-144.f, 12.f, 12.f);
  mEqAxis.SetFullRange(-84.f, 60.f, 6.f);
  mFreqAxis.SetFullRange(10.f, 24000.f, std::log10(900.f) - std::log10(500.f));

  // Until the plug-in sets real colours, each analyser channel's curve is opaque black and its
  // maximum half-transparent black.
  AttachIControl(this, label);
  mSkipHostContextMenu = true;
  mTrackSize = 1.f;
  mPlotRect = mWidgetBounds.GetPadded(-mPlotInset);

  for (int c = 0; c < MAXNC; ++c)
  {
    mCurveColor[static_cast<size_t>(c)] = IColor(255, 0, 0, 0);
    mMaxColor[static_cast<size_t>(c)] = IColor(127, 0, 0, 0);
  }
  // Allocates the history for all packet rows with the packet's block size; the sample rate must
  // be set before the ballistics, which derive their coefficients from it.
  mAnalyzer.Init(MAXNC, MAXBUF, fftSize);
  mAnalyzer.mSampleRate = mSampleRate;
  mAnalyzer.UpdateBallistics();

  mCheatSheets = MakeCheatSheets();

  // The record is copied, but its array and rectangle pointers stay borrowed from the plug-in;
  // hover state starts empty, so the first hit test reports any handle found as a change.
  if (binding)
  {
    mBinding = *binding;
    mBinding.mPresent = true;
    mBinding.mHoverBand = -1;
    mBinding.mLastHoverBand = -1;
    mBinding.mMod = IMouseMod();
  }
  // Builds the axes from the default percentages (100 % scale, offsets 0 and the fixed EQ offset)
  // so that drawing works before any parameter sync.
  UpdateFreqAxis();
  UpdateDbAxis();
  UpdateEqAxis();
}

template <int MAXNC, int MAXBUF> IVSpectrumControlExt<MAXNC, MAXBUF>::~IVSpectrumControlExt() = default;

// --- Analyser -------------------------------------------------------------------------------------------------

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::OnMsgFromDelegate(int msgTag, int dataSize, const void* data)
{
  // Only tag 0 carries sample packets.
  if (IsDisabled() || msgTag != 0) return;
  // A message shorter than a packet leaves the previous packet in place, and that one is analysed
  // again.
  if (dataSize >= kSpectrumPacketBytes && data) std::memcpy(&mPacket, data, sizeof mPacket);
  const float rate = mPacket.mSampleRate;
  // -1 means no packet yet; a rate that is not positive and finite would make the ballistics diverge.
  if (!(rate > 0.f) || !std::isfinite(rate)) return;
  // Only a rate change recomputes the attack and release coefficients, as they depend on the rate.
  if (rate != mSampleRate)
  {
    mSampleRate = rate;
    mAnalyzer.mSampleRate = rate;
    mAnalyzer.UpdateBallistics();
  }
  // Only row 0 (pre) and row 2 (post) are copied, each only while shown. Row 1 never receives
  // samples, which matches UpdateAnalyzerChannels keeping it disabled.
  const int n = std::min(MAXBUF, mAnalyzer.mBlockSize);
  if (mShowPre)
    if (float* dst = mAnalyzer.NewestBlock(0)) std::copy(mPacket.mSamples[0], mPacket.mSamples[0] + n, dst);
  if (mShowPost)
    if (float* dst = mAnalyzer.NewestBlock(2)) std::copy(mPacket.mSamples[2], mPacket.mSamples[2] + n, dst);
  // ProcessFrame analyses the history and rotates the block order, so the next packet lands in a
  // new newest block.
  mAnalyzer.ProcessFrame();
  SetDirty(false, kNoValIdx);
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::SetFftSize(int fftSize)
{
  // Init does nothing when the sizes are unchanged; the ballistics and channel flags are applied
  // afterwards in both cases.
  mAnalyzer.Init(MAXNC, MAXBUF, fftSize);
  // With the spectrogram shown, both times are zero so each frame shows its own spectrum;
  // otherwise a 5 ms attack and the user's release time.
  if (mShowSpectrogram)
  {
    mAnalyzer.mAttackMs = 0.f;
    mAnalyzer.mReleaseMs = 0.f;
  }
  else
  {
    mAnalyzer.mAttackMs = 5.f;
    mAnalyzer.mReleaseMs = mAnalyzerSpeedMs;
  }
  mAnalyzer.UpdateBallistics();
  // Re-applies which channels are analysed after Init, which may have reallocated the analyser's
  // buffers.
  UpdateAnalyzerChannels();
  SetDirty(false, kNoValIdx);
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::SetAnalyzerSpeed(float releaseMs)
{
  // The release time is kept even while the spectrogram overrides it, so that switching the
  // spectrogram off can restore it.
  mAnalyzerSpeedMs = releaseMs;
  if (mShowSpectrogram)
  {
    mAnalyzer.mAttackMs = 0.f;
    mAnalyzer.mReleaseMs = 1.f;
  }
  else
  {
    mAnalyzer.mAttackMs = 5.f;
    mAnalyzer.mReleaseMs = releaseMs;
  }
  mAnalyzer.UpdateBallistics();
  SetDirty(false, kNoValIdx);
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::UpdateAnalyzerChannels()
{
  // Channel indices 0 and 2 are written below, so an analyser with fewer than three channels is
  // left untouched.
  if (mAnalyzer.mNumChannels < 3) return;
  const bool want[3] = {mShowPre, false, mShowPost};
  for (int c = 0; c < 3; ++c)
  {
    // A channel switched on starts from silence rather than from the audio of before it was switched off.
    if (want[c] && !mAnalyzer.mChannelEnabled[static_cast<size_t>(c)]) mAnalyzer.ResetChannel(c);
    mAnalyzer.mChannelEnabled[static_cast<size_t>(c)] = want[c];
  }
}

// --- Axes ------------------------------------------------------------------------------------------------------

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::UpdateFreqAxis()
{
  mFreqAxis.Update(mFreqScale, mFreqOffset);
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::UpdateDbAxis()
{
  mDbAxis.Update(mDbScale, mDbOffset);
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::UpdateEqAxis()
{
  mEqAxis.Update(mEqScale, mEqOffset);
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::SyncViewFromParams()
{
  // A change smaller than 1e-5 is treated as none, so repeated syncs with the same values do not
  // rebuild the axes.
  const float fScale = GetBoundValue(kValFreqScale), fOffset = GetBoundValue(kValFreqOffset);
  if (std::fabs(fScale - mFreqScale) > 1e-5f || std::fabs(fOffset - mFreqOffset) > 1e-5f)
  {
    mFreqScale = fScale;
    mFreqOffset = fOffset;
    UpdateFreqAxis();
  }
  const float dScale = GetBoundValue(kValDbScale), dOffset = GetBoundValue(kValDbOffset);
  if (std::fabs(dScale - mDbScale) > 1e-5f || std::fabs(dOffset - mDbOffset) > 1e-5f)
  {
    mDbScale = dScale;
    mDbOffset = dOffset;
    UpdateDbAxis();
  }
  // The EQ axis has a fixed offset, so only its scale is followed.
  const float eScale = GetBoundValue(kValEqScale);
  if (std::fabs(eScale - mEqScale) > 1e-5f)
  {
    mEqScale = eScale;
    UpdateEqAxis();
  }
}

template <int MAXNC, int MAXBUF> float IVSpectrumControlExt<MAXNC, MAXBUF>::GetBoundValue(int valIdx) const
{
  const IParam* p = GetParam(valIdx);
  // GetValue is normalised 0-1; a parameter maps it to its own units, e.g. 0.5 of a 0-100 range
  // gives 50.
  const double norm = GetValue(valIdx);
  // Without a parameter the value is read as a percentage 0-100.
  return static_cast<float>(p ? p->FromNormalized(norm) : norm * 100.0);
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::SetBoundValueClamped(float value, int valIdx)
{
  // A non-finite value, such as one from a zero-width plot, leaves the stored value unchanged.
  if (!std::isfinite(value)) return;
  const IParam* p = GetParam(valIdx);
  if (p)
    SetValue(p->ToNormalized(std::clamp(static_cast<double>(value), p->GetMin(), p->GetMax())), valIdx);
  else
    SetValue(std::clamp(value / 100.0, 0.0, 1.0), valIdx);
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::ResetBoundValue(int valIdx)
{
  // Without a parameter nothing is reset.
  if (const IParam* p = GetParam(valIdx)) SetValue(p->GetDefault(true), valIdx);
}

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::FreqViewToScroll(float viewMinHz, float viewMaxHz, float fullMinHz,
                                                           float fullMaxHz, float& position, float& size) const
{
  mFreqAxis.ViewToScroll(viewMinHz, viewMaxHz, fullMinHz, fullMaxHz, position, size);
}

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DbViewToScroll(float viewMin, float viewMax, float fullMin, float fullMax,
                                                         float& position, float& size) const
{
  // Works on a copy so that a const call can measure against another full range without touching
  // mDbAxis.
  DbViewAxis a = mDbAxis;
  a.mFullMin = fullMin;
  a.mFullMax = fullMax;
  a.mFullSpan = fullMax - fullMin;
  a.ViewToScroll(viewMin, viewMax, position, size);
}

template <int MAXNC, int MAXBUF>
float IVSpectrumControlExt<MAXNC, MAXBUF>::ZoomFreqAround(float anchorHz, float oldScale, float newScale) const
{
  return mFreqAxis.ZoomAround(anchorHz, oldScale, newScale);
}

template <int MAXNC, int MAXBUF>
float IVSpectrumControlExt<MAXNC, MAXBUF>::ZoomDbAround(float anchorDb, float oldScale, float newScale) const
{
  return mDbAxis.ZoomAround(anchorDb, oldScale, newScale);
}

template <int MAXNC, int MAXBUF> float IVSpectrumControlExt<MAXNC, MAXBUF>::ClampScale(float scale, int valIdx) const
{
  // The zoom anchor is computed with the scale that will really be stored, so a zoom step that the parameter's
  // range refuses does not slide the view either.
  float lo = kMinScalePct, hi = 100.f;
  if (const IParam* p = GetParam(valIdx))
  {
    // The narrower of the two ranges wins: e.g. a parameter range of 1-200 yields 1-100.
    lo = std::max(lo, static_cast<float>(p->GetMin()));
    hi = std::min(hi, static_cast<float>(p->GetMax()));
  }
  return std::clamp(scale, lo, hi);
}

// --- Mouse -----------------------------------------------------------------------------------------------------

template <int MAXNC, int MAXBUF> int IVSpectrumControlExt<MAXNC, MAXBUF>::BandCount() const
{
  // The plug-in's arrays hold twelve entries whatever the record says.
  return std::clamp(static_cast<int>(mBinding.mBandCount), 0, kSpectrumMaxBands);
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::OnResize()
{
  // MakeRects sets mWidgetBounds, which the plot rectangle is derived from.
  SetTargetRECT(MakeRects(mRECT));
  mPlotRect = mWidgetBounds.GetPadded(-mPlotInset);
  const IRECT& p = mPlotRect;
  // The dB strip runs down the plot's left edge and the EQ strip down its right edge; both stop
  // where the frequency strip along the bottom begins, so none of the three overlap.
  mDbStripRect = IRECT(p.L, p.T, p.L + kStripSize, p.B - kStripSize);
  mFreqStripRect = IRECT(p.L, p.B - kStripSize, p.R, p.B);
  mEqStripRect = IRECT(p.R - kStripSize, p.T, p.R, p.B - kStripSize);
  // One entry per whole pixel of plot width, e.g. 600.7 px gives 600 columns; a negative width
  // gives none.
  mColumnCount = std::max<int64_t>(0, static_cast<int64_t>(p.W()));
  mColumnDb.assign(static_cast<size_t>(mColumnCount), 0.f);
  mColumnFreq.assign(static_cast<size_t>(mColumnCount), 0.f);
  mColumnMark.assign(static_cast<size_t>(mColumnCount), 0);
  SetDirty(false, kNoValIdx);
}

// Returns whether the band under the point differs from the last test's, so callers report only
// changes; -1 means no handle.
template <int MAXNC, int MAXBUF> bool IVSpectrumControlExt<MAXNC, MAXBUF>::HitTestBandHandles(float x, float y)
{
  int hit = -1;
  if (mBinding.mHandleRects)
    for (int b = 0; b < BandCount(); ++b)
      if (mBinding.mHandleRects[b].Contains(x, y)) hit = b; // the highest band index wins
  mBinding.mHoverBand = hit;
  const bool changed = hit != mBinding.mLastHoverBand;
  mBinding.mLastHoverBand = hit;
  return changed;
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::Report(const IMouseMod& mod)
{
  // The modifiers are stored even when nothing is reported, so the plug-in finds the latest ones
  // at its next report.
  mBinding.mMod = mod;
  // Without a binding there is no action index to report with.
  if (!mBinding.mPresent || mBinding.mActionIdx < 0) return;
  // The plug-in answers this call by reading the gesture flags, which must be set before Report
  // and cleared after it.
  if (IEditorDelegate* dlg = GetDelegate()) dlg->OnParamChange(mBinding.mActionIdx, kUI, -1);
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::ClearReportFlags()
{
  // mUpReport is left alone: OnMouseUp sets and clears it itself, and ReportMenuChoice clears it
  // explicitly.
  mDblClickReport = mDownReport = mDragReport = mWheelReport = false;
  mHoverReport = false;
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::SetClickPoint(float x, float y)
{
  const IRECT& p = mPlotRect;
  // A plot with no height or width is taken as 1 px to avoid dividing by zero.
  const float h = p.H() > 0.f ? p.H() : 1.f, w = p.W() > 0.f ? p.W() : 1.f;
  // The bottom edge maps to the EQ view's minimum and the top edge to its maximum; x maps linearly
  // in log10 Hz, so the left edge gives 10^mViewMinLog Hz.
  mClickDb = (p.B - y) / h * mEqAxis.mViewSpan + mEqAxis.mViewMin;
  mClickHz = std::pow(10.f, (x - p.L) / w * mFreqAxis.mViewSpanLog + mFreqAxis.mViewMinLog);
}

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::OnMouseOver(float x, float y, const IMouseMod& mod)
{
  mMouseX = x;
  mMouseY = y;
  mOverDbStrip = mOverFreqStrip = mOverEqStrip = false;
  // A strip wins over the plot: the pointer counts as in the plot only where no strip lies.
  mMouseInPlot = mPlotRect.Contains(x, y);
  if (mDbStripRect.Contains(x, y))
  {
    mOverDbStrip = true;
    mMouseInPlot = false;
  }
  if (mFreqStripRect.Contains(x, y))
  {
    mOverFreqStrip = true;
    mMouseInPlot = false;
  }
  if (mEqStripRect.Contains(x, y))
  {
    mOverEqStrip = true;
    mMouseInPlot = false;
  }
  // While the band menu is open, hover is neither tested nor reported, so the band the menu was
  // opened for stays in mHoverBand.
  if (!mBandMenuOpen && HandlesInUse())
  {
    const bool changed = HitTestBandHandles(x, y);
    mHoverReport = true;
    mBinding.mMod = mod;
    // mHoverReport is true only during this call, so the plug-in can tell a hover report from the
    // others.
    if (changed) Report(mod);
    mHoverReport = false;
  }
  SetDirty(false, kNoValIdx);
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::OnMouseOut()
{
  mOverDbStrip = mOverFreqStrip = mOverEqStrip = mMouseInPlot = false;
  mMouseIsDown = false;
  mHoverReport = false;
  SetDirty(false, kNoValIdx);
}

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::OnMouseDown(float x, float y, const IMouseMod& mod)
{
  ClearReportFlags();
  // Ctrl on a strip restores that strip's defaults; the strip flags come from the last hover.
  if (mOverFreqStrip && mod.C)
  {
    ResetBoundValue(kValFreqScale);
    ResetBoundValue(kValFreqOffset);
    SetDirty(true, kValFreqScale);
    SetDirty(true, kValFreqOffset);
  }
  else if (mOverDbStrip && mod.C)
  {
    ResetBoundValue(kValDbScale);
    ResetBoundValue(kValDbOffset);
    SetDirty(true, kValDbScale);
    SetDirty(true, kValDbOffset);
  }
  else if (mOverEqStrip && mod.C)
  {
    ResetBoundValue(kValEqScale);
    SetDirty(true, kValEqScale);
  }
  else
  {
    // Any other press, including one without Ctrl on a strip, counts as a canvas press.
    SetClickPoint(x, y);
    mDownReport = true;
    mNoBandHit = false;
    mBinding.mMod = mod;
    if (mod.L)
    {
      if (HandlesInUse())
      {
        HitTestBandHandles(x, y);
        // A left press is reported even when it hits no handle; mNoBandHit tells the plug-in that
        // case.
        mNoBandHit = mBinding.mHoverBand < 0;
      }
      else
        mNoBandHit = true;
      Report(mod);
    }
    else if (mod.R)
    {
      // Handles that are not shown cannot be hit (their rectangles keep the values of the last draw).
      if (HandlesInUse())
      {
        HitTestBandHandles(x, y);
        if (mBinding.mHoverBand >= 0)
        {
          // Blocks hover tests until the menu's selection (or the release) clears the flag, so the
          // chosen band cannot change while the menu is up.
          mBandMenuOpen = true;
          mMenuMod = mod;
          ShowBandMenu();
        }
      }
    }
    SetDirty(false, kNoValIdx);
  }
  // Set for every press, including strip resets.
  mMouseIsDown = true;
}

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod)
{
  mMouseX = x;
  mMouseY = y;
  ClearReportFlags();
  mMouseInPlot = mPlotRect.Contains(x, y);
  const IRECT& p = mPlotRect;
  const float w = p.W() > 0.f ? p.W() : 1.f, h = p.H() > 0.f ? p.H() : 1.f;

  // The strip flags are not updated during a drag, so a drag that starts on a strip keeps acting
  // on it after leaving it.
  if (mOverFreqStrip)
  {
    mMouseInPlot = false;
    const float anchor = std::pow(10.f, (x - p.L) / w * mFreqAxis.mViewSpanLog + mFreqAxis.mViewMinLog);
    const float scale = GetBoundValue(kValFreqScale), offset = GetBoundValue(kValFreqOffset);
    // A vertical drag zooms in proportion to the current scale: at 50 %, dY 10 gives m 5, i.e. 55
    // %; Shift makes both zoom and pan ten times finer.
    float m = scale * dY / 100.f;
    if (mod.S)
    {
      m *= 0.1f;
      dX *= 0.1f;
    }
    // Horizontal motion in decades; the two scroll positions before and after shifting the view by
    // it give the pan in offset units as p0 - p1.
    const float d = dX / w * mFreqAxis.mViewSpanLog;
    float p0 = 0.f, s0 = 0.f, p1 = 0.f, s1 = 0.f;
    FreqViewToScroll(mFreqAxis.mViewMinHz, mFreqAxis.mViewMaxHz, 10.f, 24000.f, p0, s0);
    FreqViewToScroll(std::pow(10.f, mFreqAxis.mViewMinLog - d), std::pow(10.f, mFreqAxis.mViewMaxLog - d), 10.f,
                     24000.f, p1, s1);
    // Inside the strip the drag only pans.
    if (mFreqStripRect.Contains(x, y))
    {
      SetBoundValueClamped(offset - (p0 - p1), kValFreqOffset);
      SetDirty(true, kValFreqOffset);
    }
    else
    {
      // Away from the strip it zooms around the frequency under the pointer, and pans (doubled)
      // only when horizontal motion outweighs the zoom step.
      const float pan = std::fabs(dX) > std::fabs(m) ? 2.f * (p0 - p1) : 0.f;
      const float newScale = ClampScale(scale + m, kValFreqScale);
      SetBoundValueClamped(ZoomFreqAround(anchor, scale, newScale) - pan, kValFreqOffset);
      SetDirty(true, kValFreqOffset);
      // The zoom anchor above already uses ClampScale's result, so a refused zoom step moves the
      // offset no further than the stored scale allows.
      SetBoundValueClamped(scale + m, kValFreqScale);
      SetDirty(true, kValFreqScale);
    }
    return;
  }
  if (mOverDbStrip)
  {
    mMouseInPlot = false;
    // The level under the pointer, used as the zoom anchor: the plot's bottom maps to the view
    // minimum.
    const float anchor = mDbAxis.mViewMin + (p.B - y) / h * mDbAxis.mViewSpan;
    const float scale = GetBoundValue(kValDbScale), offset = GetBoundValue(kValDbOffset);
    // Here horizontal motion zooms and vertical motion pans; dragging right lowers the scale
    // (scale - t).
    float t = scale * dX / 100.f;
    if (mod.S)
    {
      dY *= 0.1f;
      t *= 0.1f;
    }
    const float d = dY / h * mDbAxis.mViewSpan;
    float p0 = 0.f, s0 = 0.f, p1 = 0.f, s1 = 0.f;
    DbViewToScroll(mDbAxis.mViewMin, mDbAxis.mViewMax, mDbAxis.mFullMin, mDbAxis.mFullMax, p0, s0);
    DbViewToScroll(mDbAxis.mViewMin - d, mDbAxis.mViewMax - d, mDbAxis.mFullMin, mDbAxis.mFullMax, p1, s1);
    if (mDbStripRect.Contains(x, y))
    {
      // The sign differs from the frequency strip because the level view is shifted by -d for a
      // downward drag.
      SetBoundValueClamped(offset + (p0 - p1), kValDbOffset);
      SetDirty(true, kValDbOffset);
    }
    else
    {
      const float pan = std::fabs(dY) > std::fabs(t) ? 2.f * (p1 - p0) : 0.f;
      const float newScale = ClampScale(scale - t, kValDbScale);
      SetBoundValueClamped(ZoomDbAround(anchor, scale, newScale) - pan, kValDbOffset);
      SetDirty(true, kValDbOffset);
      SetBoundValueClamped(scale - t, kValDbScale);
      SetDirty(true, kValDbScale);
    }
    return;
  }
  if (mOverEqStrip)
  {
    mMouseInPlot = false;
    float m = GetBoundValue(kValEqScale) * dX / 100.f;
    if (mod.S) m *= 0.1f;
    // Only once the drag has left the EQ strip does horizontal motion change the EQ span; inside
    // it the drag does nothing.
    if (!mEqStripRect.Contains(x, y))
    {
      SetBoundValueClamped(GetBoundValue(kValEqScale) + m, kValEqScale);
      SetDirty(true, kValEqScale);
    }
    return;
  }
  SetClickPoint(x, y);
  mDragReport = true;
  mBinding.mMod = mod;
  // Gesture distances for the plug-in: dB and decades moved since the last drag event, e.g. a 144
  // dB span over 288 px makes dY 2 worth 1 dB.
  mDragDb = mEqAxis.mViewSpan / h * dY;
  mDragDecades = mFreqAxis.mViewSpanLog / w * dX;
  // Uses the band from the press's hit test, as the drag does no hit test of its own.
  mNoBandHit = !HandlesInUse() || mBinding.mHoverBand < 0;
  Report(mod);
  mDragReport = false;
  SetDirty(false, kNoValIdx);
}

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::OnMouseUp(float x, float y, const IMouseMod& mod)
{
  mMouseIsDown = false;
  mUpReport = true;
  // The release is reported whether or not a band was hit, and it closes the menu state.
  mNoBandHit = false;
  mBandMenuOpen = false;
  Report(mod);
  mUpReport = false;
  SetDirty(false, kNoValIdx);
}

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::OnMouseDblClick(float x, float y, const IMouseMod& mod)
{
  ClearReportFlags();
  // A double click on a strip resets it without Ctrl; on the canvas it is reported only when it
  // lands on a handle.
  if (mOverFreqStrip)
  {
    ResetBoundValue(kValFreqScale);
    ResetBoundValue(kValFreqOffset);
    SetDirty(true, kValFreqScale);
    SetDirty(true, kValFreqOffset);
    return;
  }
  if (mOverDbStrip)
  {
    ResetBoundValue(kValDbScale);
    ResetBoundValue(kValDbOffset);
    SetDirty(true, kValDbScale);
    SetDirty(true, kValDbOffset);
    return;
  }
  if (mOverEqStrip)
  {
    ResetBoundValue(kValEqScale);
    SetDirty(true, kValEqScale);
    return;
  }
  mDblClickReport = true;
  mBinding.mMod = mod;
  if (HandlesInUse())
  {
    HitTestBandHandles(x, y);
    if (mBinding.mHoverBand >= 0) Report(mod);
  }
  mDblClickReport = false;
  SetDirty(false, kNoValIdx);
}

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::OnMouseWheel(float x, float y, const IMouseMod& mod, float d)
{
  ClearReportFlags();
  // True only strictly inside the parameter's range (or 0-100 without one), tested with the raw
  // wheel delta.
  auto inOpenRange = [this](int valIdx, float v)
  {
    const IParam* p = GetParam(valIdx);
    const float lo = p ? static_cast<float>(p->GetMin()) : 0.f, hi = p ? static_cast<float>(p->GetMax()) : 100.f;
    return v > lo && v < hi;
  };
  // The wheel step is four times the delta, times ten with Ctrl or a tenth with Shift: d 1 with
  // Ctrl takes 40 percentage points off the scale.
  auto scaled = [&mod](float step) { return step * 4.f * (mod.C ? 10.f : mod.S ? 0.1f : 1.f); };
  if (mOverFreqStrip)
  {
    const float scale = GetBoundValue(kValFreqScale);
    if (inOpenRange(kValFreqScale, scale - d))
    {
      const float step = scaled(d);
      // The frequency under the pointer stays put while zooming; the width is at least 1 px.
      const float anchor = std::pow(10.f, (x - mPlotRect.L) / std::max(1.f, mPlotRect.W()) * mFreqAxis.mViewSpanLog +
                                              mFreqAxis.mViewMinLog);
      SetBoundValueClamped(ZoomFreqAround(anchor, scale, ClampScale(scale - step, kValFreqScale)), kValFreqOffset);
      SetDirty(true, kValFreqOffset);
      SetBoundValueClamped(scale - step, kValFreqScale);
      SetDirty(true, kValFreqScale);
    }
    return;
  }
  if (mOverDbStrip)
  {
    const float scale = GetBoundValue(kValDbScale);
    if (inOpenRange(kValDbScale, scale - d))
    {
      const float step = scaled(d);
      const float anchor = mDbAxis.mViewMin + (mPlotRect.B - y) / std::max(1.f, mPlotRect.H()) * mDbAxis.mViewSpan;
      SetBoundValueClamped(ZoomDbAround(anchor, scale, ClampScale(scale - step, kValDbScale)), kValDbOffset);
      SetDirty(true, kValDbOffset);
      SetBoundValueClamped(scale - step, kValDbScale);
      SetDirty(true, kValDbScale);
    }
    return;
  }
  if (mOverEqStrip)
  {
    const float scale = GetBoundValue(kValEqScale);
    if (inOpenRange(kValEqScale, scale - d))
    {
      SetBoundValueClamped(scale - scaled(d), kValEqScale);
      SetDirty(true, kValEqScale);
    }
    return;
  }
  // Negated so that the plug-in receives the wheel's direction reversed.
  mWheelDelta = -d;
  mWheelReport = true;
  mBinding.mMod = mod;
  if (HandlesInUse())
  {
    HitTestBandHandles(x, y);
    if (mBinding.mHoverBand >= 0) Report(mod);
  }
  mWheelReport = false;
  SetDirty(false, kNoValIdx);
}

// --- Band menu -------------------------------------------------------------------------------------------------

template <int MAXNC, int MAXBUF> const IParam* IVSpectrumControlExt<MAXNC, MAXBUF>::MenuParam(int paramIdx) const
{
  // The owner passed to the constructor is used when present, the delegate otherwise; a negative
  // index yields no parameter.
  SpectrumPlug* plug = mPlug ? mPlug : GetDelegate();
  return plug && paramIdx >= 0 ? plug->GetParam(paramIdx) : nullptr;
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::ShowBandMenu()
{
  const int b = mBinding.mHoverBand;
  mBandMenu.Clear();
  // The submenus of the previous opening died with the items that owned them.
  mTypeMenu = mChannelMenu = mSlopeMenu = nullptr;
  mBandMenu.SetPrefix(0);
  mBandMenu.SetMultiCheck(false);
  // An invalid band leaves the menu empty and unshown.
  if (b < 0 || b >= BandCount()) return;

  // A missing array reads as 0 for every band.
  auto intAt = [b](const int32_t* a) { return a ? a[b] : 0; };
  auto dblAt = [b](const double* a) { return a ? a[b] : 0.0; };
  const int type = intAt(mBinding.mType), chMode = intAt(mBinding.mChMode), slope = intAt(mBinding.mSlopes);
  const IParam* typeParam = MenuParam(mBinding.mTypeParamIdx);
  const IParam* chParam = MenuParam(mBinding.mChModeParamIdx);
  const IParam* slopeParam = MenuParam(mBinding.mSlopeParamIdx);
  auto text = [](const IParam* p, int v) -> const char*
  {
    const char* t = p ? p->GetDisplayText(static_cast<double>(v)) : nullptr;
    return t ? t : "";
  };

  char line[40];
  using Item = IPopupMenu::Item;
  // Lines longer than the 40-byte buffer are truncated by the formatting calls.
  std::snprintf(line, sizeof line, "Filter %d", b + 1);
  mBandMenu.AddItem(line, -1, intAt(mBinding.mActive) >= 1 ? Item::kChecked : Item::kNoFlags);
  mFilterItem = 0;
  mBandMenu.AddSeparator();
  std::snprintf(line, sizeof line, "Type : %s", text(typeParam, type));
  mBandMenu.AddItem(line, -1, Item::kDisabled);
  std::snprintf(line, sizeof line, "Channel : %s", text(chParam, chMode));
  mBandMenu.AddItem(line, -1, Item::kDisabled);
  std::snprintf(line, sizeof line, "Slope : %s", text(slopeParam, slope));
  mBandMenu.AddItem(line, -1, Item::kDisabled);
  const double f = dblAt(mBinding.mFreq);
  char note[kNoteTextSize], cents[kNoteTextSize];
  int octave = 0;
  FreqToNoteName(static_cast<float>(f), note, cents, octave);
  // Fewer decimals as the frequency grows: 1234.5 Hz shows as 1234.5 and 12000 Hz as 12000.
  const char* fmt = f > 9999  ? "Freq. : %.0lf Hz (%s %s)"
                    : f > 999 ? "Freq. : %.1lf Hz (%s %s)"
                    : f > 99  ? "Freq. : %.2lf Hz (%s %s)"
                              : "Freq. : %.3lf Hz (%s %s)";
  os::FormatC(line, sizeof line, fmt, f, note, cents);
  mBandMenu.AddItem(line, -1, Item::kDisabled);
  os::FormatC(line, sizeof line, "Gain : %.2lf dB", dblAt(mBinding.mGain));
  mBandMenu.AddItem(line, -1, Item::kDisabled);
  os::FormatC(line, sizeof line, "Q : %.3lf", dblAt(mBinding.mQ));
  mBandMenu.AddItem(line, -1, Item::kDisabled);
  mBandMenu.AddSeparator();

  auto makeList = [](const IParam* p, int current)
  {
    // Each submenu is handed to its item, which owns it from then on.
    auto* menu = new IPopupMenu();
    const int n = p ? p->NDisplayTexts() : 0;
    for (int i = 0; i < n; ++i)
      menu->AddItem(p->GetDisplayTextAtIdx(i), -1, i == current ? Item::kChecked : Item::kNoFlags);
    return menu;
  };
  mTypeMenu = makeList(typeParam, type);
  mBandMenu.AddItem("Type", mTypeMenu);
  mChannelMenu = makeList(chParam, chMode);
  mBandMenu.AddItem("Channel", mChannelMenu);
  // Peak, shelf and tilt types of the analog family have no slope to choose.
  const bool noSlope = type == 0 || type == 3 || type == 4 || type == 5 || type == 6;
  // With no slope, the entry stays a disabled leaf and mSlopeMenu stays null, so no selection can
  // map to kBandMenuSetSlope.
  if (noSlope)
    mBandMenu.AddItem("Slope", -1, Item::kDisabled);
  else
  {
    mSlopeMenu = makeList(slopeParam, slope);
    mBandMenu.AddItem("Slope", mSlopeMenu);
  }
  mBandMenu.AddSeparator();
  mBandMenu.AddItem("Solo", -1, intAt(mBinding.mSolo) == 1 ? Item::kChecked : Item::kNoFlags);
  // Item indices count separators too: 0 Filter, 1 separator, 2-7 the info lines, 8 separator,
  // 9-11 the submenus, 12 separator, then 13 Solo and 14 Reset; later indices follow the same
  // count.
  mSoloItem = 13;
  mBandMenu.AddItem("Reset");
  mResetItem = 14;
  mBandMenu.AddSeparator();
  // Cut, band-pass and notch types have no gain to invert.
  const bool noGain = type == 1 || type == 2 || type == 7 || type == 8 || type == 10 || type == 11 || type == 15;
  mBandMenu.AddItem("Invert Gain", -1, noGain ? Item::kDisabled : Item::kNoFlags);
  mInvertGainItem = 16;
  mBandMenu.AddItem("Invert Gain All", -1, noGain ? Item::kDisabled : Item::kNoFlags);
  mInvertGainAllItem = 17;
  mBandMenu.AddSeparator();
  mBandMenu.AddItem("Move Out");
  mMoveOutItem = 19;

  // No command is pending until a choice is made; the chosen index starts unset so an old choice
  // is not read again.
  mMenuCommand = kBandMenuNone;
  mBandMenu.SetChosenItemIdx(-1);
  if (IGraphics* ui = GetUI())
    ui->CreatePopupMenu(*this, mBandMenu, mBinding.mHandleRects ? mBinding.mHandleRects[b] : mRECT, 0);
}

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::OnPopupMenuSelection(IPopupMenu* menu, int valIdx)
{
  // The menu counts as closed on any selection, including a dismissal.
  mBandMenuOpen = false;
  if (!menu) return;
  if (menu == &mBandMenu)
  {
    const int i = menu->GetChosenItemIdx();
    int cmd = kBandMenuNone;
    if (i == mFilterItem)
      cmd = kBandMenuToggleActive;
    else if (i == mSoloItem)
      cmd = kBandMenuToggleSolo;
    else if (i == mResetItem)
      cmd = kBandMenuReset;
    else if (i == mInvertGainItem)
      cmd = kBandMenuInvertGain;
    else if (i == mInvertGainAllItem)
      cmd = kBandMenuInvertGainAll;
    else if (i == mMoveOutItem)
      cmd = kBandMenuMoveOut;
    // Info lines and separators map to no command and are ignored.
    if (i < 0 || cmd == kBandMenuNone) return;
    mMenuCommand = cmd;
    ReportMenuChoice();
    return;
  }
  int cmd = kBandMenuNone;
  if (menu == mTypeMenu)
    cmd = kBandMenuSetType;
  else if (menu == mChannelMenu)
    cmd = kBandMenuSetChannel;
  else if (menu == mSlopeMenu)
    cmd = kBandMenuSetSlope;
  else
    return;
  // The entry index within the submenu is passed on in mMenuCommandItem.
  const int i = menu->GetChosenItemIdx();
  if (i < 0) return;
  mMenuCommand = cmd;
  mMenuCommandItem = i;
  ReportMenuChoice();
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::ReportMenuChoice()
{
  // The choice is reported as the right press that opened the menu: the press flag alone and the press's
  // modifiers. The command is consumed by the report, so that no later report can carry it out again.
  ClearReportFlags();
  // A release reported before the menu delivered its choice must not be read as part of this
  // report.
  mUpReport = false;
  mDownReport = true;
  Report(mMenuMod);
  mMenuCommand = kBandMenuNone;
}

template <int MAXNC, int MAXBUF>
bool IVSpectrumControlExt<MAXNC, MAXBUF>::PressMayChangeValue(int valIdx, float, float, const IMouseMod&) const
{
  // The strip flags are those of the last hover, as the press and the drag that follows read them.
  if (mOverFreqStrip) return valIdx == kValFreqOffset || valIdx == kValFreqScale;
  if (mOverDbStrip) return valIdx == kValDbOffset || valIdx == kValDbScale;
  if (mOverEqStrip) return valIdx == kValEqScale;
  return false;
}

// The only instantiation; the header declares it extern so other files do not instantiate it
// again.
template class IVSpectrumControlExt<3, 1024>;
