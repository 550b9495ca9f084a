/*
 * Converts text between UTF-8, UTF-16 and Windows-1252. NextCodePoint decodes one UTF-8 sequence
 * at a time, turning a malformed one into U+FFFD. DecodeUtf8 runs it over whole strings for the
 * converters, and AppendUtf8 encodes code points back. Windows-1252 differs from Latin-1 only in
 * 0x80..0x9F, which the table maps both ways.
 */
#include "platform/os/TextEncoding.h"

#include <cstdint>
#include <vector>

namespace os
{
namespace
{
constexpr char32_t kReplacement = 0xFFFD;

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned bytes.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Any malformed sequence becomes U+FFFD and clears *valid when given.
std::u32string DecodeUtf8(std::string_view in, bool* valid = nullptr)
{
  std::u32string out;
  // Each code point takes at least one byte, so the input's size always suffices.
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();)
    out.push_back(NextCodePoint(in, i, valid));
  return out;
}

void AppendUtf8(std::string& out, char32_t cp)
{
  if (cp < 0x80)
    out.push_back(static_cast<char>(cp));
  else if (cp < 0x800)
  {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  else if (cp < 0x10000)
  {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  else
  {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
} // namespace

char32_t NextCodePoint(std::string_view in, size_t& i, bool* valid)
{
  const auto b0 = static_cast<uint8_t>(in[i]);
  if (b0 < 0x80)
  {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  // The lead byte gives the number of continuation bytes and the smallest code point that may use
  // that length, so overlong forms such as 0xC0 0x80 are refused.
  if ((b0 & 0xE0) == 0xC0)
    extra = 1, cp = b0 & 0x1F, minimum = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    extra = 2, cp = b0 & 0x0F, minimum = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    extra = 3, cp = b0 & 0x07, minimum = 0x10000;
  else
  {
    ++i;
    if (valid) *valid = false;
    return kReplacement;
  }
  size_t j = 1;
  // Stops at the first byte that is missing or not a continuation byte; i then moves past only the
  // bytes read, so that byte starts the next sequence.
  for (; j <= static_cast<size_t>(extra); ++j)
  {
    if (i + j >= in.size() || (static_cast<uint8_t>(in[i + j]) & 0xC0) != 0x80) break;
    cp = (cp << 6) | (static_cast<uint8_t>(in[i + j]) & 0x3F);
  }
  i += j;
  // A truncated sequence, an overlong form, a surrogate or a value above 0x10FFFF all become
  // U+FFFD.
  if (j <= static_cast<size_t>(extra) || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
  {
    if (valid) *valid = false;
    return kReplacement;
  }
  return cp;
}

std::u16string Utf8ToUtf16(std::string_view utf8)
{
  std::u16string out;
  for (char32_t cp : DecodeUtf8(utf8))
  {
    // Example: U+1F600 less 0x10000 is 0xF600, giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 =
    // 0xDE00.
    if (cp >= 0x10000)
    {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
    else
      out.push_back(static_cast<char16_t>(cp));
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
  std::string out;
  for (size_t i = 0; i < utf16.size(); ++i)
  {
    char32_t cp = utf16[i];
    // A high surrogate pairs only with a low one right after it; an unpaired surrogate of either
    // kind becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = kReplacement;
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8)
{
  std::string out;
  for (char32_t cp : DecodeUtf8(utf8))
  {
    // ASCII and 0xA0..0xFF keep their values, which are the same in both encodings; anything else
    // is looked up in the table, and what it lacks becomes '?'.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
    {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] != 0 && kCp1252High[k] == cp)
        mapped = static_cast<char>(0x80 + k);
    out.push_back(mapped);
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view cp1252)
{
  std::string out;
  for (char c : cp1252)
  {
    const auto b = static_cast<uint8_t>(c);
    char32_t cp = b;
    // The five unassigned bytes become U+FFFD.
    if (b >= 0x80 && b < 0xA0)
      cp = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : kReplacement;
    AppendUtf8(out, cp);
  }
  return out;
}

bool IsValidUtf8(std::string_view text)
{
  bool valid = true;
  DecodeUtf8(text, &valid);
  return valid;
}

std::string Utf8OrCp1252ToUtf8(std::string_view text)
{
  return IsValidUtf8(text) ? std::string(text) : Cp1252ToUtf8(text);
}
} // namespace os
