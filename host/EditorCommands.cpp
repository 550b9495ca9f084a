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

#include "host/ModuleHost.h"
#include "host/Signals.h"

const char* kEditorUsage =
    "  editor --png FILE            writes a PNG of the editor\n"
    "         [--size WxH]          editor size in pixels at scale 1 (872x632 .. 2616x1896)\n"
    "         [--scale S]           draw scale (0.5 .. 3)\n"
    "  run [--seconds S]            opens the editor in an X11 window while the built-in signal plays through the\n"
    "                               plug-in in real time (no audio device); until the window closes or S seconds\n";

namespace
{
struct EditorOptions
{
  std::string command, format = "vst3", module, png;
  int width = 0, height = 0;
  double scale = 0.0, seconds = 0.0;
};

int Fail(const std::string& message)
{
  std::fprintf(stderr, "korlin4-host: %s\n", message.c_str());
  return 1;
}

void Note(const std::string& message) { std::fprintf(stderr, "korlin4-host: note: %s\n", message.c_str()); }

// The editor's draw scales.
constexpr double kMinScale = 0.5, kMaxScale = 3.0;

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
    if (arg == "--format" || arg == "--module" || arg == "--png" || arg == "--size" || arg == "--scale" ||
        arg == "--seconds")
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
    if (arg == "--format" || arg == "--module")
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
  constexpr int kRate = 48000, kBlock = 256;
  // Real time: the signal plays as it would live (the other commands render offline).
  inst->setProcessFlags(inst, 0, 0);
  if (!inst->setup(inst, kRate, kBlock, 2, 2)) return Fail("the plug-in refused the rate or block size");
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
    if (!inst->renderEditor(inst, o.png.c_str(), o.width, o.height, o.scale))
      return Fail("could not write the editor to " + o.png);
    const int w = o.width > 0 ? o.width : info.editorWidth, h = o.height > 0 ? o.height : info.editorHeight;
    const double s = o.scale > 0.0 ? o.scale : 1.0;
    int pixelsW = 0, pixelsH = 0;
    if (!PngSize(o.png, pixelsW, pixelsH))
      return Fail("could not write the editor to " + o.png);
    std::printf("editor of the %s module written to %s (%d x %d at scale %g: %d x %d pixels)\n", o.format.c_str(),
                o.png.c_str(), w, h, s, pixelsW, pixelsH);
    return 0;
  }

  const Audio signal = MakeDemoSignal(kRate, 20.0);
  std::atomic<bool> stop{false};
  std::thread audio([&] { PlayInRealTime(inst, signal, kBlock, stop); });
  std::printf("playing the built-in signal through the %s module in real time; close the window to stop\n",
              o.format.c_str());
  std::fflush(stdout);
  const int opened = inst->runEditor(inst, o.seconds, nullptr, nullptr);
  stop.store(true);
  audio.join();
  if (!opened) return Fail("no editor window could be opened (is DISPLAY set to an X server?)");
  for (const std::string& event : host.Events())
    std::printf("host event: %s\n", event.c_str());
  return 0;
}
