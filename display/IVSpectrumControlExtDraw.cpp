// Drawing of the spectrum control: grid, analyser and reference curves, EQ curves, band handles and strips.

#include "display/IVSpectrumControlExt.h"

#include "platform/igraphics/IGraphics.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kHandleRadius = 7.f;
constexpr float kHandleHitHalf = 9.f; // 18 x 18 hit rectangle
const IColor kGridColor(255, 30, 34, 38);
const IColor kAuditionColor(64, 255, 255, 127);

// Level at which a band's handle sits on the EQ axis.
float HandleLevelDb(int type, double gainDb, double q)
{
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

template <int MAXNC, int MAXBUF> float IVSpectrumControlExt<MAXNC, MAXBUF>::YForEqDb(float dB) const
{
  return mPlotRect.B - (dB - mEqAxis.mViewMin) / mEqAxis.mViewSpan * mPlotRect.H();
}

template <int MAXNC, int MAXBUF> float IVSpectrumControlExt<MAXNC, MAXBUF>::YForLevelDb(float dB) const
{
  return mPlotRect.B - (dB - mDbAxis.mViewMin) / mDbAxis.mViewSpan * mPlotRect.H();
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::Draw(IGraphics& g)
{
  if (mDrawBackground) DrawBackground(g, mWidgetBounds);
  DrawWidget(g);
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawWidget(IGraphics& g)
{
  SyncViewFromParams();
  if (mPlotRect.W() < 1.f || mPlotRect.H() < 1.f)
  {
    mAnalyzer.mNewFrame = false;
    return;
  }
  if (mShowGrid) DrawGrid(g);
  if (!mEqBypassed)
  {
    if (mShowReference && !mShowSpectrogram) DrawReferenceCurve(g);
    if (!mShowSpectrogram)
      for (int c : {0, 2})
      {
        const bool shown = c == 0 ? mShowPre : mShowPost;
        if (!shown || c >= MAXNC || !mAnalyzer.Smoothed(c)) continue;
        if (mShowMax) DrawAnalyzerCurve(g, mAnalyzer.MaxHold(c), mCurveColor[static_cast<size_t>(c)], false);
        DrawAnalyzerCurve(g, mAnalyzer.Smoothed(c), mCurveColor[static_cast<size_t>(c)], true);
      }
    if (mAuditionActive)
    {
      g.PathClipRegion(mPlotRect);
      g.FillRect(kAuditionColor, IRECT(mMouseX - 32.f, mMouseY, mMouseX + 32.f, mPlotRect.B), GetBlend());
      g.PathClipRegion();
    }
    if (mShowResponse)
    {
      if (mShowBandCurves && mBinding.mPresent && mBinding.mActive)
        for (int j = 0; j < BandCount(); ++j)
          if (mBinding.mActive[j] > 0) DrawResponseCurve(g, 0, j, BandColor(j).WithAlpha(128), false, 1.f);
      if (mShowLeft) DrawResponseCurve(g, 1, -1, mLeftColor, true, 3.f);
      if (mShowRight) DrawResponseCurve(g, 2, -1, mRightColor, true, 3.f);
      if (mShowMid) DrawResponseCurve(g, 3, -1, mMidColor, true, 3.f);
      if (mShowSide) DrawResponseCurve(g, 4, -1, mSideColor, true, 3.f);
      if (mShowAll) DrawResponseCurve(g, 0, -1, mAllColor, true, 3.f);
      if (mBinding.mPresent) DrawBandHandles(g);
    }
  }
  DrawStrips(g);
  mAnalyzer.mNewFrame = false;
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawGrid(IGraphics& g)
{
  const IRECT& p = mPlotRect;
  g.PathClipRegion(p);
  // Vertical lines at 1-9 x each decade.
  for (float decade = 1.f; decade <= 10000.f; decade *= 10.f)
    for (int m = 1; m <= 9; ++m)
    {
      const float f = decade * static_cast<float>(m);
      if (f < mFreqAxis.mViewMinHz || f > mFreqAxis.mViewMaxHz) continue;
      g.DrawVerticalLine(kGridColor, p.L + FreqToX(f, p.W()), p.T, p.B, GetBlend(), mStyle.frameThickness);
    }
  // Horizontal EQ gain lines; the step keeps about ten lines in view.
  const float span = mEqAxis.mViewSpan;
  const float step = span > 60.f ? 12.f : span > 30.f ? 6.f : span > 12.f ? 3.f : 1.f;
  for (float dB = std::ceil(mEqAxis.mViewMin / step) * step; dB <= mEqAxis.mViewMax; dB += step)
    g.DrawHorizontalLine(kGridColor, YForEqDb(dB), p.L, p.R, GetBlend(), mStyle.frameThickness);
  g.PathClipRegion();
}

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawAnalyzerCurve(IGraphics& g, const float* values, const IColor& color,
                                                            bool fill)
{
  const int count = mAnalyzer.mFftSize;
  const int64_t cols = mColumnCount;
  if (!values || count < 2 || cols <= 0) return;
  const IRECT& p = mPlotRect;
  // Highest level per pixel column; columns without a bin take their left neighbour.
  std::fill(mColumnMark.begin(), mColumnMark.end(), uint8_t{0});
  const float binHz = mSampleRate * 0.5f / static_cast<float>(count - 1);
  for (int k = 1; k < count; ++k)
  {
    const float f = static_cast<float>(k) * binHz;
    const auto col = static_cast<int64_t>(FreqToX(f, p.W()));
    if (col < 0 || col >= cols) continue;
    const float dB = AmpToDbF(values[k]) + SlopeTiltDb(f, 1000.f, mSlope);
    auto& cell = mColumnDb[static_cast<size_t>(col)];
    if (!mColumnMark[static_cast<size_t>(col)] || dB > cell) cell = dB;
    mColumnMark[static_cast<size_t>(col)] = 1;
  }
  g.PathClear();
  bool started = false;
  float last = mDbAxis.mViewMin - 1.f;
  for (int64_t col = 0; col < cols; ++col)
  {
    if (mColumnMark[static_cast<size_t>(col)]) last = mColumnDb[static_cast<size_t>(col)];
    const float y = std::clamp(YForLevelDb(last), p.T, p.B + 1.f);
    const float x = p.L + static_cast<float>(col);
    if (!started)
    {
      g.PathMoveTo(x, y);
      started = true;
    }
    else
      g.PathLineTo(x, y);
  }
  g.PathClipRegion(p);
  g.PathStroke(IPattern(color), mTrackSize, IStrokeOptions(), GetBlend());
  if (fill)
  {
    // Close the same outline down to the bottom edge and fill it translucently.
    g.PathClear();
    g.PathMoveTo(p.L, p.B);
    for (int64_t col = 0; col < cols; ++col)
    {
      const float v = mColumnMark[static_cast<size_t>(col)] ? mColumnDb[static_cast<size_t>(col)] : last;
      g.PathLineTo(p.L + static_cast<float>(col), std::clamp(YForLevelDb(v), p.T, p.B + 1.f));
    }
    g.PathLineTo(p.R, p.B);
    g.PathClose();
    g.PathFill(IPattern(color.WithOpacity(0.25f)), IFillOptions(), GetBlend());
  }
  g.PathClipRegion();
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawReferenceCurve(IGraphics& g)
{
  if (!mReferenceFunc) return;
  float hz = 0.f, level = 0.f;
  const int n = mReferenceFunc(mPlug, -1, hz, level);
  if (n <= 0) return;
  const IRECT& p = mPlotRect;
  g.PathClear();
  for (int i = 0; i < n; ++i)
  {
    mReferenceFunc(mPlug, i, hz, level);
    const float dB = AmpToDbF(level) + SlopeTiltDb(hz, 1000.f, mSlope) + mRefAGV;
    const float x = p.L + FreqToX(hz, p.W());
    const float y = std::clamp(YForLevelDb(dB), p.T - 1.f, p.B + 1.f);
    if (i == 0)
      g.PathMoveTo(x, y);
    else
      g.PathLineTo(x, y);
  }
  g.PathClipRegion(p);
  g.PathStroke(IPattern(mReferenceColor), 3.f * mTrackSize, IStrokeOptions(), GetBlend());
  g.PathClipRegion();
}

template <int MAXNC, int MAXBUF>
void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawResponseCurve(IGraphics& g, int channel, int band, const IColor& color,
                                                            bool fill, float width)
{
  if (!mResponseFunc || mColumnCount <= 0) return;
  mResponseFunc(mPlug, kResponseMagnitude, -1.f, mSampleRate, channel, band); // bring the display bands up to date
  const IRECT& p = mPlotRect;
  const float y0 = YForEqDb(0.f);
  g.PathClear();
  for (int64_t col = 0; col <= mColumnCount; ++col)
  {
    const float x = p.L + static_cast<float>(col);
    const float f = mFreqAxis.FreqAtFraction(static_cast<float>(col) / p.W());
    float dB = mResponseFunc(mPlug, kResponseMagnitude, f, mSampleRate, channel, band);
    if (!std::isfinite(dB)) dB = 0.f;
    const float y = std::clamp(YForEqDb(dB), p.T - 2.f, p.B + 2.f);
    if (col == 0)
      g.PathMoveTo(x, y);
    else
      g.PathLineTo(x, y);
  }
  g.PathClipRegion(p);
  g.PathStroke(IPattern(color), width * mTrackSize, IStrokeOptions(), GetBlend());
  if (fill)
  {
    // The area between the curve and the 0 dB line, faintly.
    g.PathLineTo(p.R, y0);
    g.PathLineTo(p.L, y0);
    g.PathClose();
    g.PathFill(IPattern(color.WithOpacity(0.12f)), IFillOptions(), GetBlend());
  }
  g.PathClipRegion();
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawBandHandles(IGraphics& g)
{
  const IRECT& p = mPlotRect;
  const SpectrumBandBinding& bb = mBinding;
  if (!bb.mFreq || !bb.mType || !bb.mGain || !bb.mQ) return;
  g.PathClipRegion(p);
  for (int i = 0; i < BandCount(); ++i)
  {
    const float x = FreqToX(static_cast<float>(bb.mFreq[i]), p.W());
    const float level = HandleLevelDb(bb.mType[i], bb.mGain[i], bb.mQ[i]);
    const float h = (level - mEqAxis.mViewMin) / mEqAxis.mViewSpan * p.H();
    const float cx = p.L + x, cy = p.B - h;
    const IColor colour = BandColor(i);
    const int active = bb.mActive ? bb.mActive[i] : 1;
    const int alpha = active ? 255 : 76;
    const bool selected = i == bb.mSelectedBand;
    const float r = kHandleRadius;
    if (selected)
    {
      g.DrawCircle(IColor(alpha, 23, 25, 28), cx, cy, r + 4.f, GetBlend(), 1.f);
      g.DrawCircle(IColor(alpha, 200, 200, 200), cx, cy, r + 2.f, GetBlend(), 3.f);
      g.DrawCircle(IColor(alpha, 70, 70, 70), cx, cy, r, GetBlend(), 1.f);
    }
    else
      g.DrawCircle(IColor(alpha, 23, 25, 28), cx, cy, r, GetBlend(), 1.f);
    const IColor light(alpha, std::min(255, colour.R + 102), std::min(255, colour.G + 102),
                       std::min(255, colour.B + 102));
    g.PathClear();
    g.PathCircle(cx, cy, r);
    g.PathFill(IPattern::CreateRadialGradient(cx, cy, r, {{colour.WithAlpha(alpha), 0.f}, {light, 1.f}}),
               IFillOptions(), GetBlend());
    const int chMode = bb.mChMode ? bb.mChMode[i] : 0;
    const IColor left = mLeftColor.WithAlpha(alpha), right = mRightColor.WithAlpha(alpha);
    if (chMode == 1 || chMode == 4)
      g.FillTriangle(left, cx - 3 * r, cy, cx - 2 * r, cy - r, cx - 2 * r, cy + r, GetBlend());
    if (chMode == 2) g.FillTriangle(right, cx + 3 * r, cy, cx + 2 * r, cy - r, cx + 2 * r, cy + r, GetBlend());
    if (chMode == 4) g.FillTriangle(left, cx + 3 * r, cy, cx + 2 * r, cy - r, cx + 2 * r, cy + r, GetBlend());
    if (chMode == 3) g.FillTriangle(left, cx - r, cy + 2 * r, cx + r, cy + 2 * r, cx, cy + 3 * r, GetBlend());
    if (bb.mHandleRects)
      bb.mHandleRects[i] = IRECT(cx - kHandleHitHalf, cy - kHandleHitHalf, cx + kHandleHitHalf, cy + kHandleHitHalf);
  }
  g.PathClipRegion();
}

template <int MAXNC, int MAXBUF> void IVSpectrumControlExt<MAXNC, MAXBUF>::DrawStrips(IGraphics& g)
{
  const IColor strip = mStripColor;
  g.FillRect(strip.WithAlpha(mOverDbStrip ? 160 : 96), mDbStripRect, GetBlend());
  g.FillRect(strip.WithAlpha(mOverFreqStrip ? 160 : 96), mFreqStripRect, GetBlend());
  g.FillRect(strip.WithAlpha(mOverEqStrip ? 160 : 96), mEqStripRect, GetBlend());
}

// The class itself is instantiated with the rest of its members; these are the ones defined here.
template void IVSpectrumControlExt<3, 1024>::Draw(IGraphics& g);
template void IVSpectrumControlExt<3, 1024>::DrawWidget(IGraphics& g);
template void IVSpectrumControlExt<3, 1024>::DrawGrid(IGraphics& g);
template void IVSpectrumControlExt<3, 1024>::DrawAnalyzerCurve(IGraphics& g, const float* values, const IColor& color,
                                                               bool fill);
template void IVSpectrumControlExt<3, 1024>::DrawReferenceCurve(IGraphics& g);
template void IVSpectrumControlExt<3, 1024>::DrawResponseCurve(IGraphics& g, int channel, int band, const IColor& color,
                                                               bool fill, float width);
template void IVSpectrumControlExt<3, 1024>::DrawBandHandles(IGraphics& g);
template void IVSpectrumControlExt<3, 1024>::DrawStrips(IGraphics& g);
template float IVSpectrumControlExt<3, 1024>::YForEqDb(float dB) const;
template float IVSpectrumControlExt<3, 1024>::YForLevelDb(float dB) const;
