// The editor layout: control places at the base size and after resizing, the compact and large views, controls
// following parameter values, menus answered from a script, and a rendered picture of the whole editor.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CommaLocale.h"
#include "editor/BitmapControlsQZ.h"
#include "editor/ControlSync.h"
#include "editor/EditorLayout.h"
#include "editor/MenusQZ.h"
#include "editor/VectorControlsQZ.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/IGraphicsCairo.h"
#include "platform/igraphics/IGraphicsFactory.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"
#include "tests/editor/ActionRecordingPlug.h"

namespace
{
using RecordingPlug = ActionRecordingPlug;

struct EditorFixture : ::testing::Test
{
  void SetUp() override
  {
    plug = std::make_unique<RecordingPlug>();
    ui = plug->OpenUI();
    ASSERT_NE(ui, nullptr);
    ui->SetScript(&script);
    plug->actions.clear(); // the corner resizer reports the editor's first scale
  }
  void TearDown() override
  {
    if (plug && plug->GetUI()) plug->CloseUI();
  }
  KorlinEditorState& St() { return *plug->mEditorState; }
  IControl* Ctrl(int idx) { return ui->GetControl(idx); }
  IControl* Slot(int slot) { return Ctrl(St().mCtrlIdx[static_cast<size_t>(slot)]); }
  IControl* Band(int band, int k) { return Slot(kCtrlIdxBand + kNumBandCtrls * band + k); }
  void Click(float x, float y, const IMouseMod& mod = IMouseMod(true))
  {
    ui->OnMouseDown(x, y, mod);
    ui->OnMouseUp(x, y, IMouseMod());
  }
  // Sets a parameter as the host would and lets the editor know.
  void HostSet(int paramIdx, double plain)
  {
    plug->GetParam(paramIdx)->Set(plain);
    plug->OnParamChange(paramIdx, kHost, -1);
    plug->SendParameterValueFromDelegate(paramIdx, plug->GetParam(paramIdx)->GetNormalized(), true);
  }
  // Resizes the editor; it lays itself out again for the new size.
  void Resize(int w, int h) { ui->Resize(w, h, ui->GetDrawScale()); }

  std::unique_ptr<RecordingPlug> plug;
  IGraphics* ui = nullptr;
  IDialogScript script;
};

void ExpectRect(const IControl* c, float l, float t, float r, float b)
{
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->GetRECT().L, l);
  EXPECT_FLOAT_EQ(c->GetRECT().T, t);
  EXPECT_FLOAT_EQ(c->GetRECT().R, r);
  EXPECT_FLOAT_EQ(c->GetRECT().B, b);
}

TEST_F(EditorFixture, FirstBuildFillsTagsAndEverySlot)
{
  EXPECT_TRUE(plug->mEditorBuilt);
  EXPECT_NE(dynamic_cast<IBInfoMenuQZ*>(ui->GetControlWithTag(kCtrlTagPluginMenu)), nullptr);
  EXPECT_NE(dynamic_cast<IBPresetMenuQZ*>(ui->GetControlWithTag(kCtrlTagPresetMenu)), nullptr);
  EXPECT_NE(dynamic_cast<IBOptionMenuQZ*>(ui->GetControlWithTag(kCtrlTagOptionMenu)), nullptr);
  EXPECT_NE(ui->GetControlWithTag(kCtrlTagSpectrum), nullptr);
  ExpectRect(ui->GetControlWithTag(kCtrlTagSpectrum), 92, 84, 790, 428);
  for (int s = 0; s < kNumCtrlIdx; ++s)
  {
    if (s == kOptItemLoadRef || s == kOptItemSaveRef) continue;
    EXPECT_NE(Slot(s), nullptr) << "slot " << s;
  }
  // Item positions count the separators.
  EXPECT_EQ(St().mCtrlIdx[kOptItemLoadRef], 18);
  EXPECT_EQ(St().mCtrlIdx[kOptItemSaveRef], 19);
  for (int b = 0; b < kNumBands; ++b)
    EXPECT_EQ(St().mCtrlIdx[static_cast<size_t>(b)], St().mCtrlIdx[static_cast<size_t>(kCtrlIdxBand + 9 * b)]);

  // Every host parameter is bound to at least one control; 136 to two hidden ones, 150 to a hidden one and a knob.
  for (int p = 0; p < kNumParams; ++p)
  {
    int n = 0;
    ui->ForControlWithParam(p, [&](IControl&) { ++n; });
    EXPECT_GE(n, 1) << "parameter " << p;
  }
  int n136 = 0, n150 = 0;
  ui->ForControlWithParam(kFrequencyTracking, [&](IControl&) { ++n136; });
  ui->ForControlWithParam(
      kGOffset, [&](IControl& c)
      { n150 += dynamic_cast<IVParameterControlHiddenQZ*>(&c) || dynamic_cast<IBKnobMultiControlQZ*>(&c); });
  EXPECT_GE(n136, 2);
  EXPECT_EQ(n150, 2);
}

