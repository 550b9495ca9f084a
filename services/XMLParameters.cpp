/*
 * Turns plugin parameter values into an XML preset document and back. Saving takes a snapshot of
 * every value and the name of preset 0 under the parameters lock, prints them through TinyXML with
 * locale-free numbers, and appends the text to a chunk after a 4-byte length. Loading reads that
 * length and text back. It bounds the text's size, depth and attribute counts before TinyXML
 * parses it, checks the document's shape and plugin identity, and maps each Param by name to a
 * parameter index. Only a fully accepted document is applied, in one step under the same lock. The
 * table names the parameters a partial load may change.
 */
#include "services/XMLParameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <tinyxml.h>
#include <unordered_map>
#include <utility>

#include "platform/iplug/IByteChunk.h"
#include "platform/iplug/IPluginBase.h"
#include "platform/os/TextEncoding.h"
#include "services/Parameters.h"

// Two global rows, then 12 bands of seven rows each, in the order Active, Type, Source, Slope,
// Gain, Freq, Q; the last row, paramIdx -1, ends the table for IsInPresetTable. The array has
// kNumPresetParams + 1 entries and the static_assert below checks that the terminator sits at
// index kNumPresetParams, so kNumPresetParams is 86.
constexpr PresetParamEntry kPresetParams[kNumPresetParams + 1] = {
  {"kos_mode", kos_mode, 3, "%d"},
  {"kFilterMode", kFilterMode, 3, "%d"},
  {"kFilter_Active+0*FILTER_PARAM", BandParamIdx(0, kFilter_Active), 2, "%d"},
  {"kFilter_Type+0*FILTER_PARAM", BandParamIdx(0, kFilter_Type), 3, "%d"},
  {"kFilter_Source+0*FILTER_PARAM", BandParamIdx(0, kFilter_Source), 3, "%d"},
  {"kFilter_Slope+0*FILTER_PARAM", BandParamIdx(0, kFilter_Slope), 3, "%d"},
  {"kFilter_Gain+0*FILTER_PARAM", BandParamIdx(0, kFilter_Gain), 4, "%.2lf"},
  {"kFilter_Freq+0*FILTER_PARAM", BandParamIdx(0, kFilter_Freq), 4, "%.3lf"},
  {"kFilter_Q+0*FILTER_PARAM", BandParamIdx(0, kFilter_Q), 4, "%.3lf"},
  {"kFilter_Active+1*FILTER_PARAM", BandParamIdx(1, kFilter_Active), 2, "%d"},
  {"kFilter_Type+1*FILTER_PARAM", BandParamIdx(1, kFilter_Type), 3, "%d"},
  {"kFilter_Source+1*FILTER_PARAM", BandParamIdx(1, kFilter_Source), 3, "%d"},
  {"kFilter_Slope+1*FILTER_PARAM", BandParamIdx(1, kFilter_Slope), 3, "%d"},
  {"kFilter_Gain+1*FILTER_PARAM", BandParamIdx(1, kFilter_Gain), 4, "%.2lf"},
  {"kFilter_Freq+1*FILTER_PARAM", BandParamIdx(1, kFilter_Freq), 4, "%.3lf"},
  {"kFilter_Q+1*FILTER_PARAM", BandParamIdx(1, kFilter_Q), 4, "%.3lf"},
  {"kFilter_Active+2*FILTER_PARAM", BandParamIdx(2, kFilter_Active), 2, "%d"},
  {"kFilter_Type+2*FILTER_PARAM", BandParamIdx(2, kFilter_Type), 3, "%d"},
  {"kFilter_Source+2*FILTER_PARAM", BandParamIdx(2, kFilter_Source), 3, "%d"},
  {"kFilter_Slope+2*FILTER_PARAM", BandParamIdx(2, kFilter_Slope), 3, "%d"},
  {"kFilter_Gain+2*FILTER_PARAM", BandParamIdx(2, kFilter_Gain), 4, "%.2lf"},
  {"kFilter_Freq+2*FILTER_PARAM", BandParamIdx(2, kFilter_Freq), 4, "%.3lf"},
  {"kFilter_Q+2*FILTER_PARAM", BandParamIdx(2, kFilter_Q), 4, "%.3lf"},
  {"kFilter_Active+3*FILTER_PARAM", BandParamIdx(3, kFilter_Active), 2, "%d"},
  {"kFilter_Type+3*FILTER_PARAM", BandParamIdx(3, kFilter_Type), 3, "%d"},
  {"kFilter_Source+3*FILTER_PARAM", BandParamIdx(3, kFilter_Source), 3, "%d"},
  {"kFilter_Slope+3*FILTER_PARAM", BandParamIdx(3, kFilter_Slope), 3, "%d"},
  {"kFilter_Gain+3*FILTER_PARAM", BandParamIdx(3, kFilter_Gain), 4, "%.2lf"},
  {"kFilter_Freq+3*FILTER_PARAM", BandParamIdx(3, kFilter_Freq), 4, "%.3lf"},
  {"kFilter_Q+3*FILTER_PARAM", BandParamIdx(3, kFilter_Q), 4, "%.3lf"},
  {"kFilter_Active+4*FILTER_PARAM", BandParamIdx(4, kFilter_Active), 2, "%d"},
  {"kFilter_Type+4*FILTER_PARAM", BandParamIdx(4, kFilter_Type), 3, "%d"},
  {"kFilter_Source+4*FILTER_PARAM", BandParamIdx(4, kFilter_Source), 3, "%d"},
  {"kFilter_Slope+4*FILTER_PARAM", BandParamIdx(4, kFilter_Slope), 3, "%d"},
  {"kFilter_Gain+4*FILTER_PARAM", BandParamIdx(4, kFilter_Gain), 4, "%.2lf"},
  {"kFilter_Freq+4*FILTER_PARAM", BandParamIdx(4, kFilter_Freq), 4, "%.3lf"},
  {"kFilter_Q+4*FILTER_PARAM", BandParamIdx(4, kFilter_Q), 4, "%.3lf"},
  {"kFilter_Active+5*FILTER_PARAM", BandParamIdx(5, kFilter_Active), 2, "%d"},
  {"kFilter_Type+5*FILTER_PARAM", BandParamIdx(5, kFilter_Type), 3, "%d"},
  {"kFilter_Source+5*FILTER_PARAM", BandParamIdx(5, kFilter_Source), 3, "%d"},
  {"kFilter_Slope+5*FILTER_PARAM", BandParamIdx(5, kFilter_Slope), 3, "%d"},
  {"kFilter_Gain+5*FILTER_PARAM", BandParamIdx(5, kFilter_Gain), 4, "%.2lf"},
  {"kFilter_Freq+5*FILTER_PARAM", BandParamIdx(5, kFilter_Freq), 4, "%.3lf"},
  {"kFilter_Q+5*FILTER_PARAM", BandParamIdx(5, kFilter_Q), 4, "%.3lf"},
  {"kFilter_Active+6*FILTER_PARAM", BandParamIdx(6, kFilter_Active), 2, "%d"},
  {"kFilter_Type+6*FILTER_PARAM", BandParamIdx(6, kFilter_Type), 3, "%d"},
  {"kFilter_Source+6*FILTER_PARAM", BandParamIdx(6, kFilter_Source), 3, "%d"},
  {"kFilter_Slope+6*FILTER_PARAM", BandParamIdx(6, kFilter_Slope), 3, "%d"},
  {"kFilter_Gain+6*FILTER_PARAM", BandParamIdx(6, kFilter_Gain), 4, "%.2lf"},
  {"kFilter_Freq+6*FILTER_PARAM", BandParamIdx(6, kFilter_Freq), 4, "%.3lf"},
  {"kFilter_Q+6*FILTER_PARAM", BandParamIdx(6, kFilter_Q), 4, "%.3lf"},
  {"kFilter_Active+7*FILTER_PARAM", BandParamIdx(7, kFilter_Active), 2, "%d"},
  {"kFilter_Type+7*FILTER_PARAM", BandParamIdx(7, kFilter_Type), 3, "%d"},
  {"kFilter_Source+7*FILTER_PARAM", BandParamIdx(7, kFilter_Source), 3, "%d"},
  {"kFilter_Slope+7*FILTER_PARAM", BandParamIdx(7, kFilter_Slope), 3, "%d"},
  {"kFilter_Gain+7*FILTER_PARAM", BandParamIdx(7, kFilter_Gain), 4, "%.2lf"},
  {"kFilter_Freq+7*FILTER_PARAM", BandParamIdx(7, kFilter_Freq), 4, "%.3lf"},
  {"kFilter_Q+7*FILTER_PARAM", BandParamIdx(7, kFilter_Q), 4, "%.3lf"},
  {"kFilter_Active+8*FILTER_PARAM", BandParamIdx(8, kFilter_Active), 2, "%d"},
  {"kFilter_Type+8*FILTER_PARAM", BandParamIdx(8, kFilter_Type), 3, "%d"},
  {"kFilter_Source+8*FILTER_PARAM", BandParamIdx(8, kFilter_Source), 3, "%d"},
  {"kFilter_Slope+8*FILTER_PARAM", BandParamIdx(8, kFilter_Slope), 3, "%d"},
  {"kFilter_Gain+8*FILTER_PARAM", BandParamIdx(8, kFilter_Gain), 4, "%.2lf"},
  {"kFilter_Freq+8*FILTER_PARAM", BandParamIdx(8, kFilter_Freq), 4, "%.3lf"},
  {"kFilter_Q+8*FILTER_PARAM", BandParamIdx(8, kFilter_Q), 4, "%.3lf"},
  {"kFilter_Active+9*FILTER_PARAM", BandParamIdx(9, kFilter_Active), 2, "%d"},
  {"kFilter_Type+9*FILTER_PARAM", BandParamIdx(9, kFilter_Type), 3, "%d"},
  {"kFilter_Source+9*FILTER_PARAM", BandParamIdx(9, kFilter_Source), 3, "%d"},
  {"kFilter_Slope+9*FILTER_PARAM", BandParamIdx(9, kFilter_Slope), 3, "%d"},
  {"kFilter_Gain+9*FILTER_PARAM", BandParamIdx(9, kFilter_Gain), 4, "%.2lf"},
  {"kFilter_Freq+9*FILTER_PARAM", BandParamIdx(9, kFilter_Freq), 4, "%.3lf"},
  {"kFilter_Q+9*FILTER_PARAM", BandParamIdx(9, kFilter_Q), 4, "%.3lf"},
  {"kFilter_Active+10*FILTER_PARAM", BandParamIdx(10, kFilter_Active), 2, "%d"},
  {"kFilter_Type+10*FILTER_PARAM", BandParamIdx(10, kFilter_Type), 3, "%d"},
  {"kFilter_Source+10*FILTER_PARAM", BandParamIdx(10, kFilter_Source), 3, "%d"},
  {"kFilter_Slope+10*FILTER_PARAM", BandParamIdx(10, kFilter_Slope), 3, "%d"},
  {"kFilter_Gain+10*FILTER_PARAM", BandParamIdx(10, kFilter_Gain), 4, "%.2lf"},
  {"kFilter_Freq+10*FILTER_PARAM", BandParamIdx(10, kFilter_Freq), 4, "%.3lf"},
  {"kFilter_Q+10*FILTER_PARAM", BandParamIdx(10, kFilter_Q), 4, "%.3lf"},
  {"kFilter_Active+11*FILTER_PARAM", BandParamIdx(11, kFilter_Active), 2, "%d"},
  {"kFilter_Type+11*FILTER_PARAM", BandParamIdx(11, kFilter_Type), 3, "%d"},
  {"kFilter_Source+11*FILTER_PARAM", BandParamIdx(11, kFilter_Source), 3, "%d"},
  {"kFilter_Slope+11*FILTER_PARAM", BandParamIdx(11, kFilter_Slope), 3, "%d"},
  {"kFilter_Gain+11*FILTER_PARAM", BandParamIdx(11, kFilter_Gain), 4, "%.2lf"},
  {"kFilter_Freq+11*FILTER_PARAM", BandParamIdx(11, kFilter_Freq), 4, "%.3lf"},
  {"kFilter_Q+11*FILTER_PARAM", BandParamIdx(11, kFilter_Q), 4, "%.3lf"},
  {nullptr, -1, 0, nullptr},
};

