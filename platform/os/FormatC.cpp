/*
 * FormatC packs its arguments for VFormatC, which runs vsnprintf under a C locale made once by
 * CLocale, set for the calling thread alone and restored afterwards.
 */
#include "platform/os/FormatC.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace os
{
namespace
{
locale_t CLocale()
{
  // The C locale exists in every process and is never freed.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}
} // namespace

int VFormatC(char* buf, size_t size, const char* fmt, va_list args)
{
  const locale_t c = CLocale();
  // Should newlocale have failed, numbers follow the thread's current locale.
  if (!c) return std::vsnprintf(buf, size, fmt, args);
  const locale_t previous = uselocale(c);
  const int n = std::vsnprintf(buf, size, fmt, args);
  uselocale(previous);
  return n;
}

int FormatC(char* buf, size_t size, const char* fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  const int n = VFormatC(buf, size, fmt, args);
  va_end(args);
  return n;
}
} // namespace os
