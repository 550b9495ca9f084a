// The spectrogram scrolls: each new row moves what the surface shows of it up (and what a window shows, by the
// window system's own copy) and draws only what is new. Frame by frame the whole editor, playing audio, shows the
// picture of the same editor drawn whole every frame: in each orientation, at two draw scales, with another colour
// set and inverted colours, under the pointer's readouts, a tooltip, a menu and a message box, while a band moves and
// after a resize.

#include "SurfacePixels.h"
#include "display/IVSpectrumControlExt.h"
#include "editor/EditorLayout.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512; // two blocks make one analyser packet, so every Play adds a spectrogram row

// An editor of the plug-in playing a tone in noise, the same samples for every instance.
struct PlayingEditor
{
  std::unique_ptr<Korlin4> plug = std::make_unique<Korlin4>(InstanceInfo{kAPIVST3, nullptr});
  IGraphicsOffscreen* ui = nullptr;
  SpectrumControl* spectrum = nullptr;
  uint32_t seed = 12345;
  int64_t sample = 0;

  PlayingEditor(int orientation, float scale, bool spectrogram = true)
  {
    plug->HostSetup(kRate, kBlock, 2, 2);
    Set(kShowSpectrogram, spectrogram ? 1 : 0);
    Set(kPostFilterSpectrum, 1);
    Set(kSpectrogramOrientation, orientation);
    plug->mGUIScale = scale;
    ui = dynamic_cast<IGraphicsOffscreen*>(plug->OpenUI());
    if (!ui) return;
    ui->SetInteractive(true); // menus and message boxes are drawn over the editor
    spectrum = dynamic_cast<SpectrumControl*>(ui->GetControlWithTag(kCtrlTagSpectrum));
    Play(); // a packet leaves with the first sample after it: from here on, one a Play
  }
  ~PlayingEditor()
  {
    if (plug->GetUI()) plug->CloseUI();
  }
  void Set(int idx, double value)
  {
    plug->GetParam(idx)->Set(value);
    plug->OnParamChange(idx, kHost, -1);
  }
  // One analyser packet's worth of audio and the idle tick that hands it to the editor.
  void Play()
  {
    std::vector<double> left(kBlock), right(kBlock), outL(kBlock), outR(kBlock);
    for (int k = 0; k < 2; ++k)
    {
      for (int i = 0; i < kBlock; ++i, ++sample)
      {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.2;
        const double tone = 0.3 * std::sin(2.0 * 3.14159265358979 * (800.0 + 0.01 * sample) * sample / kRate);
        left[static_cast<size_t>(i)] = tone + noise;
        right[static_cast<size_t>(i)] = 0.5 * tone - noise;
      }
      double* in[2] = {left.data(), right.data()};
      double* out[2] = {outL.data(), outR.data()};
      plug->ProcessBlock(in, out, kBlock);
    }
    plug->OnIdle();
    plug->DeliverQueuedToUI();
  }
};

// One step of what a person does between two frames, done alike to both editors.
using Step = std::function<void(PlayingEditor&)>;