namespace
{
// Runs at compile time and derives each band row from its position. Row i ≥ 2 belongs to band (i -
// 2) / 7 with field (i - 2) % 7; the field's kind is 2 for field 0, 3 for fields 1 to 3, and 4 for
// fields 4 to 6. For example, row 20 is band 2, field 4 (Gain), kind 4. A row moved, dropped or
// given another kind fails the build.
constexpr bool TableIsWellFormed()
{
  for (int i = 0; i < kNumPresetParams; ++i)
  {
    const PresetParamEntry& row = kPresetParams[i];
    if (i >= 2)
    {
      const int field = (i - 2) % 7;
      if (row.paramIdx != BandParamIdx((i - 2) / 7, field) || row.kind != (field == 0 ? 2 : field < 4 ? 3 : 4))
        return false;
    }
    // Every row, the two global ones included, must name an existing parameter and never a band's
    // Solo field.
    if (row.paramIdx < 0 || row.paramIdx >= kNumParams || FieldOfParam(row.paramIdx) == kFilter_Solo)
      return false;
  }
  return kPresetParams[kNumPresetParams].paramIdx == -1;
}
} // namespace

static_assert(TableIsWellFormed(), "kPresetParams: band rows at 13 + 8b + k, k = 0..6, kinds 2, 3, 3, 3, 4, 4, 4");

