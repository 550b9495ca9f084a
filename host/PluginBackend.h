#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/formats/KorlinModuleABI.h"

// What the plug-in reported to the host, in order. A plug-in reports from threads of its own as well (its idle thread
// sends a latency change while no call of ours runs): both calls may come from any thread.
class HostEventLog
{
public:
  void Add(std::string line)
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mLines.push_back(std::move(line));
  }
  std::vector<std::string> Lines() const
  {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
  }

private:
  mutable std::mutex mMutex;
  std::vector<std::string> mLines;
};

class VST3EditorHost;

// One format's host side: opens a module through the format's own entry points, creates one instance and offers it
// to the host's commands as an instance table (KorlinInstance). The AAX backend hands out the module's own table;
// the VST3 and VST2 backends fill the table with calls through the formats' real interfaces.
class PluginBackend
{
public:
  virtual ~PluginBackend() = default;
  // False with a message in error on failure. hostName is the product name the host gives the plug-in.
  virtual bool Load(const std::string& path, int numChannels, const std::string& hostName, std::string& error) = 0;
  // The format's description of the plug-in, one item per line.
  virtual std::vector<std::string> Describe() const = 0;
  virtual KorlinInstance* Instance() = 0;
  // What the plug-in reported to the host, in order: edits and their gestures, re-read requests, latency. Any thread.
  virtual std::vector<std::string> Events() const = 0;
  // The window a VST3 editor opens in, to drive it step by step; null for the other formats.
  virtual VST3EditorHost* EditorHost() { return nullptr; }
};

// Backends by format name ("vst3", "vst2", "aax"); null for a format without one.
std::unique_ptr<PluginBackend> MakeVST3Backend();
std::unique_ptr<PluginBackend> MakeVST2Backend();
std::unique_ptr<PluginBackend> MakeCInterfaceBackend(const std::string& format);
