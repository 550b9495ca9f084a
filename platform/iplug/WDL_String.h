#pragma once

#include <cstdarg>
#include <cstring>
#include <string>

// A growable, always NUL-terminated UTF-8 string with the file-name helpers the plug-in uses.
class WDL_String
{
public:
  WDL_String() = default;
  WDL_String(const char* text) { Set(text); }
  WDL_String(const char* text, int maxLen) { Set(text, maxLen); }

  // Copies at most maxLen bytes of text (all of it when maxLen <= 0); null sets the empty string.
  void Set(const char* text, int maxLen = 0);
  void Append(const char* text, int maxLen = 0);
  // Inserts text before byte position pos (clamped to the length).
  void Insert(const char* text, int pos, int maxLen = 0);
  // Removes up to len bytes from byte position pos.
  void DeleteSub(int pos, int len);
  // printf-style, numbers as the C locale writes them whatever the locale (os::FormatC); the result is cut at maxLen
  // bytes when maxLen > 0.
  void SetFormatted(int maxLen, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  void AppendFormatted(int maxLen, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  // Truncates to newLen bytes (or pads with NULs when longer).
  void SetLen(int newLen);

  const char* Get() const { return mText.c_str(); }
  char* Get() { return mText.data(); }
  int GetLength() const { return static_cast<int>(std::strlen(mText.c_str())); }
  bool IsEmpty() const { return mText.empty() || mText[0] == '\0'; }

  // The part after the last '/' or '\'.
  const char* get_filepart() const;
  // The extension including its '.', or "" when the last path component has none.
  const char* get_fileext() const;
  // Removes the extension; returns true when there was one.
  bool remove_fileext();
  // Removes the last path component; keepTrailingSlash keeps the separator. Returns the removed part.
  void remove_filepart(bool keepTrailingSlash = false);

  bool operator==(const WDL_String& rhs) const { return std::strcmp(Get(), rhs.Get()) == 0; }

private:
  void FormatInto(int maxLen, bool append, const char* fmt, va_list args);
  std::string mText;
};
