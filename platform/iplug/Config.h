#pragma once

#include <cstdint>

#include "platform/iplug/IPlugConstants.h"

// A four-character code as one integer, first character in the highest byte.
constexpr int32_t FourCC(const char (&code)[5])
{
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                              static_cast<uint32_t>(static_cast<unsigned char>(code[3])));
}

// The configuration a plug-in hands to its wrapper base.
struct Config
{
  int nParams = 0;
  int nPresets = 1;
  const char* channelIOStr = "2-2"; // space-separated "in-out" pairs, e.g. "1-1 2-2"
  const char* pluginName = "";
  const char* productName = "";
  const char* mfrName = "";
  int vendorVersion = 0; // major in the upper 16 bits, minor and patch 8 bits each
  int32_t uniqueID = 0;
  int32_t mfrID = 0;
  int latency = 0;
  bool plugDoesMidiIn = false;
  bool plugDoesMidiOut = false;
  bool plugDoesMPE = false;
  bool plugDoesChunks = true;
  bool plugIsInstrument = false;
  bool plugHasUI = false;
  int plugWidth = 0;
  int plugHeight = 0;
  int plugMinWidth = 0;
  int plugMaxWidth = 0;
  int plugMinHeight = 0;
  int plugMaxHeight = 0;
  bool plugHostResize = false;
  const char* bundleID = "";
};

// What the wrapper base reports to the host. Each format implements it with its own host calls; tests record it.
// Calls come from the thread that made the change (UI, host or, for latency, the audio thread).
class IPlugHostInterface
{
public:
  virtual ~IPlugHostInterface() = default;
  virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) = 0;
  virtual void BeginInformHostOfParamChange(int paramIdx) = 0;
  virtual void EndInformHostOfParamChange(int paramIdx) = 0;
  // Every parameter may have changed (VST3: each value to the host; VST2: a display refresh).
  virtual void InformHostOfAllParamChanges() = 0;
  virtual void InformHostOfLatency(int latencySamples) = 0;
  // Shows the host's context menu for a parameter, at (x, y) in editor pixels of the open editor. False when the
  // format or the host offers none. UI thread.
  virtual bool PopupHostContextMenuForParam(int paramIdx, float x, float y) { return false; }
};

// What the module entry passes to the plug-in's constructor.
struct InstanceInfo
{
  EAPI api = kAPIVST3;
  IPlugHostInterface* host = nullptr; // may be null: nothing is reported
};
