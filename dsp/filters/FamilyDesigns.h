#pragma once
// Parameter-block designs of the other families, for use as Dsp::FilterDesign<...>, like the Butterworth ones:
//   Dsp::FilterDesign<Dsp::ChebyshevI::Design::LowPass<8>> f;   // p: sample rate, order, cut-off, ripple dB
// The block layout of each design is its descriptor list (GetParamInfo(0 .. GetNumParams() - 1)): sample rate
// first, then the order for the designs that have one, then frequency, bandwidth in Hz (band designs), gain,
// and the family's own figure (ripple, stop band, transition width = elliptic rolloff). Invalid blocks keep the
// previous design. The Bessel and Legendre designs may throw std::logic_error("laguerre failed").

#include <initializer_list>

#include "dsp/filters/Bessel.h"
#include "dsp/filters/Butterworth.h"
#include "dsp/filters/Chebyshev.h"
#include "dsp/filters/Custom.h"
#include "dsp/filters/Elliptic.h"
#include "dsp/filters/Legendre.h"
#include "dsp/filters/RBJ.h"

namespace Dsp
{
namespace detail
{
// The descriptor at `index` of a design's list (the index is checked by the caller).
inline ParamInfo ParamInfoOf(int index, std::initializer_list<ParamId> ids, bool centreLabel)
{
  return ParamInfo::For(*(ids.begin() + index), centreLabel);
}
} // namespace detail

namespace Bessel::Design
{
template <int MaxOrder> struct LowPass : Bessel::LowPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::LowPass;
  static constexpr int kNumParams = 3;
  static const char* GetName() { return "Bessel Low Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency}, false);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2]);
  }
};

template <int MaxOrder> struct HighPass : Bessel::HighPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::HighPass;
  static constexpr int kNumParams = 3;
  static const char* GetName() { return "Bessel High Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency}, false);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2]);
  }
};

template <int MaxOrder> struct BandPass : Bessel::BandPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::BandPass;
  static constexpr int kNumParams = 4;
  static const char* GetName() { return "Bessel Band Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::BandwidthHz}, true);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3]);
  }
};

template <int MaxOrder> struct BandStop : Bessel::BandStop<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::BandStop;
  static constexpr int kNumParams = 4;
  static const char* GetName() { return "Bessel Band Stop"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::BandwidthHz}, true);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3]);
  }
};

} // namespace Bessel::Design

namespace Legendre::Design
{
template <int MaxOrder> struct LowPass : Legendre::LowPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::LowPass;
  static constexpr int kNumParams = 3;
  static const char* GetName() { return "Legendre Low Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency}, false);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2]);
  }
};

template <int MaxOrder> struct HighPass : Legendre::HighPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::HighPass;
  static constexpr int kNumParams = 3;
  static const char* GetName() { return "Legendre High Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency}, false);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2]);
  }
};

template <int MaxOrder> struct BandPass : Legendre::BandPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::BandPass;
  static constexpr int kNumParams = 4;
  static const char* GetName() { return "Legendre Band Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::BandwidthHz}, true);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3]);
  }
};

template <int MaxOrder> struct BandStop : Legendre::BandStop<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::BandStop;
  static constexpr int kNumParams = 4;
  static const char* GetName() { return "Legendre Band Stop"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::BandwidthHz}, true);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3]);
  }
};

} // namespace Legendre::Design

namespace Bessel::Design
{
template <int MaxOrder> struct LowShelf : Bessel::LowShelf<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::LowShelf;
  static constexpr int kNumParams = 4;
  static const char* GetName() { return "Bessel Low Shelf"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::Gain},
                                    false);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3]);
  }
};

} // namespace Bessel::Design

namespace ChebyshevI::Design
{
template <int MaxOrder> struct LowPass : ChebyshevI::LowPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::LowPass;
  static constexpr int kNumParams = 4;
  static const char* GetName() { return "Chebyshev I Low Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::RippleDb},
                                    false);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3]);
  }
};

template <int MaxOrder> struct HighPass : ChebyshevI::HighPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::HighPass;
  static constexpr int kNumParams = 4;
  static const char* GetName() { return "Chebyshev I High Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::RippleDb},
                                    false);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3]);
  }
};

template <int MaxOrder> struct BandPass : ChebyshevI::BandPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::BandPass;
  static constexpr int kNumParams = 5;
  static const char* GetName() { return "Chebyshev I Band Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::BandwidthHz, ParamId::RippleDb},
        true);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3], p[4]);
  }
};

template <int MaxOrder> struct BandStop : ChebyshevI::BandStop<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::BandStop;
  static constexpr int kNumParams = 5;
  static const char* GetName() { return "Chebyshev I Band Stop"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::BandwidthHz, ParamId::RippleDb},
        true);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3], p[4]);
  }
};

template <int MaxOrder> struct LowShelf : ChebyshevI::LowShelf<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::LowShelf;
  static constexpr int kNumParams = 5;
  static const char* GetName() { return "Chebyshev I Low Shelf"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::Gain, ParamId::RippleDb}, false);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3], p[4]);
  }
};

