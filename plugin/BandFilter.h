#pragma once

// One EQ band for one signal path: band parameters and a rate in, a filter run one sample (or one block) at a time
// and its magnitude response out. The "A -" types run CBiquad sections, the "D -" types the Butterworth designs of
// the filter library.

#include <array>
#include <cstdint>
#include <memory>

#include "plugin/Biquad.h"

namespace Dsp
{
class Cascade;
class Filter;
} // namespace Dsp

// Band type 16, a plain gain stage that no parameter value selects (the parameter types are EBandType 0-15).
constexpr int kBandGainOnly = 16;

// Indices of the seven Butterworth designs in each of the band's two design sets.
enum EBandDesign
{
  kDesignBandShelf = 0,
  kDesignHighPass,
  kDesignLowPass,
  kDesignHighShelf,
  kDesignLowShelf,
  kDesignBandPass,
  kDesignBandStop,
  kNumBandDesigns
};

// Not copyable: it owns its fourteen designs. Design, Process and Reset belong to one thread at a time (the audio
// thread under mProcessLock for processing bands; see the engine for the display bands). Nothing here allocates
// after construction.
class CBandFilter
{
public:
  static constexpr int kMaxStages = 16;
  static constexpr int kMaxSlope = 15; // slope index 0-15 = order 1-16 (6-96 dB per octave)

  // Allocates the designs. Not real-time safe.
  CBandFilter();
  ~CBandFilter();
  CBandFilter(const CBandFilter&) = delete;
  CBandFilter& operator=(const CBandFilter&) = delete;

  // Clamps and stores the parameters, then designs. type 0-16 (others become 0), freqHz clamped to
  // 10 .. 0.99 fs / 2, gain in dB, Q > 0 (0.01-100 from the parameters), slope clamped to 0-15. A changed type or
  // slope clears the state; frequency, gain or Q alone keep it. oversampled: the rate is a multiple of the base rate
  // (or a display rate), so "A - Peak" needs no correction shelf near the Nyquist frequency. Non-finite values, a Q
  // or rate <= 0 leave the band as it was and return false. Real-time safe.
  bool Design(int type, double freqHz, double gainDb, double Q, int slope, double sampleRate,
              bool oversampled) noexcept;

  // Builds the filter for a type from already clamped values. Real-time safe.
  void DesignType(int type, double freqHz, double gainDb, double Q, int slope, double sampleRate) noexcept;

  // One sample through the band. A state that turns non-finite (e.g. after a NaN input) is cleared and 0 returned.
  double Process(double x) noexcept;

  // n samples in place; the same output, bit for bit, as n calls of Process while the signal stays finite.
  void ProcessBlock(double* samples, int n) noexcept;

  // Two bands (typically the two paths of one band) over their own blocks at once; the same output, bit for bit, as
  // each band's ProcessBlock.
  static void ProcessBlockPair(CBandFilter& a, double* samplesA, CBandFilter& b, double* samplesB, int n) noexcept;

  // countA bands in series on path A (bandsA[0] first on samplesA) and countB bands on path B. The sections of both
  // paths run block by block, those of the two paths side by side in the two lanes of a vector register when they
  // are of the same form, and several consecutive sections at once, each a few samples behind the one before, so
  // that their recursions overlap. Every section sees the same inputs in the same order with the same operations, so
  // while the signal stays finite the output is, bit for bit, that of Process band after band and sample after
  // sample. A path whose output is not finite has its non-finite samples zeroed and all its bands cleared.
  static void ProcessChains(CBandFilter* const* bandsA, int countA, double* samplesA, CBandFilter* const* bandsB,
                            int countB, double* samplesB, int n) noexcept;

  // ProcessChains with count bands on each path.
  static void ProcessChainPair(CBandFilter* const* bandsA, CBandFilter* const* bandsB, int count, double* samplesA,
                               double* samplesB, int n) noexcept;

  // ProcessChains with one path.
  static void ProcessChain(CBandFilter* const* bands, int count, double* samples, int n) noexcept;

