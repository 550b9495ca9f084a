/*
 * Turns channel-I/O text into bus configurations, announces the component's audio buses from them,
 * and answers a host's requests for particular speaker arrangements. ConfigsFromChannelIO builds
 * the configurations, Initialize and SetBusArrangements feed bus lists to AddBuses, and AddBuses
 * names each bus with MakeBusName. A request is checked with GetIOConfigForArrangements before any
 * bus changes. KorlinVST3Component's initialize and setBusArrangements only forward to the
 * processor base it refers to.
 */
#include "formats/vst3/IPlugVST3ProcessorBase.h"

#include <cstdio>

#include "platform/iplug/IPlugProcessor.h"
#include "services/HostId.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

IPlugVST3ProcessorBase::IPlugVST3ProcessorBase(std::vector<VST3IOConfig> configs, HostIdFunc hostId,
                                               DisconnectFunc disconnect)
  : mConfigs(std::move(configs)), mHostId(std::move(hostId)), mDisconnect(std::move(disconnect))
{
}

std::vector<VST3IOConfig> IPlugVST3ProcessorBase::ConfigsFromChannelIO(const char* channelIOStr)
{
  std::vector<VST3IOConfig> configs;
  // A side with 0 or fewer channels gets no bus, so the pair "0-2" gives a configuration with no
  // input bus and one 2-channel output bus.
  for (const auto& [ins, outs] : IPlugProcessor::ParseChannelIO(channelIOStr))
  {
    VST3IOConfig config;
    if (ins > 0)
      config.inputBusChannels.push_back(ins);
    if (outs > 0)
      config.outputBusChannels.push_back(outs);
    configs.push_back(std::move(config));
  }
  return configs;
}