template <int MaxOrder> struct HighShelf : ChebyshevI::HighShelf<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::HighShelf;
  static constexpr int kNumParams = 5;
  static const char* GetName() { return "Chebyshev I High Shelf"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::Gain, ParamId::RippleDb}, false);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3], p[4]);
  }
};

template <int MaxOrder> struct BandShelf : ChebyshevI::BandShelf<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::BandShelf;
  static constexpr int kNumParams = 6;
  static const char* GetName() { return "Chebyshev I Band Shelf"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index,
                                    {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::BandwidthHz,
                                     ParamId::Gain, ParamId::RippleDb},
                                    true);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3], p[4], p[5]);
  }
};

} // namespace ChebyshevI::Design

namespace ChebyshevII::Design
{
template <int MaxOrder> struct LowPass : ChebyshevII::LowPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::LowPass;
  static constexpr int kNumParams = 4;
  static const char* GetName() { return "Chebyshev II Low Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::StopDb},
                                    false);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3]);
  }
};

template <int MaxOrder> struct HighPass : ChebyshevII::HighPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::HighPass;
  static constexpr int kNumParams = 4;
  static const char* GetName() { return "Chebyshev II High Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::StopDb},
                                    false);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3]);
  }
};

template <int MaxOrder> struct BandPass : ChebyshevII::BandPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::BandPass;
  static constexpr int kNumParams = 5;
  static const char* GetName() { return "Chebyshev II Band Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::BandwidthHz, ParamId::StopDb}, true);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3], p[4]);
  }
};

template <int MaxOrder> struct BandStop : ChebyshevII::BandStop<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::BandStop;
  static constexpr int kNumParams = 5;
  static const char* GetName() { return "Chebyshev II Band Stop"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::BandwidthHz, ParamId::StopDb}, true);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3], p[4]);
  }
};

template <int MaxOrder> struct LowShelf : ChebyshevII::LowShelf<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::LowShelf;
  static constexpr int kNumParams = 5;
  static const char* GetName() { return "Chebyshev II Low Shelf"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::Gain, ParamId::StopDb}, false);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3], p[4]);
  }
};

template <int MaxOrder> struct HighShelf : ChebyshevII::HighShelf<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::HighShelf;
  static constexpr int kNumParams = 5;
  static const char* GetName() { return "Chebyshev II High Shelf"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::Gain, ParamId::StopDb}, false);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3], p[4]);
  }
};

template <int MaxOrder> struct BandShelf : ChebyshevII::BandShelf<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::BandShelf;
  static constexpr int kNumParams = 6;
  static const char* GetName() { return "Chebyshev II Band Shelf"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index,
        {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::BandwidthHz, ParamId::Gain, ParamId::StopDb},
        true);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3], p[4], p[5]);
  }
};

} // namespace ChebyshevII::Design

namespace Elliptic::Design
{
template <int MaxOrder> struct LowPass : Elliptic::LowPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::LowPass;
  static constexpr int kNumParams = 5;
  static const char* GetName() { return "Elliptic Low Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::RippleDb, ParamId::TransitionWidth},
        false);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3], p[4]);
  }
};

template <int MaxOrder> struct HighPass : Elliptic::HighPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::HighPass;
  static constexpr int kNumParams = 5;
  static const char* GetName() { return "Elliptic High Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::RippleDb, ParamId::TransitionWidth},
        false);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3], p[4]);
  }
};

template <int MaxOrder> struct BandPass : Elliptic::BandPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::BandPass;
  static constexpr int kNumParams = 6;
  static const char* GetName() { return "Elliptic Band Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index,
                                    {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::BandwidthHz,
                                     ParamId::RippleDb, ParamId::TransitionWidth},
                                    true);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3], p[4], p[5]);
  }
};

template <int MaxOrder> struct BandStop : Elliptic::BandStop<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::BandStop;
  static constexpr int kNumParams = 6;
  static const char* GetName() { return "Elliptic Band Stop"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index,
                                    {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::BandwidthHz,
                                     ParamId::RippleDb, ParamId::TransitionWidth},
                                    true);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3], p[4], p[5]);
  }
};

} // namespace Elliptic::Design

namespace Butterworth::Design
{
template <int MaxOrder> struct BandPass : Butterworth::BandPass<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::BandPass;
  static constexpr int kNumParams = 4;
  static const char* GetName() { return "Butterworth Band Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::BandwidthHz}, true);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3]);
  }
};

template <int MaxOrder> struct BandStop : Butterworth::BandStop<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::BandStop;
  static constexpr int kNumParams = 4;
  static const char* GetName() { return "Butterworth Band Stop"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::BandwidthHz}, true);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3]);
  }
};

template <int MaxOrder> struct BandShelf : Butterworth::BandShelf<MaxOrder>
{
  static constexpr FilterKind kKind = FilterKind::BandShelf;
  static constexpr int kNumParams = 5;
  static const char* GetName() { return "Butterworth Band Shelf"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Order, ParamId::Frequency, ParamId::BandwidthHz, ParamId::Gain}, true);
  }
  void ApplyParams(const ParamBlock& p)
  {
    if (const int order = OrderFromParam(p[1], MaxOrder)) this->Setup(order, p[0], p[2], p[3], p[4]);
  }
};

} // namespace Butterworth::Design

