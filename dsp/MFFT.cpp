/*
 * Sums all inputs to one mono signal and collects it N samples at a time into the second half of a
 * 2N-sample history. Each full hop windows the whole history, runs a real FFT and updates the
 * per-bin running mean, exponential average, maximum and peak. It can then average two of those
 * into logarithmic bands. Every parameter, rate or input-count change except Clear runs
 * Initialise, which rebuilds all buffers and discards the history.
 */
#include "dsp/MFFT.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/Fft.h"
#include "dsp/Window.h"

namespace
{
// The band grid spans 10 Hz up to about 20 kHz: trunc(log2(20481 / 10)) = 11 octaves, last point 22000 Hz.
constexpr int kGridOctaves = 11;
constexpr double kGridTopHz = 22000.0;

int BandsPerOctave(int smoothingMode)
{
  switch (smoothingMode)
  {
  case 2:
    return 3;
  case 3:
    return 6;
  case 4:
    return 12;
  case 5:
    return 24;
  default:
    return 1;
  }
}

// Largest power of two not above value, within 2 .. CMFFT::kMaxN.
int PowerOfTwoHop(double value, int fallback)
{
  // NaN or infinity keeps the old N; 3000 truncates and rounds down to 2048, and anything below 2
  // becomes 2.
  if (!std::isfinite(value))
    return fallback;
  const double v = std::clamp(std::trunc(value), 2.0, static_cast<double>(CMFFT::kMaxN));
  int n = 2;
  while (n * 2 <= v)
    n *= 2;
  return n;
}

int ToInt(double value, int fallback)
{
  // Out-of-range or non-finite values keep the old setting, so the cast below cannot overflow.
  if (!std::isfinite(value) || value < -1e9 || value > 1e9)
    return fallback;
  return static_cast<int>(value);
}
}  // namespace

CMFFT::CMFFT()
{
  FillPreferredFrequencies(preferredFreqs);
  Initialise();
}

void CMFFT::Initialise()
{
  const size_t n = static_cast<size_t>(N);
  fillPos = 0;
  frameCount = 1;
  frameReady = false;
  // RealFft of 2N samples needs 2N + 2 values for its N + 1 complex bins.
  fftBuffer.assign(2 * n + 2, 0.0);
  for (auto* a : {&magnitude, &maxHold, &peak, &mean, &expAvg, &sum})
    a->assign(n, 0.0);
  window.resize(2 * n);
  FillWindow(window.data(), 2 * N, WindowType::BlackmanHarris4, true);
  for (double& w : window)
    w *= kWindowGain;
  // Only the mono sum is kept, so one history serves every input.
  history.assign(2 * n, 0.0);
  // The transform tables are built here, so that analysing allocates nothing. Should that fail, the first frame
  // tries again.
  FftPrepare<double>(N);

  bandsPerOctave = BandsPerOctave(smoothingMode);
  // With one band per octave this gives 12 points, 10 * 2^i Hz for i = 0..11. The last point,
  // 20480 Hz, is replaced by 22000 Hz.
  gridSize = kGridOctaves * bandsPerOctave + 1;
  grid.resize(static_cast<size_t>(gridSize));
  for (int i = 0; i < gridSize; ++i)
    grid[static_cast<size_t>(i)] = std::pow(10.0, 1.0 + i * std::log10(2.0) / bandsPerOctave);
  grid.back() = kGridTopHz;
  smoothedA.assign(grid.size(), 0.0);
  smoothedB.assign(grid.size(), 0.0);
  // GetBuffer hands out gridCopy rather than grid, so a caller writing into it cannot disturb the
  // bands; Clear restores it.
  gridCopy = grid;
}

void CMFFT::Clear()
{
  for (auto* a : {&magnitude, &maxHold, &peak, &mean, &expAvg, &sum, &smoothedA, &smoothedB})
    std::fill(a->begin(), a->end(), 0.0);
  gridCopy = grid;
  // Starting at 1 makes the first frame's mean equal its magnitude. History and fillPos are kept,
  // so the next frame continues the current signal.
  frameCount = 1;
  frameReady = false;
}

void CMFFT::SetNumInputs(int n)
{
  numInputs = std::max(1, n);
  Initialise();
}

void CMFFT::SetNumOutputs(int n) { numOutputs = n; }

void CMFFT::SetSampleRate(double fs)
{
  if (fs > 0.0 && std::isfinite(fs))
    sampleRate = fs;
  Initialise();
}

void CMFFT::SetParam(int index, double value)
{
  switch (index)
  {
  case kParamN:
    N = PowerOfTwoHop(value, N);
    break;
  case kParamSmoothingMode:
    smoothingMode = ToInt(value, smoothingMode);
    break;
  case kParamSmoothingSource:
    smoothingSource = ToInt(value, smoothingSource);
    break;
  // Clear returns before Initialise, so N, the window and the history stay as they are.
  case kParamClear:
    Clear();
    return;
  default:
    return;
  }
  Initialise();
}

double CMFFT::GetParam(int index)
{
  switch (index)
  {
  case kParamN:
    return N;
  case kParamSmoothingMode:
    return smoothingMode;
  case kParamSmoothingSource:
    return smoothingSource;
  default:
    return 0.0;
  }
}

double CMFFT::GetValue(int id)
{
  switch (id)
  {
  case kValueSmoothingMode:
    return smoothingMode;
  case kValueN:
    return N;
  case kValueFrameReady:
    return frameReady ? 1.0 : 0.0;
  case kValueGridSize:
    return gridSize;
  default:
    return 0.0;
  }
}

