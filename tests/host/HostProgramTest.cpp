#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const std::string kHost = KORLIN_BINARY_DIR "/host/korlin4-host";

struct HostRun
{
  int status;
  std::string output;
};

// Runs the host with its data folder in a temporary place; arguments are quoted for the shell.
HostRun RunHost(const fs::path& dataDir, const std::vector<std::string>& args)
{
  std::string command = "XDG_DATA_HOME='" + dataDir.string() + "' '" + kHost + "'";
  for (const std::string& arg : args)
    command += " '" + arg + "'";
  command += " 2>&1";
  HostRun run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return run;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
    run.output.append(buf.data(), n);
  run.status = pclose(pipe);
  return run;
}

std::vector<std::string> ParameterLines(const std::string& output)
{
  // "  0 id 0   "GUI Scale" ..." without the format's parameter id.
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string text;
  while (std::getline(in, text))
  {
    std::istringstream fields(text);
    int index = -1;
    std::string idWord, id;
    if (!(fields >> index >> idWord >> id) || idWord != "id")
      continue;
    std::string rest;
    std::getline(fields >> std::ws, rest);
    lines.push_back(std::to_string(index) + " " + rest);
  }
  return lines;
}

class HostProgram : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string pattern = (fs::temp_directory_path() / "korlin-host-XXXXXX").string();
    dir = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};
} // namespace

