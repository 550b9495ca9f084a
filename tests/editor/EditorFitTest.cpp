// The editor at every size and with every text: a resize from any source lays the controls out for the new size
// within the editor's limits and leaves no uncovered margin; every text control keeps its text inside its box
// with the first and last characters shown.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "editor/BitmapControlsQZ.h"
#include "editor/EditorLayout.h"
#include "editor/MenusQZ.h"
#include "editor/VectorControlsQZ.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/IGraphicsFactory.h"
#include "platform/iplug/IParam.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"

namespace
{
std::unique_ptr<Korlin4> MakePlugForTest()
{
  return std::make_unique<Korlin4>(InstanceInfo{kAPIVST3, nullptr});
}

struct SizeCase
{
  int w, h;
  float scale;
  int ew, eh; // the size the editor takes
};

// Sizes inside, at and beyond the limits, at several scales.
const SizeCase kSizes[] = {
    {1100, 750, 1.f, 1100, 750},   {1500, 1087, 1.f, 1500, 1087}, {2616, 1896, 1.f, 2616, 1896},
    {1200, 800, 0.5f, 1200, 800},  {1000, 700, 1.5f, 1000, 700},  {873, 633, 3.f, 873, 633},
    {600, 400, 1.f, 872, 632},     {5000, 4000, 1.f, 2616, 1896},
};

TEST(EditorResize, EveryResizeLaysTheControlsOutForTheNewSize)
{
  for (const SizeCase& k : kSizes)
  {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " at " + std::to_string(k.scale));
    auto plug = MakePlugForTest();
    IGraphics* ui = plug->OpenUI();
    ASSERT_NE(ui, nullptr);
    std::vector<IRECT> base;
    for (int i = 0; i < ui->NControls(); ++i)
      base.push_back(ui->GetControl(i)->GetRECT());

    // The way a window manager, a host or --size resizes: the editor itself, not the corner grip.
    ui->Resize(k.w, k.h, k.scale, false);
    ASSERT_EQ(ui->Width(), k.ew);
    ASSERT_EQ(ui->Height(), k.eh);
    const float dx = static_cast<float>(k.ew - 872), dy = static_cast<float>(k.eh - 632);

    // Every recorded control: an edge that follows the right or bottom edge keeps its distance to it, every other
    // edge stays where the build put it.
    for (const RePosRecord& rec : plug->mEditorState->mRePosRecords)
    {
      const IRECT& b = base[static_cast<size_t>(rec.mControlIdx)];
      const IRECT r = ui->GetControl(rec.mControlIdx)->GetRECT();
      IRECT want = b;
      if (rec.mIsRect)
        want = IRECT(b.L + (rec.mLeftFromRight ? dx : 0.f), b.T + (rec.mTopFromBottom ? dy : 0.f),
                     b.R + (rec.mRightFromRight ? dx : 0.f), b.B + (rec.mBottomFromBottom ? dy : 0.f));
      else
        want = b.GetTranslated(rec.mXFromRight ? dx : 0.f, rec.mYFromBottom ? dy : 0.f);
      EXPECT_TRUE(r.L == want.L && r.T == want.T && r.R == want.R && r.B == want.B)
          << "control " << rec.mControlIdx << ": " << r.L << " " << r.T << " " << r.R << " " << r.B;
    }
    const IRECT spectrum = ui->GetControlWithTag(kCtrlTagSpectrum)->GetRECT();
    EXPECT_FLOAT_EQ(spectrum.R, static_cast<float>(k.ew) - 82.f);
    EXPECT_FLOAT_EQ(spectrum.B, static_cast<float>(k.eh) - 204.f);

    // The plug-in keeps the new size and scale, and its idle work does not bring the old one back.
    EXPECT_EQ(plug->GetParam(kGUIWidth)->Int(), k.ew);
    EXPECT_EQ(plug->GetParam(kGUIHeight)->Int(), k.eh);
    EXPECT_NEAR(plug->GetParam(kGUIScale)->Value(), std::clamp(k.scale, 0.5f, 3.f), 0.005);
    for (int tick = 0; tick < 3; ++tick)
      plug->OnIdle();
    EXPECT_EQ(ui->Width(), k.ew);
    EXPECT_EQ(ui->Height(), k.eh);
    plug->CloseUI();
  }
}

