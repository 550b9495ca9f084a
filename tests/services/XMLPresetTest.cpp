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
#include <locale>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/Korlin4.h"
#include "services/XMLPreset.h"

namespace fs = std::filesystem;

namespace
{
std::unique_ptr<Korlin4> NewPlug() { return std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{})); }

class XMLPresetFiles : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // mkdtemp overwrites the six trailing X's in place, so the pattern must be a writable string;
    // each test therefore gets its own new folder, and TearDown removes it along with everything
    // inside.
    std::string pattern = (fs::temp_directory_path() / "korlin-qvs-XXXXXX").string();
    dir = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Path(const char* name) const { return (dir / name).string(); }
  static std::string Read(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    // The file is read byte for byte in binary mode, so no line endings are translated and the
    // tests see exactly the bytes that were saved. The extra parentheses around the first iterator
    // stop the line from being parsed as a function declaration.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void Write(const std::string& path, const std::string& text)
  {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next line loads it.
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path dir;
};

// Replaces only the first match. If `from` is missing, the test records a failure and returns the
// text unchanged, so a case built on a stale pattern shows up as an error rather than quietly
// testing the good file.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// Takes a snapshot of every parameter value in index order. Comparing snapshots taken before and
// after shows whether a load changed anything at all.
std::vector<double> Values(const Korlin4& plug)
{
  std::vector<double> v;
  for (int i = 0; i < plug.NParams(); ++i)
    v.push_back(plug.GetParam(i)->Value());
  return v;
}
} // namespace

TEST_F(XMLPresetFiles, SaveThenLoadRestoresPresetParametersAndKeepsTheOthers)
{
  auto source = NewPlug();
  source->GetParam(BandParamIdx(2, kFilter_Gain))->Set(-4.5);
  source->GetParam(BandParamIdx(2, kFilter_Freq))->Set(1234.567);
  source->GetParam(kOutputGain)->Set(-3.0);
  // The name is passed in UTF-8, where é is the two bytes C3 A9. The next checks expect the file
  // to hold é as the single byte E9.
  ASSERT_TRUE(IXMLPreset::SavePresetXML(*source, Path("my.qvs").c_str(), "Caf\xc3\xa9"));
  const std::string text = Read(Path("my.qvs"));
  EXPECT_NE(text.find("name=\"Caf\xe9\""), std::string::npos) << "name in Windows-1252";
  // Values are written with six fixed decimals, so 1234.567 appears in the file as "1234.567000".
  EXPECT_NE(text.find("val=\"1234.567000\""), std::string::npos);

  auto target = NewPlug();
  std::string name;
  ASSERT_TRUE(IXMLPreset::LoadPresetXML(*target, Path("my.qvs").c_str(), name, false, false));
  // The name read back has been converted to UTF-8 again, and the same text is stored in preset
  // slot 0.
  EXPECT_EQ(name, "Caf\xc3\xa9");
  EXPECT_STREQ(target->GetPreset(0)->mName, "Caf\xc3\xa9");
  EXPECT_EQ(target->GetParam(BandParamIdx(2, kFilter_Gain))->Value(), -4.5);
  // EXPECT_NEAR is used because 1234.567 has no exact binary value and passes through six-decimal
  // text on the way.
  EXPECT_NEAR(target->GetParam(BandParamIdx(2, kFilter_Freq))->Value(), 1234.567, 1e-9);
  EXPECT_EQ(target->GetParam(kOutputGain)->Value(), -3.0);

  // A name longer than a preset slot holds is cut before the first character that does not fit whole.
  std::string longName;
  // 150 repetitions make 300 bytes of UTF-8 but only 150 bytes in the file. The returned name
  // keeps all 300 bytes, while the slot keeps the first 254 bytes, which is 127 whole characters.
  for (int i = 0; i < 150; ++i)
    longName += "\xc3\xa9"; // 'e' with acute: two bytes in UTF-8, one in the file
  ASSERT_TRUE(IXMLPreset::SavePresetXML(*source, Path("long.qvs").c_str(), longName.c_str()));
  ASSERT_TRUE(IXMLPreset::LoadPresetXML(*target, Path("long.qvs").c_str(), name, false, false));
  EXPECT_EQ(name, longName);
  EXPECT_EQ(std::string(target->GetPreset(0)->mName), longName.substr(0, 254));
}

