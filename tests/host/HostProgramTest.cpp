/*
 * Runs the built host program as a child process through the shell and checks its exit status, its
 * merged output and the files it writes. Each test gets a fresh temporary folder from the fixture,
 * which serves both as the program's data folder (through XDG_DATA_HOME) and as scratch space for
 * inputs and outputs, and is deleted afterwards. RunHost builds one quoted command and collects
 * everything the program prints. Small helpers then pick lines out of that text or build input
 * files byte by byte. Most tests loop over vst3, aax and vst2 and expect the same report from
 * each, and many first run the demo to get an input file that later commands consume.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Adjacent string literals join, so the build must define KORLIN_BINARY_DIR as a string literal;
// every test runs this one program.
const std::string kHost = KORLIN_BINARY_DIR "/host/korlin4-host";

struct HostRun
{
  // Raw wait status from pclose, not an exit code: zero on a clean exit, decoded with WEXITSTATUS
  // where an exact code matters, and -1 when popen failed.
  int status;
  // Standard output and standard error, interleaved in the order the program wrote them.
  std::string output;
};

// Runs the host with its data folder in a temporary place; arguments are quoted for the shell, which runs shell
// (when given) first.
HostRun RunHost(const fs::path& dataDir, const std::vector<std::string>& args, const std::string& shell = "")
{
  // The variable assignment applies only to this command, so the program keeps its settings inside
  // the test folder. The shell text goes first so it can set limits or switch users for the whole
  // command, and single quotes keep paths and empty arguments as single words.
  std::string command = shell + "XDG_DATA_HOME='" + dataDir.string() + "' '" + kHost + "'";
  for (const std::string& arg : args)
    command += " '" + arg + "'";
  // Merging standard error into the pipe lets tests find error messages in the same text as the
  // report.
  command += " 2>&1";
  HostRun run{-1, {}};
  // If the pipe cannot be opened, the run comes back with status -1 and no output, which every
  // status assertion then rejects.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return run;
  std::array<char, 4096> buf{};
  size_t n;
  // fread returns 0 only at end of output, so the loop drains the pipe before pclose waits for the
  // child; the status is known only after all output is read.
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
    run.output.append(buf.data(), n);
  run.status = pclose(pipe);
  return run;
}

// Turns each parameter row into its index and the rest of the row, dropping the format's own id.
// For example, "  0 id 0   \"GUI Scale\" ..." becomes "0 \"GUI Scale\" ...". This lets formats
// that number parameters differently compare equal.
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
    // Rows not starting with an integer, then the word "id", then one more word fail to parse or
    // don't match, so headers and other report lines are skipped.
    if (!(fields >> index >> idWord >> id) || idWord != "id")
      continue;
    std::string rest;
    // std::ws drops the padding after the id, so differences in column width between formats do
    // not matter.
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
    // mkdtemp replaces the six X's in place, which is why it gets the string's writable buffer
    // rather than a copy.
    std::string pattern = (fs::temp_directory_path() / "korlin-host-XXXXXX").string();
    dir = mkdtemp(pattern.data());
  }
  // Removes the folder and everything the program and the test wrote into it, including FIFOs and
  // the sparse file.
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};
} // namespace

TEST_F(HostProgram, InfoShowsTheSameParametersAndConfigurationInEveryFormat)
{
  std::vector<std::string> reference;
  // The first format's list becomes the reference, and each later format must match it line for
  // line.
  for (const char* format : {"vst3", "aax", "vst2"})
  {
    SCOPED_TRACE(format);
    const HostRun run = RunHost(dir, {"--format", format, "info"});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> params = ParameterLines(run.output);
    // VST3 has one parameter more, after the plug-in's: the format's bypass switch.
    if (format == std::string("vst3"))
    {
      // 155 plug-in parameters plus the bypass switch at index 155.
      ASSERT_EQ(params.size(), 156u);
      EXPECT_EQ(params.back(),
                "155 \"Bypass\" group \"\" range 0 .. 1 default Off display \"Off\" (the host's bypass switch)");
      params.pop_back();
    }
    // With the bypass row removed, every format lists the same 155 parameters.
    ASSERT_EQ(params.size(), 155u);
    if (reference.empty())
      reference = params;
    EXPECT_EQ(params, reference);
    EXPECT_NE(run.output.find("\"Korlin4\""), std::string::npos);
    EXPECT_NE(run.output.find("v4.4.12 (0x0004040C), unique id QZ52, manufacturer id QZVL"), std::string::npos);
    EXPECT_NE(run.output.find("channel i/o: \"1-1 2-2\""), std::string::npos);
    EXPECT_NE(run.output.find("872 x 632, from 872 x 632 to 2616 x 1896, host resize yes"), std::string::npos);
  }
  // Index 153 is the second-to-last plug-in parameter; its display is checked once, on the shared
  // reference.
  EXPECT_NE(reference[153].find("\"Current filter nr\""), std::string::npos);
  EXPECT_NE(reference[153].find("display \"7\""), std::string::npos);

  // A run without --format is checked for the category line, which only this report and not the
  // aax one is searched for.
  const HostRun vst3 = RunHost(dir, {"info"});
  EXPECT_NE(vst3.output.find("category \"Audio Module Class\", sub-categories \"Fx|EQ\", version \"4.4.12\""),
            std::string::npos);
  const HostRun aax = RunHost(dir, {"--format", "aax", "info"});
  EXPECT_NE(aax.output.find("AAX: 2 effects"), std::string::npos);
  EXPECT_NE(aax.output.find("id \"com.Quarvelund.aax.Korlin4\""), std::string::npos);
  // ParameterLines drops ids, so only these lines check that AAX ids run one above the index:
  // index 0 has id 1, index 154 has id 155.
  EXPECT_NE(aax.output.find("  0 id 1 "), std::string::npos);
  EXPECT_NE(aax.output.find("154 id 155 "), std::string::npos);
}

TEST_F(HostProgram, InfoShowsTheHostThePlugInIdentified)
{
  for (const char* format : {"vst3", "aax", "vst2"})
  {
    SCOPED_TRACE(format);
    // The same host string is handed over in each format, and the same identification is expected
    // back.
    const HostRun ardour = RunHost(dir, {"--format", format, "--host", "Ardour 8.4", "info"});
    ASSERT_EQ(ardour.status, 0) << ardour.output;
    EXPECT_NE(ardour.output.find("host: \"Ardour 8.4\" identified as 28 (Ardour)"), std::string::npos) << ardour.output;
  }
  // Without --host, the program's own name is reported and identified as unknown.
  const HostRun plain = RunHost(dir, {"info"});
  EXPECT_NE(plain.output.find("host: \"korlin4-host\" identified as 0 (Unknown)"), std::string::npos);
  // The quoting in RunHost keeps the empty string as an argument, so this checks an empty host
  // name rather than a missing one.
  const HostRun empty = RunHost(dir, {"--host", "", "info"});
  EXPECT_NE(empty.output.find("identified as 0 (Unknown)"), std::string::npos);
}

TEST_F(HostProgram, DemoProcessAndStateRunThroughEveryModule)
{
  const std::string out = (dir / "out").string();
  // The demo writes input.wav, processed.wav and demo.state into out; later steps use all three.
  const HostRun demo = RunHost(dir, {"demo", "--out", out, "--seconds", "1"});
  ASSERT_EQ(demo.status, 0) << demo.output;
  EXPECT_NE(demo.output.find("wrote " + out + "/processed.wav"), std::string::npos);
  ASSERT_TRUE(fs::exists(out + "/processed.wav"));
  ASSERT_TRUE(fs::exists(out + "/input.wav"));
  // The settings it ran with (its first factory preset past "Init"), for the main job's picture of the editor.
  const std::string preset = (dir / "preset.state").string();
  ASSERT_EQ(RunHost(dir, {"state", "save", preset, "--preset", "1"}).status, 0);
  // Lists a state's contents without its first line, which names the file, so two states at
  // different paths compare by content alone.
  auto listing = [&](const std::string& state)
  {
    const std::string loaded = RunHost(dir, {"state", "load", state}).output;
    return loaded.substr(loaded.find('\n')); // past the line naming the file
  };
  // The demo's saved state must list exactly what factory preset 1 gives.
  EXPECT_EQ(listing(out + "/demo.state"), listing(preset));

  for (const char* format : {"vst3", "aax", "vst2"})
  {
    SCOPED_TRACE(format);
    const std::string processed = (dir / (std::string(format) + ".wav")).string();
    // A 100-sample block splits the one-second input into many process calls, and --param 12 sets
    // Output Gain before processing.
    const HostRun run = RunHost(dir, {"--format", format, "process", out + "/input.wav", processed, "--block", "100",
                                  "--param", "12=-6"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("parameter 12 \"Output Gain\" = -6.0 dB"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(processed));
    // More than half the input's size shows that audio was written, not just a header.
    EXPECT_GT(fs::file_size(processed), fs::file_size(out + "/input.wav") / 2);

    const std::string state = (dir / (std::string(format) + ".state")).string();
    // Parameter 17 set at save must read back at load in the same format, checking the state round
    // trip per format.
    ASSERT_EQ(RunHost(dir, {"--format", format, "state", "save", state, "--param", "17=3.5"}).status, 0);
    const HostRun load = RunHost(dir, {"--format", format, "state", "load", state});
    ASSERT_EQ(load.status, 0) << load.output;
    EXPECT_NE(load.output.find("17 \"Gain 1\" = 3.50 dB"), std::string::npos) << load.output;
  }
}

TEST_F(HostProgram, BadInputFailsWithAMessage)
{
  // Each case below must fail: a missing input file, an unknown format, a missing module, bytes
  // that are no state, and a parameter index beyond the 155 listed.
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
  // Index 999 is far past the last parameter.
  EXPECT_NE(RunHost(dir, {"state", "save", (dir / "x").string(), "--param", "999=1"}).status, 0);
}

namespace
{
// rfind with start position 0 can only match at the first character, so this is a starts-with
// test. Returns an empty string when no line matches, and callers treat that as not found.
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
    // The demo's input audio becomes the reference curve stored in the state.
    const HostRun save = RunHost(dir, {"--format", format, "state", "save", state, "--capture", out + "/input.wav"});
    ASSERT_EQ(save.status, 0) << save.output;
    EXPECT_NE(save.output.find("reference capture from " + out + "/input.wav: Success!"), std::string::npos);
    // The whole summary line is kept so that the reload can be compared with it exactly.
    const std::string saved = LineStartingWith(save.output, "reference: 134 points");
    ASSERT_FALSE(saved.empty()) << save.output;
    // The flat initial reference reads "-18.0 dB to -18.0 dB"; a captured one does not.
    EXPECT_EQ(saved.find("-18.0 dB to -18.0 dB"), std::string::npos) << saved;

    const HostRun load = RunHost(dir, {"--format", format, "state", "load", state});
    ASSERT_EQ(load.status, 0) << load.output;
    // An identical reference line after loading shows that the captured curve is stored in the
    // state file.
    EXPECT_EQ(LineStartingWith(load.output, "reference:"), saved);

    // A save without --capture in the same data folder still shows the flat curve, so a capture
    // stays with its own state file.
    const HostRun fresh = RunHost(dir, {"--format", format, "state", "save", (dir / "fresh.state").string()});
    EXPECT_NE(fresh.output.find("reference: 134 points, -18.0 dB to -18.0 dB"), std::string::npos) << fresh.output;
  }
  // A capture from a file that does not exist fails the save, and no state file is left behind.
  const HostRun bad = RunHost(dir, {"state", "save", (dir / "x.state").string(), "--capture", (dir / "no.wav").string()});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.output.find("Error: file corrupt or unsupported!"), std::string::npos) << bad.output;
  EXPECT_FALSE(fs::exists(dir / "x.state"));
}

namespace
{
// Reads the bytes unchanged; a file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream truncates the file, writes the bytes and closes at the end of the
// statement.
void WriteAll(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The lines of output that start with the program's name: its errors, warnings and notes.
int MessageLines(const std::string& output)
{
  // Used to require exactly one message for one fault, or none when nothing is wrong.
  int n = 0;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line))
    n += line.rfind("korlin4-host: ", 0) == 0 ? 1 : 0;
  return n;
}

// The demo's one-second input, a float WAV whose format chunk comes first.
std::string DemoInput(const fs::path& dir)
{
  const std::string out = (dir / "demo").string();
  // EXPECT rather than ASSERT, because a helper returning a value cannot use ASSERT; a failed demo
  // shows up later as a missing input.
  EXPECT_EQ(RunHost(dir, {"demo", "--out", out, "--seconds", "1"}).status, 0);
  return out + "/input.wav";
}
} // namespace

TEST_F(HostProgram, PresetFileIsLoadedBeforeTheStateIsSaved)
{
  const fs::path qvs = dir / "p.qvs";
  FILE* f = fopen(qvs.c_str(), "wb");
  // A preset in XML that sets only "Gain 2" to 5.5; the load below finds it as parameter 25.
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

  // A text editor's byte-order mark is no fault; every fault is named.
  const std::string text = ReadAll(qvs);
  // A null reason means the file must load. The text case's reason ends in a newline, so its
  // message must end right after "XML".
  const struct
  {
    const char* file;
    std::string text;
    const char* reason; // null: loads
  } kCases[] = {
      {"bom.qvs", "\xEF\xBB\xBF" + text, nullptr},
      {"bad.qvs", "<PresetXMLTree>", "it is not well-formed XML"},
      {"text.qvs", "Gain 2 = 5.5\n", "it is not XML\n"},
      {"vendor.qvs", std::string(text).replace(text.find("Quarvelund"), 10, "Quarvelunt"),
       "its PluginVendor is not Quarvelund"},
      {"name.qvs", std::string(text).replace(text.find("Korlin3"), 7, "Korlin9"),
       "it is not a preset of Korlin4 (PluginName \"Korlin9\")"},
  };
  for (const auto& c : kCases)
  {
    SCOPED_TRACE(c.file);
    WriteAll(dir / c.file, c.text);
    // Each case is tried in two of the three formats; aax is not run here.
    for (const char* format : {"vst3", "vst2"})
    {
      const HostRun run = RunHost(
          dir, {"--format", format, "state", "save", (dir / "b.state").string(), "--preset", (dir / c.file).string()});
      if (!c.reason)
      {
        EXPECT_EQ(run.status, 0) << run.output;
        continue;
      }
      EXPECT_NE(run.status, 0);
      EXPECT_NE(run.output.find("could not load the preset file " + (dir / c.file).string() + ": " + c.reason),
                std::string::npos)
          << run.output;
      // A failed preset load must not leave a state file behind.
      EXPECT_FALSE(fs::exists(dir / "b.state"));
    }
    // The loading case does write b.state, and removing it keeps the next case's check that no
    // file was written meaningful.
    fs::remove(dir / "b.state");
  }
}

// Folders, devices and FIFOs are refused without waiting on them; a file larger than any state (a sparse gigabyte) is
// refused from its size, before it is read.
TEST_F(HostProgram, StatesThatAreNoRegularFilesOrTooLargeFailWithOneLine)
{
  fs::create_directories(dir / "folder.state");
  const fs::path huge = dir / "huge.state";
  std::ofstream(huge).close();
  // 2^30 bytes that take no disk space. The expected message gives this size, 1073741824, against
  // a 1 MiB (1048576-byte) limit, so the program must decide from the size alone.
  fs::resize_file(huge, std::uintmax_t{1} << 30);
  const std::string fifo = (dir / "fifo.state").string();
  // Opening a FIFO for reading blocks until a writer appears, so a program that opened it would
  // hang this test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case
  {
    std::string path, reason;
  };
  for (const Case& c : std::vector<Case>{{(dir / "folder.state").string(), "it is a folder"},
                                         {"/dev/zero", "not a regular file"},
                                         {fifo, "not a regular file"},
                                         {(dir / "missing.state").string(), "No such file"},
                                         {huge.string(), "1073741824 bytes is more than 1048576 bytes"}})
  {
    SCOPED_TRACE(c.path);
    const HostRun run = RunHost(dir, {"state", "load", c.path});
    // The exact exit code 1, not just any failure.
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    EXPECT_NE(run.output.find("korlin4-host: cannot read " + c.path + ": " + c.reason), std::string::npos)
      << run.output;
    // Exactly one line prefixed with the program's name, so no second message repeats or follows
    // the first.
    EXPECT_EQ(MessageLines(run.output), 1) << run.output;
  }
  // The same for audio to process and a preset file.
  const HostRun process = RunHost(dir, {"process", fifo, (dir / "out.wav").string()});
  EXPECT_NE(process.output.find("korlin4-host: cannot read " + fifo + ": not a regular file"), std::string::npos)
    << process.output;
  const std::string qvs = (dir / "fifo.qvs").string();
  ASSERT_EQ(mkfifo(qvs.c_str(), 0600), 0);
  const HostRun preset = RunHost(dir, {"state", "save", (dir / "s.state").string(), "--preset", qvs});
  EXPECT_NE(preset.status, 0);
  EXPECT_NE(preset.output.find("could not load the preset file " + qvs + ": it is not a regular file"),
            std::string::npos)
      << preset.output;
  // Neither failed command may leave an output file.
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
  EXPECT_FALSE(fs::exists(dir / "s.state"));
  // The editor commands' --state too.
  const HostRun editor = RunHost(dir, {"editor", "--png", (dir / "e.png").string(), "--state", huge.string()});
  EXPECT_NE(editor.status, 0);
  EXPECT_NE(editor.output.find("1073741824 bytes is more than 1048576 bytes"), std::string::npos) << editor.output;
  EXPECT_FALSE(fs::exists(dir / "e.png"));
}

TEST_F(HostProgram, AWriteThatFailsLeavesTheOldFileAsItWas)
{
  const std::string input = DemoInput(dir);
  const fs::path state = dir / "keep.state", audio = dir / "keep.wav";
  WriteAll(state, "the old state");
  WriteAll(audio, "the old audio");
  // A file size limit stands in for a full disk: writes past it fail (the signal it sends is ignored).
  const std::string fullDisk = "ulimit -f 4; trap '' XFSZ; ";
  const HostRun save = RunHost(dir, {"state", "save", state.string()}, fullDisk);
  EXPECT_NE(save.status, 0) << save.output;
  EXPECT_NE(save.output.find("korlin4-host: cannot write " + state.string() + ": "), std::string::npos)
    << save.output;
  const HostRun process = RunHost(dir, {"process", input, audio.string()}, fullDisk);
  EXPECT_NE(process.status, 0) << process.output;
  EXPECT_NE(process.output.find("korlin4-host: cannot write " + audio.string() + ": "), std::string::npos)
    << process.output;
  // Both old contents survive the failed writes byte for byte.
  EXPECT_EQ(ReadAll(state), "the old state");
  EXPECT_EQ(ReadAll(audio), "the old audio");
  // Any leftover whose name contains ".tmp" fails the test.
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

  // Without the limit both replace the old files whole.
  ASSERT_EQ(RunHost(dir, {"state", "save", state.string(), "--param", "17=3.5"}).status, 0);
  const HostRun load = RunHost(dir, {"state", "load", state.string()});
  EXPECT_NE(load.output.find("17 \"Gain 1\" = 3.50 dB"), std::string::npos) << load.output;
  EXPECT_EQ(RunHost(dir, {"process", input, audio.string()}).status, 0);
  EXPECT_GT(fs::file_size(audio), fs::file_size(input) / 2);
}

TEST_F(HostProgram, AnEditorPictureThatCannotBeWrittenSaysWhy)
{
  fs::create_directories(dir / "folder.png");
  fs::create_directories(dir / "read-only");
  // mkdtemp made the test folder 0700; 0755 lets the unprivileged user reach the folders inside
  // it.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  // 0555 lets others enter the folder but nobody but root write into it, which is why the host is
  // run as another user when the test runs as root.
  ASSERT_EQ(chmod((dir / "read-only").c_str(), 0555), 0);
  // The folder's owner may not write to it; as root (who may write anywhere) the host runs as nobody, where nobody
  // may run it (a build below a private home folder is out of its reach).
  const std::string unprivileged = geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups env " : "";
  // When running as root and that user cannot run the program, the read-only case is skipped
  // rather than failing for the wrong reason.
  const bool readOnlyTestable =
      unprivileged.empty() || std::system((unprivileged + "test -x '" + kHost + "'").c_str()) == 0;
  const struct
  {
    const char* what;
    fs::path png;
    std::string shell;
    const char* reason;
  } kCases[] = {
      {"a missing folder", dir / "missing" / "e.png", "", "folder not found"},
      {"a folder in the picture's place", dir / "folder.png", "", "it is a folder"},
      {"a read-only folder", dir / "read-only" / "e.png", unprivileged, "Permission denied"},
      // A file size limit stands in for a full disk: the picture is drawn, and its writing fails.
      {"no room", dir / "e.png", "ulimit -f 4; trap '' XFSZ; ", "File too large"},
  };
  for (const auto& c : kCases)
  {
    if (!unprivileged.empty() && c.shell == unprivileged && !readOnlyTestable) continue;
    const HostRun run = RunHost(dir, {"editor", "--png", c.png.string()}, c.shell);
    EXPECT_NE(run.status, 0) << c.what;
    // The whole message, up to its newline, must name the path and the reason.
    EXPECT_NE(run.output.find("korlin4-host: could not write the editor to " + c.png.string() + ": " + c.reason + "\n"),
              std::string::npos)
        << c.what << ": " << run.output;
  }
  // None of the failed cases may leave a picture or partial file behind.
  EXPECT_TRUE(fs::is_empty(dir / "read-only"));
  EXPECT_FALSE(fs::exists(dir / "e.png"));
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(HostProgram, AFlacAboveFullScaleIsClippedWithAWarning)
{
  const std::string input = DemoInput(dir);
  const std::string flac = (dir / "loud.flac").string();
  // Output Gain at +18 dB pushes the demo's audio above full scale; FLAC stores integers, so the
  // peak must be clipped.
  const HostRun run = RunHost(dir, {"process", input, flac, "--param", "12=18"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("korlin4-host: warning: " + flac + ": the peak of +"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("clipped to 0 dBFS"), std::string::npos) << run.output;
  // More than 1000 bytes shows that the clipped audio was still written.
  EXPECT_GT(fs::file_size(flac), 1000u);
  // Under full scale, no warning.
  const HostRun quiet = RunHost(dir, {"process", input, (dir / "quiet.flac").string()});
  ASSERT_EQ(quiet.status, 0) << quiet.output;
  EXPECT_EQ(MessageLines(quiet.output), 0) << quiet.output;
}

TEST_F(HostProgram, OptionsOutsideTheirRangeAreRefused)
{
  const std::string state = (dir / "x.state").string();
  // 1000 lies outside Output Gain's range; the message must give the range it takes and the
  // rejected value.
  const HostRun param = RunHost(dir, {"state", "save", state, "--param", "12=1000"});
  EXPECT_NE(param.status, 0);
  EXPECT_NE(param.output.find("korlin4-host: --param 12: \"Output Gain\" takes "), std::string::npos) << param.output;
  EXPECT_NE(param.output.find(", not 1000"), std::string::npos) << param.output;
  // An empty --preset argument is refused with a usage message, and neither refusal writes the
  // state.
  const HostRun preset = RunHost(dir, {"state", "save", state, "--preset", ""});
  EXPECT_NE(preset.status, 0);
  EXPECT_NE(preset.output.find("--preset wants"), std::string::npos) << preset.output;
  EXPECT_FALSE(fs::exists(state));
}

TEST_F(HostProgram, EditorSizeAndScaleAreReportedAsDrawn)
{
  struct Case
  {
    std::vector<std::string> options;
    bool noted;
  };
  // An oversized size and scale each draw with a note; 900x700 at half scale is drawn as asked,
  // without a note.
  for (const Case& c : std::vector<Case>{{{"--size", "100000x100000"}, true},
                                         {{"--scale", "1000"}, true},
                                         {{"--size", "900x700", "--scale", "0.5"}, false}})
  {
    const std::string png = (dir / "editor.png").string();
    std::vector<std::string> args{"editor", "--png", png};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The second option is the value that sets each case apart.
    SCOPED_TRACE(c.options[1]);
    const HostRun run = RunHost(dir, args);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("korlin4-host: note:") != std::string::npos, c.noted) << run.output;
    // The pixels the message gives are those of the file.
    const std::string png8 = ReadAll(png).substr(0, 24);
    ASSERT_EQ(png8.size(), 24u);
    auto be32 = [&](size_t at) {
      return static_cast<int>(static_cast<unsigned char>(png8[at]) << 24 | static_cast<unsigned char>(png8[at + 1]) << 16 |
                              static_cast<unsigned char>(png8[at + 2]) << 8 | static_cast<unsigned char>(png8[at + 3]));
    };
    const std::string pixels = std::to_string(be32(16)) + " x " + std::to_string(be32(20)) + " pixels";
    EXPECT_NE(run.output.find(pixels), std::string::npos) << run.output << pixels;
  }
}

TEST_F(HostProgram, EditorTakesItsSizeFromItsParametersAsFromAState)
{
  // Parameters 0-2 keep the editor's scale, width and height. They are no automation, so the plug-in refuses them
  // as a host's changes and takes them from its state: the editor is drawn at what --param gives as at what a
  // state gives, and --size and --scale still come first. The report names what was drawn.
  struct Case
  {
    std::string format;
    std::vector<std::string> options;
    int width, height;
    double scale;
  };
  // Each state below is saved with scale 1.5 at 1200 x 800. aax with only a height keeps the
  // default width of 872 that info reports. The last case shows --size winning over the width and
  // height parameters.
  const std::vector<Case> cases = {
      {"vst3", {"--param", "1=1000", "--param", "2=700"}, 1000, 700, 1.0},
      {"vst2", {"--param", "1=1000", "--param", "2=700", "--param", "0=0.5"}, 1000, 700, 0.5},
      {"aax", {"--param", "2=900"}, 872, 900, 1.0},
      {"vst3", {"--state", "STATE"}, 1200, 800, 1.5},
      {"vst2", {"--state", "STATE", "--param", "0=1"}, 1200, 800, 1.0},
      {"aax", {"--state", "STATE"}, 1200, 800, 1.5},
      {"vst3", {"--size", "900x700", "--param", "1=1000", "--param", "2=800"}, 900, 700, 1.0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.format + " " + c.options[0] + " " + c.options[1]);
    const std::string state = (dir / (c.format + ".state")).string();
    // Every case saves its own format's state, so a "STATE" option loads a file written by the
    // same format.
    const HostRun saved = RunHost(dir, {"--format", c.format, "state", "save", state, "--param", "0=1.5", "--param",
                                        "1=1200", "--param", "2=800"});
    ASSERT_EQ(saved.status, 0) << saved.output;
    const std::string png = (dir / "editor.png").string();
    std::vector<std::string> args{"--format", c.format, "editor", "--png", png};
    for (const std::string& option : c.options)
      args.push_back(option == "STATE" ? state : option);
    const HostRun run = RunHost(dir, args);
    ASSERT_EQ(run.status, 0) << run.output;
    // The pixel count rounds up. For example, 1200 x 800 at 1.5 gives 1800 x 1200, and 1000 x 700
    // at 0.5 gives 500 x 350.
    const int pixelsW = static_cast<int>(std::ceil(c.width * c.scale));
    const int pixelsH = static_cast<int>(std::ceil(c.height * c.scale));
    char report[128];
    // %g prints 1.5 as "1.5" and 1.0 as "1", which must match how the program reports the scale.
    std::snprintf(report, sizeof(report), "(%d x %d at scale %g: %d x %d pixels)", c.width, c.height, c.scale, pixelsW,
                  pixelsH);
    EXPECT_NE(run.output.find(report), std::string::npos) << run.output << "\nwanted " << report;
    const std::string header = ReadAll(png).substr(0, 24);
    ASSERT_EQ(header.size(), 24u);
    auto be32 = [&](size_t at)
    {
      int v = 0;
      for (size_t i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(header[at + i]);
      return v;
    };
    EXPECT_EQ(be32(16), pixelsW);
    EXPECT_EQ(be32(20), pixelsH);
  }
}

namespace
{
// Least significant byte first; for example, 16 in four bytes becomes 10 00 00 00 in hex.
void PutLe(std::string& out, uint64_t value, int bytes)
{
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>(value >> (8 * i)));
}
// Most significant byte first, as AIFF headers need.
void PutBe(std::string& out, uint64_t value, int bytes)
{
  for (int i = bytes - 1; i >= 0; --i)
    out.push_back(static_cast<char>(value >> (8 * i)));
}

// A stereo 32-bit float WAV at 48 kHz of the given samples (interleaved).
std::string FloatWav(const std::vector<float>& samples)
{
  std::string data;
  for (float x : samples)
  {
    uint32_t bits;
    // memcpy copies the float's bit pattern unchanged, so NaN and infinity reach the file exactly
    // as given.
    std::memcpy(&bits, &x, 4);
    PutLe(data, bits, 4);
  }
  std::string wav = "RIFF";
  // The RIFF size counts "WAVE" (4), the format chunk with its header (8 + 16 = 24), the data
  // chunk header (8) and the samples.
  PutLe(wav, 4 + 24 + 8 + data.size(), 4);
  wav += "WAVEfmt ";
  PutLe(wav, 16, 4);
  // Format code 3 for float, 2 channels, 48000 Hz, 384000 bytes per second (48000 × 8), 8 bytes
  // per frame (2 channels × 4 bytes) and 32 bits per sample.
  for (const auto& [value, bytes] :
       std::vector<std::pair<uint64_t, int>>{{3, 2}, {2, 2}, {48000, 4}, {384000, 4}, {8, 2}, {32, 2}})
    PutLe(wav, value, bytes);
  wav += "data";
  PutLe(wav, data.size(), 4);
  return wav + data;
}
} // namespace

TEST_F(HostProgram, ACutShortAudioFileIsProcessedWithAWarning)
{
  const std::string input = DemoInput(dir);
  const std::string whole = ReadAll(input);
  const fs::path cut = dir / "cut.wav";
  // Half the bytes keep the header whole but leave only part of the data it announces.
  WriteAll(cut, whole.substr(0, whole.size() / 2));
  const HostRun run = RunHost(dir, {"process", cut.string(), (dir / "out.wav").string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("korlin4-host: warning: " + cut.string() + " is cut short"), std::string::npos)
    << run.output;
  const HostRun wholeRun = RunHost(dir, {"process", input, (dir / "out2.wav").string()});
  EXPECT_EQ(MessageLines(wholeRun.output), 0) << wholeRun.output;

  // An AIFF whose header claims 2^32 - 1 frames and whose sound chunk holds 4800.
  std::string sound;
  // 4800 stereo frames are 9600 interleaved 16-bit samples of a sine with amplitude 8000.
  for (int i = 0; i < 4800 * 2; ++i)
    PutBe(sound, static_cast<uint16_t>(static_cast<int16_t>(8000.0 * std::sin(0.01 * i))), 2);
  std::string aiff = "AIFFCOMM";
  // The COMM body is 18 bytes: channels (2), frames (4), bits (2) and the rate (10).
  PutBe(aiff, 18, 4);
  PutBe(aiff, 2, 2);                                       // channels
  PutBe(aiff, 0xFFFFFFFFu, 4);                             // frames
  PutBe(aiff, 16, 2);                                      // bits
  aiff += std::string("\x40\x0E\xBB\x80\0\0\0\0\0\0", 10); // 48000 as an 80-bit float
  aiff += "SSND";
  // The SSND size counts its offset and block-size fields (4 bytes each) before the samples.
  PutBe(aiff, 8 + sound.size(), 4);
  // Offset and block size are both zero, written together as eight bytes.
  PutBe(aiff, 0, 8);
  aiff += sound;
  std::string form = "FORM";
  // The FORM size covers "AIFF" and both chunks, so only the frame count in COMM disagrees with
  // the file.
  PutBe(form, aiff.size(), 4);
  WriteAll(dir / "liar.aiff", form + aiff);
  const HostRun liar = RunHost(dir, {"process", (dir / "liar.aiff").string(), (dir / "out3.wav").string()});
  ASSERT_EQ(liar.status, 0) << liar.output;
  // 4294967295 is 2^32 - 1, the frame count written into COMM.
  EXPECT_NE(liar.output.find("korlin4-host: warning: " + (dir / "liar.aiff").string() +
                             " is cut short: its header announces 4294967295 frames of audio, the file holds 4800"),
            std::string::npos)
      << liar.output;
}

TEST_F(HostProgram, ACaptureFromAFileClaimingOneHertzIsAnError)
{
  std::string bytes = ReadAll(DemoInput(dir));
  // The demo's WAV must have its format chunk at offset 12, or the byte offsets below would hit
  // something else.
  ASSERT_EQ(bytes.substr(12, 4), "fmt ");
  // After the chunk id (12–15), its size (16–19), format tag (20–21) and channels (22–23), the
  // rate occupies bytes 24–27, so these writes make it 1 Hz.
  bytes[24] = 1; // the format chunk's sample rate, little-endian
  bytes[25] = bytes[26] = bytes[27] = 0;
  const fs::path odd = dir / "one-hertz.wav";
  WriteAll(odd, bytes);
  const std::string state = (dir / "c.state").string();
  const HostRun run = RunHost(dir, {"state", "save", state, "--capture", odd.string()});
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("Success!"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Error: file corrupt or unsupported!"), std::string::npos) << run.output;
  // A refused capture writes no state.
  EXPECT_FALSE(fs::exists(state));
}

TEST_F(HostProgram, AnUntouchedStateDiffersInNoParameterInAnyFormat)
{
  for (const char* format : {"vst3", "aax", "vst2"})
  {
    SCOPED_TRACE(format);
    const std::string untouched = (dir / "untouched.state").string(), edited = (dir / "edited.state").string();
    ASSERT_EQ(RunHost(dir, {"--format", format, "state", "save", untouched}).status, 0);
    const HostRun load = RunHost(dir, {"--format", format, "state", "load", untouched});
    // The leading newline pins the count to the start of its line, so a line ending in "10" cannot
    // match.
    EXPECT_NE(load.output.find("\n0 parameters differ from their defaults"), std::string::npos) << load.output;
    // A change a user makes is listed, down to a hundredth of a decibel.
    ASSERT_EQ(RunHost(dir, {"--format", format, "state", "save", edited, "--param", "17=0.01"}).status, 0);
    const HostRun changed = RunHost(dir, {"--format", format, "state", "load", edited});
    // The space before the index and the count line after it show this is the one changed
    // parameter and the only one listed.
    EXPECT_NE(changed.output.find(" 17 \"Gain 1\" = 0.01 dB\n1 parameters differ"), std::string::npos)
        << changed.output;
  }
}

TEST_F(HostProgram, SamplesThatAreNotNumbersAreNamedNotReadAsSilence)
{
  std::vector<float> samples;
  // Every 100th left sample is NaN (i = 0, 100, …, 4700, which makes 48), and one right sample, at
  // i = 7, is infinite.
  for (int i = 0; i < 4800; ++i)
  {
    const float x = 0.5f * std::sin(0.05f * static_cast<float>(i));
    samples.push_back(i % 100 == 0 ? NAN : x);
    samples.push_back(i == 7 ? INFINITY : x);
  }
  WriteAll(dir / "nan.wav", FloatWav(samples));
  const HostRun run = RunHost(dir, {"process", (dir / "nan.wav").string(), (dir / "out.wav").string()});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string in = LineStartingWith(run.output, "in: ");
  // The finite samples peak at 0.5, which is 20·log10(0.5) ≈ -6.02 dBFS.
  EXPECT_NE(in.find("peak -6.02 dBFS"), std::string::npos) << in;
  EXPECT_NE(in.find("of the finite samples; 48 samples are NaN (not a number), 1 infinite"), std::string::npos) << in;
  // No "-inf" shows that NaN samples were counted rather than read as silence.
  EXPECT_EQ(in.find("-inf"), std::string::npos) << in;
}
