/*
 * Collects a plug-in instance's names, format, host and audio settings into an AboutInfo, turns it
 * into the about text and shows that text in the editor's message box. It also builds the
 * version-check and changelog addresses. MakerWebHostOrDefault screens the configured web host,
 * WebHostBase trims its trailing slashes, and Substitute percent-encodes each value it puts in
 * place of a "%s" marker. MakeVersionCheckURLFormat leaves its two markers open, so its result is
 * the urlFormat that FormatUpdateURL and CheckForUpdate later fill.
 */
#include "services/AboutBox.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IPlugProcessor.h"
#include "platform/iplug/IPluginBase.h"
#include "services/HostId.h"

const char* GetModuleBuildTime(const char* format)
{
  // A null format is treated like an unknown one: any name other than the three listed gives an
  // empty time.
  const std::string_view f = format ? format : "";
  if (f == "AAX")
    return "10:02:17";
  if (f == "VST3")
    return "10:02:04";
  if (f == "VST2")
    return "10:01:53";
  return "";
}

AboutInfo GatherAboutInfo(const IPluginBase& plug, const IPlugProcessor& processor)
{
  // version, buildDate and arch are not set here and keep the AboutInfo defaults.
  AboutInfo info;
  info.mfrName = plug.GetMfrName();
  info.pluginName = plug.GetPluginName();
  info.format = plug.GetAPIName();
  info.buildTime = GetModuleBuildTime(info.format);
  info.hostId = plug.GetHost();
  info.inputsConnected = processor.NChannelsConnected(kInput);
  info.outputsConnected = processor.NChannelsConnected(kOutput);
  info.inputChannels = processor.NInChannels();
  info.outputChannels = processor.NOutChannels();
  info.latencySamples = processor.GetLatency();
  info.sampleRate = processor.GetSampleRate();
  info.blockSize = processor.GetBlockSize();
  return info;
}

void BuildAboutText(const AboutInfo& info, WDL_String& out)
{
  // Names are appended as data; only numbers go through a format.
  auto line = [&out](const char* label, const char* value) {
    out.Append(label);
    out.Append(value ? value : "");
    out.Append("\n");
  };
  // Clears out first, so calling again with the same string replaces the text rather than adding
  // to it.
  out.Set("");
  line("Manufacturer: ", info.mfrName);
  line("Plugin name: ", info.pluginName);
  line("Version: ", info.version);
  line("Build date: ", info.buildDate);
  line("Build time: ", info.buildTime);
  out.Append("\n");
  out.Append("Format: ");
  out.Append(info.format ? info.format : "");
  out.Append(" ");
  out.Append(info.arch ? info.arch : "");
  out.Append(" (INTEL, NANOVG, OPENGL)\n");
  line("Host: ", GetHostDisplayName(info.hostId));
  out.AppendFormatted(128, "Channels: %d-%d (%d-%d)\n", info.inputsConnected, info.outputsConnected,
                      info.inputChannels, info.outputChannels);
  // Before the host announced a rate there is no time to show.
  const bool rateKnown = std::isfinite(info.sampleRate) && info.sampleRate > 0.0;
  // Example: 64 samples at 48000 Hz give 64 * 1000 / 48000 = 1.33 ms, shown as 1.3 ms. A zero,
  // negative or NaN rate gives 0.0 ms and no division.
  const double latencyMs = rateKnown ? info.latencySamples * 1000.0 / info.sampleRate : 0.0;
  out.AppendFormatted(128, "Plugin delay: %d smp (%.1lf ms)\n", info.latencySamples, latencyMs);
  out.AppendFormatted(128, "Sample Rate: %.2lf Hz\n", rateKnown ? info.sampleRate : 0.0);
  out.AppendFormatted(128, "Block Size: %d smp\n", info.blockSize);
  out.Append("\n");
  out.Append("Trademarks:\n");
  out.Append("VST/VST3: Steinberg Media Technologies GmbH\n");
  out.Append("AAX: Avid Technology Inc.\n");
  out.Append("AU: Apple Inc.\n");
}

