#pragma once

#include <vector>

#include "platform/iplug/IPlugAPIBase.h"
#include "platform/iplug/IPlugProcessor.h"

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

// Framework duties taken on here: host floats become doubles; a host block longer than the announced block size is
// processed in pieces of at most that size; ProcessBlock always gets two valid input and two valid output channels;
// parameter changes delivered with a block split it at their offsets.
class IPlugWrapperBase : public IPlugAPIBase
{
public:
  IPlugWrapperBase(const Config& config, const InstanceInfo& info);
  ~IPlugWrapperBase() override;

  // The audio side of this instance (the plug-in class's IPlugProcessor base), or null.
  IPlugProcessor* GetProcessor();

  // Not real time: the host announces rate, largest block and connected channels. Refuses values out of range and
  // channel layouts the plug-in lacks; on success sets them and calls OnReset.
  bool HostSetup(double sampleRate, int maxBlockSize, int nInputs, int nOutputs);
  // Audio thread, real-time safe. Null channel pointers read as silence or are skipped. The changes (any order)
  // reach the plug-in through SetParameterValueFromHost on this thread: the frames before a change's offset are
  // processed first, so each change is heard from its own frame on.
  void HostProcess(const float* const* inputs, int nInputs, float* const* outputs, int nOutputs, int nFrames,
                   const HostParamChange* changes = nullptr, int nChanges = 0) noexcept;
  void HostProcessDouble(const double* const* inputs, int nInputs, double* const* outputs, int nOutputs, int nFrames,
                         const HostParamChange* changes = nullptr, int nChanges = 0) noexcept;

  // Host-side state; false when the plug-in could not write or read it (a failed read applies nothing). A state
  // holds the values of one moment, and reading it applies them as one step (both under GetParamsLock()).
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
  void EnsureBuffers(int blockSize);
  template <typename Sample>
  void ProcessChunked(const Sample* const* inputs, int nInputs, Sample* const* outputs, int nOutputs, int nFrames,
                      const HostParamChange* changes, int nChanges) noexcept;

  IPlugProcessor* mProcessor = nullptr;
  bool mProcessorLooked = false;
  int mBufferFrames = 0;
  std::vector<double> mInBuf[kMaxProcessChannels];
  std::vector<double> mOutBuf[kMaxProcessChannels];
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
