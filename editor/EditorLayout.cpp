/*
 * Builds the editor's controls once, then keeps them laid out and in step with the view
 * parameters. BuildEditor places every control at base-size coordinates through a Builder. The
 * Builder stores each control's index in KorlinEditorState and, for most controls, a re-position
 * record. RePosControls replays those records against the current editor size, so edges anchored
 * to the right or bottom follow a resize. LayoutEditor is the entry point: on the first call it
 * builds, and on later calls it only moves the spectrum and re-applies the records.
 */
#include "editor/EditorLayout.h"

#include <algorithm>
#include <string>

#include "editor/BitmapControlsQZ.h"
#include "editor/ControlSync.h"
#include "editor/MenusQZ.h"
#include "editor/SpectrumAttach.h"
#include "editor/SpectrumSync.h"
#include "editor/VectorControlsQZ.h"
#include "platform/igraphics/IGraphics.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"

// --- Re-position records -----------------------------------------------------------------------------------------

void IExtGuiRePosHelper::AddRePosRect(int controlIdx, const IRECT& bounds, bool left, bool top, bool right, bool bottom)
{
  // A rect record keeps the whole base-size rectangle; each flag later measures that edge from the
  // right or bottom instead of from the left or top, so the control can stretch.
  RePosRecord r;
  r.mControlIdx = controlIdx;
  r.mIsRect = true;
  r.mRect = bounds;
  r.mLeftFromRight = left;
  r.mTopFromBottom = top;
  r.mRightFromRight = right;
  r.mBottomFromBottom = bottom;
  mRePosRecords.push_back(r);
}

void IExtGuiRePosHelper::AddRePosPoint(int controlIdx, const IRECT& bounds, bool x, bool y)
{
  // A point record keeps only the base-size top-left corner. The size comes from the control when
  // it is moved, so a point control moves but never changes size.
  RePosRecord r;
  r.mControlIdx = controlIdx;
  r.mX = bounds.L;
  r.mY = bounds.T;
  r.mXFromRight = x;
  r.mYFromBottom = y;
  mRePosRecords.push_back(r);
}

IRECT IExtGuiRePosHelper::RePosBounds(const RePosRecord& rec, const IRECT& current, float w, float h)
{
  // An anchored edge keeps its base-size distance from the far side. A right edge r becomes w -
  // (bw - r), so an editor 100 pixels wider than the base moves that edge 100 pixels right.
  // Unanchored edges keep their base coordinates.
  constexpr float bw = static_cast<float>(kBaseEditorWidth), bh = static_cast<float>(kBaseEditorHeight);
  if (rec.mIsRect)
  {
    IRECT r = rec.mRect;
    if (rec.mBottomFromBottom) r.B = h - (bh - r.B);
    if (rec.mRightFromRight) r.R = w - (bw - r.R);
    if (rec.mTopFromBottom) r.T = h - (bh - r.T);
    if (rec.mLeftFromRight) r.L = w - (bw - r.L);
    return r;
  }
  // The point form applies the same rule to the corner alone and keeps the control's current width
  // and height.
  const float x = rec.mXFromRight ? w - (bw - rec.mX) : rec.mX;
  const float y = rec.mYFromBottom ? h - (bh - rec.mY) : rec.mY;
  return IRECT(x, y, x + current.W(), y + current.H());
}

IRECT SpectrumBounds(int largeScope, int w, int h)
{
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // The spectrum starts at (92, 84). Its right edge stays 82 pixels inside the editor's right edge
  // (174 - 92). Its bottom sits 204 pixels above the editor's bottom when largeScope is 0 (288 -
  // 84) and 28 pixels above for any other value (112 - 84). An editor 900 wide gives a right edge
  // of 818.
  return IRECT(92.f, 84.f, fw - 174.f + 92.f, fh - (largeScope == 0 ? 288.f : 112.f) + 84.f);
}

// The size the open editor has now, in scale-1 pixels: what the layout must fill. The size mirrors follow it only
// once the plug-in has handled the resize, which may come later (or never, for a size no parameter records).
static void LaidOutSize(Korlin4& plug, const IGraphics* ui, int& w, int& h)
{
  // Without an open editor, the stored size mirrors are used.
  w = ui ? ui->Width() : plug.mGUIWidth.load();
  h = ui ? ui->Height() : plug.mGUIHeight.load();
}

static KorlinEditorState& EditorState(Korlin4& plug)
{
  // Created on first use; BuildEditor later resets its contents in place, so a shared_ptr held
  // elsewhere keeps pointing at the live state.
  if (!plug.mEditorState) plug.mEditorState = std::make_shared<KorlinEditorState>();
  return *plug.mEditorState;
}

