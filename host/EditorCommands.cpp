#include "host/EditorCommands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/AudioFiles.h"
#include "host/ModuleHost.h"
#include "host/Settings.h"
#include "host/Signals.h"
#include "platform/os/AtomicFile.h"

const char* kEditorUsage =
    "  editor --png FILE            writes a PNG of the editor\n"
    "         [--size WxH]          editor size in pixels at scale 1 (872x632 .. 2616x1896)\n"
    "         [--scale S]           draw scale (0.5 .. 3)\n"
    "  run [--seconds S]            opens the editor in an X11 window while the built-in signal plays through the\n"
    "                               plug-in in real time (no audio device); until the window closes or S seconds\n"
    "options for editor and run:\n"
    "  --state FILE                 restore a saved state first\n"
    "  --preset NAME|INDEX|FILE.qvs then load a factory preset or a preset file\n"
    "  --param INDEX=VALUE          then set a parameter (plain value, repeatable); 0, 1 and 2 are the editor's\n"
    "                               scale, width and height, taken as from a state (--size and --scale win)\n"
    "  --audio FILE                 editor: plays the file through the plug-in with the editor open before drawing,\n"
    "                               so the analyser shows it; run: plays the file (looped) instead of the signal\n";

namespace
{
struct EditorOptions : HostSettings
{
  std::string command, format = "vst3", module, png, state, audio;
  int width = 0, height = 0;
  double scale = 0.0, seconds = 0.0;
};

// The options of these commands that take a value.
bool TakesValue(const std::string& arg)
{
  static const char* const kValued[] = {"--format", "--module", "--png",   "--size",  "--scale",
                                        "--seconds", "--state", "--preset", "--param", "--audio"};
  return std::find(std::begin(kValued), std::end(kValued), arg) != std::end(kValued);
}

int Fail(const std::string& message)
{
  std::fprintf(stderr, "korlin4-host: %s\n", message.c_str());
  return 1;
}

void Note(const std::string& message) { std::fprintf(stderr, "korlin4-host: note: %s\n", message.c_str()); }

// The editor's draw scales.
constexpr double kMinScale = 0.5, kMaxScale = 3.0;
// The parameters that keep the editor's scale, width and height.
constexpr int kEditorScaleParam = 0, kEditorWidthParam = 1, kEditorHeightParam = 2;

bool SetsEditorSize(const HostSettings& settings)
{
  for (const std::pair<int, double>& param : settings.params)
    if (param.first == kEditorScaleParam || param.first == kEditorWidthParam || param.first == kEditorHeightParam)
      return true;
  return false;
}

// Saves the plug-in's state and restores it, as a host restores a session.
bool ReloadState(KorlinInstance* inst, std::string& error)
{
  void* data = nullptr;
  int32_t size = 0;
  if (!inst->getState(inst, &data, &size))
  {
    error = "the plug-in could not write its state";
    return false;
  }
  const bool restored = inst->setState(inst, data, size) != 0;
  inst->freeBuffer(data);
  if (!restored)
  {
    error = "the plug-in rejected its own state";
    return false;
  }
  inst->idle(inst);
  return true;
}

// A parameter's plain value.
double PlainParam(KorlinInstance* inst, int index)
{
  KorlinParamInfo info{};
  return inst->getParamInfo(inst, index, &info) ? PlainValue(info, inst->getParam(inst, index)) : 0.0;
}

// Why a file cannot be written at path, in the writer's plain words; "" when nothing tells. The module writes the
// picture through a writer of its own and says only whether it did, so the host asks the folder the same questions:
// whether a file can be made there and, for bytes > 0, whether the disk, a quota and the file size limit have room
// for that many. The trial file is removed again.
std::string WhyNotWritable(const std::string& path, size_t bytes)
{
  os::AtomicFileWriter trial(path.c_str());
  if (trial.IsOpen()) trial.Reserve(bytes);
  return trial.Reason();
}

// The most a PNG of the editor at w x h pixels can take: the pixels as they are (four bytes each, a filter byte a
// row), as zlib stores what it cannot compress, with its block headers and the file's own chunks.
size_t LargestPngBytes(int w, int h)
{
  const size_t raw = static_cast<size_t>(h) * (1 + 4 * static_cast<size_t>(w));
  return raw + raw / 1000 + 65536;
}

// The width and height a PNG file's header gives.
bool PngSize(const std::string& path, int& width, int& height)
{
  unsigned char head[24];
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    return false;
  const bool read = std::fread(head, 1, sizeof(head), f) == sizeof(head);
  std::fclose(f);
  if (!read || head[1] != 'P' || head[2] != 'N' || head[3] != 'G')
    return false;
  auto be32 = [&](int at) { return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3]; };
  width = be32(16);
  height = be32(20);
  return true;
}

