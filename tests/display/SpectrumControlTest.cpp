// The spectrum control: construction, packets, view strips, gesture reports and the band menu, driven through
// the recording back end with a delegate holding the parameters the control is bound to.

#include "CommaLocale.h"
#include "SpectrumTestSupport.h"
#include "display/IVSpectrumControlExt.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "platform/igraphics/IGraphicsRecorder.h"
#include "platform/iplug/IGEditorDelegate.h"
#include "services/Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace
{
using spectrumtest::Bands;
using spectrumtest::FeedPostSine;
using spectrumtest::SameColour;

// What the plug-in would see of the control at the moment of a report.
struct Snapshot
{
  bool down, drag, dbl, wheel, up, hover, noBand, menuOpen;
  IMouseMod mod;
  int hoverBand;
  float clickDb, clickHz, dragDb, dragDecades, wheelDelta;
  int menuCommand, menuItem;
};

class DisplayDelegate : public IGEditorDelegate
{
public:
  DisplayDelegate() : IGEditorDelegate(kNumParams)
  {
    GetParam(kFScale)->InitPercentage("FScale", 100.0, 1.0, 100.0);
    GetParam(kFOffset)->InitPercentage("FOffset", 30.0, 0.0, 100.0);
    GetParam(kGScale)->InitPercentage("GScale", 73.0, 1.0, 100.0);
    GetParam(kGOffset)->InitPercentage("GOffset", 0.0, 0.0, 100.0);
    GetParam(kEQScale)->InitPercentage("EQ Scale", 25.0, 1.0, 100.0);
    IParam* type = GetParam(BandParamIdx(0, kFilter_Type));
    type->InitEnum("Type 1", 0, kNumBandTypes);
    for (int t = 0; t < kNumBandTypes; ++t)
      type->SetDisplayText(t, kBandTypeNames[t]);
    GetParam(BandParamIdx(0, kFilter_Source))->InitEnum("ChMode 1", 0, {"All", "Left", "Right", "Mid", "Side"});
    GetParam(BandParamIdx(0, kFilter_Slope))
        ->InitEnum("Slope 1", 0,
                   {" 6 dB", "12 dB", "18 dB", "24 dB", "30 dB", "36 dB", "42 dB", "48 dB", "54 dB", "60 dB", "66 dB",
                    "72 dB", "78 dB", "84 dB", "90 dB", "96 dB"});
  }

  void OnParamChange(int paramIdx, EParamSource source, int sampleOffset) override
  {
    if (paramIdx != kSpectrumControlAction || source != kUI || sampleOffset != -1 || !control) return;
    const SpectrumControl& c = *control;
    reports.push_back({c.mDownReport, c.mDragReport, c.mDblClickReport, c.mWheelReport, c.mUpReport, c.mHoverReport,
                       c.mNoBandHit, c.mBandMenuOpen, c.mBinding.mMod, c.mBinding.mHoverBand, c.mClickDb, c.mClickHz,
                       c.mDragDb, c.mDragDecades, c.mWheelDelta, c.mMenuCommand, c.mMenuCommandItem});
  }
  void SendParameterValueFromUI(int p, double v, bool) override
  {
    GetParam(p)->SetNormalized(v);
    sent.push_back(p);
  }
  void OnUIGestureBegin() override { log.push_back("gesture-begin"); }
  void OnUIGestureEnd() override { log.push_back("gesture-end"); }
  void BeginInformHostOfParamChangeFromUI(int p) override { log.push_back("begin:" + std::to_string(p)); }
  void EndInformHostOfParamChangeFromUI(int p) override { log.push_back("end:" + std::to_string(p)); }

  SpectrumControl* control = nullptr;
  std::vector<Snapshot> reports;
  std::vector<int> sent;
  std::vector<std::string> log;
};

IVStyle PlainStyle()
{
  IVStyle s;
  s.showLabel = false;
  s.showValue = false;
  s.drawShadows = false;
  s.widgetFrac = 1.f;
  return s;
}

// Editor with the control at the base layout's place: plot (96, 88, 786, 424).
template <class G = IGraphicsRecorder> struct Fixture
{
  DisplayDelegate dlg;
  Bands bands;
  G g{dlg, 872, 632};
  IDialogScript script;
  std::vector<std::tuple<int, int, float>> responseCalls;
  SpectrumControl* c;

  explicit Fixture(bool withBinding = true)
  {
    g.SetContextReady(true);
    g.SetScript(&script);
    c = new SpectrumControl(
        IRECT(92, 84, 790, 428), {kFOffset, kFScale, kGOffset, kGScale, kEQScale},
        [this](SpectrumPlug*, SpectrumReponseCommand, float hz, float, int channel, int band)
        {
          responseCalls.emplace_back(channel, band, hz);
          return band < 0 ? 6.f : 0.f;
        },
        [](SpectrumPlug*, int, float&, float&) { return 0; }, withBinding ? &bands.binding : nullptr, &dlg,
        "IVSpectrumControlQZ1", PlainStyle(), true, false, 44100.f, 4096);
    dlg.control = c;
    g.AttachControl(c, 6);
    for (IRECT& r : bands.handles)
      r = IRECT();
  }
  void Over(float x, float y, IMouseMod mod = IMouseMod()) { c->OnMouseOver(x, y, mod); }
};

constexpr float kL = 96.f, kT = 88.f, kR = 786.f, kB = 424.f;

TEST(SpectrumControl, ConstructionAndGeometry)
{
  Fixture<> f;
  SpectrumControl& c = *f.c;
  EXPECT_NEAR(c.mFreqAxis.mViewMinHz, 10.f, 1e-3f);
  EXPECT_NEAR(c.mFreqAxis.mViewMaxHz, 24000.f, 0.1f);
  EXPECT_EQ(c.mDbAxis.mViewMin, -144.f);
  EXPECT_EQ(c.mDbAxis.mViewMax, 12.f);
  EXPECT_EQ(c.mEqAxis.mViewMin, -84.f);
  EXPECT_EQ(c.mEqAxis.mViewMax, 60.f);
  EXPECT_NEAR(c.mEqOffset, 41.666668f, 1e-5f);
  EXPECT_TRUE(c.mBinding.mPresent);
  EXPECT_EQ(c.mBinding.mHoverBand, -1);
  EXPECT_EQ(c.mCheatSheets.size(), 14u);
  EXPECT_EQ(c.mAnalyzer.mFftSize, 4096);
  EXPECT_TRUE(c.mSkipHostContextMenu);

  EXPECT_EQ(c.mPlotRect, IRECT(kL, kT, kR, kB));
  EXPECT_EQ(c.mDbStripRect, IRECT(96, 88, 128, 392));
  EXPECT_EQ(c.mFreqStripRect, IRECT(96, 392, 786, 424));
  EXPECT_EQ(c.mEqStripRect, IRECT(754, 88, 786, 392));
  EXPECT_EQ(c.mColumnCount, 690);

  // The first sync applies the parameters' values (the defaults here).
  c.SyncViewFromParams();
  EXPECT_NEAR(c.mDbAxis.mViewMin, -105.12f, 1e-3f);
  EXPECT_NEAR(c.mEqAxis.mViewMin, -23.625f, 1e-3f);

  Fixture<> unbound(false);
  EXPECT_FALSE(unbound.c->mBinding.mPresent);
  unbound.c->OnMouseDown(400, 200, IMouseMod(true));
  unbound.c->OnMouseDown(400, 200, IMouseMod(false, true)); // right press without rectangles: no hit test
  EXPECT_TRUE(unbound.dlg.reports.empty());                 // nothing to report with
}

TEST(SpectrumControl, PacketsFeedTheAnalyser)
{
  Fixture<> f;
  SpectrumControl& c = *f.c;
  c.mShowPost = true;
  c.UpdateAnalyzerChannels();
  SpectrumPacket p;
  c.OnMsgFromDelegate(0, sizeof p, &p); // sample rate -1: no packet yet
  EXPECT_FALSE(c.mAnalyzer.mNewFrame);
  p.mCtrlTag = 6;
  p.mSize1 = p.mSize2 = 1024;
  p.mSampleRate = 48000.f;
  const int bin = 400;
  for (int blk = 0; blk < 8; ++blk)
  {
    for (int i = 0; i < 1024; ++i)
    {
      const double t = blk * 1024 + i;
      p.mSamples[2][i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * bin * t / 8192.0));
      p.mSamples[0][i] = 1.f; // pre row is not shown
      p.mSamples[1][i] = 1.f; // the unused row is never read
    }
    c.OnMsgFromDelegate(1, sizeof p, &p); // other message tags are ignored
    c.OnMsgFromDelegate(0, sizeof p, &p);
  }
  EXPECT_EQ(c.mSampleRate, 48000.f);
  EXPECT_TRUE(c.mAnalyzer.mNewFrame);
  EXPECT_GT(c.mAnalyzer.Smoothed(2)[bin], 1.f);
  EXPECT_EQ(c.mAnalyzer.Smoothed(0)[bin], 0.f);
  EXPECT_EQ(c.mAnalyzer.Smoothed(1)[bin], 0.f);
  const float before = c.mAnalyzer.Smoothed(2)[bin];
  c.OnMsgFromDelegate(0, 100, nullptr); // short message: the stored packet is analysed once more
  EXPECT_NE(c.mAnalyzer.Smoothed(2)[bin], before);
  p.mSampleRate = -5.f;
  c.OnMsgFromDelegate(0, sizeof p, &p); // a rate that is not positive is refused
  EXPECT_EQ(c.mSampleRate, 48000.f);

  c.mShowSpectrogram = true;
  c.SetFftSize(8192);
  EXPECT_EQ(c.mAnalyzer.mFftSize, 8192);
  EXPECT_EQ(c.mAnalyzer.mAttackCoef, 0.f);
  EXPECT_EQ(c.mAnalyzer.mReleaseCoef, 0.f);
  EXPECT_TRUE(c.mAnalyzer.mChannelEnabled[2]);
  c.SetAnalyzerSpeed(250.f);
  EXPECT_EQ(c.mAnalyzer.mReleaseMs, 1.f);
  c.mShowSpectrogram = false;
  c.SetAnalyzerSpeed(250.f);
  EXPECT_EQ(c.mAnalyzer.mAttackMs, 5.f);
  EXPECT_EQ(c.mAnalyzer.mReleaseMs, 250.f);
}

