#pragma once
// Single biquads from the closed-form "cookbook" formulas: w0 = 2 pi f / fs, alpha = sin(w0) / (2 Q) unless stated.
// Each Setup returns false (keeping the previous coefficients) when an argument is not finite, fs or Q is <= 0, or
// the coefficients come out not finite; f is kept below Nyquist.

#include "dsp/filters/Design.h"

namespace Dsp::RBJ
{
class BiquadDesign : public CascadeDesign
{
protected:
  BiquadDesign() noexcept : CascadeDesign(1, 2) {}
  // Normalises by a0 and commits.
  bool Commit(double a0, double a1, double a2, double b0, double b1, double b2) noexcept;
  // w0, cos w0, sin w0 of a valid (fs, f), false otherwise.
  static bool Angle(double sampleRate, double frequency, double& w0, double& c, double& s) noexcept;
};

// Q is the resonance; |H(f)| = Q.
class LowPass : public BiquadDesign
{
public:
  bool Setup(double sampleRate, double cutoffFrequency, double q) noexcept;
};
class HighPass : public BiquadDesign
{
public:
  bool Setup(double sampleRate, double cutoffFrequency, double q) noexcept;
};
// Peak gain Q at the centre.
class BandPassSkirtGain : public BiquadDesign
{
public:
  bool Setup(double sampleRate, double centerFrequency, double q) noexcept;
};
// 0 dB at the centre.
class BandPassPeakGain : public BiquadDesign
{
public:
  bool Setup(double sampleRate, double centerFrequency, double q) noexcept;
};
// Notch: 0 at the centre.
class BandStop : public BiquadDesign
{
public:
  bool Setup(double sampleRate, double centerFrequency, double q) noexcept;
};
// Flat magnitude, phase -pi at the centre.
class AllPass : public BiquadDesign
{
public:
  bool Setup(double sampleRate, double phaseFrequency, double q) noexcept;
};
// Gain gainDb at DC, 0 dB at Nyquist, half the gain in dB at f; shelfSlope 1 is the steepest monotonic slope.
class LowShelf : public BiquadDesign
{
public:
  bool Setup(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope) noexcept;
};
// 0 dB at DC, gainDb at Nyquist, half the gain in dB at f.
class HighShelf : public BiquadDesign
{
public:
  bool Setup(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope) noexcept;
};
// Peaking band: gainDb at the centre, bandwidth in octaves.
class BandShelf : public BiquadDesign
{
public:
  bool Setup(double sampleRate, double centerFrequency, double gainDb, double bandwidthOctaves) noexcept;
};
} // namespace Dsp::RBJ