namespace RBJ::Design
{
struct LowPass : RBJ::LowPass
{
  static constexpr FilterKind kKind = FilterKind::LowPass;
  static constexpr int kNumParams = 3;
  static const char* GetName() { return "RBJ Low Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Frequency, ParamId::Q}, false);
  }
  void ApplyParams(const ParamBlock& p) { this->Setup(p[0], p[1], p[2]); }
};

struct HighPass : RBJ::HighPass
{
  static constexpr FilterKind kKind = FilterKind::HighPass;
  static constexpr int kNumParams = 3;
  static const char* GetName() { return "RBJ High Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Frequency, ParamId::Q}, false);
  }
  void ApplyParams(const ParamBlock& p) { this->Setup(p[0], p[1], p[2]); }
};

struct BandPassSkirtGain : RBJ::BandPassSkirtGain
{
  static constexpr FilterKind kKind = FilterKind::BandPass;
  static constexpr int kNumParams = 3;
  static const char* GetName() { return "RBJ Band Pass 1"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Frequency, ParamId::Q}, true);
  }
  void ApplyParams(const ParamBlock& p) { this->Setup(p[0], p[1], p[2]); }
};

struct BandPassPeakGain : RBJ::BandPassPeakGain
{
  static constexpr FilterKind kKind = FilterKind::BandPass;
  static constexpr int kNumParams = 3;
  static const char* GetName() { return "RBJ Band Pass 2"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Frequency, ParamId::Q}, true);
  }
  void ApplyParams(const ParamBlock& p) { this->Setup(p[0], p[1], p[2]); }
};

struct BandStop : RBJ::BandStop
{
  static constexpr FilterKind kKind = FilterKind::BandStop;
  static constexpr int kNumParams = 3;
  static const char* GetName() { return "RBJ Band Stop"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Frequency, ParamId::Q}, true);
  }
  void ApplyParams(const ParamBlock& p) { this->Setup(p[0], p[1], p[2]); }
};

struct AllPass : RBJ::AllPass
{
  static constexpr FilterKind kKind = FilterKind::Other;
  static constexpr int kNumParams = 3;
  static const char* GetName() { return "RBJ All Pass"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Frequency, ParamId::Q}, true);
  }
  void ApplyParams(const ParamBlock& p) { this->Setup(p[0], p[1], p[2]); }
};

struct LowShelf : RBJ::LowShelf
{
  static constexpr FilterKind kKind = FilterKind::LowShelf;
  static constexpr int kNumParams = 4;
  static const char* GetName() { return "RBJ Low Shelf"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Frequency, ParamId::Gain, ParamId::Slope},
                                    false);
  }
  void ApplyParams(const ParamBlock& p) { this->Setup(p[0], p[1], p[2], p[3]); }
};

struct HighShelf : RBJ::HighShelf
{
  static constexpr FilterKind kKind = FilterKind::HighShelf;
  static constexpr int kNumParams = 4;
  static const char* GetName() { return "RBJ High Shelf"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::Frequency, ParamId::Gain, ParamId::Slope},
                                    false);
  }
  void ApplyParams(const ParamBlock& p) { this->Setup(p[0], p[1], p[2], p[3]); }
};

struct BandShelf : RBJ::BandShelf
{
  static constexpr FilterKind kKind = FilterKind::BandShelf;
  static constexpr int kNumParams = 4;
  static const char* GetName() { return "RBJ Band Shelf"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index, {ParamId::SampleRate, ParamId::Frequency, ParamId::Gain, ParamId::BandwidthOctaves}, true);
  }
  void ApplyParams(const ParamBlock& p) { this->Setup(p[0], p[1], p[2], p[3]); }
};

} // namespace RBJ::Design

namespace Custom::Design
{
struct OnePole : Custom::OnePole
{
  static constexpr FilterKind kKind = FilterKind::Other;
  static constexpr int kNumParams = 3;
  static const char* GetName() { return "Custom One-Pole"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(index, {ParamId::SampleRate, ParamId::PoleReal, ParamId::ZeroReal}, false);
  }
  void ApplyParams(const ParamBlock& p) { this->Setup(1.0, p[1], p[2]); }
};

struct TwoPole : Custom::TwoPole
{
  static constexpr FilterKind kKind = FilterKind::Other;
  static constexpr int kNumParams = 5;
  static const char* GetName() { return "Custom Two-Pole"; }
  static ParamInfo GetParamInfo(int index)
  {
    return Dsp::detail::ParamInfoOf(
        index,
        {ParamId::SampleRate, ParamId::PoleDistance, ParamId::PoleAngle, ParamId::ZeroDistance, ParamId::ZeroAngle},
        false);
  }
  void ApplyParams(const ParamBlock& p) { this->Setup(1.0, p[1], p[2], p[3], p[4]); }
};

} // namespace Custom::Design
} // namespace Dsp
