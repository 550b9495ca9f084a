// korlin4-host: loads a Korlin4 module through its own entry points and drives it as a plug-in host would.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "host/AudioFiles.h"
#include "host/EditorCommands.h"
#include "host/HostFiles.h"
#include "host/ModuleHost.h"
#include "host/Settings.h"
#include "host/Signals.h"
#include "platform/os/AtomicFile.h"

namespace
{
// Printed by main together with kEditorUsage: on stdout for --help, on stderr after a usage error.
const char* kUsage =
  "usage: korlin4-host [--format vst3|aax|vst2] [--module PATH] [--host NAME] COMMAND\n"
  "commands:\n"
  "  info                         the plug-in's description, latency and parameters\n"
  "  process IN OUT               runs an audio file through the plug-in\n"
  "  state save FILE              writes the plug-in's state (after --preset/--param)\n"
  "  state load FILE              restores a state; lists the parameters it changed and the reference\n"
  "  demo --out DIR               processes a built-in signal, writes DIR/input.wav, DIR/processed.wav and the\n"
  "                               state it ran with, DIR/demo.state\n"
  "options for process, state save and demo:\n"
  "  --preset NAME|INDEX|FILE.qvs load a factory preset or a preset file first\n"
  "  --param INDEX=VALUE          set a parameter (plain value, repeatable)\n"
  "  --capture AUDIOFILE          capture the reference spectrum from a WAV or AIFF file\n"
  "  --rate HZ                    sample rate announced to the plug-in (process: must match the file)\n"
  "  --block N                    largest block size (default 512)\n"
  "  --seconds S                  length of the demo signal (default 6)\n"
  "--host NAME gives the plug-in NAME as the host's product name (default korlin4-host).\n";

// The fields HostSettings adds (preset, capture, params) are the ones ApplySettings reads.
// ParseArgs fills everything, and positional keeps the bare words in order, the command first and
// its operands after it.
struct Options : HostSettings
{
  std::string format = "vst3";
  std::string module;
  std::string hostName = ModuleHost::kDefaultHostName;
  // Zero means --rate was not given: info and demo then use 44100 Hz, and process uses the file's
  // own rate.
  double rate = 0.0;
  int block = 512;
  double seconds = 6.0;
  std::string outDir;
  std::vector<std::string> positional;
};

// Returns exit status 1, so a command can end with return Fail(...); usage errors leave main with
// 2 instead.
int Fail(const std::string& message)
{
  std::fprintf(stderr, "korlin4-host: %s\n", message.c_str());
  return 1;
}

void Warn(const std::string& message) { std::fprintf(stderr, "korlin4-host: warning: %s\n", message.c_str()); }

// The options that take one text value, and the field each fills.
const std::pair<const char*, std::string Options::*> kTextOptions[] = {
  {"--format", &Options::format}, {"--module", &Options::module}, {"--host", &Options::hostName},
  {"--preset", &Options::preset}, {"--capture", &Options::capture}, {"--out", &Options::outDir},
};

// Options and bare words may come in any order. An option that takes a value consumes the next
// argument. False with an empty error means help was asked for, and main tells the two cases apart
// by that.
bool ParseArgs(int argc, char** argv, Options& o, std::string& error)
{
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    // Only a look-ahead: i moves past it once the option is known to take a value.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    const auto text = std::find_if(std::begin(kTextOptions), std::end(kTextOptions),
                                   [&](const auto& option) { return arg == option.first; });
    // --param shares the text-option path because it also takes one value, but it goes through
    // ParseParamAssignment and appends, so it can be repeated.
    if (text != std::end(kTextOptions) || arg == "--param")
    {
      if (!value)
      {
        error = arg + " needs a value";
        return false;
      }
      ++i;
      // An empty preset would read as no preset at all, and demo would then put its own "1" in its
      // place.
      if (arg == "--preset" && !*value)
      {
        error = "--preset wants a factory preset's name or index or a .qvs file, got an empty text";
        return false;
      }
      // Assignment through the member pointer found in kTextOptions; a repeated option keeps the
      // last value.
      if (text != std::end(kTextOptions))
        o.*(text->second) = value;
      else if (!ParseParamAssignment(value, o.params, error))
        return false;
    }
    else if (arg == "--rate" || arg == "--block" || arg == "--seconds")
    {
      double number = 0.0;
      if (!value || !ParseNumber(value, number) || number <= 0.0)
      {
        error = arg + " wants a positive number";
        return false;
      }
      ++i;
      if (arg == "--rate")
        o.rate = number;
      else if (arg == "--block")
      {
        // For example, 512.5 and 65537 are refused and 65536 is accepted. The positive check above
        // has already ruled out zero.
        if (number != std::floor(number) || number > 65536)
        {
          error = "--block wants a whole number up to 65536";
          return false;
        }
        o.block = static_cast<int>(number);
      }
      else
        o.seconds = std::min(number, 600.0);
    }
    else if (arg == "--help" || arg == "-h")
    {
      // The empty error tells main that help was asked for, so it prints the usage to stdout and
      // returns 0.
      error.clear();
      return false;
    }
    else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-')
    {
      error = "unknown option " + arg;
      return false;
    }
    else
      o.positional.push_back(arg);
  }
  // Checked after the loop, so --format may stand anywhere and the last one given wins.
  if (o.format != "vst3" && o.format != "aax" && o.format != "vst2")
  {
    error = "--format must be vst3, aax or vst2";
    return false;
  }
  // The default module path follows the final format.
  if (o.module.empty())
    o.module = ModuleHost::DefaultModulePath(o.format);
  return true;
}