// Linear scan up to the -1 row. A null table holds nothing, so a partial load with no table takes
// no values at all.
bool IsInPresetTable(const PresetParamEntry* table, int paramIdx) noexcept
{
  if (!table)
    return false;
  for (; table->paramIdx != -1; ++table)
    if (table->paramIdx == paramIdx)
      return true;
  return false;
}

// Six decimals are tried first and kept only if they read back exactly. For example, 0.1 gives
// "0.100000", while 1e-7 gives "0.000000", which reads back as 0, so the shortest fixed form
// "0.0000001" is returned instead. The 400-byte buffer holds the widest fixed double, which has
// 309 integer digits.
std::string FormatParamValue(double value)
{
  // std::to_chars never looks at the locale. Six decimals, as printf's "%f" prints them, when they read back as the
  // same value; otherwise the shortest plain decimal that does (still without an exponent, so that any "%lf" reader
  // takes it).
  char buf[400];
  auto result = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, 6);
  if (result.ec != std::errc())
    return "0.000000";
  double back = 0.0;
  if (std::from_chars(buf, result.ptr, back).ec == std::errc() && back == value)
    return std::string(buf, result.ptr);
  result = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed);
  if (result.ec != std::errc())
    return "0.000000";
  return std::string(buf, result.ptr);
}

