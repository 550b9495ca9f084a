/*
 * Implements the CMFFT1 analyser. Process writes each input sample, or each mid and side pair,
 * into a ring per channel. After every hop samples, AnalyseFrame windows the last 2N samples of
 * the selected channel, transforms them, and updates the per-bin and band statistics. Initialise
 * zeroes the ring, the counters and every accumulation, so each setter that calls it discards
 * history. The helper functions at the end work on any magnitude spectrum passed in.
 */
#include "dsp/MFFT1.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/Fft.h"
#include "dsp/Window.h"

namespace
{
constexpr int kMaxInputs = 8;

// Largest power of two not above value, within kMinN .. kMaxN.
int PowerOfTwoHop(double value, int fallback)
{
  // A NaN or infinite value keeps the fallback, which is the current N.
  if (!std::isfinite(value)) return fallback;
  const double v =
      std::clamp(std::trunc(value), static_cast<double>(CMFFT1::kMinN), static_cast<double>(CMFFT1::kMaxN));
  int n = CMFFT1::kMinN;
  // For example, 5000 stops at 4096 because 8192 exceeds it, and anything below 16 gives 16.
  while (n * 2 <= v)
    n *= 2;
  return n;
}

int ToInt(double value, int fallback)
{
  // The cast truncates toward zero, so 2.7 gives 2 and -0.5 gives 0.
  if (!std::isfinite(value) || value < -1e9 || value > 1e9) return fallback;
  return static_cast<int>(value);
}

double BinWidth(int bins, double sampleRate)
{
  // The caller must pass at least 2 bins. For example, 4097 bins at 48000 Hz gives 24000 / 4096,
  // about 5.86 Hz per bin.
  return sampleRate / 2.0 / (bins - 1);
}
} // namespace

CMFFT1::CMFFT1()
{
  Initialise();
}

void CMFFT1::Initialise()
{
  const size_t n = static_cast<size_t>(N);
  // With sliding on, a frame of 2N spans sixteen hops; without it, a frame spans two.
  hop = (layout & kLayoutSliding) ? N / 8 : N;
  // The ring always holds a whole frame. At 48000 Hz it has 96000 samples, unless N = 65536, where
  // 2N = 131072 wins.
  ringLength = std::max(static_cast<int>(std::ceil(kRingSeconds * sampleRate)), 2 * N);
  ring.assign(static_cast<size_t>(numInputs), std::vector<double>(static_cast<size_t>(ringLength), 0.0));
  writePos = 0;
  pending = 0;
  framesAnalysed = 0;
  window.resize(2 * n);
  FillWindow(window.data(), 2 * N, WindowType::FlatTop, true);
  for (double& w : window)
    w *= kWindowGain;
  fftBuffer.assign(2 * n + 2, 0.0);
  // Clearing sum restarts the mean along with the maximum.
  for (auto* a : {&magnitude, &ballistic, &maxHold, &mean, &sum})
    a->assign(n, 0.0);
  // Tables built here, so that analysing allocates nothing.
  FftPrepare<double>(N);
  // The band arrays are sized to match the centre count of the current resolution.
  centres.assign(static_cast<size_t>(CountBandCenters(resolution)), 0.0);
  GetBandCenters(resolution, centres.data(), static_cast<int>(centres.size()));
  bandsBallistic.assign(centres.size(), 0.0);
  bandsMean.assign(centres.size(), 0.0);
}

void CMFFT1::SetNumInputs(int n)
{
  numInputs = std::clamp(n, 1, kMaxInputs);
  Initialise();
}

void CMFFT1::SetNumOutputs(int n)
{
  numOutputs = n;
}

void CMFFT1::SetSampleRate(double fs)
{
  // Even a rejected rate still re-initialises, which clears the analysis.
  if (fs > 0.0 && std::isfinite(fs)) sampleRate = fs;
  Initialise();
}

void CMFFT1::SetParam(int index, double value)
{
  switch (index)
  {
  case kParamN:
    N = PowerOfTwoHop(value, N);
    break;
  case kParamResolution:
    resolution = ToInt(value, resolution);
    break;
  case kParamLayout:
    // Only the mid/side and sliding bits survive the mask.
    layout = ToInt(value, layout) & (kLayoutMidSide | kLayoutSliding);
    break;
  case kParamChannel:
    // The channel and the speed return without Initialise, so the accumulated spectra are kept.
    // Values below -1 read as -1.
    channel = std::max(ToInt(value, channel), -1);
    return;
  case kParamSpeed:
    if (std::isfinite(value)) speed = std::max(value, kMinSpeed);
    return;
  default:
    return;
  }
  Initialise();
}

