/*
 * Builds the EQ cheat sheets and names the note nearest a frequency. MakeCheatSheets puts a piano
 * sheet first, computed from equal-tempered pitches, and then one sheet for each entry of a fixed
 * table of labelled ranges. Each sheet fills its item list only through AddRange or AddKey, in
 * insertion order. FreqToNoteName is independent of the sheets: it maps a frequency to a note
 * name, a cents offset and an octave, with A4 = 440 Hz.
 */
#include "display/CheatSheet.h"

#include <cmath>
#include <cstdio>

// A null name or short name is stored as an empty string, and the key-only fields stay at zero.
void CCheatSheet::AddRange(const char* name, const char* shortName, double lowHz, double highHz)
{
  CheatSheetItem item;
  item.mName = name ? name : "";
  item.mShortName = shortName ? shortName : "";
  item.mLowHz = lowHz;
  item.mHighHz = highHz;
  mItems.push_back(std::move(item));
}

// The short name stays empty, so a key can be told from a range by mIsKey or by its empty short
// name.
void CCheatSheet::AddKey(const char* name, double centreHz, double lowHz, double highHz, double drawLowHz,
                         double drawHighHz, bool isBlackKey)
{
  CheatSheetItem item;
  item.mName = name ? name : "";
  item.mLowHz = lowHz;
  item.mHighHz = highHz;
  item.mCentreHz = centreHz;
  item.mIsKey = true;
  item.mIsBlackKey = isBlackKey;
  item.mDrawLowHz = drawLowHz;
  item.mDrawHighHz = drawHighHz;
  mItems.push_back(std::move(item));
}

namespace
{
struct RangeDef
{
  const char* name;
  const char* shortName;
  double lowHz, highHz;
};

struct SheetDef
{
  const char* name;
  std::vector<RangeDef> ranges;
};

// Rounds half up to two decimals, so 261.6256 becomes 261.63.
double Round2(double v)
{
  return std::floor(v * 100.0 + 0.5) / 100.0;
}

// Adds nine octaves, 0 to 8, each with its seven white keys and then its five black keys, 108 keys
// in all. A key's own range runs half a semitone either side of its pitch.
std::unique_ptr<CCheatSheet> MakePianoKeys()
{
  auto sheet = std::make_unique<CCheatSheet>("PianoKeys");
  static const char* const kWhite[7] = {"C", "D", "E", "F", "G", "A", "B"};
  static const int kWhiteSemitone[7] = {0, 2, 4, 5, 7, 9, 11};
  static const char* const kBlack[5] = {"C#%d/Db%d", "D#%d/Eb%d", "F#%d/Gb%d", "G#%d/Ab%d", "A#%d/Bb%d"};
  static const int kBlackSemitone[5] = {1, 3, 6, 8, 10};
  // Drawn black keys start half a white key after the white key below them (in fourteenths of the octave).
  static const int kBlackStart[5] = {1, 3, 7, 9, 11};
  // Semitone n counted up from C0; n = 57 (octave 4, semitone 9) gives A4 = 440 Hz, and n = 0
  // gives about 16.35 Hz.
  auto pitch = [](int n) { return 440.0 * std::pow(2.0, (n - 57) / 12.0); };
  const double halfSemitone = std::pow(2.0, 1.0 / 24.0);
  char name[16];
  for (int o = 0; o < 9; ++o)
  {
    // The octave's drawn lower edge lies half a semitone below its C: for o = 4 that is 261.63 /
    // 2^(1/24) ≈ 254.18 Hz.
    const double c = pitch(12 * o) / halfSemitone;
    for (int k = 0; k < 7; ++k)
    {
      const double p = pitch(12 * o + kWhiteSemitone[k]);
      std::snprintf(name, sizeof name, "%s%d", kWhite[k], o);
      // The drawn octave from c to 2c is split into seven equal logarithmic widths, one for each
      // white key k, whatever its pitch.
      sheet->AddKey(name, Round2(p), Round2(p / halfSemitone), Round2(p * halfSemitone),
                    Round2(c * std::pow(2.0, k / 7.0)), Round2(c * std::pow(2.0, (k + 1) / 7.0)), false);
    }
    for (int k = 0; k < 5; ++k)
    {
      const double p = pitch(12 * o + kBlackSemitone[k]);
      // Each black-key format takes the octave twice, so o = 4 and k = 0 give "C#4/Db4".
      std::snprintf(name, sizeof name, kBlack[k], o, o);
      // Black keys are drawn two fourteenths of the octave wide, starting at kBlackStart.
      sheet->AddKey(name, Round2(p), Round2(p / halfSemitone), Round2(p * halfSemitone),
                    Round2(c * std::pow(2.0, kBlackStart[k] / 14.0)),
                    Round2(c * std::pow(2.0, (kBlackStart[k] + 2) / 14.0)), true);
    }
  }
  return sheet;
}
} // namespace

