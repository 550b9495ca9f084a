#include "plugin/FirKernel.h"

#include "dsp/ConvolutionEngine.h"
#include "dsp/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

int FirKernelLength(int filterMode, int osFactor) noexcept
{
  osFactor = std::clamp(osFactor, 1, 4);
  switch (filterMode)
  {
  case kMinimumPhaseEco:
  case kLinearPhaseEco:
    return 2048 * osFactor;
  case kMinimumPhaseHigh:
  case kLinearPhaseHigh:
    return 4096 * osFactor;
  case kMinimumPhaseMax:
  case kLinearPhaseMax:
    return 16384 * osFactor;
  default:
    return 0;
  }
}

int FirLatency(int filterMode, int kernelLength) noexcept
{
  if (filterMode <= kZeroLatency || filterMode >= kNumFilterModes) return 0;
  const int linear = filterMode >= kLinearPhaseEco ? 2 * (kernelLength / 2) : 0;
  return 2 * kernelLength + linear;
}

void ApplyKernelWindow(double* kernel, int N, int shape)
{
  (void)shape;
  if (!kernel || N < 1) return;
  std::vector<double> window(2 * static_cast<size_t>(N));
  FillWindow(window.data(), 2 * N, WindowType::HannSquared, false);
  for (int i = 0; i < N; ++i)
    kernel[i] *= window[static_cast<size_t>(N + i)];
}

void MakeLinearPhaseKernel(double* kernel, int N)
{
  if (!kernel || N < 2 || N > CConvolutionEngine::kMaxFftSize) return;
  int M = 1;
  while (M < N)
    M *= 2;

  std::vector<double> spectrum(2 * static_cast<size_t>(M), 0.0);
  for (int i = 0; i < N; ++i)
    spectrum[2 * static_cast<size_t>(i)] = kernel[i];
  FftInit();
  Fft(spectrum.data(), M, false);
  // Keep each bin's magnitude and drop its phase; 1/M undoes the unscaled inverse.
  for (int k = 0; k < M; ++k)
  {
    const double re = spectrum[2 * static_cast<size_t>(k)];
    const double im = spectrum[2 * static_cast<size_t>(k) + 1];
    spectrum[2 * static_cast<size_t>(k)] = std::hypot(re, im) / M;
    spectrum[2 * static_cast<size_t>(k) + 1] = 0.0;
  }
  Fft(spectrum.data(), M, true);

  // The zero-phase response is centred on sample 0 (circularly); rotate it to the middle of the kernel.
  const int start = (M - N) / 2;
  for (int i = 0; i < N; ++i)
    kernel[(i + N / 2) % N] = spectrum[2 * static_cast<size_t>(start + i)];
}

void ResampleKernelLinear(const double* src, int srcLength, double rate, double* dst, int dstLength,
                          double baseRate) noexcept
{
  if (!src || !dst || dstLength <= 0) return;
  if (srcLength == dstLength)
  {
    std::memcpy(dst, src, static_cast<size_t>(dstLength) * sizeof(double));
    return;
  }
  const double step = (baseRate > 0.0 && std::isfinite(rate / baseRate)) ? rate / baseRate : 1.0;
  double p = 0.0;
  for (int i = 0; i < dstLength; ++i)
  {
    const double k = std::trunc(p);
    if (k >= 0.0 && k < srcLength)
    {
      const int ki = static_cast<int>(k);
      const double frac = p - std::floor(p);
      double v = (1.0 - frac) * src[ki];
      if (ki + 1 < srcLength) v += frac * src[ki + 1];
      dst[i] = v * step;
    }
    else
      dst[i] = 0.0;
    p += step;
  }
}

CFirKernelBuilder::CFirKernelBuilder()
{
  for (auto& path : mBands)
    for (auto& band : path)
      band = std::make_unique<CBandFilter>();
}

CFirKernelBuilder::~CFirKernelBuilder() = default;

void CFirKernelBuilder::Render(const FirBandSet& bands, double sampleRateHz, int N, bool linearPhase,
                               double* const kernels[kNumFirKernels])
{
  if (N < 1) return;
  for (int k = 0; k < kNumFirKernels; ++k)
  {
    std::fill(kernels[k], kernels[k] + N, 0.0);
    kernels[k][0] = 1.0;
  }

  const bool anySolo = std::any_of(bands.begin(), bands.end(), [](const FirBandSettings& b) { return b.solo; });
  for (int j = 0; j < kNumBands; ++j)
  {
    const FirBandSettings& band = bands[static_cast<size_t>(j)];
    if (!band.active || (anySolo && !band.solo)) continue;
    // Which kernel each path of this band shapes; -1 = none.
    int target[2] = {-1, -1};
    switch (band.channelMode)
    {
    case kChannelAll:
      target[0] = kKernelLeft;
      target[1] = kKernelRight;
      break;
    case kChannelLeft:
      target[0] = kKernelLeft;
      break;
    case kChannelRight:
      target[1] = kKernelRight;
      break;
    case kChannelMid:
      target[0] = kKernelMid;
      break;
    case kChannelSide:
      target[1] = kKernelSide;
      break;
    default:
      break;
    }
    for (int path = 0; path < 2; ++path)
    {
      if (target[path] < 0) continue;
      CBandFilter& filter = *mBands[static_cast<size_t>(path)][static_cast<size_t>(j)];
      filter.Reset();
      // Settings the band refuses (non-finite, Q <= 0) leave it out rather than render an older design.
      if (!filter.Design(band.type, band.freqHz, band.gainDb, band.Q, band.slope, sampleRateHz, true)) continue;
      filter.Reset();
      // Bands are in series, so running each over the whole kernel in turn gives the same samples as running
      // them all per sample.
      filter.ProcessBlock(kernels[target[path]], N);
    }
  }

  for (int k = 0; k < kNumFirKernels; ++k)
  {
    ApplyKernelWindow(kernels[k], N, 0);
    if (linearPhase) MakeLinearPhaseKernel(kernels[k], N);
  }
}
