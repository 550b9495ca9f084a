#include "plugin/FirKernel.h"

#include "dsp/ConvolutionEngine.h"
#include "dsp/Window.h"
#include "plugin/EngineTypes.h"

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

void CFirKernelBuilder::RenderBands(const FirBandSet& bands, double sampleRateHz, int N,
                                    double* const kernels[kNumFirKernels])
{
  for (int k = 0; k < kNumFirKernels; ++k)
  {
    std::fill(kernels[k], kernels[k] + N, 0.0);
    kernels[k][0] = 1.0;
  }

  const bool anySolo = std::any_of(bands.begin(), bands.end(), [](const FirBandSettings& b) { return b.solo; });
  // Until a band shapes only one of them, the right kernel is the left one: a band on both renders once, and the
  // right kernel is copied from the left before it first differs.
  bool rightIsLeft = true;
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
    if (rightIsLeft && target[0] == kKernelLeft && target[1] == kKernelRight)
      target[1] = -1; // both paths' filters are designed alike and would give the same samples
    else if (rightIsLeft && (target[0] == kKernelLeft || target[1] == kKernelRight))
    {
      std::copy(kernels[kKernelLeft], kernels[kKernelLeft] + N, kernels[kKernelRight]);
      rightIsLeft = false;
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
  if (rightIsLeft) std::copy(kernels[kKernelLeft], kernels[kKernelLeft] + N, kernels[kKernelRight]);
}

void CFirKernelBuilder::ApplyWindow(double* kernel, int N)
{
  // The same values ApplyKernelWindow computes, kept for the next render of this length.
  if (mWindow.size() != static_cast<size_t>(N))
  {
    std::vector<double> window(2 * static_cast<size_t>(N));
    FillWindow(window.data(), 2 * N, WindowType::HannSquared, false);
    mWindow.assign(window.begin() + N, window.end());
  }
  for (int i = 0; i < N; ++i)
    kernel[i] *= mWindow[static_cast<size_t>(i)];
}

void CFirKernelBuilder::MakeLinearPhasePair(double* a, double* b, int N)
{
  mSpectrum.resize(2 * static_cast<size_t>(N));
  double* s = mSpectrum.data();
  for (int i = 0; i < N; ++i)
  {
    s[2 * i] = a[i];
    s[2 * i + 1] = b ? b[i] : 0.0;
  }
  FftInit();
  Fft(s, N, false);
  // With Z the transform of a + i b, bin k of a's transform is (Z(k) + conj Z(N - k)) / 2 and of b's
  // (Z(k) - conj Z(N - k)) / 2i; both magnitudes are even in k. The zero-phase spectrum |A| + i |B| transforms
  // back to the two real zero-phase kernels at once; 1/N undoes the unscaled inverse.
  const double scale = 0.5 / N;
  for (int k = 0; k <= N / 2; ++k)
  {
    const int m = (N - k) & (N - 1);
    const double zr = s[2 * k];
    const double zi = s[2 * k + 1];
    const double mr = s[2 * m];
    const double mi = s[2 * m + 1];
    // Kernel values are far from overflow: the plain root does what hypot does, several times faster.
    const double ar = zr + mr;
    const double ai = zi - mi;
    const double br = zr - mr;
    const double bi = zi + mi;
    const double magA = std::sqrt(ar * ar + ai * ai) * scale;
    const double magB = std::sqrt(br * br + bi * bi) * scale;
    s[2 * k] = s[2 * m] = magA;
    s[2 * k + 1] = s[2 * m + 1] = magB;
  }
  Fft(s, N, true);
  // Centred on sample 0 (circularly); rotated to the middle of the kernel.
  for (int i = 0; i < N; ++i)
  {
    const int to = (i + N / 2) & (N - 1);
    a[to] = s[2 * i];
    if (b) b[to] = s[2 * i + 1];
  }
}

void CFirKernelBuilder::Render(const FirBandSet& bands, double sampleRateHz, int N, bool linearPhase,
                               double* const kernels[kNumFirKernels])
{
  ++LongWorkOnThisThread();
  if (N < 1) return;
  RenderBands(bands, sampleRateHz, N, kernels);

  // Equal kernels (left and right with only bands on both, mid and side with no band of theirs) are finished once
  // and copied.
  int same[kNumFirKernels];
  int unique[kNumFirKernels];
  int numUnique = 0;
  for (int k = 0; k < kNumFirKernels; ++k)
  {
    same[k] = k;
    for (int u = 0; u < numUnique && same[k] == k; ++u)
      if (std::memcmp(kernels[unique[u]], kernels[k], static_cast<size_t>(N) * sizeof(double)) == 0)
        same[k] = unique[u];
    if (same[k] == k) unique[numUnique++] = k;
  }

  for (int u = 0; u < numUnique; ++u)
    ApplyWindow(kernels[unique[u]], N);
  if (linearPhase)
  {
    const bool powerOfTwo = N >= 4 && (N & (N - 1)) == 0 && N <= CConvolutionEngine::kMaxFftSize;
    for (int u = 0; u < numUnique; u += powerOfTwo ? 2 : 1)
    {
      if (powerOfTwo)
        MakeLinearPhasePair(kernels[unique[u]], u + 1 < numUnique ? kernels[unique[u + 1]] : nullptr, N);
      else
        MakeLinearPhaseKernel(kernels[unique[u]], N);
    }
  }
  for (int k = 0; k < kNumFirKernels; ++k)
    if (same[k] != k) std::copy(kernels[same[k]], kernels[same[k]] + N, kernels[k]);
}
