// View axes, note names, cheat sheets and colours against closed forms and published tables.

#include "display/CheatSheet.h"
#include "display/SpectrogramColorMaps.h"
#include "display/ViewAxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// Builds the frequency axis over 10 Hz to 24 kHz. The third argument is the narrowest log span,
// log10(1.8) ≈ 0.2553. The view span is that minimum plus scale% of the rest: at 1 %, 0.2553 +
// 0.01 × (3.3802 − 0.2553) = 0.286522, which is the value checked below.
FreqViewAxis FreqAxis()
{
  FreqViewAxis a;
  a.SetFullRange(10.f, 24000.f, std::log10(900.f) - std::log10(500.f));
  return a;
}
// Level axis from −144 to +12 dB with a 12 dB narrowest span. Scale 73 gives 12 + 0.73 × 144 =
// 117.12 dB of span.
DbViewAxis LevelAxis()
{
  DbViewAxis a;
  a.SetFullRange(-144.f, 12.f, 12.f);
  return a;
}
// EQ axis from −84 to +60 dB with a 6 dB narrowest span. Scale 25 gives 6 + 0.25 × 138 = 40.5 dB.
DbViewAxis EqAxis()
{
  DbViewAxis a;
  a.SetFullRange(-84.f, 60.f, 6.f);
  return a;
}
// The offset at which 0 dB holds still: view max = 60 − o × (144 − span), so view min = −84 × span
// / 144 for every span. For span 40.5 that gives −23.625.
constexpr float kEqOffset = 60.f / 144.f * 100.f;

TEST(ViewAxes, ViewsFromPercentages)
{
  FreqViewAxis f = FreqAxis();
  // At 100 % the span covers the whole range, so the offset has no effect.
  f.Update(100.f, 30.f);
  EXPECT_NEAR(f.mViewMinHz, 10.f, 1e-3f);
  EXPECT_NEAR(f.mViewMaxHz, 24000.f, 0.1f);
  // At offset 0 the frequency view starts at the bottom of the range: 10 × 10^0.286522 = 19.343
  // Hz.
  f.Update(1.f, 0.f);
  EXPECT_NEAR(f.mViewMinHz, 10.f, 1e-3f);
  EXPECT_NEAR(f.mViewMaxHz, 19.343f, 2e-3f);
  EXPECT_NEAR(f.mViewSpanLog, 0.286522f, 1e-5f);
  f.Update(1.f, 100.f);
  EXPECT_NEAR(f.mViewMaxHz, 24000.f, 0.1f);

  struct Case
  {
    // For the level axis, offset 0 pins the view to the top (+12 dB) and offset 100 pins it to the
    // bottom (−144 dB).
    float scale, offset, lo, hi;
  } levelCases[] = {{73.f, 0.f, -105.12f, 12.f}, {1.f, 0.f, -1.44f, 12.f}, {1.f, 100.f, -144.f, -130.56f}};
  for (const Case& c : levelCases)
  {
    DbViewAxis a = LevelAxis();
    a.Update(c.scale, c.offset);
    EXPECT_NEAR(a.mViewMin, c.lo, 1e-3f) << c.scale << " " << c.offset;
    EXPECT_NEAR(a.mViewMax, c.hi, 1e-3f) << c.scale << " " << c.offset;
  }
  DbViewAxis eq = EqAxis();
  eq.Update(25.f, kEqOffset);
  EXPECT_NEAR(eq.mViewMin, -23.625f, 1e-3f);
  EXPECT_NEAR(eq.mViewMax, 16.875f, 1e-3f);
  eq.Update(1.f, kEqOffset);
  EXPECT_NEAR(eq.mViewMin, -4.305f, 1e-3f);
  EXPECT_NEAR(eq.mViewMax, 3.075f, 1e-3f);
  // The scale runs 1, 8, …, 99, and 0 dB must stay at the same fraction of the height for every
  // one.
  for (float s = 1.f; s <= 100.f; s += 7.f)
  {
    eq.Update(s, kEqOffset);
    EXPECT_NEAR(-eq.mViewMin / eq.mViewSpan, 84.f / 144.f, 1e-5f) << s; // 0 dB stays at 58.33 % of the height
  }
}

