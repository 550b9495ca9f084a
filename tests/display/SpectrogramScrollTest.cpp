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

#include <cmath>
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

  PlayingEditor(int orientation, float scale)
  {
    plug->HostSetup(kRate, kBlock, 2, 2);
    Set(kShowSpectrogram, 1);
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

TEST(SpectrogramScroll, FrameByFrameTheScrolledPictureIsTheEditorDrawnWhole)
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
  for (int orientation : {0, 1})
    for (float scale : {1.f, 1.25f}) // at 1.25 the plot's right edge lies inside a device pixel
    {
      // One editor draws frame by frame, the other everything anew every frame.
      PlayingEditor framed(orientation, scale), whole(orientation, scale);
      ASSERT_TRUE(framed.ui && framed.spectrum && whole.ui && whole.spectrum);
      framed.Set(BandParamIdx(2, kFilter_Active), 1);
      whole.Set(BandParamIdx(2, kFilter_Active), 1);
      framed.ui->Draw();
      uint64_t scrolled = 0;
      for (const auto& [what, step] : steps)
      {
        for (PlayingEditor* e : {&framed, &whole})
        {
          step(*e);
          e->Play();
        }
        const uint64_t rows = framed.spectrum->mSpectrogramRows;
        framed.ui->Draw();
        ASSERT_EQ(framed.spectrum->mSpectrogramRows, rows + 1) << what;
        if (!framed.ui->GetFrameScrolls().empty()) ++scrolled;
        whole.spectrum->DropCachedPictures();
        whole.ui->SetAllControlsDirty();
        whole.ui->Draw();
        ASSERT_EQ(whole.spectrum->mSpectrogramRows, framed.spectrum->mSpectrogramRows) << what;
        // The spectrum (spectrogram, what lies below and over it) comes out exactly as drawn whole. Elsewhere an
        // edge a clip cuts may be a level apart (a band's value box redrawn in part, at 1.25).
        const std::vector<uint32_t> a = SurfacePixels(*framed.ui), b = SurfacePixels(*whole.ui);
        const IRECT r = framed.spectrum->GetRECT();
        const int w = framed.ui->WindowWidth();
        const auto l = static_cast<int>(std::floor(r.L * scale)), t = static_cast<int>(std::floor(r.T * scale));
        const auto rr = static_cast<int>(std::ceil(r.R * scale)), bb = static_cast<int>(std::ceil(r.B * scale));
        size_t inside = 0;
        for (int y = t; y < bb; ++y)
          for (int x = l; x < rr; ++x)
          {
            const auto i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            inside += a[i] != b[i] ? 1u : 0u;
          }
        EXPECT_EQ(inside, 0u) << what << ", orientation " << orientation << ", scale " << scale;
        const PictureDifference d = ComparePictures(a, b);
        EXPECT_LE(d.worstLevels, 1) << what << ", orientation " << orientation << ", scale " << scale;
        EXPECT_LT(d.pixels, 100u) << what << ", orientation " << orientation << ", scale " << scale;
      }
      // Most rows moved the picture; those after a change of what lies over it drew it anew.
      EXPECT_GE(scrolled, steps.size() / 2) << "orientation " << orientation << ", scale " << scale;
    }
}
} // namespace
