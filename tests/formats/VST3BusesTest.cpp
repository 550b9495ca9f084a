/*
 * Checks how the VST3 audio component announces its buses and answers a host's speaker
 * arrangements. An IPlugVST3ProcessorBase built from channel-IO configurations fills a
 * KorlinVST3Component's buses on initialize. setBusArrangements then picks a configuration by the
 * channel counts of the requested arrangements, and refuses, leaving the buses as they were, when
 * none fits. Buses() reads the result back the way a host does, and the fixture counts calls of
 * the processor's third callback.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "formats/vst3/IPlugVST3ProcessorBase.h"
#include "services/HostId.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
struct BusView
{
  std::string name;
  SpeakerArrangement arr;
  BusType type;
  int32 flags;
  bool operator==(const BusView&) const = default;
};

// The buses as a host reads them through getBusInfo and getBusArrangement, the name narrowed back to ASCII.
std::vector<BusView> Buses(const AudioEffect& c, BusDirection dir)
{
  std::vector<BusView> out;
  for (int32 i = 0; i < c.getBusCount(kAudio, dir); ++i)
  {
    BusInfo info;
    EXPECT_EQ(c.getBusInfo(kAudio, dir, i, info), kResultOk);
    SpeakerArrangement arr = 0;
    EXPECT_EQ(c.getBusArrangement(dir, i, arr), kResultOk);
    // Each speaker is one bit of the arrangement, so kStereo, with two bits, must report two
    // channels.
    EXPECT_EQ(info.channelCount, std::popcount(arr));
    std::string name;
    // Each UTF-16 unit is cut to its low byte, which is enough for the ASCII names used here; the
    // loop stops at the terminator.
    for (const char16* p = info.name; *p; ++p)
      name += static_cast<char>(*p);
    out.push_back({name, arr, info.busType, static_cast<int32>(info.flags)});
  }
  return out;
}

struct Fixture
{
  // "1-1 2-2" gives configuration 0, mono in and out, and configuration 1, stereo in and out,
  // which are the indices the table below expects. The host id is captured by value so the lambda
  // stays valid after construction.
  explicit Fixture(int hostId = kHostReaper)
    : processor(IPlugVST3ProcessorBase::ConfigsFromChannelIO("1-1 2-2"), [hostId] { return hostId; },
                [this] { ++disconnects; }),
      component(processor)
  {
  }
  // Declared before processor, so it is already zero whenever the processor's callback runs;
  // component comes last because it is built from processor.
  int disconnects = 0;
  IPlugVST3ProcessorBase processor;
  KorlinVST3Component component;
};

// The name is read as bus 1, carrying channels 1 to 2.
const BusView kStereoIn{"Input 1 (1-2)", SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive};
const BusView kStereoOut{"Output 1 (1-2)", SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive};
} // namespace

// A second initialize is refused and must not add a second set of buses.
TEST(VST3Buses, InitializeAnnouncesStereoMainBusesOnce)
{
  Fixture f;
  EXPECT_EQ(f.component.initialize(nullptr), kResultOk);
  EXPECT_EQ(Buses(f.component, Vst::kInput), std::vector<BusView>{kStereoIn});
  EXPECT_EQ(Buses(f.component, Vst::kOutput), std::vector<BusView>{kStereoOut});
  EXPECT_EQ(f.component.initialize(nullptr), kResultFalse);
  EXPECT_EQ(Buses(f.component, Vst::kInput).size(), 1u);
}

// A config of -1 means no configuration fits: the call returns kResultFalse and the stereo buses
// from initialize stay as they were.
TEST(VST3Buses, RequestedArrangementsMatchedByChannelCount)
{
  using Arrs = std::vector<SpeakerArrangement>;
  // Two speakers other than the stereo pair, matched to configuration 1 by count alone; the bus
  // keeps the host's arrangement.
  const SpeakerArrangement surroundPair = kSpeakerLs | kSpeakerRs;
  struct Case
  {
    const char* what;
    Arrs ins, outs;
    int config;
    std::vector<BusView> inBuses, outBuses; // after the call
  };
  const std::vector<Case> cases = {
    {"stereo", {SpeakerArr::kStereo}, {SpeakerArr::kStereo}, 1, {kStereoIn}, {kStereoOut}},
    {"mono",
     {SpeakerArr::kMono},
     {SpeakerArr::kMono},
     0,
     {{"Input 1 (1-1)", SpeakerArr::kMono, kMain, BusInfo::kDefaultActive}},
     {{"Output 1 (1-1)", SpeakerArr::kMono, kMain, BusInfo::kDefaultActive}}},
    {"mono on another speaker", {kSpeakerC}, {kSpeakerL}, 0,
     {{"Input 1 (1-1)", kSpeakerC, kMain, BusInfo::kDefaultActive}},
     {{"Output 1 (1-1)", kSpeakerL, kMain, BusInfo::kDefaultActive}}},
    {"any two speakers are stereo", {surroundPair}, {SpeakerArr::kStereo}, 1,
     {{"Input 1 (1-2)", surroundPair, kMain, BusInfo::kDefaultActive}}, {kStereoOut}},
    {"stereo in, mono out", {SpeakerArr::kStereo}, {SpeakerArr::kMono}, -1, {kStereoIn}, {kStereoOut}},
    {"5.1", {SpeakerArr::k51}, {SpeakerArr::k51}, -1, {kStereoIn}, {kStereoOut}},
    {"two input buses", {SpeakerArr::kStereo, surroundPair}, {SpeakerArr::kStereo}, -1, {kStereoIn}, {kStereoOut}},
    {"no input bus", {}, {SpeakerArr::kStereo}, -1, {kStereoIn}, {kStereoOut}},
    {"empty arrangement", {SpeakerArr::kEmpty}, {SpeakerArr::kEmpty}, -1, {kStereoIn}, {kStereoOut}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh fixture per case, so the callback count and the buses start from initialize's state
    // each time.
    Fixture f;
    ASSERT_EQ(f.component.initialize(nullptr), kResultOk);
    Arrs ins = c.ins, outs = c.outs;
    EXPECT_EQ(f.processor.GetIOConfigForArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                                     static_cast<int32>(outs.size())),
              c.config);
    EXPECT_EQ(f.component.setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                             static_cast<int32>(outs.size())),
              c.config >= 0 ? kResultOk : kResultFalse);
    EXPECT_EQ(f.disconnects, 1); // also when refused
    EXPECT_EQ(Buses(f.component, Vst::kInput), c.inBuses);
    EXPECT_EQ(Buses(f.component, Vst::kOutput), c.outBuses);
  }
}

// For these two hosts, a fitting mono request is accepted but the buses stay stereo, while a
// request that nothing fits is still refused.
TEST(VST3Buses, ArdourAndMixbusKeepTheirBusesOnAMatchingRequest)
{
  for (int host : {kHostArdour, kHostMixbus32C})
  {
    Fixture f(host);
    ASSERT_EQ(f.component.initialize(nullptr), kResultOk);
    SpeakerArrangement mono = SpeakerArr::kMono;
    EXPECT_EQ(f.component.setBusArrangements(&mono, 1, &mono, 1), kResultOk);
    EXPECT_EQ(Buses(f.component, Vst::kInput), std::vector<BusView>{kStereoIn});
    SpeakerArrangement five = SpeakerArr::k51;
    EXPECT_EQ(f.component.setBusArrangements(&five, 1, &five, 1), kResultFalse);
  }
}

TEST(VST3Buses, NullArraysAndNamesThatFitTheNameBuffer)
{
  Fixture f;
  // Null arrays are rejected even with a positive count, and so is a negative count.
  EXPECT_EQ(f.processor.GetIOConfigForArrangements(nullptr, 1, nullptr, 1), -1);
  EXPECT_EQ(f.processor.GetIOConfigForArrangements(nullptr, -1, nullptr, 0), -1);

  String128 name;
  IPlugVST3ProcessorBase::MakeBusName(Vst::kOutput, 2, 3, 4, name);
  EXPECT_EQ(std::u16string(name), u"Output 2 (3-4)");
  // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit in an int. Even
  // with the widest numbers, the name still fits in 128 units with its terminator.
  IPlugVST3ProcessorBase::MakeBusName(Vst::kInput, -2147483647 - 1, -2147483647 - 1, 2147483647, name);
  EXPECT_EQ(std::u16string(name), u"Input -2147483648 (-2147483648-2147483647)");
  EXPECT_LT(std::u16string(name).size(), 128u);

  // A longer name given to the component is cut to 127 units and terminated.
  AudioEffect c;
  // 300 units, well beyond the 128-unit name buffer.
  const std::u16string longName(300, u'x');
  c.addAudioInput(longName.c_str(), SpeakerArr::kStereo);
  BusInfo info;
  ASSERT_EQ(c.getBusInfo(kAudio, Vst::kInput, 0, info), kResultOk);
  EXPECT_EQ(std::u16string(info.name), std::u16string(127, u'x'));

  // Configurations with several buses: channels numbered across the buses, the later of equal configurations wins.
  IPlugVST3ProcessorBase multi({{{2, 2}, {2}}, {{1, 1}, {2}}}, [] { return 0; }, nullptr);
  // Initialize announces the second configuration's inputs: two one-channel buses, the first a
  // main bus active by default, the second an aux bus with no flags.
  AudioEffect m;
  multi.Initialize(m);
  const std::vector<BusView> expected = {{"Input 1 (1-1)", SpeakerArr::kMono, kMain, BusInfo::kDefaultActive},
                                         {"Input 2 (2-2)", SpeakerArr::kMono, kAux, 0}};
  EXPECT_EQ(Buses(m, Vst::kInput), expected);
}
