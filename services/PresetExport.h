#pragma once
// The developer export: the preset parameters' current values as source text in the form the factory presets are
// declared in, written to preset.txt in the plug-in data folder, ready to paste into the factory list. UI thread.

#include <string>

#include "services/XMLParameters.h"

class WDL_String;

inline constexpr const char* kPresetTextFileName = "preset.txt";

// The fragment for the rows of table (up to its row with a null enumName): integers for kinds 2 and 3 (truncated
// toward zero), fixed decimals for kind 4 as the row's format asks, always with a '.' whatever the locale. Rows of
// another kind are left out, and the count and separators follow the rows written, so the text stays valid.
std::string MakePresetText(const IPluginBase& plug, const PresetParamEntry* table);
// Replaces folder/preset.txt with the fragment through a temporary file; false when the folder is empty or the
// write fails, with the reason in plain words in *reason when reason is not null.
bool ExportPresetText(const IPluginBase& plug, const PresetParamEntry* table, const WDL_String& folder,
                      std::string* reason = nullptr);