TEST_F(EditorFixture, PlacesAtTheBaseSize)
{
  // Band 11: frame, on/off, solo, selectors and boxes.
  ExpectRect(Band(11, kBandCtrlFrame), 765, 452, 765 + 64, 452 + 176);
  EXPECT_FLOAT_EQ(Band(11, kBandCtrlOnOff)->GetRECT().L, 768);
  EXPECT_FLOAT_EQ(Band(11, kBandCtrlOnOff)->GetRECT().T, 458);
  EXPECT_FLOAT_EQ(Band(11, kBandCtrlSolo)->GetRECT().L, 807);
  for (int k : {kBandCtrlType, kBandCtrlChannel, kBandCtrlSlope})
    EXPECT_FLOAT_EQ(Band(11, k)->GetRECT().L, 766);
  ExpectRect(Band(11, kBandCtrlGain), 767, 577, 827, 599);
  auto* onOff = dynamic_cast<IBSwitchControlTextOVQZ*>(Band(11, kBandCtrlOnOff));
  ASSERT_NE(onOff, nullptr);
  EXPECT_EQ(onOff->mOverlayText, "12");

  ExpectRect(Ctrl(St().mCtrlIdxPanel[3]), 88, 80, 794, 434);
  ExpectRect(Slot(kCtrlIdxMeterL), 800, 145, 830, 360);
  ExpectRect(Slot(kCtrlIdxMeterL + 2), 800, 363, 830, 375);
  ExpectRect(Ctrl(St().mCtrlIdxUndo), 291, 6, 315, 30);
  EXPECT_EQ(std::string(Band(0, kBandCtrlGain)->GetTooltip()), "Filter gain (-/+48dB)");
  EXPECT_EQ(SpectrumBounds(0, 872, 632).B, 428.f);
}

TEST_F(EditorFixture, ResizingMovesRecordedControlsAndComesBackExactly)
{
  std::vector<IRECT> base;
  for (int i = 0; i < ui->NControls(); ++i)
    base.push_back(Ctrl(i)->GetRECT());
  const int count = ui->NControls();

  Resize(1200, 800);
  EXPECT_EQ(ui->NControls(), count);                                      // a later call adds nothing
  EXPECT_FLOAT_EQ(Ctrl(St().mCtrlIdxShowCurve[0][0])->GetRECT().L, 1037); // (yes, yes) at (709, 435)
  EXPECT_FLOAT_EQ(Ctrl(St().mCtrlIdxShowCurve[0][0])->GetRECT().T, 603);
  EXPECT_FLOAT_EQ(Slot(kCtrlIdxBandFrame)->GetRECT().L, 61); // (no, yes) at (61, 452)
  EXPECT_FLOAT_EQ(Slot(kCtrlIdxBandFrame)->GetRECT().T, 620);
  EXPECT_FLOAT_EQ(Slot(kCtrlIdxMeterL)->GetRECT().L, 1128); // (yes, no) at (800, 145)
  EXPECT_FLOAT_EQ(Slot(kCtrlIdxMeterL)->GetRECT().T, 145);
  ExpectRect(Ctrl(St().mCtrlIdxPanel[3]), 88, 80, 1122, 602);
  ExpectRect(Ctrl(St().mCtrlIdxUndo), 291, 6, 315, 30); // no record
  const IRECT spectrum = SpectrumBounds(0, 1200, 800);
  EXPECT_FLOAT_EQ(spectrum.R, 1118);
  EXPECT_FLOAT_EQ(spectrum.B, 596);
  EXPECT_FLOAT_EQ(SpectrumBounds(1, 1200, 800).B, 772);
  ExpectRect(ui->GetControlWithTag(kCtrlTagSpectrum), 92, 84, 1118, 596);
  HostSet(kLargeScope, 1);
  ExpectRect(ui->GetControlWithTag(kCtrlTagSpectrum), 92, 84, 1118, 772);
  HostSet(kLargeScope, 0);

  Resize(872, 632);
  for (int i = 0; i < count; ++i)
  {
    const IRECT r = Ctrl(i)->GetRECT();
    EXPECT_TRUE(r.L == base[i].L && r.T == base[i].T && r.R == base[i].R && r.B == base[i].B) << "control " << i;
  }
}

