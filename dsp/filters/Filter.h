#pragma once
// The abstract filter of the library and the templates that turn a design class into a usable filter.
//
// Typical use (one band of the EQ):
//   Dsp::FilterDesign<Dsp::Butterworth::Design::LowPass<16>> lp;
//   Dsp::ParamBlock p;  p[0] = 48000; p[1] = 4; p[2] = 1000;     // sample rate, order, cut-off
//   lp.SetParams(p);                                            // or write the block and call DoSetParams
//   lp.Process(1, &samplePtr);  std::abs(lp.Response(f / fs));  lp.Reset();
//
// Designing never clears the processing state (parameter sweeps stay continuous), except that a state that is no
// longer finite is cleared. A design whose parameters are invalid (not finite, Q or sample rate <= 0) or whose
// coefficients would not be finite keeps the previous design; before the first valid design the filter passes the
// signal unchanged. Designing and processing allocate nothing. One object must not be used from two threads at once.

#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/filters/Cascade.h"
#include "dsp/filters/Params.h"
#include "dsp/filters/State.h"

namespace Dsp
{
class Filter
{
public:
  virtual ~Filter() = default;

  virtual FilterKind GetKind() const = 0;
  virtual std::string GetName() const = 0;
  virtual int GetNumParams() const = 0;
  // The descriptor of parameter `index` (0 .. GetNumParams() - 1); any other index throws
  // std::logic_error("invalid usage of ParamInfo").
  virtual ParamInfo GetParamInfo(int index) const = 0;
  // A copy of the digital layout's pairs in use. Allocates.
  virtual std::vector<PoleZeroPair> GetPoleZeros() const = 0;
  // The complex response at normalizedFrequency = f / sampleRate (0 .. 0.5); its modulus is the linear gain.
  // Real-time safe.
  virtual complex_t Response(double normalizedFrequency) const = 0;
  virtual int GetNumChannels() = 0;
  // Clears the processing state. Real-time safe.
  virtual void Reset() = 0;
  // Filters numSamples samples of the first channel in place (only the first channel, whatever the count).
  // numSamples <= 0 does nothing. Real-time safe.
  virtual void Process(int numSamples, double* const* arrayOfChannels) noexcept = 0;
  virtual void Process(int numSamples, float* const* arrayOfChannels) noexcept = 0;
  // Designs from `parameters` (the meaning of each entry is per design). The caller stores the same block in the
  // filter's own (SetParams does both). Real-time safe.
  virtual void DoSetParams(const ParamBlock& parameters) = 0;

  // Stores the block and designs from it.
  void SetParams(const ParamBlock& parameters)
  {
    m_params = parameters;
    DoSetParams(m_params);
  }
  const ParamBlock& GetParams() const noexcept { return m_params; }
  ParamBlock& GetParams() noexcept { return m_params; }
  double GetParam(int index) const { return m_params[CheckIndex(index)]; }

  // A block of each descriptor's default.
  ParamBlock GetDefaultParams() const;
  // The index whose descriptor has `id`, or -1.
  int FindParamIndex(ParamId id) const;
  // Stores `value` at the index of `id` (ignored when the design has no such parameter) and designs.
  void SetParam(ParamId id, double value);
  // Starts from the defaults, takes every parameter whose id `other` also has (clamped into this filter's range),
  // and designs.
  void CopyParamsFrom(const Filter& other);

protected:
  static int CheckIndex(int index)
  {
    if (index < 0 || index >= ParamBlock::kMaxParameters) throw std::logic_error("invalid usage of ParamInfo");
    return index;
  }

  ParamBlock m_params;
};

// Implements the descriptive part of Filter from a design class, which provides:
//   static constexpr FilterKind kKind; static constexpr int kNumParams; static const char* GetName();
//   static ParamInfo GetParamInfo(int index);   (index already checked)
//   bool ApplyParams(const ParamBlock&);  complex_t Response(double) const;  const PoleZeroLayout& GetLayout() const;
//   const Cascade& GetCascade() const;
template <class DesignClass> class FilterDesignBase : public Filter
{
public:
  FilterKind GetKind() const override { return DesignClass::kKind; }
  std::string GetName() const override { return DesignClass::GetName(); }
  int GetNumParams() const override { return DesignClass::kNumParams; }
  ParamInfo GetParamInfo(int index) const override
  {
    if (index < 0 || index >= DesignClass::kNumParams) throw std::logic_error("invalid usage of ParamInfo");
    return DesignClass::GetParamInfo(index);
  }
  std::vector<PoleZeroPair> GetPoleZeros() const override
  {
    const PoleZeroLayout& layout = m_design.GetLayout();
    std::vector<PoleZeroPair> pairs;
    pairs.reserve(static_cast<size_t>(layout.GetNumPairs()));
    for (int i = 0; i < layout.GetNumPairs(); ++i)
      pairs.push_back(layout[i]);
    return pairs;
  }
  complex_t Response(double normalizedFrequency) const override { return m_design.Response(normalizedFrequency); }
  void DoSetParams(const ParamBlock& parameters) override { m_design.ApplyParams(parameters); }

  // The design (cascade, layouts) for callers that read the stages directly, e.g. to run them in their own loop.
  const DesignClass& GetDesign() const noexcept { return m_design; }
  DesignClass& GetDesign() noexcept { return m_design; }

protected:
  DesignClass m_design;
};

// A design with `Channels` channels of processing state.
template <class DesignClass, int Channels = 1, class StateType = DirectFormII>
class FilterDesign : public FilterDesignBase<DesignClass>
{
  static_assert(Channels >= 1);

public:
  FilterDesign() { Reset(); }

  int GetNumChannels() override { return Channels; }
  void Reset() override
  {
    for (auto& s : m_state)
      s.Reset();
  }
  void Process(int numSamples, double* const* arrayOfChannels) noexcept override
  {
    if (arrayOfChannels) m_state[0].Process(numSamples, arrayOfChannels[0], this->m_design.GetCascade());
  }
  void Process(int numSamples, float* const* arrayOfChannels) noexcept override
  {
    if (arrayOfChannels) m_state[0].Process(numSamples, arrayOfChannels[0], this->m_design.GetCascade());
  }
  void DoSetParams(const ParamBlock& parameters) override
  {
    FilterDesignBase<DesignClass>::DoSetParams(parameters);
    // The state survives a re-design, but never a state that has become NaN or infinite.
    for (auto& s : m_state)
      if (!s.IsFinite()) s.Reset();
  }

  const StateType& GetState(int channel = 0) const noexcept { return m_state[channel]; }

private:
  StateType m_state[Channels];
};
} // namespace Dsp
