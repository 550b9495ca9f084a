#include "services/IMPlugPaths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/os/Paths.h"

namespace
{
// plugin.ini holds a few short lines; a larger file is not a settings file.
constexpr size_t kMaxIniBytes = 64 * 1024;
// Lines are taken in pieces of this many bytes at most, as a 2048-byte line buffer would.
constexpr size_t kIniPieceBytes = 2047;

// key '=' then optional white space and a decimal integer (anything may follow it); false when the piece does not
// match or the number does not fit an int.
bool MatchIniPiece(const std::string& piece, const char* key, int& value)
{
  const size_t keyLength = std::strlen(key);
  if (keyLength == 0 || piece.size() <= keyLength || piece.compare(0, keyLength, key) != 0 || piece[keyLength] != '=')
    return false;
  const char* start = piece.c_str() + keyLength + 1;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(start, &end, 10);
  if (end == start || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
    return false;
  value = static_cast<int>(parsed);
  return true;
}

} // namespace

int ParsePluginIniInt(const std::string& text, const char* key, int defaultValue)
{
  int result = defaultValue;
  if (!key)
    return result;
  size_t pos = 0;
  while (pos < text.size())
  {
    const size_t lineEnd = text.find('\n', pos);
    const size_t available = (lineEnd == std::string::npos ? text.size() : lineEnd + 1) - pos;
    const size_t length = available < kIniPieceBytes ? available : kIniPieceBytes;
    int value = 0;
    if (MatchIniPiece(text.substr(pos, length), key, value))
      result = value;
    pos += length;
  }
  return result;
}

void IMPlugPaths::InitPluginPaths(EAPI api)
{
  mPluginDataPath.Set("");
  mFormatDataPath.Set("");
  const std::string base = os::GetLocalAppDataPath();
  if (base.empty())
    return;
  mPluginDataPath.Set(base.c_str());
  mPluginDataPath.Append("/");
  mPluginDataPath.Append(kPluginFolderName);
  MakeFolder(mPluginDataPath);
  mFormatDataPath.Set(mPluginDataPath.Get());
  mFormatDataPath.Append("/");
  mFormatDataPath.Append(FormatFolderName(api));
  MakeFolder(mFormatDataPath);
}

void IMPlugPaths::MakeFolder(const WDL_String& path)
{
  if (!path.IsEmpty() && !os::FolderExists(path.Get()))
    os::CreateFolders(path.Get());
}

int IMPlugPaths::GetPluginIniInt(const char* /*section*/, const char* key, int defaultValue) const
{
  if (mPluginDataPath.IsEmpty())
    return defaultValue;
  const std::string path = std::string(mPluginDataPath.Get()) + "/" + kPluginIniFileName;
  std::string text;
  if (!os::ReadRegularFile(path.c_str(), kMaxIniBytes, text))
    return defaultValue;
  return ParsePluginIniInt(text, key, defaultValue);
}