void IPlugVST3ProcessorBase::MakeBusName(BusDirection dir, int busNumber, int firstChannel, int lastChannel,
                                         String128 name)
{
  char text[128];
  std::snprintf(text, sizeof(text), dir == Vst::kInput ? "Input %d (%d-%d)" : "Output %d (%d-%d)", busNumber,
                firstChannel, lastChannel);
  // ASCII widened unit by unit; snprintf already bounded it to 127 characters.
  size_t i = 0;
  // This bound and the one in snprintf both keep index i at most 127, which leaves room for the
  // terminating 0 written below.
  for (; text[i] && i < std::size(String128{}) - 1; ++i)
    name[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
  name[i] = 0;
}

SpeakerArrangement IPlugVST3ProcessorBase::ArrangementForChannels(int channelCount)
{
  if (channelCount == 1)
    return SpeakerArr::kMono;
  if (channelCount == 2)
    return SpeakerArr::kStereo;
  if (channelCount <= 0)
    return SpeakerArr::kEmpty;
  // Each set bit is one speaker, so 3 channels give 0b111 = 7. A shift by 64 or more would
  // overflow, so such counts get every bit set.
  return channelCount >= 64 ? ~0ull : (1ull << channelCount) - 1;
}

namespace
{
// Adds one direction's buses named and flagged by their position; channels are numbered from 1 across them.
template <typename Arrangements>
void AddBuses(AudioEffect& component, BusDirection dir, const Arrangements& arrangements)
{
  int nextChannel = 1;
  int bus = 0;
  for (const SpeakerArrangement arr : arrangements)
  {
    const int channels = SpeakerArr::getChannelCount(arr);
    String128 name;
    // The channel ranges run on across the buses: a 2-channel bus and then a 1-channel bus are
    // named "Input 1 (1-2)" and "Input 2 (3-3)".
    IPlugVST3ProcessorBase::MakeBusName(dir, bus + 1, nextChannel, nextChannel + channels - 1, name);
    const BusType type = bus == 0 ? kMain : kAux;
    const int32 flags = bus == 0 ? static_cast<int32>(BusInfo::kDefaultActive) : 0;
    if (dir == Vst::kInput)
      component.addAudioInput(name, arr, type, flags);
    else
      component.addAudioOutput(name, arr, type, flags);
    // A bus whose arrangement has 0 channels gets a range that ends before it starts, and the next
    // bus starts at the same channel.
    nextChannel += channels;
    ++bus;
  }
}

std::vector<SpeakerArrangement> ArrangementsOf(const std::vector<int>& busChannels)
{
  std::vector<SpeakerArrangement> arrangements;
  for (const int channels : busChannels)
    arrangements.push_back(IPlugVST3ProcessorBase::ArrangementForChannels(channels));
  return arrangements;
}
} // namespace

void IPlugVST3ProcessorBase::Initialize(AudioEffect& component) const
{
  const VST3IOConfig* mostInputs = nullptr;
  const VST3IOConfig* mostOutputs = nullptr;
  for (const VST3IOConfig& config : mConfigs)
  {
    if (!mostInputs || config.inputBusChannels.size() >= mostInputs->inputBusChannels.size())
      mostInputs = &config;
    if (!mostOutputs || config.outputBusChannels.size() >= mostOutputs->outputBusChannels.size())
      mostOutputs = &config;
  }
  // With no configurations both pointers stay null and the component gets no buses.
  if (mostInputs)
    AddBuses(component, Vst::kInput, ArrangementsOf(mostInputs->inputBusChannels));
  if (mostOutputs)
    AddBuses(component, Vst::kOutput, ArrangementsOf(mostOutputs->outputBusChannels));
}

int IPlugVST3ProcessorBase::GetIOConfigForArrangements(const SpeakerArrangement* inputs, int32 numIns,
                                                       const SpeakerArrangement* outputs, int32 numOuts) const
{
  // A broken host may pass null arrays with a count.
  if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
    return -1;
  auto matches = [](const std::vector<int>& busChannels, const SpeakerArrangement* arrs, int32 n) {
    // Only the bus count and each bus's channel count are compared, not the speaker positions, so
    // any 2-channel arrangement matches a configuration's 2-channel bus.
    if (static_cast<size_t>(n) != busChannels.size())
      return false;
    for (int32 i = 0; i < n; ++i)
      if (SpeakerArr::getChannelCount(arrs[i]) != busChannels[static_cast<size_t>(i)])
        return false;
    return true;
  };
  for (size_t c = 0; c < mConfigs.size(); ++c)
  {
    if (matches(mConfigs[c].inputBusChannels, inputs, numIns) &&
        matches(mConfigs[c].outputBusChannels, outputs, numOuts))
      return static_cast<int>(c);
  }
  return -1;
}

bool IPlugVST3ProcessorBase::SetBusArrangements(AudioEffect& component, const SpeakerArrangement* inputs,
                                                int32 numIns, const SpeakerArrangement* outputs, int32 numOuts) const
{
  if (mDisconnect)
    mDisconnect();
  // The disconnect above has already run, so a refused request still leaves every channel marked
  // as not connected.
  if (GetIOConfigForArrangements(inputs, numIns, outputs, numOuts) < 0)
    return false;
  // Ardour and Mixbus32C keep the buses announced at initialisation: they are answered with success, and the
  // processing copes with channel counts that differ from the buses'.
  const int host = mHostId ? mHostId() : kHostUninit;
  if (host == kHostArdour || host == kHostMixbus32C)
    return true;
  // The old buses are removed first so that the request's buses replace them rather than being
  // added after them. The new buses take the host's arrangements as given, not
  // ArrangementForChannels.
  component.removeAudioBusses();
  AddBuses(component, Vst::kInput, std::vector<SpeakerArrangement>(inputs, inputs + numIns));
  AddBuses(component, Vst::kOutput, std::vector<SpeakerArrangement>(outputs, outputs + numOuts));
  return true;
}

tresult KorlinVST3Component::initialize(FUnknown* context)
{
  // The SDK's initialisation must succeed before any buses are added; when it fails, the component
  // has no buses.
  if (AudioEffect::initialize(context) != kResultOk)
    return kResultFalse;
  mProcessor.Initialize(*this);
  return kResultOk;
}

tresult KorlinVST3Component::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                SpeakerArrangement* outputs, int32 numOuts)
{
  return mProcessor.SetBusArrangements(*this, inputs, numIns, outputs, numOuts) ? kResultOk : kResultFalse;
}
