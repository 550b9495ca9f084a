#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "CommaLocale.h"
#include "platform/iplug/IParam.h"

namespace
{
std::string Display(const IParam& p, double value)
{
  WDL_String s;
  p.GetDisplay(value, false, s);
  return s.Get();
}
} // namespace

TEST(IParam, ExponentialMidpointIsGeometricMean)
{
  IParam freq;
  freq.InitFrequency("Freq 1", 30.0, 10.0, 48000.0, 0.001);
  EXPECT_NEAR(freq.FromNormalized(0.5), std::sqrt(10.0 * 48000.0), 1e-9);
  EXPECT_NEAR(freq.FromNormalized(0.5), 692.8203230275509, 1e-9);
  EXPECT_NEAR(freq.ToNormalized(std::sqrt(10.0 * 48000.0)), 0.5, 1e-12);
  EXPECT_EQ(freq.GetShape(), IParam::kShapeExponential);
  EXPECT_STREQ(freq.GetLabel(), "Hz");

  IParam q;
  q.InitDouble("Q 1", std::sqrt(0.5), 0.01, 100.0, 0.001, "", 0, "Band 1", IParam::kShapeExponential);
  EXPECT_NEAR(q.FromNormalized(0.5), 1.0, 1e-12);
  EXPECT_EQ(q.GetDefault(), std::sqrt(0.5)); // not rounded: only stepped parameters round
  EXPECT_DOUBLE_EQ(q.FromNormalized(0.0), 0.01);
  EXPECT_DOUBLE_EQ(q.FromNormalized(1.0), 100.0);
}

TEST(IParam, LinearNormalisationAndClamping)
{
  IParam gain;
  gain.InitGain("Output Gain", 0.0, -48.0, 48.0, 0.1);
  EXPECT_DOUBLE_EQ(gain.ToNormalized(0.0), 0.5);
  EXPECT_DOUBLE_EQ(gain.FromNormalized(0.25), -24.0);
  EXPECT_DOUBLE_EQ(gain.FromNormalized(-3.0), -48.0);
  EXPECT_DOUBLE_EQ(gain.FromNormalized(7.0), 48.0);
  gain.Set(100.0);
  EXPECT_DOUBLE_EQ(gain.Value(), 48.0);
  gain.Set(-1e9);
  EXPECT_DOUBLE_EQ(gain.Value(), -48.0);
  gain.Set(NAN);
  EXPECT_TRUE(std::isfinite(gain.Value()));
}

TEST(IParam, SteppedParametersRoundToTheStepOthersDoNot)
{
  IParam width;
  width.InitInt("GUI Width", 872, 872, 2616);
  EXPECT_EQ(width.Type(), IParam::kTypeInt);
  EXPECT_TRUE(width.GetStepped());
  width.Set(1000.4);
  EXPECT_DOUBLE_EQ(width.Value(), 1000.0);
  width.Set(1000.6);
  EXPECT_DOUBLE_EQ(width.Value(), 1001.0);

  IParam mode;
  mode.InitEnum("OS Mode", 0, {"Off", "2x", "4x"}, "", 0, "Processing");
  EXPECT_EQ(mode.Type(), IParam::kTypeEnum);
  mode.SetNormalized(0.74);
  EXPECT_DOUBLE_EQ(mode.Value(), 1.0);
  mode.SetNormalized(0.76);
  EXPECT_DOUBLE_EQ(mode.Value(), 2.0);

  IParam gain;
  gain.InitGain("Gain 1", 0.0, -48.0, 48.0, 0.01);
  gain.Set(1.004);
  EXPECT_DOUBLE_EQ(gain.Value(), 1.004);
}

TEST(IParam, SetKeepsThePreviousValue)
{
  IParam p;
  p.InitDouble("GUI Scale", 1.0, 0.5, 3.0, 0.01);
  EXPECT_DOUBLE_EQ(p.GetPrevValue(), 1.0);
  p.Set(2.0);
  EXPECT_DOUBLE_EQ(p.GetPrevValue(), 1.0);
  p.SetNormalized(0.0);
  EXPECT_DOUBLE_EQ(p.GetPrevValue(), 2.0);
  EXPECT_DOUBLE_EQ(p.Value(), 0.5);
  p.Set(0.5);
  EXPECT_DOUBLE_EQ(p.GetPrevValue(), 0.5);
}

TEST(IParam, DisplayPrecisionFollowsTheStep)
{
  struct Case
  {
    double step;
    double value;
    const char* text;
  } cases[] = {{0.01, 1.0, "1.00"},   {0.001, 692.8203, "692.820"}, {0.1, -3.25, "-3.2"},
               {1.0, 3000.0, "3000"}, {0.1, -0.04, "0.0"},          {0.01, 0.7071067811865476, "0.71"}};
  for (const Case& c : cases)
  {
    IParam p;
    p.InitDouble("x", 0.0, -10000.0, 10000.0, c.step);
    EXPECT_EQ(Display(p, c.value), c.text) << c.step;
  }
}