TEST_F(EditorFixture, ViewStateFollowsParameters)
{
  ASSERT_EQ(plug->mSelectedBand, 6);
  EXPECT_EQ(Slot(kCtrlIdxBandFrame + 6)->GetValue(), 1.0);
  EXPECT_EQ(Slot(kCtrlIdxBandFrame + 5)->GetValue(), 0.0);

  HostSet(kLargeScope, 1);
  EXPECT_TRUE(Band(3, kBandCtrlGain)->IsHidden());
  EXPECT_TRUE(Ctrl(St().mCtrlIdxShowCurve[0][2])->IsHidden());
  EXPECT_FALSE(Ctrl(St().mCtrlIdxShowCurve[1][2])->IsHidden());
  EXPECT_TRUE(Ctrl(St().mCtrlIdxPanel[3])->IsHidden());
  EXPECT_FALSE(Ctrl(St().mCtrlIdxPanel[4])->IsHidden());

  HostSet(kCurrentFilterNr, 2);
  HostSet(kLargeScope, 0);
  EXPECT_FALSE(Band(3, kBandCtrlGain)->IsHidden());
  EXPECT_FALSE(Ctrl(St().mCtrlIdxShowCurve[0][2])->IsHidden());
  EXPECT_TRUE(Ctrl(St().mCtrlIdxShowCurve[1][2])->IsHidden());
  EXPECT_EQ(Slot(kCtrlIdxBandFrame + 2)->GetValue(), 1.0);
  EXPECT_EQ(Slot(kCtrlIdxBandFrame + 6)->GetValue(), 0.0);

  HostSet(kMainMeterChannelMode, 5);
  for (int s : {0, 1, 2})
  {
    EXPECT_TRUE(Slot(kCtrlIdxMeterL + s)->IsDisabled());
    EXPECT_TRUE(Slot(kCtrlIdxMeterR + s)->IsDisabled());
  }
  EXPECT_FALSE(Slot(kCtrlIdxMeterL + 3)->IsDisabled());
  ui->ForControlWithParam(kMainMeterMode, [](IControl& c) { EXPECT_TRUE(c.IsDisabled()); });
  HostSet(kMainMeterChannelMode, 1);
  EXPECT_FALSE(Slot(kCtrlIdxMeterL)->IsDisabled());
}

TEST_F(EditorFixture, ControlsFollowParameterValues)
{
  HostSet(BandParamIdx(3, kFilter_Gain), 12.0);
  HostSet(BandParamIdx(3, kFilter_Active), 1.0);
  HostSet(kShowCurveMid, 1.0);
  const IParam* gain = plug->GetParam(BandParamIdx(3, kFilter_Gain));
  EXPECT_DOUBLE_EQ(Band(3, kBandCtrlGain)->GetValue(), gain->ToNormalized(12.0));
  EXPECT_EQ(Band(3, kBandCtrlOnOff)->GetValue(), 1.0);
  // Both rows of curve switches share the parameter.
  EXPECT_EQ(Ctrl(St().mCtrlIdxShowCurve[0][3])->GetValue(), 1.0);
  EXPECT_EQ(Ctrl(St().mCtrlIdxShowCurve[1][3])->GetValue(), 1.0);

  // A click on a twin changes the parameter and the other twin.
  const IRECT r = Ctrl(St().mCtrlIdxShowCurve[0][3])->GetRECT();
  Click(r.MW(), r.MH());
  EXPECT_EQ(plug->GetParam(kShowCurveMid)->Int(), 0);
  EXPECT_EQ(Ctrl(St().mCtrlIdxShowCurve[1][3])->GetValue(), 0.0);
}

TEST_F(EditorFixture, BandTypeDecidesWhichBoxesAreEnabled)
{
  const struct
  {
    int type;
    bool slopeOff, gainOff, qOff;
  } kCases[] = {{kBandPeakA, true, false, false}, {kBandLowCutA, false, true, false}, {6, true, false, true},
                {9, false, false, false},         {12, false, false, true},           {15, false, true, false}};
  for (const auto& c : kCases)
  {
    HostSet(BandParamIdx(4, kFilter_Type), c.type);
    EXPECT_EQ(Band(4, kBandCtrlSlope)->IsDisabled(), c.slopeOff) << c.type;
    EXPECT_EQ(Band(4, kBandCtrlGain)->IsDisabled(), c.gainOff) << c.type;
    EXPECT_EQ(Band(4, kBandCtrlQ)->IsDisabled(), c.qOff) << c.type;
  }
}

