#pragma once
// The parameter-block interface of a design object, described once: its kind, its name, how the leading block
// entries reach Setup, and the descriptors of the entries that follow them. Every family's Design:: types are
// instances of ParamDesign.

#include <algorithm>
#include <cstddef>
#include <utility>

#include "dsp/filters/Design.h"
#include "dsp/filters/Params.h"

namespace Dsp
{
// A design's name as a template argument ("Bessel Low Pass").
template <std::size_t N> struct DesignName
{
  char text[N];
  constexpr DesignName(const char (&name)[N]) noexcept { std::copy_n(name, N, text); }
};

// How a block's leading entries reach Setup. The entries after them are passed on in block order.
enum class BlockLead
{
  RateAndOrder, // p[0] sample rate, p[1] order: Setup(order, p[0], ...); an order that is not finite designs nothing
  Rate,         // p[0] sample rate: Setup(p[0], ...)
  UnitRate      // p[0] sample rate, unused: Setup(1.0, ...) for designs given in normalised terms
};

// `Filter` with the block interface FilterDesign expects. `Rest` are the ids of the entries after the leading ones;
// `CentreLabel` names the frequency "Center Frequency" (band designs). MaxOrder bounds the order of RateAndOrder
// designs (truncated and clamped to 1 .. MaxOrder). ApplyParams throws what the design's Setup throws.
template <class Filter, BlockLead Lead, int MaxOrder, FilterKind Kind, DesignName Name, bool CentreLabel,
          ParamId... Rest>
struct ParamDesign : Filter
{
  static constexpr int kNumLeadParams = Lead == BlockLead::RateAndOrder ? 2 : 1;
  static constexpr FilterKind kKind = Kind;
  static constexpr int kNumParams = kNumLeadParams + static_cast<int>(sizeof...(Rest));

  static const char* GetName() { return Name.text; }

  // The descriptor of entry `index` (0 .. kNumParams - 1, checked by the caller).
  static ParamInfo GetParamInfo(int index)
  {
    static constexpr ParamId kRest[] = {Rest...};
    if (index == 0) return ParamInfo::For(ParamId::SampleRate, CentreLabel);
    if (index < kNumLeadParams) return ParamInfo::For(ParamId::Order, CentreLabel);
    return ParamInfo::For(kRest[index - kNumLeadParams], CentreLabel);
  }

  void ApplyParams(const ParamBlock& p) noexcept(SetupIsNoThrow(Entries{})) { Apply(p, Entries{}); }

private:
  using Entries = std::make_index_sequence<sizeof...(Rest)>;

  template <std::size_t... I> static constexpr bool SetupIsNoThrow(std::index_sequence<I...>)
  {
    if constexpr (Lead == BlockLead::RateAndOrder)
      return noexcept(std::declval<Filter&>().Setup(1, 1.0, ((void)I, 1.0)...));
    else
      return noexcept(std::declval<Filter&>().Setup(1.0, ((void)I, 1.0)...));
  }

  template <std::size_t... I>
  void Apply(const ParamBlock& p, std::index_sequence<I...>) noexcept(SetupIsNoThrow(Entries{}))
  {
    constexpr int first = kNumLeadParams;
    if constexpr (Lead == BlockLead::RateAndOrder)
    {
      if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[first + int(I)]...);
    }
    else if constexpr (Lead == BlockLead::Rate)
      this->Setup(p[0], p[first + int(I)]...);
    else
      this->Setup(1.0, p[first + int(I)]...);
  }
};

// A design with an order (Butterworth, Chebyshev, Elliptic, Bessel, Legendre): block {rate, order, Rest...}.
template <class Filter, int MaxOrder, FilterKind Kind, DesignName Name, bool CentreLabel, ParamId... Rest>
using OrderedParamDesign = ParamDesign<Filter, BlockLead::RateAndOrder, MaxOrder, Kind, Name, CentreLabel, Rest...>;
} // namespace Dsp
