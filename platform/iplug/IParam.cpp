#include "platform/iplug/IParam.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{
int DecimalsOfStep(double step)
{
  int decimals = 0;
  double scaled = std::fabs(step);
  while (decimals < 8 && std::fabs(scaled - std::round(scaled)) > 1e-6 * std::max(1.0, scaled))
  {
    scaled *= 10.0;
    ++decimals;
  }
  return decimals;
}
} // namespace

void IParam::InitCommon(const char* name, EParamType type, double defaultValue, double minValue, double maxValue,
                        double step, const char* label, int flags, const char* group, EShape shape)
{
  mName = name ? name : "";
  mLabel = label ? label : "";
  mGroup = group ? group : "";
  mType = type;
  mShape = shape;
  mFlags = flags;
  mMin = minValue;
  mMax = std::max(maxValue, minValue);
  mStep = step > 0.0 ? step : 1.0;
  mDisplayPrecision = type == kTypeDouble ? DecimalsOfStep(mStep) : 0;
  mDisplayTexts.clear();
  mDefault = Constrain(defaultValue);
  mValue.store(mDefault, std::memory_order_relaxed);
  mPrevValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::InitBool(const char* name, bool defaultValue, const char* label, int flags, const char* group,
                      const char* offText, const char* onText)
{
  InitCommon(name, kTypeBool, defaultValue ? 1.0 : 0.0, 0.0, 1.0, 1.0, label, flags | kFlagStepped, group,
             kShapeLinear);
  SetDisplayText(0.0, offText);
  SetDisplayText(1.0, onText);
}

void IParam::InitEnum(const char* name, int defaultValue, int nEnums, const char* label, int flags, const char* group)
{
  InitCommon(name, kTypeEnum, defaultValue, 0.0, std::max(nEnums - 1, 0), 1.0, label, flags | kFlagStepped, group,
             kShapeLinear);
}

void IParam::InitEnum(const char* name, int defaultValue, std::initializer_list<const char*> texts, const char* label,
                      int flags, const char* group)
{
  InitEnum(name, defaultValue, static_cast<int>(texts.size()), label, flags, group);
  int value = 0;
  for (const char* text : texts)
    SetDisplayText(value++, text);
}

void IParam::InitInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label, int flags,
                     const char* group)
{
  InitCommon(name, kTypeInt, defaultValue, minValue, maxValue, 1.0, label, flags | kFlagStepped, group, kShapeLinear);
}

void IParam::InitDouble(const char* name, double defaultValue, double minValue, double maxValue, double step,
                        const char* label, int flags, const char* group, EShape shape)
{
  InitCommon(name, kTypeDouble, defaultValue, minValue, maxValue, step, label, flags, group, shape);
}

void IParam::InitGain(const char* name, double defaultValue, double minValue, double maxValue, double step, int flags,
                      const char* group)
{
  InitDouble(name, defaultValue, minValue, maxValue, step, "dB", flags, group, kShapeLinear);
}

void IParam::InitFrequency(const char* name, double defaultValue, double minValue, double maxValue, double step,
                           int flags, const char* group)
{
  InitDouble(name, defaultValue, minValue, maxValue, step, "Hz", flags, group, kShapeExponential);
}

void IParam::InitPercentage(const char* name, double defaultValue, double minValue, double maxValue, int flags,
                            const char* group)
{
  InitDouble(name, defaultValue, minValue, maxValue, 1.0, "%", flags, group, kShapeLinear);
}

double IParam::Constrain(double value) const
{
  if (std::isnan(value)) return mDefault >= mMin && mDefault <= mMax ? mDefault : mMin;
  if (mFlags & kFlagStepped) value = mMin + std::round((value - mMin) / mStep) * mStep;
  return std::clamp(value, mMin, mMax);
}

void IParam::Set(double value)
{
  // Emptied first: a value kept after this point was set after this one, and stays for the next holder.
  mKept.store(kNothingKept, std::memory_order_relaxed);
  Store(Constrain(value));
}

void IParam::Store(double value) noexcept
{
  // The previous value is read by the undo history to record what an edit replaced.
  mPrevValue.store(mValue.load(std::memory_order_relaxed), std::memory_order_relaxed);
  mValue.store(value, std::memory_order_relaxed);
}

void IParam::Keep(double normalized) noexcept
{
  if (std::isfinite(normalized)) mKept.store(std::bit_cast<uint64_t>(normalized), std::memory_order_release);
}

