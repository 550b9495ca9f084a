// Whole pictures of the spectrum control drawn with Cairo and written as PNG files into the build folder, for a
// person to look at; the checks here are only that every scene draws and its file is written.

#include "SpectrumTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using namespace spectrumtest;

// A tone in both analyser rows, post 12 dB above pre, drawn in the colours the control synchronisation sets.
void FeedTones(SpectrumControl& c, int bin)
{
  c.mCurveColor[0] = IColor(255, 70, 70, 70);
  c.mCurveColor[2] = IColor(255, 100, 100, 127);
  // The maxima use the curve colours at alpha 127, so they draw half-transparent next to their
  // opaque curves.
  c.mMaxColor[0] = c.mCurveColor[0].WithAlpha(127);
  c.mMaxColor[2] = c.mCurveColor[2].WithAlpha(127);
  FeedPostSine(c, bin, 0.25f);
}

// Bell-shaped gain over octaves from the centre: gainDb at centreHz, falling to gainDb·e^-2 one
// octave away, e.g. PeakDb(2000, 1000, 9) ≈ 1.22 dB.
float PeakDb(float hz, float centreHz, float gainDb)
{
  const float d = std::log2(hz / centreHz);
  return gainDb * std::exp(-d * d * 2.f);
}

TEST(SpectrumDrawScenes, ScenesWriteAsPng)
{
  // Each case writes its picture into this folder as its name plus ".png".
  const std::string dir = std::string(KORLIN_BINARY_DIR) + "/";
  struct Case
  {
    const char* name;
    std::function<void(Scene<IGraphicsOffscreen>&)> setUp;
  } cases[] = {
      {"spectrum_curves",
       [](Scene<IGraphicsOffscreen>& s)
       {
         s.response = [](float hz, int channel, int band)
         {
           // Band curves: band b peaks at 100·(b+1) Hz, odd bands at +4 dB and even bands at -3
           // dB, so band 9 sits at 1 kHz with +4 dB; the summed curve (band < 0) differs per
           // channel, channel 0 having +9 dB at 1 kHz and -6 dB at 80 Hz.
           if (band >= 0) return PeakDb(hz, static_cast<float>(100 * (band + 1)), band % 2 ? 4.f : -3.f);
           return channel == 0 ? PeakDb(hz, 1000.f, 9.f) + PeakDb(hz, 80.f, -6.f) : PeakDb(hz, 3000.f, 4.f);
         };
         // Band 9's gain and frequency match the +9 dB peak at 1 kHz of channel 0's summed curve,
         // so the selected handle lines up with that peak.
         s.gain[9] = 9.0;
         s.freq[9] = 1000.0;
         s.type[2] = kBandLowCutA;
         s.active[5] = 0;
         s.chMode[1] = 1;
         s.chMode[3] = 2;
         s.chMode[6] = 3;
         s.chMode[7] = 4;
         s.c->mBinding.mSelectedBand = 9;
         s.c->mShowBandCurves = true;
         s.c->mShowMax = true;
         s.c->mSpectrogramMode = 2;
         s.refPoints = {{20.f, 1e-3f}, {200.f, 1e-2f}, {2000.f, 3e-3f}, {20000.f, 1e-4f}};
         s.c->mShowReference = true;
         s.c->mRefAGV = 0.f;
         FeedTones(*s.c, 100);
       }},
      {"spectrum_bars_readouts",
       [](Scene<IGraphicsOffscreen>& s)
       {
         s.c->mCurveType = 3;
         s.c->mShowEqInfo = true;
         s.type[4] = kBandHighShelfA;
         s.gain[4] = -7.5;
         s.freq[4] = 8765.4;
         s.c->mMouseIsDown = true;
         s.c->mBinding.mHoverBand = 4;
         s.c->mMouseInPlot = true;
         // The pointer 5 px inside the right edge puts the readouts against the plot's right edge.
         s.c->mMouseX = kR - 5.f;
         s.c->mMouseY = kT + 40.f;
         s.c->mOverFreqStrip = true;
         s.SetParam(kGScale, 100.0);
         FeedTones(*s.c, 300);
       }},
      {"spectrum_cheat_sheet",
       [](Scene<IGraphicsOffscreen>& s)
       {
         s.c->mCheatSheetIdx = 2;
         s.c->mMouseInPlot = true;
         s.c->mMouseX = kL + 300.f;
         s.c->mMouseY = kT + 100.f;
         s.SetParam(kFScale, 30.0);
       }},
      {"spectrum_piano_spectrogram",
       [](Scene<IGraphicsOffscreen>& s)
       {
         s.c->mCheatSheetIdx = 1;
         s.c->mShowSpectrogram = true;
         s.c->mColorSet = 4;
         s.c->mMouseInPlot = true;
         s.c->mMouseX = kL + 400.f;
         s.c->mMouseY = kT + 5.f;
         FeedTones(*s.c, 60);
       }},
  };
  for (const Case& k : cases)
  {
    // A fresh scene per case keeps one case's settings out of the next picture.
    Scene<IGraphicsOffscreen> s;
    s.g.OpenWindow(nullptr);
    k.setUp(s);
    // The case name after << tells which picture failed to be written.
    EXPECT_TRUE(s.g.WritePNG(dir + k.name + ".png")) << k.name;
  }
}
} // namespace