TEST_F(XMLPresetFiles, FilesThatFailChangeNothing)
{
  auto source = NewPlug();
  ASSERT_TRUE(IXMLPreset::SavePresetXML(*source, Path("good.qvs").c_str(), "Good"));
  const std::string good = Read(Path("good.qvs"));
  // Bad values are spliced in right after this prefix, followed by `" x="`. The original value
  // then becomes the value of an extra attribute x, so the file stays well-formed XML and only the
  // value is wrong.
  const std::string gain = "name=\"Gain 1\" val=\"";
  // The good file up to its parameter list, followed by 1000 unclosed <p> elements. The expected
  // reason is the depth limit of 16, not a report of unclosed tags.
  std::string deep = good.substr(0, good.find("<Parameter>"));
  for (int i = 0; i < 1000; ++i)
    deep += "<p>";
  struct Case
  {
    const char* what;
    std::string text;
    std::string reason; // the start of what the user is told
    // When false, only the start of the reason is compared, because the rest of the message can
    // vary.
    bool whole = false; // ... or all of it
  };
  const std::vector<Case> cases = {
      {"other name", Replace(good, "<PluginName>Korlin4<", "<PluginName>korlin4<"),
       "it is not a preset of Korlin4 (PluginName \"korlin4\")"},
      {"a name with a terminal's escape sequence", Replace(good, "<PluginName>Korlin4<", "<PluginName>\x1b[2J<"),
       "it is not a preset of Korlin4 (PluginName \"?[2J\")"},
      {"other vendor", Replace(good, "Quarvelund", "Quarvelun"), "its PluginVendor is not Quarvelund"},
      {"attribute before name", Replace(good, "<Preset name=", "<Preset a=\"1\" name="),
       "its Preset element does not begin with a name attribute"},
      {"element other than Param", Replace(good, "<Param " + gain, "<Other /><Param " + gain),
       "its Parameter list holds an element <Other>"},
      {"nan", Replace(good, gain, gain + "nan\" x=\""), "the value of \"Gain 1\" is not a finite number"},
      {"comma decimal", Replace(good, gain, gain + "2,5\" x=\""), "the value of \"Gain 1\" is not a finite number"},
      {"deep nesting", deep, "its elements nest deeper than 16"},
      {"text that is not XML", "garbage <a/>", "it is not XML", true},
      {"white space alone", " \r\n\t\n", "it is not XML", true},
      {"a binary file", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "it is not XML ("},
      {"a place TinyXML knows", "<a>\n<b x=1></a>", "it is not well-formed XML (Error reading end tag at line 2"},
      {"a place TinyXML does not know", "<a>", "it is not well-formed XML (Error reading Element value)", true},
      {"empty", "", "it is empty"},
      {"too large", good + std::string(64 * 1024, ' '), "it holds more than 65536 bytes of XML"},
      {"a mark not at the start", " \xEF\xBB\xBF" + good, "it is not XML", true},
  };
  auto target = NewPlug();
  target->GetParam(BandParamIdx(0, kFilter_Gain))->Set(7.0);
  const auto before = Values(*target);
  for (const Case& c : cases)
  {
    Write(Path("bad.qvs"), c.text);
    std::string name, reason;
    EXPECT_FALSE(IXMLPreset::LoadPresetXML(*target, Path("bad.qvs").c_str(), name, false, false, &reason)) << c.what;
    if (c.whole)
      EXPECT_EQ(reason, c.reason) << c.what;
    else
      EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.what << ": " << reason;
  }
  std::string name, reason;
  EXPECT_FALSE(IXMLPreset::LoadPresetXML(*target, Path("missing.qvs").c_str(), name, false, false, &reason));
  // For a file that cannot be opened, the reason is the system's error text and nothing more.
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_EQ(Values(*target), before);
  // validateOnly changes nothing even for a good file; an older product's file is accepted.
  Write(Path("old.qvs"), Replace(good, "<PluginName>Korlin4<", "<PluginName>Korlin3<"));
  // A file naming the older product Korlin3 is accepted. With validate-only set, the call returns
  // true but leaves the values as they were.
  EXPECT_TRUE(IXMLPreset::LoadPresetXML(*target, Path("old.qvs").c_str(), name, false, true));
  EXPECT_EQ(Values(*target), before);
  EXPECT_TRUE(IXMLPreset::LoadPresetXML(*target, Path("old.qvs").c_str(), name, false, false));
  // The full load takes band 0 gain from the file, where source saved it at 0. This replaces the 7
  // that every earlier case left untouched.
  EXPECT_EQ(target->GetParam(BandParamIdx(0, kFilter_Gain))->Value(), 0.0);
}

