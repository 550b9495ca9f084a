#pragma once
// The per-user data folders of the plug-in and its settings file plugin.ini.

#include <string>

#include "platform/iplug/IPlugConstants.h"
#include "platform/iplug/WDL_String.h"

class IPluginBase;

// The folder beneath the plug-in data folder that belongs to a plug-in format: "AAX", "VST3" or "VST2". The three
// modules share one build of this code, so the format comes from the instance, not from the compiler.
constexpr const char* FormatFolderName(EAPI api)
{
  return api == kAPIAAX ? "AAX" : api == kAPIVST2 ? "VST2" : "VST3";
}
inline constexpr const char* kPluginFolderName = "Korlin4";
inline constexpr const char* kPluginIniFileName = "plugin.ini";

// Mix-in of the plug-in class. The paths are computed once by the constructor and read afterwards without a lock.
class IMPlugPaths
{
public:
  // Fills both paths and creates the folders (with any missing parents). When no per-user folder is known, both
  // paths stay empty so that nothing is written elsewhere.
  void InitPluginPaths(EAPI api);
  // Creates path (and its missing parents) when it does not exist; the result is not reported.
  static void MakeFolder(const WDL_String& path);
  // The last line of plugin.ini that begins with key, '=' and a decimal integer; defaultValue when none, when
  // the file cannot be read, or when the number is out of the int range. section is not used (the file has none).
  int GetPluginIniInt(const char* section, const char* key, int defaultValue) const;

  IPluginBase* mOwner = nullptr;
  WDL_String mPluginDataPath; // UTF-8, no trailing '/'
  WDL_String mFormatDataPath;
};

// The value plugin.ini's text gives key (see GetPluginIniInt); lines are taken in pieces of at most 2047 bytes.
int ParsePluginIniInt(const std::string& text, const char* key, int defaultValue);