TEST(ViewAxes, ScrollPercentagesInvertTheViews)
{
  FreqViewAxis f = FreqAxis();
  float pos = -1.f, size = -1.f;
  // ViewToScroll turns a shown range back into scrollbar percentages. The whole range gives
  // position 0 and size 100.
  f.ViewToScroll(10.f, 24000.f, 10.f, 24000.f, pos, size);
  EXPECT_FLOAT_EQ(pos, 0.f);
  EXPECT_FLOAT_EQ(size, 100.f);
  // A zero-width view is still reported with a small non-zero size.
  f.ViewToScroll(500.f, 500.f, 10.f, 24000.f, pos, size);
  EXPECT_FLOAT_EQ(size, 0.1f); // never reported below 0.1
  for (float s : {1.f, 20.f, 55.f, 99.f})
    for (float o : {0.f, 30.f, 77.f, 100.f})
    {
      f.Update(s, o);
      // Feeding the view that Update produced back into ViewToScroll must return the scale and
      // offset that were put in, at every corner of the grid.
      f.ViewToScroll(f.mViewMinHz, f.mViewMaxHz, 10.f, 24000.f, pos, size);
      EXPECT_NEAR(size, s, 2e-3f);
      EXPECT_NEAR(pos, o, 5e-3f);
      DbViewAxis a = LevelAxis();
      a.Update(s, o);
      a.ViewToScroll(a.mViewMin, a.mViewMax, pos, size);
      EXPECT_NEAR(size, s, 1e-3f);
      EXPECT_NEAR(pos, o, 1e-3f);
    }
}

TEST(ViewAxes, LevelZoomKeepsTheAnchorHeight)
{
  DbViewAxis a = LevelAxis();
  a.Update(60.f, 40.f);
  const float anchor = -50.f;
  // Where the anchor level sits within the view, as a fraction from the bottom, before the zoom.
  const float frac = (anchor - a.mViewMin) / a.mViewSpan;
  // ZoomAround returns the offset that keeps the anchor at that fraction when the scale goes from
  // 60 to 30.
  const float offset = a.ZoomAround(anchor, 60.f, 30.f);
  a.Update(30.f, offset);
  EXPECT_NEAR((anchor - a.mViewMin) / a.mViewSpan, frac, 1e-4f);

  // The frequency zoom keeps its anchor only roughly (its width model has a one-decade minimum).
  FreqViewAxis f = FreqAxis();
  f.Update(80.f, 50.f);
  // With a width of 1, FreqToX returns the fraction across the view.
  const float x = f.FreqToX(1000.f, 1.f);
  f.Update(60.f, f.ZoomAround(1000.f, 80.f, 60.f));
  EXPECT_NEAR(f.FreqToX(1000.f, 1.f), x, 0.05f);
}

TEST(ViewAxes, PixelMappingsRoundTripAndHelpers)
{
  FreqViewAxis f = FreqAxis();
  f.Update(40.f, 35.f);
  // FreqAtFraction and FreqToX must undo each other at every eighth of a 690-pixel plot.
  for (float frac = 0.f; frac <= 1.f; frac += 0.125f)
    EXPECT_NEAR(f.FreqToX(f.FreqAtFraction(frac), 690.f), frac * 690.f, 1e-2f);
  // 0.5 Hz must land on the same x as 1 Hz.
  EXPECT_FLOAT_EQ(f.FreqToX(0.5f, 690.f), f.FreqToX(1.f, 690.f));
  // A frequency one octave above the reference tilts by +slope, and one octave below by −slope.
  EXPECT_NEAR(SlopeTiltDb(2000.f, 1000.f, 3.f), 3.f, 1e-5f);
  EXPECT_NEAR(SlopeTiltDb(500.f, 1000.f, 3.f), -3.f, 1e-5f);
  // A very small slope gives exactly zero, not a tiny tilt.
  EXPECT_EQ(SlopeTiltDb(2000.f, 1000.f, 0.005f), 0.f);
  EXPECT_NEAR(AmpToDbF(1.f), 0.f, 1e-6f);
  EXPECT_NEAR(AmpToDbF(0.1f), -20.f, 1e-4f);
  // Silence and NaN both give a finite floor near −758.6 dB rather than −inf or NaN.
  EXPECT_NEAR(AmpToDbF(0.f), -758.6f, 0.1f);
  EXPECT_NEAR(AmpToDbF(std::nanf("")), -758.6f, 0.1f);
  // The arc angle runs from 0° at −80 dB through 300° at 0 dB to 360° at +20 dB.
  EXPECT_DOUBLE_EQ(DbToArcAngle(-80.0), 0.0);
  EXPECT_DOUBLE_EQ(DbToArcAngle(0.0), 300.0);
  EXPECT_DOUBLE_EQ(DbToArcAngle(20.0), 360.0);
}