void RePosControls(Korlin4& plug)
{
  IGraphics* ui = plug.GetUI();
  // Without a state there are no records, so there is nothing to move.
  if (!ui || !plug.mEditorState) return;
  int width = 0, height = 0;
  LaidOutSize(plug, ui, width, height);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  for (const RePosRecord& rec : plug.mEditorState->mRePosRecords)
  {
    IControl* c = ui->GetControl(rec.mControlIdx);
    if (!c) continue; // a record always names a built control; guarded anyway
    const IRECT r = IExtGuiRePosHelper::RePosBounds(rec, c->GetRECT(), w, h);
    // Rect records set both the target and the draw rectangle, so the control may change size;
    // point records only move it.
    if (rec.mIsRect)
      c->SetTargetAndDrawRECTs(r);
    else
      c->SetPosition(r.L, r.T);
  }
}

IControl* GetCtrlAtIdx(Korlin4& plug, int ctrlIdx)
{
  IGraphics* ui = plug.GetUI();
  // A UI can exist before BuildEditor finishes. Both mEditorBuilt and a non-empty control list
  // must hold before an index is looked up.
  if (!ui || !plug.mEditorBuilt || ui->NControls() == 0) return nullptr;
  return ui->GetControl(ctrlIdx);
}

static void HideIdx(Korlin4& plug, int idx, bool hide)
{
  // Slots that resolve to no control are skipped.
  if (IControl* c = GetCtrlAtIdx(plug, idx)) c->Hide(hide);
}

void UpdateSelectedBandFrame(Korlin4& plug)
{
  if (!plug.mEditorState) return;
  const KorlinEditorState& st = *plug.mEditorState;
  // Set in the large view too, where the strips are hidden, so that they come back right.
  for (int b = 0; b < kNumBands; ++b)
    SetControlValueIfChanged(plug, st.mCtrlIdx[static_cast<size_t>(kCtrlIdxBandFrame + b)],
                             b == plug.mSelectedBand ? 1.0 : 0.0);
}

void UpdateGuiViewState(Korlin4& plug)
{
  IGraphics* ui = plug.GetUI();
  // The same conditions as GetCtrlAtIdx, plus the state that holds the stored indices.
  if (!ui || !plug.mEditorBuilt || ui->NControls() == 0 || !plug.mEditorState) return;
  KorlinEditorState& st = *plug.mEditorState;
  const int tooltips = plug.mToggleTooltips;
  const int largeScope = plug.mLargeScope;
  const int meterChannels = plug.mMainMeterChannelMode;
  // Tooltips are shown only while the tooltip parameter is above 0.
  ui->EnableTooltips(tooltips > 0);

  // Only largeScope values 0 and 1 change which groups are shown; any other value leaves the
  // layout as it is, while tooltips and meters below are still updated.
  if (largeScope == 0 || largeScope == 1)
  {
    const bool large = largeScope == 1;
    // Panels 0, 1 and 3 belong to the compact view. Panels 2 and 4 are the taller background and
    // scope frame of the large view.
    for (int i : {0, 1, 3})
      HideIdx(plug, st.mCtrlIdxPanel[i], large);
    for (int i : {2, 4})
      HideIdx(plug, st.mCtrlIdxPanel[i], !large);
    HideIdx(plug, st.mCtrlIdx[kCtrlIdxCurveOvl], large);
    HideIdx(plug, st.mCtrlIdx[kCtrlIdxBottomOvl], large);
    HideIdx(plug, st.mCtrlIdx[kCtrlIdxCurveOvlLarge], !large);
    // Every band-strip control, kNumBandCtrls per band, is hidden in the large view.
    for (int s = kCtrlIdxBand; s < kCtrlIdxBand + kNumBandCtrls * kNumBands; ++s)
      HideIdx(plug, st.mCtrlIdx[s], large);
    // Row 0 of the curve switches sits below the compact scope and row 1 below the large one; both
    // rows drive the same five parameters.
    for (int k = 0; k < 5; ++k)
    {
      HideIdx(plug, st.mCtrlIdxShowCurve[0][k], large);
      HideIdx(plug, st.mCtrlIdxShowCurve[1][k], !large);
    }
    int w = 0, h = 0;
    LaidOutSize(plug, ui, w, h);
    // The spectrum is resized here as well because the two views give it different bottoms.
    if (IControl* spectrum = ui->GetControlWithTag(kCtrlTagSpectrum))
      spectrum->SetTargetAndDrawRECTs(SpectrumBounds(largeScope, w, h));
    UpdateSelectedBandFrame(plug);
  }

  // Meter channel mode 5 turns the meters off. The bar, peak line and readout of each side are
  // disabled rather than hidden, and so is the meter-mode selector; the peak LEDs are left as they
  // are.
  const bool metersOff = meterChannels == 5;
  for (int s : {0, 1, 2})
  {
    if (IControl* c = GetCtrlAtIdx(plug, st.mCtrlIdx[kCtrlIdxMeterL + s])) c->SetDisabled(metersOff);
    if (IControl* c = GetCtrlAtIdx(plug, st.mCtrlIdx[kCtrlIdxMeterR + s])) c->SetDisabled(metersOff);
  }
  ui->DisableControl(kMainMeterMode, metersOff);
}