// The text must be one number and nothing else, after space, tab, CR and LF are trimmed at both
// ends. For example, " +2.5\n" gives 2.5, while "2.5x", "" and "inf" fail. On failure value is
// left as it was.
bool ParseParamValue(const char* text, double& value)
{
  if (!text)
    return false;
  const char* begin = text;
  const char* end = text + std::strlen(text);
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (begin < end && isSpace(*begin))
    ++begin;
  while (end > begin && isSpace(end[-1]))
    --end;
  // A leading '+' is what "%lf" also takes; from_chars does not.
  if (begin < end && *begin == '+')
    ++begin;
  double parsed = 0.0;
  const auto result = std::from_chars(begin, end, parsed, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed))
    return false;
  value = parsed;
  return true;
}

namespace
{
// Makes a node and links it under parent at once: TinyXML frees only linked nodes, so a node that is not yet linked
// when a later allocation throws would be lost.
template <class Node, class... Args>
Node* AddChild(TiXmlNode* parent, Args&&... args)
{
  auto node = std::make_unique<Node>(std::forward<Args>(args)...);
  parent->LinkEndChild(node.get());
  // The tree owns the node from here on; the raw pointer stays valid as long as the document does.
  return node.release();
}
} // namespace

// Builds the document that ParseXMLString accepts: the declaration, PresetXMLTree with version 1,
// the vendor, name and version texts, then Preset holding a Parameter list with one Param per
// parameter, in index order. Returns an empty string if the printer yields no text.
std::string IXMLParameters::MakeXMLString(const IPluginBase& plug, const double* values, const char* presetName)
{
  TiXmlDocument doc;
  AddChild<TiXmlDeclaration>(&doc, "1.0", "", "");
  auto* root = AddChild<TiXmlElement>(&doc, "PresetXMLTree");
  root->SetAttribute("version", "1");

  auto addText = [root](const char* name, const char* text) {
    AddChild<TiXmlText>(AddChild<TiXmlElement>(root, name), text);
  };
  WDL_String version;
  plug.GetPluginVersionStr(version);
  addText("PluginVendor", plug.GetMfrName());
  addText("PluginName", plug.GetPluginName());
  addText("PluginVersion", version.Get());

  auto* preset = AddChild<TiXmlElement>(root, "Preset");
  // The name must be the first attribute set on Preset, because ParseXMLString refuses a Preset
  // whose first attribute is anything else.
  preset->SetAttribute("name", presetName ? presetName : "");
  auto* list = AddChild<TiXmlElement>(preset, "Parameter");
  // values is read at every index below NParams(), so the caller must supply that many values.
  for (int i = 0; i < plug.NParams(); ++i)
  {
    auto* param = AddChild<TiXmlElement>(list, "Param");
    param->SetAttribute("name", plug.GetParam(i)->GetName());
    // Formatted here: TinyXML's own double attributes print "%g", which loses the frequencies' decimals.
    param->SetAttribute("val", FormatParamValue(values[i]).c_str());
  }

  TiXmlPrinter printer;
  doc.Accept(&printer);
  return printer.CStr() ? std::string(printer.CStr()) : std::string();
}