// Independent oracle: MIDI note numbers (A4 = 69 = 440 Hz, C4 = 60, scientific octave numbering).
void MidiOracle(double f, std::string& note, int& octave, int& cents)
{
  // Names are padded to two characters, so a name plus its octave matches the first two characters
  // of FreqToNoteName's text.
  static const char* const kNames[12] = {"C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B "};
  // Fractional MIDI number. For 1000 Hz it is 69 + 12 × log2(2.2727) = 83.21.
  const double m = 69.0 + 12.0 * std::log2(f / 440.0);
  // Rounds half up. For 1000 Hz, r = 83, which is B (83 mod 12 = 11) in octave floor(83 / 12) − 1
  // = 5, and the cents are +21.
  const int r = static_cast<int>(std::floor(m + 0.5));
  octave = static_cast<int>(std::floor(r / 12.0)) - 1;
  // The double modulo keeps the index non-negative when r is negative.
  note = std::string(kNames[((r % 12) + 12) % 12]) + std::to_string(octave);
  cents = static_cast<int>(std::floor((m - r) * 100.0 + 0.5));
}

TEST(NoteNames, TableAndMidiSweep)
{
  struct Case
  {
    double f;
    const char* note;
    const char* cents;
    int octave;
  } cases[] = {{440, "A 4", " +0C", 4},   {261.63, "C 4", " +0C", 4},     {27.5, "A 0", " +0C", 0},
               {16.35, "C 0", " +0C", 0}, {1000, "B 5", "+21C", 5},       {100, "G 2", "+35C", 2},
               {30, "B 0", "-49C", 0},    {452.89, "A 4", "+50C", 4},     {453, "A#4", "-50C", 4},
               {10, "D#-1", "+49C", -1},  {20000, "D#10", " +8C", 10},    {9.99, "---", "---", 0},
               {20001, "---", "---", 0},  {std::nan(""), "---", "---", 0}};
  char note[kNoteTextSize], cents[kNoteTextSize];
  // Starts at 99, so each case only passes if the function writes the octave itself.
  int octave = 99;
  for (const Case& c : cases)
  {
    FreqToNoteName(c.f, note, cents, octave);
    EXPECT_STREQ(note, c.note) << c.f;
    EXPECT_STREQ(cents, c.cents) << c.f;
    EXPECT_EQ(octave, c.octave) << c.f;
  }
  FreqToNoteName(465.0, note, cents, octave); // A#4 -4 cents: single digits keep their width
  EXPECT_STREQ(cents, " -4C");

  for (int i = 0; i <= 6000; ++i)
  {
    // 6001 log-spaced points from 10 Hz (i = 0) to 10 × 2000 = 20 kHz (i = 6000).
    const double f = 10.0 * std::pow(2000.0, i / 6000.0);
    std::string want;
    int wantOctave = 0, wantCents = 0;
    MidiOracle(f, want, wantOctave, wantCents);
    FreqToNoteName(f, note, cents, octave);
    // Only the two name characters are taken from the text. The octave comes from the output
    // argument, so octave −1 and octave 10 compare correctly.
    ASSERT_EQ(std::string(note).substr(0, 2) + std::to_string(octave), want) << f;
    // atoi skips the leading space, reads the sign and stops at the trailing 'C'. For example, "
    // +8C" gives 8.
    ASSERT_EQ(std::atoi(std::string(cents).c_str()), wantCents) << f;
  }
}