// --- The first build -----------------------------------------------------------------------------------------

namespace
{
// Wraps the attach calls so that each returns the new control's index. That index is what the
// state arrays and re-position records store.
struct Builder
{
  Korlin4& plug;
  IGraphics& g;
  KorlinEditorState& st;

  int Attach(IControl* c, int tag = kNoTag)
  {
    g.AttachControl(c, tag);
    // The new control's index is the count minus one, because AttachControl appends at the end of
    // the list.
    return g.NControls() - 1;
  }
  int AttachPoint(IControl* c, bool x, bool y, const char* tooltip = nullptr, int tag = kNoTag)
  {
    const int idx = Attach(c, tag);
    // The record takes the control's bounds right after construction, that is, at base size.
    st.AddRePosPoint(idx, c->GetRECT(), x, y);
    if (tooltip) c->SetTooltip(tooltip);
    return idx;
  }
  int AttachRect(IControl* c, bool l, bool t, bool r, bool b)
  {
    const int idx = Attach(c);
    st.AddRePosRect(idx, c->GetRECT(), l, t, r, b);
    return idx;
  }
  // n is the number of frames in the bitmap strip.
  IBitmap Bmp(const char* name, int n = 1) { return g.LoadBitmap(name, n); }
};

const IText kTextA(14.f, IColor(255, 0, 0, 0), "Verdana Bold");
const IText kTextB(14.f, IColor(255, 197, 198, 199), "Verdana Bold");
const IText kTextC(14.f, IColor(255, 195, 185, 114), "Verdana Bold");
const IText kTextD(12.f, IColor(255, 255, 255, 255), "Verdana Bold");
const IText kTextE(14.f, IColor(255, 255, 255, 255), "Verdana Bold");
const IText kTextF(16.f, IColor(255, 159, 160, 161), "Verdana Bold");
const IText kTextG(13.f, IColor(255, 255, 255, 255), "Verdana Normal", EAlign::Far);
const IColor kKnobValueBg(128, 19, 22, 26);

IVParameterControlQZ* ValueBox(const IRECT& r, int param, const IText& text)
{
  // Every value box uses vertical dragging with a gearing of 16 and the same two flags; only the
  // rectangle, parameter and text style vary.
  return new IVParameterControlQZ(r, param, text, EDirection::Vertical, 16.0, false, true);
}

void BuildBandStrips(Builder& b)
{
  // Each bitmap is loaded once and shared by all bands.
  const IBitmap frame = b.Bmp("bandframe.png", 2), onOff = b.Bmp("simple_knob.png", 2),
                solo = b.Bmp("solo_knob.png", 2), type = b.Bmp("filter_selector.png", 16),
                channel = b.Bmp("filter_source.png", 5), slope = b.Bmp("selector_slope.png", 16);
  for (int band = 0; band < kNumBands; ++band)
  {
    // Strips are 64 pixels apart: the frame of the second band (index 1) is at x 64 + 61 = 125.
    const float x0 = 64.f * static_cast<float>(band);
    // A band's controls fill contiguous slots, so slot base + k holds ctrls[k]. The order of this
    // array is the order of the band-control slots that UpdateGuiViewState hides as a block.
    const int base = kCtrlIdxBand + kNumBandCtrls * band;
    const std::string number = std::to_string(band + 1);
    IControl* ctrls[kNumBandCtrls] = {
        new IBBitmapControlQZ(x0 + 61.f, 452.f, frame),
        new IBSwitchControlTextOVQZ(FrameBounds(x0 + 64.f, 458.f, onOff), onOff, BandParamIdx(band, kFilter_Active),
                                    number.c_str(), IColor(255, 0, 0, 0), IColor(255, 127, 127, 127), kTextA),
        new IBSwitchControlQZ(x0 + 103.f, 460.f, BandParamIdx(band, kFilter_Solo), solo),
        new IBPopupMenuQZ(x0 + 62.f, 476.f, BandParamIdx(band, kFilter_Type), type, true),
        new IBPopupMenuQZ(x0 + 62.f, 500.f, BandParamIdx(band, kFilter_Source), channel, true),
        new IBPopupMenuQZ(x0 + 62.f, 524.f, BandParamIdx(band, kFilter_Slope), slope, true),
        ValueBox(IRECT(x0 + 63.f, 577.f, x0 + 123.f, 599.f), BandParamIdx(band, kFilter_Gain), kTextD),
        new IVParameterControlHzQZ(IRECT(x0 + 63.f, 553.f, x0 + 123.f, 575.f), BandParamIdx(band, kFilter_Freq), kTextD,
                                   EDirection::Vertical, 16.0, false, true),
        ValueBox(IRECT(x0 + 63.f, 601.f, x0 + 123.f, 623.f), BandParamIdx(band, kFilter_Q), kTextD)};
    // Tooltips pair with ctrls by position; the frame has none, and AttachPoint then sets no
    // tooltip.
    static const char* const kTips[kNumBandCtrls] = {nullptr,
                                                     "Filter off/on",
                                                     "Filter solo",
                                                     "Filter type",
                                                     "Filter channel stereo/left/right/mid/side",
                                                     "Filter slope (6-96dB)",
                                                     "Filter gain (-/+48dB)",
                                                     "Filter frequency (10-48kHz)",
                                                     "Filter Q (0.01-100.00)"};
    for (int k = 0; k < kNumBandCtrls; ++k)
      b.st.mCtrlIdx[static_cast<size_t>(base + k)] = b.AttachPoint(ctrls[k], false, true, kTips[k]);
    // The frame's index is stored a second time under its own slot, so UpdateSelectedBandFrame can
    // find each band's frame directly.
    b.st.mCtrlIdx[static_cast<size_t>(kCtrlIdxBandFrame + band)] = b.st.mCtrlIdx[static_cast<size_t>(base)];
  }
}

void BuildAnalyserControls(Builder& b)
{
  const IBitmap scale = b.Bmp("scale.png", 101), offset = b.Bmp("offset.png", 101);
  // Knobs differ only in position, parameter, bitmap and gearing. All use a five-digit value box
  // in kTextB on the shared background.
  auto knob = [&](float x, float y, int param, const IBitmap& bmp, double gearing)
  { return new IBKnobMultiControlQZ(x, y, param, bmp, kTextB, kKnobValueBg, 5, EDirection::Vertical, gearing, false); };
  b.AttachPoint(knob(16, 131, kFScale, scale, 4.0), false, false, "Spectrum frequency range scale (0-100%)");
  b.AttachPoint(knob(16, 179, kFOffset, offset, 4.0), false, false, "Spectrum frequency range offset (0-100%)");
  b.AttachPoint(knob(16, 251, kGScale, scale, 4.0), false, false, "Spectrum magnitude range scale (0-100%)");
  b.AttachPoint(knob(16, 299, kGOffset, offset, 16.0), false, false, "Spectrum magnitude range offset (0-100%)");
  b.AttachPoint(ValueBox(IRECT(16, 347, 76, 369), kAnalyzerSlope, kTextC), false, false,
                "Spectrum display slope (-/+9dB)");
  b.AttachPoint(knob(16, 419, kEQScale, scale, 4.0), false, false, "EQ magnitude range scale (0-100%)");
  b.AttachPoint(new IBPopupMenuQZ(16, 68, kAnalyzerUpdateSpeed, b.Bmp("selector_analyzerspeed.png", 6), false), false,
                false, "Spectrum analyzer update speed");
  // Controls whose x flag is true keep their distance from the editor's right edge.
  b.AttachPoint(knob(802, 92, kRefAGV, offset, 16.0), true, false, "Reference magnitude range offset");
  b.AttachPoint(new IBSwitchControlQZ(582, 39, kHold, b.Bmp("Freeze.png", 2)), false, false,
                "Spectrum analyzer freeze");
  b.AttachPoint(new IBSwitchControlQZ(678, 39, kFilterBypass, b.Bmp("bypass.png", 2)), false, false, "Bypass filter");
  b.AttachPoint(new IBPushControlQZ(630, 39, b.Bmp("Reset.png", 2), kResetSpectrum), false, false,
                "Spectrum analyzer reset");
  b.AttachPoint(new IBPopupMenuQZ(799, 433, kKOVALiteMode, b.Bmp("ko_va.png", 3), false), true, false,
                "KO-VA Lite perceptual loudness matching: off/fast/slow");

  static const struct
  {
    float x;
    int param;
    const char* bitmap;
    const char* tip;
  } kCurves[5] = {{709, kShowCurveAll, "showcurveall.png", "Stereo spectrum response curve"},
                  {725, kShowCurveLeft, "showcurveleft.png", "Left spectrum response curve"},
                  {741, kShowCurveRight, "showcurveright.png", "Right spectrum response curve"},
                  {757, kShowCurveMid, "showcurvemid.png", "Mid spectrum response curve"},
                  {773, kShowCurveSide, "showcurveside.png", "Side spectrum response curve"}};
  for (int k = 0; k < 5; ++k)
  {
    const IBitmap bmp = b.Bmp(kCurves[k].bitmap, 2);
    // Each curve switch is attached twice at the same x, at y 435 and y 612. The compact and large
    // views each show one row.
    b.st.mCtrlIdxShowCurve[0][static_cast<size_t>(k)] =
        b.AttachPoint(new IBSwitchControlQZ(kCurves[k].x, 435, kCurves[k].param, bmp), true, true, kCurves[k].tip);
    b.st.mCtrlIdxShowCurve[1][static_cast<size_t>(k)] =
        b.AttachPoint(new IBSwitchControlQZ(kCurves[k].x, 612, kCurves[k].param, bmp), true, true, kCurves[k].tip);
  }

  // The option menu is placed near the top right and keeps its distance from the right edge.
  auto* option = new IBOptionMenuQZ(b.plug, 772, 87, b.Bmp("setup_button.png", 2), nullptr);
  b.AttachPoint(option, true, false, "Analyzer options menu", kCtrlTagOptionMenu);
  using K = IBOptionMenuQZ::EKind;
  option->AddItem("", kPreFilterSpectrum, K::kToggle);
  option->AddItem("", kPostFilterSpectrum, K::kToggle);
  option->AddItem("", -1, K::kToggle);
  option->AddItem("", kShowMax, K::kToggle);
  option->AddItem("", kSpectrumCurveType, K::kSubmenu);
  option->AddItem("", kAnalyzerResolution, K::kSubmenu);
  option->AddItem("", kSpectrogramModeInplace, K::kSubmenu);
  option->AddItem("", -1, K::kToggle);
  option->AddItem("", kShowAnalyzerGrid, K::kToggle);
  option->AddItem("", kShowFilterResponse, K::kToggle);
  option->AddItem("", kShowAddEQCurves, K::kToggle);
  option->AddItem("", kShowOnlySelectedCurve, K::kToggle);
  option->AddItem("", kShowEQInfo, K::kToggle);
  option->AddItem("", -1, K::kToggle);
  option->AddItem("", kShowSpectrogram, K::kToggle);
  option->AddItem("", kSpectrogramColorSet, K::kSubmenu);
  option->AddItem("", kSpectrogramColorInverted, K::kToggle);
  option->AddItem("", -1, K::kToggle);
  // AddItem returns the item's index, which the two file items below need.
  const int loadRef = option->AddItem("Load Reference File (ref/wav/aiff)", kLoadReferenceAction, K::kOpenFile);
  const int saveRef = option->AddItem("Save Reference File (ref)", kSaveReferenceAction, K::kSaveFile);
  option->AddItem("", kShowReference, K::kToggle);
  option->AddItem("", -1, K::kToggle);
  option->AddItem("", kEQCheatSheet, K::kSubmenu);
  option->AddItem("", -1, K::kToggle);
  option->AddItem("Reset Analyzer View", kResetAnalyzerViewAction, K::kAction);
  // These two slots hold menu item indices, not control indices.
  b.st.mCtrlIdx[kOptItemLoadRef] = loadRef;
  b.st.mCtrlIdx[kOptItemSaveRef] = saveRef;
  // Both file dialogs open in the plug-in data folder; loading accepts ref, wav and aiff, saving
  // only ref.
  const std::string folder = PluginDataFolder(b.plug);
  option->SetItemFileDialog(loadRef, folder.c_str(), "ref wav aiff");
  option->SetItemFileDialog(saveRef, folder.c_str(), "ref");

  b.AttachPoint(new IBSwitchControlQZ(94, 87, kLargeScope, b.Bmp("resize_button.png", 2)), false, false,
                "Toggle compact/large spectrum view");

  const IBitmap bar = b.Bmp("meter_full_led.png"), led = b.Bmp("peak_LED.png", 11);
  for (int m = 0; m < 2; ++m)
  {
    // The left meter is at x 800 and the right at x 835; everything else about the two sides is
    // the same.
    const float x = m == 0 ? 800.f : 835.f;
    // Each side has four slots in order: bar, peak line, readout and peak LED, which is the order
    // UpdateMeterControls writes them in.
    const int slot = m == 0 ? kCtrlIdxMeterL : kCtrlIdxMeterR;
    const IBitmap bg = b.Bmp(m == 0 ? "meter_bg_full_left.png" : "meter_bg_full_right.png");
    // The background gets no slot, since nothing updates it after the build.
    b.AttachPoint(new IBBitmapControlQZ(x, 145, bg), true, false);
    b.st.mCtrlIdx[static_cast<size_t>(slot)] = b.AttachPoint(new IBMeterControlQZ(x, 145, bar), true, false);
    b.st.mCtrlIdx[static_cast<size_t>(slot + 1)] =
        b.AttachPoint(new IBMeterControlLineQZ(x, 145, bg, IColor(255, 127, 127, 127)), true, false);
    auto* text = new IVTextControlQZ(IRECT(x, 363, x + 30, 375), "-inf", kTextG, COLOR_TRANSPARENT);
    // Ignoring the mouse keeps the readout from taking clicks.
    text->SetIgnoreMouse(true);
    b.st.mCtrlIdx[static_cast<size_t>(slot + 2)] = b.AttachPoint(text, true, false);
    b.st.mCtrlIdx[static_cast<size_t>(slot + 3)] = b.AttachPoint(new IBBitmapControlQZ(x, 163, led), true, false);
    // An invisible click area over the meter's frame sends the reset action for that side.
    b.AttachPoint(new IVClickControlHiddenQZ(FrameBounds(x, 145, bg), m == 0 ? kResetMeter1Action : kResetMeter2Action),
                  true, false, "Meter, click to reset");
  }
  b.AttachPoint(new IBPopupMenuQZ(811, 143, kMainMeterMode, b.Bmp("mastermetermode.png", 5), true), true, false,
                "Meter modes: Peak/RMS/EBU/VU");
  b.AttachPoint(new IBPopupMenuQZ(805, 121, kMainMeterChannelMode, b.Bmp("mastermetechannelrmode.png", 6), true), true,
                false, "Meter channels: IN/OUT, IN L/R, OUT L/R, IN M/S, OUT M/S");
}
} // namespace