double CMFFT1::GetParam(int index)
{
  switch (index)
  {
  case kParamN:
    return N;
  case kParamResolution:
    return resolution;
  case kParamLayout:
    return layout;
  case kParamChannel:
    return channel;
  case kParamSpeed:
    return speed;
  default:
    return 0.0;
  }
}

double CMFFT1::GetValue(int id)
{
  switch (id)
  {
  case kValueN:
    return N;
  case kValueFrameReady:
    // This is 1 once any frame has been analysed since the last Initialise.
    return framesAnalysed > 0 ? 1.0 : 0.0;
  case kValueBandCount:
    return static_cast<double>(centres.size());
  case kValueFramesAnalysed:
    return static_cast<double>(framesAnalysed);
  default:
    return 0.0;
  }
}

double* CMFFT1::GetBuffer(int id)
{
  switch (id)
  {
  case kBufferMagnitude:
    // Initialise can reallocate these vectors when sizes change, so fetch the pointers again after
    // it.
    return magnitude.data();
  case kBufferBallistic:
    return ballistic.data();
  case kBufferMaxHold:
    return maxHold.data();
  case kBufferMean:
    return mean.data();
  case kBufferBandCentres:
    return centres.data();
  case kBufferBandsBallistic:
    return bandsBallistic.data();
  case kBufferBandsMean:
    return bandsMean.data();
  default:
    return nullptr;
  }
}

bool CMFFT1::GetName(char* out)
{
  // Seven bytes includes the terminating zero.
  std::memcpy(out, "CMFFT1", 7);
  return true;
}

void CMFFT1::Process(double** in, double** out, int frames)
{
  frames = std::max(frames, 0);
  if (out != nullptr) CopyChannelBuffers(in, out, static_cast<size_t>(frames), numInputs, 0);
  // The mid/side bit has an effect only with exactly two inputs.
  const bool midSide = (layout & kLayoutMidSide) && numInputs == 2;
  for (int t = 0; t < frames; ++t)
  {
    const size_t at = static_cast<size_t>(writePos % ringLength);
    if (midSide)
    {
      const double l = in[0][t], r = in[1][t];
      ring[0][at] = (l + r) / 2.0;
      ring[1][at] = (l - r) / 2.0;
    }
    else
      for (int c = 0; c < numInputs; ++c)
        ring[static_cast<size_t>(c)][at] = in[c][t];
    ++writePos;
    // The first frames reach back before sample 0; Selected reads those positions as silence.
    if (++pending == hop)
    {
      pending = 0;
      AnalyseFrame(writePos);
    }
  }
}

double CMFFT1::Selected(long pos) const noexcept
{
  if (pos < 0) return 0.0; // before the first sample: silence
  const size_t at = static_cast<size_t>(pos % ringLength);
  // With mid/side stored, the sum (l + r) / 2 + (l - r) / 2 gives back the left input.
  if (channel < 0)
  {
    double x = 0.0;
    for (const auto& c : ring)
      x += c[at];
    return x;
  }
  // A channel index past the last stored channel reads the last one.
  return ring[static_cast<size_t>(std::min(channel, numInputs - 1))][at];
}

void CMFFT1::AnalyseFrame(long endPos)
{
  const size_t n = static_cast<size_t>(N);
  // For example, the first hop with N = 4096 ends at 4096, so start is -4096 and the first half of
  // the frame is zero.
  const long start = endPos - 2 * static_cast<long>(N);
  for (size_t i = 0; i < 2 * n; ++i)
    fftBuffer[i] = Selected(start + static_cast<long>(i)) * window[i];
  fftBuffer[2 * n] = 0.0;
  fftBuffer[2 * n + 1] = 0.0;
  RealFft(fftBuffer.data(), 2 * N, 1);

  ++framesAnalysed;
  const double count = static_cast<double>(framesAnalysed);
  const bool pureMaximum = speed >= kPureMaximumSpeed;
  // The ballistic level moves tenfold towards a new magnitude in T seconds when falling, ten times faster rising.
  const double release = std::pow(10.0, -hop / (speed * sampleRate));
  const double attack = std::pow(10.0, -hop / (speed / 10.0 * sampleRate));
  for (size_t k = 0; k < n; ++k)
  {
    const double re = fftBuffer[2 * k];
    const double im = fftBuffer[2 * k + 1];
    const double m = std::sqrt(re * re + im * im);
    magnitude[k] = m;
    // At kPureMaximumSpeed or above the ballistic value only rises, until the next Initialise.
    if (pureMaximum)
      ballistic[k] = std::max(ballistic[k], m);
    else
      ballistic[k] = (ballistic[k] - m) * (m > ballistic[k] ? attack : release) + m;
    maxHold[k] = std::max(maxHold[k], m);
    sum[k] += m;
    // The mean covers every frame since Initialise, weighted equally.
    mean[k] = sum[k] / count;
  }
  const int bands = static_cast<int>(centres.size());
  // The band values are recomputed on every frame from the current ballistic and mean spectra.
  AverageBinsInBands(ballistic.data(), N, centres.data(), bands, bandsBallistic.data(), sampleRate);
  AverageBinsInBands(mean.data(), N, centres.data(), bands, bandsMean.data(), sampleRate);
}

