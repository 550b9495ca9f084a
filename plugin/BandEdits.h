#pragma once
// What a band edit action hands back: which filters must be re-designed.

struct BandEditResult
{
  bool audioRedesign = false;   // the processing band(s) need a new design
  bool displayRedesign = false; // the display bands need a new design
  int band = -1;                // the band to re-design; -1: every band
};
