/*
 * Checks where the plug-in keeps its files and how it reads plugin.ini. Before each test the
 * fixture points the local app-data folder at a fresh temporary tree, and clears the override
 * afterwards. Every Korlin4 made in a test therefore creates and reads its folders under base.
 * ParsePluginIniInt is tested on raw text first. Whole instances are then built to check folder
 * creation, the HasUI setting, the per-format folders and the loading of the format's default
 * preset.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "platform/os/Paths.h"
#include "plugin/Korlin4.h"
#include "services/IMPlugPaths.h"
#include "services/XMLPreset.h"

namespace fs = std::filesystem;

namespace
{
class PlugPaths : public ::testing::Test
{
protected:
  // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable string. The override
  // must be set before any plug-in is made in the test.
  void SetUp() override
  {
    std::string pattern = (fs::temp_directory_path() / "korlin-paths-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    // A base whose parent folders do not exist yet, as on a fresh account.
    base = dir / "home" / ".local" / "share";
    os::SetLocalAppDataPathOverride(base.string());
  }
  void TearDown() override
  {
    // Cleared so that later tests do not resolve paths into the tree about to be removed.
    os::SetLocalAppDataPathOverride("");
    fs::remove_all(dir);
  }
  void WriteIni(const std::string& text) const
  {
    // Needs base/Korlin4 to exist already. The tests call it only after a plug-in or
    // InitPluginPaths has created that folder.
    std::ofstream(base / "Korlin4" / "plugin.ini", std::ios::binary) << text;
  }
  fs::path dir;
  fs::path base;
};
} // namespace

TEST(PluginIni, LinesThatSetTheKey)
{
  // 2047 filler bytes come before the key. The expected 0 shows the key is still found after the
  // line is split.
  const std::string longLine = std::string(2047, 'x') + "HasUI=0\n";
  const struct
  {
    std::string text;
    // The value ParsePluginIniInt must return, given a default of 1.
    int expected;
  } cases[] = {
    {"", 1},
    {"HasUI=0\nHasUI=1\n", 1},
    {"HasUI=1\nHasUI=0\n", 0},
    {" HasUI=0\n", 1},
    {"HasUI =0\n", 1},
    {"hasui=0\n", 1},
    {"HasUI=\n", 1},
    {"HasUI=\n0\n", 1},
    {"HasUI=7abc\n", 7},
    {"HasUI=  -3\n", -3},
    {"HasUI=0\r\n", 0},
    {"HasUIx=0\n", 1},
    {"HasUI=0", 0},
    {longLine, 0}, // a line longer than the buffer is read in pieces, each taken as a line
    {"HasUI=0\nHasUI=99999999999\n", 0},
    {"HasUI=-99999999999999999999999\n", 1},
    {"HasUI=2147483647\n", 2147483647},
  };
  // The last matching line wins. The key must start the line and be followed directly by '='. Case
  // counts. Leading digits are read after optional spaces. A missing value, or one outside int
  // range, leaves the previous result in place: the default or an earlier line.
  for (const auto& c : cases)
    EXPECT_EQ(ParsePluginIniInt(c.text, "HasUI", 1), c.expected) << c.text.substr(0, 40);
}

TEST_F(PlugPaths, ConstructionCreatesTheFoldersAndReadsHasUI)
{
  {
    // This instance lives only inside the braces, so it is destroyed before the settings file is
    // written. With no file, HasUI takes its default of true.
    auto plug = std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{}));
    ASSERT_TRUE(plug);
    EXPECT_EQ(std::string(plug->mPluginDataPath.Get()), (base / "Korlin4").string());
    EXPECT_EQ(std::string(plug->mFormatDataPath.Get()), (base / "Korlin4" / FormatFolderName(kAPIVST3)).string());
    EXPECT_TRUE(fs::is_directory(base / "Korlin4" / FormatFolderName(kAPIVST3)));
    EXPECT_TRUE(plug->HasUI());
  }
  WriteIni("# settings\nHasUI=0\n");
  // A file placed in the format folder checks that making the folders again for the second
  // instance leaves their contents alone.
  std::ofstream(base / "Korlin4" / FormatFolderName(kAPIVST3) / "keep.txt") << "x";
  auto second = std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{}));
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->HasUI());
  EXPECT_TRUE(fs::exists(base / "Korlin4" / FormatFolderName(kAPIVST3) / "keep.txt"));
}

TEST_F(PlugPaths, EachFormatHasItsOwnFolder)
{
  const std::pair<EAPI, const char*> formats[] = {{kAPIAAX, "AAX"}, {kAPIVST3, "VST3"}, {kAPIVST2, "VST2"}};
  for (const auto& [api, folder] : formats)
  {
    // Each pass makes its own instance with only the API changed, so the folder name comes from
    // that API alone.
    InstanceInfo info;
    info.api = api;
    auto plug = std::unique_ptr<Korlin4>(MakePlug(info));
    ASSERT_TRUE(plug);
    EXPECT_EQ(std::string(plug->mFormatDataPath.Get()), (base / "Korlin4" / folder).string());
    EXPECT_TRUE(fs::is_directory(base / "Korlin4" / folder));
  }
}

TEST_F(PlugPaths, SettingsFileEdgeCases)
{
  IMPlugPaths paths;
  paths.InitPluginPaths(kAPIVST3);
  EXPECT_EQ(paths.GetPluginIniInt("GUI", "HasUI", 1), 1); // no file

  // A FIFO in place of the file is refused at once instead of waiting for a writer.
  const std::string ini = (base / "Korlin4" / "plugin.ini").string();
  // The folder exists because InitPluginPaths created it. Reading a FIFO must give the default
  // without blocking the test.
  ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
  EXPECT_EQ(paths.GetPluginIniInt("GUI", "HasUI", 1), 1);
  fs::remove(ini);

  // Each key is read on its own; the section is not looked at.
  WriteIni("Other=5\nHasUI=1\nHasUI=3\n");
  // Of the two HasUI lines, the later one is returned.
  EXPECT_EQ(paths.GetPluginIniInt("GUI", "HasUI", 1), 3);
  // The section argument has no effect: Other is found even though it is asked for under another
  // section.
  EXPECT_EQ(paths.GetPluginIniInt("Other section", "Other", 1), 5);
}

TEST_F(PlugPaths, ConstructionLoadsTheFormatDefaultPreset)
{
  const int gain = BandParamIdx(0, kFilter_Gain);
  {
    auto plug = std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{}));
    ASSERT_TRUE(plug);
    plug->GetParam(gain)->Set(-3.5);
    // Writes the default preset into the VST3 format folder, which is the folder a default
    // InstanceInfo uses.
    ASSERT_TRUE(IXMLPreset::SaveDefaultPresetXML(*plug, plug->mFormatDataPath.Get()));
  }
  auto loaded = std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{}));
  ASSERT_TRUE(loaded);
  // The new instance picked up the saved value while it was being constructed.
  EXPECT_EQ(loaded->GetParam(gain)->Value(), -3.5);

  // A damaged default preset is ignored: the instance starts from the defaults.
  std::ofstream(base / "Korlin4" / FormatFolderName(kAPIVST3) / "default.qvs", std::ios::binary) << "<PresetXMLTree><Par";
  auto fresh = std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{}));
  ASSERT_TRUE(fresh);
  // The truncated text overwrote the saved file. So this shows that a damaged file falls back to
  // the parameter's default, not to -3.5.
  EXPECT_EQ(fresh->GetParam(gain)->Value(), fresh->GetParam(gain)->GetDefault());
}
