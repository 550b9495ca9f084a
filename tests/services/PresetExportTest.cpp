#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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