TEST(SpectrumControl, CanvasGesturesReportWhatHappened)
{
  Fixture<> f;
  SpectrumControl& c = *f.c;
  c.SyncViewFromParams();
  auto& r = f.dlg.reports;
  f.bands.handles[3] = IRECT(300, 200, 318, 218);
  f.bands.handles[7] = IRECT(310, 205, 328, 223); // overlaps band 3

  // Press at 1 kHz on the 0 dB line, no band there.
  const float x1k = kL + (kR - kL) * (3.f - 1.f) / std::log10(2400.f);
  const float y0 = kB - (0.f + 23.625f) / 40.5f * (kB - kT);
  f.Over(x1k, y0);
  c.OnMouseDown(x1k, y0, IMouseMod(true));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].down);
  EXPECT_TRUE(r[0].noBand);
  EXPECT_TRUE(r[0].mod.L);
  EXPECT_NEAR(r[0].clickHz, 1000.f, 0.5f);
  EXPECT_NEAR(r[0].clickDb, 0.f, 1e-3f);
  EXPECT_TRUE(c.mMouseIsDown);

  // A drag step reports the step in EQ dB and decades, with the band found at the press.
  c.OnMouseDrag(x1k + 10, y0 + 10, 10, 10, IMouseMod(true));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[1].drag);
  EXPECT_FALSE(r[1].down);
  EXPECT_NEAR(r[1].dragDb, 40.5f / 336.f * 10.f, 1e-4f);
  EXPECT_NEAR(r[1].dragDecades, 3.380211f / 690.f * 10.f, 1e-5f);
  EXPECT_FALSE(c.mDragReport);

  // Release: the buttons still held (none).
  c.OnMouseUp(x1k, y0, IMouseMod());
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(r[2].up);
  EXPECT_FALSE(r[2].noBand);
  EXPECT_FALSE(c.mMouseIsDown);
  EXPECT_FALSE(c.mUpReport);

  // Press where two handles overlap: the higher band wins; hovering reports only changes.
  r.clear();
  f.Over(312, 210);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].hover);
  EXPECT_EQ(r[0].hoverBand, 7);
  f.Over(313, 210);
  EXPECT_EQ(r.size(), 1u);
  c.OnMouseDown(305, 202, IMouseMod(true, false, true));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].hoverBand, 3);
  EXPECT_FALSE(r[1].noBand);
  EXPECT_TRUE(r[1].mod.S);
  c.OnMouseDrag(600, 300, 295, 98, IMouseMod(true));
  EXPECT_EQ(r.back().hoverBand, 3); // a drag does not hit-test again

  // Double-click and wheel report only over a band.
  r.clear();
  c.OnMouseDblClick(500, 300, IMouseMod(true));
  c.OnMouseWheel(500, 300, IMouseMod(), 1.f);
  EXPECT_TRUE(r.empty());
  c.OnMouseDblClick(305, 202, IMouseMod(true));
  c.OnMouseWheel(305, 202, IMouseMod(), 1.f);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].dbl);
  EXPECT_TRUE(r[1].wheel);
  EXPECT_EQ(r[1].wheelDelta, -1.f);

  // With the EQ response hidden no handle can be hit, and presses still report (without a band).
  r.clear();
  c.mShowResponse = false;
  c.OnMouseDown(305, 202, IMouseMod(true));
  c.OnMouseDown(305, 202, IMouseMod(false, true)); // no band menu for a hidden handle
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].noBand);
  EXPECT_TRUE(f.script.popupMenus.empty());
}

