// The limits held before TinyXML parses outside text: compared with what TinyXML itself builds, and hostile
// documents of every construct through the state reader and the .qvs reader on a thread with a small stack.

#include <gtest/gtest.h>

#include <climits>

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tinyxml.h>
#include <vector>

#include "platform/os/Paths.h"
#include "plugin/Korlin4.h"
#include "services/ReferenceCapture.h"
#include "services/StateContainer.h"
#include "services/XMLPreset.h"

namespace fs = std::filesystem;

namespace
{
// The deepest element nesting of a parsed TinyXML tree. TinyXML links every node it began to parse, also when the
// parse fails later, so this is how deep its parser went.
int TreeDepth(const TiXmlNode* node)
{
  int deepest = 0;
  for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
    deepest = std::max(deepest, TreeDepth(child));
  return deepest + (node->ToElement() ? 1 : 0);
}

int TinyXMLDepth(const std::string& text)
{
  TiXmlDocument doc;
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  return TreeDepth(&doc);
}

// Runs work on a thread whose stack is 256 KiB, smaller than any host gives its threads.
void OnSmallStack(const std::function<void()>& work)
{
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  auto* job = new std::function<void()>(work);
  auto entry = [](void* arg) -> void*
  {
    std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(arg));
    (*owned)();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, entry, job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string Repeat(const std::string& piece, size_t times)
{
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i)
    text += piece;
  return text;
}

// A document the readers accept, with extra placed inside the parameter list after one Param.
std::string Document(const std::string& extra, const std::string& name = "Hostile")
{
  return "<?xml version=\"1.0\" ?>\n<PresetXMLTree version=\"1\"><PluginVendor>Quarvelund</PluginVendor>"
         "<PluginName>Korlin4</PluginName><PluginVersion>v4.4.12</PluginVersion><Preset name=\"" +
         name + "\"><Parameter><Param name=\"Gain 1\" val=\"5.000000\" />" + extra +
         "</Parameter></Preset></PresetXMLTree>\n";
}

struct Hostile
{
  const char* what;
  std::string piece; // repeated to fill the document
};

// Each construct nests one element per piece under TinyXML, in a way a scan that reads the construct differently
// takes for an element that is closed again.
std::vector<Hostile> HostilePieces()
{
  return {
      {"plain nesting", "<a>"},
      {"declaration with a quoted end tag", "<a><?xml version=\"</a>\"?>"},
      {"declaration with a single-quoted '>'", "<a><?XML encoding='>'?>"},
      {"processing instruction holding '>'", "<a><?pi \"</a>\"?>"},
      {"comment holding '>'", "<a><!--></a>-->"},
      {"CDATA holding an end tag", "<a><![CDATA[</a>]]>"},
      {"numeric entity holding an end tag", "<a>&#x</a>x;"},
      {"decimal entity in an attribute", "<a b=\"&#\"></a>#;\">"},
      {"unquoted attribute value holding '<'", "<a b=<c>"},
      {"unknown construct", "<a><!x </a>>"},
  };
}

struct Reader
{
  const char* what;
  // True when the reader accepted text; called with a fresh instance.
  std::function<bool(Korlin4&, const std::string&)> read;
};

class XMLLimits : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string pattern = (fs::temp_directory_path() / "korlin-xml-limits-XXXXXX").string();
    dir = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<Reader> Readers() const
  {
    const std::string path = (dir / "hostile.qvs").string();
    return {
        {"state",
         [](Korlin4& plug, const std::string& text)
         {
           // A state container built around the text, the way the plug-in writes it.
           IByteChunk chunk;
           auto put32 = [&](int32_t v) { chunk.Put(&v); };
           const int32_t textLength = static_cast<int32_t>(text.size());
           const int32_t qvcsSize = 8 + textLength;
           chunk.PutBytes("RIFF", 4);
           put32(16 + qvcsSize + (qvcsSize & 1));
           put32(kStateContainerVersion);
           chunk.PutBytes("QVCMQVCS", 8);
           put32(qvcsSize);
           put32(kStateChunkVersion);
           put32(textLength);
           chunk.PutBytes(text.data(), textLength);
           if (qvcsSize & 1) chunk.PutBytes("", 1);
           return plug.UnserializeState(chunk, 0) >= 0;
         }},
        {"preset file",
         [path](Korlin4& plug, const std::string& text)
         {
           std::ofstream(path, std::ios::binary) << text;
           std::string name;
           return IXMLPreset::LoadPresetXML(plug, path.c_str(), name, false, false);
         }},
    };
  }