// The most significant byte comes first: 0x41424344 gives "ABCD". Bytes are copied as they are,
// printable or not.
std::string FourCC(int32_t code)
{
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8)
    text.push_back(static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF));
  return text;
}

// Runs audio through the instance in blocks; the plug-in's latency is compensated so that output lines up with
// input.
Audio Process(KorlinInstance* inst, const Audio& in, int block)
{
  const int channels = static_cast<int>(in.channels.size());
  const size_t frames = in.Frames();
  // A negative latency is treated as none.
  const int latency = std::max(0, inst->getLatency(inst));
  // Latency samples of silence are run after the input, so that the delayed tail still reaches the
  // output. For example, 1000 frames with latency 64 and block 512 run as blocks of 512, 512 and
  // 40 at positions 0, 512 and 1024.
  const size_t total = frames + static_cast<size_t>(latency);
  // Both buffers are block long and reused for every call; n never exceeds block.
  std::vector<std::vector<float>> inBuf(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(block)));
  std::vector<std::vector<float>> outBuf(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(block)));
  Audio out;
  out.sampleRate = in.sampleRate;
  out.channels.assign(static_cast<size_t>(channels), std::vector<float>(frames, 0.0f));
  std::vector<const float*> inPtrs(static_cast<size_t>(channels));
  std::vector<float*> outPtrs(static_cast<size_t>(channels));
  for (size_t pos = 0; pos < total; pos += static_cast<size_t>(block))
  {
    // The last block is short whenever total is not a multiple of block.
    const size_t n = std::min(static_cast<size_t>(block), total - pos);
    for (int c = 0; c < channels; ++c)
    {
      for (size_t i = 0; i < n; ++i)
        inBuf[static_cast<size_t>(c)][i] = pos + i < frames ? in.channels[static_cast<size_t>(c)][pos + i] : 0.0f;
      inPtrs[static_cast<size_t>(c)] = inBuf[static_cast<size_t>(c)].data();
      outPtrs[static_cast<size_t>(c)] = outBuf[static_cast<size_t>(c)].data();
    }
    // Input and output have the same channel count, the file's.
    inst->process(inst, inPtrs.data(), channels, outPtrs.data(), channels, static_cast<int32_t>(n));
    for (int c = 0; c < channels; ++c)
      for (size_t i = 0; i < n; ++i)
        if (pos + i >= static_cast<size_t>(latency))
          out.channels[static_cast<size_t>(c)][pos + i - static_cast<size_t>(latency)] = outBuf[static_cast<size_t>(c)][i];
  }
  return out;
}

