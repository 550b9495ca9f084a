/*
 * Turns the preset parameters' current values into a source fragment and writes it to preset.txt.
 * MakePresetText first filters the table down to the rows that will be written, so the count and
 * the trailing commas come from that filtered list and never from the table's length.
 * FormatRowValue renders each value with std::to_chars, whose output does not depend on the
 * locale. ExportPresetText joins the folder with the file name and hands the finished text to an
 * atomic write.
 */
#include "services/PresetExport.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/iplug/IPluginBase.h"
#include "platform/iplug/WDL_String.h"
#include "platform/os/AtomicFile.h"
#include "services/XMLPreset.h"

namespace
{
constexpr const char* kRowIndent = "\t\t\t\t\t\t\t";

bool IsWrittenKind(int kind) { return kind == 2 || kind == 3 || kind == 4; }

// The digits after the '.' of a "%.Nlf" format; 6 (printf's default) when it names none.
int FormatPrecision(const char* format)
{
  // Only the single character after the first '.' is read, so "%.2lf" yields 2 and 3.14159 is then
  // written as "3.14".
  const char* dot = format ? std::strchr(format, '.') : nullptr;
  if (!dot || dot[1] < '0' || dot[1] > '9')
    return 6;
  return dot[1] - '0';
}

std::string FormatRowValue(const PresetParamEntry& row, double value)
{
  // Kinds 2 and 3 take the integer branch: -2.7 is truncated to -2, and NaN or infinity is written
  // as 0.
  char buf[400];
  std::to_chars_result result{};
  if (row.kind == 4)
  {
    result = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, FormatPrecision(row.valueFormat));
  }
  else
  {
    // Truncated toward zero as an int conversion does; the value is clamped first so the conversion is defined.
    const double clamped = std::isfinite(value) ? std::fmax(-2147483648.0, std::fmin(2147483647.0, value)) : 0.0;
    result = std::to_chars(buf, buf + sizeof(buf), static_cast<int>(clamped));
  }
  // When to_chars reports an error, the row still gets a number, so the fragment's syntax stays
  // intact.
  if (result.ec != std::errc())
    return "0";
  return std::string(buf, result.ptr);
}
} // namespace

std::string MakePresetText(const IPluginBase& plug, const PresetParamEntry* table)
{
  std::vector<const PresetParamEntry*> rows;
  for (const PresetParamEntry* row = table; row && row->enumName; ++row)
    if (IsWrittenKind(row->kind) && plug.GetParam(row->paramIdx))
      rows.push_back(row);

  std::string text = "mmax_presets++;\nMakePresetFromNamedParams(\"xxx\",\n";
  // For two rows this writes "2," and the rows follow; with no rows the count ends the line with
  // no comma.
  text += kRowIndent + std::to_string(rows.size()) + (rows.empty() ? "\n" : ",\n");
  for (size_t j = 0; j < rows.size(); ++j)
  {
    const PresetParamEntry& row = *rows[j];
    text += kRowIndent;
    text += row.enumName;
    text += ",\t\t\t\t";
    text += FormatRowValue(row, plug.GetParam(row.paramIdx)->Value());
    // Only the last row ends without a comma, which keeps the argument list valid.
    text += j + 1 < rows.size() ? ",\n" : "\n";
  }
  text += kRowIndent;
  text += ");\n";
  return text;
}

bool ExportPresetText(const IPluginBase& plug, const PresetParamEntry* table, const WDL_String& folder,
                      std::string* reason)
{
  if (folder.IsEmpty())
  {
    if (reason) *reason = "there is no data folder";
    return false;
  }
  const std::string text = MakePresetText(plug, table);
  const std::string path = JoinPath(folder.Get(), kPresetTextFileName);
  return os::WriteFileAtomically(path.c_str(), text.data(), text.size(), nullptr, reason);
}