TEST(IParam, DisplayTextsWinOverNumbers)
{
  IParam speed;
  speed.InitDouble("Analyzer Speed", 3000.0, 0.0, 9999.0, 1.0, "ms", 0, "Analyzer");
  speed.SetDisplayText(9999.0, "AVG");
  EXPECT_EQ(Display(speed, 9999.0), "AVG");
  EXPECT_EQ(Display(speed, 9998.0), "9998");
  WDL_String withLabel;
  speed.GetDisplayWithLabel(withLabel);
  EXPECT_STREQ(withLabel.Get(), "3000 ms");
  speed.Set(9999.0);
  speed.GetDisplayWithLabel(withLabel);
  EXPECT_STREQ(withLabel.Get(), "AVG");

  IParam slope;
  slope.InitEnum("Slope 1", 0, {" 6 dB", "12 dB"});
  EXPECT_EQ(slope.NDisplayTexts(), 2);
  double value = -1.0;
  EXPECT_STREQ(slope.GetDisplayTextAtIdx(1, &value), "12 dB");
  EXPECT_EQ(value, 1.0);
  EXPECT_EQ(slope.GetDisplayTextAtIdx(2), nullptr);
  EXPECT_EQ(Display(slope, 0.0), " 6 dB");

  IParam on;
  on.InitBool("Flag", true);
  EXPECT_EQ(on.Type(), IParam::kTypeBool);
  EXPECT_EQ(Display(on, 1.0), "on");
}

TEST(IParam, TextsFromAHostBecomeValues)
{
  IParam gain;
  gain.InitDouble("Output Gain", 0.0, -48.0, 48.0, 0.1, "dB");
  IParam speed;
  speed.InitDouble("Analyzer Speed", 3000.0, 0.0, 9999.0, 1.0, "ms");
  speed.SetDisplayText(9999.0, "AVG");
  IParam slope;
  slope.InitEnum("Slope 1", 0, {" 6 dB", "12 dB", "18 dB"});
  IParam freq;
  freq.InitFrequency("Freq 1", 1000.0, 10.0, 48000.0, 0.001);
  IParam scale;
  scale.InitPercentage("FScale", 50.0, 1.0, 100.0);
  IParam q;
  q.InitDouble("Q 1", 0.7, 0.01, 100.0, 0.001, "", 0, "", IParam::kShapeExponential);
  const struct
  {
    const IParam* param;
    const char* text;
    bool ok;
    double value;
  } kCases[] = {
      {&gain, "-6.5", true, -6.5},
      {&gain, "-6.5 dB", true, -6.5}, // the label the display shows beside the number
      {&gain, "  3", true, 3.0},      // leading spaces
      {&gain, "1e1", true, 10.0},     // any C number
      {&gain, "100", true, 48.0},     // outside the range: the nearest end
      {&gain, "loud", false, 0.0},    // no number at all
      {&gain, "", false, 0.0},
      {&gain, "nan", false, 0.0}, // never a value that is no number
      {&gain, "inf", false, 0.0},
      {&speed, "AVG", true, 9999.0}, // the display text names its value
      {&speed, "250 ms", true, 250.0},
      {&slope, "12 dB", true, 1.0},
      {&slope, "6 dB", true, 0.0}, // the padded text " 6 dB" without its padding
      {&slope, " 6 dB", true, 0.0},
      {&slope, "18 dB ", true, 2.0},
      {&slope, "2", true, 2.0}, // an entry's index, as hosts that send numbers do
      {&slope, "dB", false, 0.0},
      {&slope, "12dB", true, 1.0},  // the text without its space
      {&slope, "12 DB", true, 1.0}, // nor does case count
      // Units the parameter shows, with or without a space, in any case; multiples where people write them.
      {&freq, "2k", true, 2000.0},
      {&freq, "5 kHz", true, 5000.0},
      {&freq, "2.5khz", true, 2500.0},
      {&freq, "0.5 K", true, 500.0},
      {&freq, "440 Hz", true, 440.0},
      {&freq, "440hz", true, 440.0},
      {&freq, "1e3 Hz", true, 1000.0},
      {&freq, ".5k", true, 500.0},
      {&freq, "60k", true, 48000.0}, // a unit does not lift the range
      {&freq, "5", true, 10.0},      // a plain number is in the label's unit and clamps as any number
      {&gain, "+3 dB", true, 3.0},
      {&gain,
       "\xE2\x88\x92"
       "6 dB",
       true, -6.0}, // the typographic minus sign
      {&gain, "-6db", true, -6.0},
      {&gain, "\u22124.5", true, -4.5},
      {&gain, "\u22123 dB", true, -3.0},
      {&gain, " \u2212.5dB ", true, -0.5},
      // No-break (U+00A0), narrow no-break (U+202F) and thin (U+2009) spaces, as typeset values carry them.
      {&gain, "\u22123\u00A0dB", true, -3.0},
      {&gain, "12.5\u202FdB", true, 12.5},
      {&freq, "\u00A02\u2009kHz\u00A0", true, 2000.0},
      {&slope, "6\u00A0dB", true, 0.0}, // a display text
      {&speed, "250ms", true, 250.0},
      {&speed, "1.5 s", true, 1500.0},
      {&speed, "avg", true, 9999.0},
      {&scale, "50 %", true, 50.0},
      {&scale, "75%", true, 75.0},
      {&q, "0.7", true, 0.7},
      // A comma in place of the point, as people of a locale that writes one type it; never a thousands separator.
      {&freq, "2,5k", true, 2500.0},
      {&gain, "-1,5 dB", true, -1.5},
      {&gain, ",5", true, 0.5},
      {&q, "0,707", true, 0.707},
      {&freq, "1,000 Hz", true, 10.0}, // one hertz, clamped
      // Text that names no value: a unit the parameter does not show, a unit alone, anything more after the number,
      // numbers of another locale or with separators, signs without a number.
      {&freq, "5 dB", false, 0.0},
      {&gain, "5 kHz", false, 0.0},
      {&gain, "2k", false, 0.0},
      {&q, "0.7 dB", false, 0.0},
      {&q, "2k", false, 0.0},
      {&freq, "kHz", false, 0.0},
      {&freq, "2kk", false, 0.0},
      {&freq, "2 k Hz", false, 0.0},
      {&freq, "2 kHz x", false, 0.0},
      {&freq, "1,000.5", false, 0.0},
      {&freq, "1.000,5", false, 0.0},
      {&freq, "1,000,000", false, 0.0},
      {&gain, "1,,5", false, 0.0},
      {&gain, ",", false, 0.0},
      {&gain, "1,5e", false, 0.0},
      {&freq, "about 100", false, 0.0},
      {&freq, "1e", false, 0.0},
      {&freq, "0x10", false, 0.0},
      {&gain, "- 5", false, 0.0},
      {&gain, "--5", false, 0.0},
      {&gain, "-\u22125", false, 0.0},
      {&gain, "\u2212", false, 0.0},
      {&gain, "\u2212 5", false, 0.0},
      {&gain, "\u20135", false, 0.0}, // an en dash is no minus
      {&freq, "2\u00A0k\u00A0Hz", false, 0.0},
      {&gain, "5\xC2", false, 0.0}, // a cut sequence is no space
      {&gain, "+", false, 0.0},
      {&gain, "1e400", false, 0.0},
      {&speed, "infinity ms", false, 0.0},
  };
  for (const auto& k : kCases)
  {
    double value = -1234.0;
    EXPECT_EQ(k.param->StringToValue(k.text, value), k.ok) << k.param->GetName() << " \"" << k.text << "\"";
    EXPECT_DOUBLE_EQ(value, k.ok ? k.value : -1234.0) << k.param->GetName() << " \"" << k.text << "\"";
  }
  double value = 0.0;
  EXPECT_FALSE(gain.StringToValue(nullptr, value));
}

