/*
 * Builds single biquad stages from the cookbook formulas. Each Setup validates its arguments, gets
 * w0, cos w0 and sin w0 from Angle, and derives alpha or the shelf term r. It then passes six
 * unnormalised coefficients to Commit, which wraps them in a Biquad for CommitStage. When
 * validation fails, it returns false before computing anything.
 */
#include "dsp/filters/RBJ.h"

#include <cmath>

namespace Dsp::RBJ
{
bool BiquadDesign::Commit(double a0, double a1, double a2, double b0, double b1, double b2) noexcept
{
  Biquad stage;
  stage.SetCoefficients(a0, a1, a2, b0, b1, b2);
  return CommitStage(stage);
}

bool BiquadDesign::Angle(double sampleRate, double frequency, double& w0, double& c, double& s) noexcept
{
  // Refuses NaN and infinite frequencies; the sample rate goes through IsValidSampleRate.
  if (!IsValidSampleRate(sampleRate) || !std::isfinite(frequency)) return false;
  w0 = 2.0 * doublePi * NormalizedFrequency(frequency, sampleRate);
  c = std::cos(w0);
  s = std::sin(w0);
  return true;
}

namespace
{
bool ValidQ(double q) noexcept
{
  // Rejects NaN, infinity, zero and negative Q; a zero would make alpha = s / (2q) divide by zero.
  return std::isfinite(q) && q > 0.0;
}

bool ValidShelf(double gainDb, double shelfSlope) noexcept
{
  // shelfSlope must be positive because ShelfR divides by it.
  return std::isfinite(gainDb) && std::isfinite(shelfSlope) && shelfSlope > 0.0;
}

// 2 sqrt(A) alpha of the cookbook shelves, A = 10^(gainDb / 40), s = sin w0.
double ShelfR(double a, double s, double shelfSlope) noexcept
{
  // With shelfSlope 1 the radicand is exactly 2, so alpha = s / sqrt 2 at any gain.
  const double alpha = s / 2.0 * std::sqrt((a + 1.0 / a) * (1.0 / shelfSlope - 1.0) + 2.0);
  return 2.0 * std::sqrt(a) * alpha;
}
} // namespace

bool LowPass::Setup(double sampleRate, double cutoffFrequency, double q) noexcept
{
  double w0, c, s;
  if (!ValidQ(q) || !Angle(sampleRate, cutoffFrequency, w0, c, s)) return false;
  const double alpha = s / (2.0 * q);
  // DC gain is 1: at z = 1 the numerator sums to 2(1 - c) and the denominator to 2 - 2c.
  return Commit(1.0 + alpha, -2.0 * c, 1.0 - alpha, (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0);
}

bool HighPass::Setup(double sampleRate, double cutoffFrequency, double q) noexcept
{
  double w0, c, s;
  if (!ValidQ(q) || !Angle(sampleRate, cutoffFrequency, w0, c, s)) return false;
  const double alpha = s / (2.0 * q);
  // At z = -1 the numerator and the denominator both give 2 + 2c, so the Nyquist gain is 1.
  return Commit(1.0 + alpha, -2.0 * c, 1.0 - alpha, (1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0);
}

bool BandPassSkirtGain::Setup(double sampleRate, double centerFrequency, double q) noexcept
{
  double w0, c, s;
  if (!ValidQ(q) || !Angle(sampleRate, centerFrequency, w0, c, s)) return false;
  const double alpha = s / (2.0 * q);
  // b1 = 0 and b2 = -b0 put zeros at DC and Nyquist; b0 = q alpha, which equals s / 2.
  return Commit(1.0 + alpha, -2.0 * c, 1.0 - alpha, q * alpha, 0.0, -q * alpha);
}

bool BandPassPeakGain::Setup(double sampleRate, double centerFrequency, double q) noexcept
{
  double w0, c, s;
  if (!ValidQ(q) || !Angle(sampleRate, centerFrequency, w0, c, s)) return false;
  const double alpha = s / (2.0 * q);
  // Same poles as BandPassSkirtGain, with the numerator divided by q.
  return Commit(1.0 + alpha, -2.0 * c, 1.0 - alpha, alpha, 0.0, -alpha);
}

bool BandStop::Setup(double sampleRate, double centerFrequency, double q) noexcept
{
  double w0, c, s;
  if (!ValidQ(q) || !Angle(sampleRate, centerFrequency, w0, c, s)) return false;
  const double alpha = s / (2.0 * q);
  // The numerator's roots are e^(±j w0), on the unit circle, so the centre frequency is cancelled.
  return Commit(1.0 + alpha, -2.0 * c, 1.0 - alpha, 1.0, -2.0 * c, 1.0);
}

bool AllPass::Setup(double sampleRate, double phaseFrequency, double q) noexcept
{
  double w0, c, s;
  if (!ValidQ(q) || !Angle(sampleRate, phaseFrequency, w0, c, s)) return false;
  const double alpha = s / (2.0 * q);
  // The numerator is the denominator reversed, which keeps the magnitude at 1 for every frequency.
  return Commit(1.0 + alpha, -2.0 * c, 1.0 - alpha, 1.0 - alpha, -2.0 * c, 1.0 + alpha);
}

bool LowShelf::Setup(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope) noexcept
{
  double w0, c, s;
  if (!ValidShelf(gainDb, shelfSlope) || !Angle(sampleRate, cutoffFrequency, w0, c, s)) return false;
  // A = 10^(gainDb / 40): 6 dB gives A of about 1.41, and A squared of about 2.
  const double a = std::pow(10.0, gainDb / 40.0);
  const double r = ShelfR(a, s, shelfSlope);
  // At 0 dB, A = 1 and the numerator equals the denominator, so the stage is flat.
  return Commit((a + 1.0) + (a - 1.0) * c + r, -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - r,
                a * ((a + 1.0) - (a - 1.0) * c + r), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                a * ((a + 1.0) - (a - 1.0) * c - r));
}

// The cookbook high shelf, mirrored about the corner frequency itself (not the low shelf with a1 and b1 negated,
// which would mirror the corner about fs/4 and land a 1 kHz shelf at 21 kHz at 44.1 kHz).
bool HighShelf::Setup(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope) noexcept
{
  double w0, c, s;
  if (!ValidShelf(gainDb, shelfSlope) || !Angle(sampleRate, cutoffFrequency, w0, c, s)) return false;
  const double a = std::pow(10.0, gainDb / 40.0);
  const double r = ShelfR(a, s, shelfSlope);
  // Relative to LowShelf the c terms change sign; at A = 1 the numerator and denominator again
  // coincide.
  return Commit((a + 1.0) - (a - 1.0) * c + r, 2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - r,
                a * ((a + 1.0) + (a - 1.0) * c + r), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                a * ((a + 1.0) + (a - 1.0) * c - r));
}

bool BandShelf::Setup(double sampleRate, double centerFrequency, double gainDb, double bandwidthOctaves) noexcept
{
  double w0, c, s;
  if (!std::isfinite(gainDb) || !std::isfinite(bandwidthOctaves) || !(bandwidthOctaves > 0.0) ||
      !Angle(sampleRate, centerFrequency, w0, c, s))
    return false;
  const double a = std::pow(10.0, gainDb / 40.0);
  // alpha grows with the bandwidth through sinh, scaled by w0 / s. At A = 1 the numerator and
  // denominator match, so the stage is flat.
  const double alpha = s * std::sinh(doubleLn2 / 2.0 * bandwidthOctaves * w0 / s);
  return Commit(1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a, 1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a);
}
} // namespace Dsp::RBJ
