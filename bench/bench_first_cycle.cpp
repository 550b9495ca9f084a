// The first cycle of playback as a host's audio thread meets it, through the real modules: the VST3 bundle and the
// VST2 module, loaded and driven through their binary interfaces the way Ardour drives them. An instance with twelve
// active bands starts processing, and its first block brings automation at its first frame:
//   - "switch": Filter Mode "LinearPhase Max" and OS Mode "4x" (the instance ran Zero Latency at 1x);
//   - "gains": a gain point for each of the twelve bands (the instance runs LinearPhase Max 4x already).
// VST3 gets them as queue points at offset 0 of its first process call; VST2 as setParameter calls on the audio
// thread just before its first processReplacing, as Ardour's automation comes. Then blocks go on at their deadlines
// for a few seconds (SCHED_FIFO where allowed), while the switch is built and swapped in. Prints the first call's
// time, the median and the worst of the later calls, and when the new latency reached the host. Judges nothing.
//
// usage: bench_first_cycle [--module-dir DIR] [--block N] [--seconds S] [--runs N]

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchCommon.h"
#include "bench/BenchModules.h"
#include "platform/formats/vst2/VST2Lite.h"
#include "platform/formats/vst3/VST3Interfaces.h"
#include "services/Parameters.h"
#include "tests/formats/VST3QueuedChanges.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr double kRateHz = 48000.0;

using bench::NowNs;
using bench::WaitForNextPeriod;

[[noreturn]] void Fail(const std::string& message)
{
  std::fprintf(stderr, "bench_first_cycle: %s\n", message.c_str());
  std::exit(1);
}

// A parameter and a plain value; the normalised value comes from the VST3 controller, the one place that says it
// (both formats share the parameters and their ranges).
struct PlainChange
{
  int paramIdx;
  double plain;
  double normalized = 0.0;
};

enum class Case
{
  kSwitch, // Zero Latency 1x, the first block switches to LinearPhase Max 4x
  kGains   // LinearPhase Max 4x, the first block moves every band's gain
};

const char* CaseName(Case c)
{
  return c == Case::kSwitch ? "switch to LinearPhase Max 4x" : "12 band gains in LinearPhase Max 4x";
}

struct Settings
{
  std::vector<PlainChange> bands;   // before processing: the twelve mixed bands
  std::vector<PlainChange> before;  // before processing: the case's mode
  std::vector<PlainChange> first;   // the first block's automation
};

Settings SettingsFor(Case c)
{
  Settings s;
  bench::ApplyMixedBands([&](int idx, double value) { s.bands.push_back({idx, value}); });
  if (c == Case::kSwitch)
  {
    s.first = {{kFilterMode, kLinearPhaseMax}, {kos_mode, kOS4x}};
  }
  else
  {
    s.before = {{kFilterMode, kLinearPhaseMax}, {kos_mode, kOS4x}};
    for (int b = 0; b < kNumBands; ++b)
      s.first.push_back({BandParamIdx(b, kFilter_Gain), bench::kMixedBands[b].gainDb + 1.5});
  }
  return s;
}

// The calls of one run, timed.
struct RunResult
{
  double firstMs = 0.0, firstCpuMs = 0.0;
  std::vector<double> laterMs;
  double latencyAfterMs = -1.0; // from the first call's start to the call after which the host saw a new latency
};

// Plays the audio thread: firstCall once, then laterCall at every block's deadline for seconds; latencyChanged
// is asked after each call.
RunResult PlayAudioThread(int blockFrames, double seconds, const std::function<void()>& firstCall,
                          const std::function<void()>& laterCall, const std::function<bool()>& latencyChanged)
{
  RunResult result;
  std::thread audio([&] {
    sched_param param{};
    param.sched_priority = 70;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    const int64_t periodNs = static_cast<int64_t>(std::llround(blockFrames * 1e9 / kRateHz));
    const int calls = static_cast<int>(seconds * kRateHz / blockFrames);
    const int64_t startNs = NowNs();
    const int64_t startCpu = bench::ThreadCpuNs();
    firstCall();
    result.firstCpuMs = (bench::ThreadCpuNs() - startCpu) * 1e-6;
    result.firstMs = (NowNs() - startNs) * 1e-6;
    int64_t deadline = startNs + periodNs;
    for (int call = 1; call < calls; ++call)
    {
      WaitForNextPeriod(deadline, periodNs);
      const int64_t t0 = NowNs();
      laterCall();
      const int64_t t1 = NowNs();
      result.laterMs.push_back((t1 - t0) * 1e-6);
      if (result.latencyAfterMs < 0.0 && latencyChanged()) result.latencyAfterMs = (t1 - startNs) * 1e-6;
    }
  });
  audio.join();
  return result;
}

// ---------------------------------------------------------------------------------------------------------------
// VST3

using bench::VST3Module;

// The instance, with Normalize: plain values to the controller's normalised ones.
struct VST3Instance : bench::VST3Instance
{
  using bench::VST3Instance::VST3Instance;
  void Normalize(std::vector<PlainChange>& changes)
  {
    for (PlainChange& c : changes)
      c.normalized = controller->plainParamToNormalized(static_cast<ParamID>(c.paramIdx), c.plain);
  }
};

// The next block's input, from frame on: a tone, the same on both channels.
void FillTone(StereoBlock32& block, int64_t& frame)
{
  for (size_t i = 0; i < block.inL.size(); ++i, ++frame)
    block.inL[i] = block.inR[i] = static_cast<float>(0.25 * std::sin(0.03 * static_cast<double>(frame)));
}

