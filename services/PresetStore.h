#pragma once
// The plug-in's own presets: the factory presets built at construction from a typed table, the user presets found
// in the data folder, and the "Init" record. Factory presets and "Init" hold a preset record (the state container
// without reference); a user preset holds the values its record is made of when it is chosen, a twelfth of the
// memory, which counts with thousands of files.

#include <array>
#include <atomic>

#include "platform/iplug/IPreset.h"
#include "platform/iplug/WDL_PtrList.h"
#include "services/Parameters.h"
#include "services/UserPresets.h"
#include "services/XMLParameters.h"

class IPluginBase;

// One band of a factory preset. gainDb, freqHz and q are the band's Gain, Freq and Q; freqHz < 0 stands for the
// band's default frequency.
struct FactoryBand
{
  bool active = false;
  EBandType type = kBandPeakA;
  EChannelMode chMode = kChannelAll;
  int slope = 0; // index: (dB / 6) - 1
  double gainDb = 0.0;
  double freqHz = -1.0;
  double q = 1.0;
};

struct FactoryPreset
{
  const char* name;
  EFilterMode filterMode;
  std::array<FactoryBand, kNumBands> bands;
};

constexpr int kNumNamedFactoryPresets = 15;
constexpr int kNumFactoryPresets = kNumNamedFactoryPresets + 1; // with "Init" first
// The fifteen named factory presets in menu order.
extern const std::array<FactoryPreset, kNumNamedFactoryPresets> kFactoryPresets;

class PresetStore
{
public:
  PresetStore() = default;
  PresetStore(const PresetStore&) = delete;
  PresetStore& operator=(const PresetStore&) = delete;

  // Builds "Init" (into mInitPreset and as the first factory preset) and the fifteen named presets from the
  // parameters' defaults; copies "Init" into the framework's slot 0. Once, at construction, after the parameters
  // are defined. Returns kNumFactoryPresets.
  int MakeFactoryPresets(IPluginBase& plug);
  // The record of a preset that sets the parameter values of preset (all others at their defaults).
  static bool FillPresetFromTable(const IPluginBase& plug, const FactoryPreset* preset, const char* name,
                                  IPreset& target);
  // Copies a record into the framework's preset slot; false when the slot does not exist.
  static bool CopyPresetToSlot(IPluginBase& plug, const IPreset* source, int slot);
  // Applies factory preset idx (0 is "Init"): only the parameters presets carry change, all at once, each notified
  // once. False (nothing changed) when idx is out of range or the record does not read. UI thread.
  bool LoadFactoryPreset(IPluginBase& plug, int idx);

  // Starts bringing the user list up to date with folder (UserPresetCache::Refresh): a preset for every regular file
  // whose name holds ".qvs" and that reads as a preset file, in the order of the folder's sorted listing (locale
  // collation); files that fail the check are kept apart with their reasons, and a folder that cannot be read says
  // why. Only what changed since the last look is read, all of it on the list's own thread, and the list fills
  // meanwhile: nothing here touches the disk. Returns the number of user presets listed now. UI thread.
  int RescanUserPresets(const IPluginBase& plug, const char* folder);

  int NFactoryPresets() const { return mFactoryPresets.GetSize(); }
  const char* GetFactoryPresetName(int idx) const;

  WDL_PtrList_DeleteOnDestroy<IPreset> mFactoryPresets;
  UserPresetCache mUserPresets;
  IPreset mInitPreset;
  bool mNamedPresetsEnabled = true;
  // Set by the preset menu while it recalls a factory preset: the state reader then applies only mPresetParams.
  std::atomic<bool> mFactoryPresetActive{false};
  const PresetParamEntry* mPresetParams = kPresetParams;
};