  fs::path dir;
};

std::vector<double> Values(const Korlin4& plug)
{
  std::vector<double> v;
  for (int i = 0; i < plug.NParams(); ++i)
    v.push_back(plug.GetParam(i)->Value());
  return v;
}
} // namespace

TEST(XMLParserLimits, TheScanGoesAsDeepAsTinyXMLOnRandomMarkup)
{
  // Random texts from the tokens every construct is made of, so that constructs start inside one another.
  const std::vector<std::string> tokens = {
      "<a>",   "</a>", "<b",   "</b>", ">",  "/>",        " x=", "=",   "\"", "'",     "<?xml",     " version=",
      "<?pi ", "?>",   "<!--", "-->",  "<!", "<![CDATA[", "]]>", "&#x", "&#", "x;",    "#;",        ";",
      "&lt;",  "&",    " ",    "t",    "<",  "</",        "<_",  "\n",  "1",  "<!-->", "encoding='"};
  std::mt19937 rng(22);
  std::uniform_int_distribution<size_t> pick(0, tokens.size() - 1), count(1, 60);
  int agreed = 0;
  for (int round = 0; round < 20000; ++round)
  {
    std::string text;
    for (size_t n = count(rng); n > 0; --n)
      text += tokens[pick(rng)];
    const int depth = TinyXMLDepth(text);
    // Never less deep than TinyXML: a limit the scan passes, TinyXML keeps too.
    ASSERT_FALSE(depth > 0 && XMLWithinParserLimits(text.data(), text.size(), depth - 1, INT_MAX)) << text;
    agreed += XMLWithinParserLimits(text.data(), text.size(), depth, INT_MAX) ? 1 : 0;
  }
  // And not needlessly deeper: it reads what TinyXML reads.
  EXPECT_EQ(agreed, 20000);
}

TEST(XMLParserLimits, AttributesPerElementAreCounted)
{
  const std::string many = "<a " + Repeat("x=\"1\" ", 40) + "/>";
  EXPECT_FALSE(XMLWithinParserLimits(many.data(), many.size(), kMaxXMLDepth, kMaxXMLAttributes));
  const std::string quoted = "<a x=\"" + Repeat("y=\"1\" ", 40) + "\"/>";
  EXPECT_TRUE(XMLWithinParserLimits(quoted.data(), quoted.size(), kMaxXMLDepth, kMaxXMLAttributes));
  const std::string real = Document("");
  EXPECT_TRUE(XMLWithinParserLimits(real.data(), real.size(), 4, 2));
  EXPECT_FALSE(XMLWithinParserLimits(real.data(), real.size(), 3, 2));
}

TEST_F(XMLLimits, HostileDocumentsAreRejectedOnASmallStackAndChangeNothing)
{
  std::vector<Hostile> cases = HostilePieces();
  cases.push_back({"many attributes", ""});
  for (const Reader& reader : Readers())
  {
    for (const Hostile& c : cases)
    {
      // Just under the size limit, where only the structure can refuse it, and far above it.
      for (const size_t bytes : {kMaxXMLTextBytes - 1024, size_t{1} << 20})
      {
        SCOPED_TRACE(std::string(reader.what) + ": " + c.what + ", " + std::to_string(bytes) + " bytes");
        std::string extra;
        if (c.piece.empty())
        {
          // One element with as many distinct attributes as fit.
          extra = "<Param name=\"Gain 2\"";
          for (int i = 0; extra.size() + 16 < bytes - 400; ++i)
            extra += " a" + std::to_string(i) + "=\"\"";
          extra += " />";
        }
        else
        {
          extra = Repeat(c.piece, (bytes - 400) / c.piece.size());
          // Each piece really nests one element deeper under TinyXML.
          ASSERT_GE(TinyXMLDepth(Document(Repeat(c.piece, 40))), 40);
        }
        const std::string text = Document(extra);
        ASSERT_LE(text.size(), bytes);
        auto plug = std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{}));
        const std::vector<double> before = Values(*plug);
        const std::string nameBefore = plug->GetPreset(0)->mName;
        bool accepted = true;
        OnSmallStack([&] { accepted = reader.read(*plug, text); });
        EXPECT_FALSE(accepted);
        EXPECT_EQ(Values(*plug), before);
        EXPECT_EQ(nameBefore, plug->GetPreset(0)->mName);
      }
    }
  }
}