// Gives the spectrum control raw pointers into the plug-in's band view arrays and callbacks that
// capture the plug-in. Those arrays must therefore stay in place while the control exists.
static void AttachSpectrum(Korlin4& plug, IGraphics& g, KorlinEditorState& st)
{
  SpectrumAttachArgs a;
  a.plug = &plug;
  {
    // The display draws the UI thread's copies of the band mirrors, taken as one step of the host's changes.
    ScopedLock lock(plug.GetParamsLock());
    a.selectedBand = plug.mSelectedBand;
    plug.RefreshBandView();
  }
  // The pointers below are taken after the lock is released; only the copy made under the lock is
  // locked.
  Korlin4::BandView& view = plug.mBandView;
  a.active = view.active.data();
  a.type = view.type.data();
  a.chMode = view.chMode.data();
  a.slopes = view.slope.data();
  a.solo = view.solo.data();
  a.gain = view.gain.data();
  a.freq = view.freq.data();
  a.q = view.q.data();
  a.handles = st.mBandHandles.data();
  a.sampleRate = static_cast<float>(plug.mCachedSampleRate);
  Korlin4* p = &plug;
  a.response = [p](float freqHz, int channel, int band)
  { return static_cast<float>(p->GetEQResponse(kResponseMagnitude, static_cast<double>(freqHz), channel, band)); };
  // The display-revision counter is read with acquire ordering on each call.
  a.responseRevision = [p] { return p->mDisplayRevision.load(std::memory_order_acquire); };
  a.reference = [p](int index, float& freqHz, float& level)
  {
    // freqHz and level are written only for an index in range. The point count is returned either
    // way, so an out-of-range index such as -1 asks only for the count.
    if (index >= 0 && index < p->mReference.GetCount())
    {
      freqHz = static_cast<float>(p->mReference.GetFreq(index));
      level = static_cast<float>(p->mReference.GetLevel(index));
    }
    return p->mReference.GetCount();
  };
  AttachSpectrumControl(g, a);
}

