// The spectrum control in frames that draw only what changed: frame by frame, whatever changes (analyser, styles,
// readouts, views, bands, sheets, reference, spectrogram), the picture is the one the control draws when every
// part of it is drawn anew; a frame in which nothing changed draws nothing, and a change of the analyser draws
// only where the curves moved.

#include "SpectrumTestSupport.h"
#include "SurfacePixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using namespace spectrumtest;

struct FrameScene : Scene<IGraphicsOffscreen>
{
  uint64_t revision = 0;
  explicit FrameScene(float scale) : Scene<IGraphicsOffscreen>(scale)
  {
    c->SetResponseRevisionFunc([this] { return revision; });
    c->mCurveColor[0] = IColor(255, 70, 70, 70);
    c->mCurveColor[2] = IColor(255, 100, 100, 127);
    c->mMaxColor[0] = c->mCurveColor[0].WithAlpha(127);
    c->mMaxColor[2] = c->mCurveColor[2].WithAlpha(127);
    g.OpenWindow(nullptr);
    g.Draw();
  }
  void Packet(float amplitude, int bin, int count = 1)
  {
    c->mShowPre = c->mShowPost = true;
    c->UpdateAnalyzerChannels();
    SpectrumPacket p;
    p.mCtrlTag = 6;
    p.mSize1 = p.mSize2 = 1024;
    p.mSampleRate = 44100.f;
    for (int n = 0; n < count; ++n)
    {
      for (int i = 0; i < 1024; ++i)
      {
        const double phase = 2.0 * 3.14159265358979 * bin * (phaseBlock * 1024.0 + i) / 4096.0;
        p.mSamples[2][i] = amplitude * static_cast<float>(std::sin(phase));
        p.mSamples[0][i] = 0.5f * p.mSamples[2][i] + 0.1f * amplitude * static_cast<float>(std::sin(7.1 * i));
      }
      ++phaseBlock;
      c->OnMsgFromDelegate(0, sizeof p, &p);
    }
  }
  int phaseBlock = 0;
};

