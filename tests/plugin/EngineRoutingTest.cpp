// The zero-latency engine against closed forms in magnitude and phase: the 2x2 transfer matrix of every routing
// with odd-order Butterworth bands, 0 dB shelves as the identity, and fades that leave an unchanged tone alone.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fftw3.h>
#include <numbers>
#include <vector>

#include "tests/plugin/EngineTestUtil.h"

namespace
{
using cplx = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// Analog Butterworth low-pass of order n: 1 / prod (s - s_k), unit gain at s = 0.
cplx ButterworthLowPass(int n, cplx s)
{
  cplx d = 1.0;
  for (int k = 0; k < n; ++k)
    d *= s - std::polar(1.0, kPi * (2.0 * k + 1.0 + n) / (2.0 * n));
  return 1.0 / d;
}

// Analog first-order low shelf with gain G at s = 0 and 1 at infinity: (s + g) / (s + 1/g), g = sqrt(G).
cplx FirstOrderLowShelf(double gainDb, cplx s)
{
  const double g = std::sqrt(std::pow(10.0, gainDb / 20.0));
  return (s + g) / (s + 1.0 / g);
}

// What the bilinear transform makes of them at frequency f: s = j tan(pi f / fs) / tan(pi fc / fs) for low-pass
// shapes, its inverse for high-pass shapes.
struct Expected
{
  int type;
  double fc;
  double gainDb;
  int slope;
  cplx At(double f, double fs) const
  {
    const double t = std::tan(kPi * f / fs), tc = std::tan(kPi * fc / fs);
    const cplx lowS(0.0, t / tc);
    const cplx highS = 1.0 / lowS;
    switch (type)
    {
    case kBandLowCutD:
      return ButterworthLowPass(slope + 1, highS);
    case kBandHighCutD:
      return ButterworthLowPass(slope + 1, lowS);
    case kBandLowShelfD:
      return FirstOrderLowShelf(gainDb, lowS);
    case kBandHighShelfD:
      return FirstOrderLowShelf(gainDb, highS);
    default: // kBandTiltShelfD: a low shelf of -g followed by a high shelf of +g
      return FirstOrderLowShelf(-gainDb, lowS) * FirstOrderLowShelf(gainDb, highS);
    }
  }
};

struct Matrix
{
  std::vector<cplx> ll, rl, lr, rr; // out from in: left from left, right from left, ...
};

Matrix MeasureMatrix(const BandSetup& band, double fs, size_t n)
{
  Matrix m;
  for (int input = 0; input < 2; ++input)
  {
    EngineHarness h(fs, 512);
    h.SetBand(0, band);
    // The band's fade settles on silence first.
    std::vector<double> silence(24000, 0.0), l, r;
    h.Run(silence, silence, l, r);
    std::vector<double> x(n, 0.0), zero(n, 0.0);
    x[0] = 1.0;
    h.Run(input == 0 ? x : zero, input == 0 ? zero : x, l, r);
    (input == 0 ? m.ll : m.lr) = FftwSpectrum(l);
    (input == 0 ? m.rl : m.rr) = FftwSpectrum(r);
  }
  return m;
}
} // namespace

// Every routing with bands whose order is odd (6 and 18 dB/oct cuts, 6 dB/oct shelves) and even: the measured
// transfer from each input to each output equals the closed form, phase included. Mid/side: l' = (1 + H)/2 l +
// (1 - H)/2 r for Side, and (1 + H)/2 l - (1 - H)/2 r for Mid, so a band with H = 1 moves nothing across.
TEST(EngineRouting, TransferMatrixOfEveryRoutingMatchesTheClosedForm)
{
  const double fs = 48000.0;
  const size_t n = 16384;
  const std::vector<Expected> bands = {
      {kBandLowCutD, 200.0, 0.0, 0},     {kBandLowCutD, 200.0, 0.0, 2},      {kBandLowCutD, 150.0, 0.0, 1},
      {kBandHighCutD, 5000.0, 0.0, 0},   {kBandLowShelfD, 300.0, 0.0, 0},    {kBandLowShelfD, 300.0, 6.0, 0},
      {kBandHighShelfD, 3000.0, 0.0, 0}, {kBandHighShelfD, 3000.0, -6.0, 0}, {kBandTiltShelfD, 1000.0, 0.0, 0},
      {kBandTiltShelfD, 1000.0, 4.0, 0},
  };
  for (const Expected& e : bands)
    for (int routing : {kChannelAll, kChannelLeft, kChannelRight, kChannelMid, kChannelSide})
    {
      // Q 0.7 keeps the cuts' resonance shelf at 0 dB.
      const Matrix m = MeasureMatrix({e.type, e.fc, e.gainDb, 0.7, e.slope, routing}, fs, n);
      for (size_t k = 3; k < m.ll.size(); k += 97)
      {
        const double f = static_cast<double>(k) * fs / static_cast<double>(n);
        const cplx H = e.At(f, fs);
        cplx ll = 1.0, rl = 0.0, lr = 0.0, rr = 1.0;
        switch (routing)
        {
        case kChannelAll:
          ll = rr = H;
          break;
        case kChannelLeft:
          ll = H;
          break;
        case kChannelRight:
          rr = H;
          break;
        case kChannelMid:
          ll = rr = (1.0 + H) / 2.0;
          rl = lr = (H - 1.0) / 2.0;
          break;
        default:
          ll = rr = (1.0 + H) / 2.0;
          rl = lr = (1.0 - H) / 2.0;
          break;
        }
        const auto where = [&]
        {
          return ::testing::Message() << "type " << e.type << " slope " << e.slope << " gain " << e.gainDb
                                      << " routing " << routing << " at " << f << " Hz";
        };
        ASSERT_LT(std::abs(m.ll[k] - ll), 1e-6) << where() << " L->L " << m.ll[k] << " vs " << ll;
        ASSERT_LT(std::abs(m.rl[k] - rl), 1e-6) << where() << " L->R " << m.rl[k] << " vs " << rl;
        ASSERT_LT(std::abs(m.lr[k] - lr), 1e-6) << where() << " R->L " << m.lr[k] << " vs " << lr;
        ASSERT_LT(std::abs(m.rr[k] - rr), 1e-6) << where() << " R->R " << m.rr[k] << " vs " << rr;
      }
    }
}

