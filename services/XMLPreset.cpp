/*
 * Reads and writes .qvs preset files: the XML parameter document stored as a file. Saving gathers
 * every parameter's current value, has IXMLParameters::MakeXMLString print the document, and
 * writes it atomically. Loading always goes through ReadPresetFile, which reads the file within a
 * size limit, skips a byte-order mark and checks the document against kPresetParams. The callers
 * then differ only in where the values go: into the live parameters under the params lock, into a
 * caller's array, or into a preset record. ValuesFromFile holds the shared rule for laying the
 * file's values over defaults or current values.
 */
#include "services/XMLPreset.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/iplug/IPluginBase.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Paths.h"
#include "platform/os/TextEncoding.h"
#include "services/StateContainer.h"

namespace
{
// Copies [begin, end) cut to kSplitPathMax - 1 bytes and terminates it, so a 300-byte directory
// yields 259 bytes plus '\0'.
void CopyOut(char* out, const char* begin, const char* end)
{
  if (!out)
    return;
  const size_t length = std::min<size_t>(static_cast<size_t>(end - begin), kSplitPathMax - 1);
  std::memcpy(out, begin, length);
  out[length] = '\0';
}

// The values a loaded file gives: the current ones, the preset parameters at their defaults, the file's on top.
std::vector<double> ValuesFromFile(const IPluginBase& plug, const XMLParamValues& parsed, bool startFromCurrent)
{
  // With startFromCurrent, only parameters outside kPresetParams keep their current value and
  // preset parameters start from their defaults; without it, every parameter starts from its
  // default. Either way a value the file set replaces the start value.
  std::vector<double> values(static_cast<size_t>(plug.NParams()));
  for (int i = 0; i < plug.NParams(); ++i)
  {
    const IParam* param = plug.GetParam(i);
    values[static_cast<size_t>(i)] = startFromCurrent && !IsInPresetTable(kPresetParams, i) ? param->Value()
                                                                                            : param->GetDefault();
    if (parsed.present[static_cast<size_t>(i)])
      values[static_cast<size_t>(i)] = parsed.values[static_cast<size_t>(i)];
  }
  return values;
}
} // namespace

// "C:\p.d\warm.tone.qvs" gives dir "C:\p.d\", name "warm.tone" and ext ".qvs". The dot search
// starts at base, so the dot in "p.d" is ignored. A name without a dot gives an empty ext, and
// ".qvs" alone gives an empty name.
void SplitPath(const char* path, char* dir, char* name, char* ext)
{
  const char* p = path ? path : "";
  const char* end = p + std::strlen(p);
  const char* base = p;
  for (const char* c = p; c < end; ++c)
    if (*c == '/' || *c == '\\')
      base = c + 1;
  const char* dot = nullptr;
  for (const char* c = base; c < end; ++c)
    if (*c == '.')
      dot = c;
  CopyOut(dir, p, base);
  CopyOut(name, base, dot ? dot : end);
  CopyOut(ext, dot ? dot : end, end);
}

// An empty folder gives file alone, and "data" with "default.qvs" gives "data/default.qvs".
std::string JoinPath(const std::string& folder, const char* file)
{
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
    return folder + file;
  return folder + "/" + file;
}

bool IXMLPreset::IsAcceptedPluginName(const IPluginBase& plug, const char* name)
{
  // A null name is rejected before either comparison.
  return name && (std::strcmp(name, plug.GetPluginName()) == 0 || std::strcmp(name, kAcceptedOldPluginName) == 0);
}

int IXMLPreset::GetParamIdxFromName(const IPluginBase& plug, const char* name)
{
  // A null name ends the loop at once and yields -1.
  for (int i = 0; name && i < plug.NParams(); ++i)
    if (std::strcmp(plug.GetParam(i)->GetName(), name) == 0)
      return i;
  return -1;
}

bool IXMLPreset::SavePresetXML(const IPluginBase& plug, const char* path, const char* presetName, std::string* reason)
{
  if (!path || !*path)
  {
    if (reason) *reason = "no file name";
    return false;
  }
  std::vector<double> values(static_cast<size_t>(plug.NParams()));
  for (int i = 0; i < plug.NParams(); ++i)
    values[static_cast<size_t>(i)] = plug.GetParam(i)->Value();
  // The name is stored in Windows-1252, so characters outside it do not survive the round trip.
  const std::string name = os::Utf8ToCp1252(presetName ? presetName : "");
  const std::string text = IXMLParameters::MakeXMLString(plug, values.data(), name.c_str());
  if (text.empty())
  {
    if (reason) *reason = "the settings could not be written as XML";
    return false;
  }
  return os::WriteFileAtomically(path, text.data(), text.size(), nullptr, reason);
}

bool IXMLPreset::SaveDefaultPresetXML(const IPluginBase& plug, const char* folder, std::string* reason)
{
  if (!folder || !*folder)
  {
    if (reason) *reason = "there is no data folder";
    return false;
  }
  return SavePresetXML(plug, JoinPath(folder, kDefaultPresetFileName).c_str(), "Init", reason);
}

