#pragma once
// Parameters to and from the XML parameter document that host state, preset records and .qvs preset files carry,
// and kPresetParams, the 86 parameters that presets hold.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/XMLLimits.h"

class IByteChunk;
class IPluginBase;

// One row of kPresetParams. kind: 2 or 3 for a value printed as an integer, 4 for a double.
struct PresetParamEntry
{
  const char* enumName;
  int32_t paramIdx;
  int32_t kind;
  const char* valueFormat;
};

constexpr int kNumPresetParams = 86;
// The oversampling mode, the filter mode and every band's Active, Type, ChMode, Slope, Gain, Freq and Q; the row
// after the last has paramIdx -1 and null pointers.
extern const PresetParamEntry kPresetParams[kNumPresetParams + 1];

// True when paramIdx is listed in table (up to its row with index -1).
bool IsInPresetTable(const PresetParamEntry* table, int paramIdx) noexcept;

// The values an XML parameter document holds, read and checked but not yet applied.
struct XMLParamValues
{
  std::string presetName;
  std::vector<double> values; // one per parameter of the plug-in
  std::vector<char> present;  // 1 where the document set that parameter
};

// Mix-in without data: the XML parameter document of a plug-in. Numbers are written so that they read back exactly
// and are read in the C locale whatever the process locale. Callers say which thread; nothing here locks.
class IXMLParameters
{
public:
  // The document from the current values, named after the first preset slot, appended with IByteChunk::PutStr.
  static bool SerializeParams2XMLString(const IPluginBase& plug, IByteChunk& chunk);
  // The same with values[i] (one per parameter) as the value of parameter i.
  static bool SerializePresetParams2XMLString(const IPluginBase& plug, const double* values, IByteChunk& chunk,
                                              const char* presetName);
  // The printed document; empty on failure.
  static std::string MakeXMLString(const IPluginBase& plug, const double* values, const char* presetName);

  // Parses and checks a document: size, nesting and attribute limits, vendor and plug-in name (alsoAcceptedName,
  // when not null, is taken as well), every element of the parameter list a Param, every value finite; the preset
  // name is read as UTF-8 when valid, else as Windows-1252. partial keeps only the parameters listed in table.
  // Nothing is applied. False on any fault, with a few words for the user on what it is in *reason when reason is
  // not null. Any thread (it reads only the parameters' names, which never change).
  static bool ParseXMLString(const IPluginBase& plug, const char* text, size_t length, bool partial,
                             const PresetParamEntry* table, XMLParamValues& out, const char* alsoAcceptedName = nullptr,
                             std::string* reason = nullptr);
  // Sets every present value, names the first preset slot, then notifies every parameter once (OnParamReset with
  // kPresetRecall).
  static void ApplyParams(IPluginBase& plug, const XMLParamValues& parsed);

  // Reads the length-prefixed document at pos and applies it; the position after the text, or 0 (nothing applied).
  static int UnSerializeXMLString2Params(IPluginBase& plug, const IByteChunk& chunk, int pos, bool partial,
                                         const PresetParamEntry* table);
};

// The value as a plain decimal in the C locale that reads back exactly: "%f" (six decimals) when that does,
// otherwise as many digits as it takes.
std::string FormatParamValue(double value);
// A decimal number in the C locale, surrounding white space allowed; false for anything else or a non-finite value.
bool ParseParamValue(const char* text, double& value);
