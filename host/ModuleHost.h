#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/PluginBackend.h"

// A loaded module and one instance of its plug-in, created through the format's own entry points by that format's
// backend.
class ModuleHost
{
public:
  ModuleHost() = default;
  ~ModuleHost();
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  // Opens the module of format ("vst3", "aax" or "vst2") at path and creates an instance for numChannels channels.
  // False with a message in error on failure.
  // hostName is the product name the host gives the plug-in.
  bool Load(const std::string& format, const std::string& path, int numChannels, std::string& error,
            const std::string& hostName = kDefaultHostName);
  // The format's description of the plug-in, one item per line.
  std::vector<std::string> Describe() const;

  KorlinInstance* Instance() const { return mBackend ? mBackend->Instance() : nullptr; }
  const std::string& Format() const { return mFormat; }
  // What the plug-in reported to the host, in order. Any thread.
  std::vector<std::string> Events() const;
  // The format's backend, null before a successful Load.
  PluginBackend* Backend() const { return mBackend.get(); }

  static constexpr const char* kDefaultHostName = "korlin4-host";

  // The module's file for a format, beside this program's build.
  static std::string DefaultModulePath(const std::string& format);

private:
  std::string mFormat;
  std::unique_ptr<PluginBackend> mBackend;
};