void ShowAboutBox(IGraphics* ui, const AboutInfo& info)
{
  // Without an editor nothing is built or shown.
  if (!ui)
    return;
  WDL_String text;
  BuildAboutText(info, text);
  ui->ShowMessageBox(text.Get(), "About", kMB_OK);
}

const char* MakerWebHostOrDefault(const char* webHost)
{
  constexpr std::string_view kScheme = "https://";
  const std::string_view host = webHost ? webHost : "";
  if (host.size() <= kScheme.size() || host.size() > 256 || host.substr(0, kScheme.size()) != kScheme)
    return kDefaultMakerWebHost;
  for (const char c : host.substr(kScheme.size()))
  {
    const auto u = static_cast<unsigned char>(c);
    // Control bytes, space, non-ASCII bytes, quotes, angle brackets and backslash fall back to the
    // default, as do the characters that start an escape, a query or a fragment. '/' and ':' pass,
    // so a port or path may follow the host name.
    if (u <= 0x20 || u >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '%' ||
        c == '?' || c == '#')
      return kDefaultMakerWebHost;
  }
  // Returns the caller's own pointer, so the result lives only as long as webHost.
  return webHost;
}

namespace
{
// The web host without a trailing '/'.
std::string WebHostBase(const char* webHost)
{
  std::string base = MakerWebHostOrDefault(webHost);
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  return base;
}

void AppendPercentEncoded(std::string& out, std::string_view text)
{
  static const char kHex[] = "0123456789ABCDEF";
  for (const char c : text)
  {
    const auto u = static_cast<unsigned char>(c);
    // Only letters, digits, '-', '.', '_' and '~' pass; a space becomes "%20" and '/' becomes
    // "%2F", so a value cannot add path segments or query parameters.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~')
      out += c;
    else
    {
      out += '%';
      // The unsigned copy keeps bytes above 0x7F in 0..255, so both nibble indices stay within
      // kHex.
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
}

// Copies pattern, putting the values in place of its first "%s" markers.
std::string Substitute(std::string_view pattern, std::initializer_list<std::string_view> values)
{
  std::string out;
  auto next = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i)
  {
    // Markers beyond the number of values are copied as they are: with one value, "a%sb%s" becomes
    // "a", the value, then "b%s".
    if (next != values.end() && pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's')
    {
      AppendPercentEncoded(out, *next++);
      ++i;
    }
    else
      out += pattern[i];
  }
  if (out.size() > static_cast<size_t>(kMaxURLLength))
    out.resize(static_cast<size_t>(kMaxURLLength));
  return out;
}
} // namespace

void MakeVersionCheckURLFormat(const char* webHost, WDL_String& out)
{
  // The markers stay unfilled, and the length argument caps the copy at kMaxURLLength.
  out.Set((WebHostBase(webHost) + kVersionCheckPath).c_str(), kMaxURLLength);
}

void MakeChangelogURL(const char* webHost, WDL_String& out)
{
  out.Set(Substitute(WebHostBase(webHost) + kChangelogPath, {kChangelogProductKey}).c_str());
}

void FormatUpdateURL(const char* product, const char* version, const char* urlFormat, WDL_String& out)
{
  std::string name(product ? product : "");
  if (name.size() > 255)
    name.resize(255);
  constexpr std::string_view kNoGpu = "nogpu";
  // Trimming happens first, and the test is case-sensitive: "Xnogpu" becomes "X", but "XNOGPU"
  // stays.
  if (name.size() >= kNoGpu.size() && std::string_view(name).substr(name.size() - kNoGpu.size()) == kNoGpu)
    name.resize(name.size() - kNoGpu.size());
  // The product fills the first marker and the version the second; a null format gives an empty
  // address.
  out.Set(Substitute(urlFormat ? urlFormat : "", {name, version ? version : ""}).c_str());
}

bool CheckForUpdate(IGraphics* ui, const char* product, const char* version, const char* urlFormat)
{
  if (!ui)
    return false;
  WDL_String url;
  FormatUpdateURL(product, version, urlFormat, url);
  ui->OpenURL(url.Get());
  // Both paths return false, so the result never signals an available update.
  ui->ReleaseMouseCapture();
  return false;
}
