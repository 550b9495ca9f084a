#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "platform/iplug/Config.h"

// The audio side of a plug-in: rate, block size, channels, latency and the processing calls.
class IPlugProcessor
{
public:
  IPlugProcessor(const Config& config, const InstanceInfo& info);
  virtual ~IPlugProcessor() = default;
  IPlugProcessor(const IPlugProcessor&) = delete;
  IPlugProcessor& operator=(const IPlugProcessor&) = delete;

  // Audio thread: processes nFrames (at most GetBlockSize()) from two input to two output channels. Both arrays
  // always hold two valid channel pointers; channels the host did not connect read as silence. The base copies.
  virtual void ProcessBlock(double** inputs, double** outputs, int nFrames) noexcept;
  // After the sample rate or the block size changed; the thread that set them.
  virtual void OnReset() {}

  double GetSampleRate() const { return mSampleRate; }
  int GetBlockSize() const { return mBlockSize; }
  int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
  // Stores the latency and tells the host. Any thread, the audio thread included.
  virtual void SetLatency(int latencySamples);

  // Channel slots: the most channels of any channel-I/O configuration.
  int NInChannels() const { return mMaxInputs; }
  int NOutChannels() const { return mMaxOutputs; }
  // Channels the host connected.
  int NChannelsConnected(ERoute direction) const { return direction == kInput ? mInputsConnected : mOutputsConnected; }
  // The channel-I/O configurations as (inputs, outputs) pairs.
  const std::vector<std::pair<int, int>>& GetIOConfigs() const { return mIOConfigs; }
  bool LegalIO(int nInputs, int nOutputs) const;

  bool GetBypassed() const { return mBypassed.load(std::memory_order_relaxed); }
  bool GetRenderingOffline() const { return mOffline.load(std::memory_order_relaxed); }
  // Whether processing has started (platform/iplug/ThreadRole.h): from the host's start of processing or its first
  // real-time process call, whichever comes first, to its end. Until then nobody waits for audio. Any thread.
  bool GetProcessingActive() const { return mProcessingActive.load(std::memory_order_acquire); }

  // Framework side: what the host announced.
  void SetSampleRate(double sampleRate) { mSampleRate = sampleRate; }
  void SetBlockSize(int blockSize) { mBlockSize = blockSize; }
  void SetChannelConnections(int nInputs, int nOutputs);
  void SetBypassed(bool bypassed) { mBypassed.store(bypassed, std::memory_order_relaxed); }
  void SetRenderingOffline(bool offline) { mOffline.store(offline, std::memory_order_relaxed); }
  // The host starts (VST3 setProcessing, VST2 resume) or ends (and deactivation) its processing; the wrapper marks a
  // real-time process call that comes before any start as one. Any thread.
  void SetProcessingActive(bool active) { mProcessingActive.store(active, std::memory_order_release); }

  // Parses "1-1 2-2"; malformed pairs are skipped.
  static std::vector<std::pair<int, int>> ParseChannelIO(const char* channelIOStr);

private:
  IPlugHostInterface* mHostInterface;
  std::vector<std::pair<int, int>> mIOConfigs;
  int mMaxInputs = 0;
  int mMaxOutputs = 0;
  int mInputsConnected = 0;
  int mOutputsConnected = 0;
  double mSampleRate = kDefaultSampleRate;
  int mBlockSize = kDefaultBlockSize;
  std::atomic<int> mLatency{0};
  std::atomic<bool> mBypassed{false};
  std::atomic<bool> mOffline{false};
  std::atomic<bool> mProcessingActive{false};
};