TEST(SpectrumControl, StripsPanZoomAndReset)
{
  Fixture<> f;
  SpectrumControl& c = *f.c;
  c.SyncViewFromParams();
  auto value = [&](int valIdx) { return c.GetBoundValue(valIdx); };

  // Wheel on the frequency strip: 4 points per notch, 40 with Ctrl, 0.4 with Shift; a notch that would leave the
  // range is ignored.
  f.Over(400, 400);
  ASSERT_TRUE(c.mOverFreqStrip);
  c.OnMouseWheel(400, 400, IMouseMod(), -1.f);
  EXPECT_NEAR(value(kValFreqScale), 100.f, 1e-4f);
  EXPECT_TRUE(f.dlg.sent.empty());
  c.OnMouseWheel(400, 400, IMouseMod(), 1.f);
  EXPECT_NEAR(value(kValFreqScale), 96.f, 1e-3f);
  c.OnMouseWheel(400, 400, IMouseMod(false, false, false, true), 1.f);
  EXPECT_NEAR(value(kValFreqScale), 56.f, 1e-3f);
  c.OnMouseWheel(400, 400, IMouseMod(false, false, true), 1.f);
  EXPECT_NEAR(value(kValFreqScale), 55.6f, 1e-3f);
  ASSERT_GE(f.dlg.sent.size(), 2u);
  EXPECT_EQ(f.dlg.sent[0], kFOffset);
  EXPECT_EQ(f.dlg.sent[1], kFScale);

  // A pan along the strip keeps the width and moves the content with the pointer.
  c.SyncViewFromParams();
  const float width = c.mFreqAxis.mViewSpanLog;
  const float hzUnder = c.mFreqAxis.FreqAtFraction((400.f - kL) / 690.f);
  c.OnMouseDown(400, 400, IMouseMod(true));
  EXPECT_TRUE(f.dlg.reports.size() == 1u); // a plain press on a strip is a canvas press
  c.OnMouseDrag(430, 400, 30, 0, IMouseMod(true));
  c.SyncViewFromParams();
  EXPECT_NEAR(c.mFreqAxis.mViewSpanLog, width, 1e-4f);
  EXPECT_NEAR(c.mFreqAxis.FreqAtFraction((430.f - kL) / 690.f), hzUnder, hzUnder * 0.01f);

  // Ctrl-click and double-click reset to the defaults, scale first.
  f.dlg.sent.clear();
  c.OnMouseDown(400, 400, IMouseMod(true, false, false, true));
  ASSERT_EQ(f.dlg.sent.size(), 2u);
  EXPECT_EQ(f.dlg.sent[0], kFScale);
  EXPECT_EQ(f.dlg.sent[1], kFOffset);
  EXPECT_NEAR(value(kValFreqScale), 100.f, 1e-4f);
  EXPECT_NEAR(value(kValFreqOffset), 30.f, 1e-4f);

  // Level strip: wheel zoom keeps the level under the pointer at its height.
  f.Over(110, 200);
  ASSERT_TRUE(c.mOverDbStrip);
  c.SyncViewFromParams();
  const float frac = (kB - 200.f) / (kB - kT);
  const float level = c.mDbAxis.ValueAtFraction(frac);
  c.OnMouseWheel(110, 200, IMouseMod(), 2.f);
  c.SyncViewFromParams();
  EXPECT_NEAR(value(kValDbScale), 65.f, 1e-3f);
  EXPECT_NEAR(c.mDbAxis.ValueAtFraction(frac), level, 0.05f);
  f.dlg.sent.clear();
  c.OnMouseDblClick(110, 200, IMouseMod());
  EXPECT_EQ(f.dlg.sent, (std::vector<int>{kGScale, kGOffset}));

  // EQ strip: dragging inside does nothing; outside, horizontal motion changes the span.
  f.Over(770, 200);
  ASSERT_TRUE(c.mOverEqStrip);
  f.dlg.sent.clear();
  c.OnMouseDrag(772, 200, 2, 0, IMouseMod(true));
  EXPECT_TRUE(f.dlg.sent.empty());
  c.OnMouseDrag(700, 200, 8, 0, IMouseMod(true));
  EXPECT_NEAR(value(kValEqScale), 27.f, 1e-3f);
  EXPECT_TRUE(f.dlg.reports.size() == 1u); // strips report nothing to the band handler
}