// Two normalised values closer than this are the same value: a float keeps 24 bits, about 6e-8, and a value passes
// through a float a few times between plug-in and host.
constexpr double kNormalizedPrecision = 1e-6;

// A level in dB; silence is minus infinity.
double dB(double level)
{
  // A level of 1 gives 0 dB and 0.5 gives about -6.02 dB. printf shows the infinity as -inf.
  return level > 0.0 ? 20.0 * std::log10(level) : -INFINITY;
}

// Peak and RMS of the finite samples; samples that are not numbers or infinite are counted and named, not folded
// into the levels (one NaN would make the RMS a NaN, and a dB of it would read as silence).
void PrintLevels(const char* what, const Audio& audio)
{
  // Sums in double, so long files do not lose precision.
  double peak = 0.0, sum = 0.0;
  size_t count = 0, nans = 0, infinities = 0;
  for (const auto& ch : audio.channels)
    for (float x : ch)
    {
      if (std::isnan(x))
        ++nans;
      else if (std::isinf(x))
        ++infinities;
      else
      {
        peak = std::max(peak, static_cast<double>(std::fabs(x)));
        sum += static_cast<double>(x) * x;
        ++count;
      }
    }
  // With no finite samples the RMS is 0, which prints as -inf.
  const double rms = count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
  std::printf("%s: %zu frames, %zu channels, %d Hz, ", what, audio.Frames(), audio.channels.size(), audio.sampleRate);
  if (nans + infinities == 0)
    std::printf("peak %.2f dBFS, RMS %.2f dBFS\n", dB(peak), dB(rms));
  else
  {
    if (count > 0)
      std::printf("peak %.2f dBFS, RMS %.2f dBFS of the finite samples; ", dB(peak), dB(rms));
    else
      std::printf("no finite samples; ");
    std::printf("%zu samples are NaN (not a number), %zu infinite\n", nans, infinities);
  }
}

// Runs `in` through the instance, writes the result to outPath and prints the levels of both.
bool ProcessToFile(KorlinInstance* inst, const Audio& in, int block, const std::string& outPath, Audio& out,
                   std::string& error)
{
  // out is filled by Process even when the write fails afterwards.
  PrintLevels("in", in);
  out = Process(inst, in, block);
  // Called once, after the whole render and before the file is written.
  inst->idle(inst);
  std::string warning;
  // A warning from WriteAudio is shown but does not stop the command.
  if (!WriteAudio(outPath, out, error, &warning))
    return false;
  if (!warning.empty())
    Warn(warning);
  PrintLevels("out", out);
  return true;
}

// Returns 0 or Fail's 1, for the if (int rc = ...) return rc; pattern the commands use.
int LoadModule(ModuleHost& host, const Options& o, int channels)
{
  std::string error;
  if (!host.Load(o.format, o.module, channels, error, o.hostName))
    return Fail(error);
  return 0;
}