bool Parse(int argc, char** argv, EditorOptions& o, std::string& error)
{
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    auto next = [&]() -> std::string { return hasValue ? argv[++i] : std::string(); };
    if (TakesValue(arg))
    {
      if (!hasValue)
      {
        error = arg + " needs a value";
        return false;
      }
      const std::string v = next();
      char* end = nullptr;
      if (arg == "--format")
        o.format = v;
      else if (arg == "--module")
        o.module = v;
      else if (arg == "--png")
        o.png = v;
      else if (arg == "--state")
        o.state = v;
      else if (arg == "--preset")
        o.preset = v;
      else if (arg == "--audio")
        o.audio = v;
      else if (arg == "--param")
      {
        if (!ParseParamAssignment(v, o.params, error))
          return false;
      }
      else if (arg == "--size")
      {
        const long w = std::strtol(v.c_str(), &end, 10);
        const long h = (end && *end == 'x') ? std::strtol(end + 1, &end, 10) : 0;
        if (!end || *end || w <= 0 || h <= 0 || w > 100000 || h > 100000)
        {
          error = "--size wants WxH, got " + v;
          return false;
        }
        o.width = static_cast<int>(w);
        o.height = static_cast<int>(h);
      }
      else
      {
        const double number = std::strtod(v.c_str(), &end);
        if (!end || *end || !std::isfinite(number) || number <= 0.0)
        {
          error = arg + " wants a positive number";
          return false;
        }
        (arg == "--scale" ? o.scale : o.seconds) = number;
      }
    }
    else if (arg == "editor" || arg == "run")
      o.command = arg;
    else
    {
      error = "unknown argument " + arg;
      return false;
    }
  }
  if (o.format != "vst3" && o.format != "aax" && o.format != "vst2")
  {
    error = "--format must be vst3, aax or vst2";
    return false;
  }
  if (o.module.empty()) o.module = ModuleHost::DefaultModulePath(o.format);
  if (o.command == "editor" && o.png.empty())
  {
    error = "editor wants --png FILE";
    return false;
  }
  return true;
}

// The file as two channels (a mono file on both), for the plug-in's stereo set-up.
bool ReadStereo(const std::string& path, Audio& audio, std::string& error)
{
  if (!ReadAudio(path, audio, error))
    return false;
  if (audio.Frames() == 0)
  {
    error = path + " holds no audio";
    return false;
  }
  audio.channels.resize(2, audio.channels[0]);
  return true;
}

// Plays the whole signal through the plug-in as fast as it goes, letting its idle work run after every block, as
// a host's UI loop would while audio plays.
void PlayOnce(KorlinInstance* inst, const Audio& signal, int block)
{
  std::vector<float> out0(static_cast<size_t>(block)), out1(static_cast<size_t>(block));
  const size_t frames = signal.Frames();
  for (size_t pos = 0; pos < frames; pos += static_cast<size_t>(block))
  {
    const int n = static_cast<int>(std::min(frames - pos, static_cast<size_t>(block)));
    const float* inputs[2] = {signal.channels[0].data() + pos, signal.channels[1].data() + pos};
    float* outputs[2] = {out0.data(), out1.data()};
    inst->process(inst, inputs, 2, outputs, 2, n);
    inst->idle(inst);
  }
}

// Plays the signal through the plug-in in blocks, one block per block-length of wall-clock time, looping.
void PlayInRealTime(KorlinInstance* inst, const Audio& signal, int block, const std::atomic<bool>& stop)
{
  std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<size_t>(block)));
  const size_t frames = signal.Frames();
  size_t pos = 0;
  auto next = std::chrono::steady_clock::now();
  const auto period = std::chrono::duration<double>(static_cast<double>(block) / signal.sampleRate);
  std::vector<float> in0(static_cast<size_t>(block)), in1(static_cast<size_t>(block));
  while (!stop.load())
  {
    for (int i = 0; i < block; ++i)
    {
      in0[static_cast<size_t>(i)] = signal.channels[0][pos];
      in1[static_cast<size_t>(i)] = signal.channels[1][pos];
      pos = (pos + 1) % frames;
    }
    const float* inputs[2] = {in0.data(), in1.data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    inst->process(inst, inputs, 2, outputs, 2, block);
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    std::this_thread::sleep_until(next);
  }
}
} // namespace

bool IsEditorCommand(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    if (arg == "editor" || arg == "run") return true;
    if (TakesValue(arg))
      ++i; // skip the value
    else if (arg.rfind("--", 0) != 0)
      return false; // another command
  }
  return false;
}