TEST(CheatSheets, SheetsKeysAndRanges)
{
  auto sheets = MakeCheatSheets();
  ASSERT_EQ(sheets.size(), 14u);
  const char* names[14] = {"PianoKeys",       "General 1",          "General 2", "Octaves", "Vocal",      "Bass Guitar",
                           "Electric Guitar", "Acoustic Guitar",    "Piano",     "Strings", "Drums:Bass", "Drums:Snare",
                           "Drums:Tom",       "Drums:HiHat Cymbals"};
  // The piano sheet has 108 keys, which is 9 octaves of 12.
  const size_t counts[14] = {108, 8, 9, 9, 6, 6, 5, 5, 7, 5, 5, 5, 4, 3};
  for (int i = 0; i < 14; ++i)
  {
    EXPECT_EQ(sheets[static_cast<size_t>(i)]->mName, names[i]);
    EXPECT_EQ(sheets[static_cast<size_t>(i)]->mItems.size(), counts[i]) << names[i];
    for (const auto& item : sheets[static_cast<size_t>(i)]->mItems)
      EXPECT_LE(item.mLowHz, item.mHighHz) << item.mName;
  }
  const auto& vocal = sheets[4]->mItems;
  EXPECT_EQ(vocal[1].mName, "MUD");
  EXPECT_EQ(vocal[1].mShortName, "MU");
  EXPECT_EQ(vocal[1].mLowHz, 200.0);
  EXPECT_EQ(vocal[1].mHighHz, 500.0);

  // Keys: equal temperament, A4 = 440 Hz, within 0.012 Hz; the telling rows of the key table.
  const auto& keys = sheets[0]->mItems;
  // Within an octave the seven white keys come first, then the five black ones. That is why
  // indices 7 to 11 are black.
  const char* octave0[12] = {"C0", "D0",      "E0",      "F0",      "G0",      "A0",
                             "B0", "C#0/Db0", "D#0/Eb0", "F#0/Gb0", "G#0/Ab0", "A#0/Bb0"};
  for (int i = 0; i < 12; ++i)
  {
    EXPECT_EQ(keys[static_cast<size_t>(i)].mName, octave0[i]);
    EXPECT_EQ(keys[static_cast<size_t>(i)].mIsBlackKey, i >= 7);
    EXPECT_TRUE(keys[static_cast<size_t>(i)].mShortName.empty());
  }
  struct Row
  {
    size_t idx;
    const char* name;
    double c, lo, hi, dlo, dhi;
  } rows[] = {{0, "C0", 16.35, 15.88, 16.83, 15.88, 17.54},
              {7, "C#0/Db0", 17.32, 16.83, 17.83, 16.69, 18.43},
              {2, "E0", 20.6, 20.01, 21.21, 19.36, 21.38},
              {3, "F0", 21.83, 21.21, 22.46, 21.38, 23.6},
              {6, "B0", 30.87, 29.99, 31.77, 28.77, 31.77},
              {48, "C4", 261.63, 254.18, 269.29, 254.18, 280.64},
              {59, "A#4/Bb4", 466.16, 452.89, 479.82, 438.2, 483.8},
              {53, "A4", 440, 427.47, 452.89, 417.03, 460.44},
              {107, "A#8/Bb8", 7458.62, 7246.29, 7677.17, 7011.02, 7740.79},
              {102, "B8", 7902.13, 7677.17, 8133.68, 7366.87, 8133.68}};
  // Key bounds lie a quarter-tone either side of the centre. For example, 440 × 2^(−1/24) = 427.47
  // Hz. The draw bounds are checked separately, because they differ from the key bounds.
  for (const Row& r : rows)
  {
    const CheatSheetItem& k = keys[r.idx];
    EXPECT_EQ(k.mName, r.name);
    EXPECT_NEAR(k.mCentreHz, r.c, 0.012) << r.name;
    EXPECT_NEAR(k.mLowHz, r.lo, 0.012) << r.name;
    EXPECT_NEAR(k.mHighHz, r.hi, 0.012) << r.name;
    EXPECT_NEAR(k.mDrawLowHz, r.dlo, 0.012) << r.name;
    EXPECT_NEAR(k.mDrawHighHz, r.dhi, 0.012) << r.name;
  }
}

