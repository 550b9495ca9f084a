#pragma once

// One way through the twelve bands: an oversampling factor and a filter mode, with everything that carries state at
// the processing rate: the resamplers, the zero-latency bands and their fades or the two FIR convolutions with the
// dry delay of their bypass crossfade, the preview (audition) filter and the bypass fade. A mode or factor switch
// builds a new path away from the audio thread, primes it with the recent input so that it continues the signal,
// and the engine cross-fades from the old path to the new one; nothing a running path holds changes size.

#include <array>
#include <cstdint>
#include <memory>

#include "dsp/SpreadConvolver.h"
#include "plugin/BandFilter.h"
#include "plugin/EngineTypes.h"
#include "plugin/FirKernel.h"
#include "plugin/Oversampler.h"
#include "services/Parameters.h"

class CInputHistory;

// The settings of one band that its processing design depends on.
struct BandDesignSettings
{
  int type = kBandPeakA;
  double freqHz = 1000.0;
  double gainDb = 0.0;
  double Q = 1.0;
  int slope = 0;
};

// What a block's processing reads of the parameters, taken once per block so that both paths of a switch see the
// same values.
struct PathControls
{
  bool bypass = false;        // the filter bypass or the host's bypass
  bool preview = false;       // the audition filter replaces the bands
  uint64_t previewSerial = 0; // changes with every new design of the audition filter
  double previewShape = 0.5, previewFreqHz = 10.0, previewGainDb = 0.0;
  std::array<bool, kNumBands> on{}; // active, and soloed when any band is
  std::array<int, kNumBands> chMode{};
  bool simpleBandLoop = false; // test hook: the per-sample reference form of the zero-latency bands
};

// FIR kernels built for a path's convolutions, transformed and ready to swap in (any thread builds them).
struct PathKernels
{
  CSpreadKernel kernels[2]; // left/right, mid/side
  int mode = kZeroLatency;         // EFilterMode and oversampling factor they were rendered for
  int factor = 1;
  int N = 0;
  bool linearPhase = false;
  uint64_t serial = 0; // of the band settings they were rendered from
  bool valid = false;
};

class CProcessingPath
{
public:
  // What a path is built for.
  struct Spec
  {
    double hostRate = 44100.0;
    int maxBlock = 512; // host frames per Process call at most
    int factor = 1;     // 1, 2 or 4
    int filterMode = kZeroLatency;
  };

  // Where a built path comes from: the serial number of the switch request it was built for and the frame of the
  // input history up to which it has heard the input. Owned with the path by whoever holds it.
  uint64_t mRequestSerial = 0;
  int64_t mPrimedTo = 0;
  // The design counts of the bands' settings it was designed with (see Korlin4::mBandDesignSerial).
  std::array<uint64_t, kNumBands> mDesignSerials{};

  CProcessingPath() = default;
  CProcessingPath(const CProcessingPath&) = delete;
  CProcessingPath& operator=(const CProcessingPath&) = delete;

  // Not real time (allocates): sizes everything for spec; the state is silence. False when something could not be
  // allocated (the path is then unusable).
  bool Configure(const Spec& spec);
  const Spec& GetSpec() const noexcept { return mSpec; }
  bool IsFIR() const noexcept { return mSpec.filterMode > kZeroLatency && mSpec.filterMode < kNumFilterModes; }

  // Real-time safe. The zero-latency bands' designs at the processing rate (a FIR path ignores them); fullReset
  // also clears the band's state and restarts its fade from off.
  void DesignBand(int band, const BandDesignSettings& settings, bool fullReset) noexcept;
  // Real-time safe: every fade settled at its target (bands on or off, bypass or not) and every state silent.
  void Reset(const PathControls& controls) noexcept;

  // Real-time safe, constant work: takes kernels rendered for this path's mode and factor in exchange for kernels no
  // longer in use (which `kernels` then holds, to be freed elsewhere); they play from the convolutions' next block.
  // restart also resets the convolutions, so that their output is silence until the input reaches it. False
  // (nothing changed) for other kernels.
  bool InstallKernels(PathKernels& kernels, bool restart) noexcept;
  uint64_t GetKernelSerial() const noexcept { return mKernelSerial; }
  int GetKernelLength() const noexcept { return mFIRLength; }
  // The FIR latency at the processing rate (0 in the zero-latency mode).
  int GetFIRLatency() const noexcept { return mFIRLatency; }
  // The whole path's latency in host samples: the resamplers' round trip plus the FIR latency over the factor.
  int GetLatency() const noexcept;
  COversampler& GetOversampler() noexcept { return mOversampler; }
  const COversampler& GetOversampler() const noexcept { return mOversampler; }

  // Audio thread (or the thread priming a path nobody else uses). n <= maxBlock host frames of both channels in,
  // both channels out (out may equal in). Real-time safe.
  void Process(const double* const* in, double* const* out, int n, const PathControls& controls) noexcept;

  // Not for the audio thread: runs frames [from, to) of the history through the path, output discarded. False when
  // the history no longer holds them (the path is then only partly primed).
  bool Prime(const CInputHistory& history, int64_t from, int64_t to, const PathControls& controls) noexcept;

private:
  void ProcessBands(double* L, double* R, int n, const PathControls& controls) noexcept;
  void ProcessBandsZeroLatency(double* L, double* R, int n, const PathControls& controls) noexcept;
  void ProcessBandsPerSample(double* L, double* R, int n, const PathControls& controls) noexcept;
  void ProcessBandsFIR(double* L, double* R, int n, const PathControls& controls) noexcept;
  void FollowPreview(const PathControls& controls) noexcept;
  double FadeCoefficient() const noexcept;

  Spec mSpec;
  COversampler mOversampler;
  double mProcessingRate = 44100.0;
  std::array<std::array<std::unique_ptr<CBandFilter>, kNumBands>, 2> mBands; // zero latency, [path][band]
  std::array<BandFade, kNumBands> mBandFades{};
  double mBypassFade = 0.0;
  double mBypassFadeCoef = 0.0;
  PreviewFilter mPreview;
  uint64_t mPreviewSerial = 0;
  bool mPreviewWasActive = false;

  CSpreadConvolver mConvolvers[2]; // left/right, then mid/side; each delays by the kernel length
  DelayLine mDryLines[2];
  int mFIRLength = 0;
  int mFIRLatency = 0;
  bool mFIRLinearPhase = false;
  uint64_t mKernelSerial = 0;

  std::vector<double> mStore; // the two paths and their dry copies at the processing rate, then two host channels
  double* mPathBuffers[4] = {};
  double* mScratch[2] = {};
  int mPathFrames = 0;
};
