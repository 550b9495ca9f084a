/*
 * Binds each family's design class to a parameter-block descriptor. OrderedParamDesign takes the
 * ordered families and ParamDesign takes the RBJ and custom ones. Each is given the design class,
 * its FilterKind, a display name, a flag and the ParamIds that follow the sample rate and order.
 * The flag is true for every band-pass, band-stop and band-shelf entry and for the RBJ all-pass,
 * and false for the rest. Filter::SetParams or SetParam writes the block, and DoSetParams hands it
 * to the design, which turns it into a cascade.
 */
#pragma once
// Parameter-block designs of the other families, for use as Dsp::FilterDesign<...>, like the Butterworth ones:
//   Dsp::FilterDesign<Dsp::ChebyshevI::Design::LowPass<8>> f;   // p: sample rate, order, cut-off, ripple dB
// The block layout of each design is its descriptor list (GetParamInfo(0 .. GetNumParams() - 1)): sample rate
// first, then the order for the designs that have one, then frequency, bandwidth in Hz (band designs), gain,
// and the family's own figure (ripple, stop band, transition width = elliptic rolloff). Invalid blocks keep the
// previous design. The Bessel and Legendre designs may throw std::logic_error("laguerre failed").

#include "dsp/filters/Bessel.h"
#include "dsp/filters/Butterworth.h"
#include "dsp/filters/Chebyshev.h"
#include "dsp/filters/Custom.h"
#include "dsp/filters/Elliptic.h"
#include "dsp/filters/Legendre.h"
#include "dsp/filters/ParamDesign.h"
#include "dsp/filters/RBJ.h"

