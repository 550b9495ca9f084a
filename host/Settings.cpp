/*
 * Turns command-line text into numbers and parameter assignments, and converts between a
 * parameter's plain value and the normalized value the instance takes. It drives an instance
 * through a preset, then parameter settings, then a reference capture, in that order. State moves
 * between a file and the instance as one byte block: read whole from a regular file with a size
 * bound, or written under a temporary name and renamed.
 */
#include "host/Settings.h"

#include "host/HostFiles.h"
#include "platform/os/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

bool ParseNumber(const std::string& text, double& value)
{
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // Empty text and trailing characters fail, as do infinity and NaN; strtod skips leading spaces,
  // so " 3" parses.
  return !text.empty() && end && *end == '\0' && std::isfinite(value);
}

std::string FormatNumber(double value)
{
  char text[32];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

bool ParseParamAssignment(const std::string& text, std::vector<std::pair<int, double>>& params, std::string& error)
{
  const size_t eq = text.find('=');
  double index = 0.0, number = 0.0;
  // The index is parsed as a number, so "3.0=1" gives index 3 while "3.5=1" fails; splitting at
  // the first '=' makes "2=3=4" fail on its value. The value's range is checked later, against the
  // parameter.
  if (eq == std::string::npos || !ParseNumber(text.substr(0, eq), index) || !ParseNumber(text.substr(eq + 1), number) ||
      index != std::floor(index) || index < 0 || index > 100000)
  {
    error = "--param wants INDEX=VALUE, got " + text;
    return false;
  }
  params.emplace_back(static_cast<int>(index), number);
  return true;
}

std::string Display(KorlinInstance* inst, int index, double normalized, bool withLabel)
{
  char text[128] = {};
  inst->getParamDisplay(inst, index, normalized, withLabel ? 1 : 0, text, sizeof(text));
  return text;
}

double Normalize(const KorlinParamInfo& info, double value)
{
  // Clamping first keeps the result within 0 .. 1. Exponential example: min 20, max 20000, value
  // 632.46 gives log(31.62)/log(1000) = 0.5; linear example: min -10, max 10, value 0 gives 0.5.
  value = std::clamp(value, info.minValue, info.maxValue);
  if (info.maxValue <= info.minValue)
    return 0.0;
  if (info.exponential && info.minValue > 0.0)
    return std::log(value / info.minValue) / std::log(info.maxValue / info.minValue);
  return (value - info.minValue) / (info.maxValue - info.minValue);
}

double PlainValue(const KorlinParamInfo& info, double normalized)
{
  // The inverse of Normalize, without a clamp; the exponential form applies only when minValue is
  // positive, as in Normalize, so 0.5 maps back to 632.46 in the example there.
  if (info.exponential && info.minValue > 0.0)
    return info.minValue * std::pow(info.maxValue / info.minValue, normalized);
  return info.minValue + normalized * (info.maxValue - info.minValue);
}

bool ApplySettings(KorlinInstance* inst, const HostSettings& o, std::string& error)
{
  // Only a name longer than four characters that ends in .qvs counts as a file, so ".qvs" alone is
  // looked up as a factory preset name.
  const bool presetFile = o.preset.size() > 4 && o.preset.compare(o.preset.size() - 4, 4, ".qvs") == 0;
  if (presetFile)
  {
    char reason[512] = {};
    if (!inst->loadPresetFile(inst, o.preset.c_str(), reason, sizeof(reason)))
    {
      error =
          "the plug-in could not load the preset file " + o.preset + ": " + (reason[0] ? reason : "no reason given");
      return false;
    }
    std::printf("preset file: %s\n", o.preset.c_str());
  }
  else if (!o.preset.empty())
  {
    const int count = inst->getPresetCount(inst);
    int found = -1;
    double number = 0.0;
    for (int i = 0; i < count && found < 0; ++i)
    {
      char name[256] = {};
      if (inst->getPresetName(inst, i, name, sizeof(name)) && o.preset == name)
        found = i;
    }
    // A name match is tried first, so a preset named "3" wins over index 3.
    if (found < 0 && ParseNumber(o.preset, number) && number == std::floor(number) && number >= 0 && number < count)
      found = static_cast<int>(number);
    if (found < 0)
    {
      error = count == 0 ? "the plug-in offers no factory presets" : "no factory preset \"" + o.preset + "\"";
      return false;
    }
    if (!inst->loadPreset(inst, found))
    {
      error = "the plug-in could not load preset " + o.preset;
      return false;
    }
    char name[256] = {};
    inst->getPresetName(inst, found, name, sizeof(name));
    std::printf("preset: %d \"%s\"\n", found, name);
  }
  for (const auto& [index, value] : o.params)
  {
    KorlinParamInfo info{};
    if (!inst->getParamInfo(inst, index, &info))
    {
      error = "no parameter " + std::to_string(index);
      return false;
    }
    // Out-of-range values are refused rather than clamped, so Normalize's clamp never changes a
    // value set here.
    if (value < info.minValue || value > info.maxValue)
    {
      char range[96];
      std::snprintf(range, sizeof(range), "%g .. %g", info.minValue, info.maxValue);
      error = "--param " + std::to_string(index) + ": \"" + info.name + "\" takes " + range + ", not " +
              FormatNumber(value);
      return false;
    }
    inst->setParam(inst, index, Normalize(info, value));
    // Reads the value back, so the printed text shows what the plug-in kept.
    std::printf("parameter %d \"%s\" = %s\n", index, info.name,
                Display(inst, index, inst->getParam(inst, index), true).c_str());
  }
  if (!o.capture.empty())
  {
    char message[256] = {};
    const bool captured = inst->captureReference(inst, o.capture.c_str(), message, sizeof(message));
    std::printf("reference capture from %s: %s\n", o.capture.c_str(), message);
    if (!captured)
    {
      error = "the reference could not be captured from " + o.capture;
      return false;
    }
  }
  inst->idle(inst);
  return true;
}

bool LoadStateFile(KorlinInstance* inst, const std::string& path, std::string& error, size_t* bytesRead)
{
  // Only a regular file, and its size checked before it is read: a folder, FIFO or device is refused at once.
  std::vector<char> bytes;
  if (!ReadRegularFile(path, kMaxStateBytes, bytes, error))
    return false;
  if (!inst->setState(inst, bytes.data(), static_cast<int32_t>(bytes.size())))
  {
    error = "the plug-in rejected the state in " + path;
    return false;
  }
  inst->idle(inst);
  if (bytesRead)
    *bytesRead = bytes.size();
  return true;
}

bool SaveStateFile(KorlinInstance* inst, const std::string& path, std::string& error, size_t* bytesWritten)
{
  void* data = nullptr;
  int32_t size = 0;
  if (!inst->getState(inst, &data, &size))
  {
    error = "the plug-in could not write its state";
    return false;
  }
  // Under a temporary name, renamed when whole: a failed write leaves no state that reads as valid.
  const bool written = os::WriteFileAtomically(path.c_str(), data, static_cast<size_t>(size), &error);
  // The buffer is freed after the write, whether or not the write succeeded.
  inst->freeBuffer(data);
  if (written && bytesWritten) *bytesWritten = static_cast<size_t>(size);
  return written;
}
