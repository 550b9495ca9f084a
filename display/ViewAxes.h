#pragma once
// The spectrum control's three view axes (a logarithmic frequency axis and two dB axes) and the conversions
// between a visible view and the two percentages (position and size) that describe it. Pure maths, any thread.

// A dB axis: a fixed whole range and a visible view inside it. Position 0 % puts the view at the top of the
// whole range, 100 % at the bottom.
struct DbViewAxis
{
  float mFullMin = 0.f, mFullMax = 0.f, mFullSpan = 0.f;
  float mMinSpan = 0.f; // smallest view span, dB
  float mViewMin = 0.f, mViewMax = 0.f, mViewSpan = 0.f;

  void SetFullRange(float fullMin, float fullMax, float minSpan);
  // View from a size (scale) and position (offset) in percent.
  void Update(float scalePct, float offsetPct);
  // Percentages that describe the view lo..hi; size limited to [0.1, 100].
  void ViewToScroll(float lo, float hi, float& position, float& size) const;
  // Position that keeps anchorDb at its height when the size goes from oldScale to newScale (percent).
  float ZoomAround(float anchorDb, float oldScale, float newScale) const;
  // Level at a fraction 0 (bottom) .. 1 (top) of the view.
  float ValueAtFraction(float f) const { return mViewMin + f * mViewSpan; }
};

// A logarithmic frequency axis. Position 0 % starts the view at the low end, 100 % ends it at the high end.
struct FreqViewAxis
{
  float mFullMinHz = 0.f, mFullMaxHz = 0.f;
  float mFullSpanLog = 0.f; // decades
  float mMinSpanLog = 0.f;  // decades
  float mViewMinHz = 0.f, mViewMaxHz = 0.f;
  float mViewMinLog = 0.f, mViewMaxLog = 0.f, mViewSpanLog = 0.f;

  void SetFullRange(float fullMinHz, float fullMaxHz, float minSpanLog);
  void Update(float scalePct, float offsetPct);
  // Percentages of the view loHz..hiHz inside fullLoHz..fullHiHz; size limited to [0.1, 100].
  void ViewToScroll(float loHz, float hiHz, float fullLoHz, float fullHiHz, float& position, float& size) const;
  // Position that keeps anchorHz about in place when the size goes from oldScale to newScale. The width model
  // uses a smallest width of one decade, so the anchor moves slightly at small widths.
  float ZoomAround(float anchorHz, float oldScale, float newScale) const;
  // x offset of a frequency inside a span of the given width; below 1 Hz counts as 1 Hz.
  float FreqToX(float freqHz, float width) const;
  // Frequency at a fraction 0 (left) .. 1 (right) of the view.
  float FreqAtFraction(float f) const;
};

// Tilt in dB of the analyser display at freqHz: dBPerOctave per octave above pivotHz; 0 for |slope| < 0.01.
float SlopeTiltDb(float freqHz, float pivotHz, float dBPerOctave);
// 20 log10 x; x <= 0 (or NaN) counts as the smallest normal float (about -758.6 dB).
float AmpToDbF(float amplitude);
// Angle in degrees of a level arc: -60 dB (and below) 0, +12 dB (and above) 360.
double DbToArcAngle(double dB);