namespace Dsp
{
namespace Bessel::Design
{
// Three entries: p[0] sample rate, p[1] order, p[2] cut-off in Hz, for example {48000, 4, 1000}.
template <int MaxOrder>
using LowPass = OrderedParamDesign<Bessel::LowPass<MaxOrder>, MaxOrder, FilterKind::LowPass, "Bessel Low Pass", false,
                                   ParamId::Frequency>;
// Same three-entry block as the low pass; only the design class and the kind differ.
template <int MaxOrder>
using HighPass = OrderedParamDesign<Bessel::HighPass<MaxOrder>, MaxOrder, FilterKind::HighPass, "Bessel High Pass",
                                    false, ParamId::Frequency>;
// Four entries: sample rate, order, then centre and width, both in Hz.
template <int MaxOrder>
using BandPass = OrderedParamDesign<Bessel::BandPass<MaxOrder>, MaxOrder, FilterKind::BandPass, "Bessel Band Pass",
                                    true, ParamId::Frequency, ParamId::BandwidthHz>;
// Same four-entry block as the Bessel band pass.
template <int MaxOrder>
using BandStop = OrderedParamDesign<Bessel::BandStop<MaxOrder>, MaxOrder, FilterKind::BandStop, "Bessel Band Stop",
                                    true, ParamId::Frequency, ParamId::BandwidthHz>;
// Gain comes after the frequency, so the block is sample rate, order, frequency, gain.
template <int MaxOrder>
using LowShelf = OrderedParamDesign<Bessel::LowShelf<MaxOrder>, MaxOrder, FilterKind::LowShelf, "Bessel Low Shelf",
                                    false, ParamId::Frequency, ParamId::Gain>;
} // namespace Bessel::Design

namespace Legendre::Design
{
// Legendre::LowPass<MaxOrder> is OrderOf over an OwnWorkspace design, so MaxOrder must lie in 1 ..
// 16 by static_assert, and each object carries its own WorkspaceBase, root finder included. The
// requested order is clamped to 1 .. MaxOrder: order 20 on LowPass<8> designs order 8, which fills
// (8 + 1) / 2 = 4 second-order stages with 8 poles.
template <int MaxOrder>
using LowPass = OrderedParamDesign<Legendre::LowPass<MaxOrder>, MaxOrder, FilterKind::LowPass, "Legendre Low Pass",
                                   false, ParamId::Frequency>;
// Shares the low-pass prototype and its per-order cache. A non-finite cut-off or an invalid sample
// rate makes Setup return false before Make, so no new layout is committed.
template <int MaxOrder>
using HighPass = OrderedParamDesign<Legendre::HighPass<MaxOrder>, MaxOrder, FilterKind::HighPass, "Legendre High Pass",
                                    false, ParamId::Frequency>;
// Built with band set, so BandPass<8> holds up to 8 stages and 16 poles. The width must be finite
// and above 0 Hz, and it reaches the transform as width / sampleRate: 200 Hz at 48000 Hz gives
// about 0.0042.
template <int MaxOrder>
using BandPass = OrderedParamDesign<Legendre::BandPass<MaxOrder>, MaxOrder, FilterKind::BandPass, "Legendre Band Pass",
                                    true, ParamId::Frequency, ParamId::BandwidthHz>;
// Make is declared without noexcept, so kNoThrow is false and Setup may throw from the root
// finder. Make returns at once when the order equals the cached one, so only a change of order
// runs the root finder again.
template <int MaxOrder>
using BandStop = OrderedParamDesign<Legendre::BandStop<MaxOrder>, MaxOrder, FilterKind::BandStop, "Legendre Band Stop",
                                    true, ParamId::Frequency, ParamId::BandwidthHz>;
} // namespace Legendre::Design

namespace ChebyshevI::Design
{
// Four entries: sample rate, order, cut-off, pass-band ripple in dB, for example {48000, 6, 2000,
// 0.5}.
template <int MaxOrder>
using LowPass = OrderedParamDesign<ChebyshevI::LowPass<MaxOrder>, MaxOrder, FilterKind::LowPass, "Chebyshev I Low Pass",
                                   false, ParamId::Frequency, ParamId::RippleDb>;
template <int MaxOrder>
using HighPass = OrderedParamDesign<ChebyshevI::HighPass<MaxOrder>, MaxOrder, FilterKind::HighPass,
                                    "Chebyshev I High Pass", false, ParamId::Frequency, ParamId::RippleDb>;
// Five entries: the width in Hz sits between the centre and the ripple.
template <int MaxOrder>
using BandPass =
    OrderedParamDesign<ChebyshevI::BandPass<MaxOrder>, MaxOrder, FilterKind::BandPass, "Chebyshev I Band Pass", true,
                       ParamId::Frequency, ParamId::BandwidthHz, ParamId::RippleDb>;
template <int MaxOrder>
using BandStop =
    OrderedParamDesign<ChebyshevI::BandStop<MaxOrder>, MaxOrder, FilterKind::BandStop, "Chebyshev I Band Stop", true,
                       ParamId::Frequency, ParamId::BandwidthHz, ParamId::RippleDb>;
// Gain comes before ripple: p[3] is the gain and p[4] the ripple.
template <int MaxOrder>
using LowShelf =
    OrderedParamDesign<ChebyshevI::LowShelf<MaxOrder>, MaxOrder, FilterKind::LowShelf, "Chebyshev I Low Shelf", false,
                       ParamId::Frequency, ParamId::Gain, ParamId::RippleDb>;
template <int MaxOrder>
using HighShelf =
    OrderedParamDesign<ChebyshevI::HighShelf<MaxOrder>, MaxOrder, FilterKind::HighShelf, "Chebyshev I High Shelf",
                       false, ParamId::Frequency, ParamId::Gain, ParamId::RippleDb>;
// The longest block of this family, with six entries: p[0] rate, p[1] order, p[2] centre, p[3]
// width in Hz, p[4] gain, p[5] ripple.
template <int MaxOrder>
using BandShelf =
    OrderedParamDesign<ChebyshevI::BandShelf<MaxOrder>, MaxOrder, FilterKind::BandShelf, "Chebyshev I Band Shelf", true,
                       ParamId::Frequency, ParamId::BandwidthHz, ParamId::Gain, ParamId::RippleDb>;
} // namespace ChebyshevI::Design

namespace ChebyshevII::Design
{
template <int MaxOrder>
using LowPass = OrderedParamDesign<ChebyshevII::LowPass<MaxOrder>, MaxOrder, FilterKind::LowPass,
                                   "Chebyshev II Low Pass", false, ParamId::Frequency, ParamId::StopDb>;
template <int MaxOrder>
using HighPass = OrderedParamDesign<ChebyshevII::HighPass<MaxOrder>, MaxOrder, FilterKind::HighPass,
                                    "Chebyshev II High Pass", false, ParamId::Frequency, ParamId::StopDb>;
template <int MaxOrder>
using BandPass =
    OrderedParamDesign<ChebyshevII::BandPass<MaxOrder>, MaxOrder, FilterKind::BandPass, "Chebyshev II Band Pass", true,
                       ParamId::Frequency, ParamId::BandwidthHz, ParamId::StopDb>;
template <int MaxOrder>
using BandStop =
    OrderedParamDesign<ChebyshevII::BandStop<MaxOrder>, MaxOrder, FilterKind::BandStop, "Chebyshev II Band Stop", true,
                       ParamId::Frequency, ParamId::BandwidthHz, ParamId::StopDb>;
template <int MaxOrder>
using LowShelf =
    OrderedParamDesign<ChebyshevII::LowShelf<MaxOrder>, MaxOrder, FilterKind::LowShelf, "Chebyshev II Low Shelf", false,
                       ParamId::Frequency, ParamId::Gain, ParamId::StopDb>;
template <int MaxOrder>
using HighShelf =
    OrderedParamDesign<ChebyshevII::HighShelf<MaxOrder>, MaxOrder, FilterKind::HighShelf, "Chebyshev II High Shelf",
                       false, ParamId::Frequency, ParamId::Gain, ParamId::StopDb>;
// Six entries, ending with the gain and then StopDb.
template <int MaxOrder>
using BandShelf =
    OrderedParamDesign<ChebyshevII::BandShelf<MaxOrder>, MaxOrder, FilterKind::BandShelf, "Chebyshev II Band Shelf",
                       true, ParamId::Frequency, ParamId::BandwidthHz, ParamId::Gain, ParamId::StopDb>;
} // namespace ChebyshevII::Design

namespace Elliptic::Design
{
// Two family figures, ripple and then transition width, give five entries: p[3] ripple, p[4]
// transition width.
template <int MaxOrder>
using LowPass = OrderedParamDesign<Elliptic::LowPass<MaxOrder>, MaxOrder, FilterKind::LowPass, "Elliptic Low Pass",
                                   false, ParamId::Frequency, ParamId::RippleDb, ParamId::TransitionWidth>;
template <int MaxOrder>
using HighPass = OrderedParamDesign<Elliptic::HighPass<MaxOrder>, MaxOrder, FilterKind::HighPass, "Elliptic High Pass",
                                    false, ParamId::Frequency, ParamId::RippleDb, ParamId::TransitionWidth>;
// Six entries: centre, width, ripple and transition width follow the rate and order.
template <int MaxOrder>
using BandPass =
    OrderedParamDesign<Elliptic::BandPass<MaxOrder>, MaxOrder, FilterKind::BandPass, "Elliptic Band Pass", true,
                       ParamId::Frequency, ParamId::BandwidthHz, ParamId::RippleDb, ParamId::TransitionWidth>;
// Same six-entry layout as the elliptic band pass.
template <int MaxOrder>
using BandStop =
    OrderedParamDesign<Elliptic::BandStop<MaxOrder>, MaxOrder, FilterKind::BandStop, "Elliptic Band Stop", true,
                       ParamId::Frequency, ParamId::BandwidthHz, ParamId::RippleDb, ParamId::TransitionWidth>;
} // namespace Elliptic::Design

namespace Butterworth::Design
{
// This namespace binds only Butterworth's band aliases. Their block is rate, order, centre and
// width in Hz.
template <int MaxOrder>
using BandPass = OrderedParamDesign<Butterworth::BandPass<MaxOrder>, MaxOrder, FilterKind::BandPass,
                                    "Butterworth Band Pass", true, ParamId::Frequency, ParamId::BandwidthHz>;
template <int MaxOrder>
using BandStop = OrderedParamDesign<Butterworth::BandStop<MaxOrder>, MaxOrder, FilterKind::BandStop,
                                    "Butterworth Band Stop", true, ParamId::Frequency, ParamId::BandwidthHz>;
// Gain follows the width, so p[4] is the shelf gain.
template <int MaxOrder>
using BandShelf =
    OrderedParamDesign<Butterworth::BandShelf<MaxOrder>, MaxOrder, FilterKind::BandShelf, "Butterworth Band Shelf",
                       true, ParamId::Frequency, ParamId::BandwidthHz, ParamId::Gain>;
} // namespace Butterworth::Design

namespace RBJ::Design
{
using LowPass = ParamDesign<RBJ::LowPass, BlockLead::Rate, 0, FilterKind::LowPass, "RBJ Low Pass", false,
                            ParamId::Frequency, ParamId::Q>;
using HighPass = ParamDesign<RBJ::HighPass, BlockLead::Rate, 0, FilterKind::HighPass, "RBJ High Pass", false,
                             ParamId::Frequency, ParamId::Q>;
using BandPassSkirtGain = ParamDesign<RBJ::BandPassSkirtGain, BlockLead::Rate, 0, FilterKind::BandPass,
                                      "RBJ Band Pass 1", true, ParamId::Frequency, ParamId::Q>;
using BandPassPeakGain = ParamDesign<RBJ::BandPassPeakGain, BlockLead::Rate, 0, FilterKind::BandPass, "RBJ Band Pass 2",
                                     true, ParamId::Frequency, ParamId::Q>;
using BandStop = ParamDesign<RBJ::BandStop, BlockLead::Rate, 0, FilterKind::BandStop, "RBJ Band Stop", true,
                             ParamId::Frequency, ParamId::Q>;
using AllPass = ParamDesign<RBJ::AllPass, BlockLead::Rate, 0, FilterKind::Other, "RBJ All Pass", true,
                            ParamId::Frequency, ParamId::Q>;
using LowShelf = ParamDesign<RBJ::LowShelf, BlockLead::Rate, 0, FilterKind::LowShelf, "RBJ Low Shelf", false,
                             ParamId::Frequency, ParamId::Gain, ParamId::Slope>;
using HighShelf = ParamDesign<RBJ::HighShelf, BlockLead::Rate, 0, FilterKind::HighShelf, "RBJ High Shelf", false,
                              ParamId::Frequency, ParamId::Gain, ParamId::Slope>;
using BandShelf = ParamDesign<RBJ::BandShelf, BlockLead::Rate, 0, FilterKind::BandShelf, "RBJ Band Shelf", true,
                              ParamId::Frequency, ParamId::Gain, ParamId::BandwidthOctaves>;
} // namespace RBJ::Design

// The custom designs are given in normalised terms: the sample rate entry is listed but not used.
namespace Custom::Design
{
using OnePole = ParamDesign<Custom::OnePole, BlockLead::UnitRate, 0, FilterKind::Other, "Custom One-Pole", false,
                            ParamId::PoleReal, ParamId::ZeroReal>;
using TwoPole = ParamDesign<Custom::TwoPole, BlockLead::UnitRate, 0, FilterKind::Other, "Custom Two-Pole", false,
                            ParamId::PoleDistance, ParamId::PoleAngle, ParamId::ZeroDistance, ParamId::ZeroAngle>;
} // namespace Custom::Design
} // namespace Dsp
