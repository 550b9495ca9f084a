#pragma once
// The bus lists of a VST3 component, as the bus set-up keeps them: audio buses with UTF-16 names, their speaker
// arrangements and flags. Types and numeric values are those of the format's ABI (VST3Interfaces.h).

#include <algorithm>
#include <string>
#include <vector>

#include "platform/formats/vst3/VST3Interfaces.h"

namespace Steinberg
{
namespace Vst
{
// One audio bus as the component keeps it.
struct AudioBus
{
  std::u16string name; // at most 127 units
  SpeakerArrangement arrangement = SpeakerArr::kEmpty;
  BusType busType = kMain;
  int32 flags = 0;
  bool active = false;
};

using BusList = std::vector<AudioBus>;

// The component half of an audio effect: initialisation and the audio bus lists.
class AudioEffect
{
public:
  virtual ~AudioEffect() = default;

  // kResultFalse when already initialised.
  virtual tresult initialize(FUnknown* context)
  {
    if (mInitialized)
      return kResultFalse;
    mInitialized = true;
    mContext = context;
    return kResultOk;
  }
  // The buses go with the initialisation: a later initialize announces them again.
  virtual tresult terminate()
  {
    mInitialized = false;
    mContext = nullptr;
    removeAudioBusses();
    return kResultOk;
  }

  // The name is copied up to its first NUL, at most 127 units.
  AudioBus* addAudioInput(const TChar* name, SpeakerArrangement arr, BusType type = kMain, int32 flags = 0)
  {
    return AddBus(mAudioInputs, name, arr, type, flags);
  }
  AudioBus* addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType type = kMain, int32 flags = 0)
  {
    return AddBus(mAudioOutputs, name, arr, type, flags);
  }
  tresult removeAudioBusses()
  {
    mAudioInputs.clear();
    mAudioOutputs.clear();
    return kResultOk;
  }

  int32 getBusCount(MediaType type, BusDirection dir) const
  {
    return type == kAudio ? static_cast<int32>(Buses(dir).size()) : 0;
  }
  tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) const
  {
    const BusList& list = Buses(dir);
    if (type != kAudio || index < 0 || index >= static_cast<int32>(list.size()))
      return kResultFalse;
    const AudioBus& bus = list[static_cast<size_t>(index)];
    info = BusInfo{};
    info.mediaType = kAudio;
    info.direction = dir;
    info.channelCount = SpeakerArr::getChannelCount(bus.arrangement);
    const size_t n = std::min(bus.name.size(), std::size(info.name) - 1);
    bus.name.copy(info.name, n);
    info.name[n] = 0;
    info.busType = bus.busType;
    info.flags = static_cast<uint32_t>(bus.flags);
    return kResultOk;
  }
  tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) const
  {
    const BusList& list = Buses(dir);
    if (index < 0 || index >= static_cast<int32>(list.size()))
      return kResultFalse;
    arr = list[static_cast<size_t>(index)].arrangement;
    return kResultOk;
  }

  tresult activateBus(MediaType type, BusDirection dir, int32 index, bool state)
  {
    BusList& list = dir == kInput ? mAudioInputs : mAudioOutputs;
    if (type != kAudio || index < 0 || index >= static_cast<int32>(list.size()))
      return kResultFalse;
    list[static_cast<size_t>(index)].active = state;
    return kResultOk;
  }

  const BusList& Buses(BusDirection dir) const { return dir == kInput ? mAudioInputs : mAudioOutputs; }
  bool IsInitialized() const { return mInitialized; }

private:
  static AudioBus* AddBus(BusList& list, const TChar* name, SpeakerArrangement arr, BusType type, int32 flags)
  {
    AudioBus bus;
    for (size_t i = 0; name && name[i] && i < std::size(String128{}) - 1; ++i)
      bus.name.push_back(name[i]);
    bus.arrangement = arr;
    bus.busType = type;
    bus.flags = flags;
    bus.active = (flags & BusInfo::kDefaultActive) != 0;
    list.push_back(std::move(bus));
    return &list.back();
  }

  bool mInitialized = false;
  FUnknown* mContext = nullptr;
  BusList mAudioInputs;
  BusList mAudioOutputs;
};
} // namespace Vst
} // namespace Steinberg