bool IXMLParameters::SerializePresetParams2XMLString(const IPluginBase& plug, const double* values,
                                                     IByteChunk& chunk, const char* presetName)
{
  const std::string text = MakeXMLString(plug, values, presetName);
  if (text.empty())
    return false;
  const int before = chunk.Size();
  // PutStr is expected to add a 4-byte length and then the text. For example, 9000 bytes written
  // at size 100 must leave the chunk at 9104; any other size counts as a failure.
  return chunk.PutStr(text.c_str()) == before + 4 + static_cast<int64_t>(text.size());
}

bool IXMLParameters::SerializeParams2XMLString(const IPluginBase& plug, IByteChunk& chunk)
{
  // The values and the name of one moment, taken while no change or load is half done.
  std::vector<double> values(static_cast<size_t>(plug.NParams()));
  std::string name;
  {
    ScopedLock lock(plug.GetParamsLock());
    for (int i = 0; i < plug.NParams(); ++i)
      values[static_cast<size_t>(i)] = plug.GetParam(i)->Value();
    // Without any presets the document carries an empty name.
    name = plug.NPresets() > 0 ? plug.GetPreset(0)->mName : "";
  }
  return SerializePresetParams2XMLString(plug, values.data(), chunk, name.c_str());
}

namespace
{
// Only the first child with that name is considered. If that child is not an element, the result
// is null even when a later sibling would be one.
const TiXmlElement* ChildElement(const TiXmlNode* parent, const char* name)
{
  const TiXmlNode* child = parent->FirstChild(name);
  return child ? child->ToElement() : nullptr;
}

// An element without text never matches, not even an empty expected string.
bool TextEquals(const TiXmlElement* element, const char* expected)
{
  const char* text = element->GetText();
  return text && expected && std::strcmp(text, expected) == 0;
}

// A text of the document as a reason may show it: short, on one line, without control characters (a terminal reads
// escape sequences in them).
std::string Shown(const char* text)
{
  // The limit counts bytes, not characters.
  constexpr size_t kMaxShown = 40;
  std::string shown;
  for (const char* c = text ? text : ""; *c && shown.size() < kMaxShown; ++c)
  {
    const auto byte = static_cast<unsigned char>(*c);
    shown.push_back(byte < 0x20 || byte == 0x7F ? '?' : *c);
  }
  if (text && std::strlen(text) > kMaxShown)
  {
    // Not in the middle of a UTF-8 character.
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80)
      shown.pop_back();
    // Any multibyte character that touches the cut is dropped whole, then "..." is added. Text of
    // 40 bytes or fewer is shown in full with no marker, and null shows as empty.
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.pop_back();
    shown += "...";
  }
  return shown;
}
} // namespace

