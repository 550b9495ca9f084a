#pragma once
// .qvs preset files: the XML parameter document in a file, default.qvs per plug-in format folder, and the preset
// records the user-preset list is built from. Preset names are written in Windows-1252 and read as UTF-8 when they
// are valid UTF-8, otherwise as Windows-1252; in memory they are UTF-8.
// UI thread (and the constructor for the default preset).

#include <string>
#include <vector>

#include "services/XMLParameters.h"

struct IPreset;

// The older product name whose preset files are accepted as well.
inline constexpr const char* kAcceptedOldPluginName = "Korlin3";
inline constexpr const char* kPresetFileExtension = ".qvs";
inline constexpr const char* kDefaultPresetFileName = "default.qvs";
// A preset record built from a file gives a parameter whose file value is exactly this its default, as if the
// file did not list it.
inline constexpr double kAbsentValueMarker = 9.999e-8;
// Size of each SplitPath output, terminator included.
constexpr int kSplitPathMax = 260;

class IXMLPreset
{
public:
  // Writes every parameter's current value, through a temporary file renamed into place; false when any write,
  // the close or the rename fails, with the reason in plain words in *reason when reason is not null.
  static bool SavePresetXML(const IPluginBase& plug, const char* path, const char* presetName,
                            std::string* reason = nullptr);
  // SavePresetXML to folder/default.qvs named "Init".
  static bool SaveDefaultPresetXML(const IPluginBase& plug, const char* folder, std::string* reason = nullptr);

  // Reads and checks a preset file (size, nesting, vendor, "Korlin4" or "Korlin3", every element a Param, every
  // value finite) into out, with the preset name converted to UTF-8. A UTF-8 byte-order mark at the start is
  // skipped, as TinyXML skips it where it detects the encoding itself. Nothing is applied. False on any fault, with
  // a few words for the user on what it is in *reason when reason is not null. Any thread (it reads only the
  // parameters' names and defaults, which never change).
  static bool ReadPresetFile(const IPluginBase& plug, const char* path, bool partial, XMLParamValues& out,
                             std::string* reason = nullptr);
  // The values of the preset record a file makes (as MakePresetFromXMLFile makes it): the file's values (only the
  // preset parameters when partial), the parameter's default where the file has none or kAbsentValueMarker. False,
  // values untouched, when the file does not read (the reason in *reason). Any thread, as ReadPresetFile.
  static bool ReadPresetRecordValues(const IPluginBase& plug, const char* path, bool partial,
                                     std::vector<double>& values, std::string& presetName,
                                     std::string* reason = nullptr);

  // Loads a preset file. validateOnly: only checks it. Otherwise, when it reads, the parameters presets carry take
  // their defaults and the file's values are laid over them, all at once: as the current preset with every
  // parameter notified once and the host told (asPresetRecord false), or into the current preset slot without
  // notification (asPresetRecord true). A file that fails changes nothing, and *reason (when not null) says why.
  // outPresetName gets the name (UTF-8).
  static bool LoadPresetXML(IPluginBase& plug, const char* path, std::string& outPresetName, bool asPresetRecord,
                            bool validateOnly, std::string* reason = nullptr);
  // LoadPresetXML of folder/default.qvs as a preset record.
  static bool LoadDefaultPresetXML(IPluginBase& plug, const char* folder);
  // Reads a preset file into values (one per parameter) without touching the parameters: the preset parameters
  // take their defaults, then the file's values (only the preset parameters when partial). values is untouched on
  // failure.
  static bool LoadPresetXML2ParamArray(const IPluginBase& plug, const char* path, double* values,
                                       std::string& outPresetName, bool partial);
  // Fills preset with the preset record of a file; parameters the file lacks (all of them when it cannot be read)
  // take their defaults, as do those whose value is kAbsentValueMarker.
  static bool MakePresetFromXMLFile(const IPluginBase& plug, IPreset* preset, const char* path, bool partial);

  static bool IsAcceptedPluginName(const IPluginBase& plug, const char* name);
  // The first parameter whose name equals name exactly; -1 when none.
  static int GetParamIdxFromName(const IPluginBase& plug, const char* name);
};

// Splits a path at its last '/' or '\' and its last dot after that: dir keeps the separator, ext keeps the dot.
// Each output is optional (null skips it) and holds at most kSplitPathMax - 1 bytes.
void SplitPath(const char* path, char* dir, char* name, char* ext);
// folder + '/' + file, without doubling a separator folder already ends with.
std::string JoinPath(const std::string& folder, const char* file);