// The table holds kNumCheatSheets - 1 = 13 sheets, and the piano sheet pushed first makes 14; the
// index order must match the parameter's.
std::vector<std::unique_ptr<CCheatSheet>> MakeCheatSheets()
{
  static const SheetDef kSheets[kNumCheatSheets - 1] = {
      {"General 1",
       {{"SUB BASS", "SB", 0, 40},
        {"BASS", "B", 40, 160},
        {"UPPER BASS", "UB", 160, 300},
        {"LOWER MID", "LM", 300, 800},
        {"MID", "M", 800, 2500},
        {"UPPER MID", "UM", 2500, 5000},
        {"HIGH", "H", 5000, 10000},
        {"ULTRA HIGH", "UH", 10000, 20000}}},
      {"General 2",
       {{"RUMBLE", "RU", 0, 60},
        {"BOTTOM", "BO", 60, 100},
        {"WARMTH", "WA", 100, 450},
        {"HONK", "HO", 450, 1000},
        {"TINNY", "TI", 1000, 2000},
        {"CRUNCH", "CR", 2000, 4000},
        {"PRESENCE", "PR", 4000, 6000},
        {"DEFINITION", "DE", 6000, 10000},
        {"AIR", "AI", 10000, 20000}}},
      {"Octaves",
       {{"0", "0", 16.35, 32.7},
        {"1", "1", 32.7, 65.41},
        {"2", "2", 65.41, 130.81},
        {"3", "3", 130.81, 261.63},
        {"4", "4", 261.63, 523.25},
        {"5", "5", 523.25, 1046.5},
        {"6", "6", 1046.5, 2093},
        {"7", "7", 2093, 4186.01},
        {"8", "8", 4186.01, 8372.02}}},
      {"Vocal",
       {{"RUMBLE", "RU", 0, 100},
        {"MUD", "MU", 200, 500},
        {"WORD CLARITY", "WO", 800, 1500},
        {"PRESENCE", "PR", 2500, 4500},
        {"SIBILANTS", "SI", 5000, 10000},
        {"AIR", "AI", 10000, 16000}}},
      {"Bass Guitar",
       {{"RUMBLE", "RU", 0, 70},
        {"BODY", "BO", 80, 200},
        {"MUD", "MU", 250, 500},
        {"DEFINITION", "DE", 500, 800},
        {"ATTACK", "AT", 1200, 1500},
        {"STRING NOISE", "ST", 2000, 5000}}},
      {"Electric Guitar",
       {{"RUMBLE", "RU", 0, 120},
        {"BODY", "BO", 150, 300},
        {"CHARACTER", "CH", 300, 1000},
        {"HONK", "HO", 1000, 2000},
        {"PRESENCE", "PR", 3000, 10000}}},
      {"Acoustic Guitar",
       {{"RUMBLE", "RU", 0, 70},
        {"WOOD", "WO", 200, 400},
        {"WARMTH", "WA", 500, 1000},
        {"DEFINITION", "DE", 1500, 2500},
        {"AIR", "AI", 7000, 10000}}},
      {"Piano",
       {{"LOW END", "LE", 0, 50},
        {"WARMTH", "WA", 50, 250},
        {"BODY", "BO", 250, 3000},
        {"PRESENCE", "PR", 3000, 5000},
        {"ATTACK", "AT", 5000, 6000},
        {"CLARITY", "CL", 7000, 9000},
        {"SHARP", "SH", 10000, 15000}}},
      {"Strings",
       {{"LOW END", "LE", 0, 50},
        {"WEIGHT", "WE", 80, 300},
        {"ATTACK", "AT", 500, 1000},
        {"NOISES", "NO", 2000, 5000},
        {"SPARKLE", "SP", 7000, 12000}}},
      {"Drums:Bass",
       {{"LOW END", "LE", 0, 40},
        {"BODY", "BO", 90, 145},
        {"MUD", "MU", 250, 600},
        {"KNOCK", "KN", 2000, 4000},
        {"CLICK", "CL", 4000, 8000}}},
      {"Drums:Snare",
       {{"LOW END", "LE", 0, 120},
        {"BODY", "BO", 200, 400},
        {"RING", "RI", 400, 600},
        {"SMACK", "SM", 2000, 4000},
        {"DEFINITION", "DE", 6000, 10000}}},
      {"Drums:Tom",
       {{"LOW END", "LE", 0, 100},
        {"BODY", "BO", 100, 300},
        {"ATTACK", "AT", 3000, 5000},
        {"PRESENCE", "PR", 5000, 12000}}},
      {"Drums:HiHat Cymbals", {{"LOW END", "LE", 0, 200}, {"CLANK", "CL", 200, 400}, {"AIR", "AI", 6000, 15000}}},
  };
  std::vector<std::unique_ptr<CCheatSheet>> sheets;
  sheets.push_back(MakePianoKeys());
  for (const SheetDef& def : kSheets)
  {
    auto sheet = std::make_unique<CCheatSheet>(def.name);
    for (const RangeDef& r : def.ranges)
      sheet->AddRange(r.name, r.shortName, r.lowHz, r.highHz);
    sheets.push_back(std::move(sheet));
  }
  return sheets;
}

