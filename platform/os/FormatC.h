#pragma once

#include <cstdarg>
#include <cstddef>

// printf-style formatting with numbers as the C locale writes them ('.' before the decimals, no grouping), whatever
// locale the host set for its process or for the calling thread: the texts the editor and the host show are the ones
// the entry and the files read back. A plug-in never changes the process's locale; these switch the calling
// thread's locale for the call alone. Any thread; allocate nothing of their own.
namespace os
{
int FormatC(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int VFormatC(char* buf, size_t size, const char* fmt, va_list args);
} // namespace os
