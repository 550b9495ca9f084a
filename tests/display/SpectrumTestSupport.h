#pragma once
// Set-up for the spectrum control's tests: the plug-in's twelve band mirrors, steady tones fed as packets, and
// for the drawing tests a scene with the five view parameters the control is bound to, response and reference
// stubs, and a recording back end that also keeps the path and pattern of every fill and stroke.

#include "display/IVSpectrumControlExt.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "platform/igraphics/IGraphicsRecorder.h"
#include "platform/iplug/IGEditorDelegate.h"
#include "services/Parameters.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace spectrumtest
{
// Plot of the control at the base layout's place.
constexpr float kL = 96.f, kT = 88.f, kR = 786.f, kB = 424.f, kW = kR - kL, kH = kB - kT;

// The plug-in's band mirrors that the binding points at: twelve active "A - Peak" bands at 100 Hz steps.
struct Bands
{
  int32_t active[12], type[12], chMode[12], slope[12], solo[12];
  double gain[12], freq[12], q[12];
  IRECT handles[12];
  SpectrumBandBinding binding;

  Bands()
  {
    for (int b = 0; b < 12; ++b)
    {
      active[b] = 1;
      type[b] = kBandPeakA;
      chMode[b] = 0;
      slope[b] = 1;
      solo[b] = 0;
      gain[b] = 0.0;
      freq[b] = 100.0 * (b + 1);
      q[b] = 0.7;
    }
    binding.mActionIdx = kSpectrumControlAction;
    binding.mTypeParamIdx = BandParamIdx(0, kFilter_Type);
    binding.mChModeParamIdx = BandParamIdx(0, kFilter_Source);
    binding.mSlopeParamIdx = BandParamIdx(0, kFilter_Slope);
    binding.mSelectedBand = 0;
    binding.mBandCount = 12;
    binding.mHoverBand = 5; // the control's copy must start without a hovered band
    binding.mActive = active;
    binding.mType = type;
    binding.mGain = gain;
    binding.mFreq = freq;
    binding.mQ = q;
    binding.mChMode = chMode;
    binding.mSlopes = slope;
    binding.mSolo = solo;
    binding.mHandleRects = handles;
  }
};

// Feeds eight packets of a steady sine of the given FFT bin (4096-point analysis at 44.1 kHz) into the post
// analyser row, and at preGain times its amplitude into the pre row when preGain > 0.
inline void FeedPostSine(SpectrumControl& c, int bin, float preGain = 0.f)
{
  c.mShowPost = true;
  if (preGain > 0.f) c.mShowPre = true;
  c.UpdateAnalyzerChannels();
  SpectrumPacket p;
  p.mCtrlTag = 6;
  p.mSize1 = p.mSize2 = 1024;
  p.mSampleRate = 44100.f;
  for (int blk = 0; blk < 8; ++blk)
  {
    for (int i = 0; i < 1024; ++i)
    {
      p.mSamples[2][i] =
          static_cast<float>(std::sin(2.0 * std::numbers::pi * bin * (blk * 1024.0 + i) / c.mAnalyzer.mFftSize));
      p.mSamples[0][i] = preGain * p.mSamples[2][i];
    }
    c.OnMsgFromDelegate(0, sizeof p, &p);
  }
}

class ViewDelegate : public IGEditorDelegate
{
public:
  ViewDelegate() : IGEditorDelegate(kNumParams)
  {
    GetParam(kFScale)->InitPercentage("FScale", 100.0, 1.0, 100.0);
    GetParam(kFOffset)->InitPercentage("FOffset", 30.0, 0.0, 100.0);
    GetParam(kGScale)->InitPercentage("GScale", 73.0, 1.0, 100.0);
    GetParam(kGOffset)->InitPercentage("GOffset", 0.0, 0.0, 100.0);
    GetParam(kEQScale)->InitPercentage("EQ Scale", 25.0, 1.0, 100.0);
  }
};

// A fill or stroke as the back end received it.
struct PaintOp
{
  bool stroke;
  IPattern pattern;
  float thickness;
  std::vector<IPathOp> path;
};

class PathRecorder : public IGraphicsRecorder
{
public:
  using IGraphicsRecorder::IGraphicsRecorder;
  std::vector<PaintOp> paints;

protected:
  void DoFillPath(const IPattern& p, const IFillOptions&, float) override
  {
    paints.push_back({false, p, 0.f, GetPath()});
  }
  void DoStrokePath(const IPattern& p, float t, const IStrokeOptions&, float) override
  {
    paints.push_back({true, p, t, GetPath()});
  }
};

// The style the editor layout gives the control: Roboto 16 grey labels, the grid's foreground colour and the
// readouts' highlight colour.
inline IVStyle LayoutStyle()
{
  IVColorSpec colors;
  colors.mColors[kFG] = IColor(255, 30, 34, 38);
  colors.mColors[kHL] = IColor(255, 240, 240, 240);
  IVStyle s(false, false, colors,
            IText(16.f, IColor(255, 127, 127, 127), "Roboto-Regular", EAlign::Center, EVAlign::Middle));
  s.drawFrame = false;
  s.drawShadows = false;
  return s;
}

inline bool SameColour(const IColor& a, const IColor& b)
{
  return a.A == b.A && a.R == b.R && a.G == b.G && a.B == b.B;
}

// The control over a recording or Cairo back end, bound to the band mirrors. The response answers
// `response(freqHz, channel, band)`; the reference has the points of `refPoints`.
template <class G> struct Scene : Bands
{
  ViewDelegate dlg;
  G g;
  std::function<float(float, int, int)> response = [](float, int, int) { return 0.f; };
  std::vector<std::pair<float, float>> refPoints;
  std::vector<std::tuple<float, int, int>> responseCalls; // (freqHz, channel, band)
  SpectrumControl* c;

  explicit Scene(float drawScale = 1.f) : g(dlg, 872, 632, 60, drawScale)
  {
    g.SetContextReady(true);
    c = new SpectrumControl(
        IRECT(92, 84, 790, 428), {kFOffset, kFScale, kGOffset, kGScale, kEQScale},
        [this](SpectrumPlug*, SpectrumReponseCommand, float hz, float, int channel, int band)
        {
          responseCalls.emplace_back(hz, channel, band);
          return hz < 0.f ? 0.f : response(hz, channel, band);
        },
        [this](SpectrumPlug*, int i, float& hz, float& level)
        {
          const int n = static_cast<int>(refPoints.size());
          if (i >= 0 && i < n)
          {
            hz = refPoints[static_cast<size_t>(i)].first;
            level = refPoints[static_cast<size_t>(i)].second;
          }
          return n;
        },
        &binding, &dlg, "IVSpectrumControlQZ1", LayoutStyle(), true, false, 44100.f, 4096);
    g.AttachControl(c, 6);
  }

  void SetParam(int param, double value)
  {
    dlg.GetParam(param)->Set(value);
    const int valIdx = param == kFOffset   ? kValFreqOffset
                       : param == kFScale  ? kValFreqScale
                       : param == kGOffset ? kValDbOffset
                       : param == kGScale  ? kValDbScale
                                           : kValEqScale;
    c->SetValueFromDelegate(dlg.GetParam(param)->GetNormalized(), valIdx);
  }

  // Plot mappings of the current view.
  float X(float hz) const { return kL + c->FreqToX(hz, kW); }
  float YE(float dB) const { return kB - (dB - c->mEqAxis.mViewMin) / c->mEqAxis.mViewSpan * kH; }
  float YA(float dB) const { return kB - (dB - c->mDbAxis.mViewMin) / c->mDbAxis.mViewSpan * kH; }
};
} // namespace spectrumtest