TEST_F(XMLPresetFiles, AByteOrderMarkAtTheStartIsSkipped)
{
  auto source = NewPlug();
  source->GetParam(BandParamIdx(1, kFilter_Gain))->Set(3.5);
  ASSERT_TRUE(IXMLPreset::SavePresetXML(*source, Path("p.qvs").c_str(), "Caf\xc3\xa9"));
  // As a text editor saves it: a UTF-8 mark, then the text (here with the name re-encoded as UTF-8, and CRLF lines).
  std::string text = "\xEF\xBB\xBF";
  // é is turned back into UTF-8 so that the marked text is UTF-8 throughout, and the name must
  // still read back as the same UTF-8 text.
  for (char c : Replace(Read(Path("p.qvs")), "Caf\xe9", "Caf\xc3\xa9"))
    text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Write(Path("bom.qvs"), text);
  auto target = NewPlug();
  std::string name;
  ASSERT_TRUE(IXMLPreset::LoadPresetXML(*target, Path("bom.qvs").c_str(), name, false, false));
  EXPECT_EQ(name, "Caf\xc3\xa9");
  EXPECT_EQ(target->GetParam(BandParamIdx(1, kFilter_Gain))->Value(), 3.5);
}

TEST_F(XMLPresetFiles, APartialFileLeavesOtherPresetParametersAtTheirDefaults)
{
  auto plug = NewPlug();
  const std::string text = "<?xml version=\"1.0\" ?><PresetXMLTree version=\"1\"><PluginVendor>Quarvelund</PluginVendor>"
                           "<PluginName>Korlin4</PluginName><PluginVersion>v4.4.12</PluginVersion><Preset name=\"P\">"
                           "<Parameter><Param name=\"Gain 2\" val=\"5.5\" /><Param name=\"No such\" val=\"1\" />"
                           "<Param name=\"Freq 3\" val=\"9.999e-8\" />"
                           "</Parameter></Preset></PresetXMLTree>";
  Write(Path("p.qvs"), text);
  plug->GetParam(BandParamIdx(0, kFilter_Gain))->Set(3.0);
  // kFScale is set to 50 and stays 50 after the load, while band 0 gain goes back to its default
  // of 0 even though the file does not mention it. The entry "No such" is ignored, and 9.999e-8
  // for Freq 3 is clamped to that parameter's minimum.
  plug->GetParam(kFScale)->Set(50.0);
  std::string name;
  ASSERT_TRUE(IXMLPreset::LoadPresetXML(*plug, Path("p.qvs").c_str(), name, false, false));
  EXPECT_EQ(plug->GetParam(BandParamIdx(1, kFilter_Gain))->Value(), 5.5);
  EXPECT_EQ(plug->GetParam(BandParamIdx(0, kFilter_Gain))->Value(), 0.0);
  EXPECT_EQ(plug->GetParam(kFScale)->Value(), 50.0);

  IPreset record;
  EXPECT_TRUE(IXMLPreset::MakePresetFromXMLFile(*plug, &record, Path("p.qvs").c_str(), false));
  EXPECT_STREQ(record.mName, "P");
  auto other = NewPlug();
  EXPECT_EQ(other->UnserializeState(record.mChunk, 0), record.mChunk.Size());
  EXPECT_EQ(other->GetParam(BandParamIdx(1, kFilter_Gain))->Value(), 5.5);
  // The marker value stands for "not in the file": the record holds the default, not the clamped minimum.
  EXPECT_EQ(other->GetParam(BandParamIdx(2, kFilter_Freq))->Value(),
            other->GetParam(BandParamIdx(2, kFilter_Freq))->GetDefault());
  EXPECT_EQ(plug->GetParam(BandParamIdx(2, kFilter_Freq))->Value(),
            plug->GetParam(BandParamIdx(2, kFilter_Freq))->GetMin());
}