RunResult RunVST3(VST3Module& module, Settings settings, int blockFrames, double seconds)
{
  VST3Instance inst(module);
  inst.Normalize(settings.bands);
  inst.Normalize(settings.before);
  inst.Normalize(settings.first);
  for (const std::vector<PlainChange>* list : {&settings.bands, &settings.before})
    for (const PlainChange& c : *list)
      inst.controller->setParamNormalized(static_cast<ParamID>(c.paramIdx), c.normalized);
  ProcessSetup setup{kRealtime, kSample32, blockFrames, kRateHz};
  if (inst.processor->setupProcessing(setup) != kResultOk || inst.component->setActive(1) != kResultOk ||
      inst.processor->setProcessing(1) != kResultOk)
    Fail("the VST3 instance refused to start");
  inst.handler.restarts = 0;

  StereoBlock32 block(blockFrames);
  ProcessData& data = block.data;
  QueuedChanges first;
  for (const PlainChange& c : settings.first)
    first.Add(static_cast<ParamID>(c.paramIdx), 0, c.normalized);
  int64_t frame = 0;
  auto fill = [&] { FillTone(block, frame); };
  return PlayAudioThread(
      blockFrames, seconds,
      [&]
      {
        fill();
        data.inputParameterChanges = &first;
        inst.processor->process(data);
        data.inputParameterChanges = nullptr;
      },
      [&]
      {
        fill();
        inst.processor->process(data);
      },
      [&] { return (inst.handler.restarts.load() & kLatencyChanged) != 0; });
}

// ---------------------------------------------------------------------------------------------------------------
// VST2

RunResult RunVST2(const std::string& path, const Settings& settings, int blockFrames, double seconds)
{
  bench::VST2Effect vst2(path);
  AEffect* effect = vst2.effect;
  auto call = [&vst2](int32_t op, intptr_t value = 0, float opt = 0.f) { return vst2.Call(op, value, opt); };
  call(effSetSampleRate, 0, static_cast<float>(kRateHz));
  call(effSetBlockSize, blockFrames);
  for (const std::vector<PlainChange>* list : {&settings.bands, &settings.before})
    for (const PlainChange& c : *list)
      effect->setParameter(effect, c.paramIdx, static_cast<float>(c.normalized));
  call(effMainsChanged, 1);
  gVST2IOChanges = 0;

  StereoBlock32 block(blockFrames);
  int64_t frame = 0;
  auto fill = [&] { FillTone(block, frame); };
  RunResult result = PlayAudioThread(
      blockFrames, seconds,
      [&]
      {
        fill();
        // Ardour's automation: setParameter on the process thread, just before the block.
        for (const PlainChange& c : settings.first)
          effect->setParameter(effect, c.paramIdx, static_cast<float>(c.normalized));
        effect->processReplacing(effect, block.in, block.out, blockFrames);
      },
      [&]
      {
        fill();
        effect->processReplacing(effect, block.in, block.out, blockFrames);
      },
      [&] { return gVST2IOChanges.load() > 0; });
  return result;
}

double Median(std::vector<double> v)
{
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) / 2];
}

double Worst(const std::vector<double>& v)
{
  return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}
} // namespace

int main(int argc, char** argv)
{
#ifdef KORLIN_MODULE_DIR
  std::string moduleDir = KORLIN_MODULE_DIR;
#else
  std::string moduleDir = "build/release/modules";
#endif
  int blockFrames = 128;
  double seconds = 2.0;
  int runs = 3;
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[++i] : nullptr;
    if (!value)
      Fail("usage: bench_first_cycle [--module-dir DIR] [--block N] [--seconds S] [--runs N]");
    if (arg == "--module-dir")
      moduleDir = value;
    else if (arg == "--block")
      blockFrames = std::clamp(std::atoi(value), 16, 4096);
    else if (arg == "--seconds")
      seconds = std::clamp(std::atof(value), 0.1, 60.0);
    else if (arg == "--runs")
      runs = std::clamp(std::atoi(value), 1, 100);
    else
      Fail("unknown option " + arg);
  }
  const std::string vst3Path = moduleDir + "/Korlin4.vst3/Contents/x86_64-linux/Korlin4.so";
  const std::string vst2Path = moduleDir + "/Korlin4.so";
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("48 kHz, %d-frame blocks (budget %.3f ms), twelve mixed bands, %d runs of %.1f s each; load average "
              "%.1f\n\n",
              blockFrames, blockFrames * 1e3 / kRateHz, runs, seconds, load[0]);
  std::printf("| format | first block's automation | first call ms (CPU ms) | later calls median ms | later calls worst "
              "ms | new latency reported after ms |\n|---|---|---|---|---|---|\n");
  VST3Module vst3(vst3Path);
  for (Case c : {Case::kSwitch, Case::kGains})
    for (const char* format : {"VST3", "VST2"})
      for (int run = 0; run < runs; ++run)
      {
        Settings settings = SettingsFor(c);
        {
          // The normalised values, from the VST3 controller.
          VST3Instance inst(vst3);
          inst.Normalize(settings.bands);
          inst.Normalize(settings.before);
          inst.Normalize(settings.first);
        }
        const RunResult r = std::strcmp(format, "VST3") == 0 ? RunVST3(vst3, settings, blockFrames, seconds)
                                                            : RunVST2(vst2Path, settings, blockFrames, seconds);
        char latency[32] = "-";
        if (r.latencyAfterMs >= 0.0) std::snprintf(latency, sizeof latency, "%.0f", r.latencyAfterMs);
        std::printf("| %s | %s | %.3f (%.3f) | %.3f | %.3f | %s |\n", format, CaseName(c), r.firstMs, r.firstCpuMs,
                    Median(r.laterMs), Worst(r.laterMs), c == Case::kSwitch ? latency : "-");
        std::fflush(stdout);
      }
  return 0;
}
