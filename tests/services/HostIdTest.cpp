/*
 * Checks LookUpHost and GetHostDisplayName. Each name in kHostCases is looked up and its id
 * compared with the expected one. The expectations show several rules. Matching ignores ASCII case
 * and finds a key anywhere in the name. UTF-8 bytes are left as they are. When a name holds
 * several keys, the key tried first in a fixed order wins. Only the first 255 bytes are searched.
 * Display names are checked for a few ids in range and several out of range.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/HostId.h"

namespace
{
struct HostCase
{
  // Host name as passed to LookUpHost; a plain C string that may hold raw UTF-8 bytes.
  const char* name;
  // Expected id; names that match no key expect 0.
  int id;
};

// Real product names as hosts report them, and names whose id depends on the order of the keys.
const HostCase kHostCases[] = {
  {"REAPER", 1},
  {"Cockos Reaper (x64)", 1},
  {"Pro Tools", 0}, // the key has no space
  {"ProTools", 2},
  {"Cubase Pro 13", 3},
  {"Nuendo", 4},
  {"Cakewalk by BandLab", 5},
  {"VEGAS Pro", 6},
  {"Fruity Wrapper", 7},
  {"Samplitude Pro X8", 8},
  {"Ableton Live 11", 9},
  {"VST Live", 57},
  {"Live", 9},
  {"Tracktion", 10},
  {"nTracks", 11},
  {"Melodyne", 12},
  {"vstmanlib", 13},
  {"AULab", 14},
  {"Forte", 15},
  {"Chainer", 16},
  {"Adobe Audition", 17},
  {"Orion", 18},
  {"BIAS Peak", 19},
  {"SAWStudio", 20},
  {"Logic Pro X", 21},
  {"GarageBand", 22},
  {"Digital Performer", 23},
  {"AudioMulch", 25},
  {"PreSonus Studio One", 26},
  {"VST3PluginTestHost", 27},
  {"Ardour", 28},
  {"Renoise", 29},
  {"OpenMPT", 30},
  {"WaveLab Elements 12", 32},
  {"WaveLab Pro 12", 31},
  {"TwistedWave", 33},
  {"Bitwig Studio 5", 34},
  {"Bitwig", 0},
  {"Reason", 36},
  {"GWVST", 37},
  {"Waveform 12", 38},
  {"Audacity", 39},
  {"Acoustica", 40},
  {"PluginDoctor", 41},
  {"iZotope RX 10", 42},
  {"SAVIHost", 43},
  {"Blue Cat's VST Host", 44},
  {"SADiE", 45},
  {"SpectraLayers", 46},
  {"VSTHost", 47},
  {"VST Plugin Analyser", 48},
  {"Wavosaur", 49},
  {"Mixbus32C", 50},
  {"kv_ElementFX", 51},
  {"Element", 51},
  {"Some Element Host", 51},
  {"JUCE VST Host", 52},
  {"Komplete Kontrol", 53},
  {"VST3Shell", 54},
  {"com.uaudio.luna", 55},
  {"AudioGridderServer", 56},
  {"Equalizer APO", 58},
  {"Architect", 59},
  {"iZotope VST3 Host", 60},
  {"Cantabile 3", 61},
  {"Plugin Buddy", 62},
  {"FinalCut", 63},
  {"Dream II", 64},
  {"UA VST3 Host", 65},
  {"Standalone", 24},
  {"www", 35},
  {"Reaper Standalone", 1}, // the catch-all keys come last
  {"Carla", 0},
  {"Qtractor", 0},
  {"", 0},
  {"Ardour \xC3\x84\xC3\x96 \xE2\x80\x94 8", 28}, // UTF-8 bytes are left alone
  {"Ardour Live", 9},
  {"\xC3\x84LIVE", 9},
};
} // namespace

TEST(HostId, LookUpHostMapsRealHostNamesInKeyOrder)
{
  // A name holding two keys must give the id of the key tried first, so "Ardour Live" expects 9,
  // not Ardour's 28.
  for (const HostCase& c : kHostCases)
    EXPECT_EQ(LookUpHost(c.name), c.id) << c.name;
  // A null name is accepted and gives kHostUnknown.
  EXPECT_EQ(LookUpHost(nullptr), kHostUnknown);
}

TEST(HostId, OnlyTheFirst255BytesOfALongNameAreSearched)
{
  // 250 filler bytes put "ardour" at bytes 251 to 256, one past the 255-byte limit, so it is not
  // seen. The next case shows that the cut-off "ardou" matches nothing either.
  const std::string pad(250, 'x');
  EXPECT_EQ(LookUpHost((pad + "ardour").c_str()), kHostUnknown); // the key ends at byte 256
  EXPECT_EQ(LookUpHost((pad + "ardou").c_str()), kHostUnknown);
  // 249 + 6 = 255 bytes: the key's last byte is the last byte searched, so it matches.
  EXPECT_EQ(LookUpHost((std::string(249, 'x') + "ardour").c_str()), kHostArdour); // ends at byte 255
  // A key past the limit is ignored however long the name. A key at the start matches even when
  // the name runs far beyond the limit.
  EXPECT_EQ(LookUpHost((std::string(300, 'y') + "reaper").c_str()), kHostUnknown);
  EXPECT_EQ(LookUpHost(("reaper" + std::string(300, 'y')).c_str()), kHostReaper);
}

TEST(HostId, DisplayNamesByIdWithUnknownOutOfRange)
{
  // Ids below 1 or from 66 up give "Unknown".
  const std::pair<int, const char*> cases[] = {
    {-1, "Unknown"}, {0, "Unknown"}, {66, "Unknown"}, {1000, "Unknown"}, {1, "Reaper"}, {7, "FL Studio"},
    {24, "Standalone"}, {37, "GoldWave"}, {51, "Kushview Element"}, {57, "VST Live"}, {64, "DaVinci Resolve"},
    {65, "UAD Luna Win"}};
  for (const auto& [id, name] : cases)
  {
    WDL_String out;
    // Pre-filled so the check proves GetHostDisplayName replaces the string's contents instead of
    // appending to them or leaving them.
    out.Set("stale");
    GetHostDisplayName(id, out);
    EXPECT_STREQ(out.Get(), name) << id;
  }
}