static void BuildEditor(Korlin4& plug, IGraphics& g)
{
  KorlinEditorState& st = EditorState(plug);
  // Resetting the state drops records and indices from an earlier build. Filling mCtrlIdx with -1
  // leaves any slot that no control fills at -1.
  st = KorlinEditorState();
  st.mCtrlIdx.fill(-1);
  Builder b{plug, g, st};
  // Everything is placed for the base size; the re-position records move it to the editor's size at the end.
  constexpr float fW = static_cast<float>(kBaseEditorWidth), fH = static_cast<float>(kBaseEditorHeight);

  // 1. Fonts, text entry and menus.
  g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
  g.LoadFont("Verdana Normal", "verdana.ttf");
  g.LoadFont("Verdana Bold", "verdanab.ttf");
  g.AttachTextEntryControl();
  g.AttachPopupMenuControl(IText(19.f, COLOR_BLACK, "Roboto-Regular", EAlign::Center, EVAlign::Top), IRECT());
  g.EnableMultiTouch(false);
  g.EnableMouseOver(true);

  // 2. Corner resizer (kept apart from the control list).
  const IBitmap resize = g.LoadBitmap("button_resize.png", 2);
  // The grip is square, with its side equal to the bitmap's width; OnResize later puts it that far
  // in from the bottom-right corner.
  const float size = static_cast<float>(resize.W());
  auto* resizer = new IBCornerResizerControlQZ(g.GetBounds(), size, resize, kGUISizeChangedAction, kResetGUISizeAction,
                                               kGUIScaleChangedAction, kResetGUIScaleAction);
  g.AttachCornerResizer(resizer, EUIResizerMode::Scale, true);

  // 3. Scale limits.
  const IParam* scaleParam = plug.GetParam(kGUIScale);
  // Taking min and max of both ends keeps the constraints in order even if the parameter's range
  // runs downward.
  g.SetScaleConstraints(static_cast<float>(std::min(scaleParam->GetMin(), scaleParam->GetMax())),
                        static_cast<float>(std::max(scaleParam->GetMin(), scaleParam->GetMax())));

  // 5. Hidden controls for the parameters without a visible control (136 twice, as the list has always had it).
  static const int kHidden[] = {0,   1,   2,   3,   148, 118, 119, 120, 122, 123, 124, 125,
                                132, 133, 134, 135, 154, 136, 136, 137, 138, 139, 141, 142,
                                143, 144, 145, 146, 147, 149, 150, 152, 153, 112, 114, 116};
  // Attached first, these 36 controls take indices 0 to 35, so control 0 exists once the build has
  // run.
  for (int p : kHidden)
    b.Attach(new IVParameterControlHiddenQZ(p));

  // 6. Background panels.
  auto panel = [&](const IRECT& r, const IColor& c)
  {
    // Panels ignore the mouse, so they never catch a click meant for a control.
    auto* p = new IPanelControl(r, c);
    p->SetIgnoreMouse(true);
    return p;
  };
  // The dark bottom area keeps its base height and stays against the bottom edge (top and bottom
  // both measured from the bottom), while its right edge follows the editor's width.
  st.mCtrlIdxPanel[0] = b.AttachRect(panel(IRECT(0, 452, fW, 632), IColor(255, 18, 18, 18)), false, true, true, true);
  // The compact background keeps its top at 36, and its right and bottom follow the editor, so it
  // stretches both ways.
  st.mCtrlIdxPanel[1] = b.AttachRect(panel(IRECT(0, 36, fW, 452), IColor(255, 148, 28, 18)), false, false, true, true);
  st.mCtrlIdxPanel[2] =
      b.AttachRect(panel(IRECT(0, 36, fW, fH + 36), IColor(255, 148, 28, 18)), false, false, true, true);
  // The separator line and the title bar keep their height and stretch only to the right.
  b.AttachRect(panel(IRECT(0, 35, fW, 36), IColor(255, 15, 23, 24)), false, false, true, false);
  b.AttachRect(panel(IRECT(0, 0, fW, 35), IColor(255, 41, 36, 36)), false, false, true, false);
  const IColor frameFill(255, 25, 26, 29), frameLine(255, 240, 240, 240);
  // The scope frames of the compact view (down to 434) and the large view (down to 612);
  // UpdateGuiViewState shows one of them.
  st.mCtrlIdxPanel[3] = b.AttachRect(
      new IVPanelControlQZ(IRECT(88, 80, 794, 434), frameFill, false, 6.f, frameLine, 1.f), false, false, true, true);
  st.mCtrlIdxPanel[4] = b.AttachRect(
      new IVPanelControlQZ(IRECT(88, 80, 794, 612), frameFill, false, 6.f, frameLine, 1.f), false, false, true, true);

  // 7. Overlay images.
  b.AttachPoint(new IBBitmapControlQZ(0, 0, b.Bmp("main_ovl.png")), false, false);
  const IBitmap logo = b.Bmp("quarvelund_logo.png");
  // The logo keeps its distance from the right edge, and so does the hidden menu below, which uses
  // the logo's bounds.
  b.AttachPoint(new IBBitmapControlQZ(689, 5, logo), true, false);
  // The developer's preset export sits behind the maker logo (Ctrl+Shift click).
  auto exportMenu = std::make_unique<IPopupMenu>();
  exportMenu->AddItem("Export Preset Text");
  b.AttachPoint(new IVClickControlHiddenMenuQZ(FrameBounds(689, 5, logo), -1, {kExportPresetTextAction, -1, -1},
                                               std::move(exportMenu), {0, -1, -1}),
                true, false);
  b.AttachPoint(new IBBitmapControlQZ(88, 36, b.Bmp("top_ovl.png")), false, false);
  b.AttachPoint(new IBBitmapControlQZ(0, 36, b.Bmp("left_ovl.png")), false, false);
  b.AttachPoint(new IBBitmapControlQZ(796, 36, b.Bmp("right_ovl.png")), true, false);
  const IBitmap curveOvl = b.Bmp("filtercurve_ovl.png");
  // The same curve overlay is attached at two heights, one for each view; UpdateGuiViewState shows
  // one of them.
  st.mCtrlIdx[kCtrlIdxCurveOvl] = b.AttachPoint(new IBBitmapControlQZ(624, 436, curveOvl), true, true);
  st.mCtrlIdx[kCtrlIdxCurveOvlLarge] = b.AttachPoint(new IBBitmapControlQZ(624, 612, curveOvl), true, true);
  st.mCtrlIdx[kCtrlIdxBottomOvl] = b.AttachPoint(new IBBitmapControlQZ(0, 452, b.Bmp("bottom_ovl.png")), false, true);

  // 8. Top bar.
  b.AttachPoint(new IBPresetMenuQZ(plug, IRECT(356, 6, 600, 30), IRECT(356, 6, 540, 30), IRECT(360, 6, 518, 30), kTextF,
                                   548, 6, b.Bmp("button_previous.png", 2), 576, 6, b.Bmp("button_next.png", 2)),
                false, false, "Preset menu", kCtrlTagPresetMenu);
  b.AttachPoint(new IBInfoMenuQZ(plug, 3, 7, b.Bmp("pluginmenu.png", 2)), false, false, "Plugin info and options",
                kCtrlTagPluginMenu);
  // The update icon's index is stored so that it can be found later.
  st.mCtrlIdx[kCtrlIdxUpdate] = b.AttachPoint(
      new IBUpdateControlQZ(854, 7, b.Bmp("iconupdateavailable.png", 2), kCheckUpdateAction), true, false);
  b.AttachPoint(new IBPopupMenuQZ(125, 50, kos_mode, b.Bmp("selector_os.png", 3), false), false, false, "Oversampling");
  b.AttachPoint(new IBPopupMenuQZ(270, 50, kFilterMode, b.Bmp("selector_filtermode.png", 7), false), false, false,
                "Filter mode: IIR zero delay/IIR natural phase/FIR zero phase");
  b.AttachPoint(new IBPopupMenuQZ(510, 44, kAnalyzerMode, b.Bmp("filter_source.png", 5), true), false, false,
                "Analyzer mode");
  b.AttachPoint(new IBPopupMenuQZ(410, 50, kPhase, b.Bmp("selector_phaseinvert.png", 2), true), false, false,
                "Phase polarity");
  b.AttachPoint(ValueBox(IRECT(802, 397, 862, 419), kOutputGain, kTextE), true, false, "Output Volume");
  b.AttachPoint(new IBClickButtonControlQZ(850, 376, kFreezeLoudnessGainAction, b.Bmp("gainmatch.png", 2), true), true,
                false, "Freeze KO-VA Lite gain and set KO-VA to off");
  st.mCtrlIdx[kCtrlIdxGainMatchLed] =
      b.AttachPoint(new IBBitmapControlQZ(865, 377, b.Bmp("led_kovagainactive.png", 2)), true, false,
                    "The while LED is active if KO-VA Lite freeze gain is active");
  // Undo and redo stay where they are: no record.
  st.mCtrlIdxUndo = b.Attach(new IBClickButtonControlQZ(291, 6, kUndoAction, b.Bmp("button_undo.png", 2), false));
  // Attach sets no tooltip, so these two are set on the attached controls directly.
  g.GetControl(st.mCtrlIdxUndo)->SetTooltip("Undo. Shift click to reset.");
  st.mCtrlIdxRedo = b.Attach(new IBClickButtonControlQZ(319, 6, kRedoAction, b.Bmp("button_redo.png", 2), false));
  g.GetControl(st.mCtrlIdxRedo)->SetTooltip("Redo. Shift click to reset.");

  // 9. The spectrum display (tag kCtrlTagSpectrum); a test may put its own in its place.
  if (gAttachSpectrumControl)
    gAttachSpectrumControl(plug, g);
  else
    AttachSpectrum(plug, g, st);

  // 10. Band strips, analyser controls, menus and meters.
  BuildBandStrips(b);
  BuildAnalyserControls(b);

  // 11. Closing steps. They read what host changes write (the view parameters, the band mirrors); the bitmaps above
  // are loaded before the lock is taken, so the audio thread never waits on a file.
  ScopedLock lock(plug.GetParamsLock());
  // RePosControls runs before mEditorBuilt is set because it looks controls up directly. The
  // routines after the flag use GetCtrlAtIdx and would return early without it.
  RePosControls(plug);
  plug.mEditorBuilt = true;
  UpdateGuiViewState(plug);
  UpdateAllBandCtrlsForType(plug);
  UpdateShownCurves(plug, -1);
  // A new spectrum control starts from its own initial values: this brings it in line with the parameters.
  SyncSpectrumControl(plug);
  UpdateUndoRedoButtons(plug);
}

