#pragma once
// What a band edit action hands back: which filters must be re-designed.

struct BandEditResult
{
  bool audioRedesign = false;   // the processing band(s) need a new design
  bool displayRedesign = false; // the display bands need a new design
  int band = -1;                // the band to re-design; -1: every band
};

// Filter types that have a gain: 0, 3, 4, 5, 6, 9, 12, 13 and 14.
constexpr bool BandTypeHasGain(int type) { return type >= 0 && type < 16 && ((29305 >> type) & 1); }
