#pragma once
// Frequency transforms from an analog prototype layout to a digital layout (bilinear maps).

#include "dsp/filters/Layout.h"

namespace Dsp
{
// Low-pass: root c -> (1 + f c) / (1 - f c) with f = tan(pi fc); a root at infinity goes to -1. The normal point is
// the prototype's. fc is the normalised cut-off (Hz / sample rate), 0 < fc < 0.5.
void LowPassTransform(double fc, PoleZeroLayout& digital, const PoleZeroLayout& analog) noexcept;
// High-pass: root c -> -(1 + f c) / (1 - f c) with f = 1 / tan(pi fc); infinity goes to +1; normalW = pi - analog's.
void HighPassTransform(double fc, PoleZeroLayout& digital, const PoleZeroLayout& analog) noexcept;

// Band edges in radians per sample.
struct BandEdges
{
  double wl = 0.0;
  double wh = 0.0;
  bool IsValid() const noexcept { return wl > 0.0 && wh > wl; }
};

// Log-symmetric edges around centreHz: fc / (1 + 1/Q) and fc (1 + 1/Q), the lower raised to at least 1 Hz, the upper
// lowered to at most fs - 1 Hz, then wl >= 1e-8 and wh <= pi - 0.001. Q > 0.
BandEdges LogSymmetricBandEdges(double sampleRate, double centreHz, double q) noexcept;
// Edges by normalised centre fc and width w: wl = 2 pi fc - pi w, wh = wl + 2 pi w, with the same radian clamps.
BandEdges WidthBandEdges(double fc, double w) noexcept;

// Band-pass from log-symmetric edges; normal point at the band centre in the transformed domain. Returns false
// (digital layout emptied) when the edges are not a band.
bool BandPassTransform1(double sampleRate, double centreHz, double q, PoleZeroLayout& digital,
                        const PoleZeroLayout& analog) noexcept;
// Band-stop from log-symmetric edges; normal point pi when centre / fs < 0.25, else 0.
bool BandStopTransform1(double sampleRate, double centreHz, double q, PoleZeroLayout& digital,
                        const PoleZeroLayout& analog) noexcept;
// The same two by normalised centre and width.
bool BandPassTransform(double fc, double w, PoleZeroLayout& digital, const PoleZeroLayout& analog) noexcept;
bool BandStopTransform(double fc, double w, PoleZeroLayout& digital, const PoleZeroLayout& analog) noexcept;

// Single-root forms of the low-pass and high-pass maps.
complex_t LowPassTransformRoot(double fc, const complex_t& c) noexcept;
complex_t HighPassTransformRoot(double fc, const complex_t& c) noexcept;
} // namespace Dsp
