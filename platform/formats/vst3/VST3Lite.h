#pragma once
// The part of the VST3 SDK that the bus set-up uses: result codes, speaker arrangements, audio buses with UTF-16
// names, and a component that keeps its bus lists. Names and numeric values are those of the SDK's public ABI.

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace Steinberg
{
using int32 = std::int32_t;
using uint64 = std::uint64_t;
using char16 = char16_t;
using TChar = char16;
using tresult = int32;
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = kResultOk;
constexpr tresult kResultFalse = 1;

class FUnknown
{
public:
  virtual ~FUnknown() = default;
};

namespace Vst
{
using String128 = TChar[128];
using SpeakerArrangement = uint64;
using Speaker = uint64;
using BusType = int32;
using BusDirection = int32;
using MediaType = int32;

constexpr Speaker kSpeakerL = 1ull << 0;
constexpr Speaker kSpeakerR = 1ull << 1;
constexpr Speaker kSpeakerC = 1ull << 2;
constexpr Speaker kSpeakerLfe = 1ull << 3;
constexpr Speaker kSpeakerLs = 1ull << 4;
constexpr Speaker kSpeakerRs = 1ull << 5;
constexpr Speaker kSpeakerM = 1ull << 19;

namespace SpeakerArr
{
constexpr SpeakerArrangement kEmpty = 0;
constexpr SpeakerArrangement kMono = kSpeakerM;
constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
constexpr SpeakerArrangement k51 = kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLfe | kSpeakerLs | kSpeakerRs;
constexpr int32 getChannelCount(SpeakerArrangement arr) { return std::popcount(arr); }
} // namespace SpeakerArr

enum MediaTypes : MediaType
{
  kAudio = 0,
  kEvent = 1
};

enum BusDirections : BusDirection
{
  kInput = 0,
  kOutput = 1
};

enum BusTypes : BusType
{
  kMain = 0,
  kAux = 1
};

struct BusInfo
{
  MediaType mediaType = kAudio;
  BusDirection direction = kInput;
  int32 channelCount = 0;
  String128 name{};
  BusType busType = kMain;
  uint32_t flags = 0;
  enum BusFlags : uint32_t
  {
    kDefaultActive = 1 << 0
  };
};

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
  virtual tresult terminate()
  {
    mInitialized = false;
    mContext = nullptr;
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