void FreqToNoteName(double freqHz, char* noteText, char* centsText, int& octave)
{
  std::snprintf(noteText, kNoteTextSize, "---");
  std::snprintf(centsText, kNoteTextSize, "---");
  octave = 0;
  // The negated test also sends NaN to the "---" result.
  if (!(freqHz >= 10.0 && freqHz <= 20000.0)) return;
  // v is log2(f / 440) + 4, octaves counted from A. For 261.63 Hz, v ≈ 3.25, giving n = 3 and
  // cents ≈ 300.
  const double v = (std::log10(freqHz) - std::log10(440.0)) / std::log10(2.0) + 4.0;
  int n = static_cast<int>(std::floor(v));
  double cents = (v - n) * 1200.0;
  // h is the semitone above A that indexes kFormats; a residue of 1150 cents or more rounds up to
  // the next A.
  int h = 0;
  if (cents < 50.0)
    h = 0;
  else if (cents >= 1150.0)
  {
    cents -= 1200.0;
    n += 1;
    h = 0;
  }
  else
  {
    // Rounds to the nearest semitone and leaves cents in [-50, 50). For the 300-cent case, h = 3
    // gives "C" with 0 cents.
    h = static_cast<int>(std::floor(cents / 100.0 + 0.5));
    cents -= 100.0 * h;
    // Octave numbers change at C, so C through G# (h >= 3) belong to the next octave: C4, not C3.
    if (h >= 3) n += 1;
  }
  static const char* const kFormats[12] = {"A %d", "A#%d", "B %d", "C %d", "C#%d", "D %d",
                                           "D#%d", "E %d", "F %d", "F#%d", "G %d", "G#%d"};
  std::snprintf(noteText, kNoteTextSize, kFormats[h], n);
  const int c = static_cast<int>(std::floor(cents + 0.5));
  // c runs from -50 to 50. The formats keep the text four characters wide: "-49C", " -5C", " +0C",
  // "+21C".
  const char* fmt = c <= -10 ? "%dC" : c < 0 ? " %dC" : c < 10 ? " +%dC" : "+%dC";
  std::snprintf(centsText, kNoteTextSize, fmt, c);
  octave = n;
}
