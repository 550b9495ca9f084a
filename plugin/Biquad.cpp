#include "plugin/Biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr double kPi = std::numbers::pi;

// Knots of the Q-correction table in (Hz at 44100 Hz, factor in thousandths). The factor is held between the
// knots that share a value and rises linearly between the others, rounded to 3 decimals; the steps at 503/504 Hz
// and 6258/6259 Hz are knots of their own so that they fall exactly where they must.
struct QKnot
{
  int hz;
  int milli;
};
constexpr QKnot kQKnots[] = {{10, 951},     {503, 951},    {504, 953},    {1000, 953},   {6258, 999},  {6259, 1000},
                             {10000, 1056}, {16000, 1234}, {20000, 1539}, {22000, 1874}, {22050, 1886}};

constexpr std::array<NyquistQRow, kNyquistQCorrectionRows> MakeNyquistQCorrection()
{
  std::array<NyquistQRow, kNyquistQCorrectionRows> table{};
  int knot = 0;
  for (int i = 0; i < kNyquistQCorrectionRows; ++i)
  {
    const int hz = i + 10;
    while (kQKnots[knot + 1].hz < hz)
      ++knot;
    const QKnot lo = kQKnots[knot];
    const QKnot hi = kQKnots[knot + 1];
    const int span = hi.hz - lo.hz;
    // Integer rounding (half up) keeps the table exact and identical on every compiler.
    const int milli = lo.milli + ((hi.milli - lo.milli) * (hz - lo.hz) * 2 + span) / (2 * span);
    const long long micro = (static_cast<long long>(hz) * 2000000 + 44100) / (2 * 44100);
    table[static_cast<size_t>(i)] = {static_cast<double>(micro) / 1e6, static_cast<double>(milli) / 1e3};
  }
  return table;
}

