/*
 * Builds Butterworth filters in two stages. An analog prototype, low-pass or shelf, is rebuilt
 * only when its order or gain changes. A transform then maps it into a fresh digital layout for
 * the requested cut-off or band, and Commit takes that layout. Each Setup checks its inputs first
 * and returns false before touching the prototype when they fail; otherwise it clamps the order to
 * 1 .. the maximum given at construction. m_builds counts real rebuilds, so it shows whether the
 * cache was hit.
 */
#include "dsp/filters/Butterworth.h"

#include <algorithm>

#include "dsp/filters/Transforms.h"

namespace Dsp::Butterworth
{
namespace
{
bool ValidInputs(double sampleRate, double frequency) noexcept
{
  // Only finiteness is checked here; the frequency's range is left to NormalizedFrequency.
  return IsValidSampleRate(sampleRate) && std::isfinite(frequency);
}

bool ValidQ(double q) noexcept
{
  // A NaN fails both tests, so it is rejected.
  return std::isfinite(q) && q > 0.0;
}
} // namespace

// The capacity rounds kMaxOrder up to even: 2 * ((16 + 1) / 2) = 16 poles.
AnalogLowPass::AnalogLowPass() noexcept : PoleZeroLayout(2 * ((kMaxOrder + 1) / 2))
{
  SetNormal(0.0, 1.0);
}

void AnalogLowPass::Make(int order) noexcept
{
  // Orders are clamped to at least 1, so the initial -1 forces a build on the first call.
  if (order == m_cachedOrder) return;
  m_cachedOrder = order;
  ++m_builds;
  Reset();
  const double n2 = 2.0 * order;
  for (int i = 0; i < order / 2; ++i)
  {
    // Order 2: n2 = 4 and i = 0 give theta = pi/2 + pi/4 = 3pi/4, so the pole is -0.707 + 0.707i
    // plus its conjugate; theta stays below pi, which keeps every pole in the left half-plane.
    const double theta = doublePi_2 + (2 * i + 1) * doublePi / n2;
    AddConjugatePairs(std::polar(1.0, theta), infinity());
  }
  // Odd orders add the real pole -1; order 3 is the pair at 2pi/3 plus -1.
  if (order & 1) Add(complex_t(-1.0, 0.0), infinity());
}

AnalogLowShelf::AnalogLowShelf() noexcept : PoleZeroLayout(2 * ((kMaxOrder + 1) / 2))
{
  SetNormal(doublePi, 1.0);
}

void AnalogLowShelf::Make(int order, double gainDb) noexcept
{
  if (order == m_cachedOrder && gainDb == m_cachedGainDb) return;
  m_cachedOrder = order;
  m_cachedGainDb = gainDb;
  ++m_builds;
  Reset();
  const double gain = std::pow(10.0, gainDb / 20.0);
  // Poles are divided by g and zeros multiplied by g, so the zero/pole ratio over n roots is
  // g^(2n) = gain at s = 0. Example: order 1, 6 dB gives gain 1.995 and g 1.4125, so the pole is
  // -0.708, the zero is -1.4125, and 1.4125 / 0.708 = 1.995.
  const double g = std::pow(gain, 1.0 / (2.0 * order));
  const double n2 = 2.0 * order;
  for (int i = 1; i <= order / 2; ++i)
  {
    // Order 2, i = 1: theta = pi/4, and negating unit puts the root at -0.707 - 0.707i in the left
    // half-plane.
    const double theta = doublePi * (0.5 - (2 * i - 1) / n2);
    const complex_t unit = std::polar(1.0, theta);
    AddConjugatePairs(-unit / g, -unit * g);
  }
  if (order & 1) Add(complex_t(-1.0 / g, 0.0), complex_t(-g, 0.0));
}

// One stage per pole pair plus one for an odd pole: maxOrder 5 gives 3 stages.
LowPassBase::LowPassBase(int maxOrder) noexcept : CascadeDesign((maxOrder + 1) / 2, maxOrder), m_maxOrder(maxOrder) {}

bool LowPassBase::Setup(int order, double sampleRate, double cutoffFrequency) noexcept
{
  if (!ValidInputs(sampleRate, cutoffFrequency)) return false;
  // Clamping before Make makes the clamped order the cache key.
  m_analog.Make(std::clamp(order, 1, m_maxOrder));
  // Each Setup starts from an empty layout that the transform fills.
  PoleZeroLayout digital = NewLayout();
  LowPassTransform(NormalizedFrequency(cutoffFrequency, sampleRate), digital, m_analog);
  return Commit(digital);
}

bool HighPassBase::Setup(int order, double sampleRate, double cutoffFrequency) noexcept
{
  if (!ValidInputs(sampleRate, cutoffFrequency)) return false;
  m_analog.Make(std::clamp(order, 1, m_maxOrder));
  PoleZeroLayout digital = NewLayout();
  HighPassTransform(NormalizedFrequency(cutoffFrequency, sampleRate), digital, m_analog);
  return Commit(digital);
}

// With two digital poles per analog pole (band shelf), each order needs a full stage, so maxOrder
// stages hold 2 * maxOrder poles.
LowShelfBase::LowShelfBase(int maxOrder, int digitalPolesPerOrder) noexcept
    : CascadeDesign(digitalPolesPerOrder == 1 ? (maxOrder + 1) / 2 : maxOrder, digitalPolesPerOrder * maxOrder),
      m_maxOrder(maxOrder)
{
}

bool LowShelfBase::Setup(int order, double sampleRate, double cutoffFrequency, double gainDb) noexcept
{
  if (!ValidInputs(sampleRate, cutoffFrequency) || !std::isfinite(gainDb)) return false;
  m_analog.Make(std::clamp(order, 1, m_maxOrder), gainDb);
  PoleZeroLayout digital = NewLayout();
  LowPassTransform(NormalizedFrequency(cutoffFrequency, sampleRate), digital, m_analog);
  return Commit(digital);
}

bool HighShelfBase::Setup(int order, double sampleRate, double cutoffFrequency, double gainDb) noexcept
{
  if (!ValidInputs(sampleRate, cutoffFrequency) || !std::isfinite(gainDb)) return false;
  m_analog.Make(std::clamp(order, 1, m_maxOrder), gainDb);
  PoleZeroLayout digital = NewLayout();
  HighPassTransform(NormalizedFrequency(cutoffFrequency, sampleRate), digital, m_analog);
  return Commit(digital);
}

BandPass1Base::BandPass1Base(int maxOrder) noexcept : CascadeDesign(maxOrder, 2 * maxOrder), m_maxOrder(maxOrder) {}

bool BandPass1Base::Setup(int order, double sampleRate, double centerFrequency, double q) noexcept
{
  if (!ValidInputs(sampleRate, centerFrequency) || !ValidQ(q)) return false;
  m_analog.Make(std::clamp(order, 1, m_maxOrder));
  PoleZeroLayout digital = NewLayout();
  // Converting back to Hz after NormalizedFrequency carries any limiting it applies into the Q
  // transform.
  const double fc = NormalizedFrequency(centerFrequency, sampleRate) * sampleRate;
  // A failed transform short-circuits, so Commit is skipped and false is returned.
  return BandPassTransform1(sampleRate, fc, q, digital, m_analog) && Commit(digital);
}

bool BandPass1Base::SetupWidth(int order, double sampleRate, double centerFrequency, double widthFrequency) noexcept
{
  // The test !(w > 0) rejects a zero or negative width.
  if (!ValidInputs(sampleRate, centerFrequency) || !std::isfinite(widthFrequency) || !(widthFrequency > 0.0))
    return false;
  m_analog.Make(std::clamp(order, 1, m_maxOrder));
  PoleZeroLayout digital = NewLayout();
  return BandPassTransform(NormalizedFrequency(centerFrequency, sampleRate), widthFrequency / sampleRate, digital,
                           m_analog) &&
         Commit(digital);
}

bool BandStop1Base::Setup(int order, double sampleRate, double centerFrequency, double q) noexcept
{
  if (!ValidInputs(sampleRate, centerFrequency) || !ValidQ(q)) return false;
  m_analog.Make(std::clamp(order, 1, m_maxOrder));
  PoleZeroLayout digital = NewLayout();
  const double fc = NormalizedFrequency(centerFrequency, sampleRate) * sampleRate;
  return BandStopTransform1(sampleRate, fc, q, digital, m_analog) && Commit(digital);
}

bool BandStop1Base::SetupWidth(int order, double sampleRate, double centerFrequency, double widthFrequency) noexcept
{
  if (!ValidInputs(sampleRate, centerFrequency) || !std::isfinite(widthFrequency) || !(widthFrequency > 0.0))
    return false;
  m_analog.Make(std::clamp(order, 1, m_maxOrder));
  PoleZeroLayout digital = NewLayout();
  return BandStopTransform(NormalizedFrequency(centerFrequency, sampleRate), widthFrequency / sampleRate, digital,
                           m_analog) &&
         Commit(digital);
}

bool BandShelf1Base::Setup(int order, double sampleRate, double centerFrequency, double q, double gainDb) noexcept
{
  if (!ValidInputs(sampleRate, centerFrequency) || !ValidQ(q) || !std::isfinite(gainDb)) return false;
  m_analog.Make(std::clamp(order, 1, m_maxOrder), gainDb);
  PoleZeroLayout digital = NewLayout();
  const double fcNorm = NormalizedFrequency(centerFrequency, sampleRate);
  if (!BandPassTransform1(sampleRate, fcNorm * sampleRate, q, digital, m_analog)) return false;
  // 0 dB at the far end of the spectrum from the band.
  digital.SetNormal(fcNorm < 0.25 ? doublePi : 0.0, 1.0);
  return Commit(digital);
}

bool BandShelf1Base::SetupWidth(int order, double sampleRate, double centerFrequency, double widthFrequency,
                                double gainDb) noexcept
{
  if (!ValidInputs(sampleRate, centerFrequency) || !std::isfinite(widthFrequency) || !(widthFrequency > 0.0) ||
      !std::isfinite(gainDb))
    return false;
  m_analog.Make(std::clamp(order, 1, m_maxOrder), gainDb);
  PoleZeroLayout digital = NewLayout();
  const double fcNorm = NormalizedFrequency(centerFrequency, sampleRate);
  if (!BandPassTransform(fcNorm, widthFrequency / sampleRate, digital, m_analog)) return false;
  digital.SetNormal(fcNorm < 0.25 ? doublePi : 0.0, 1.0);
  return Commit(digital);
}
} // namespace Dsp::Butterworth
