/*
 * Implements WDL_String's editing, formatting and path helpers on a std::string whose visible end
 * is its first NUL. Each edit first trims to that NUL, and the path helpers split at the last '/'
 * or '\'.
 */
#include "platform/iplug/WDL_String.h"

#include "platform/os/FormatC.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
// Returns the bytes to copy: 0 for null, the whole string when maxLen <= 0, otherwise up to the
// first NUL within maxLen ("abcdef" with maxLen 3 gives 3).
size_t BoundedLength(const char* text, int maxLen)
{
  if (!text)
    return 0;
  if (maxLen <= 0)
    return std::strlen(text);
  const void* end = std::memchr(text, '\0', static_cast<size_t>(maxLen));
  return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : static_cast<size_t>(maxLen);
}

// Returns -1 when there is no separator, so adding 1 always gives the file part's start.
int LastSeparator(const char* text)
{
  int last = -1;
  for (int i = 0; text[i]; ++i)
    if (text[i] == '/' || text[i] == '\\')
      last = i;
  return last;
}
} // namespace

void WDL_String::Set(const char* text, int maxLen)
{
  // The source may point into this string.
  std::string copy(text ? text : "", BoundedLength(text, maxLen));
  mText.swap(copy);
}

void WDL_String::Append(const char* text, int maxLen)
{
  std::string copy(text ? text : "", BoundedLength(text, maxLen));
  // Drops whatever follows the first NUL (SetLen padding, writes through Get()), so new text
  // follows the visible text.
  mText.resize(std::strlen(mText.c_str()));
  mText += copy;
}

void WDL_String::Insert(const char* text, int pos, int maxLen)
{
  std::string copy(text ? text : "", BoundedLength(text, maxLen));
  mText.resize(std::strlen(mText.c_str()));
  const size_t at = static_cast<size_t>(std::clamp(pos, 0, static_cast<int>(mText.size())));
  mText.insert(at, copy);
}

void WDL_String::DeleteSub(int pos, int len)
{
  mText.resize(std::strlen(mText.c_str()));
  const int size = static_cast<int>(mText.size());
  if (pos < 0 || pos >= size || len <= 0)
    return;
  mText.erase(static_cast<size_t>(pos), static_cast<size_t>(std::min(len, size - pos)));
}

void WDL_String::FormatInto(int maxLen, bool append, const char* fmt, va_list args)
{
  va_list sizing;
  va_copy(sizing, args);
  // This sizing pass uses a copy of args, so args stays usable for the real write.
  const int needed = os::VFormatC(nullptr, 0, fmt, sizing);
  va_end(sizing);
  if (needed < 0)
  {
    // A format error clears the string on Set but leaves it unchanged on Append.
    if (!append)
      mText.clear();
    return;
  }
  std::vector<char> buf(static_cast<size_t>(needed) + 1);
  os::VFormatC(buf.data(), buf.size(), fmt, args);
  if (append)
    Append(buf.data(), maxLen);
  else
    Set(buf.data(), maxLen);
}

void WDL_String::SetFormatted(int maxLen, const char* fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  FormatInto(maxLen, false, fmt, args);
  va_end(args);
}

void WDL_String::AppendFormatted(int maxLen, const char* fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  FormatInto(maxLen, true, fmt, args);
  va_end(args);
}

void WDL_String::SetLen(int newLen) { mText.resize(static_cast<size_t>(std::max(newLen, 0)), '\0'); }

const char* WDL_String::get_filepart() const
{
  const char* text = Get();
  return text + LastSeparator(text) + 1;
}

const char* WDL_String::get_fileext() const
{
  const char* part = get_filepart();
  // Only the file part is searched, so a dot in a folder name ("a.b/c") gives no extension.
  const char* dot = std::strrchr(part, '.');
  return dot ? dot : part + std::strlen(part);
}

bool WDL_String::remove_fileext()
{
  const char* ext = get_fileext();
  if (!*ext)
    return false;
  // "dir/x.txt" has its extension at offset 5, which leaves "dir/x".
  SetLen(static_cast<int>(ext - Get()));
  return true;
}

void WDL_String::remove_filepart(bool keepTrailingSlash)
{
  const int sep = LastSeparator(Get());
  // With no separator, the whole string is the file part and is removed.
  if (sep < 0)
    SetLen(0);
  else
    SetLen(keepTrailingSlash ? sep + 1 : sep);
}
