// g++ 12 reports libstdc++'s own <regex> internals as maybe uninitialised when sanitizers change its inlining; the
// warning is about the library, not this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/iplug/WDL_String.h"
#include "plugin/Korlin4.h"
#include "services/PresetExport.h"

namespace fs = std::filesystem;

namespace
{
std::string ReadFile(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

TEST(PresetExport, WritesTheFactoryFormWithCLocaleNumbers)
{
  std::string pattern = (fs::temp_directory_path() / "korlin-export-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  auto plug = std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{}));
  ASSERT_TRUE(plug);
  const WDL_String folder(dir.string().c_str());

  ASSERT_TRUE(ExportPresetText(*plug, kPresetParams, folder));
  plug->GetParam(BandParamIdx(0, kFilter_Gain))->Set(-3.5);
  plug->GetParam(BandParamIdx(0, kFilter_Active))->Set(1);
  plug->GetParam(BandParamIdx(0, kFilter_Freq))->Set(1000.0);
  plug->GetParam(BandParamIdx(1, kFilter_Gain))->Set(-0.004);

  // A host may switch the process to a comma-decimal locale; the text must still be valid source.
  const char* oldLocale = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = oldLocale ? oldLocale : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  const bool exported = ExportPresetText(*plug, kPresetParams, folder);
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_TRUE(exported);

  const std::string text = ReadFile(dir / "preset.txt");
  const std::string tabs7 = "\t\t\t\t\t\t\t";
  EXPECT_EQ(text.rfind("mmax_presets++;\nMakePresetFromNamedParams(\"xxx\",\n" + tabs7 + "86,\n", 0), 0u);
  EXPECT_NE(text.find(tabs7 + "kFilter_Gain+0*FILTER_PARAM,\t\t\t\t-3.50,\n"), std::string::npos);
  EXPECT_NE(text.find(tabs7 + "kFilter_Active+0*FILTER_PARAM,\t\t\t\t1,\n"), std::string::npos);
  EXPECT_NE(text.find(tabs7 + "kFilter_Freq+0*FILTER_PARAM,\t\t\t\t1000.000,\n"), std::string::npos);
  EXPECT_NE(text.find(tabs7 + "kFilter_Gain+1*FILTER_PARAM,\t\t\t\t-0.00,\n"), std::string::npos);
  // The last row has no comma, and the call is closed; only the second export is in the file.
  EXPECT_EQ(text.substr(text.size() - tabs7.size() - 3), tabs7 + ");\n");
  EXPECT_NE(text[text.size() - tabs7.size() - 4], ',');
  EXPECT_EQ(text.find("mmax_presets++;", 1), std::string::npos);
  size_t rows = 0;
  for (size_t pos = text.find("FILTER_PARAM,"); pos != std::string::npos; pos = text.find("FILTER_PARAM,", pos + 1))
    ++rows;
  EXPECT_EQ(rows, 84u); // twelve bands of seven rows, plus the two mode rows
  fs::remove_all(dir);
}

TEST(PresetExport, EveryPresetParameterReadsBackAsPrintfPrintsIt)
{
  std::string pattern = (fs::temp_directory_path() / "korlin-export-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  auto plug = std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{}));
  ASSERT_TRUE(plug);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < plug->NParams(); ++i)
    plug->GetParam(i)->SetNormalized(unit(rng));
  plug->GetParam(BandParamIdx(3, kFilter_Gain))->Set(-0.004); // prints as "-0.00"
  ASSERT_TRUE(ExportPresetText(*plug, kPresetParams, WDL_String(dir.string().c_str())));
  const std::string text = ReadFile(dir / "preset.txt");

  // The text as a reader of the factory list sees it, line by line: the opening, the count, one name and number
  // per row with a comma after every row but the last, and the closing.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u + kNumPresetParams + 1u);
  ASSERT_EQ(text.back(), '\n');
  const std::string tabs7 = "\t\t\t\t\t\t\t";
  EXPECT_EQ(lines[0], "mmax_presets++;");
  EXPECT_EQ(lines[1], "MakePresetFromNamedParams(\"xxx\",");
  EXPECT_EQ(lines[2], tabs7 + "86,");
  EXPECT_EQ(lines.back(), tabs7 + ");");

  // Each row's number is what printf makes of the parameter's value with the row's format in the C locale: the
  // value truncated to an int for the integer rows, the double itself for the others.
  const std::regex rowParts("\t{7}([A-Za-z_]+(\\+[0-9]+\\*FILTER_PARAM)?),\t{4}(-?[0-9]+(\\.[0-9]+)?)(,?)");
  for (int j = 0; j < kNumPresetParams; ++j)
  {
    const PresetParamEntry& entry = kPresetParams[j];
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(lines[3 + j], parts, rowParts)) << lines[3 + j];
    const double value = plug->GetParam(entry.paramIdx)->Value();
    char expected[64];
    if (entry.kind == 4)
      std::snprintf(expected, sizeof(expected), entry.valueFormat, value);
    else
      std::snprintf(expected, sizeof(expected), entry.valueFormat, static_cast<int>(value));
    EXPECT_EQ(parts[1], entry.enumName);
    EXPECT_EQ(parts[3], expected) << entry.enumName;
    EXPECT_EQ(parts[5], j + 1 < kNumPresetParams ? "," : "") << entry.enumName;
  }
  fs::remove_all(dir);
}