TEST_F(XMLPresetFiles, DefaultPresetGoesToTheFolderAndIntoTheSlot)
{
  auto source = NewPlug();
  source->GetParam(BandParamIdx(5, kFilter_Q))->Set(2.5);
  // The default preset is saved as default.qvs inside the given folder. Loading it back puts the
  // name "Init" into slot 0.
  ASSERT_TRUE(IXMLPreset::SaveDefaultPresetXML(*source, dir.c_str()));
  EXPECT_TRUE(fs::exists(dir / "default.qvs"));
  auto target = NewPlug();
  ASSERT_TRUE(IXMLPreset::LoadDefaultPresetXML(*target, dir.c_str()));
  EXPECT_STREQ(target->GetPreset(0)->mName, "Init");
  EXPECT_EQ(target->GetParam(BandParamIdx(5, kFilter_Q))->Value(), 2.5);
  // Saving into a folder that does not exist fails and returns false.
  EXPECT_FALSE(IXMLPreset::SavePresetXML(*source, (dir / "no" / "such.qvs").c_str(), "x"));
}

TEST_F(XMLPresetFiles, NumbersUseADotWhateverTheProcessLocale)
{
  // A host may switch the whole process to a locale whose decimal separator is a comma.
  const std::string savedLocale = std::setlocale(LC_ALL, nullptr);
  // If the locale is unavailable or does not use a comma, the saved locale is restored before
  // skipping, so later tests run unaffected.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") || std::string(std::localeconv()->decimal_point) != ",")
  {
    std::setlocale(LC_ALL, savedLocale.c_str());
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  }
  auto source = NewPlug();
  // The fixed seed gives the same parameter values on every run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < source->NParams(); ++i)
    source->GetParam(i)->SetNormalized(unit(rng));
  const bool saved = IXMLPreset::SavePresetXML(*source, Path("comma.qvs").c_str(), "Comma");
  auto target = NewPlug();
  std::string name;
  const bool loaded = saved && IXMLPreset::LoadPresetXML(*target, Path("comma.qvs").c_str(), name, false, false);
  // The locale is restored before the first ASSERT. An ASSERT leaves the test early, and it must
  // not leave the process in the comma locale.
  std::setlocale(LC_ALL, savedLocale.c_str());
  ASSERT_TRUE(loaded);

  // Each value must be plain decimal text of the C locale with at least six decimals, and must read back as exactly
  // the value that was saved.
  const std::string text = Read(Path("comma.qvs"));
  const std::regex param("<Param name=\"([^\"]*)\" val=\"([^\"]*)\"");
  // Requires an optional minus sign, digits, a dot and at least six decimals. A comma or exponent
  // form does not match.
  const std::regex cNumber("-?[0-9]+\\.[0-9]{6,}");
  int index = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), param); it != std::sregex_iterator(); ++it, ++index)
  {
    ASSERT_LT(index, target->NParams());
    const std::string valueText = (*it)[2];
    EXPECT_EQ((*it)[1], target->GetParam(index)->GetName());
    EXPECT_TRUE(std::regex_match(valueText, cNumber)) << valueText;
    std::istringstream in(valueText);
    // The text is parsed in the classic locale, so the dot is read as the decimal point whatever
    // the process locale is.
    in.imbue(std::locale::classic());
    double printed = 0.0;
    in >> printed;
    EXPECT_EQ(target->GetParam(index)->Value(), target->GetParam(index)->Constrain(printed)) << index;
    EXPECT_EQ(target->GetParam(index)->Value(), source->GetParam(index)->Value()) << index;
  }
  EXPECT_EQ(index, target->NParams());
}

TEST(SplitPath, SplitsAtEitherSeparatorAndTheLastDot)
{
  struct Case
  {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  };
  // A dot inside a folder name is not an extension, only the last dot of the final part counts.
  // With no separator at all, the folder is empty.
  for (const Case& c : {Case{"C:\\presets\\my.preset.qvs", "C:\\presets\\", "my.preset", ".qvs"},
                        Case{"C:\\a.b\\file", "C:\\a.b\\", "file", ""},
                        Case{"/home/u/a.b/x.qvs", "/home/u/a.b/", "x", ".qvs"}, Case{"plain", "", "plain", ""}})
  {
    // Each output buffer has kSplitPathMax characters.
    char dir[kSplitPathMax], name[kSplitPathMax], ext[kSplitPathMax];
    SplitPath(c.path, dir, name, ext);
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
}
