/*
 * Maps zoom and scroll percentages to the visible window of a linear dB axis and of a
 * log-frequency axis, and back again. SetFullRange resets the view to the whole range and must be
 * called first. Update turns a scale and an offset into a window, ViewToScroll recovers them from
 * a window, and ZoomAround returns the offset that holds an anchor still while the scale changes.
 * The free functions convert frequencies, slopes, amplitudes and arc angles.
 */
#include "display/ViewAxes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

void DbViewAxis::SetFullRange(float fullMin, float fullMax, float minSpan)
{
  mFullMin = fullMin;
  mFullMax = fullMax;
  mFullSpan = fullMax - fullMin;
  mMinSpan = minSpan;
  mViewMin = fullMin;
  mViewMax = fullMax;
  mViewSpan = mFullSpan;
}

void DbViewAxis::Update(float scalePct, float offsetPct)
{
  const float full = mFullSpan, min = mMinSpan;
  const float w = std::clamp((full - min) * scalePct / 100.f + min, min, full);
  // The width grows linearly from minSpan at scale 0 to the full span at scale 100. Offset 100
  // puts the window at the bottom and offset 0 at the top. E.g. a full range of -100 to 0 with
  // minSpan 10 and scale 50 gives w = 55, and offset 0 then shows -55 to 0.
  mViewMin = (1.f - offsetPct / 100.f) * (full - w) + mFullMin;
  mViewMax = mViewMin + w;
  mViewSpan = w;
}

void DbViewAxis::ViewToScroll(float lo, float hi, float& position, float& size) const
{
  const float full = mFullSpan, w = hi - lo;
  size = std::clamp((w - mMinSpan) * 100.f / (full - mMinSpan), 0.1f, 100.f);
  // Inverse of Update; a window as wide as the full range gets position 0.
  position = std::fabs(full - w) < 1e-6f ? 0.f : (1.f - (lo - mFullMin) / (full - w)) * 100.f;
}

float DbViewAxis::ZoomAround(float anchorDb, float oldScale, float newScale) const
{
  const float full = mFullSpan, min = mMinSpan;
  const float wNew = std::clamp((full - min) * newScale / 100.f + min, min, full);
  const float wOld = std::clamp((full - min) * oldScale / 100.f + min, min, full);
  const float ratio = wNew / wOld;
  // Scales both current edges toward the anchor by the width ratio, so the anchor keeps its place.
  // E.g. a view of -55 to 0, zoomed to scale 0 around -20, becomes -26.4 to -16.4, which is offset
  // 18.2.
  const float lo = anchorDb + (mViewMin - anchorDb) * ratio;
  const float hi = anchorDb + (mViewMax - anchorDb) * ratio;
  const float d = full - (hi - lo);
  return std::fabs(d) < 1e-6f ? 0.f : (1.f - (lo - mFullMin) / d) * 100.f;
}

void FreqViewAxis::SetFullRange(float fullMinHz, float fullMaxHz, float minSpanLog)
{
  mFullMinHz = fullMinHz;
  mFullMaxHz = fullMaxHz;
  mFullSpanLog = std::log10(fullMaxHz) - std::log10(fullMinHz);
  mMinSpanLog = minSpanLog;
  mViewMinHz = fullMinHz;
  mViewMaxHz = fullMaxHz;
  mViewMinLog = std::log10(fullMinHz);
  mViewMaxLog = std::log10(fullMaxHz);
  mViewSpanLog = mViewMaxLog - mViewMinLog;
}

void FreqViewAxis::Update(float scalePct, float offsetPct)
{
  const float full = mFullSpanLog, min = mMinSpanLog;
  const float w = std::clamp((full - min) * scalePct / 100.f + min, min, full);
  // Unlike the dB axis, offset 0 puts the window at the low end.
  const float start = (full - w) * offsetPct / 100.f + std::log10(mFullMinHz);
  mViewMinHz = std::pow(10.f, start);
  mViewMaxHz = std::pow(10.f, start + w);
  mViewMinLog = std::log10(mViewMinHz);
  mViewMaxLog = std::log10(mViewMaxHz);
  mViewSpanLog = mViewMaxLog - mViewMinLog;
}

void FreqViewAxis::ViewToScroll(float loHz, float hiHz, float fullLoHz, float fullHiHz, float& position,
                                float& size) const
{
  const float full = std::log10(fullHiHz) - std::log10(fullLoHz);
  const float w = std::log10(hiHz) - std::log10(loHz);
  size = std::clamp((w - mMinSpanLog) * 100.f / (full - mMinSpanLog), 0.1f, 100.f);
  position = std::fabs(full - w) < 1e-6f ? 0.f : (std::log10(loHz) - std::log10(fullLoHz)) / (full - w) * 100.f;
}

float FreqViewAxis::ZoomAround(float anchorHz, float oldScale, float newScale) const
{
  const float full = mFullSpanLog;
  const float wNew = std::clamp((full - 1.f) * newScale / 100.f + 1.f, 1.f, full);
  const float wOld = std::clamp((full - 1.f) * oldScale / 100.f + 1.f, 1.f, full);
  const float ratio = wNew / wOld;
  const float a = std::log10(anchorHz);
  const float lo = a + (mViewMinLog - a) * ratio;
  const float hi = a + (mViewMaxLog - a) * ratio;
  float position = 0.f, size = 0.f;
  ViewToScroll(std::pow(10.f, lo), std::pow(10.f, hi), mFullMinHz, mFullMaxHz, position, size);
  return position;
}

float FreqViewAxis::FreqToX(float freqHz, float width) const
{
  // Frequencies below 1 Hz are raised to 1 Hz, so the logarithm stays finite.
  return (std::log10(std::max(1.f, freqHz)) - mViewMinLog) / mViewSpanLog * width;
}

float FreqViewAxis::FreqAtFraction(float f) const
{
  return std::pow(10.f, f * mViewSpanLog + mViewMinLog);
}

float SlopeTiltDb(float freqHz, float pivotHz, float dBPerOctave)
{
  // Slopes under 0.01 dB per octave, and NaN, give no tilt. Otherwise the result is the octaves
  // between freq and pivot times the slope: 2 kHz against a 1 kHz pivot at 3 dB per octave gives 3
  // dB.
  if (!(std::fabs(dBPerOctave) >= 0.01f)) return 0.f;
  const float log2f = std::log10(std::max(1.f, freqHz)) / std::log10(2.f);
  const float log2p = std::log10(pivotHz) / std::log10(2.f);
  return (log2f - log2p) * dBPerOctave;
}

float AmpToDbF(float amplitude)
{
  // Computes 20·log10(amplitude) via the natural log (8.685889 = 20 / ln 10). Zero, negative and
  // NaN inputs become FLT_MIN, about -758 dB.
  if (!(amplitude > 0.f)) amplitude = FLT_MIN;
  return 8.685889f * std::log(amplitude);
}

double DbToArcAngle(double dB)
{
  if (!(dB >= -60.0)) // NaN counts as the bottom of the arc
    dB = -60.0;
  dB = std::min(dB, 12.0);
  // Spreads -60 to +12 dB over a full turn, so 0 dB gives 300 degrees.
  return (dB + 60.0) / 72.0 * 360.0;
}
