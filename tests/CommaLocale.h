#pragma once
// The process's locale set, for a scope, to one whose decimal separator is a comma, as a host may set it before it
// loads a plug-in (de_DE.UTF-8, which scripts/setup-debian.sh makes); the locale before is set back at the end. Where
// no such locale is installed the scope runs in the locale it had, and Active() says so.

#include <clocale>
#include <string>

class CommaLocale
{
public:
  CommaLocale() : mBefore(std::setlocale(LC_ALL, nullptr))
  {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
      if (std::setlocale(LC_ALL, name) && std::string(std::localeconv()->decimal_point) == ",")
      {
        mActive = true;
        return;
      }
    std::setlocale(LC_ALL, mBefore.c_str());
  }
  ~CommaLocale() { std::setlocale(LC_ALL, mBefore.c_str()); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
  bool Active() const { return mActive; }

private:
  std::string mBefore;
  bool mActive = false;
};