bool IParam::TakeKept(double& normalized) noexcept
{
  const uint64_t kept = mKept.exchange(kNothingKept, std::memory_order_acquire);
  if (kept == kNothingKept) return false;
  normalized = std::bit_cast<double>(kept);
  return true;
}

void IParam::SetTaken(double normalized) noexcept
{
  Store(FromNormalized(normalized));
}

double IParam::ToNormalized(double value) const
{
  if (mMax <= mMin || std::isnan(value)) return 0.0;
  value = std::clamp(value, mMin, mMax);
  if (mShape == kShapeExponential && mMin > 0.0) return std::log(value / mMin) / std::log(mMax / mMin);
  return (value - mMin) / (mMax - mMin);
}

double IParam::FromNormalized(double normalized) const
{
  if (std::isnan(normalized)) normalized = 0.0;
  normalized = std::clamp(normalized, 0.0, 1.0);
  double value;
  if (mShape == kShapeExponential && mMin > 0.0)
    value = mMin * std::pow(mMax / mMin, normalized);
  else
    value = mMin + normalized * (mMax - mMin);
  return Constrain(value);
}

void IParam::SetDisplayText(double value, const char* text)
{
  for (DisplayText& entry : mDisplayTexts)
    if (entry.value == value)
    {
      entry.text = text ? text : "";
      return;
    }
  mDisplayTexts.push_back({value, text ? text : ""});
}

const char* IParam::GetDisplayTextAtIdx(int index, double* pValue) const
{
  if (index < 0 || index >= NDisplayTexts()) return nullptr;
  const DisplayText& entry = mDisplayTexts[static_cast<size_t>(index)];
  if (pValue) *pValue = entry.value;
  return entry.text.c_str();
}

const char* IParam::GetDisplayText(double value) const
{
  for (const DisplayText& entry : mDisplayTexts)
    if (entry.value == value) return entry.text.c_str();
  return nullptr;
}

void IParam::GetDisplay(double value, bool normalized, WDL_String& display, bool withDisplayText) const
{
  if (normalized) value = FromNormalized(value);
  if (withDisplayText)
    if (const char* text = GetDisplayText(value))
    {
      display.Set(text);
      return;
    }
  if (mDisplayFunc)
  {
    mDisplayFunc(value, display);
    return;
  }
  // Written as the C locale writes numbers, whatever locale the host set: what the display shows, the entry and
  // a host's text read back.
  char text[400]; // the widest double in fixed notation, with the decimals of the finest step
  std::to_chars_result written{};
  if (mType == kTypeDouble)
  {
    // Avoid showing "-0.00" for values that round to zero.
    const double scale = std::pow(10.0, mDisplayPrecision);
    if (std::round(value * scale) == 0.0) value = 0.0;
    written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, mDisplayPrecision);
  }
  else
    written = std::to_chars(text, text + sizeof text, static_cast<int>(std::lround(value)));
  if (written.ec == std::errc())
    display.Set(text, static_cast<int>(written.ptr - text));
  else
    display.Set("");
}

void IParam::GetDisplayWithLabel(WDL_String& display, bool withDisplayText) const
{
  GetDisplay(display, withDisplayText);
  if (!mLabel.empty() && !(withDisplayText && GetDisplayText(Value())))
  {
    display.Append(" ");
    display.Append(mLabel.c_str());
  }
}