// Loads a stereo instance and sets it up before reading any description. When getPluginInfo fails,
// that section is left out without a message.
int CommandInfo(const Options& o)
{
  ModuleHost host;
  if (int rc = LoadModule(host, o, 2))
    return rc;
  KorlinInstance* inst = host.Instance();
  // Uses the given rate, or 44100 Hz by default, with the chosen block size.
  if (!inst->setup(inst, o.rate > 0 ? o.rate : 44100.0, o.block, 2, 2))
    return Fail("the plug-in refused the rate or block size");
  std::printf("module: %s (%s)\n", o.module.c_str(), o.format.c_str());
  for (const std::string& line : host.Describe())
    std::printf("%s\n", line.c_str());
  KorlinPluginInfo plugInfo{};
  if (inst->getPluginInfo(inst, &plugInfo))
  {
    std::printf("plug-in: \"%s\" (product \"%s\") by \"%s\", %s %s (0x%08X), unique id %s, manufacturer id %s\n",
                plugInfo.pluginName, plugInfo.productName, plugInfo.mfrName, plugInfo.apiName, plugInfo.versionStr,
                static_cast<unsigned>(plugInfo.version), FourCC(plugInfo.uniqueID).c_str(),
                FourCC(plugInfo.mfrID).c_str());
    std::printf("channel i/o: \"%s\"; state chunks: %s\n", plugInfo.channelIO, plugInfo.stateChunks ? "yes" : "no");
    std::printf("host: \"%s\" identified as %d (%s)\n", o.hostName.c_str(), plugInfo.hostId,
                plugInfo.hostDisplayName);
    std::printf("editor: %s, %d x %d, from %d x %d to %d x %d, host resize %s\n", plugInfo.hasEditor ? "yes" : "no",
                plugInfo.editorWidth, plugInfo.editorHeight, plugInfo.minWidth, plugInfo.minHeight, plugInfo.maxWidth,
                plugInfo.maxHeight, plugInfo.hostResize ? "yes" : "no");
  }
  std::printf("latency: %d samples\n", inst->getLatency(inst));
  const int count = inst->getParamCount(inst);
  std::printf("factory presets: %d\n", inst->getPresetCount(inst));
  std::printf("parameters: %d\n", count);
  for (int i = 0; i < count; ++i)
  {
    KorlinParamInfo info{};
    // A parameter whose info cannot be read is left out, and the numbering of the others is
    // unchanged.
    if (!inst->getParamInfo(inst, i, &info))
      continue;
    // getParam gives the normalised value: state load compares it against Normalize of the
    // default.
    const double current = inst->getParam(inst, i);
    // The unit label is preceded by a space only when there is one.
    std::printf("%3d id %-3s \"%s\" group \"%s\" range %g .. %g%s%s default %s display \"%s\"%s%s\n", i, info.id,
                info.name, info.group, info.minValue, info.maxValue, info.label[0] ? " " : "", info.label,
                Display(inst, i, Normalize(info, info.defaultValue), false).c_str(),
                Display(inst, i, current, true).c_str(),
                (info.flags & kKorlinParamCannotAutomate) ? " (no automation)" : "",
                (info.flags & kKorlinParamHostBypass) ? " (the host's bypass switch)" : "");
  }
  return 0;
}

int CommandProcess(const Options& o)
{
  // The positionals are "process", IN and OUT.
  if (o.positional.size() != 3)
    return Fail("process wants IN and OUT");
  const std::string& inPath = o.positional[1];
  const std::string& outPath = o.positional[2];
  std::string error;
  Audio in;
  std::string warning;
  if (!ReadAudio(inPath, in, error, &warning))
    return Fail(error);
  if (!warning.empty())
    Warn(warning);
  if (in.Frames() == 0)
    return Fail(inPath + " holds no audio");
  // Compared after rounding, so --rate 44100.4 matches a 44100 Hz file.
  if (o.rate > 0 && std::lround(o.rate) != in.sampleRate)
    return Fail("--rate differs from the file's rate (" + std::to_string(in.sampleRate) + " Hz); no resampling");
  // The plug-in takes one or two channels: more are cut to the first two.
  if (in.channels.size() > 2)
  {
    std::printf("note: %zu channels in %s; processing the first two\n", in.channels.size(), inPath.c_str());
    // The output therefore has at most two channels as well.
    in.channels.resize(2);
  }
  ModuleHost host;
  const int channels = static_cast<int>(in.channels.size());
  if (int rc = LoadModule(host, o, channels))
    return rc;
  KorlinInstance* inst = host.Instance();
  if (!inst->setup(inst, in.sampleRate, o.block, channels, channels))
    return Fail("the plug-in refused the rate or block size");
  // A file is rendered offline: the plug-in may take its time, and every setting holds from the first sample.
  inst->setProcessFlags(inst, 0, 1);
  // Settings are applied after setup and the process flags, so the instance is ready to take them.
  if (!ApplySettings(inst, o, error))
    return Fail(error);
  std::printf("%s module %s, %d Hz, blocks of %d, latency %d samples (compensated)\n", o.format.c_str(),
              o.module.c_str(), in.sampleRate, o.block, inst->getLatency(inst));
  Audio out;
  if (!ProcessToFile(inst, in, o.block, outPath, out, error))
    return Fail(error);
  std::printf("wrote %s\n", outPath.c_str());
  return 0;
}

