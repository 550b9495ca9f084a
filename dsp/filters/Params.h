#pragma once
// Parameter blocks and parameter descriptors of the filter library.

#include <cstdint>
#include <string>

namespace Dsp
{
// What a design returns from GetKind.
enum class FilterKind : int
{
  LowPass = 0,
  HighPass = 1,
  BandPass = 2,
  BandStop = 3,
  LowShelf = 4,
  HighShelf = 5,
  BandShelf = 6,
  Other = 7
};

enum class ParamId : int32_t
{
  SampleRate = 0,
  Frequency = 1,
  Q = 2,
  BandwidthOctaves = 3,
  BandwidthHz = 4,
  Gain = 5,
  Slope = 6,
  Order = 7,
  RippleDb = 8,
  StopDb = 9,
  TransitionWidth = 10,
  PoleDistance = 11,
  PoleAngle = 12,
  ZeroDistance = 13,
  ZeroAngle = 14,
  PoleReal = 15,
  ZeroReal = 16
};
constexpr int kNumParamIds = 17;

// The eight design parameters; what each index means is fixed per design (sample rate, order, frequency, ...).
struct ParamBlock
{
  static constexpr int kMaxParameters = 8;
  double value[kMaxParameters] = {};

  double& operator[](int index) noexcept { return value[index]; }
  const double& operator[](int index) const noexcept { return value[index]; }
};

// One parameter's descriptor: identity, labels, native range and default, and its mapping to a 0..1 control value.
struct ParamInfo
{
  enum class Mapping
  {
    Linear, // (x - min) / (max - min)
    Log1_5, // logarithmic in base 1.5 between min and max
    Log2,   // min and max are base-2 exponents: native = 2^((max - min) c + min)
    Integer // linear, native value rounded to the nearest integer
  };
  enum class Text
  {
    Hz,      // "2000 Hz": integer part
    Db,      // "-6.00 dB": 3, 2 or 1 decimals for |x| < 1, < 10, else
    Integer, // "4"
    Plain    // "0.707": 3 decimals
  };

  ParamId id = ParamId::SampleRate;
  const char* slug = "";
  const char* name = "";
  double min = 0.0;
  double max = 1.0;
  double defaultValue = 0.0;
  Mapping mapping = Mapping::Linear;
  Text text = Text::Plain;

  // Native value -> 0..1.
  double toControlValue(double nativeValue) const noexcept;
  // 0..1 -> native value.
  double toNativeValue(double controlValue) const noexcept;
  // The display text of a native value (C locale whatever the process locale).
  std::string toString(double nativeValue) const;
  // Clamps a native value into the range spanned by toNativeValue(0) and toNativeValue(1).
  double clamp(double nativeValue) const noexcept;

  // The library's descriptor of `id`; `centreLabel` picks "Center Frequency" over "Cutoff Frequency" for the
  // frequency of band designs.
  static ParamInfo For(ParamId id, bool centreLabel = false) noexcept;
};
} // namespace Dsp
