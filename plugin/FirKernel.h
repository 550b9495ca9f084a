#pragma once

// The FIR filter modes' kernels: the impulse responses of the EQ bands themselves, rendered at the processing
// rate, windowed, and for the linear-phase modes turned into their zero-phase twins. The builder owns a band set
// of its own, so it can run on any thread without touching the bands that process audio or draw the display.

#include "plugin/BandFilter.h"
#include "services/Parameters.h"

#include <array>
#include <memory>
#include <vector>

// The kernels in the order the engines load them: engine 0 = (left, right), engine 1 = (mid, side).
enum EFirKernel
{
  kKernelLeft = 0,
  kKernelRight,
  kKernelMid,
  kKernelSide,
  kNumFirKernels
};

// A snapshot of one band's settings, taken from the parameter mirrors.
struct FirBandSettings
{
  int type = kBandPeakA; // EBandType
  double freqHz = 1000.0;
  double gainDb = 0.0;
  double Q = 1.0;
  int slope = 0;                 // 0-15
  int channelMode = kChannelAll; // EChannelMode
  bool active = false;
  bool solo = false;
};

using FirBandSet = std::array<FirBandSettings, kNumBands>;

// Kernel length N in samples at the processing rate for a filter mode (EFilterMode 1-6) and oversampling factor
// (1, 2, 4): 2048, 4096 or 16384 times the factor. 0 for the zero-latency mode.
int FirKernelLength(int filterMode, int osFactor) noexcept;

// FIR latency at the processing rate: two engine blocks of N, plus N/2 per engine for a linear-phase kernel.
int FirLatency(int filterMode, int kernelLength) noexcept;

// Multiplies kernel[0 .. N - 1] by the falling half of a Hann-squared window of 2N samples: about 1 at the first
// sample, 0 at the end. shape 0 is the only shape. Allocates (not for the audio thread).
void ApplyKernelWindow(double* kernel, int N, int shape);

// Replaces the kernel by the zero-phase kernel of the same magnitude response, centred on sample N/2 and symmetric
// about it. Allocates (not for the audio thread).
void MakeLinearPhaseKernel(double* kernel, int N);

// Resamples a kernel to dstLength samples by linear interpolation for a rate change of rate / baseRate (scaling by
// that ratio to keep its gain); equal lengths copy. Real-time safe.
void ResampleKernelLinear(const double* src, int srcLength, double rate, double* dst, int dstLength,
                          double baseRate) noexcept;

// Not copyable; one thread at a time. Construction allocates the band set.
class CFirKernelBuilder
{
public:
  CFirKernelBuilder();
  ~CFirKernelBuilder();
  CFirKernelBuilder(const CFirKernelBuilder&) = delete;
  CFirKernelBuilder& operator=(const CFirKernelBuilder&) = delete;

  // Renders the four kernels of N samples each at sampleRateHz (the processing rate) from the bands: a unit impulse
  // through every band that is on (active, and soloed when any band is soloed), left/right bands into the left and
  // right kernels, mid/side bands into the mid and side kernels; then the window, then for linearPhase the
  // zero-phase conversion. kernels[EFirKernel] each hold N doubles. Allocates (not for the audio thread).
  //
  // The samples are those of rendering each kernel on its own, applying ApplyKernelWindow and then
  // MakeLinearPhaseKernel; the work is shared where that changes nothing or only rounding: the window is kept
  // between renders of one length, a band on both left and right renders once while the two kernels are still
  // equal, equal kernels are converted once, and for a power-of-two N two kernels share the transforms of one
  // zero-phase conversion (within 1e-12 of the kernel's peak of converting each alone).
  void Render(const FirBandSet& bands, double sampleRateHz, int N, bool linearPhase,
              double* const kernels[kNumFirKernels]);

private:
  void RenderBands(const FirBandSet& bands, double sampleRateHz, int N, double* const kernels[kNumFirKernels]);
  void ApplyWindow(double* kernel, int N);
  // Converts a (and b, when not null) as MakeLinearPhaseKernel does, through one pair of transforms. N is a power
  // of two, at least 4.
  void MakeLinearPhasePair(double* a, double* b, int N);

  // [path][band]: path 0 runs left and mid, path 1 right and side.
  std::array<std::array<std::unique_ptr<CBandFilter>, kNumBands>, 2> mBands;
  std::vector<double> mWindow;   // the falling half ApplyKernelWindow uses for N = mWindow.size()
  std::vector<double> mSpectrum; // 2N doubles: one complex transform
};