// A 6 dB/oct shelf at 0 dB passes the signal unchanged, sample for sample, in every routing.
TEST(EngineRouting, ZeroDbFirstOrderShelfIsTheIdentity)
{
  const std::vector<double> l = Noise(6000, 11), r = Noise(6000, 12);
  for (int type : {kBandLowShelfD, kBandHighShelfD, kBandTiltShelfD})
    for (int routing : {kChannelAll, kChannelMid, kChannelSide})
    {
      EngineHarness h(44100.0, 256);
      h.SetBand(0, {type, 700.0, 0.0, 0.7, 0, routing});
      std::vector<double> silence(20000, 0.0), ol, orr;
      h.Run(silence, silence, ol, orr);
      h.Run(l, r, ol, orr);
      for (size_t i = 0; i < l.size(); ++i)
      {
        ASSERT_NEAR(ol[i], l[i], 1e-12) << "type " << type << " routing " << routing << " sample " << i;
        ASSERT_NEAR(orr[i], r[i], 1e-12) << "type " << type << " routing " << routing << " sample " << i;
      }
    }
}

// While a band fades in or out (band on/off, solo of another band, the bypass crossfade), a tone that the band
// leaves unchanged keeps its level within 0.1 dB: the faded band and the dry signal are in phase.
TEST(EngineRouting, FadingBandLeavesAnUnchangedToneWithinATenthOfADecibel)
{
  const double fs = 48000.0;
  const double toneHz = 5000.0;
  const size_t window = 480; // exactly 50 periods of the tone
  struct Switch
  {
    const char* name;
    int param;
    double from, to;
  };
  const int soloOther = BandParamIdx(1, kFilter_Solo);
  const std::vector<Switch> switches = {
      {"band on", BandParamIdx(0, kFilter_Active), 0.0, 1.0},
      {"band off", BandParamIdx(0, kFilter_Active), 1.0, 0.0},
      {"other band solo", soloOther, 0.0, 1.0},
      {"bypass on", kFilterBypass, 0.0, 1.0},
      {"bypass off", kFilterBypass, 1.0, 0.0},
  };
  // Bands of odd order that leave 5 kHz unchanged: a 0 dB shelf, and 6 and 18 dB/oct cuts far below the tone.
  const std::vector<BandSetup> bands = {
      {kBandLowShelfD, 300.0, 0.0, 0.7, 0, kChannelAll},
      {kBandLowCutD, 40.0, 0.0, 0.7, 0, kChannelMid},
      {kBandLowCutD, 40.0, 0.0, 0.7, 2, kChannelSide},
      {kBandHighShelfD, 2000.0, 0.0, 0.7, 0, kChannelLeft},
  };
  for (const BandSetup& band : bands)
    for (const Switch& s : switches)
    {
      EngineHarness h(fs, 512);
      h.SetBand(0, band);
      // The other band, for the solo: a 0 dB peak.
      h.SetBand(1, {kBandPeakA, 100.0, 0.0, 1.0, 1, kChannelAll});
      // Switched as the editor switches them (solo is not automatable).
      auto set = [&](double v)
      {
        h.Plug().GetParam(s.param)->Set(v);
        h.Plug().OnParamChange(s.param, kUI, -1);
      };
      set(s.from);
      std::vector<double> x(static_cast<size_t>(fs) / 2), l, r;
      for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5 * std::sin(2.0 * kPi * toneHz * static_cast<double>(i) / fs);
      // Left only: mid and side both carry it.
      const std::vector<double> zero(x.size(), 0.0);
      h.Run(x, zero, l, r);
      set(s.to);
      h.Run(x, zero, l, r);
      const double full = 0.5 / std::sqrt(2.0);
      for (size_t w = 0; w + window <= l.size(); w += window)
      {
        double e = 0.0;
        for (size_t i = w; i < w + window; ++i)
          e += l[i] * l[i];
        const double db = 20.0 * std::log10(std::sqrt(e / static_cast<double>(window)) / full);
        ASSERT_NEAR(db, 0.0, 0.1) << "type " << band.type << " routing " << band.chMode << ", " << s.name
                                  << ", window at " << w;
      }
    }
}