TEST(SpectrumControl, BandMenuAnsweredFromAScript)
{
  const CommaLocale german; // the same lines where the host's locale writes a decimal comma
  Fixture<> f;
  SpectrumControl& c = *f.c;
  auto& r = f.dlg.reports;
  f.bands.handles[2] = IRECT(300, 200, 318, 218);
  f.Over(309, 209);
  r.clear();

  struct Case
  {
    int type;
    double freq;
    const char* freqLine;
    bool slopeMenu, invertEnabled;
  } cases[] = {{kBandPeakA, 1000.0, "Freq. : 1000.0 Hz (B 5 +21C)", false, true},
               {kBandPeakD, 100.0, "Freq. : 100.00 Hz (G 2 +35C)", true, true},
               {kBandLowCutA, 99.0, "Freq. : 99.000 Hz (G 2 +18C)", true, false},
               {kBandNotchA, 25000.0, "Freq. : 25000 Hz (--- ---)", true, false},
               {kBandHighShelfA, 440.0, "Freq. : 440.00 Hz (A 4  +0C)", false, true}};
  for (const Case& k : cases)
  {
    f.bands.type[2] = k.type;
    f.bands.freq[2] = k.freq;
    f.script.popupChoices = {{}}; // dismissed
    c.OnMouseDown(309, 209, IMouseMod(false, true));
    const IPopupMenu& m = c.mBandMenu;
    ASSERT_EQ(m.NItems(), 20);
    EXPECT_STREQ(m.GetItemText(0), "Filter 3");
    EXPECT_TRUE(m.IsItemChecked(0));
    EXPECT_STREQ(m.GetItemText(2), (std::string("Type : ") + kBandTypeNames[k.type]).c_str());
    EXPECT_STREQ(m.GetItemText(4), "Slope : 12 dB");
    EXPECT_STREQ(m.GetItemText(5), k.freqLine);
    EXPECT_STREQ(m.GetItemText(6), "Gain : 0.00 dB");
    EXPECT_STREQ(m.GetItemText(7), "Q : 0.700");
    EXPECT_EQ(m.GetItem(11)->GetSubmenu() != nullptr, k.slopeMenu) << k.type;
    EXPECT_EQ(m.GetItem(16)->GetEnabled(), k.invertEnabled) << k.type;
    EXPECT_EQ(m.GetItem(17)->GetEnabled(), k.invertEnabled) << k.type;
    for (int sep : {1, 8, 12, 15, 18})
      EXPECT_TRUE(m.GetItem(sep)->GetIsSeparator());
    EXPECT_TRUE(m.GetItem(9)->GetSubmenu()->IsItemChecked(k.type));
    EXPECT_FALSE(c.mBandMenuOpen); // dismissed
    EXPECT_TRUE(r.empty());
  }

  // Root commands and submenu entries are reported with the right press's modifiers and mDownReport.
  struct Choice
  {
    std::vector<int> path;
    int command, item;
  } choices[] = {{{0}, kBandMenuToggleActive, -1}, {{13}, kBandMenuToggleSolo, -1}, {{14}, kBandMenuReset, -1},
                 {{19}, kBandMenuMoveOut, -1},     {{9, 4}, kBandMenuSetType, 4},   {{10, 0}, kBandMenuSetChannel, 0},
                 {{11, 3}, kBandMenuSetSlope, 3}};
  f.bands.type[2] = kBandPeakD;
  for (const Choice& k : choices)
  {
    r.clear();
    f.script.popupChoices = {k.path};
    c.OnMouseDown(309, 209, IMouseMod(false, true));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].menuCommand, k.command);
    if (k.item >= 0)
    {
      EXPECT_EQ(r[0].menuItem, k.item);
    }
    EXPECT_TRUE(r[0].down);
    EXPECT_TRUE(r[0].mod.R);
    EXPECT_EQ(r[0].hoverBand, 2);
    EXPECT_FALSE(c.mBandMenuOpen);
  }
  r.clear();
  f.script.popupChoices = {{5}}; // an information line cannot be chosen
  c.OnMouseDown(309, 209, IMouseMod(false, true));
  EXPECT_TRUE(r.empty());
  c.OnMouseDown(600, 300, IMouseMod(false, true)); // right press on empty canvas: no menu
  EXPECT_EQ(f.script.popupMenus.size(), 13u);
}