TEST(IParam, UnderALocaleWithADecimalCommaTheDisplayWritesPointsAndTheEntryReadsBoth)
{
  // A host may run under a German locale, whose printf writes "30,000". The display writes what the C locale writes
  // and reads what it writes, and a comma typed in its place.
  const CommaLocale german;
  if (!german.Active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  IParam freq, gain;
  freq.InitFrequency("Freq 1", 30.0, 10.0, 48000.0, 0.001);
  gain.InitDouble("Output Gain", 0.0, -48.0, 48.0, 0.1, "dB");
  WDL_String withLabel, formatted;
  freq.GetDisplayWithLabel(withLabel);
  EXPECT_STREQ(withLabel.Get(), "30.000 Hz");
  EXPECT_EQ(Display(gain, -3.5), "-3.5");
  formatted.SetFormatted(0, "%.2f ms", 1234.5);
  EXPECT_STREQ(formatted.Get(), "1234.50 ms");
  double value = 0.0;
  EXPECT_TRUE(gain.StringToValue("1.5", value));
  EXPECT_DOUBLE_EQ(value, 1.5);
  EXPECT_TRUE(gain.StringToValue("1,5", value));
  EXPECT_DOUBLE_EQ(value, 1.5);
  EXPECT_TRUE(freq.StringToValue("2,5k", value));
  EXPECT_DOUBLE_EQ(value, 2500.0);
}

TEST(IParam, FlagsAreKeptAsGiven)
{
  IParam p;
  p.InitEnum("Solo 1", 0, {"off", "on"}, "", IParam::kFlagMeta, "Band 1");
  EXPECT_TRUE(p.GetMeta());
  EXPECT_TRUE(p.GetCanAutomate());
  EXPECT_EQ(p.GetFlags(), IParam::kFlagMeta | IParam::kFlagStepped);
  IParam q;
  q.InitInt("GUI Height", 632, 632, 1896, "", IParam::kFlagCannotAutomate, "GUI");
  EXPECT_FALSE(q.GetCanAutomate());
  EXPECT_STREQ(q.GetGroup(), "GUI");
}
