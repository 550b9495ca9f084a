/*
 * Turns hex colour codes into IColor by checking each digit, accumulating the digits into one
 * value, then splitting that value into bytes.
 */
#include "platform/igraphics/IGraphicsStructs.h"

#include <cctype>
#include <cstring>

namespace
{
int HexDigit(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ParseHex(const char* s, size_t n, unsigned& out)
{
  out = 0;
  for (size_t i = 0; i < n; ++i)
  {
    const int d = HexDigit(s[i]);
    if (d < 0) return false;
    out = out * 16u + static_cast<unsigned>(d);
  }
  return true;
}
} // namespace

IColor IColor::FromColorCodeStr(const char* code)
{
  if (!code) return COLOR_BLACK;
  if (*code == '#') ++code;
  const size_t n = std::strlen(code);
  unsigned v = 0;
  // The length is checked before parsing, so ParseHex never reads past the string's end.
  if ((n != 6 && n != 8) || !ParseHex(code, n, v)) return COLOR_BLACK;
  // For example, "80ff0000" gives alpha 128 and red 255, while "#336699" keeps alpha at 255.
  const int a = n == 8 ? static_cast<int>((v >> 24) & 0xFF) : 255;
  return IColor(a, static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
}