TEST(SpectrumControl, EditorDispatchTellsTheHostOnlyOfTheViewValuesAPressMayChange)
{
  // A press on the canvas edits bands through the report (or nothing): the host hears of no view parameter, so
  // touch automation records none. A press on a strip begins and ends the edit of that strip's values only.
  const struct
  {
    const char* where;
    float x, y;
    std::vector<std::string> informed; // parameters begun at the press and ended at the release, in order
  } kCases[] = {
      {"canvas", 400, 300, {}},
      {"frequency strip", 400, 410, {"110", "109"}},
      {"level strip", 110, 200, {"150", "111"}},
      {"EQ strip", 770, 200, {"115"}},
  };
  for (const auto& k : kCases)
  {
    Fixture<> f;
    f.g.OnMouseOver(k.x, k.y, IMouseMod());
    f.g.OnMouseDown(k.x, k.y, IMouseMod(true));
    f.g.OnMouseUp(k.x, k.y, IMouseMod());
    std::vector<std::string> want;
    for (const std::string& p : k.informed)
      want.push_back("begin:" + p);
    want.push_back("gesture-begin");
    want.push_back("gesture-end");
    for (const std::string& p : k.informed)
      want.push_back("end:" + p);
    EXPECT_EQ(f.dlg.log, want) << k.where;
  }
  Fixture<> f;
  f.g.OnMouseOver(400, 300, IMouseMod());
  f.g.OnMouseDown(400, 300, IMouseMod(true));
  f.g.OnMouseUp(400, 300, IMouseMod());
  EXPECT_EQ(f.dlg.reports.size(), 2u); // press and release
}