namespace
{
// Bytes of the space that starts at t[i] (0 when none): ASCII blanks, and the no-break, narrow no-break and thin
// spaces that typeset numbers carry before their unit (as a value copied from a document has them).
size_t SpaceAt(std::string_view t, size_t i)
{
  if (i >= t.size()) return 0;
  const char c = t[i];
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return 1;
  for (const std::string_view wide : {"\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80\x89"})
    if (t.substr(i, wide.size()) == wide) return wide.size();
  return 0;
}

// Bytes of the space that ends just before t[end] (0 when none).
size_t SpaceBefore(std::string_view t, size_t end)
{
  for (size_t n = 1; n <= 3 && n <= end; ++n)
    if (SpaceAt(t, end - n) == n) return n;
  return 0;
}

char LowerAscii(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view Trimmed(std::string_view t)
{
  while (const size_t n = SpaceAt(t, 0))
    t.remove_prefix(n);
  while (const size_t n = SpaceBefore(t, t.size()))
    t.remove_suffix(n);
  return t;
}

// Equal but for ASCII case and spaces anywhere: " 6 dB" is what "6db" names.
bool EqualsLoosely(std::string_view a, std::string_view b)
{
  size_t i = 0, j = 0;
  for (;;)
  {
    while (const size_t n = SpaceAt(a, i))
      i += n;
    while (const size_t n = SpaceAt(b, j))
      j += n;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (LowerAscii(a[i]) != LowerAscii(b[j])) return false;
    ++i;
    ++j;
  }
}

struct Unit
{
  std::string_view name;
  double factor;
};

// The units a number may carry for a parameter with this label: the label itself, and the multiples people write
// for the two labels that have them. At most three.
int UnitsOf(std::string_view label, Unit (&units)[3])
{
  if (label.empty()) return 0;
  units[0] = {label, 1.0};
  if (EqualsLoosely(label, "Hz"))
  {
    units[1] = {"kHz", 1000.0};
    units[2] = {"k", 1000.0};
    return 3;
  }
  if (EqualsLoosely(label, "ms"))
  {
    units[1] = {"s", 1000.0};
    return 2;
  }
  return 1;
}
} // namespace

bool IParam::StringToValue(const char* text, double& value) const
{
  if (!text) return false;
  const std::string_view wanted = Trimmed(text);
  // Display texts may carry padding (" 6 dB" lines up under "12 dB"); an entry field may add or drop it. The exact
  // text wins over one that differs only in case or spaces.
  for (const bool loosely : {false, true})
    for (const DisplayText& entry : mDisplayTexts)
      if (loosely ? EqualsLoosely(entry.text, wanted) : Trimmed(entry.text) == wanted)
      {
        value = entry.value;
        return true;
      }

  // A number, read the same in every locale. The display writes it with a point; a comma typed in its place reads
  // as the decimal separator, as people of a locale that writes one type it ("2,5k"). No grouping: the display
  // writes none, so "1,000" is one, and "1,000.5" or "1.000,5" names no value.
  std::string_view rest = wanted;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-'))
  {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  else if (rest.substr(0, 3) == "\xE2\x88\x92") // U+2212, the typographic minus sign
  {
    negative = true;
    rest.remove_prefix(3);
  }
  if (rest.empty() ||
      !(std::isdigit(static_cast<unsigned char>(rest.front())) || rest.front() == '.' || rest.front() == ','))
    return false;
  const size_t integerDigits = static_cast<size_t>(
      std::find_if_not(rest.begin(), rest.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) -
      rest.begin());
  // The number with a point for its comma, on the stack (no allocation); a number longer than this has no business
  // with a comma and reads only as far as the copy goes, leaving the rest, which is no unit.
  char pointed[64];
  const char* first = rest.data();
  size_t length = rest.size();
  if (integerDigits < rest.size() && rest[integerDigits] == ',')
  {
    length = std::min(rest.size(), sizeof pointed);
    std::memcpy(pointed, rest.data(), length);
    pointed[integerDigits] = '.';
    first = pointed;
  }
  double number = 0.0;
  const auto [parsedEnd, ec] = std::from_chars(first, first + length, number);
  if (ec != std::errc() || !std::isfinite(number)) return false;
  if (negative) number = -number;
  const char* end = rest.data() + (parsedEnd - first);

  // What follows the number is nothing or a unit this parameter shows.
  const std::string_view unitText =
      Trimmed(std::string_view(end, static_cast<size_t>(rest.data() + rest.size() - end)));
  double factor = 1.0;
  if (!unitText.empty())
  {
    Unit units[3];
    const int n = UnitsOf(Trimmed(mLabel), units);
    bool known = false;
    for (int i = 0; i < n && !known; ++i)
      if (unitText.size() == units[i].name.size() && EqualsLoosely(unitText, units[i].name))
      {
        factor = units[i].factor;
        known = true;
      }
    if (!known) return false;
  }
  const double scaled = number * factor;
  if (!std::isfinite(scaled)) return false;
  value = Constrain(scaled);
  return true;
}

int IParam::MaxUnitLength() const
{
  Unit units[3];
  const int n = UnitsOf(Trimmed(mLabel), units);
  size_t longest = 0;
  for (int i = 0; i < n; ++i)
    longest = std::max(longest, units[i].name.size());
  return static_cast<int>(longest);
}