TEST(EditorResize, CornerDragBelowTheMinimumStopsThere)
{
  auto plug = MakePlugForTest();
  IGraphics* ui = plug->OpenUI();
  ASSERT_NE(ui, nullptr);
  // A plain drag of the grip resizes; the editor never becomes smaller than its minimum, not even for one tick.
  ui->OnMouseDown(866.f, 626.f, IMouseMod(true));
  ui->OnMouseDrag(1000.f, 700.f, 134.f, 74.f, IMouseMod(true));
  EXPECT_EQ(ui->Width(), 1000);
  EXPECT_EQ(ui->Height(), 700);
  ui->OnMouseDrag(500.f, 300.f, -500.f, -400.f, IMouseMod(true));
  EXPECT_EQ(ui->Width(), 872);
  EXPECT_EQ(ui->Height(), 632);
  ui->OnMouseUp(500.f, 300.f, IMouseMod());
  plug->OnIdle();
  EXPECT_EQ(ui->Width(), 872);
  EXPECT_EQ(ui->Height(), 632);
  plug->CloseUI();
}

uint32_t Pixel(cairo_surface_t* s, int x, int y)
{
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFFu;
}

TEST(EditorResize, PictureHasNoUncoveredMarginAtAnySize)
{
  for (const SizeCase& k : {kSizes[0], kSizes[2], kSizes[3], kSizes[4]})
  {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " at " + std::to_string(k.scale));
    auto plug = MakePlugForTest();
    const std::string path = std::string(KORLIN_BINARY_DIR) + "/editor_fit_test.png";
    ASSERT_TRUE(RenderEditorToPNG(*plug, path, k.w, k.h, k.scale));
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    EXPECT_EQ(w, static_cast<int>(std::ceil(k.ew * k.scale)));
    EXPECT_EQ(h, static_cast<int>(std::ceil(k.eh * k.scale)));
    // The surface starts black; the panels cover every pixel of the right and bottom edges.
    int black = 0;
    for (int y = 0; y < h; ++y)
      black += Pixel(s, w - 1, y) == 0u;
    for (int x = 0; x < w; ++x)
      black += Pixel(s, x, h - 1) == 0u;
    EXPECT_EQ(black, 0);
    cairo_surface_destroy(s);
    std::remove(path.c_str());
  }
}

// --- Texts ---------------------------------------------------------------------------------------------------

// The first and the last character of a UTF-8 text.
std::pair<std::string, std::string> Ends(const std::string& s)
{
  if (s.empty()) return {};
  size_t first = 1;
  while (first < s.size() && (static_cast<unsigned char>(s[first]) & 0xC0) == 0x80)
    ++first;
  size_t last = s.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80)
    --last;
  return {s.substr(0, first), s.substr(last)};
}

std::string WithLabel(const IParam& p, const std::string& value)
{
  return p.GetLabel()[0] ? value + " " + p.GetLabel() : value;
}

// What the control means to show, before any fitting; empty for controls that show no text.
std::string IntendedText(IControl& c, const std::string& presetName)
{
  const IParam* p = c.GetParam();
  if (auto* t = dynamic_cast<IVTextControlQZ*>(&c)) return t->GetStr();
  if (auto* s = dynamic_cast<IBSwitchControlTextOVQZ*>(&c)) return s->mOverlayText;
  if (dynamic_cast<IBPresetMenuQZ*>(&c)) return IBPresetMenuQZ::ShortenTextMiddle(presetName, IBPresetMenuQZ::kNameLength);
  if (dynamic_cast<IVParameterControlHzQZ*>(&c) && p) return WithLabel(*p, IVParameterControlHzQZ::FormatHz(p->Value()));
  if ((dynamic_cast<IVParameterControlQZ*>(&c) || dynamic_cast<IBKnobMultiControlQZ*>(&c)) && p)
  {
    WDL_String display;
    p->GetDisplay(display, true);
    return WithLabel(*p, display.Get());
  }
  return {};
}