TEST(SpectrumControl, DrawingPlacesHandlesAndCurves)
{
  Fixture<IGraphicsOffscreen> f;
  SpectrumControl& c = *f.c;
  f.bands.gain[4] = 6.0;
  f.bands.freq[4] = 1000.0;
  f.bands.binding.mSelectedBand = 4;
  c.mBinding.mSelectedBand = 4;
  f.g.OpenWindow(nullptr);
  f.g.Draw();
  // Handle of band 5 at 1 kHz, +6 dB on the EQ axis; its hit rectangle is 18 x 18 around it.
  const float cx = kL + 690.f * 2.f / std::log10(2400.f);
  const float cy = kB - (6.f + 23.625f) / 40.5f * 336.f;
  const IRECT& h = f.bands.handles[4];
  EXPECT_NEAR(h.MW(), cx, 1e-3f);
  EXPECT_NEAR(h.MH(), cy, 1e-3f);
  EXPECT_FLOAT_EQ(h.W(), 18.f);
  const IColor centre = f.g.GetPixel(static_cast<int>(cx), static_cast<int>(cy));
  const IColor band = BandColor(4);
  EXPECT_NEAR(centre.R, band.R, 30);
  EXPECT_NEAR(centre.G, band.G, 30);
  EXPECT_NEAR(centre.B, band.B, 30);
  // The summed curve (the query answers +6 dB everywhere) runs at +6 dB in the All colour.
  bool found = false;
  for (int y = static_cast<int>(cy) - 3; y <= static_cast<int>(cy) + 3; ++y)
  {
    const IColor p = f.g.GetPixel(250, y);
    found = found || (p.R > 200 && p.G > 140 && p.B < 110);
  }
  EXPECT_TRUE(found);
  // Each response curve starts with a refresh request (frequency -1).
  ASSERT_FALSE(f.responseCalls.empty());
  EXPECT_EQ(std::get<2>(f.responseCalls[0]), -1.f);
  // A bypassed EQ draws no handle: the hit rectangles keep their values and the centre shows no band colour.
  c.mEqBypassed = true;
  f.g.SetAllControlsDirty();
  f.g.Draw();
  const IColor after = f.g.GetPixel(static_cast<int>(cx), static_cast<int>(cy));
  EXPECT_FALSE(std::abs(after.R - band.R) < 30 && std::abs(after.G - band.G) < 30 && std::abs(after.B - band.B) < 30);
}

TEST(SpectrumControl, SpectrogramRowsFollowLevelAndInversion)
{
  Fixture<IGraphicsOffscreen> f;
  SpectrumControl& c = *f.c;
  c.mShowPost = true;
  c.mShowSpectrogram = true;
  c.UpdateAnalyzerChannels();
  f.g.OpenWindow(nullptr);
  SpectrumPacket p;
  p.mSampleRate = 44100.f;
  c.OnMsgFromDelegate(0, sizeof p, &p); // silence
  f.g.Draw();
  const size_t w = 690, h = 336;
  ASSERT_EQ(c.mSpectrogramPixels.size(), w * h * 4);
  const uint8_t* last = c.SpectrogramRow(static_cast<int>(h) - 1);
  ASSERT_NE(last, nullptr);
  for (size_t col = 0; col < w; col += 37)
    EXPECT_EQ(last[4 * col + 3], 0) << col; // silent: transparent
  c.mColorInverted = true;
  c.mColorSet = 1;
  c.OnMsgFromDelegate(0, sizeof p, &p);
  f.g.SetAllControlsDirty();
  f.g.Draw();
  const CSpectrogramColorMaps maps;
  last = c.SpectrogramRow(static_cast<int>(h) - 1);
  for (size_t col = 0; col < w; col += 37)
  {
    EXPECT_EQ(last[4 * col + 3], 255) << col; // inverted silence: opaque, colour of the table's top
    EXPECT_EQ(last[4 * col + 0], maps.Table(1)[511].R);
  }
  // The row drawn before moved up by one.
  EXPECT_EQ(c.SpectrogramRow(static_cast<int>(h) - 2)[3], 0);
  // Without a new frame nothing scrolls.
  f.g.SetAllControlsDirty();
  f.g.Draw();
  EXPECT_EQ(c.SpectrogramRow(static_cast<int>(h) - 2)[3], 0);
  EXPECT_EQ(c.SpectrogramRow(static_cast<int>(h) - 1)[3], 255);
}

TEST(SpectrumControl, LabelDensityFollowsTheFrequencyScale)
{
  struct Case
  {
    double scale;
    size_t labels;
  } cases[] = {{100.0, 10}, {30.0, 16}, {10.0, 28}};
  for (const Case& k : cases)
  {
    Fixture<> f;
    f.dlg.GetParam(kFScale)->Set(k.scale);
    f.c->SetValueFromDelegate(f.dlg.GetParam(kFScale)->GetNormalized(), kValFreqScale);
    f.c->mShowResponse = false;
    f.g.ClearCalls();
    f.g.DrawControl(*f.c);
    size_t freqLabels = 0;
    for (const IDrawCall& call : f.g.CallsNamed("DrawText"))
      if (call.rect.T == kB - 12.f) ++freqLabels;
    EXPECT_EQ(freqLabels, k.labels) << k.scale;
  }
}