// Frame by frame against the editor drawn whole; returns the largest differences found within the spectrum (pixels
// of a frame, levels) and outside it.
struct Differences
{
  size_t inside = 0;
  int insideLevels = 0;
  size_t outside = 0;
  int outsideLevels = 0;
  size_t scrolled = 0, frames = 0;
};
Differences PlayFramesAgainstWhole(int orientation, float scale, bool spectrogram)
{
  const IRECT plot(96.f, 88.f, 786.f, 424.f); // the spectrum's plot at the base size, compact view
  auto pointer = [](float x, float y) { return [x, y](PlayingEditor& e) { e.ui->OnMouseOver(x, y, IMouseMod()); }; };
  const std::vector<std::pair<std::string, Step>> steps = {
      {"a row", [](PlayingEditor&) {}},
      {"another row", [](PlayingEditor&) {}},
      {"the pointer in the plot", pointer(plot.L + 200.f, plot.T + 150.f)},
      {"the pointer resting", [](PlayingEditor&) {}},
      {"the pointer over the frequency strip", pointer(plot.L + 400.f, plot.B - 12.f)},
      {"a tooltip over the plot",
       [&](PlayingEditor& e)
       {
         e.ui->EnableTooltips(true);
         e.spectrum->SetTooltip("Spectrum");
         e.ui->OnMouseOver(plot.L + 300.f, plot.T + 60.f, IMouseMod());
       }},
      {"the tooltip resting", [](PlayingEditor&) {}},
      {"the tooltip moving", pointer(plot.L + 320.f, plot.T + 90.f)},
      {"the tooltip gone", [](PlayingEditor& e) { e.ui->EnableTooltips(false); }},
      {"a menu over the plot",
       [&](PlayingEditor& e) { e.ui->CreatePopupMenu(*e.spectrum, e.spectrum->mBandMenu, IRECT(300, 200, 301, 201)); }},
      {"the menu resting", [](PlayingEditor&) {}},
      {"the menu closed", [](PlayingEditor& e) { e.ui->OnKeyDown(IGraphics::EKey::Escape); }},
      {"a message box", [](PlayingEditor& e) { e.ui->ShowMessageBox("The spectrogram goes on.", "Korlin4"); }},
      {"the message box resting", [](PlayingEditor&) {}},
      {"the message box closed", [](PlayingEditor& e) { e.ui->OnKeyDown(IGraphics::EKey::Return); }},
      {"the pointer leaves", [](PlayingEditor& e) { e.ui->OnMouseOut(); }},
      {"another colour set", [](PlayingEditor& e) { e.Set(kSpectrogramColorSet, 4); }},
      {"a row in it", [](PlayingEditor&) {}},
      {"inverted colours", [](PlayingEditor& e) { e.Set(kSpectrogramColorInverted, 1); }},
      {"a row inverted", [](PlayingEditor&) {}},
      {"a band moves", [](PlayingEditor& e) { e.Set(BandParamIdx(2, kFilter_Gain), 9.0); }},
      {"a row after it", [](PlayingEditor&) {}},
      {"the frequency view", [](PlayingEditor& e) { e.Set(kFScale, 60.0); }},
      {"a row in the view", [](PlayingEditor&) {}},
      {"a resize", [](PlayingEditor& e) { e.ui->Resize(1040, 760, e.ui->GetDrawScale()); }},
      {"a row at the new size", [](PlayingEditor&) {}},
      {"another row at the new size", [](PlayingEditor&) {}},
      {"the pointer at the new size", pointer(plot.L + 500.f, plot.T + 250.f)},
      {"a row under the pointer", [](PlayingEditor&) {}},
  };
  // One editor draws frame by frame, the other everything anew every frame.
  PlayingEditor framed(orientation, scale, spectrogram), whole(orientation, scale, spectrogram);
  Differences out;
  if (!framed.ui || !framed.spectrum || !whole.ui || !whole.spectrum)
  {
    ADD_FAILURE() << "no editor";
    return out;
  }
  framed.Set(BandParamIdx(2, kFilter_Active), 1);
  whole.Set(BandParamIdx(2, kFilter_Active), 1);
  framed.ui->Draw();
  for (const auto& [what, step] : steps)
  {
    for (PlayingEditor* e : {&framed, &whole})
    {
      step(*e);
      e->Play();
    }
    const uint64_t rows = framed.spectrum->mSpectrogramRows;
    framed.ui->Draw();
    if (spectrogram)
    {
      EXPECT_EQ(framed.spectrum->mSpectrogramRows, rows + 1) << what;
    }
    out.scrolled += framed.ui->GetFrameScrolls().empty() ? 0u : 1u;
    ++out.frames;
    whole.spectrum->DropCachedPictures();
    whole.ui->SetAllControlsDirty();
    whole.ui->Draw();
    EXPECT_EQ(whole.spectrum->mSpectrogramRows, framed.spectrum->mSpectrogramRows) << what;
    // Within the spectrum's rectangle and outside it.
    const std::vector<uint32_t> a = SurfacePixels(*framed.ui), b = SurfacePixels(*whole.ui);
    const IRECT r = framed.spectrum->GetRECT();
    const int w = framed.ui->WindowWidth();
    const auto l = static_cast<int>(std::floor(r.L * scale)), t = static_cast<int>(std::floor(r.T * scale));
    const auto rr = static_cast<int>(std::ceil(r.R * scale)), bb = static_cast<int>(std::ceil(r.B * scale));
    size_t inside = 0, outside = 0;
    int insideLevels = 0, outsideLevels = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
      if (a[i] == b[i]) continue;
      const int x = static_cast<int>(i % static_cast<size_t>(w)), y = static_cast<int>(i / static_cast<size_t>(w));
      const int levels = ComparePictures({a[i]}, {b[i]}).worstLevels;
      if (x >= l && x < rr && y >= t && y < bb)
      {
        ++inside;
        insideLevels = std::max(insideLevels, levels);
      }
      else
      {
        ++outside;
        outsideLevels = std::max(outsideLevels, levels);
      }
    }
    out.inside = std::max(out.inside, inside);
    out.insideLevels = std::max(out.insideLevels, insideLevels);
    out.outside = std::max(out.outside, outside);
    out.outsideLevels = std::max(out.outsideLevels, outsideLevels);
    if (std::getenv("KORLIN_SHOW_DIFFERENCES"))
      std::printf("%s: %zu pixels, %d levels within the spectrum; %zu, %d outside\n", what.c_str(), inside,
                  insideLevels, outside, outsideLevels);
  }
  return out;
}

TEST(SpectrogramScroll, FrameByFrameTheScrolledPictureIsTheEditorDrawnWhole)
{
  for (int orientation : {0, 1})
    for (float scale : {1.f, 1.25f}) // at 1.25 the plot's right edge lies inside a device pixel
    {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", scale " << scale);
      const Differences d = PlayFramesAgainstWhole(orientation, scale, true);
      // The spectrum (spectrogram, what lies below and over it) comes out exactly as drawn whole. Elsewhere an edge
      // a clip cuts may be a level apart (a band's value box redrawn in part, at 1.25).
      EXPECT_EQ(d.inside, 0u);
      EXPECT_LE(d.outsideLevels, 1);
      EXPECT_LT(d.outside, 100u);
      // Most rows moved the picture; those after a change of what lies below or over it drew it anew.
      EXPECT_GE(d.scrolled, d.frames / 2);
    }
}

// The same steps with the analyser curves: anti-aliased edges of curves traced rectangle by rectangle of a frame's
// region come out some levels apart from the curves drawn whole, in a few pixels; anything stale differs in far
// more.
TEST(SpectrogramScroll, FrameByFrameTheAnalyserCurvesAreTheEditorDrawnWholeButForSomeEdges)
{
  for (float scale : {1.f, 1.25f})
  {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    const Differences d = PlayFramesAgainstWhole(0, scale, false);
    EXPECT_EQ(d.scrolled, 0u);
    EXPECT_LE(d.insideLevels, 12);
    EXPECT_LT(d.inside, scale == 1.f ? 40u : 2500u); // of 220,000 and 340,000 pixels in the spectrum
    EXPECT_LE(d.outsideLevels, 1);
  }
}
} // namespace
