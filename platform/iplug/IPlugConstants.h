#pragma once

// Where a parameter change comes from; the source argument of OnParamChange.
enum EParamSource
{
  kReset = 0,
  kHost = 1,
  kPresetRecall = 2,
  kUI = 3,
  kDelegate = 4,
  kRecompile = 5,
  kUnknown = 6,
  kNumParamSources
};

// The plug-in interface a module was built for; set by the module entry that created the instance.
enum EAPI
{
  kAPIVST2 = 0,
  kAPIVST3 = 1,
  kAPIAAX = 2
};

enum ERoute
{
  kInput = 0,
  kOutput = 1
};

constexpr int kNoParameter = -1;
constexpr int kNoTag = -1;

// What the processor assumes until the host announces its rate and block size.
constexpr double kDefaultSampleRate = 44100.0;
constexpr int kDefaultBlockSize = 1024;
// Limits of what a host may announce; larger values are refused.
constexpr int kMaxHostBlockSize = 65536;
constexpr double kMinHostSampleRate = 1000.0;
constexpr double kMaxHostSampleRate = 1536000.0;
// The largest host state any entry reads (VST3 setState, VST2 effSetChunk, the C interface's setState, the host
// program's state files): a larger one is refused before its body is read. Far above any state a plug-in of ours
// writes, yet small enough to read into memory at once.
constexpr int kMaxHostStateBytes = 1 << 20;
// The most channels any channel-I/O configuration of a plug-in of ours uses.
constexpr int kMaxProcessChannels = 2;
// Interval of the UI-thread timer that drains the framework's queues and calls OnIdle.
constexpr int kIdleTimerMs = 20;
// The framework's own idle thread fires the timer of an instance whose host has not fired it for this long: a few
// of a host's own intervals (Ardour idles a VST2 editor every 40 ms), so that a host that drives the timer keeps it.
constexpr int kHostIdleSilenceMs = 100;
