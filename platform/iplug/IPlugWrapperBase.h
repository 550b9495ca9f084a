#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/iplug/IPlugAPIBase.h"
#include "platform/iplug/IPlugProcessor.h"
#include "platform/iplug/ThreadRole.h"

// The wrapper base of every plug-in: what the three format modules need of an instance. The plug-in class derives
// from it and from IPlugProcessor; the module entry that creates the instance sets GetAPI().
//
// A parameter change a host delivers with a block: the value takes effect from sampleOffset (0 = the block's first
// frame; offsets outside the block are held to it).
struct HostParamChange
{
  int paramIdx = -1;
  int sampleOffset = 0;
  double normalizedValue = 0.0;
};
// The paramIdx of a change of the host's bypass switch (a format's bypass parameter) rather than of a parameter of
// the plug-in: a value of 0.5 or more bypasses, as GetBypassed() then tells the plug-in, and less ends it.
constexpr int kHostBypassChange = -2;

// Framework duties taken on here: host floats become doubles; a host block longer than the announced block size is
// processed in pieces of at most that size; ProcessBlock always gets two valid input and two valid output channels;
// parameter changes delivered with a block split it at their offsets; a new set-up never lands in the middle of a
// host block.
class IPlugWrapperBase : public IPlugAPIBase
{
public:
  IPlugWrapperBase(const Config& config, const InstanceInfo& info);
  ~IPlugWrapperBase() override;

  // The audio side of this instance (the plug-in class's IPlugProcessor base), or null.
  IPlugProcessor* GetProcessor();

  // Not real time: the host announces rate, largest block and connected channels. Refuses values out of range and
  // channel layouts the plug-in lacks; on success sets them and calls OnReset. Any thread but one inside HostProcess,
  // even while another thread processes (hosts do that, though no format allows it): the new values take effect
  // between two host blocks, and one HostSetup runs at a time.
  bool HostSetup(double sampleRate, int maxBlockSize, int nInputs, int nOutputs);
  // A host's process call: the audio thread (ThreadRole.h) for its extent, real-time safe. Null channel pointers
  // read as silence or are skipped. In real time the call marks processing as started (SetProcessingActive) before
  // anything else, if the host did not. Values kept since the last block land first, if the parameters' lock is free;
  // then the changes reach the plug-in on this thread (as HostApplyChanges does them, or the bypass flag for
  // kHostBypassChange): the frames before a change's offset are processed first, so each change is heard from its
  // own frame on. Changes ordered by offset are taken in one pass; any other order works too. A block that arrives
  // while HostSetup swaps in a new set-up comes out silent, its changes applied at its start.
  void HostProcess(const float* const* inputs, int nInputs, float* const* outputs, int nOutputs, int nFrames,
                   const HostParamChange* changes = nullptr, int nChanges = 0) noexcept;
  void HostProcessDouble(const double* const* inputs, int nInputs, double* const* outputs, int nOutputs, int nFrames,
                         const HostParamChange* changes = nullptr, int nChanges = 0) noexcept;
  // Applies changes at once, in their order: the changes of a host call that carries no samples, or of a
  // controller. Any thread. Inside a process call in real time it first marks processing as started. A thread that
  // may wait for the parameters' lock (ThreadRole.h) sets each value as SetParameterValueFromHost does; any other
  // only tries the lock, and a change that finds it held is kept (KeepParameterValueFromHost) for the lock's next
  // holder: real-time safe as OnParamChange is. A value that is not finite changes nothing.
  void HostApplyChanges(const HostParamChange* changes, int nChanges) noexcept;
  // One change outside a block (a VST2 host's setParameter), as HostApplyChanges. Any thread.
  void HostSetParameter(int paramIdx, double normalizedValue) noexcept;