bool AllFinite(std::initializer_list<double> values)
{
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

struct Coefficients
{
  double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0;
};

// Prescribed-Nyquist-gain core (Orfanidis) from the squared gains at w0, at the band edges and at DC, the Nyquist
// gain, the bandwidth in radians per sample and the normaliser F.
Coefficients NyquistCore(double G2, double GB2, double G02, double G1, double Dw, double F, double w0)
{
  const double G = std::sqrt(G2);
  const double G0 = std::sqrt(G02);
  const double G00 = std::abs(G2 - G02);
  const double F00 = std::abs(GB2 - G02);
  const double G01 = std::abs(G2 - G0 * G1);
  const double G11 = std::abs(G2 - G1 * G1);
  const double F01 = std::abs(GB2 - G0 * G1);
  const double F11 = std::abs(GB2 - G1 * G1);
  const double t = std::tan(w0 / 2.0);
  const double W2 = std::sqrt(G11 / G00) * t * t;
  const double DW = (1.0 + std::sqrt(F00 / F11) * W2) * std::tan(Dw / 2.0);
  const double C = F11 * DW * DW - 2.0 * W2 * (F01 - std::sqrt(F00 * F11));
  const double D = 2.0 * W2 * (G01 - std::sqrt(G00 * G11));
  const double A = std::sqrt((C + D) / F);
  const double B = std::sqrt((G * G * C + GB2 * D) / F);
  Coefficients c;
  c.b0 = G1 + G0 * W2 + B;
  c.b1 = -2.0 * (G1 - G0 * W2);
  c.b2 = G1 - B + G0 * W2;
  c.a0 = 1.0 + W2 + A;
  c.a1 = -2.0 * (1.0 - W2);
  c.a2 = 1.0 + W2 - A;
  return c;
}

// Poles of the magnitude-matched designs (impulse-invariant poles of damping z at w0), together with the quantities
// from which their numerators are built without cancellation. With p = sin^2(w0 / 2) and the squared denominator
// magnitude written as 16 a2 (phi - r1)(phi - r2) in phi = sin^2(w / 2):
//   q0 = sqrt(r1 r2), q1 = sqrt((1 - r1)(1 - r2)), delta = q0 - p, sh2 = sinh^2(z w0 / 2),
//   k = 2 p - (r1 + r2) + 4 delta.
// Each is formed from products of well-conditioned factors, so it stays accurate when w0 and the damping are small,
// and each is kept multiplied by e = exp(-z w0) (k by e^2), which keeps it finite when the over-damped poles are
// far apart (exp(-z w0) underflows while sinh(z w0) overflows).
struct MatchedPoles
{
  double a1 = 0.0, a2 = 0.0, e = 0.0, p = 0.0;
  double eq0 = 0.0, eq1 = 0.0, eDelta = 0.0, eSh2 = 0.0, e2k = 0.0;
};

MatchedPoles MatchedPolesFor(double z, double w0)
{
  MatchedPoles m;
  m.e = std::exp(-z * w0);
  m.a2 = m.e * m.e;
  m.p = std::sin(w0 / 2.0) * std::sin(w0 / 2.0);
  if (z < 1.0)
  {
    const double sh = std::sinh(z * w0 / 2.0);
    const double sh2 = sh * sh;
    const double root = std::sqrt(std::max(0.0, 1.0 - z * z));
    const double theta = root * w0;
    m.a1 = -2.0 * m.e * std::cos(theta);
    const double halfGap = w0 * z * z / (2.0 * (1.0 + root)); // (w0 - theta) / 2 without cancellation
    const double st = std::sin(theta / 2.0);
    const double ct = std::cos(theta / 2.0);
    // sin^2(w0 / 2) - sin^2(theta / 2) = sin((w0 + theta) / 2) sin((w0 - theta) / 2)
    const double gap = std::sin((w0 + theta) / 2.0) * std::sin(halfGap);
    const double delta = sh2 - gap;
    m.eq0 = m.e * (st * st + sh2);
    m.eq1 = m.e * (ct * ct + sh2);
    m.eDelta = m.e * delta;
    m.eSh2 = m.e * sh2;
    m.e2k = m.a2 * (sh2 * (2.0 * std::cos(theta) + 4.0) - 2.0 * gap);
  }
  else
  {
    // Over-damped: two real poles exp((-z +- r) w0), each formed on its own.
    const double r = std::sqrt(z * z - 1.0);
    m.a1 = -(std::exp((-z + r) * w0) + std::exp((-z - r) * w0));
    const double ha = w0 / (2.0 * (z + r)); // (z - r) w0 / 2, as z - r = 1 / (z + r)
    const double hb = (z + r) * w0 / 2.0;
    const double sa = std::sinh(ha);
    const double ca = std::cosh(ha);
    // e sinh(hb) and e cosh(hb), with hb - z w0 = -ha.
    const double far = std::exp(-hb - z * w0);
    const double esb = (std::exp(-ha) - far) / 2.0;
    const double ecb = (std::exp(-ha) + far) / 2.0;
    m.eq0 = sa * esb;
    m.eq1 = ca * ecb;
    m.eDelta = m.eq0 - m.e * m.p;
    const double em1 = std::expm1(-z * w0); // e sinh^2(z w0 / 2) = (1 - e)^2 / 4
    m.eSh2 = em1 * em1 / 4.0;
    const double eSum = m.e * sa + esb;
    m.e2k = eSum * eSum + 2.0 * m.e * m.eDelta;
  }
  return m;
}

// The band-pass numerator magnitude B(phi) is the quadratic through 0 at DC that touches the denominator's at w0
// (value and slope): B(phi) = A(phi) - A(0) (phi / p - 1)^2. Its values B(1) = (b0 - b1 + b2)^2, B2 = -4 b0 b2 and
// (b0 - b2)^2, written in the factors above.
struct BandPassNumerator
{
  double B1 = 0.0, B2 = 0.0, diff2 = 0.0;
};

BandPassNumerator BandPassNumeratorFor(const MatchedPoles& m)
{
  const double p = m.p;
  BandPassNumerator n;
  n.B2 = 4.0 * m.eDelta * (m.eq0 + m.e * p) / (p * p);
  n.B1 = std::max(0.0, 16.0 * (2.0 * p * m.eSh2 - m.eDelta) / p * (p * m.eq1 + (1.0 - p) * m.eq0) / p);
  n.diff2 = std::max(0.0, 4.0 / p * (p * m.e2k + 2.0 * m.eDelta * m.eDelta));
  return n;
}

Coefficients DesignMatched(EBiquadType type, double fn, double gainDb, double Q)
{
  const double w0 = kPi * fn;
  const double G = std::pow(10.0, gainDb / 20.0);
  const double z = type == kBiquadMatchedPeak ? 1.0 / (2.0 * Q * std::sqrt(std::max(G, 0.0))) : 1.0 / (2.0 * Q);
  const MatchedPoles m = MatchedPolesFor(z, w0);
  Coefficients c;
  c.a0 = 1.0;
  c.a1 = m.a1;
  c.a2 = m.a2;
  if (type == kBiquadMatchedBandPass)
  {
    // 0 dB at w0, nothing at DC: b0 + b1 + b2 = 0.
    const BandPassNumerator n = BandPassNumeratorFor(m);
    const double d = std::sqrt(n.diff2);
    c.b1 = -std::sqrt(n.B1) / 2.0;
    c.b0 = (d - c.b1) / 2.0;
    c.b2 = (-d - c.b1) / 2.0;
    return c;
  }
  if (type == kBiquadMatchedPeak)
  {
    // B(phi) = G^2 A(phi) - (G^2 - 1) A(0) (phi / p - 1)^2: 0 dB at DC, G at w0 with zero slope there. In terms of
    // the band-pass quantities: B(0) = A(0), B(1) = G^2 B1bp + A(0) ((1 - p) / p)^2, and
    // (b0 - b2)^2 = G^2 (diff2bp + sqrt(A(0)) B1bp / (2 (sqrt(B(1)) + sqrt(A(0)) (1 - p) / p))).
    const BandPassNumerator n = BandPassNumeratorFor(m);
    const double p = m.p;
    const double sB0 = 4.0 * m.eq0; // = 1 + a1 + a2
    const double ratio = (1.0 - p) / p;
    const double sB1 = std::sqrt(G * G * n.B1 + (sB0 * ratio) * (sB0 * ratio));
    const double d = G * std::sqrt(std::max(0.0, n.diff2 + sB0 * n.B1 / (2.0 * (sB1 + sB0 * ratio))));
    const double W = (sB0 + sB1) / 2.0; // b0 + b2
    c.b1 = (sB0 - sB1) / 2.0;
    c.b0 = (W + d) / 2.0;
    c.b2 = (W - d) / 2.0;
    return c;
  }
  const double A0 = (1.0 + c.a1 + c.a2) * (1.0 + c.a1 + c.a2);
  const double A1 = (1.0 - c.a1 + c.a2) * (1.0 - c.a1 + c.a2);
  const double A2 = -4.0 * c.a2;
  const double phi1 = std::sin(w0 / 2.0) * std::sin(w0 / 2.0);
  const double phi0 = 1.0 - phi1;
  const double phi2 = 4.0 * phi0 * phi1;
  const double R1 = A0 * phi0 + A1 * phi1 + A2 * phi2;
  if (type == kBiquadMatchedHighPass)
  {
    c.b0 = std::sqrt(std::max(0.0, R1)) * Q / (4.0 * phi1);
    c.b2 = c.b0;
    c.b1 = -2.0 * c.b0;
  }
  else // kBiquadMatchedLowPass
  {
    const double B1 = std::max(0.0, (R1 * Q * Q - A0 * phi0) / phi1);
    c.b0 = ((1.0 + c.a1 + c.a2) + std::sqrt(B1)) / 2.0;
    c.b1 = (1.0 + c.a1 + c.a2) - c.b0;
    c.b2 = 0.0;
  }
  return c;
}

Coefficients DesignCoefficients(EBiquadType type, double f, double g, double Q, double fs)
{
  Coefficients c;
  const double w0 = 2.0 * kPi * f / fs;
  const double alpha = std::sin(w0) / (2.0 * Q);
  const double cw = std::cos(w0);
  const double A = std::pow(10.0, g / 40.0);
  switch (type)
  {
  case kBiquadPeak:
    c = {1.0 + alpha * A, -2.0 * cw, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cw, 1.0 - alpha / A};
    break;
  case kBiquadHighPass:
    c = {(1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha};
    break;
  case kBiquadLowPass:
    c = {(1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha};
    break;
  case kBiquadHighShelf:
  {
    const double s = 2.0 * std::sqrt(A) * alpha;
    c.b0 = A * ((A + 1.0) + (A - 1.0) * cw + s);
    c.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
    c.b2 = A * ((A + 1.0) + (A - 1.0) * cw - s);
    c.a0 = (A + 1.0) - (A - 1.0) * cw + s;
    c.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
    c.a2 = (A + 1.0) - (A - 1.0) * cw - s;
    break;
  }
  case kBiquadLowShelf:
  {
    const double s = 2.0 * std::sqrt(A) * alpha;
    c.b0 = A * ((A + 1.0) - (A - 1.0) * cw + s);
    c.b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
    c.b2 = A * ((A + 1.0) - (A - 1.0) * cw - s);
    c.a0 = (A + 1.0) + (A - 1.0) * cw + s;
    c.a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
    c.a2 = (A + 1.0) + (A - 1.0) * cw - s;
    break;
  }
  case kBiquadBandPassSkirt:
    c = {std::sin(w0) / 2.0, 0.0, -std::sin(w0) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha};
    break;
  case kBiquadBandPass:
    c = {alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cw, 1.0 - alpha};
    break;
  case kBiquadNotch:
    c = {1.0, -2.0 * cw, 1.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha};
    break;
  case kBiquadAllPass:
    c = {1.0 - alpha, -2.0 * cw, 1.0 + alpha, 1.0 + alpha, -2.0 * cw, 1.0 - alpha};
    break;
  case kBiquadNyquistPeak:
  {
    const double k = kNyquistQCorrection[static_cast<size_t>(NyquistQCorrectionRow(f, fs))].qFactor;
    const double Qe = k * Q;
    // 0 dB and tiny cuts would make the band-edge gain undefined; they become a 0.001 dB boost.
    const double gp = std::abs(g) < 0.001 ? 0.001 : g;
    const double G = std::pow(10.0, gp / 20.0);
    const double P = w0 * w0 - kPi * kPi;
    const double G1sq = (P * P + w0 * w0 * kPi * kPi * G / (Qe * Qe)) / (P * P + w0 * w0 * kPi * kPi / (G * Qe * Qe));
    const double G1 = std::sqrt(G1sq);
    const double GB2 = G * G1;
    const double Dw = std::sqrt((GB2 - G * G) / (1.0 - GB2)) * w0 / (Qe * std::sqrt(G));
    const double F = std::abs(G * G - GB2);
    c = NyquistCore(G * G, GB2, 1.0, G1, Dw, F, w0);
    break;
  }
  case kBiquadNyquistBandPass:
  case kBiquadNyquistNotch:
  {
    const double k = kNyquistQCorrection[static_cast<size_t>(NyquistQCorrectionRow(f, fs))].qFactor;
    const double Dw = 2.0 * std::atan(std::sin(w0 / 2.0) / (Q * k));
    const double G2 = type == kBiquadNyquistBandPass ? 1.0 : 0.0;
    const double GB2 = 0.5;
    const double G02 = type == kBiquadNyquistBandPass ? 0.0 : 1.0;
    double F = std::abs(G2 - GB2);
    if (F < 0.001) F = 1.0;
    const double P = w0 * w0 - kPi * kPi;
    const double F00 = std::abs(GB2 - G02);
    const double G1sq = (G02 * P * P + G2 * kPi * kPi * Dw * Dw * F00 / F) / (P * P + kPi * kPi * Dw * Dw * F00 / F);
    c = NyquistCore(G2, GB2, G02, std::sqrt(G1sq), Dw, F, w0);
    const double norm = c.a0;
    c = {c.b0 / norm, c.b1 / norm, c.b2 / norm, 1.0, c.a1 / norm, c.a2 / norm};
    break;
  }
  case kBiquadLowPassDouble:
  {
    const double wh = kPi * f / fs;
    const double ah = std::sin(wh) / (2.0 * Q);
    const double ch = std::cos(wh);
    c = {(1.0 - ch) / 2.0, 1.0 - ch, (1.0 - ch) / 2.0, 1.0 + ah, -2.0 * ch, 1.0 - ah};
    break;
  }
  case kBiquadHighPass1:
  {
    const double M = 1.0 / std::tan(kPi * f / fs);
    const double L = M + 1.0;
    c = {M / L, -M / L, 0.0, 1.0, (1.0 - M) / L, 0.0};
    break;
  }
  case kBiquadLowPass1:
  case kBiquadLowPass1Double:
  {
    const double M = 1.0 / std::tan(type == kBiquadLowPass1 ? kPi * f / fs : kPi * f / (2.0 * fs));
    const double L = M + 1.0;
    c = {1.0 / L, 1.0 / L, 0.0, 1.0, (1.0 - M) / L, 0.0};
    break;
  }
  case kBiquadUnity:
  {
    const double m = 1.0 / std::tan(kPi * f / fs);
    c = {m, 0.0, 0.0, m, 0.0, 0.0};
    break;
  }
  case kBiquadMatchedPeak:
  case kBiquadMatchedHighPass:
  case kBiquadMatchedLowPass:
  case kBiquadMatchedBandPass:
    c = DesignMatched(type, f / (fs / 2.0), g, Q);
    break;
  case kBiquadGain:
    c = {g > -144.0 ? std::pow(10.0, g / 20.0) : 0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    break;
  default:
    break; // unknown type: all raw coefficients 0, the section outputs only its offsets
  }
  return c;
}

// 10 log10 of the squared magnitude of c0 + c1 z^-1 + c2 z^-2 on the unit circle, phi = 4 sin^2(w / 2).
double PowerDb(double c0, double c1, double c2, double phi)
{
  const double v = (c0 * c2 * phi - ((c0 + c2) * c1 + 4.0 * c0 * c2)) * phi + (c0 + c1 + c2) * (c0 + c1 + c2);
  // fmax, not std::max: a NaN must not pass the floor.
  return 10.0 * std::log10(std::fmax(v, 1e-24));
}
} // namespace

constinit const std::array<NyquistQRow, kNyquistQCorrectionRows> kNyquistQCorrection = MakeNyquistQCorrection();

int NyquistQCorrectionRow(double freqHz, double sampleRate) noexcept
{
  const double pos = freqHz / sampleRate * 44100.0 - 10.0;
  if (!(pos > 0.0)) return 0; // also NaN
  if (pos >= kNyquistQCorrectionRows - 1) return kNyquistQCorrectionRows - 1;
  return static_cast<int>(pos);
}

bool CBiquad::Design(EBiquadType type, double freqHz, double gainDb, double Q, double sampleRate) noexcept
{
  const Coefficients c = DesignCoefficients(type, freqHz, gainDb, Q, sampleRate);
  double a0n = 1.0, a1n = 0.0, a2n = 0.0, b0n = 0.0, b1n = 0.0, b2n = 0.0;
  if (std::abs(c.a0) > 0.0)
  {
    a0n = c.a0 / c.a0;
    a1n = c.a1 / c.a0;
    a2n = c.a2 / c.a0;
    b0n = c.b0 / c.a0;
    b1n = c.b1 / c.a0;
    b2n = c.b2 / c.a0;
  }
  if (!AllFinite({c.b0, c.b1, c.b2, c.a0, c.a1, c.a2, a0n, a1n, a2n, b0n, b1n, b2n}))
    return false; // a non-finite design never reaches the state: the previous one stays
  mType = type;
  mA0 = c.a0;
  mA1 = c.a1;
  mA2 = c.a2;
  mB0 = c.b0;
  mB1 = c.b1;
  mB2 = c.b2;
  mA0n = a0n;
  mA1n = a1n;
  mA2n = a2n;
  mB0n = b0n;
  mB1n = b1n;
  mB2n = b2n;
  return true;
}

void CBiquad::ProcessBlock(double* samples, int n) noexcept
{
  if (mType == kBiquadLowPassDouble || mType == kBiquadLowPass1Double)
  {
    for (int i = 0; i < n; ++i)
      samples[i] = Process(samples[i]);
    return;
  }
  // Locals: the compiler cannot keep members in registers while it writes through `samples`.
  const double b0 = mB0n, b1 = mB1n, b2 = mB2n, a1 = mA1n, a2 = mA2n;
  double x1 = mX1, x2 = mX2, y1 = mY1, y2 = mY2;
  for (int i = 0; i < n; ++i)
  {
    const double xo = samples[i] + kDenormalOffset;
    const double y = Step(xo, x1, x2, y1, y2, b0, b1, b2, a1, a2);
    x2 = x1;
    x1 = xo;
    y2 = y1;
    y1 = y;
    samples[i] = y;
  }
  if (n > 0)
  {
    mX1 = x1, mX2 = x2, mY1 = y1, mY2 = y2;
    mLastInput = x1;
    mLastOutput = y1;
  }
}

double CBiquad::GetResponseDb(double freqHz, double sampleRate) noexcept
{
  if (freqHz < 0.0)
  {
    mSnapA0 = mA0;
    mSnapA1 = mA1;
    mSnapA2 = mA2;
    mSnapB0 = mB0;
    mSnapB1 = mB1;
    mSnapB2 = mB2;
    return 0.0;
  }
  if (mType == kBiquadLowPassDouble || mType == kBiquadLowPass1Double) freqHz /= 2.0;
  const double s = std::sin(kPi * freqHz / sampleRate);
  const double phi = 4.0 * s * s;
  return PowerDb(mSnapB0, mSnapB1, mSnapB2, phi) - PowerDb(mSnapA0, mSnapA1, mSnapA2, phi);
}

void CBiquad::CopyCoefficients(const CBiquad& source) noexcept
{
  mA0 = source.mA0;
  mA1 = source.mA1;
  mA2 = source.mA2;
  mB0 = source.mB0;
  mB1 = source.mB1;
  mB2 = source.mB2;
  mA0n = source.mA0n;
  mA1n = source.mA1n;
  mA2n = source.mA2n;
  mB0n = source.mB0n;
  mB1n = source.mB1n;
  mB2n = source.mB2n;
  mType = source.mType;
}

bool CBiquad::StateIsFinite() const noexcept
{
  return std::isfinite(mX1) && std::isfinite(mX2) && std::isfinite(mY1) && std::isfinite(mY2);
}

void CPreviewSection::Design(double bandwidth, double freqHz, double gainDb, double sampleRate) noexcept
{
  mE = 0.999 * bandwidth + 0.001;
  mK = 1.0 / std::tan(kPi * freqHz / sampleRate);
  mN = mK * mK + mE * mK + 1.0;
  mA1 = 2.0 * (1.0 - mK * mK) / mN;
  mA2 = (mK * mK - mE * mK + 1.0) / mN;
  mB = mK * mE / mN;
  mG = std::pow(10.0, gainDb / 20.0);
}