TEST(SpectrumFrames, FrameByFrameThePictureIsTheControlDrawnAnew)
{
  using Step = std::function<void(FrameScene&)>;
  struct Case
  {
    const char* what;
    std::vector<Step> steps; // a frame after each
  } cases[] = {
      {"the analyser moves",
       {[](FrameScene& s) { s.Packet(0.25f, 100, 4); }, [](FrameScene& s) { s.Packet(0.05f, 140, 2); },
        [](FrameScene& s) { s.Packet(0.f, 0, 3); }}},
      {"maxima, raw and bar styles",
       {[](FrameScene& s)
        {
          s.c->mShowMax = true;
          s.c->mCurveType = 2;
          s.Packet(0.25f, 300, 3);
        },
        [](FrameScene& s)
        {
          s.c->mCurveType = 3;
          s.Packet(0.1f, 60, 2);
        },
        [](FrameScene& s) { s.Packet(0.3f, 90, 1); }}},
      {"readouts follow the pointer",
       {[](FrameScene& s) { s.c->OnMouseOver(kL + 200.f, kT + 120.f, IMouseMod()); },
        [](FrameScene& s) { s.c->OnMouseOver(kL + 420.f, kT + 30.f, IMouseMod()); },
        [](FrameScene& s) { s.c->OnMouseOver(kL + 300.f, kB - 10.f, IMouseMod()); }, // over the frequency strip
        [](FrameScene& s) { s.c->OnMouseOut(); }}},
      {"a band's values, its response and the selection change one at a time",
       {[](FrameScene& s) { s.gain[3] = 6.0; }, [](FrameScene& s) { s.freq[3] = 2000.0; },
        [](FrameScene& s) { s.q[3] = 3.0; }, [](FrameScene& s) { s.type[3] = kBandHighShelfA; },
        [](FrameScene& s) { s.active[3] = 0; }, [](FrameScene& s) { s.chMode[5] = 2; },
        [](FrameScene& s)
        {
          s.response = [](float hz, int, int band) { return band < 0 ? (hz > 1500.f ? 6.f : 0.f) : 0.f; };
          ++s.revision; // the plug-in's designs changed, the band values shown did not
        },
        [](FrameScene& s) { s.c->mBinding.mSelectedBand = 3; }}},
      {"the views change",
       {[](FrameScene& s) { s.SetParam(kFScale, 40.0); }, [](FrameScene& s) { s.SetParam(kEQScale, 60.0); },
        [](FrameScene& s) { s.SetParam(kGScale, 20.0); }, [](FrameScene& s) { s.c->mShowGrid = false; },
        [](FrameScene& s) { s.c->mSlope = 4.5f; }}},
      {"a cheat sheet and its hover",
       {[](FrameScene& s) { s.c->mCheatSheetIdx = 2; },
        [](FrameScene& s) { s.c->OnMouseOver(kL + 300.f, kT + 100.f, IMouseMod()); },
        [](FrameScene& s) { s.c->OnMouseOver(kL + 500.f, kT + 100.f, IMouseMod()); }}},
      {"the reference appears and changes",
       {[](FrameScene& s)
        {
          s.refPoints = {{20.f, 1e-3f}, {2000.f, 3e-3f}, {20000.f, 1e-4f}};
          s.c->mShowReference = true;
        },
        [](FrameScene& s) { s.refPoints[1].second = 3e-2f; }}},
      {"the spectrogram and the in-place strip",
       {[](FrameScene& s)
        {
          s.c->mSpectrogramMode = 2;
          s.Packet(0.2f, 200, 2);
        },
        [](FrameScene& s)
        {
          s.c->mShowSpectrogram = true;
          s.Packet(0.2f, 220, 1);
        },
        [](FrameScene& s) { s.Packet(0.2f, 230, 1); }, [](FrameScene& s) { s.c->mShowSpectrogram = false; }}},
      {"bypass, audition and band info, one at a time",
       {[](FrameScene& s) { s.c->mEqBypassed = true; }, [](FrameScene& s) { s.c->mEqBypassed = false; },
        [](FrameScene& s)
        {
          s.c->mMouseX = kL + 250.f;
          s.c->mMouseY = kT + 80.f;
        },
        [](FrameScene& s) { s.c->mAuditionActive = true; }, [](FrameScene& s) { s.c->mAuditionActive = false; },
        [](FrameScene& s) { s.c->mShowEqInfo = s.c->mMouseIsDown = true; },
        [](FrameScene& s) { s.c->mBinding.mHoverBand = 4; }, [](FrameScene& s) { s.gain[4] = -3.0; }}},
  };
  for (float scale : {1.f, 1.5f})
    for (const Case& k : cases)
    {
      FrameScene s(scale);
      s.Packet(0.2f, 120, 3);
      s.g.Draw();
      for (size_t i = 0; i < k.steps.size(); ++i)
      {
        k.steps[i](s);
        s.g.Draw();
        const std::vector<uint32_t> frame = SurfacePixels(s.g);
        s.c->DropCachedPictures();
        s.g.SetAllControlsDirty();
        s.g.Draw();
        // Anti-aliased edges of curves cut by a clip, or traced only near the part drawn, may come out a few
        // levels apart from the same edges drawn whole; anything stale differs by far more, over many pixels.
        const PictureDifference d = ComparePictures(frame, SurfacePixels(s.g));
        EXPECT_LE(d.worstLevels, 8) << k.what << ", step " << i + 1 << ", scale " << scale;
        EXPECT_LT(d.pixels, d.total / 500) << k.what << ", step " << i + 1 << ", scale " << scale;
      }
    }
}

TEST(SpectrumFrames, NothingChangedDrawsNothingAndTheAnalyserOnlyWhereItMoved)
{
  FrameScene s(1.f);
  s.Packet(0.f, 0, 8); // silence settles
  s.g.Draw();
  s.g.Draw();
  EXPECT_TRUE(s.g.GetFrameRegion().empty());
  // More silence: the analyser works, the picture stays.
  s.Packet(0.f, 0, 1);
  s.g.Draw();
  EXPECT_TRUE(s.g.GetFrameRegion().empty());
  // A tone: the frame draws around its column, a small part of the plot.
  const int bin = 200;
  s.Packet(0.25f, bin, 1);
  s.g.Draw();
  ASSERT_FALSE(s.g.GetFrameRegion().empty());
  const float x = s.X(bin * 44100.f / 4096.f);
  bool coversTone = false;
  float area = 0.f;
  for (const IRECT& r : s.g.GetFrameRegion())
  {
    EXPECT_TRUE(s.c->GetRECT().Contains(r));
    coversTone |= r.L <= x && x <= r.R;
    area += r.Area();
  }
  EXPECT_TRUE(coversTone);
  EXPECT_LT(area, 0.25f * kW * kH);
}
} // namespace
