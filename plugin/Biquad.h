#pragma once

// Second-order IIR sections of the EQ: the coefficient designer for 22 response types, the running section, and the
// display's frozen response snapshot. All values are double; frequencies in Hz, gains in dB.

#include <array>
#include <cstdint>

// Response types of CBiquad::Design. Note that the shelves are numbered the other way round from EBandType
// (kBiquadHighShelf = 3 serves "A - High Shelf" = 4).
enum EBiquadType
{
  kBiquadPeak = 0,        // cookbook peaking EQ
  kBiquadHighPass,        // cookbook high-pass
  kBiquadLowPass,         // cookbook low-pass
  kBiquadHighShelf,       // cookbook high shelf
  kBiquadLowShelf,        // cookbook low shelf
  kBiquadBandPassSkirt,   // cookbook band-pass, constant skirt gain
  kBiquadBandPass,        // cookbook band-pass, 0 dB peak
  kBiquadNotch,           // cookbook notch
  kBiquadAllPass,         // cookbook all-pass
  kBiquadNyquistPeak,     // peaking EQ with prescribed Nyquist gain, Q corrected by kNyquistQCorrection
  kBiquadNyquistBandPass, // band-pass with prescribed Nyquist gain
  kBiquadNyquistNotch,    // notch with prescribed Nyquist gain
  kBiquadLowPassDouble,   // cookbook low-pass for twice the rate, run by zero stuffing
  kBiquadHighPass1,       // first-order high-pass
  kBiquadLowPass1,        // first-order low-pass
  kBiquadLowPass1Double,  // first-order low-pass for twice the rate, run twice per sample
  kBiquadUnity,           // unity gain
  kBiquadMatchedPeak,     // magnitude-matched peaking EQ
  kBiquadMatchedHighPass, // magnitude-matched high-pass
  kBiquadMatchedLowPass,  // magnitude-matched low-pass
  kBiquadMatchedBandPass, // magnitude-matched band-pass
  kBiquadGain,            // plain gain
  kNumBiquadTypes
};

// One row of the Q-correction table: the normalised frequency (i + 10) / 44100 to 6 decimals (informative only)
// and the Q factor to 3 decimals.
struct NyquistQRow
{
  double normFreq;
  double qFactor;
};

constexpr int kNyquistQCorrectionRows = 22041;
// Row i stands for (i + 10) Hz at 44100 Hz; the factors never decrease, 0.951 at 10 Hz to 1.886 at 22050 Hz.
extern const std::array<NyquistQRow, kNyquistQCorrectionRows> kNyquistQCorrection;

// Row of kNyquistQCorrection read for a frequency at a sample rate: trunc(f / fs * 44100 - 10), clamped to the table.
int NyquistQCorrectionRow(double freqHz, double sampleRate) noexcept;

// Second-order section in direct form I. Designed and run by the thread that owns its band; the response snapshot is
// read by the display between refreshes. Design and Process allocate nothing.
class CBiquad
{
public:
  CBiquad() = default;

  // Computes the coefficients for a type; the running state is kept, so a running section can be re-designed.
  // Freq in Hz (0 < f < fs / 2), Q 0.01-100, gain in dB. A design whose coefficients would not be finite is not
  // used: the section keeps its previous design and Design returns false.
  bool Design(EBiquadType type, double freqHz, double gainDb, double Q, double sampleRate) noexcept;

  // One step of the recursion, with the 1e-24 offsets that keep the state out of denormals:
  // y = b0 x' + b1 x1 + b2 x2 - a1 y1 - a2 y2 + 1e-24 with x' = x + 1e-24. The last output enters last, so that the
  // recursion waits on one multiply and one subtraction per sample rather than four operations.
  double Tick(double x) noexcept
  {
    const double xo = x + kDenormalOffset;
    const double y = Step(xo, mX1, mX2, mY1, mY2, mB0n, mB1n, mB2n, mA1n, mA2n);
    mX2 = mX1;
    mX1 = xo;
    mLastInput = xo;
    mY2 = mY1;
    mY1 = y;
    mLastOutput = y;
    return y;
  }

  // One input sample through the section, honouring the double-rate types 12 and 15.
  double Process(double x) noexcept
  {
    if (mType == kBiquadLowPassDouble)
    {
      const double y = Tick(x);
      Tick(0.0);
      return 2.0 * y;
    }
    if (mType == kBiquadLowPass1Double)
    {
      Tick(x);
      return Tick(x);
    }
    return Tick(x);
  }