// Left null, BuildEditor attaches its own spectrum through AttachSpectrum.
AttachSpectrumFunc gAttachSpectrumControl = nullptr;

void LayoutEditor(Korlin4& plug, IGraphics* pGraphics)
{
  if (!pGraphics) return;
  // Without a drawing context, the plug-in is marked as having no UI and nothing is attached, so a
  // later call with a ready context still builds.
  if (!pGraphics->IsContextReady())
  {
    plug.SetHasUI(false);
    return;
  }
  // A non-empty control list means an earlier build. Only the spectrum bounds and the
  // record-driven positions are redone, and no control is created twice.
  if (pGraphics->NControls() > 0)
  {
    // The lock covers the mLargeScope read that SpectrumBounds depends on and the re-positioning
    // that follows.
    ScopedLock lock(plug.GetParamsLock());
    int w = 0, h = 0;
    LaidOutSize(plug, pGraphics, w, h);
    if (IControl* spectrum = pGraphics->GetControlWithTag(kCtrlTagSpectrum))
      spectrum->SetTargetAndDrawRECTs(SpectrumBounds(plug.mLargeScope, w, h));
    RePosControls(plug);
    return;
  }
  // First call with a ready context: build everything at base size, then lay it out for the
  // current size.
  BuildEditor(plug, *pGraphics);
}
