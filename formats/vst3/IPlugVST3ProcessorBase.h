#pragma once
// The VST3 module's audio buses: the buses announced at initialisation, and the answer to a host that asks for
// particular speaker arrangements.

#include <functional>
#include <vector>

#include "platform/formats/vst3/VST3Lite.h"

// One channel-I/O configuration: the channel count of each input bus and of each output bus.
struct VST3IOConfig
{
  std::vector<int> inputBusChannels;
  std::vector<int> outputBusChannels;
};

// The processor half's bus operations. Not real time: the host calls them while processing is off.
class IPlugVST3ProcessorBase
{
public:
  using HostIdFunc = std::function<int()>;
  using DisconnectFunc = std::function<void()>;

  // configs in the order of the channel-I/O text; hostId gives the identified host (EHost); disconnect marks every
  // input and output channel as not connected.
  IPlugVST3ProcessorBase(std::vector<VST3IOConfig> configs, HostIdFunc hostId, DisconnectFunc disconnect);

  // "1-1 2-2": one input and one output bus per pair (none for a side of 0 channels); malformed pairs are skipped.
  static std::vector<VST3IOConfig> ConfigsFromChannelIO(const char* channelIOStr);
  // "Input %d (%d-%d)" or "Output %d (%d-%d)" widened to UTF-16, at most 127 units plus the terminating 0.
  static void MakeBusName(Steinberg::Vst::BusDirection dir, int busNumber, int firstChannel, int lastChannel,
                          Steinberg::Vst::String128 name);
  // Mono for one channel, stereo for two, else the lowest channelCount speakers.
  static Steinberg::Vst::SpeakerArrangement ArrangementForChannels(int channelCount);

  // Adds the input buses of the configuration with the most input buses and the output buses of the one with the
  // most output buses (ties to the later); bus 0 is main and active by default, the others aux.
  void Initialize(Steinberg::Vst::AudioEffect& component) const;
  // Accepts a request that matches a configuration exactly: the buses are rebuilt from the request. Ardour and
  // Mixbus32C keep the buses they have. Every call first disconnects all channels.
  bool SetBusArrangements(Steinberg::Vst::AudioEffect& component, const Steinberg::Vst::SpeakerArrangement* inputs,
                          Steinberg::int32 numIns, const Steinberg::Vst::SpeakerArrangement* outputs,
                          Steinberg::int32 numOuts) const;
  // The first configuration whose bus counts and per-bus channel counts (bits set) equal the request; -1 if none.
  int GetIOConfigForArrangements(const Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                 const Steinberg::Vst::SpeakerArrangement* outputs, Steinberg::int32 numOuts) const;

  const std::vector<VST3IOConfig>& GetConfigs() const { return mConfigs; }

private:
  std::vector<VST3IOConfig> mConfigs;
  HostIdFunc mHostId;
  DisconnectFunc mDisconnect;
};

// The VST3 component: the SDK's initialisation, then the bus set-up; bus requests answered by the processor base.
class KorlinVST3Component : public Steinberg::Vst::AudioEffect
{
public:
  explicit KorlinVST3Component(const IPlugVST3ProcessorBase& processor) : mProcessor(processor) {}

  Steinberg::tresult initialize(Steinberg::FUnknown* context) override;
  Steinberg::tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                        Steinberg::Vst::SpeakerArrangement* outputs, Steinberg::int32 numOuts);

private:
  const IPlugVST3ProcessorBase& mProcessor;
};
