#pragma once
// EQ cheat sheets: labelled frequency ranges of instruments and problem areas, and a piano keyboard whose keys sit
// at their pitches; and the note name of a frequency. UI thread (plain data).

#include <memory>
#include <string>
#include <vector>

struct CheatSheetItem
{
  std::string mName;
  std::string mShortName;             // empty for piano keys
  double mLowHz = 0.0, mHighHz = 0.0; // the item's range; for a key the frequencies that belong to it
  double mCentreHz = 0.0;             // the key's pitch, 0 for ranges
  bool mIsKey = false;
  bool mIsBlackKey = false;
  double mDrawLowHz = 0.0, mDrawHighHz = 0.0; // edges of the key as drawn, 0 for ranges
};

class CCheatSheet
{
public:
  explicit CCheatSheet(const char* name) : mName(name ? name : "") {}

  void AddRange(const char* name, const char* shortName, double lowHz, double highHz);
  void AddKey(const char* name, double centreHz, double lowHz, double highHz, double drawLowHz, double drawHighHz,
              bool isBlackKey);

  std::string mName;
  std::vector<CheatSheetItem> mItems; // in insertion order
};

constexpr int kNumCheatSheets = 14;

// The 14 sheets in the order of the "EQ Cheat Sheet" parameter (value n shows sheet n - 1).
std::vector<std::unique_ptr<CCheatSheet>> MakeCheatSheets();

// Note name ("A %d" ... "G#%d" filled with the octave), cents text (" +0C", "+21C", "-49C", " -5C") and octave of
// a frequency, A4 = 440 Hz, octave numbers changing at C. Outside 10-20000 Hz both texts are "---" and the octave
// 0. Each text buffer holds at least kNoteTextSize characters.
constexpr int kNoteTextSize = 16;
void FreqToNoteName(double freqHz, char* noteText, char* centsText, int& octave);