TEST(SpectrumControl, CheatSheetKeysAndRanges)
{
  Fixture<> f;
  SpectrumControl& c = *f.c;
  c.mShowResponse = false;
  c.mCheatSheetIdx = 1; // piano keys
  f.g.ClearCalls();
  f.g.DrawControl(c);
  size_t white = 0, black = 0;
  for (const IDrawCall& call : f.g.CallsNamed("FillRect"))
  {
    if (call.rect.T != kT) continue;
    if (call.rect.H() == 15.f) ++white;
    if (call.rect.H() == 10.f) ++black;
  }
  EXPECT_EQ(white, 63u);
  EXPECT_EQ(black, 45u);
  c.mCheatSheetIdx = 5; // "Vocal": six ranges with labels where they fit
  f.g.ClearCalls();
  f.g.DrawControl(c);
  size_t boxes = 0;
  for (const IDrawCall& call : f.g.CallsNamed("FillRect"))
    if (call.rect.T == kT && call.rect.H() == 15.f) ++boxes;
  EXPECT_EQ(boxes, 6u);
  c.mCheatSheetIdx = 0;
  f.g.ClearCalls();
  f.g.DrawControl(c);
  for (const IDrawCall& call : f.g.CallsNamed("FillRect"))
    EXPECT_FALSE(call.rect.T == kT && call.rect.H() == 15.f);
}
TEST(SpectrumControl, BandInfoWhilePressedAndCursorReadout)
{
  Fixture<> f;
  SpectrumControl& c = *f.c;
  c.mShowEqInfo = true;
  f.bands.type[4] = kBandLowCutA;
  f.bands.freq[4] = 1000.0;
  f.bands.q[4] = 1.4; // a low cut with Q 1.4 sits 6.02 dB above the 0 dB line
  f.g.DrawControl(c);
  const IRECT h = f.bands.handles[4];
  const float y0 = kB - 23.625f / 40.5f * 336.f;
  EXPECT_NEAR(h.MH(), y0 - 6.0206f / 40.5f * 336.f, 1e-2f);
  auto texts = [&]
  {
    std::vector<std::string> out;
    for (const IDrawCall& call : f.g.CallsNamed("DrawText"))
      out.push_back(call.text);
    return out;
  };
  auto has = [](const std::vector<std::string>& v, const char* t)
  { return std::find(v.begin(), v.end(), t) != v.end(); };
  f.Over(h.MW(), h.MH());
  c.OnMouseDown(h.MW(), h.MH(), IMouseMod(true));
  f.g.ClearCalls();
  f.g.DrawControl(c);
  auto shown = texts();
  EXPECT_TRUE(has(shown, "F: 1000.0"));
  EXPECT_TRUE(has(shown, "G: -----"));
  EXPECT_TRUE(has(shown, "Q: 1.400"));
  EXPECT_TRUE(has(shown, "B 5")); // the note under the pointer
  c.OnMouseUp(h.MW(), h.MH(), IMouseMod());
  f.g.ClearCalls();
  f.g.DrawControl(c);
  EXPECT_FALSE(has(texts(), "Q: 1.400"));
}
} // namespace

TEST(SpectrumControl, BarStyleDrawsEvenBarsPeakingAtTheTone)
{
  Fixture<> f;
  SpectrumControl& c = *f.c;
  c.mShowResponse = false;
  c.mCurveType = 3;
  c.mBandsPerOctave = 12; // 40 bars
  const int bin = 200;
  FeedPostSine(c, bin);
  f.g.Draw();
  std::vector<IDrawCall> tops;
  for (const IDrawCall& call : f.g.CallsNamed("DrawLine"))
    if (call.args[1] == call.args[3] && SameColour(call.color, c.mCurveColor[2])) tops.push_back(call);
  ASSERT_EQ(tops.size(), 40u);
  const float step = (kR - kL) / 39.f;
  size_t loudest = 0;
  for (size_t i = 0; i < tops.size(); ++i)
  {
    const float centre = (tops[i].args[0] + tops[i].args[2]) * 0.5f;
    EXPECT_NEAR(centre, kL + static_cast<float>(i) * step, 1e-3f) << i;
    EXPECT_NEAR(tops[i].args[2] - tops[i].args[0], step - 1.f, 1e-3f) << i; // 1-pixel gap between bars
    if (tops[i].args[1] < tops[loudest].args[1]) loudest = i;
  }
  // The tone's bar is the highest; bars far from it sit well below it.
  const float toneHz = bin * 44100.f / 4096.f;
  const float pos = c.FreqToX(toneHz, kR - kL) / (kR - kL);
  EXPECT_EQ(loudest, static_cast<size_t>(pos * 39.f));
  EXPECT_LT(tops[loudest].args[1], kB - 50.f);
  EXPECT_GT(tops[3].args[1], tops[loudest].args[1] + 60.f);
  EXPECT_GT(tops[39].args[1], tops[loudest].args[1] + 60.f);
}

