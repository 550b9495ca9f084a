#pragma once
// The about text, the version-check page and the changelog page. The plug-in has no network client: the pages on
// the maker's web host do the checking.

#include "platform/iplug/WDL_String.h"

class IGraphics;
class IPluginBase;
class IPlugProcessor;

// The maker's web host when the settings name none: a secure web server of the maker.
inline constexpr const char* kDefaultMakerWebHost = "https://www.quarvelund.example";
inline constexpr const char* kVersionCheckPath = "/productversioncheck?product=%s&version=%s";
inline constexpr const char* kChangelogPath = "/products/%s#Changelog";
inline constexpr const char* kChangelogProductKey = "korlin";
inline constexpr const char* kUpdateProductName = "Korlin4";
inline constexpr const char* kAboutVersion = "4.4.12";
inline constexpr const char* kBuildDate = "Jan 12 2025";
inline constexpr int kMaxURLLength = 1024;

// What the about text shows; the plug-in fills it from the framework's current values.
struct AboutInfo
{
  const char* mfrName = "";
  const char* pluginName = "";
  const char* version = kAboutVersion;
  const char* buildDate = kBuildDate;
  const char* buildTime = "";
  const char* format = "";   // "AAX", "VST3" or "VST2"
  const char* arch = "x64";
  int hostId = -1;
  int inputsConnected = 0;
  int outputsConnected = 0;
  int inputChannels = 0;
  int outputChannels = 0;
  int latencySamples = 0;
  double sampleRate = 0.0; // 0 (or not finite) before the host announced a rate: the delay shows 0.0 ms
  int blockSize = 0;
};

// The build time of a format's module: each module is its own build.
const char* GetModuleBuildTime(const char* format);
// The values of a plug-in instance as the framework holds them now. UI thread.
AboutInfo GatherAboutInfo(const IPluginBase& plug, const IPlugProcessor& processor);
// The about text, lines joined with "\n", ending in the trademark lines. Any thread.
void BuildAboutText(const AboutInfo& info, WDL_String& out);
// Shows the about text at once in a box titled "About" with an OK button; nothing without an editor. UI thread.
void ShowAboutBox(IGraphics* ui, const AboutInfo& info);

// webHost when it is a secure web address (https:// and a host name, no spaces or quotes), else the default.
const char* MakerWebHostOrDefault(const char* webHost);
// The version-check and changelog addresses on webHost (checked as above); at most kMaxURLLength bytes.
void MakeVersionCheckURLFormat(const char* webHost, WDL_String& out);
void MakeChangelogURL(const char* webHost, WDL_String& out);
// Substitutes product and version for the first two "%s" of urlFormat, percent-encoded; every other character of
// urlFormat is copied as it is (urlFormat is never used as a printf format). A product ending in "nogpu" loses that
// suffix; product is cut at 255 bytes, the result at kMaxURLLength bytes.
void FormatUpdateURL(const char* product, const char* version, const char* urlFormat, WDL_String& out);
// Opens the version-check page through the editor and releases its mouse capture. Returns false: no update is known
// to be available. UI thread.
bool CheckForUpdate(IGraphics* ui, const char* product, const char* version, const char* urlFormat);
