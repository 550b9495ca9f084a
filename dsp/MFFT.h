#pragma once
// Offline FFT spectrum analyser: sums its inputs to mono, analyses windowed frames of 2N samples with 50 %
// overlap, and keeps per bin the running mean, an exponential average, the maximum and a fast-falling peak;
// optionally it averages those into fractional-octave bands after every frame.

#include <vector>

#include "dsp/BandCenters.h"
#include "dsp/PluginProcessor.h"

class CMFFT : public CPluginProcessor
{
public:
  // SetParam / GetParam indices.
  static constexpr int kParamN = 0;                // hop and bin count N (FFT size 2N); a power of two, 2 .. 2^20
  static constexpr int kParamSmoothingMode = 1;    // bands per octave of the own grid: 2 -> 3, 3 -> 6, 4 -> 12,
                                                   // 5 -> 24, else 1; 0 also switches the per-frame smoothing off
  static constexpr int kParamSmoothingSource = 2;  // 0/2: mean and exponential average, 1/3: max and peak
  static constexpr int kParamClear = 3;            // clears the accumulators (value ignored)
  // GetValue ids.
  static constexpr int kValueSmoothingMode = 1;
  static constexpr int kValueN = 5;
  static constexpr int kValueFrameReady = 9;
  static constexpr int kValueGridSize = 10;
  // GetBuffer ids. Spectrum buffers hold N values, bin k at k (fs/2) / (N - 1) Hz.
  static constexpr int kBufferMean = 6;
  static constexpr int kBufferMaxHold = 7;
  static constexpr int kBufferMeanToo = 8;
  static constexpr int kBufferGrid = 11;
  static constexpr int kBufferSmoothedA = 12;
  static constexpr int kBufferSmoothedB = 13;

  static constexpr int kDefaultN = 4096;
  static constexpr int kMaxN = 1 << 20;
  // +8 dB on the unit-sum window, so that a full-scale sine reads about 1.26 in its bin.
  static constexpr double kWindowGain = 2.5118864315095801;  // 10^0.4

  CMFFT();

  // Copies each input channel to out (numInputs channels), then analyses. Not real-time safe only in that it may
  // run a long analysis; it allocates nothing.
  void Process(double** in, double** out, int frames) override;
  // The same without per-frame band smoothing; out may be null (no copy).
  void ProcessNoSmoothing(double** in, double** out, int frames);

  void SetNumInputs(int numInputs) override;    // at least 1; re-initialises
  void SetNumOutputs(int numOutputs) override;  // stored only
  void SetSampleRate(double sampleRate) override;  // positive and finite, else ignored; re-initialises
  int GetNumParams() override { return 4; }
  void SetParam(int index, double value) override;
  double GetParam(int index) override;
  double GetValue(int id) override;
  double* GetBuffer(int id) override;
  bool GetName(char* out) override;

  // The 400 preferred frequencies (filled at construction).
  double* GetPreferredFrequencies() { return preferredFreqs; }

private:
  void Initialise();
  void Clear();
  template <bool Smooth>
  void Feed(double** in, int frames);
  void AnalyseFrame();
  void SmoothIntoBands();

  int smoothingMode = 0;
  int N = kDefaultN;
  int smoothingSource = 0;
  int fillPos = 0;
  int frameCount = 1;
  bool frameReady = false;
  int bandsPerOctave = 1;
  int gridSize = 0;
  std::vector<double> grid, gridCopy, smoothedA, smoothedB;
  std::vector<double> fftBuffer, window, history;
  std::vector<double> magnitude, maxHold, peak, mean, expAvg, sum;
  double preferredFreqs[kNumPreferredFrequencies] = {};
};

// The analyser-level forms of the band-centre functions (resolution r: 0 1/3 octave, 1 1/6, 2 1/12, else 1/24).
void BuildPreferredFrequencies(CMFFT& analyser);
int CountBandCenters(CMFFT& analyser, int resolution);
// Writes CountBandCenters(r) centres into out; out must hold that many.
void GetBandCenters(CMFFT& analyser, int resolution, double* out);
// row -1: the number of entries (by stride) within [lo, hi]; row -2: the number of all entries below lo; any other
// row: the entry at col + row * stride, the index kept inside the table.
double GetBandCenter(CMFFT& analyser, int row, int col, int resolution, double lo, double hi);
