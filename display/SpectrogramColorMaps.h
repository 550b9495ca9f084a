#pragma once
// Colour sets of the spectrogram ("Spectrogram Color Set" 0-6), the eight-colour band ramp and colour blending.
// Plain data and pure functions; UI thread.

#include "platform/igraphics/IGraphicsStructs.h"

#include <array>
#include <vector>

struct ColorStop
{
  double mPos = 0.0; // 0-1
  IColor mColor;
};

constexpr int kNumSpectrogramColorSets = 7;
constexpr int kColorTableSize = 512;

class CSpectrogramColorMaps
{
public:
  CSpectrogramColorMaps();

  // Set 0 ("Black White"): a three-stop gradient.
  const std::vector<ColorStop>& Gradient() const { return mBlackWhite; }
  // Sets 1-6: 512 colours from the lowest level (0) to the highest (511).
  const std::array<IColor, kColorTableSize>& Table(int set) const { return mTables[static_cast<size_t>(set - 1)]; }
  // The colour of level v (0-1, clamped; NaN counts as 0) in a set, inverted when asked.
  IColor Lookup(int set, double v, bool invert) const;

private:
  std::vector<ColorStop> mBlackWhite;
  std::array<std::array<IColor, kColorTableSize>, kNumSpectrogramColorSets - 1> mTables;
};

// Colour of a gradient at v (clamped to 0-1, NaN counts as 0; inverted first when asked). With alphaFromValue
// the alpha is v x 255, else interpolated like the colour channels. Channels are truncated.
void ColorMapLookup(IColor& out, const std::vector<ColorStop>& stops, double v, bool invert, bool alphaFromValue);
// Colour of value between lo and hi on the closed eight-colour ramp; alpha 255.
void BandColorRamp(IColor& out, double lo, double hi, double value);
// Blend of from and to by the position of value between lo and hi; channels truncated.
void LerpColor(IColor& out, const IColor& from, const IColor& to, double lo, double hi, double value);
// Colour of band 0-11.
IColor BandColor(int band);