TEST_F(EditorFixture, MeterControlsShowTheReadings)
{
  EXPECT_DOUBLE_EQ(MeterControlValue(0.0), 0.0);
  EXPECT_DOUBLE_EQ(MeterControlValue(1.0), 60.0 / 72.0);
  EXPECT_DOUBLE_EQ(MeterControlValue(100.0), 1.0);
  EXPECT_NEAR(MeterControlValue(0.1), 40.0 / 72.0, 1e-12);
  UpdateMeterControls(*plug); // silent meters
  EXPECT_EQ(Slot(kCtrlIdxMeterL)->GetValue(), 0.0);
  EXPECT_STREQ(dynamic_cast<ITextControl*>(Slot(kCtrlIdxMeterR + 2))->GetStr(), "-inf");
}

TEST_F(EditorFixture, TheMeterBarUncoversItsImageInPlaceUpToAWholePixel)
{
  auto* cairo = dynamic_cast<IGraphicsCairo*>(ui);
  ASSERT_NE(cairo, nullptr);
  IControl* bar = Slot(kCtrlIdxMeterL);
  // The peak line (at the bottom for no peak) and the peak LED lie over the bar: only the rows between them count.
  Slot(kCtrlIdxMeterL + 1)->SetValue(0.0);
  for (float scale : {1.f, 1.5f, 2.f})
  {
    ui->Resize(ui->Width(), ui->Height(), scale);
    const IRECT r = bar->GetRECT();
    const int x0 = static_cast<int>(std::ceil(r.L * scale)), x1 = static_cast<int>(r.R * scale);
    const int y0 = static_cast<int>(std::ceil(185.f * scale)), y1 = static_cast<int>(r.B * scale) - 4;
    auto picture = [&](double v)
    {
      bar->SetValue(v);
      ui->SetAllControlsDirty();
      ui->Draw();
      std::vector<IColor> px;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          px.push_back(cairo->GetPixel(x, y));
      return px;
    };
    const std::vector<IColor> full = picture(1.0), empty = picture(0.0);
    ASSERT_NE(full, empty) << scale;
    for (double v : {0.137, 0.5, 0.61803})
    {
      const std::vector<IColor> part = picture(v);
      // The bar shows the full image's own pixels from its top down, the background above it; the top lies on the
      // device pixel row nearest the level. (Where the image falls between device pixels, the library's
      // resampling may round a level apart with another clip; a shifted or cut-through image differs by far more.)
      const int top = static_cast<int>(std::round((r.T + (1.0 - v) * r.H()) * scale));
      auto near = [](const IColor& a, const IColor& b)
      {
        return std::abs(a.A - b.A) <= 1 && std::abs(a.R - b.R) <= 1 && std::abs(a.G - b.G) <= 1 &&
               std::abs(a.B - b.B) <= 1;
      };
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
          const auto i = static_cast<size_t>((y - y0) * (x1 - x0) + (x - x0));
          ASSERT_TRUE(near(part[i], y >= top ? full[i] : empty[i]))
              << "scale " << scale << ", level " << v << ", row " << y;
        }
    }
  }
}

TEST(FrequencyBox, DecimalsFollowTheRoundedFrequency)
{
  const CommaLocale german; // the same texts where the host's locale writes a decimal comma
  const struct
  {
    double hz;
    const char* text;
  } kCases[] = {{50.0, "50.000"},    {500.0, "500.00"},    {5000.0, "5000.0"}, {15000.0, "15000"},
                {99.9996, "100.00"}, {9999.97, "10000.0"}, {10000.0, "10000"}};
  for (const auto& c : kCases)
    EXPECT_EQ(IVParameterControlHzQZ::FormatHz(c.hz), c.text) << c.hz;
}

TEST_F(EditorFixture, ClickControlsSendTheirActions)
{
  const IRECT undo = Ctrl(St().mCtrlIdxUndo)->GetRECT();
  Click(undo.MW(), undo.MH());
  const IRECT redo = Ctrl(St().mCtrlIdxRedo)->GetRECT();
  Click(redo.MW(), redo.MH());
  Click(815, 250); // left meter's reset area
  Click(850, 250); // right meter's
  EXPECT_EQ(plug->actions, (std::vector<int>{kUndoAction, kRedoAction, kResetMeter1Action, kResetMeter2Action}));
}

