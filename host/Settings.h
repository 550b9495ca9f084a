#pragma once

// What a command sets up in the plug-in before it runs: a factory preset or preset file, parameter values and a
// reference capture, and the number parsing the command lines share.

#include <string>
#include <utility>
#include <vector>

#include "platform/formats/KorlinModuleABI.h"
#include "platform/iplug/IPlugConstants.h"

struct HostSettings
{
  std::string preset;  // a factory preset's name or index, or a .qvs file
  std::string capture; // an audio file to capture the reference spectrum from
  std::vector<std::pair<int, double>> params; // index, plain value
};

// A whole text that is a finite number.
bool ParseNumber(const std::string& text, double& value);
// A number as "%g" writes it.
std::string FormatNumber(double value);
// INDEX=VALUE: a whole index and a finite plain value, appended to params.
bool ParseParamAssignment(const std::string& text, std::vector<std::pair<int, double>>& params, std::string& error);

// The display text of a normalised value, with the unit when withLabel.
std::string Display(KorlinInstance* inst, int index, double normalized, bool withLabel);
double Normalize(const KorlinParamInfo& info, double value);
double PlainValue(const KorlinParamInfo& info, double normalized);

// Applies the preset, the parameters and the capture in that order, printing what it did, then lets the plug-in
// run its idle work once. False with a message in error when one of them fails (a value outside a parameter's
// range is refused, not clamped).
bool ApplySettings(KorlinInstance* inst, const HostSettings& settings, std::string& error);

// What every entry of the plug-in reads at most: a larger file is refused from its size alone, before it is read.
constexpr size_t kMaxStateBytes = static_cast<size_t>(kMaxHostStateBytes);

// Restores the state saved in path (a regular file of at most kMaxStateBytes), then lets the plug-in run its idle
// work once; the number of bytes read in *bytes when not null.
bool LoadStateFile(KorlinInstance* inst, const std::string& path, std::string& error, size_t* bytes = nullptr);

// Writes the plug-in's state to path, under a temporary name renamed when whole (a failed write leaves no state that
// reads as valid); the number of bytes written in *bytes when not null.
bool SaveStateFile(KorlinInstance* inst, const std::string& path, std::string& error, size_t* bytes = nullptr);