// Finds the reference spectrum in a state: the "QVE0" chunk that follows the "QVCS" chunk of the plug-in's
// container. False when the state holds none.
bool ReferenceInState(const uint8_t* data, size_t size, std::vector<double>& freqs, std::vector<double>& levels)
{
  // Reads a signed 32-bit value in the machine's byte order into value, and is false when its four
  // bytes would pass the end. Being signed lets negative sizes be caught below.
  auto i32 = [&](size_t pos, int64_t& value) {
    if (pos + 4 > size)
      return false;
    int32_t v;
    std::memcpy(&v, data + pos, 4);
    value = v;
    return true;
  };
  // Scans byte by byte for a RIFF tag followed at offset 12 by "QVCMQVCS". The QVCS size is then
  // the value at start+20 and its data begins at start+24. The 32-byte margin keeps these reads
  // inside the data.
  for (size_t start = 0; start + 32 <= size; ++start)
  {
    if (std::memcmp(data + start, "RIFF", 4) != 0 || std::memcmp(data + start + 12, "QVCMQVCS", 8) != 0)
      continue;
    int64_t qvcsSize = 0, count = 0;
    // The first matching header decides the result: a bad size ends the search rather than moving
    // on.
    if (!i32(start + 20, qvcsSize) || qvcsSize < 8)
      return false;
    // Chunks of odd size carry one pad byte. For example, qvcsSize 9 puts the next chunk at
    // start+34.
    const size_t next = start + 24 + static_cast<size_t>(qvcsSize) + static_cast<size_t>(qvcsSize & 1);
    // The QVE0 header is 16 bytes with the point count at offset 12. Then come count frequencies
    // and count levels as 8-byte doubles, 16 bytes per point, all of which must fit.
    if (next + 16 > size || std::memcmp(data + next, "QVE0", 4) != 0 || !i32(next + 12, count) || count < 0 ||
        next + 16 + 16 * static_cast<size_t>(count) > size)
      return false;
    freqs.resize(static_cast<size_t>(count));
    levels.resize(static_cast<size_t>(count));
    // The doubles are copied raw, in the machine's representation.
    std::memcpy(freqs.data(), data + next + 16, 8 * freqs.size());
    std::memcpy(levels.data(), data + next + 16 + 8 * freqs.size(), 8 * levels.size());
    return true;
  }
  return false;
}

// One line on the reference the plug-in holds now, read back from its state.
void PrintReference(KorlinInstance* inst)
{
  void* data = nullptr;
  int32_t size = 0;
  // getState provides the buffer, and freeBuffer releases it below whether or not a reference was
  // found.
  if (!inst->getState(inst, &data, &size))
    return;
  std::vector<double> freqs, levels;
  if (ReferenceInState(static_cast<const uint8_t*>(data), static_cast<size_t>(size), freqs, levels) &&
      !levels.empty())
  {
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    const size_t peak = static_cast<size_t>(high - levels.begin());
    // Levels are floored at 1e-12, which is -240 dB, so a zero level prints as a number. The
    // frequency shown is the one at the highest level's index.
    std::printf("reference: %zu points, %.1f dB to %.1f dB, highest at %.1f Hz\n", levels.size(),
                dB(std::max(*low, 1e-12)), dB(std::max(*high, 1e-12)), freqs[peak]);
  }
  inst->freeBuffer(data);
}