TEST(Colors, GradientRampAndBlend)
{
  CSpectrogramColorMaps maps;
  IColor c;
  struct Case
  {
    double v;
    int grey;
  } cases[] = {{0.0, 0}, {0.25, 59}, {0.5, 119}, {1.0, 255}, {-3.0, 0}, {7.0, 255}, {std::nan(""), 0}};
  // Values outside 0 to 1 clamp to the ends of the grey ramp, and NaN gives black.
  for (const Case& k : cases)
  {
    ColorMapLookup(c, maps.Gradient(), k.v, false, false);
    EXPECT_EQ(c, IColor(255, k.grey, k.grey, k.grey)) << k.v;
  }
  // The first flag inverts the ramp, so 0 gives white.
  ColorMapLookup(c, maps.Gradient(), 0.0, true, false);
  EXPECT_EQ(c, IColor(255, 255, 255, 255));
  // The second flag halves the alpha, giving 127.
  ColorMapLookup(c, maps.Gradient(), 0.5, false, true);
  EXPECT_EQ(c.A, 127);

  const int bands[12][3] = {{135, 45, 138}, {79, 52, 140},  {40, 75, 149},   {21, 117, 165},
                            {19, 136, 133}, {39, 153, 105}, {106, 180, 109}, {183, 193, 83},
                            {251, 190, 50}, {244, 135, 50}, {237, 82, 59},   {231, 33, 75}};
  for (int b = 0; b < 12; ++b)
    EXPECT_EQ(BandColor(b), IColor(255, bands[b][0], bands[b][1], bands[b][2])) << b;
  // A value above hi gives band 0's colour, and a value below lo gives band 11's.
  BandColorRamp(c, 0.0, 1.0, 5.0);
  EXPECT_EQ(c, IColor(255, 135, 45, 138)); // held at hi: stop 7
  BandColorRamp(c, 0.0, 1.0, -5.0);
  EXPECT_EQ(c, IColor(255, 231, 33, 75));
  BandColorRamp(c, 2.0, 2.0, 2.0); // empty range: defined colour, no out-of-range read
  EXPECT_EQ(c, IColor(255, 231, 33, 75));

  // Blends the two colours by the value's position between 0 and 1.
  LerpColor(c, IColor(255, 0, 0, 0), IColor(255, 10, 20, 30), 0.0, 1.0, 0.0);
  EXPECT_EQ(c, IColor(255, 0, 0, 0));
  LerpColor(c, IColor(255, 0, 0, 0), IColor(255, 10, 20, 30), 0.0, 1.0, 1.0);
  EXPECT_EQ(c, IColor(255, 10, 20, 30));
  // 0.99 × 10, 20 and 30 gives 9.9, 19.8 and 29.7, and the channels are truncated to 9, 19 and 29.
  LerpColor(c, IColor(255, 0, 0, 0), IColor(255, 10, 20, 30), 0.0, 1.0, 0.99);
  EXPECT_EQ(c, IColor(255, 9, 19, 29)); // truncated
}

TEST(Colors, TablesHitTheirRowsAndRunSmoothly)
{
  CSpectrogramColorMaps maps;
  EXPECT_EQ(maps.Table(1)[0], IColor(255, 2, 2, 11));
  EXPECT_EQ(maps.Table(3)[192], IColor(255, 87, 1, 112));
  EXPECT_EQ(maps.Table(6)[64], IColor(255, 223, 222, 164));
  EXPECT_EQ(maps.Table(4)[511], IColor(255, 255, 255, 255));
  EXPECT_EQ(maps.Table(2)[510], IColor(255, 229, 252, 230));
  // Set 0 is left out. Every other table has 512 rows, and neighbouring rows may differ by at most
  // 8 in any channel.
  for (int set = 1; set < kNumSpectrogramColorSets; ++set)
  {
    const auto& t = maps.Table(set);
    for (size_t i = 1; i < t.size(); ++i)
    {
      EXPECT_LE(std::abs(t[i].R - t[i - 1].R), 8) << set << " " << i;
      EXPECT_LE(std::abs(t[i].G - t[i - 1].G), 8) << set << " " << i;
      EXPECT_LE(std::abs(t[i].B - t[i - 1].B), 8) << set << " " << i;
    }
    // Lookup maps 1.0 to the top row, or to the bottom row when inverted. NaN maps to the bottom
    // row, and huge values clamp to the top.
    EXPECT_EQ(maps.Lookup(set, 1.0, false), t[511]);
    EXPECT_EQ(maps.Lookup(set, 1.0, true), t[0]);
    EXPECT_EQ(maps.Lookup(set, std::nan(""), false), t[0]);
    EXPECT_EQ(maps.Lookup(set, 1e30, false), t[511]);
  }
}
} // namespace