TEST_F(HostProgram, InfoShowsTheSameParametersAndConfigurationInEveryFormat)
{
  std::vector<std::string> reference;
  for (const char* format : {"vst3", "aax", "vst2"})
  {
    SCOPED_TRACE(format);
    const HostRun run = RunHost(dir, {"--format", format, "info"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> params = ParameterLines(run.output);
    ASSERT_EQ(params.size(), 155u);
    if (reference.empty())
      reference = params;
    EXPECT_EQ(params, reference);
    EXPECT_NE(run.output.find("\"Korlin4\""), std::string::npos);
    EXPECT_NE(run.output.find("v4.4.12 (0x0004040C), unique id QZ52, manufacturer id QZVL"), std::string::npos);
    EXPECT_NE(run.output.find("channel i/o: \"1-1 2-2\""), std::string::npos);
    EXPECT_NE(run.output.find("872 x 632, from 872 x 632 to 2616 x 1896, host resize no"), std::string::npos);
  }
  EXPECT_NE(reference[153].find("\"Current filter nr\""), std::string::npos);
  EXPECT_NE(reference[153].find("display \"7\""), std::string::npos);

  const HostRun vst3 = RunHost(dir, {"info"});
  EXPECT_NE(vst3.output.find("category \"Audio Module Class\", sub-categories \"Fx|EQ\", version \"4.4.12\""),
            std::string::npos);
  const HostRun aax = RunHost(dir, {"--format", "aax", "info"});
  EXPECT_NE(aax.output.find("AAX: 2 effects"), std::string::npos);
  EXPECT_NE(aax.output.find("id \"com.Quarvelund.aax.Korlin4\""), std::string::npos);
  EXPECT_NE(aax.output.find("  0 id 1 "), std::string::npos);
  EXPECT_NE(aax.output.find("154 id 155 "), std::string::npos);
}

TEST_F(HostProgram, InfoShowsTheHostThePlugInIdentified)
{
  for (const char* format : {"vst3", "aax", "vst2"})
  {
    SCOPED_TRACE(format);
    const HostRun ardour = RunHost(dir, {"--format", format, "--host", "Ardour 8.4", "info"});
    ASSERT_EQ(ardour.status, 0) << ardour.output;
    EXPECT_NE(ardour.output.find("host: \"Ardour 8.4\" identified as 28 (Ardour)"), std::string::npos) << ardour.output;
  }
  const HostRun plain = RunHost(dir, {"info"});
  EXPECT_NE(plain.output.find("host: \"korlin4-host\" identified as 0 (Unknown)"), std::string::npos);
  const HostRun empty = RunHost(dir, {"--host", "", "info"});
  EXPECT_NE(empty.output.find("identified as 0 (Unknown)"), std::string::npos);
}

TEST_F(HostProgram, DemoProcessAndStateRunThroughEveryModule)
{
  const std::string out = (dir / "out").string();
  const HostRun demo = RunHost(dir, {"demo", "--out", out, "--seconds", "1"});
  ASSERT_EQ(demo.status, 0) << demo.output;
  EXPECT_NE(demo.output.find("wrote " + out + "/processed.wav"), std::string::npos);
  ASSERT_TRUE(fs::exists(out + "/processed.wav"));
  ASSERT_TRUE(fs::exists(out + "/input.wav"));

  for (const char* format : {"vst3", "aax", "vst2"})
  {
    SCOPED_TRACE(format);
    const std::string processed = (dir / (std::string(format) + ".wav")).string();
    const HostRun run = RunHost(dir, {"--format", format, "process", out + "/input.wav", processed, "--block", "100",
                                  "--param", "12=-6"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("parameter 12 \"Output Gain\" = -6.0 dB"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(processed));
    EXPECT_GT(fs::file_size(processed), fs::file_size(out + "/input.wav") / 2);

    const std::string state = (dir / (std::string(format) + ".state")).string();
    ASSERT_EQ(RunHost(dir, {"--format", format, "state", "save", state, "--param", "17=3.5"}).status, 0);
    const HostRun load = RunHost(dir, {"--format", format, "state", "load", state});
    ASSERT_EQ(load.status, 0) << load.output;
    EXPECT_NE(load.output.find("17 \"Gain 1\" = 3.50 dB"), std::string::npos) << load.output;
  }
}

TEST_F(HostProgram, BadInputFailsWithAMessage)
{
  const HostRun missing = RunHost(dir, {"process", (dir / "none.wav").string(), (dir / "o.wav").string()});
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.output.find("cannot read"), std::string::npos);
  EXPECT_NE(RunHost(dir, {"--format", "lv2", "info"}).status, 0);
  EXPECT_NE(RunHost(dir, {"--module", (dir / "nothing.so").string(), "info"}).status, 0);
  const fs::path junk = dir / "junk.state";
  FILE* f = fopen(junk.c_str(), "wb");
  fputs("not a state", f);
  fclose(f);
  const HostRun load = RunHost(dir, {"state", "load", junk.string()});
  EXPECT_NE(load.status, 0);
  EXPECT_NE(load.output.find("rejected"), std::string::npos);
  EXPECT_NE(RunHost(dir, {"state", "save", (dir / "x").string(), "--param", "999=1"}).status, 0);
}

namespace
{
std::string LineStartingWith(const std::string& output, const std::string& prefix)
{
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0)
      return line;
  return {};
}
} // namespace

TEST_F(HostProgram, CapturedReferenceTravelsWithTheState)
{
  const std::string out = (dir / "out").string();
  ASSERT_EQ(RunHost(dir, {"demo", "--out", out, "--seconds", "1"}).status, 0);
  for (const char* format : {"vst3", "aax", "vst2"})
  {
    SCOPED_TRACE(format);
    const std::string state = (dir / (std::string(format) + ".state")).string();
    const HostRun save = RunHost(dir, {"--format", format, "state", "save", state, "--capture", out + "/input.wav"});
    ASSERT_EQ(save.status, 0) << save.output;
    EXPECT_NE(save.output.find("reference capture from " + out + "/input.wav: Success!"), std::string::npos);
    const std::string saved = LineStartingWith(save.output, "reference: 134 points");
    ASSERT_FALSE(saved.empty()) << save.output;
    // The flat initial reference reads "-18.0 dB to -18.0 dB"; a captured one does not.
    EXPECT_EQ(saved.find("-18.0 dB to -18.0 dB"), std::string::npos) << saved;

    const HostRun load = RunHost(dir, {"--format", format, "state", "load", state});
    ASSERT_EQ(load.status, 0) << load.output;
    EXPECT_EQ(LineStartingWith(load.output, "reference:"), saved);

    const HostRun fresh = RunHost(dir, {"--format", format, "state", "save", (dir / "fresh.state").string()});
    EXPECT_NE(fresh.output.find("reference: 134 points, -18.0 dB to -18.0 dB"), std::string::npos) << fresh.output;
  }
  const HostRun bad = RunHost(dir, {"state", "save", (dir / "x.state").string(), "--capture", (dir / "no.wav").string()});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.output.find("Error: file corrupt or unsupported!"), std::string::npos) << bad.output;
  EXPECT_FALSE(fs::exists(dir / "x.state"));
}

TEST_F(HostProgram, PresetFileIsLoadedBeforeTheStateIsSaved)
{
  const fs::path qvs = dir / "p.qvs";
  FILE* f = fopen(qvs.c_str(), "wb");
  fputs("<?xml version=\"1.0\" ?><PresetXMLTree version=\"1\"><PluginVendor>Quarvelund</PluginVendor>"
        "<PluginName>Korlin3</PluginName><PluginVersion>v3.0.0</PluginVersion><Preset name=\"P\"><Parameter>"
        "<Param name=\"Gain 2\" val=\"5.5\" /></Parameter></Preset></PresetXMLTree>",
        f);
  fclose(f);
  const std::string state = (dir / "p.state").string();
  const HostRun save = RunHost(dir, {"state", "save", state, "--preset", qvs.string()});
  ASSERT_EQ(save.status, 0) << save.output;
  const HostRun load = RunHost(dir, {"state", "load", state});
  EXPECT_NE(load.output.find("25 \"Gain 2\" = 5.50 dB"), std::string::npos) << load.output;

  const fs::path bad = dir / "bad.qvs";
  f = fopen(bad.c_str(), "wb");
  fputs("<PresetXMLTree>", f);
  fclose(f);
  const HostRun fails = RunHost(dir, {"state", "save", (dir / "b.state").string(), "--preset", bad.string()});
  EXPECT_NE(fails.status, 0);
  EXPECT_FALSE(fs::exists(dir / "b.state"));
}