// The checks run from the cheapest to the costliest, and each one returns at its first refusal,
// with the reason filled in when reason is not null. out is written only when the whole document
// is accepted.
bool IXMLParameters::ParseXMLString(const IPluginBase& plug, const char* text, size_t length, bool partial,
                                    const PresetParamEntry* table, XMLParamValues& out, const char* alsoAcceptedName,
                                    std::string* reason)
{
  auto refuse = [reason](const std::string& why)
  {
    if (reason) *reason = why;
    return false;
  };
  if (!text || length == 0) return refuse("it is empty");
  // This bound comes first, so the limit scan and the copy below never work on more than 65536
  // bytes; a text one byte longer is refused.
  if (length > kMaxXMLTextBytes)
    return refuse("it holds more than " + std::to_string(kMaxXMLTextBytes) + " bytes of XML");
  // This check runs on the raw text before TinyXML, whose unbounded recursion and per-attribute
  // scan it guards.
  if (!XMLWithinParserLimits(text, length, kMaxXMLDepth, kMaxXMLAttributes))
    return refuse("its elements nest deeper than " + std::to_string(kMaxXMLDepth) + " or carry more than " +
                  std::to_string(kMaxXMLAttributes) + " attributes");
  // TinyXML wants a terminated text; an embedded zero would end it early. No XML text holds one: it is a binary file.
  const std::string copy(text, length);
  if (copy.find('\0') != std::string::npos) return refuse("it is not XML (it holds a zero byte)");

  TiXmlDocument doc;
  // The legacy encoding is the one XMLWithinParserLimits mirrors, so the bound check and this
  // parse read the text alike.
  doc.Parse(copy.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  if (doc.Error())
  {
    // TinyXML finds no document at all in text that does not begin with markup.
    if (doc.ErrorId() == TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY) return refuse("it is not XML");
    std::string what = doc.ErrorDesc() ? doc.ErrorDesc() : "error";
    if (!what.empty() && what.back() == '.') what.pop_back();
    // Some errors TinyXML reports without a place (row 0).
    if (doc.ErrorRow() > 0)
      what += " at line " + std::to_string(doc.ErrorRow()) + ", column " + std::to_string(doc.ErrorCol());
    return refuse("it is not well-formed XML (" + what + ")");
  }
  // Each lookup here takes the first child of that name, so later duplicates are ignored.
  const TiXmlElement* root = ChildElement(&doc, "PresetXMLTree");
  if (!root) return refuse("it has no PresetXMLTree element");
  const TiXmlElement* vendor = ChildElement(root, "PluginVendor");
  const TiXmlElement* name = ChildElement(root, "PluginName");
  const TiXmlElement* version = ChildElement(root, "PluginVersion");
  const TiXmlElement* preset = ChildElement(root, "Preset");
  // The text is compared byte for byte with the plugin's own, with no trimming.
  if (!vendor || !TextEquals(vendor, plug.GetMfrName()))
    return refuse(std::string("its PluginVendor is not ") + plug.GetMfrName());
  // alsoAcceptedName lets a document that carries a second plugin name through; a null value
  // accepts only the plugin's own name.
  if (!name || (!TextEquals(name, plug.GetPluginName()) && !(alsoAcceptedName && TextEquals(name, alsoAcceptedName))))
    return refuse(std::string("it is not a preset of ") + plug.GetPluginName() + " (PluginName \"" +
                  Shown(name ? name->GetText() : nullptr) + "\")");
  if (!version) return refuse("it has no PluginVersion element");
  if (!preset) return refuse("it has no Preset element");
  const TiXmlAttribute* nameAttribute = preset->FirstAttribute();
  if (!nameAttribute || std::strcmp(nameAttribute->Name(), "name") != 0)
    return refuse("its Preset element does not begin with a name attribute");
  const TiXmlElement* list = ChildElement(preset, "Parameter");
  // The first child must itself be an element, so a leading comment or text is refused. After it,
  // NextSiblingElement steps over non-element nodes.
  if (!list || !list->FirstChild() || !list->FirstChild()->ToElement())
    return refuse("its Parameter list is missing or does not begin with an element");

  const int nParams = plug.NParams();
  std::unordered_map<std::string, int> indexByName;
  // emplace never overwrites, so a later parameter that shares a name cannot be reached by name.
  for (int i = 0; i < nParams; ++i)
    indexByName.emplace(plug.GetParam(i)->GetName(), i); // the first parameter of a name wins

  XMLParamValues parsed;
  // Every name held in memory is valid UTF-8, whatever a document holds.
  parsed.presetName = os::Utf8OrCp1252ToUtf8(nameAttribute->Value() ? nameAttribute->Value() : "");
  // Values start at 0 and nothing is marked present; ApplyParams changes only the parameters
  // marked here.
  parsed.values.assign(static_cast<size_t>(nParams), 0.0);
  parsed.present.assign(static_cast<size_t>(nParams), 0);
  // Any element other than Param refuses the whole document, and so does a val that is not a
  // finite number, even for a name no parameter has, because val is checked before the lookup. A
  // Param without a name is skipped. A known name without val sets that parameter to 0. If a name
  // appears twice, its later Param wins.
  for (const TiXmlElement* param = list->FirstChild()->ToElement(); param; param = param->NextSiblingElement())
  {
    if (std::strcmp(param->Value(), "Param") != 0)
      return refuse("its Parameter list holds an element <" + Shown(param->Value()) + ">");
    const char* paramName = param->Attribute("name");
    if (!paramName || !*paramName)
      continue;
    double value = 0.0;
    const char* valText = param->Attribute("val");
    if (valText && !ParseParamValue(valText, value))
      return refuse("the value of \"" + Shown(paramName) + "\" is not a finite number");
    const auto found = indexByName.find(paramName);
    if (found == indexByName.end())
      continue;
    // A partial load takes only the parameters listed in table, and with a null table it takes
    // none.
    if (partial && !IsInPresetTable(table, found->second))
      continue;
    parsed.values[static_cast<size_t>(found->second)] = value;
    parsed.present[static_cast<size_t>(found->second)] = 1;
  }
  out = std::move(parsed);
  return true;
}

// present is read at the same indices as values, so it must be at least as long, as ParseXMLString
// makes it. Only the parameters marked present change, and the rest keep their values.
void IXMLParameters::ApplyParams(IPluginBase& plug, const XMLParamValues& parsed)
{
  // One step for every other thread: no block and no host change sees half of the values.
  ScopedLock lock(plug.GetParamsLock());
  const int n = std::min(plug.NParams(), static_cast<int>(parsed.values.size()));
  for (int i = 0; i < n; ++i)
    if (parsed.present[static_cast<size_t>(i)])
      plug.GetParam(i)->Set(parsed.values[static_cast<size_t>(i)]);
  if (plug.NPresets() > 0)
    plug.GetPreset(0)->SetName(parsed.presetName.c_str());
  // This runs inside the lock too, so the reset sees the finished set of values.
  plug.OnParamReset(kPresetRecall);
}

// Reads the int32 length at pos and the text right after it, and returns the position just past
// the text. For example, pos 10 with length 9000 returns 9014. It returns 0 when the length, the
// text or the document is refused.
int IXMLParameters::UnSerializeXMLString2Params(IPluginBase& plug, const IByteChunk& chunk, int pos, bool partial,
                                                const PresetParamEntry* table)
{
  int32_t length = 0;
  const int textPos = chunk.Get(&length, pos);
  // The sum is taken in 64 bits so that a huge length cannot wrap round and pass the bound.
  if (textPos < 0 || length < 1 || static_cast<int64_t>(textPos) + length > chunk.Size())
    return 0;
  XMLParamValues parsed;
  if (!ParseXMLString(plug, reinterpret_cast<const char*>(chunk.GetData()) + textPos, static_cast<size_t>(length),
                      partial, table, parsed))
    return 0;
  // Applied only after the whole document has been accepted, so a refused one leaves every
  // parameter untouched.
  ApplyParams(plug, parsed);
  return textPos + length;
}
