/*
 * Maps each ParamId to one row of a fixed table and converts that parameter's values between
 * native units, the 0..1 control range and display text. For copies a row into a ParamInfo. The
 * conversions then read its min, max, mapping and text kind, and clamp reuses toNativeValue for
 * its bounds.
 */
#include "dsp/filters/Params.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace Dsp
{
namespace
{
// Change of base. Every use takes a ratio or difference of these logs, so the mapped curve would
// be the same in any base.
double Log1_5(double x)
{
  return std::log(x) / std::log(1.5);
}

struct Descriptor
{
  const char* slug;
  const char* name;
  double min, max, defaultValue;
  ParamInfo::Mapping mapping;
  ParamInfo::Text text;
};

using M = ParamInfo::Mapping;
using T = ParamInfo::Text;
// Rows are indexed by the ParamId value, so their order must follow the enum. In Log2 rows, min
// and max are exponents: the Q row spans 2^-4 .. 2^4, that is 0.0625 .. 16.
constexpr Descriptor kDescriptors[kNumParamIds] = {
    {"Fs", "Sample Rate", 11025, 192000, 44100, M::Linear, T::Hz},
    {"Fc", "Cutoff Frequency", 10, 22040, 2000, M::Log1_5, T::Hz},
    {"Q", "Resonance", -4, 4, 1, M::Log2, T::Plain},
    {"BW", "Bandwidth (Octaves)", -4, 4, 1, M::Log2, T::Plain},
    {"BW", "Bandwidth (Hz)", 10, 22040, 1720, M::Log1_5, T::Hz},
    {"Gain", "Gain", -24, 24, -6, M::Linear, T::Db},
    {"Slope", "Slope", -2, 2, 1, M::Log2, T::Plain},
    {"Order", "Order", 1, 16, 2, M::Integer, T::Integer},
    {"Ripple", "Ripple dB", 0.001, 12, 0.01, M::Linear, T::Db},
    {"Stop", "Stopband dB", 3, 60, 48, M::Linear, T::Db},
    {"W", "Transition Width", -16, 4, 0, M::Linear, T::Plain},
    {"Pd", "Pole Distance", 0, 1, 0.5, M::Linear, T::Plain},
    {"Pa", "Pole Angle", 0, std::numbers::pi, std::numbers::pi / 2, M::Linear, T::Plain},
    {"Pd", "Zero Distance", 0, 1, 0.5, M::Linear, T::Plain},
    {"Pa", "Zero Angle", 0, std::numbers::pi, std::numbers::pi / 2, M::Linear, T::Plain},
    {"A1", "Pole Real", -1, 1, 0.25, M::Linear, T::Plain},
    {"B1", "Zero Real", -1, 1, -0.25, M::Linear, T::Plain},
};

std::string Fixed(double x, int decimals)
{
  char buf[64];
  // to_chars ignores the locale and writes no terminator, so the string ends at r.ptr.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}
} // namespace

double ParamInfo::toControlValue(double x) const noexcept
{
  switch (mapping)
  {
  case Mapping::Log1_5:
    return (Log1_5(x) - Log1_5(min)) / (Log1_5(max) - Log1_5(min));
  case Mapping::Log2:
    return (std::log2(x) - min) / (max - min);
  case Mapping::Linear:
  case Mapping::Integer:
  default:
    return (x - min) / (max - min);
  }
}

double ParamInfo::toNativeValue(double c) const noexcept
{
  switch (mapping)
  {
  case Mapping::Log1_5:
  {
    const double lo = Log1_5(min), hi = Log1_5(max);
    // Frequency row, c = 0.5: the result is the geometric mean sqrt(10 * 22040), about 469.5 Hz.
    return std::pow(1.5, (hi - lo) * c + lo);
  }
  case Mapping::Log2:
    return std::pow(2.0, (max - min) * c + min);
  case Mapping::Integer:
    // Order row, c = 0.5: floor(15 * 0.5 + 1 + 0.5) = 9.
    return std::floor((max - min) * c + min + 0.5);
  case Mapping::Linear:
  default:
    return (max - min) * c + min;
  }
}

std::string ParamInfo::toString(double x) const
{
  switch (text)
  {
  case Text::Hz:
    return Fixed(std::trunc(x), 0) + " Hz";
  case Text::Db:
  {
    const double a = std::abs(x);
    // 0.01 prints as 0.010 dB and 24 as 24.0 dB.
    return Fixed(x, a < 1 ? 3 : (a < 10 ? 2 : 1)) + " dB";
  }
  case Text::Integer:
    return Fixed(std::trunc(x), 0);
  case Text::Plain:
  default:
    return Fixed(x, 3);
  }
}

double ParamInfo::clamp(double x) const noexcept
{
  // Uses the mapped bounds rather than min and max, since Log2 rows store exponents there.
  const double a = toNativeValue(0.0), b = toNativeValue(1.0);
  return std::clamp(x, std::min(a, b), std::max(a, b));
}

ParamInfo ParamInfo::For(ParamId id, bool centreLabel) noexcept
{
  // An out-of-range id falls back to the first or last row, and info.id names the row actually
  // used.
  const int index = std::clamp(static_cast<int>(id), 0, kNumParamIds - 1);
  const Descriptor& d = kDescriptors[index];
  ParamInfo info;
  info.id = static_cast<ParamId>(index);
  info.slug = d.slug;
  info.name = (info.id == ParamId::Frequency && centreLabel) ? "Center Frequency" : d.name;
  info.min = d.min;
  info.max = d.max;
  info.defaultValue = d.defaultValue;
  info.mapping = d.mapping;
  info.text = d.text;
  return info;
}
} // namespace Dsp