// save applies --preset and --param before writing. load applies neither: it reports what the file
// changed relative to the defaults.
int CommandState(const Options& o)
{
  if (o.positional.size() != 3 || (o.positional[1] != "save" && o.positional[1] != "load"))
    return Fail("state wants save FILE or load FILE");
  const std::string& path = o.positional[2];
  ModuleHost host;
  if (int rc = LoadModule(host, o, 2))
    return rc;
  KorlinInstance* inst = host.Instance();
  std::string error;
  if (o.positional[1] == "save")
  {
    if (!ApplySettings(inst, o, error))
      return Fail(error);
    size_t size = 0;
    if (!SaveStateFile(inst, path, error, &size))
      return Fail(error);
    std::printf("saved %zu bytes of state to %s\n", size, path.c_str());
    PrintReference(inst);
    return 0;
  }
  size_t bytes = 0;
  if (!LoadStateFile(inst, path, error, &bytes))
    return Fail(error);
  std::printf("loaded %zu bytes of state from %s\n", bytes, path.c_str());
  int changed = 0;
  // The count is asked again on each pass.
  for (int i = 0; i < inst->getParamCount(inst); ++i)
  {
    KorlinParamInfo info{};
    if (!inst->getParamInfo(inst, i, &info))
      continue;
    // Compared at the precision the formats carry a value with: VST2 hosts hold a normalised value as a float, so
    // an untouched value read back through VST2 may differ from its default in the last float bits.
    if (std::fabs(inst->getParam(inst, i) - Normalize(info, info.defaultValue)) > kNormalizedPrecision)
    {
      std::printf("%3d \"%s\" = %s\n", i, info.name, Display(inst, i, inst->getParam(inst, i), true).c_str());
      ++changed;
    }
  }
  std::printf("%d parameters differ from their defaults\n", changed);
  PrintReference(inst);
  return 0;
}