  // Vector units the block loops can run on. AVX2 is used where the processor has it (the eight-lane loops are
  // slower on the processors measured), else AVX-512F, else the baseline; every one gives the same samples.
  enum class EVectorUnit
  {
    kBaseline, // two lanes, any x86-64
    kAvx2,     // four lanes
    kAvx512,   // eight lanes (AVX-512F)
  };
  static EVectorUnit GetVectorUnit() noexcept;
  static bool HasVectorUnit(EVectorUnit unit) noexcept;
  // Tests and benchmarks: the block loops of every band run on `unit` from now on, if the processor has it (else
  // false and nothing changes). Not while any band processes.
  static bool SetVectorUnit(EVectorUnit unit) noexcept;

  // True when the state of every section the band runs is finite. Real-time safe.
  bool StateIsFinite() noexcept;

  // One step of the band as the block loops see it (defined with them).
  struct Section;

  // Clears all running state; the design stays. Real-time safe.
  void Reset() noexcept;

  // Magnitude in dB at freqHz (limited to fs / 2 - 1) for a rate, in the same units for every type so that bands
  // add in dB. A negative freqHz refreshes the response snapshots of the sections the band runs and returns 0; the
  // biquad-based types answer from those snapshots (0 dB before the first refresh), the Butterworth types answer
  // from their current design. Called on the thread that designs the band, or with designs held off.
  double GetResponse(double freqHz, double sampleRate) noexcept;

  int GetType() const noexcept { return mType; }
  double GetFrequency() const noexcept { return mFrequency; }
  double GetGain() const noexcept { return mGain; }
  double GetQ() const noexcept { return mQ; }
  int GetSlope() const noexcept { return mSlope; }
  double GetSampleRate() const noexcept { return mSampleRate; }
  // EBiquadType of stage 0, or the EBandDesign index of the primary design; the same for the secondary.
  int GetPrimary() const noexcept { return mPrimary; }
  int GetSecondary() const noexcept { return mSecondary; }
  bool UsesButterworth() const noexcept { return mUsesButterworth != 0; }
  int GetStageCount() const noexcept { return mStageCount; }
  bool ExtraShelfOn() const noexcept { return mExtraShelfOn; }
  double GetGainOffsetDb() const noexcept { return mGainOffset; }
  double GetLinearGain() const noexcept { return mLinearGain; }
  const CBiquad& GetStage(int i) const noexcept { return mStages[static_cast<size_t>(i)]; }
  const CBiquad& GetExtraShelf() const noexcept { return mExtraShelf; }
  const CBiquad& GetFirstOrderStage() const noexcept { return mFirstOrder; }
  // Butterworth design `index` (EBandDesign) of set 0 (primary) or 1 (secondary).
  const Dsp::Filter& GetDesign(int set, int index) const noexcept { return *mDesigns[set][index]; }

private:
  void DesignButterworth(int type, double freqHz, double gainDb, double Q, int slope, double sampleRate) noexcept;
  bool HasSecondaryDesign() const noexcept;
  bool RunsFirstOrder() const noexcept;
  int ActiveStages() const noexcept;
  double ProcessBiquads(double x) noexcept;
  double ProcessButterworth(double x) noexcept;
  void ClearButterworthState() noexcept;

  // Most sections one band runs: two Butterworth cascades, or the biquads, extra shelf, first-order stage and gain.
  static constexpr int kMaxSections = 32;
  // The sections that Process runs, in order.
  int CollectSections(Section* out) noexcept;

  int32_t mType = 0;
  double mFrequency = 1000.0;
  double mGain = 0.0;
  double mQ = 1.0;
  int32_t mSlope = 0;
  double mSampleRate = 44100.0;
  int32_t mUsesButterworth = 0;
  int32_t mPrimary = 0;
  int32_t mSecondary = 0;
  int32_t mThird = 0;
  int32_t mFourth = 0;
  int32_t mStageCount = 0;
  bool mOddSlope = false;
  double mLinearGain = 1.0;
  double mGainOffset = 0.0;
  std::array<CBiquad, kMaxStages> mStages{};
  std::array<std::array<std::unique_ptr<Dsp::Filter>, kNumBandDesigns>, 2> mDesigns;
  // The stages of each design (the Butterworth types run these with the band's own state below).
  std::array<std::array<const Dsp::Cascade*, kNumBandDesigns>, 2> mCascades{};
  // Direct form II state {s1, s2} per stage of the running primary (0) and secondary (1) design.
  std::array<std::array<double, 2 * kMaxStages>, 2> mButterworthState{};
  CBiquad mExtraShelf;
  bool mExtraShelfOn = false;
  CBiquad mFirstOrder;
};