bool IXMLPreset::ReadPresetFile(const IPluginBase& plug, const char* path, bool partial, XMLParamValues& out,
                                std::string* reason)
{
  static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
  constexpr size_t kMarkBytes = sizeof(kByteOrderMark) - 1;
  std::string text;
  // The limit adds the mark's three bytes, so a document of exactly kMaxXMLTextBytes still fits
  // behind a mark.
  if (!os::ReadRegularFile(path, kMaxXMLTextBytes + kMarkBytes, text, reason))
  {
    // The reader's size message is replaced by one stated in bytes of XML.
    if (reason && reason->rfind("larger than ", 0) == 0)
      *reason = "it holds more than " + std::to_string(kMaxXMLTextBytes) + " bytes of XML";
    return false;
  }
  // A text editor's mark: the legacy byte encoding the names are read in would otherwise take it for text before
  // the document.
  const size_t start = text.compare(0, kMarkBytes, kByteOrderMark) == 0 ? kMarkBytes : 0;
  XMLParamValues parsed;
  // Passing the old product name lets its files parse as well.
  if (!IXMLParameters::ParseXMLString(plug, text.data() + start, text.size() - start, partial, kPresetParams, parsed,
                                      kAcceptedOldPluginName, reason))
    return false;
  // out is assigned only here, so a failed read leaves it untouched.
  out = std::move(parsed);
  return true;
}

bool IXMLPreset::ReadPresetRecordValues(const IPluginBase& plug, const char* path, bool partial,
                                        std::vector<double>& values, std::string& presetName, std::string* reason)
{
  XMLParamValues parsed;
  if (!ReadPresetFile(plug, path, partial, parsed, reason)) return false;
  // A value equal to the marker counts as not in the file.
  for (size_t i = 0; i < parsed.values.size(); ++i)
    if (parsed.values[i] == kAbsentValueMarker) parsed.present[i] = 0;
  // false: every parameter starts from its default, not from its current value.
  values = ValuesFromFile(plug, parsed, false);
  presetName = std::move(parsed.presetName);
  return true;
}

bool IXMLPreset::LoadPresetXML(IPluginBase& plug, const char* path, std::string& outPresetName, bool asPresetRecord,
                               bool validateOnly, std::string* reason)
{
  XMLParamValues parsed;
  if (!ReadPresetFile(plug, path, false, parsed, reason)) return false;
  outPresetName = parsed.presetName;
  if (validateOnly)
    return true;
  // Parameters that presets do not carry keep their current values.
  const std::vector<double> values = ValuesFromFile(plug, parsed, true);
  // One step for every other thread: no block and no host change sees half of the values.
  ScopedLock lock(plug.GetParamsLock());
  {
    // The inner block ends the restore's scope before the host is told, while the lock is still
    // held until return.
    IPluginBase::ScopedRestore restore;
    for (int i = 0; i < plug.NParams(); ++i)
      plug.GetParam(i)->Set(values[static_cast<size_t>(i)]);
    plug.ModifyCurrentPreset(parsed.presetName.c_str());
    if (!asPresetRecord)
      plug.OnParamReset(kPresetRecall);
  }
  if (!asPresetRecord)
    plug.InformHostOfAllParamChanges();
  return true;
}

bool IXMLPreset::LoadDefaultPresetXML(IPluginBase& plug, const char* folder)
{
  std::string name;
  // A null folder returns false without reading anything, and as a preset record nothing is
  // notified.
  return folder && LoadPresetXML(plug, JoinPath(folder, kDefaultPresetFileName).c_str(), name, true, false);
}

bool IXMLPreset::LoadPresetXML2ParamArray(const IPluginBase& plug, const char* path, double* values,
                                          std::string& outPresetName, bool partial)
{
  XMLParamValues parsed;
  // A null array fails before the file is read.
  if (!values || !ReadPresetFile(plug, path, partial, parsed))
    return false;
  for (int i = 0; i < plug.NParams(); ++i)
  {
    // Absent parameters outside the preset table keep whatever the caller's array already held.
    if (parsed.present[static_cast<size_t>(i)])
      values[i] = parsed.values[static_cast<size_t>(i)];
    else if (IsInPresetTable(kPresetParams, i))
      values[i] = plug.GetParam(i)->GetDefault();
  }
  outPresetName = parsed.presetName;
  return true;
}

bool IXMLPreset::MakePresetFromXMLFile(const IPluginBase& plug, IPreset* preset, const char* path, bool partial)
{
  if (!preset)
    return false;
  std::vector<double> values;
  std::string name;
  // On failure, name stays empty, so the record is made with an empty name.
  const bool read = ReadPresetRecordValues(plug, path, partial, values, name);
  if (!read)
  {
    // A file that does not read gives every parameter its default.
    values.resize(static_cast<size_t>(plug.NParams()));
    for (int i = 0; i < plug.NParams(); ++i)
      values[static_cast<size_t>(i)] = plug.GetParam(i)->GetDefault();
  }
  // MakePresetRecord runs first, so the record is filled even when the read failed; the result is
  // true only when both succeed.
  return MakePresetRecord(plug, values.data(), name.c_str(), *preset) && read;
}