double MeanOfBins(const double* spectrum, int bins, int lo, int hi) noexcept
{
  if (bins < 1) return 0.0;
  // For example, lo 5 and hi 2 average bins 2 to 5, four values, after the swap.
  if (lo > hi) std::swap(lo, hi);
  lo = std::clamp(lo, 0, bins - 1);
  hi = std::clamp(hi, 0, bins - 1);
  double s = 0.0;
  for (int k = lo; k <= hi; ++k)
    s += spectrum[k];
  return s / (hi - lo + 1);
}

bool FitLogMagnitude(const double* spectrum, int bins, int lo, int hi, double& atLo, double& atHi) noexcept
{
  atLo = atHi = 0.0;
  if (bins < 2) return false;
  if (lo > hi) std::swap(lo, hi);
  lo = std::clamp(lo, 0, bins - 1);
  hi = std::clamp(hi, 0, bins - 1);
  // The frequency is proportional to the bin index, so the fit runs on the index.
  double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  for (int k = lo; k <= hi; ++k)
  {
    // Zero, negative, NaN and infinite bins are skipped because their logarithm is not usable.
    if (!(spectrum[k] > 0.0) || !std::isfinite(spectrum[k])) continue;
    const double x = k, y = std::log(spectrum[k]);
    n += 1.0, sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  const double d = n * sxx - sx * sx;
  if (n < 2.0 || d == 0.0) return false;
  const double slope = (n * sxy - sx * sy) / d;
  const double offset = (sy - slope * sx) / n;
  // For example, ln values 2 at bin 1 and 0 at bin 3 give slope -1 and offset 3; with hi = 5, atHi
  // would be -2 and reads 0.
  atLo = std::max(offset + slope * lo, 0.0);
  atHi = std::max(offset + slope * hi, 0.0);
  return true;
}

void SampleBandsAtCentres(const double* spectrum, int bins, const double* centres, int count, double* out,
                          double sampleRate) noexcept
{
  if (bins < 2 || !(sampleRate > 0.0) || !std::isfinite(sampleRate)) return;
  const double width = BinWidth(bins, sampleRate);
  for (int i = 0; i < count; ++i)
  {
    // For example, 1000 Hz over a width of 5.86 Hz rounds 170.7 to bin 171.
    const double k = std::clamp(std::round(centres[i] / width), 0.0, static_cast<double>(bins - 1));
    // A NaN centre passes through the clamp unchanged and falls back to bin 0.
    out[i] = std::isfinite(k) ? spectrum[static_cast<int>(k)] : spectrum[0];
  }
}

int CountGeometricBands(double loHz, double hiHz, int bandsPerOctave) noexcept
{
  if (!(loHz > 0.0) || !(hiHz >= loHz) || !std::isfinite(hiHz) || bandsPerOctave < 1) return 0;
  // A hair of tolerance, so that a top frequency on the grid itself counts despite rounding.
  const double steps = std::floor(bandsPerOctave * std::log2(hiHz / loHz) + 1e-9);
  // Counts of a million or more return 0.
  return steps < 1e6 ? static_cast<int>(steps) + 1 : 0;
}

int BuildGeometricBands(double loHz, double hiHz, int bandsPerOctave, double* out, int capacity) noexcept
{
  // A negative capacity writes nothing.
  const int count = std::min(CountGeometricBands(loHz, hiHz, bandsPerOctave), std::max(capacity, 0));
  for (int i = 0; i < count; ++i)
    out[i] = loHz * std::exp2(static_cast<double>(i) / bandsPerOctave);
  return count;
}