TEST(SpectrumControl, StylesDrawWhereTheSpectrumIsAndHeatStripPeaksRed)
{
  const int bin = 200;
  for (int type : {0, 1, 2})
  {
    Fixture<IGraphicsOffscreen> f;
    SpectrumControl& c = *f.c;
    c.mShowResponse = false;
    c.mShowGrid = false;
    c.mCurveType = type;
    c.mSpectrogramMode = 2;
    c.mCurveColor[2] = IColor(255, 255, 0, 255);
    FeedPostSine(c, bin);
    f.g.OpenWindow(nullptr);
    f.g.Draw();
    const float x = kL + c.FreqToX(bin * 44100.f / 4096.f, kR - kL);
    // The curve's top at the tone lies well above its top far from it.
    auto topAt = [&](int x0)
    {
      for (int y = static_cast<int>(kT) + 1; y < static_cast<int>(kB) - 70; ++y)
        for (int dx = -2; dx <= 2; ++dx)
        {
          const IColor p = f.g.GetPixel(x0 + dx, y);
          if (p.R > 150 && p.B > 150 && p.G < 100) return y;
        }
      return static_cast<int>(kB);
    };
    EXPECT_LT(topAt(static_cast<int>(x)), topAt(static_cast<int>(kL) + 40) - 40) << type;
    // Heat map strip: red at the loudest column.
    bool red = false;
    for (int dx = -3; dx <= 3; ++dx)
    {
      const IColor hot = f.g.GetPixel(static_cast<int>(x) + dx, static_cast<int>(kB) - 40);
      red = red || (hot.R > hot.G + 30 && hot.R > hot.B + 30);
    }
    EXPECT_TRUE(red) << type;
  }
}

TEST(SpectrumControl, StripDragsMoveTheViewWithThePointer)
{
  Fixture<> f;
  SpectrumControl& c = *f.c;
  auto value = [&](int valIdx) { return c.GetBoundValue(valIdx); };
  auto fracOfY = [](float y) { return (kB - y) / (kB - kT); };
  c.SyncViewFromParams();

  // Level strip, inside: an upward drag pans; the level under the pointer stays under it and the span is kept.
  f.Over(110, 200);
  ASSERT_TRUE(c.mOverDbStrip);
  const float span = c.mDbAxis.mViewSpan;
  const float level = c.mDbAxis.ValueAtFraction(fracOfY(200));
  c.OnMouseDrag(110, 170, 0, -30, IMouseMod(true));
  c.SyncViewFromParams();
  EXPECT_NEAR(c.mDbAxis.mViewSpan, span, 1e-3f);
  EXPECT_NEAR(c.mDbAxis.ValueAtFraction(fracOfY(170)), level, 0.05f);

  // Outside the level strip (the drag keeps the strip), rightward motion narrows the span around the level
  // under the pointer.
  const float anchor = c.mDbAxis.ValueAtFraction(fracOfY(170));
  c.OnMouseDrag(300, 170, 10, 0, IMouseMod(true));
  c.SyncViewFromParams();
  EXPECT_NEAR(value(kValDbScale), 73.f - 7.3f, 1e-3f);
  EXPECT_LT(c.mDbAxis.mViewSpan, span);
  EXPECT_NEAR(c.mDbAxis.ValueAtFraction(fracOfY(170)), anchor, 0.05f);

  // Frequency strip, outside: downward motion widens the view; horizontal motion beyond the zoom step pans
  // twice as fast as the pointer.
  c.SetBoundValueClamped(50.f, kValFreqScale);
  c.SyncViewFromParams();
  f.Over(400, 400);
  ASSERT_TRUE(c.mOverFreqStrip);
  const float width = c.mFreqAxis.mViewSpanLog;
  c.OnMouseDrag(400, 380, 0, 10, IMouseMod(true));
  c.SyncViewFromParams();
  EXPECT_NEAR(value(kValFreqScale), 55.f, 1e-3f);
  EXPECT_GT(c.mFreqAxis.mViewSpanLog, width);
  const float minLog = c.mFreqAxis.mViewMinLog, wideWidth = c.mFreqAxis.mViewSpanLog;
  c.OnMouseDrag(420, 380, 20, 0, IMouseMod(true));
  c.SyncViewFromParams();
  EXPECT_NEAR(value(kValFreqScale), 55.f, 1e-3f);
  EXPECT_NEAR(c.mFreqAxis.mViewMinLog, minLog - 2.f * 20.f / 690.f * wideWidth, 1e-3f);
  EXPECT_TRUE(f.dlg.reports.empty()); // strip drags report nothing to the band handler
}

TEST(SpectrumControl, HandleHitTestStaysWithinTwelveBandsAndWaitsForTheMenu)
{
  Fixture<> f;
  SpectrumControl& c = *f.c;
  auto& r = f.dlg.reports;
  // Rectangles on the heap, so that reading past the twelfth is caught by the address sanitiser.
  std::vector<IRECT> rects(kSpectrumMaxBands);
  rects[11] = IRECT(300, 200, 318, 218);
  c.mBinding.mHandleRects = rects.data();
  c.mBinding.mBandCount = 40; // a record claiming more bands than the arrays hold

  f.Over(309, 209);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].hoverBand, 11);

  // While the band menu is open, hovering does not hit-test; the release ends that.
  c.mBandMenuOpen = true;
  f.Over(500, 300);
  EXPECT_EQ(r.size(), 1u);
  EXPECT_EQ(c.mBinding.mHoverBand, 11);
  c.OnMouseUp(500, 300, IMouseMod());
  EXPECT_FALSE(c.mBandMenuOpen);
  r.clear();
  f.Over(500, 300);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].hover);
  EXPECT_EQ(r[0].hoverBand, -1);
}