// Takes Options by value because it may fill preset and params with its own choices.
int CommandDemo(Options o)
{
  if (o.outDir.empty())
    return Fail("demo wants --out DIR");
  // The result is not checked, and an existing directory is simply reused.
  mkdir(o.outDir.c_str(), 0755);
  // Rounded: --rate 48000.6 gives 48001 Hz.
  const int rate = o.rate > 0 ? static_cast<int>(std::lround(o.rate)) : 44100;
  const Audio in = MakeDemoSignal(rate, o.seconds);
  std::string error;
  const std::string inPath = o.outDir + "/input.wav";
  const std::string outPath = o.outDir + "/processed.wav";
  if (!WriteAudio(inPath, in, error))
    return Fail(error);
  std::printf("signal: %.1f s stereo at %d Hz: pink noise at -18 dBFS RMS, then a 20 Hz - 20 kHz sine sweep at "
              "-12 dBFS; written to %s\n",
              o.seconds, rate, inPath.c_str());
  ModuleHost host;
  if (int rc = LoadModule(host, o, 2))
    return rc;
  KorlinInstance* inst = host.Instance();
  if (!inst->setup(inst, rate, o.block, 2, 2))
    return Fail("the plug-in refused the rate or block size");
  inst->setProcessFlags(inst, 0, 1); // rendered offline, as process does
  for (const std::string& line : host.Describe())
    std::printf("%s\n", line.c_str());
  // A factory preset other than the first ("Init") shows what the equaliser does; without presets the plug-in runs
  // at its defaults.
  if (o.preset.empty() && inst->getPresetCount(inst) > 1)
    o.preset = "1";
  if (o.preset.empty() && o.params.empty())
  {
    // No factory presets yet: a setting of our own that uses several band types and routings.
    std::printf("preset: none offered yet; a demo band setting:\n");
    // Parameter index 13 + 8 * band + field, with plain values. For example, band(6, 5, 3000.0)
    // sets parameter 13 + 48 + 5 = 66, and band(2, 4, -4.0) sets 33.
    auto band = [&](int b, int field, double value) { o.params.emplace_back(13 + 8 * b + field, value); };
    band(0, 5, 40.0); // band 1: low cut at 40 Hz, 12 dB per octave
    band(0, 3, 1.0);
    band(0, 0, 1.0);
    band(2, 5, 250.0); // band 3: peak at 250 Hz, -4 dB
    band(2, 4, -4.0);
    band(2, 6, 1.2);
    band(2, 0, 1.0);
    band(6, 5, 3000.0); // band 7: peak at 3 kHz, +5 dB, on the mid signal only
    band(6, 4, 5.0);
    band(6, 6, 1.5);
    band(6, 2, 3.0);
    band(6, 0, 1.0);
    band(10, 1, 4.0); // band 11: high shelf at 9 kHz, +3 dB, on the side signal
    band(10, 5, 9000.0);
    band(10, 4, 3.0);
    band(10, 2, 4.0);
    band(10, 0, 1.0);
  }
  if (!ApplySettings(inst, o, error))
    return Fail(error);
  std::printf("processing through the %s module %s in blocks of %d, latency %d samples (compensated)\n",
              o.format.c_str(), o.module.c_str(), o.block, inst->getLatency(inst));
  Audio out;
  if (!ProcessToFile(inst, in, o.block, outPath, out, error))
    return Fail(error);
  double meters[3] = {};
  // getMeters may be absent; the values are used only when it fills all three.
  if (inst->getMeters && inst->getMeters(inst, meters, 3) == 3)
  {
    std::printf("meters at the end: left %.2f dBFS, right %.2f dBFS (peak, input / output); loudness match gain "
                "%.2f dB\n",
                dB(meters[0]), dB(meters[1]), meters[2]);
  }
  double diff = 0.0;
  // out has the same channels and frame count as in, so both can be indexed alike.
  for (size_t c = 0; c < out.channels.size(); ++c)
    for (size_t i = 0; i < out.Frames(); ++i)
      diff = std::max(diff, static_cast<double>(std::fabs(out.channels[c][i] - in.channels[c][i])));
  std::printf("largest difference between input and output: %.3g\n", diff);
  for (const std::string& event : host.Events())
    std::printf("host event: %s\n", event.c_str());
  // The settings it ran with, for a picture of the editor showing them (the main job draws one).
  const std::string statePath = o.outDir + "/demo.state";
  // Saved after processing, so the state holds the settings the instance ran with and whatever it
  // kept from the run.
  if (!SaveStateFile(inst, statePath, error))
    return Fail(error);
  std::printf("wrote %s and %s\n", outPath.c_str(), statePath.c_str());
  return 0;
}
} // namespace

int main(int argc, char** argv)
{
  // Editor commands are checked before ParseArgs because they parse their own arguments.
  if (IsEditorCommand(argc, argv))
    return RunEditorCommand(argc, argv);
  Options o;
  std::string error;
  if (!ParseArgs(argc, argv, o, error))
  {
    if (!error.empty())
      std::fprintf(stderr, "korlin4-host: %s\n", error.c_str());
    // Help goes to stdout with exit status 0; a usage error goes to stderr with status 2.
    std::fputs(kUsage, error.empty() ? stdout : stderr);
    std::fputs(kEditorUsage, error.empty() ? stdout : stderr);
    return error.empty() ? 0 : 2;
  }
  if (o.positional.empty())
  {
    // With no command only kUsage is shown, without the editor usage.
    std::fputs(kUsage, stderr);
    return 2;
  }
  // positional[0] is the command; each command checks its own operands.
  const std::string& command = o.positional[0];
  if (command == "info")
    return CommandInfo(o);
  if (command == "process")
    return CommandProcess(o);
  if (command == "state")
    return CommandState(o);
  if (command == "demo")
    return CommandDemo(o);
  std::fprintf(stderr, "korlin4-host: unknown command %s\n", command.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}
