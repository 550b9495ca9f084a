#pragma once
// A second offline analyser on the processor base: it keeps the last two seconds of every input channel (as they
// are, or as mid and side), analyses flat-top windowed frames of 2N samples from that ring in hops of N (or N/8),
// and keeps per bin a ballistic spectrum, the running mean and the maximum, each also averaged into
// fractional-octave bands. The flat-top window reads a sine's amplitude within a few thousandths of a decibel
// wherever it falls between bins, which suits level readings more than frequency resolution.
//
// The helpers below it (bin-range mean, log-magnitude fit, band sampling, geometric grids) work on any magnitude
// spectrum of `bins` values spanning 0 .. fs/2, bin k at k (fs/2) / (bins - 1) Hz like CMFFT's.

#include <vector>

#include "dsp/BandCenters.h"
#include "dsp/PluginProcessor.h"

class CMFFT1 : public CPluginProcessor
{
public:
  // SetParam / GetParam indices.
  static constexpr int kParamN = 0;          // hop N, frame 2N; a power of two, 16 .. kMaxN
  static constexpr int kParamResolution = 1; // band grid: 0 1/3 octave, 1 1/6, 2 1/12, else 1/24
  static constexpr int kParamLayout = 2;     // kLayoutMidSide and kLayoutSliding, or'ed
  static constexpr int kParamChannel = 3;    // -1 sums all stored channels; otherwise that one (0 mid, 1 side)
  static constexpr int kParamSpeed = 15;     // ballistic time T in s, at least 0.001; kPureMaximumSpeed or more
                                             // keeps the maximum instead
  static constexpr int kLayoutMidSide = 1;   // two inputs stored as mid (L + R) / 2 and side (L - R) / 2
  static constexpr int kLayoutSliding = 2;   // hops of N / 8: sixteen hops per frame
  // GetValue ids.
  static constexpr int kValueN = 5;
  static constexpr int kValueFrameReady = 9;
  static constexpr int kValueBandCount = 10;
  static constexpr int kValueFramesAnalysed = 11;
  // GetBuffer ids: N-value spectra, then band values (kValueBandCount each).
  static constexpr int kBufferMagnitude = 4; // the latest frame
  static constexpr int kBufferBallistic = 6;
  static constexpr int kBufferMaxHold = 7;
  static constexpr int kBufferMean = 8;
  static constexpr int kBufferBandCentres = 11;
  static constexpr int kBufferBandsBallistic = 12;
  static constexpr int kBufferBandsMean = 13;

  static constexpr int kDefaultN = 4096;
  static constexpr int kMinN = 16;
  static constexpr int kMaxN = 1 << 16;
  static constexpr double kDefaultSpeed = 0.3;
  static constexpr double kMinSpeed = 0.001;
  static constexpr double kPureMaximumSpeed = 9.998;
  // +11 dB on the unit-sum flat-top window: a full-scale sine reads about 1.78 in its bin.
  static constexpr double kWindowGain = 3.5481338923357546; // 10^0.55
  // Seconds of signal the ring keeps per channel (at least one frame).
  static constexpr double kRingSeconds = 2.0;

  CMFFT1();

  // Copies each input channel to out (when out is not null), stores the block and analyses every hop it completes.
  // Allocates nothing; the caller's thread, one at a time.
  void Process(double** in, double** out, int frames) override;

  void SetNumInputs(int numInputs) override;      // 1 .. 8; re-initialises
  void SetNumOutputs(int numOutputs) override;    // stored only
  void SetSampleRate(double sampleRate) override; // positive and finite, else ignored; re-initialises
  int GetNumParams() override { return 5; }
  // N, the resolution and the layout re-initialise; the channel and the speed apply from the next frame.
  void SetParam(int index, double value) override;
  double GetParam(int index) override;
  double GetValue(int id) override;
  double* GetBuffer(int id) override;
  bool GetName(char* out) override;

private:
  void Initialise();
  void AnalyseFrame(long endPos);
  double Selected(long pos) const noexcept;

  int N = kDefaultN;
  int resolution = 0;
  int layout = 0;
  int channel = -1;
  double speed = kDefaultSpeed;
  int hop = kDefaultN;
  int ringLength = 0;
  long writePos = 0; // samples stored since initialisation
  int pending = 0;   // samples since the last analysed hop
  long framesAnalysed = 0;
  std::vector<std::vector<double>> ring;
  std::vector<double> window, fftBuffer;
  std::vector<double> magnitude, ballistic, maxHold, mean, sum;
  std::vector<double> centres, bandsBallistic, bandsMean;
};

// The mean of spectrum[lo .. hi] (both included; the ends are put in order and kept inside the spectrum). 0 when
// bins < 1.
double MeanOfBins(const double* spectrum, int bins, int lo, int hi) noexcept;

// Least-squares line through ln(spectrum[k]) against the bin frequency for k in lo .. hi (bins of magnitude 0 are
// left out), evaluated at the two ends: atLo and atHi receive the fitted ln-magnitudes, a negative value reading 0.
// Returns false (outputs 0) when fewer than two bins take part.
bool FitLogMagnitude(const double* spectrum, int bins, int lo, int hi, double& atLo, double& atHi) noexcept;

// out[i] = the bin nearest centres[i] (kept inside the spectrum). Nothing is written when bins < 2 or the rate is
// not a positive finite number.
void SampleBandsAtCentres(const double* spectrum, int bins, const double* centres, int count, double* out,
                          double sampleRate) noexcept;

// Number of band frequencies lo 2^(i / bandsPerOctave) from lo up to hi (both included); 0 for an empty or invalid
// range.
int CountGeometricBands(double loHz, double hiHz, int bandsPerOctave) noexcept;
// Writes min(count, capacity) of those frequencies; returns the number written.
int BuildGeometricBands(double loHz, double hiHz, int bandsPerOctave, double* out, int capacity) noexcept;