double* CMFFT::GetBuffer(int id)
{
  switch (id)
  {
  case kBufferMean:
  case kBufferMeanToo:
    return mean.data();
  case kBufferMaxHold:
    return maxHold.data();
  case kBufferGrid:
    return gridCopy.data();
  case kBufferSmoothedA:
    return smoothedA.data();
  case kBufferSmoothedB:
    return smoothedB.data();
  default:
    return nullptr;
  }
}

bool CMFFT::GetName(char* out)
{
  // Five bytes include the terminating zero, so out must hold at least five chars.
  std::memcpy(out, "MFFT", 5);
  return true;
}

void CMFFT::Process(double** in, double** out, int frames)
{
  if (out != nullptr)
    CopyChannelBuffers(in, out, static_cast<size_t>(std::max(frames, 0)), numInputs, 0);
  Feed<true>(in, frames);
}

void CMFFT::ProcessNoSmoothing(double** in, double** out, int frames)
{
  if (out != nullptr)
    CopyChannelBuffers(in, out, static_cast<size_t>(std::max(frames, 0)), numInputs, 0);
  Feed<false>(in, frames);
}

template <bool Smooth>
void CMFFT::Feed(double** in, int frames)
{
  // New samples go into the second half; AnalyseFrame then moves that half to the front, so each
  // frame is the previous N samples followed by the new N.
  double* const fill = history.data() + N;
  for (int t = 0; t < frames; ++t)
  {
    double x = 0.0;  // a plain sum of the inputs, not their average
    for (int ch = 0; ch < numInputs; ++ch)
      x += in[ch][t];
    fill[fillPos] = x;
    if (++fillPos == N)
    {
      fillPos = 0;
      AnalyseFrame();
      // Smoothing needs both the Smooth variant and a nonzero smoothingMode.
      if (Smooth && smoothingMode != 0)
        SmoothIntoBands();
      frameReady = true;
    }
  }
}

void CMFFT::AnalyseFrame()
{
  const size_t n = static_cast<size_t>(N);
  // The weight of the old exponential average falls tenfold for every 10 ms of signal.
  const double b = std::pow(10.0, -N / (0.01 * sampleRate));
  for (size_t i = 0; i < 2 * n; ++i)
    fftBuffer[i] = history[i] * window[i];
  fftBuffer[2 * n] = 0.0;
  fftBuffer[2 * n + 1] = 0.0;
  // Only bins 0..N-1 are read below; the Nyquist bin at index N is dropped.
  RealFft(fftBuffer.data(), 2 * N, 1);
  std::copy(history.begin() + N, history.end(), history.begin());  // 50 % overlap

  const double c = frameCount;
  for (size_t k = 0; k < n; ++k)
  {
    const double re = fftBuffer[2 * k];
    const double im = fftBuffer[2 * k + 1];
    const double m = std::sqrt(re * re + im * im);
    magnitude[k] = m;
    sum[k] += m;
    mean[k] = sum[k] / c;
    // This is b * old + (1 - b) * m written with one multiply.
    expAvg[k] = (expAvg[k] - m) * b + m;
    maxHold[k] = std::max(maxHold[k], m);
    // A new higher value takes over at once; otherwise the peak falls to a quarter each frame.
    peak[k] = m > peak[k] ? m : peak[k] * 0.25;
  }
  ++frameCount;
}

void CMFFT::SmoothIntoBands()
{
  const double* a = nullptr;
  const double* b = nullptr;
  switch (smoothingSource)
  {
  case 0:
  case 2:
    a = mean.data();
    b = expAvg.data();
    break;
  case 1:
  case 3:
    a = maxHold.data();
    b = peak.data();
    break;
  // Any other source leaves both smoothed buffers unchanged.
  default:
    return;
  }
  AverageBinsInBands(a, N, grid.data(), gridSize, smoothedA.data(), sampleRate);
  AverageBinsInBands(b, N, grid.data(), gridSize, smoothedB.data(), sampleRate);
}

void BuildPreferredFrequencies(CMFFT& analyser) { FillPreferredFrequencies(analyser.GetPreferredFrequencies()); }

int CountBandCenters(CMFFT& analyser, int resolution)
{
  // The table is refilled before counting, so the count matches fresh values.
  BuildPreferredFrequencies(analyser);
  return CountBandCenters(resolution);
}

void GetBandCenters(CMFFT& analyser, int resolution, double* out)
{
  const double* table = analyser.GetPreferredFrequencies();
  const int stride = BandCenterStride(resolution);
  const int count = CountBandCenters(resolution);
  for (int i = 0; i < count; ++i)
    out[i] = table[kPreferredBelow10Hz + i * stride];
  // The last centre written is replaced by kBandCentersTopHz instead of its table value.
  out[count - 1] = kBandCentersTopHz;
}

double GetBandCenter(CMFFT& analyser, int row, int col, int resolution, double lo, double hi)
{
  const double* table = analyser.GetPreferredFrequencies();
  const int stride = BandCenterStride(resolution);
  if (row == -1)
  {
    int count = 0;
    // This count steps by stride from index 0, not from kPreferredBelow10Hz.
    for (int i = 0; i < kNumPreferredFrequencies; i += stride)
      count += table[i] >= lo && table[i] <= hi ? 1 : 0;
    return count;
  }
  if (row == -2)
  {
    int count = 0;
    for (int i = 0; i < kNumPreferredFrequencies; ++i)
      count += table[i] < lo ? 1 : 0;
    return count;
  }
  // The index is computed in long, so row * stride cannot overflow int before it is clamped into
  // the table.
  const long index = std::clamp(static_cast<long>(col) + static_cast<long>(row) * stride, 0L,
                                static_cast<long>(kNumPreferredFrequencies - 1));
  return table[index];
}
