// The editor's frame time on the offscreen Cairo surface, at the base size (872 x 632) and the largest (2616 x
// 1896): a full redraw (what opening or resizing costs), a typical frame while audio plays (an analyser packet of
// audio through the plug-in, its idle tick, then the frame: analyser curves or spectrogram, meters), a frame while a
// band's gain moves as well, and a frame in which nothing changed. Only the frame is timed; the audio, the idle tick
// and the parameter change run with the timer paused.
//
// The plug-in reads and writes its data folder: run with HOME or XDG_DATA_HOME pointing at a scratch folder.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchCommon.h"
#include "display/IVSpectrumControlExt.h"
#include "editor/EditorLayout.h"
#include "platform/igraphics/IGraphics.h"
#include "plugin/Korlin4.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 400;
constexpr int kPacket = 1024; // samples of one analyser packet

struct OpenEditor
{
  std::unique_ptr<Korlin4> plug;
  IGraphics* ui = nullptr;
  std::vector<double> a = bench::Noise(kBlock * 64, 1, 0.5), b = bench::Noise(kBlock * 64, 2, 0.5);
  std::vector<double> c = std::vector<double>(kBlock), d = std::vector<double>(kBlock);
  size_t pos = 0;

  // At the base size, or the largest when the benchmark's first argument is 1; with "Show Spectrogram" on when a
  // second argument is 1 (its label says which).
  explicit OpenEditor(benchmark::State& state)
      : plug(dynamic_cast<Korlin4*>(MakePlugInstance(InstanceInfo{kAPIVST3, nullptr})))
  {
    const bool large = state.range(0) != 0;
    const bool spectrogram = state.range(1) != 0;
    state.SetLabel(std::string(large ? "2616x1896" : "872x632") + (spectrogram ? " spectrogram" : ""));
    plug->HostSetup(kRate, kBlock, 2, 2);
    bench::SetMixedBands(*plug);
    if (spectrogram) bench::SetParam(*plug, kShowSpectrogram, 1);
    plug->mGUIWidth = large ? kEditorMaxWidth : kEditorWidth;
    plug->mGUIHeight = large ? kEditorMaxHeight : kEditorHeight;
    ui = plug->OpenUI();
    // Past the analyser's attack and the meters' rise, into the steady state: a few frames drawn, so that what the
    // frames keep (the pictures, what a scrolling spectrogram must draw anew) is kept.
    for (int i = 0; i < 60; ++i)
      PlayFrame();
    ui->Draw();
    for (int i = 0; i < 3; ++i)
    {
      PlayFrame();
      ui->Draw();
    }
  }
  ~OpenEditor()
  {
    if (plug->GetUI()) plug->CloseUI();
  }

  // An analyser packet's worth of audio (1024 samples, a little more than a sixtieth of a second), then the idle
  // tick that hands the analyser data and meter readings to the editor: every frame shows a new spectrum, or adds
  // a row to the spectrogram, as most frames do at 60 frames a second.
  void PlayFrame()
  {
    for (int left = kPacket; left > 0; left -= kBlock)
    {
      const int n = std::min(left, kBlock);
      double* in[2] = {a.data() + pos, b.data() + pos};
      double* out[2] = {c.data(), d.data()};
      plug->ProcessBlock(in, out, n);
      pos = (pos + static_cast<size_t>(n)) % (a.size() - kBlock + 1);
    }
    plug->OnIdle();
    plug->DeliverQueuedToUI();
  }
};

// Every control and every picture the spectrum keeps drawn anew, as after opening, a resize or a scale change.
void BM_FullRedraw(benchmark::State& state)
{
  OpenEditor e(state);
  auto* spectrum = dynamic_cast<SpectrumControl*>(e.ui->GetControlWithTag(kCtrlTagSpectrum));
  for (auto _ : state)
  {
    if (spectrum) spectrum->DropCachedPictures();
    e.ui->SetAllControlsDirty();
    e.ui->Draw();
  }
}

void BM_FramePlaying(benchmark::State& state)
{
  OpenEditor e(state);
  double pixels = 0.0;
  for (auto _ : state)
  {
    state.PauseTiming();
    e.PlayFrame();
    state.ResumeTiming();
    e.ui->Draw();
    pixels += e.ui->GetFrameRegionPixels();
  }
  // Share of the surface drawn (and sent to a window) per frame.
  state.counters["drawn_share"] = pixels / static_cast<double>(state.iterations()) /
                                  (static_cast<double>(e.ui->WindowWidth()) * e.ui->WindowHeight());
}

// A band's gain moving, as while a person drags its handle: the EQ curves and handles are drawn anew.
void BM_FrameBandMoves(benchmark::State& state)
{
  OpenEditor e(state);
  double gain = 0.0;
  for (auto _ : state)
  {
    state.PauseTiming();
    gain = gain >= 6.0 ? -6.0 : gain + 0.5;
    bench::SetParam(*e.plug, BandParamIdx(6, kFilter_Gain), gain);
    e.PlayFrame();
    state.ResumeTiming();
    e.ui->Draw();
  }
}

void BM_FrameUnchanged(benchmark::State& state)
{
  OpenEditor e(state);
  for (auto _ : state)
    e.ui->Draw();
}
} // namespace

// Arguments: the size (0 the base, 1 the largest), then whether the spectrogram shows.
BENCHMARK(BM_FullRedraw)->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePlaying)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameBandMoves)->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameUnchanged)->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);
