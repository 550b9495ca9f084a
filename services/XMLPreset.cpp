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

std::string JoinPath(const std::string& folder, const char* file)
{
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
    return folder + file;
  return folder + "/" + file;
}

bool IXMLPreset::IsAcceptedPluginName(const IPluginBase& plug, const char* name)
{
  return name && (std::strcmp(name, plug.GetPluginName()) == 0 || std::strcmp(name, kAcceptedOldPluginName) == 0);
}

int IXMLPreset::GetParamIdxFromName(const IPluginBase& plug, const char* name)
{
  for (int i = 0; name && i < plug.NParams(); ++i)
    if (std::strcmp(plug.GetParam(i)->GetName(), name) == 0)
      return i;
  return -1;
}

bool IXMLPreset::SavePresetXML(const IPluginBase& plug, const char* path, const char* presetName)
{
  if (!path || !*path)
    return false;
  std::vector<double> values(static_cast<size_t>(plug.NParams()));
  for (int i = 0; i < plug.NParams(); ++i)
    values[static_cast<size_t>(i)] = plug.GetParam(i)->Value();
  const std::string name = os::Utf8ToCp1252(presetName ? presetName : "");
  const std::string text = IXMLParameters::MakeXMLString(plug, values.data(), name.c_str());
  return !text.empty() && os::WriteFileAtomically(path, text.data(), text.size());
}

bool IXMLPreset::SaveDefaultPresetXML(const IPluginBase& plug, const char* folder)
{
  return folder && SavePresetXML(plug, JoinPath(folder, kDefaultPresetFileName).c_str(), "Init");
}

bool IXMLPreset::ReadPresetFile(const IPluginBase& plug, const char* path, bool partial, XMLParamValues& out)
{
  std::string text;
  if (!os::ReadRegularFile(path, kMaxXMLTextBytes, text))
    return false;
  XMLParamValues parsed;
  if (!IXMLParameters::ParseXMLString(plug, text.data(), text.size(), partial, kPresetParams, parsed,
                                      kAcceptedOldPluginName))
    return false;
  out = std::move(parsed);
  return true;
}

bool IXMLPreset::LoadPresetXML(IPluginBase& plug, const char* path, std::string& outPresetName, bool asPresetRecord,
                               bool validateOnly)
{
  XMLParamValues parsed;
  if (!ReadPresetFile(plug, path, false, parsed))
    return false;
  outPresetName = parsed.presetName;
  if (validateOnly)
    return true;
  const std::vector<double> values = ValuesFromFile(plug, parsed, true);
  // One step for every other thread: no block and no host change sees half of the values.
  ScopedLock lock(plug.GetParamsLock());
  {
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
  return folder && LoadPresetXML(plug, JoinPath(folder, kDefaultPresetFileName).c_str(), name, true, false);
}

bool IXMLPreset::LoadPresetXML2ParamArray(const IPluginBase& plug, const char* path, double* values,
                                          std::string& outPresetName, bool partial)
{
  XMLParamValues parsed;
  if (!values || !ReadPresetFile(plug, path, partial, parsed))
    return false;
  for (int i = 0; i < plug.NParams(); ++i)
  {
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
  XMLParamValues parsed;
  const bool read = ReadPresetFile(plug, path, partial, parsed);
  if (!read)
  {
    parsed.values.assign(static_cast<size_t>(plug.NParams()), 0.0);
    parsed.present.assign(static_cast<size_t>(plug.NParams()), 0);
  }
  // A value equal to the marker counts as not in the file.
  for (size_t i = 0; i < parsed.values.size(); ++i)
    if (parsed.values[i] == kAbsentValueMarker)
      parsed.present[i] = 0;
  // Everything the file does not set takes its default.
  const std::vector<double> values = ValuesFromFile(plug, parsed, false);
  IByteChunk record;
  if (!SerializePresetRecord(plug, values.data(), parsed.presetName.c_str(), record))
    return false;
  preset->mInitialized = true;
  preset->SetName(parsed.presetName.c_str());
  preset->mChunk.Clear();
  preset->mChunk.PutChunk(&record);
  return read;
}
