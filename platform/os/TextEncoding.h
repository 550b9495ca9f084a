#pragma once

#include <string>
#include <string_view>

// Conversions between UTF-8 (paths and texts inside the plug-in), UTF-16 and the 8-bit code page Windows-1252.
// Invalid UTF-8 sequences and unpaired surrogates become U+FFFD; characters Windows-1252 lacks become '?'.
namespace os
{
// The code point of the UTF-8 sequence at pos in text (pos < text.size()), pos moved past it; a malformed sequence
// gives U+FFFD and clears *valid when given. Allocates nothing.
char32_t NextCodePoint(std::string_view text, size_t& pos, bool* valid = nullptr);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
std::string Utf8ToCp1252(std::string_view utf8);
std::string Cp1252ToUtf8(std::string_view cp1252);
// True when text is well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool IsValidUtf8(std::string_view text);
// Text from outside: kept when it is valid UTF-8, otherwise read as Windows-1252. The result is always valid UTF-8.
std::string Utf8OrCp1252ToUtf8(std::string_view text);
} // namespace os