  // Whether the calling thread is this instance's audio thread: inside one of its host's process calls
  // (ThreadRole.h). Any thread, real-time safe.
  bool OnAudioThread() const noexcept { return mAudioThread.IsCurrent(); }
  // Opened by a format's wrapper for the whole extent of each of its host's process calls, with samples or without,
  // before it asks or applies anything: the calling thread is the audio thread until it closes. Real-time safe.
  class ScopedAudioThread : public ThreadRole::Scope
  {
  public:
    explicit ScopedAudioThread(IPlugWrapperBase& plug) noexcept : ThreadRole::Scope(plug.mAudioThread) {}
  };

  // Host-side state; false when the plug-in could not write or read it (a failed read applies nothing, and a state
  // larger than kMaxHostStateBytes is not read at all). A state holds the values of one moment, and reading it
  // applies them as one step (both under GetParamsLock()).
  bool HostGetState(IByteChunk& chunk) const;
  bool HostSetState(const IByteChunk& chunk);

  // Any thread: up to count meter readings of the plug-in (its own order); returns how many were written.
  virtual int GetMeterReadings(double* values, int count) const
  {
    (void)values;
    (void)count;
    return 0;
  }
  // Factory presets offered to the host ("programs"); the plug-in overrides them. UI or host thread.
  virtual int NHostPresets() const { return 0; }
  virtual const char* GetHostPresetName(int idx) const { return nullptr; }
  virtual bool LoadHostPreset(int idx) { return false; }
  // A preset file of the plug-in's own kind, as its preset bar loads it; reason says why one failed. UI thread.
  virtual bool LoadPresetFile(const char* path, WDL_String& reason)
  {
    reason.Set("not offered");
    return false;
  }
  // Reference capture from an audio file, as the editor starts it; message gets the result text. UI thread.
  virtual bool CaptureReferenceFromFile(const char* path, WDL_String& message)
  {
    message.Set("not offered");
    return false;
  }

private:
  // Inside a process call in real time: processing has started, whatever the host said, so that nothing the call
  // carries is built on this thread.
  void MarkProcessingStarted() noexcept;
  // Whether the calling thread may wait for the parameters' lock (ThreadRole.h).
  bool MayWaitForParameters() noexcept;
  void ApplyHostChange(const HostParamChange& change, bool mayWait) noexcept;
  // The values kept since the last holder, applied if the parameters' lock is free now.
  void ApplyKeptIfFree() noexcept;
  template <typename Sample>
  void ProcessChunked(const Sample* const* inputs, int nInputs, Sample* const* outputs, int nOutputs, int nFrames,
                      const HostParamChange* changes, int nChanges) noexcept;

  // Found on first use, from whichever thread comes first (the audio thread too): the same value from any.
  std::atomic<IPlugProcessor*> mProcessor{nullptr};
  // One HostSetup at a time.
  std::mutex mSetupMutex;
  // Held by HostProcess for a host block (it only tries: the audio thread never waits for it) and by HostSetup
  // while it swaps in buffers, rate, block size and channels. It guards the members below.
  std::mutex mProcessGate;
  int mBufferFrames = 0;
  std::vector<double> mInBuf[kMaxProcessChannels];
  std::vector<double> mOutBuf[kMaxProcessChannels];

  ThreadRole mAudioThread;
};

// Creates the plug-in instance; defined by the plug-in. Returns null when construction failed.
IPlugWrapperBase* CreatePlugInstance(const InstanceInfo& info) noexcept;

// What every module does to create an instance: CreatePlugInstance, then the parameters' initial values reach the
// plug-in once (OnParamReset(kReset)) before any reset or block. Null on failure. Inline, so that its caller (a
// module, a test) names CreatePlugInstance itself: the platform's libraries need nothing of the plug-in's.
inline IPlugWrapperBase* MakePlugInstance(const InstanceInfo& info) noexcept
{
  IPlugWrapperBase* plug = CreatePlugInstance(info);
  if (!plug) return nullptr;
  try
  {
    plug->GetProcessor();
    plug->OnParamReset(kReset);
  }
  catch (...)
  {
    delete plug;
    return nullptr;
  }
  return plug;
}
