/*
 * Turns an analog prototype's pole-zero layout into a digital one for low-pass, high-pass,
 * band-pass and band-stop designs. Low-pass and high-pass map each root once through a prewarped
 * bilinear map. Band designs first compute band edges in radians per sample, then map each analog
 * root to two digital roots, so each analog pair that is not a single pole becomes two digital
 * stages. Each transform resets the digital layout first and then sets its normal frequency and
 * gain from the analog one.
 */
#include "dsp/filters/Transforms.h"

#include <algorithm>

namespace Dsp
{
namespace
{
constexpr double kMinBandW = 1e-8;
constexpr double kMaxBandW = 3.1405926535897932; // pi - 0.001

complex_t LowPassMap(double f, const complex_t& c) noexcept
{
  // A root at infinity lands at z = -1, Nyquist; HighPassMap sends it to z = 1, DC.
  if (IsInfinite(c)) return complex_t(-1.0, 0.0);
  // f = tan(pi fc) makes the prototype's unit frequency land at fc; c = 0 maps to z = 1.
  return (1.0 + f * c) / (1.0 - f * c);
}

complex_t HighPassMap(double f, const complex_t& c) noexcept
{
  if (IsInfinite(c)) return complex_t(1.0, 0.0);
  return -(1.0 + f * c) / (1.0 - f * c);
}

// Two roots of a pair: a conjugate pair maps its first root and conjugates the result (exactly conjugate, as the
// stage layout expects); two real roots (possible in shelf prototypes) map one by one.
template <typename Map> ComplexPair MapPair(const ComplexPair& roots, Map map) noexcept
{
  const complex_t first = map(roots.first);
  if (roots.IsConjugate()) return ComplexPair(first, std::conj(first));
  return ComplexPair(first, map(roots.second));
}

template <typename Map> void MapEachRoot(PoleZeroLayout& digital, const PoleZeroLayout& analog, Map map) noexcept
{
  digital.Reset();
  for (int i = 0; i < analog.GetNumPairs(); ++i)
  {
    const PoleZeroPair& pair = analog[i];
    // A single pole pair holds one pole and one zero, and is mapped as plain roots.
    if (pair.IsSinglePole())
      digital.Add(map(pair.poles.first), map(pair.zeros.first));
    else
      digital.Add(MapPair(pair.poles, map), MapPair(pair.zeros, map));
  }
}

// The band-pass map of one analog root c, with a = cos((wh + wl)/2) / cos(ww), b = 1 / tan(ww).
ComplexPair BandPassMap(double a, double b, const complex_t& c) noexcept
{
  // An infinite root gives one root at each end of the spectrum, z = -1 and z = 1.
  if (IsInfinite(c)) return ComplexPair(complex_t(-1.0, 0.0), complex_t(1.0, 0.0));
  const complex_t cc = (1.0 + c) / (1.0 - c);
  const double k = b * b * (a * a - 1.0);
  const complex_t q = 4.0 * (k + 1.0) * cc * cc + 8.0 * (k - 1.0) * cc + 4.0 * (k + 1.0);
  const complex_t s = std::sqrt(q);
  const complex_t d = 2.0 * (b - 1.0) * cc + 2.0 * (b + 1.0);
  const complex_t m = 2.0 * a * b * (cc + 1.0);
  return ComplexPair((m - s) / d, (m + s) / d);
}

// The band-stop map of one analog root c, with b = tan(ww).
ComplexPair BandStopMap(double a, double b, const complex_t& c) noexcept
{
  // An infinite root uses its limit cc = -1 instead of a separate branch, so it still yields two
  // roots.
  const complex_t cc = IsInfinite(c) ? complex_t(-1.0, 0.0) : (1.0 + c) / (1.0 - c);
  const double a2 = a * a, b2 = b * b;
  const complex_t q = 4.0 * (a2 + b2 - 1.0) * cc * cc + 8.0 * (b2 - a2 + 1.0) * cc + 4.0 * (a2 + b2 - 1.0);
  const complex_t s = std::sqrt(q);
  const complex_t d = (b - 1.0) * cc + (b + 1.0);
  const complex_t m = a * (1.0 - cc);
  return ComplexPair((m + s / 2.0) / d, (m - s / 2.0) / d);
}

// Each analog root maps to two digital roots. A conjugate pair c, conj c gives the pairs (P.first, conj P.first)
// and (P.second, conj P.second); two real roots c1, c2 give (P1.first, P1.second) and (P2.first, P2.second), each
// a conjugate or real pair in itself.
template <typename Map> void SplitBandPair(const ComplexPair& roots, Map map, ComplexPair& k, ComplexPair& k1) noexcept
{
  if (roots.IsConjugate())
  {
    const ComplexPair p = map(roots.first);
    k = ComplexPair(p.first, std::conj(p.first));
    k1 = ComplexPair(p.second, std::conj(p.second));
  }
  else
  {
    k = map(roots.first);
    k1 = map(roots.second);
  }
}

template <typename Map> void PlaceBandRoots(PoleZeroLayout& digital, const PoleZeroLayout& analog, Map map) noexcept
{
  digital.Reset();
  for (int i = 0; i < analog.GetNumPairs(); ++i)
  {
    const PoleZeroPair& pair = analog[i];
    // The single root of a single pole pair maps to two roots, enough for one digital pair.
    if (pair.IsSinglePole())
    {
      digital.Add(map(pair.poles.first), map(pair.zeros.first));
    }
    else
    {
      ComplexPair pk, pk1, zk, zk1;
      SplitBandPair(pair.poles, map, pk, pk1);
      SplitBandPair(pair.zeros, map, zk, zk1);
      digital.Add(pk, zk);
      // Every other analog pair becomes two digital pairs, which doubles the stage count.
      digital.Add(pk1, zk1);
    }
  }
}

BandEdges ClampEdges(double wl, double wh) noexcept
{
  BandEdges e;
  // Keeps the lower edge above 0 and the upper edge below pi. With wl < wh, ww then lies in (0,
  // pi/2), so cos(ww) stays positive and tan(ww) stays finite.
  e.wl = wl < kMinBandW ? kMinBandW : wl;
  e.wh = wh > kMaxBandW ? kMaxBandW : wh;
  return e;
}

bool BandPassFromEdges(const BandEdges& e, PoleZeroLayout& digital, const PoleZeroLayout& analog) noexcept
{
  digital.Reset();
  // Invalid edges leave the digital layout empty and return false.
  if (!e.IsValid()) return false;
  const double ww = (e.wh - e.wl) / 2.0;
  // Example: wl = 0.15 pi and wh = 0.25 pi give ww = 0.05 pi and a = cos(0.2 pi) / cos(0.05 pi),
  // about 0.819.
  const double a = std::cos((e.wh + e.wl) / 2.0) / std::cos(ww);
  const double b = 1.0 / std::tan(ww);
  PlaceBandRoots(digital, analog, [a, b](const complex_t& c) { return BandPassMap(a, b, c); });
  const double wn = analog.GetNormalW();
  // Moves the prototype's wn into the band. With wn = 0 it is 2 atan(sqrt(tan(wl/2) tan(wh/2))),
  // the warped geometric mean of the edges.
  digital.SetNormal(2.0 * std::atan(std::sqrt(std::tan((wn + e.wl) / 2.0) * std::tan((wn + e.wh) / 2.0))),
                    analog.GetNormalGain());
  return true;
}

bool BandStopFromEdges(const BandEdges& e, double fcNormalized, PoleZeroLayout& digital,
                       const PoleZeroLayout& analog) noexcept
{
  digital.Reset();
  if (!e.IsValid()) return false;
  const double ww = (e.wh - e.wl) / 2.0;
  const double a = std::cos((e.wh + e.wl) / 2.0) / std::cos(ww);
  const double b = std::tan(ww);
  PlaceBandRoots(digital, analog, [a, b](const complex_t& c) { return BandStopMap(a, b, c); });
  // The normal point goes to Nyquist when the stopband centre is below fs/4, and to DC otherwise,
  // which is the end farther from the centre.
  digital.SetNormal(fcNormalized < 0.25 ? doublePi : 0.0, analog.GetNormalGain());
  return true;
}
} // namespace

complex_t LowPassTransformRoot(double fc, const complex_t& c) noexcept
{
  return LowPassMap(std::tan(doublePi * fc), c);
}

complex_t HighPassTransformRoot(double fc, const complex_t& c) noexcept
{
  return HighPassMap(1.0 / std::tan(doublePi * fc), c);
}

void LowPassTransform(double fc, PoleZeroLayout& digital, const PoleZeroLayout& analog) noexcept
{
  const double f = std::tan(doublePi * fc);
  MapEachRoot(digital, analog, [f](const complex_t& c) { return LowPassMap(f, c); });
  digital.SetNormal(analog.GetNormalW(), analog.GetNormalGain());
}

void HighPassTransform(double fc, PoleZeroLayout& digital, const PoleZeroLayout& analog) noexcept
{
  const double f = 1.0 / std::tan(doublePi * fc);
  MapEachRoot(digital, analog, [f](const complex_t& c) { return HighPassMap(f, c); });
  // Mirrors the normal frequency, so wn = 0 becomes pi.
  digital.SetNormal(doublePi - analog.GetNormalW(), analog.GetNormalGain());
}

BandEdges LogSymmetricBandEdges(double sampleRate, double centreHz, double q) noexcept
{
  const double l = std::log10(centreHz);
  // Example: centre 1000 Hz and Q 1 give e = log10 2 and edges at 500 and 2000 Hz. These are
  // clamped to 1 .. fs - 1 Hz and then converted to radians per sample.
  const double e = std::log10(centreHz / q + centreHz) - l; // 10^e = 1 + 1/Q
  const double lower = std::max(std::pow(10.0, l - e), 1.0);
  const double upper = std::min(std::pow(10.0, e + l), sampleRate - 1.0);
  return ClampEdges(lower * 2.0 * doublePi / sampleRate, upper * 2.0 * doublePi / sampleRate);
}

BandEdges WidthBandEdges(double fc, double w) noexcept
{
  // fc and w are in cycles per sample: fc = 0.1 and w = 0.05 give edges at 0.15 pi and 0.25 pi, a
  // band 2 pi w wide centred on 2 pi fc.
  const double wl = 2.0 * doublePi * fc - doublePi * w;
  return ClampEdges(wl, wl + 2.0 * doublePi * w);
}

bool BandPassTransform1(double sampleRate, double centreHz, double q, PoleZeroLayout& digital,
                        const PoleZeroLayout& analog) noexcept
{
  return BandPassFromEdges(LogSymmetricBandEdges(sampleRate, centreHz, q), digital, analog);
}

bool BandStopTransform1(double sampleRate, double centreHz, double q, PoleZeroLayout& digital,
                        const PoleZeroLayout& analog) noexcept
{
  // The centre passed on for the normal point is centreHz / sampleRate, in cycles per sample.
  return BandStopFromEdges(LogSymmetricBandEdges(sampleRate, centreHz, q), centreHz / sampleRate, digital, analog);
}

bool BandPassTransform(double fc, double w, PoleZeroLayout& digital, const PoleZeroLayout& analog) noexcept
{
  return BandPassFromEdges(WidthBandEdges(fc, w), digital, analog);
}

bool BandStopTransform(double fc, double w, PoleZeroLayout& digital, const PoleZeroLayout& analog) noexcept
{
  return BandStopFromEdges(WidthBandEdges(fc, w), fc, digital, analog);
}
} // namespace Dsp