  // n samples in place; the same output, bit for bit, as n calls of Process. Keeps the state in registers.
  void ProcessBlock(double* samples, int n) noexcept;

  // Magnitude in dB at freqHz from the snapshot; a negative freqHz copies the current design into the snapshot and
  // returns 0. A section never refreshed answers 0 dB. UI thread for the display bands.
  double GetResponseDb(double freqHz, double sampleRate) noexcept;

  // Copies the raw and normalised coefficients and the type; state and snapshot stay.
  void CopyCoefficients(const CBiquad& source) noexcept;

  // Zeroes x1, x2, y1, y2 and the last input and output; the design stays.
  void ClearState() noexcept { mX1 = mX2 = mLastInput = mY1 = mY2 = mLastOutput = 0.0; }

  // True when every state value is finite.
  bool StateIsFinite() const noexcept;

  EBiquadType GetType() const noexcept { return static_cast<EBiquadType>(mType); }
  // Normalised coefficients as Tick uses them: {b0n, b1n, b2n, a0n, a1n, a2n}.
  std::array<double, 6> GetNormalizedCoefficients() const noexcept { return {mB0n, mB1n, mB2n, mA0n, mA1n, mA2n}; }
  // Raw coefficients as designed: {b0, b1, b2, a0, a1, a2}.
  std::array<double, 6> GetRawCoefficients() const noexcept { return {mB0, mB1, mB2, mA0, mA1, mA2}; }
  // {x1, x2, y1, y2}
  std::array<double, 4> GetState() const noexcept { return {mX1, mX2, mY1, mY2}; }
  // Takes back {x1, x2, y1, y2} from a block loop that ran the recursion outside the section.
  void SetState(const std::array<double, 4>& s) noexcept
  {
    mX1 = mLastInput = s[0];
    mX2 = s[1];
    mY1 = mLastOutput = s[2];
    mY2 = s[3];
  }

  static constexpr double kDenormalOffset = 1e-24;

  // The arithmetic of one step, shared by Tick and the block loops so that they agree bit for bit.
  static double Step(double xo, double x1, double x2, double y1, double y2, double b0, double b1, double b2, double a1,
                     double a2) noexcept
  {
    return (b0 * xo + b1 * x1 + b2 * x2 - a2 * y2 + kDenormalOffset) - a1 * y1;
  }

private:
  double mX1 = 0.0, mX2 = 0.0;
  double mLastInput = 0.0;
  double mY1 = 0.0, mY2 = 0.0;
  double mLastOutput = 0.0;
  double mA0 = 0.0, mA1 = 0.0, mA2 = 0.0, mB0 = 0.0, mB1 = 0.0, mB2 = 0.0;
  double mSnapA0 = 0.0, mSnapA1 = 0.0, mSnapA2 = 0.0, mSnapB0 = 0.0, mSnapB1 = 0.0, mSnapB2 = 0.0;
  double mA0n = 0.0, mA1n = 0.0, mA2n = 0.0, mB0n = 0.0, mB1n = 0.0, mB2n = 0.0;
  int32_t mType = 0;
};

// Band-pass section e s / (s^2 + e s + 1), bilinear with the centre prewarped, followed by an output gain: 0 dB at
// the centre before the gain. Four of them form the preview filter. Audio thread; allocates nothing.
class CPreviewSection
{
public:
  // bandwidth 0-1 (e = 0.999 bandwidth + 0.001), 0 < freqHz < fs / 2, gain in dB. The state is kept.
  void Design(double bandwidth, double freqHz, double gainDb, double sampleRate) noexcept;
  double Process(double x) noexcept
  {
    const double w = mB * x - mA1 * mW1 - mA2 * mW2;
    const double out = w - mW2;
    mW2 = mW1;
    mW1 = w;
    mLastW = w;
    mLastOut = out;
    return out * mG;
  }
  void ClearState() noexcept { mW1 = mW2 = mLastW = mLastOut = 0.0; }

private:
  double mW1 = 0.0, mW2 = 0.0;
  double mE = 0.0, mK = 0.0, mN = 0.0;
  double mA1 = 0.0, mA2 = 0.0, mB = 0.0, mG = 0.0;
  double mLastW = 0.0, mLastOut = 0.0;
};