TEST_F(EditorFixture, OptionMenuAnswersFromAScript)
{
  auto* option = dynamic_cast<IBOptionMenuQZ*>(ui->GetControlWithTag(kCtrlTagOptionMenu));
  ASSERT_NE(option, nullptr);
  const IRECT r = option->GetRECT();
  ASSERT_EQ(plug->GetParam(kShowMax)->Int(), 0);

  script.popupChoices.push_back({3}); // "Show Max"
  Click(r.MW(), r.MH());
  EXPECT_EQ(plug->GetParam(kShowMax)->Int(), 1);
  EXPECT_EQ(std::string(option->GetMenu().GetItemText(3)), plug->GetParam(kShowMax)->GetName());
  script.popupChoices.push_back({3});
  Click(r.MW(), r.MH());
  EXPECT_TRUE(option->GetMenu().IsItemChecked(3));
  EXPECT_EQ(plug->GetParam(kShowMax)->Int(), 0);

  // A value submenu: the current entry is checked; choosing another sets the parameter.
  const int curve = plug->GetParam(kSpectrumCurveType)->Int();
  const int other = curve == 0 ? 1 : 0;
  script.popupChoices.push_back({4, other});
  Click(r.MW(), r.MH());
  EXPECT_EQ(plug->GetParam(kSpectrumCurveType)->Int(), other);

  // Load reference: a dialog in the data folder filtered to ref, wav and aiff; the action follows a cancel too.
  script.files.push_back("");
  script.popupChoices.push_back({18});
  Click(r.MW(), r.MH());
  ASSERT_EQ(script.fileRequests.size(), 1u);
  EXPECT_EQ(script.fileRequests[0].extensions, "ref wav aiff");
  EXPECT_EQ(script.fileRequests[0].action, EFileAction::Open);

  script.files.push_back("/tmp/x.ref");
  script.popupChoices.push_back({19});
  Click(r.MW(), r.MH());
  EXPECT_EQ(option->GetItemFileName(19), "/tmp/x.ref");
  EXPECT_EQ(script.fileRequests.back().action, EFileAction::Save);

  script.popupChoices.push_back({24}); // "Reset Analyzer View"
  Click(r.MW(), r.MH());
  script.popupChoices.push_back({}); // dismissed
  Click(r.MW(), r.MH());
  EXPECT_EQ(plug->actions, (std::vector<int>{kLoadReferenceAction, kSaveReferenceAction, kResetAnalyzerViewAction}));
}

TEST_F(EditorFixture, PluginAndPresetMenusAnswerFromAScript)
{
  const IRECT info = ui->GetControlWithTag(kCtrlTagPluginMenu)->GetRECT();
  const int tooltips = plug->GetParam(kToggleTooltips)->Int();
  plug->mMakerWebHost.Set("https://mirror.example"); // as the settings file may name it
  script.popupChoices.push_back({2});  // "About ..."
  script.popupChoices.push_back({10}); // "Tooltips"
  script.popupChoices.push_back({0});  // the title item: nothing
  script.popupChoices.push_back({12}); // "Reset GUI size"
  script.popupChoices.push_back({5});  // "Changelog ..."
  for (int i = 0; i < 5; ++i)
    Click(info.MW(), info.MH());
  EXPECT_EQ(plug->GetParam(kToggleTooltips)->Int(), tooltips == 1 ? 0 : 1);
  EXPECT_EQ(ui->TooltipsEnabled(), tooltips != 1);
  ASSERT_EQ(script.urls.size(), 1u);
  EXPECT_EQ(script.urls[0], "https://mirror.example/products/korlin#Changelog");

  script.popupChoices.push_back({2}); // "Load preset ...": the user presets are rescanned first
  Click(400, 18);
  EXPECT_EQ(plug->actions,
            (std::vector<int>{kAboutAction, kResetGUISizeAction, kRescanUserPresetsAction, kLoadPresetAction}));
}

uint32_t Pixel(cairo_surface_t* s, int x, int y)
{
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFFu;
}

TEST(EditorRender, WholeEditorToPng)
{
  RecordingPlug plug;
  const std::string path = std::string(KORLIN_BINARY_DIR) + "/editor_layout_test.png";
  ASSERT_TRUE(RenderEditorToPNG(plug, path));
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(s), 872);
  ASSERT_EQ(cairo_image_surface_get_height(s), 632);
  cairo_surface_flush(s);
  // The display frame's margin around the display, the red panel between the frame and the right overlay.
  EXPECT_EQ(Pixel(s, 90, 300), 0x191A1Du);
  EXPECT_EQ(Pixel(s, 795, 300), 0x941C12u);
  // The side and top overlays cover the panel where no control stands.
  for (const auto& [x, y] : {std::pair{5, 400}, std::pair{868, 300}, std::pair{110, 70}})
    EXPECT_NE(Pixel(s, x, y), 0x941C12u) << x << ", " << y;
  cairo_surface_destroy(s);
  std::remove(path.c_str());
}
} // namespace