TEST_F(XMLLimits, ConstructsARealDocumentMayHoldStillRead)
{
  const std::string extra = "<!-- a > b </Parameter> --><?pi </Parameter> ?><![CDATA[ </Parameter> ]]>"
                            "<Param name=\"Gain 2\" val=\"-2.5\" note='x > y' />";
  for (const Reader& reader : Readers())
  {
    SCOPED_TRACE(reader.what);
    auto plug = std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{}));
    bool accepted = false;
    OnSmallStack([&] { accepted = reader.read(*plug, Document(extra)); });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(plug->GetParam(BandParamIdx(0, kFilter_Gain))->Value(), 5.0);
    EXPECT_EQ(plug->GetParam(BandParamIdx(1, kFilter_Gain))->Value(), -2.5);
  }
}

TEST_F(XMLLimits, PresetNamesAreReadAsUtf8WhenValidElseAsWindows1252)
{
  struct Case
  {
    const char* stored;
    const char* held;
  };
  const std::vector<Case> cases = {
      {"Caf\xc3\xa9", "Caf\xc3\xa9"},                   // UTF-8 as it is
      {"Caf\xe9", "Caf\xc3\xa9"},                       // Windows-1252
      {"\x80 5", "\xe2\x82\xac 5"},                     // the euro sign of Windows-1252
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"}, // an encoded surrogate is no UTF-8
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},                 // nor is an overlong form
      {"\xf0\x9f\x8e\x9b EQ", "\xf0\x9f\x8e\x9b EQ"},   // four-byte UTF-8
  };
  for (const Reader& reader : Readers())
    for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(reader.what) + ": " + c.held);
      auto plug = std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{}));
      ASSERT_TRUE(reader.read(*plug, Document("", c.stored)));
      EXPECT_STREQ(plug->GetPreset(0)->mName, c.held);
    }
}

TEST_F(XMLLimits, FifosAndFoldersAreRefusedWithoutWaitingForAWriter)
{
  // Nothing ever writes to these FIFOs: a reader that opened them blocking would wait forever.
  const fs::path formatDir = dir / "Korlin4" / "VST3";
  fs::create_directories(formatDir);
  ASSERT_EQ(mkfifo((formatDir / kDefaultPresetFileName).c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "chosen.qvs").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "chosen.ref").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "chosen.wav").c_str(), 0600), 0);
  fs::create_directories(dir / "folder.qvs");

  os::SetLocalAppDataPathOverride(dir.string());
  auto plug = std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{kAPIVST3, nullptr}));
  os::SetLocalAppDataPathOverride("");
  ASSERT_TRUE(plug);
  const std::vector<double> before = Values(*plug);
  std::string name;
  for (const char* file : {"chosen.qvs", "folder.qvs"})
    EXPECT_FALSE(IXMLPreset::LoadPresetXML(*plug, (dir / file).c_str(), name, false, false)) << file;
  EXPECT_FALSE(plug->mReference.LoadReferenceFile((dir / "chosen.ref").c_str()));
  std::string message;
  EXPECT_FALSE(plug->mReference.LoadCaptureFromAudioFile((dir / "chosen.wav").c_str(), message));
  EXPECT_EQ(message, kCaptureErrorCorrupt);
  EXPECT_EQ(Values(*plug), before);
}
