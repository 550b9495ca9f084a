// The factory presets against a fixture typed from the product's preset table (names, order, filter mode and every
// band), independent of the table the code builds them from. Types, channels and modes are matched by the texts
// the user sees.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/Korlin4.h"

namespace
{
// One band row of the fixture. type and channel hold the texts the user sees, compared through
// GetDisplayText. freq stays text so that the word default can stand for the parameter's own
// default.
struct TypedBand
{
  bool on = false;
  std::string type, channel;
  // The slope in dB, a multiple of 6, checked as the parameter index slopeDb / 6 - 1: 6 maps to 0
  // and 24 maps to 3.
  int slopeDb = 6;
  double gainDb = 0.0;
  std::string freq; // Hz, or "default"
  double q = 0.0;
};

struct TypedPreset
{
  std::string name, filterMode;
  TypedBand bands[kNumBands];
  // seen marks the bands that some row has set, to catch bands typed twice or never.
  bool seen[kNumBands] = {};
};

// "1,3-5" -> {0, 2, 3, 4}
std::vector<int> BandList(const std::string& text)
{
  // Band numbers are 1-based in the text and returned 0-based, and a range includes both ends. A
  // non-numeric item makes std::stoi throw.
  std::vector<int> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ','))
  {
    const size_t dash = item.find('-');
    const int first = std::stoi(item.substr(0, dash));
    const int last = dash == std::string::npos ? first : std::stoi(item.substr(dash + 1));
    for (int b = first; b <= last; ++b)
      out.push_back(b - 1);
  }
  return out;
}

std::vector<TypedPreset> ReadFixture()
{
  // If the file is missing, the expectation fails and no presets are read, which the size check in
  // the test then stops.
  std::ifstream in(std::string(KORLIN_FIXTURE_DIR) + "/plugin/factory_presets.tsv");
  EXPECT_TRUE(in.good());
  std::vector<TypedPreset> presets;
  std::string line;
  while (std::getline(in, line))
  {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t'))
      f.push_back(field);
    // A preset row starts a new preset, and the band rows after it fill that preset.
    if (f[0] == "preset")
    {
      presets.emplace_back();
      presets.back().name = f.at(1);
      presets.back().filterMode = f.at(2);
      continue;
    }
    // Band row columns: on/off, band list, type, channel, slope, gain, frequency, Q. One row can
    // type several bands with the same values.
    TypedBand band;
    band.on = f.at(0) == "on";
    band.type = f.at(2);
    band.channel = f.at(3);
    band.slopeDb = std::stoi(f.at(4));
    band.gainDb = std::stod(f.at(5));
    band.freq = f.at(6);
    band.q = std::stod(f.at(7));
    for (int b : BandList(f.at(1)))
    {
      EXPECT_FALSE(presets.back().seen[b]) << presets.back().name << " band " << b + 1 << " typed twice";
      presets.back().bands[b] = band;
      presets.back().seen[b] = true;
    }
  }
  return presets;
}
} // namespace

TEST(FactoryPresetFixture, EveryNamedPresetHoldsWhatThePresetTableLists)
{
  const std::vector<TypedPreset> presets = ReadFixture();
  // 15 fixture presets against 16 host presets: index 0 is Init, so fixture preset p is host
  // preset p + 1.
  ASSERT_EQ(presets.size(), 15u);
  std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{}));
  ASSERT_EQ(plug->NHostPresets(), 16);
  EXPECT_STREQ(plug->GetHostPresetName(0), "Init");
  for (size_t p = 0; p < presets.size(); ++p)
  {
    const TypedPreset& typed = presets[p];
    const int idx = static_cast<int>(p) + 1;
    SCOPED_TRACE(typed.name);
    EXPECT_EQ(std::string(plug->GetHostPresetName(idx)), typed.name);
    ASSERT_TRUE(plug->LoadHostPreset(idx));
    const IParam& mode = *plug->GetParam(kFilterMode);
    EXPECT_EQ(std::string(mode.GetDisplayText(mode.Value())), typed.filterMode);
    // Every factory preset must leave oversampling at index 0.
    EXPECT_EQ(plug->GetParam(kos_mode)->Int(), 0);
    for (int b = 0; b < kNumBands; ++b)
    {
      ASSERT_TRUE(typed.seen[b]) << "band " << b + 1 << " missing from the fixture";
      const TypedBand& band = typed.bands[b];
      const auto param = [&](int field) -> const IParam& { return *plug->GetParam(BandParamIdx(b, field)); };
      const auto text = [&](int field) { return std::string(param(field).GetDisplayText(param(field).Value())); };
      EXPECT_EQ(param(kFilter_Active).Int(), band.on ? 1 : 0) << "band " << b + 1;
      EXPECT_EQ(text(kFilter_Type), band.type) << "band " << b + 1;
      EXPECT_EQ(text(kFilter_Source), band.channel) << "band " << b + 1;
      EXPECT_EQ(param(kFilter_Slope).Int(), band.slopeDb / 6 - 1) << "band " << b + 1;
      EXPECT_EQ(param(kFilter_Gain).Value(), band.gainDb) << "band " << b + 1;
      // The word default resolves to the frequency parameter's own default; any other text is
      // parsed as Hz.
      const double freq = band.freq == "default" ? param(kFilter_Freq).GetDefault() : std::stod(band.freq);
      EXPECT_DOUBLE_EQ(param(kFilter_Freq).Value(), freq) << "band " << b + 1;
      EXPECT_EQ(param(kFilter_Q).Value(), band.q) << "band " << b + 1;
      EXPECT_EQ(param(kFilter_Solo).Int(), 0) << "band " << b + 1;
    }
  }
}