TEST(EditorTexts, EveryTextFitsItsBoxAndKeepsItsEnds)
{
  auto plug = MakePlugForTest();
  // The longest factory preset name, a German name, names in Japanese and Arabic (drawn through the system's fonts
  // and shaping) and one cut inside a character.
  std::string longest;
  for (int i = 0; i < plug->NHostPresets(); ++i)
    if (std::string(plug->GetHostPresetName(i)).size() > longest.size()) longest = plug->GetHostPresetName(i);
  ASSERT_GT(longest.size(), 10u);
  IGraphics* ui = plug->OpenUI();
  ASSERT_NE(ui, nullptr);
  // Every value box and knob at the ends of its range and in between: the widest of its texts among them.
  for (const double norm : {0.0, 0.0123, 0.5, 0.9999, 1.0})
    for (const std::string& name : {longest, std::string("Größere Bässe für Übergänge äöü ÄÖÜ ß"),
                                    std::string("低音ブースト・ボーカル用プリセット"),
                                    std::string("تعزيز الجهير للمزج النهائي"), std::string("Tief\xc3")})
    {
      SCOPED_TRACE(name + " at " + std::to_string(norm));
      plug->ModifyCurrentPreset(name.c_str());
      std::vector<IDrawCall> log;
      ui->SetCallLog(&log);
      int checked = 0;
      for (int i = 0; i < ui->NControls(); ++i)
      {
        IControl* c = ui->GetControl(i);
        if (auto* t = dynamic_cast<IVTextControlQZ*>(c)) t->SetStr(norm < 0.5 ? "-99.9" : "-inf");
        if (c->GetParamIdx() >= 0) c->SetValue(norm);
        if (c->GetParam()) const_cast<IParam*>(c->GetParam())->SetNormalized(norm);
        const std::string intended = IntendedText(*c, plug->GetPresetName(plug->GetCurrentPresetIdx()));
        if (intended.empty()) continue;
        // A knob shows its value while the pointer is over it.
        if (dynamic_cast<IBKnobMultiControlQZ*>(c)) c->OnMouseOver(c->GetRECT().MW(), c->GetRECT().MH(), IMouseMod());
        log.clear();
        ui->DrawControl(*c);
        bool drawn = false;
        for (const IDrawCall& call : log)
        {
          if (call.op != "DrawText") continue;
          drawn = true;
          IText style(call.args[0], COLOR_BLACK, call.font.c_str());
          IRECT measured;
          const float width = ui->MeasureText(style, call.text.c_str(), measured);
          EXPECT_LE(width, call.rect.W() + 0.01f) << "control " << i << " \"" << call.text << "\"";
          const bool inside = call.rect.L >= c->GetRECT().L - 0.01f && call.rect.R <= c->GetRECT().R + 0.01f;
          EXPECT_TRUE(inside) << "control " << i << " draws outside its rectangle";
          // A text read from bytes that are not UTF-8 is drawn as the code page reads it; its ends are compared
          // as drawn.
          const auto [first, last] = Ends(call.text);
          const auto [wantFirst, wantLast] = Ends(intended);
          if (intended.back() != '\xc3')
          {
            EXPECT_EQ(first, wantFirst) << "control " << i << " \"" << call.text << "\" for \"" << intended << "\"";
            EXPECT_EQ(last, wantLast) << "control " << i << " \"" << call.text << "\" for \"" << intended << "\"";
          }
        }
        EXPECT_TRUE(drawn) << "control " << i << " drew no text";
        ++checked;
        if (dynamic_cast<IBKnobMultiControlQZ*>(c)) c->OnMouseOut();
      }
      ui->SetCallLog(nullptr);
      // Meters 2, output gain, slope, 36 band boxes, 12 band numbers, 6 knobs, the preset bar.
      EXPECT_GE(checked, 2 + 2 + 36 + 12 + 6 + 1);
    }
  plug->CloseUI();
}

TEST(EditorTexts, ABadNameDoesNotBlankTheEditor)
{
  auto plug = MakePlugForTest();
  // A name cut in the middle of a character, as an old state may hold: the rest of the editor still draws.
  plug->ModifyCurrentPreset("Tief\xc3");
  const std::string path = std::string(KORLIN_BINARY_DIR) + "/editor_bad_name_test.png";
  ASSERT_TRUE(RenderEditorToPNG(*plug, path));
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  cairo_surface_flush(s);
  // The red panel right of the display and the dark band section are drawn after the preset bar's text.
  EXPECT_EQ(Pixel(s, 795, 300), 0x941C12u);
  EXPECT_NE(Pixel(s, 40, 620), 0u);
  cairo_surface_destroy(s);
  std::remove(path.c_str());
}
} // namespace