int RunEditorCommand(int argc, char** argv)
{
  EditorOptions o;
  std::string error;
  if (!Parse(argc, argv, o, error)) return Fail(error);
  ModuleHost host;
  if (!host.Load(o.format, o.module, 2, error)) return Fail(error);
  KorlinInstance* inst = host.Instance();
  Audio audio;
  if (!o.audio.empty() && !ReadStereo(o.audio, audio, error)) return Fail(error);
  constexpr int kBlock = 256;
  const int rate = audio.sampleRate > 0 ? audio.sampleRate : 48000;
  // Real time: the signal plays as it would live (the other commands render offline).
  inst->setProcessFlags(inst, 0, 0);
  if (!inst->setup(inst, rate, kBlock, 2, 2)) return Fail("the plug-in refused the rate or block size");
  if (!o.state.empty())
  {
    size_t bytes = 0;
    if (!LoadStateFile(inst, o.state, error, &bytes)) return Fail(error);
    std::printf("state: %zu bytes from %s\n", bytes, o.state.c_str());
  }
  if (!ApplySettings(inst, o, error)) return Fail(error);
  // The editor's size and scale are no automation: the plug-in refuses them as a host's parameter changes and takes
  // them from its state, as it takes a session's. Set above, they are part of that state: saved and restored, they
  // reach the editor as --state brings them.
  if (SetsEditorSize(o) && !ReloadState(inst, error)) return Fail(error);
  KorlinPluginInfo info{};
  inst->getPluginInfo(inst, &info);

  if (o.command == "editor")
  {
    // The editor takes sizes and scales only within its limits: a request outside them is brought inside, and the
    // user told, so that what is reported is what is drawn.
    if (o.width > 0 && info.maxWidth >= info.minWidth && info.minWidth > 0)
    {
      const int w = std::clamp(o.width, info.minWidth, info.maxWidth);
      const int h = std::clamp(o.height, info.minHeight, info.maxHeight);
      if (w != o.width || h != o.height)
        Note("--size " + std::to_string(o.width) + "x" + std::to_string(o.height) + " is outside " +
             std::to_string(info.minWidth) + "x" + std::to_string(info.minHeight) + " .. " +
             std::to_string(info.maxWidth) + "x" + std::to_string(info.maxHeight) + "; drawing " + std::to_string(w) +
             "x" + std::to_string(h));
      o.width = w;
      o.height = h;
    }
    if (o.scale > 0.0 && (o.scale < kMinScale || o.scale > kMaxScale))
    {
      const double s = std::clamp(o.scale, kMinScale, kMaxScale);
      char text[96];
      std::snprintf(text, sizeof(text), "--scale %g is outside %g .. %g; drawing at scale %g", o.scale, kMinScale,
                    kMaxScale, s);
      Note(text);
      o.scale = s;
    }
    struct Play
    {
      KorlinInstance* inst;
      const Audio* audio;
    } play{inst, &audio};
    auto whileOpen = [](void* context)
    {
      const auto* p = static_cast<const Play*>(context);
      PlayOnce(p->inst, *p->audio, kBlock);
    };
    // A folder that cannot take the picture is told before it is drawn.
    const std::string cannot = "could not write the editor to " + o.png + ": ";
    if (const std::string why = WhyNotWritable(o.png, 0); !why.empty()) return Fail(cannot + why);
    const bool written =
        o.audio.empty() ? inst->renderEditor(inst, o.png.c_str(), o.width, o.height, o.scale)
        : inst->renderEditorAfter
            ? inst->renderEditorAfter(inst, o.png.c_str(), o.width, o.height, o.scale, whileOpen, &play)
            : 0;
    // The size and scale the editor was drawn at, as it keeps them.
    const int w = static_cast<int>(std::lround(PlainParam(inst, kEditorWidthParam)));
    const int h = static_cast<int>(std::lround(PlainParam(inst, kEditorHeightParam)));
    const double s = PlainParam(inst, kEditorScaleParam);
    if (!written)
    {
      const std::string why = WhyNotWritable(
          o.png, LargestPngBytes(static_cast<int>(std::ceil(w * s)), static_cast<int>(std::ceil(h * s))));
      return Fail(cannot + (why.empty() ? "the plug-in could not draw or write it" : why));
    }
    if (!o.audio.empty())
      std::printf("played %s (%.1f s) through the plug-in with the editor open\n", o.audio.c_str(),
                  static_cast<double>(audio.Frames()) / audio.sampleRate);
    int pixelsW = 0, pixelsH = 0;
    if (!PngSize(o.png, pixelsW, pixelsH)) return Fail(cannot + "the file written is not a PNG picture");
    std::printf("editor of the %s module written to %s (%d x %d at scale %g: %d x %d pixels)\n", o.format.c_str(),
                o.png.c_str(), w, h, s, pixelsW, pixelsH);
    return 0;
  }

  const Audio signal = o.audio.empty() ? MakeDemoSignal(rate, 20.0) : audio;
  std::atomic<bool> stop{false};
  std::thread player([&] { PlayInRealTime(inst, signal, kBlock, stop); });
  std::printf("playing %s through the %s module in real time; close the window to stop\n",
              o.audio.empty() ? "the built-in signal" : o.audio.c_str(), o.format.c_str());
  std::fflush(stdout);
  const int opened = inst->runEditor(inst, o.seconds, nullptr, nullptr);
  stop.store(true);
  player.join();
  if (!opened) return Fail("no editor window could be opened (is DISPLAY set to an X server?)");
  for (const std::string& event : host.Events())
    std::printf("host event: %s\n", event.c_str());
  return 0;
}
