#pragma once
// Texts across the VST3 interface: UTF-16 there, UTF-8 in the host program.

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/formats/vst3/VST3Interfaces.h"
#include "platform/os/TextEncoding.h"

// A UTF-16 text of at most maxUnits units, up to its first NUL.
inline std::string ToUtf8(const Steinberg::char16* text, size_t maxUnits)
{
  size_t n = 0;
  while (n < maxUnits && text[n])
    ++n;
  return os::Utf16ToUtf8(std::u16string_view(text, n));
}

// UTF-8 into a String128, cut at a character boundary.
inline void ToString128(const std::string& text, Steinberg::Vst::String128 out)
{
  const std::u16string wide = os::Utf8ToUtf16(text);
  size_t n = std::min<size_t>(wide.size(), 127);
  if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] < 0xDC00) --n; // never half a surrogate pair
  std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
}
