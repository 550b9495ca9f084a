/*
 * Checks every host parameter of Korlin4 against a tab-separated fixture table, then spot-checks
 * the closed forms of shaped ranges, display texts, stepping and clamping, the one extra parameter
 * that lies outside the host list, the mirror fields' starting values and the band index
 * arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/Korlin4.h"

namespace
{
// One table line, with its fields in column order. texts holds the enum labels from the optional
// twelfth column.
struct Row
{
  int index;
  std::string name, group, kind;
  double min, max, def, step;
  std::string label;
  int flags;
  std::string shape;
  std::vector<std::string> texts;
};

// getline drops a trailing empty field, so one is appended: "a\tb\t" gives {"a", "b", ""}. An
// empty string gives no parts.
std::vector<std::string> Split(const std::string& s, char sep)
{
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep))
    parts.push_back(part);
  if (!s.empty() && s.back() == sep)
    parts.emplace_back();
  return parts;
}

std::vector<Row> LoadTable()
{
  // If the file cannot be opened, rows stays empty and the count assertion fails.
  std::ifstream in(KORLIN_FIXTURE_DIR "/plugin/parameters.tsv");
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line))
  {
    // Blank lines and lines starting with '#' are skipped.
    if (line.empty() || line[0] == '#')
      continue;
    const auto f = Split(line, '\t');
    // at throws when a line has fewer than 11 columns, and stoi and stod throw on text that is not
    // a number.
    Row r{std::stoi(f.at(0)), f.at(1), f.at(2), f.at(3), std::stod(f.at(4)), std::stod(f.at(5)), std::stod(f.at(6)),
          std::stod(f.at(7)), f.at(8), std::stoi(f.at(9)), f.at(10), {}};
    if (f.size() > 11 && !f[11].empty())
      r.texts = Split(f[11], '|');
    rows.push_back(r);
  }
  return rows;
}

std::string Display(const IParam& p, double value)
{
  WDL_String s;
  p.GetDisplay(value, false, s);
  return s.Get();
}

std::unique_ptr<Korlin4> MakeInstance()
{
  return std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{}));
}
} // namespace

TEST(Parameters, EveryHostParameterMatchesTheTable)
{
  const std::vector<Row> table = LoadTable();
  ASSERT_EQ(table.size(), 155u);
  auto plug = MakeInstance();
  ASSERT_TRUE(plug);
  ASSERT_EQ(plug->NParams(), kNumParams);
  for (const Row& r : table)
  {
    SCOPED_TRACE(r.index);
    const IParam* p = plug->GetParam(r.index);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetName(), r.name.c_str());
    EXPECT_STREQ(p->GetGroup(), r.group.c_str());
    EXPECT_STREQ(p->GetLabel(), r.label.c_str());
    // "enum" and "int" map to their types, and any other kind maps to double.
    const IParam::EParamType expectedType = r.kind == "enum"  ? IParam::kTypeEnum
                                            : r.kind == "int" ? IParam::kTypeInt
                                                              : IParam::kTypeDouble;
    EXPECT_EQ(p->Type(), expectedType);
    EXPECT_DOUBLE_EQ(p->GetMin(), r.min);
    EXPECT_DOUBLE_EQ(p->GetMax(), r.max);
    // Exact equality: a fresh instance holds its default.
    EXPECT_EQ(p->GetDefault(), r.def);
    EXPECT_EQ(p->Value(), r.def);
    EXPECT_DOUBLE_EQ(p->GetStep(), r.step);
    // Only the cannot-automate and meta bits are compared, so other flags may differ.
    EXPECT_EQ(p->GetFlags() & (IParam::kFlagCannotAutomate | IParam::kFlagMeta), r.flags);
    EXPECT_EQ(p->GetStepped(), r.kind == "enum" || r.kind == "int");
    EXPECT_EQ(p->GetShape(), r.shape == "exp" ? IParam::kShapeExponential : IParam::kShapeLinear);
    if (r.kind == "enum")
    {
      ASSERT_EQ(p->NDisplayTexts(), static_cast<int>(r.texts.size()));
      // Enum value v must display the table's text v, for v from 0 to n−1.
      for (size_t v = 0; v < r.texts.size(); ++v)
        EXPECT_EQ(Display(*p, static_cast<double>(v)), r.texts[v]) << v;
    }
  }
}

TEST(Parameters, ClosedFormsAndDisplayTexts)
{
  auto plug = MakeInstance();
  ASSERT_TRUE(plug);
  const IParam& freq = *plug->GetParam(BandParamIdx(0, kFilter_Freq));
  // On an exponential shape, normalized 0.5 lands at the geometric mean of the minimum and
  // maximum.
  EXPECT_NEAR(freq.FromNormalized(0.5), 692.8203230275509, 1e-9); // sqrt(10 * 48000)
  const IParam& q = *plug->GetParam(BandParamIdx(11, kFilter_Q));
  EXPECT_NEAR(q.FromNormalized(0.5), 1.0, 1e-12); // sqrt(0.01 * 100)
  // The default Q is exactly sqrt(0.5), shown to three decimals.
  EXPECT_EQ(q.GetDefault(), 0.7071067811865476);
  EXPECT_EQ(Display(q, q.GetDefault()), "0.707");

  // The filter number is shown one-based, so 6 displays as "7".
  EXPECT_EQ(Display(*plug->GetParam(kCurrentFilterNr), 6.0), "7");
  const IParam& speed = *plug->GetParam(kAnalyzerSpeed);
  EXPECT_EQ(Display(speed, 9999.0), "AVG");
  WDL_String shown;
  speed.GetDisplayWithLabel(shown);
  EXPECT_STREQ(shown.Get(), "3000 ms");
  EXPECT_EQ(Display(*plug->GetParam(kGUIScale), 1.0), "1.00");
  EXPECT_EQ(Display(*plug->GetParam(kOutputGain), -12.34), "-12.3");
  EXPECT_EQ(Display(*plug->GetParam(BandParamIdx(3, kFilter_Freq)), 1234.5678), "1234.568");
  EXPECT_EQ(Display(*plug->GetParam(BandParamIdx(3, kFilter_Slope)), 0.0), " 6 dB");

  // Stepped rounding and clamping on the real table.
  IParam& width = *plug->GetParam(kGUIWidth);
  // Stepped width: 1000.6 rounds to 1001 and 5000 clamps to 2616. GetPrevValue keeps the value
  // from before the last Set.
  width.Set(1000.6);
  EXPECT_EQ(width.Value(), 1001.0);
  width.Set(5000.0);
  EXPECT_EQ(width.Value(), 2616.0);
  EXPECT_EQ(width.GetPrevValue(), 1001.0);
}

TEST(Parameters, FixedGUIScaleIsAnExtraParameterOnly)
{
  auto plug = MakeInstance();
  ASSERT_TRUE(plug);
  // Extra parameters start at 188, beyond the host's list, so GetParam finds none of them.
  EXPECT_EQ(plug->mExtraParamBase, 188);
  EXPECT_EQ(plug->GetParam(kFixedGUIScaleParam), nullptr); // not in the host's list
  const IParam* fixed = plug->GetExtraParam(kFixedGUIScaleParam);
  ASSERT_NE(fixed, nullptr);
  EXPECT_STREQ(fixed->GetName(), "Fixed GUI Scale");
  EXPECT_STREQ(fixed->GetGroup(), "");
  // Eleven texts: the default shows 100% and the last one, 10, shows 300%.
  EXPECT_EQ(fixed->NDisplayTexts(), 11);
  EXPECT_EQ(Display(*fixed, fixed->Value()), "100%");
  EXPECT_EQ(Display(*fixed, 10.0), "300%");
  // Only kFixedGUIScaleParam itself resolves, not its neighbours.
  EXPECT_EQ(plug->GetExtraParam(kFixedGUIScaleParam + 1), nullptr);
  EXPECT_EQ(plug->GetExtraParam(kFixedGUIScaleParam - 1), nullptr);
}

TEST(Parameters, MirrorsStartAtTheParameterDefaults)
{
  auto plug = MakeInstance();
  ASSERT_TRUE(plug);
  for (int b = 0; b < kNumBands; ++b)
  {
    EXPECT_EQ(plug->mBandType[b], plug->GetParam(BandParamIdx(b, kFilter_Type))->Int());
    EXPECT_EQ(plug->mBandFreq[b], plug->GetParam(BandParamIdx(b, kFilter_Freq))->Value());
    // The Q mirror starts at the parameter's default of sqrt(0.5).
    EXPECT_EQ(plug->mBandQ[b], std::sqrt(0.5));
    EXPECT_EQ(plug->mBandActive[b], 0);
  }
  EXPECT_EQ(plug->mSelectedBand, 6);
  EXPECT_EQ(plug->mGUIScale, 1.0);
  EXPECT_EQ(plug->mGUIWidth, 872);
  EXPECT_EQ(plug->mGUIHeight, 632);
  EXPECT_EQ(plug->mSpectrogramColorSet, 3);
  EXPECT_EQ(plug->mAnalyzerSpeed, 3000.0);
}

TEST(Parameters, BandIndexHelpers)
{
  // The band parameters span indices 13 to 108, which is 96 indices.
  EXPECT_EQ(BandParamIdx(0, kFilter_Active), 13);
  EXPECT_EQ(BandParamIdx(11, kFilter_Solo), 108);
  // Splitting an index into band and field and joining them again returns the same index.
  for (int i = 13; i <= 108; ++i)
    EXPECT_EQ(BandParamIdx(BandOfParam(i), FieldOfParam(i)), i);
  // The indices on either side of that span are not band parameters.
  EXPECT_FALSE(IsBandParam(12));
  EXPECT_FALSE(IsBandParam(109));
}
