// Draws every image the editor loads, at twice the editor's scale-1 size, as NAME@2X.PNG into the folder given
// as the only argument. Frames are stacked vertically; frame k shows value k of the control that uses it.
// Run by the build; the output is deterministic.

#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/IGraphicsFonts.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// A colour with each component in the range 0 to 1, the form cairo's source and gradient calls
// take.
struct RGB
{
  double r, g, b;
};

// Splits a 0xRRGGBB value into three components scaled to 0..1; for example 0x0080FF gives r 0, g
// 128/255 ≈ 0.502 and b 1. Bits above the low 24 are masked off.
RGB Hex(unsigned v)
{
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

// A dark palette with two accents.
const RGB kPanel = Hex(0x1d2025), kRaised = Hex(0x2b2f36), kRaisedHi = Hex(0x363b44), kEdge = Hex(0x0f1113),
          kLine = Hex(0x454b55), kText = Hex(0xc5c6c7), kDim = Hex(0x7a808a), kAccent = Hex(0x38c4ff),
          kAccentDim = Hex(0x1b5a78), kOrange = Hex(0xffa236), kGreen = Hex(0x4fdc7a), kRed = Hex(0xff4b3e),
          kYellow = Hex(0xffd84a), kWhite = Hex(0xf4f6f8);

// Sets a solid source colour with alpha, which is opaque unless a is given; each later fill or
// stroke uses it until the source is changed again.
void Set(cairo_t* cr, const RGB& c, double a = 1.0)
{
  cairo_set_source_rgba(cr, c.r, c.g, c.b, a);
}

void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
  // Clamps the corner radius to half the width and half the height so the four arcs never overlap:
  // a 10 x 4 box asked for radius 5 gets radius 2 and becomes a pill.
  r = std::min({r, w / 2, h / 2});
  // A new sub-path keeps the first arc from being joined by a straight line to whatever current
  // point a previous path left.
  cairo_new_sub_path(cr);
  // In cairo's y-down space, -pi/2 points up, so the corners are traced clockwise from the
  // top-right one; each arc's start is joined to the previous arc's end by a straight edge.
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// Raised button body: vertical gradient, dark edge, light top line.
void Body(cairo_t* cr, double x, double y, double w, double h, double r, bool lit = false)
{
  RoundRect(cr, x, y, w, h, r);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
  const RGB top = lit ? kRaisedHi : kRaised, bottom = kPanel;
  cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, p);
  // fill_preserve keeps the rounded path so the same outline can be stroked with the dark edge
  // just below.
  cairo_fill_preserve(cr);
  // cairo_set_source holds its own reference to the pattern, so it can be released here once it is
  // installed.
  cairo_pattern_destroy(p);
  Set(cr, kEdge);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  // A second outline inset by one unit, with its radius reduced to match and never below zero,
  // gives the faint inner highlight.
  RoundRect(cr, x + 1, y + 1, w - 2, h - 2, std::max(0.0, r - 1));
  Set(cr, kWhite, 0.06);
  cairo_stroke(cr);
}

enum class Font
{
  Regular,
  Bold
};

void Text(cairo_t* cr, const std::string& s, double cx, double cy, double size, const RGB& c, Font font = Font::Bold,
          double alpha = 1.0, int align = 0)
{
  // The face names must match those main registers with IGraphicsFonts::Load before any image is
  // drawn.
  cairo_set_font_face(cr, IGraphicsFonts::Get(font == Font::Bold ? "gen-bold" : "gen-regular"));
  cairo_set_font_size(cr, size);
  cairo_text_extents_t te;
  cairo_text_extents(cr, s.c_str(), &te);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  // By default the text is centred on cx using its advance width; align < 0 starts it at cx and
  // align > 0 ends it at cx.
  double x = cx - te.x_advance / 2;
  if (align < 0) x = cx;
  if (align > 0) x = cx - te.x_advance;
  Set(cr, c, alpha);
  // Puts the baseline so that the font's ascent-to-descent box is centred on cy: with ascent 10
  // and descent 3 the baseline lands at cy + 3.5, so the box spans cy - 6.5 to cy + 6.5.
  cairo_move_to(cr, x, cy + (fe.ascent - fe.descent) / 2);
  cairo_show_text(cr, s.c_str());
}

void Glow(cairo_t* cr, double cx, double cy, double r, const RGB& c, double a)
{
  // A radial gradient from alpha a at the centre to fully transparent at radius r, filled over a
  // disc of that radius, gives a soft halo.
  cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
  cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, a);
  cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
  cairo_set_source(cr, p);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// One image: stored size w x h pixels, n frames; draw(cr, frame, fw, fh) paints one frame in scale-1 units.
struct Image
{
  // Logical file name, passed through IGraphics::BitmapFileName to form the written file's name.
  const char* name;
  // Stored pixel width and height of the whole strip, and its frame count; h is divided by n with
  // integer division, so h should be a multiple of n.
  int w, h, n;
  // Paints frame k into a box of fw x fh scale-1 units; the caller has already moved the origin to
  // that frame and clipped to it.
  std::function<void(cairo_t*, int, double, double)> draw;
};

bool Write(const std::string& folder, const Image& img)
{
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.w, img.h);
  cairo_t* cr = cairo_create(s);
  // Grey antialiasing is used for both shapes and glyphs, and hinting is turned off so glyph
  // outlines are not snapped to the pixel grid.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, fo);
  cairo_font_options_destroy(fo);
  // Each frame takes frameH stored pixels, and the draw code works at half that size. For
  // scale.png, 120 x 4444 pixels in 101 frames gives frameH 44, so each frame is drawn in a 60 x
  // 22 unit box.
  const int frameH = img.h / img.n;
  const double fw = img.w / 2.0, fh = frameH / 2.0;
  for (int k = 0; k < img.n; ++k)
  {
    // save/restore brackets each frame so its clip, translation and scale do not build up across
    // the loop.
    cairo_save(cr);
    // The clip is set before the translation, in stored pixels, so nothing drawn for frame k can
    // spill into the frames above or below it.
    cairo_rectangle(cr, 0, k * frameH, img.w, frameH);
    cairo_clip(cr);
    cairo_translate(cr, 0, k * frameH);
    // The doubling is what lets every draw function work in scale-1 units while the PNG holds
    // twice as many pixels.
    cairo_scale(cr, 2, 2);
    img.draw(cr, k, fw, fh);
    cairo_restore(cr);
  }
  // The surface outlives the context because s still holds a reference to it; its pixels are
  // written out and only then destroyed.
  cairo_destroy(cr);
  const std::string path = folder + "/" + IGraphics::BitmapFileName(img.name);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  // A failed write is reported here and counted by main; the remaining images are still drawn.
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

// A selector showing one text per frame, with a small drop-down mark.
Image Selector(const char* name, int w, int h, std::vector<std::string> texts, double size)
{
  // The frame count is the number of texts, so frame k shows texts[k].
  const int n = static_cast<int>(texts.size());
  return {name, w, h, n,
          [texts, size](cairo_t* cr, int k, double fw, double fh)
          {
            Body(cr, 0.5, 0.5, fw - 1, fh - 1, 3);
            // The text is centred in the width that is left once the 8 units on the right are kept
            // for the drop-down triangle.
            Text(cr, texts[static_cast<size_t>(k)], (fw - 8) / 2 + 1, fh / 2, size, kText);
            Set(cr, kAccent);
            // A small downward-pointing triangle about 5 units wide, centred on the frame's
            // vertical middle near the right edge.
            cairo_move_to(cr, fw - 9, fh / 2 - 1.5);
            cairo_line_to(cr, fw - 4, fh / 2 - 1.5);
            cairo_line_to(cr, fw - 6.5, fh / 2 + 1.5);
            cairo_close_path(cr);
            cairo_fill(cr);
          }};
}

// Two-state push button with an icon: frame 0 off, frame 1 on (lit).
Image Toggle(const char* name, int w, int h, const RGB& litColor,
             std::function<void(cairo_t*, double, double, const RGB&)> icon, int n = 2)
{
  return {name, w, h, n,
          [litColor, icon](cairo_t* cr, int k, double fw, double fh)
          {
            // Every frame after frame 0 is drawn lit, which also covers a larger n.
            const bool on = k > 0;
            // The corner radius is 22% of the smaller side, so buttons of different sizes keep the
            // same look.
            Body(cr, 1, 1, fw - 2, fh - 2, std::min(fw, fh) * 0.22, on);
            if (on) Glow(cr, fw / 2, fh / 2, std::min(fw, fh) * 0.5, litColor, 0.25);
            // The icon gets the lit colour when on and the dim grey when off, so each icon
            // function draws one shape in whatever colour it is given.
            icon(cr, fw, fh, on ? litColor : kDim);
          }};
}

// Response curve of a band type on a w x h box (log-ish x from 0 to 1, y up = gain).
double TypeCurve(int type, double x)
{
  // x runs from 0 to 1 with the feature centred at 0.5; sharp sets the steepness of the cut
  // slopes.
  const double c = 0.5, sharp = 14;
  auto bell = [&](double width) { return std::exp(-(x - c) * (x - c) / (2 * width * width)); };
  auto step = [&](double s) { return 1.0 / (1.0 + std::exp(-s * (x - c))); };
  // Types wrap modulo 9, so any int maps to one of the nine shapes. For example, low cut at x = 0
  // gives -1 + 1/(1 + e^7) ≈ -0.999, and at x = 0.5 it gives -0.5.
  switch (type % 9)
  {
  case 0:
    return 0.7 * bell(0.1); // peak
  case 1:
    return -1.0 + step(sharp); // low cut
  case 2:
    return -step(sharp); // high cut
  case 3:
    return 0.6 * (1 - step(10)) - 0.0; // low shelf
  case 4:
    return 0.6 * step(10); // high shelf
  case 5:
    return 0.6 * (2 * step(6) - 1); // tilt shelf
  case 6:
    return 0.5 * (2 * x - 1); // flat tilt
  case 7:
    return -1.0 + bell(0.08) * 1.0; // band pass
  default:
    // The notch's narrow bell, width 0.03, dips to -0.9 at the centre.
    return -0.9 * bell(0.03); // notch
  }
}

void DrawTypeIcon(cairo_t* cr, int type, double fw, double fh)
{
  Body(cr, 0.5, 0.5, fw - 1, fh - 1, 4);
  // Frames 9 and up are the digital variants: types 9 to 14 reuse shapes 0 to 5 and any later type
  // uses shape 7. Type 12, for example, draws the low-shelf shape in orange with a "D".
  const bool digital = type >= 9;
  const int shape = digital ? (type - 9 <= 5 ? type - 9 : 7) : type;
  // The plot stops 16 units short of the right edge to leave room for the A/D letter drawn at fw -
  // 8.
  const double x0 = 6, x1 = fw - 16, yMid = fh / 2, amp = fh * 0.32;
  Set(cr, kLine, 0.7);
  cairo_set_line_width(cr, 0.6);
  cairo_move_to(cr, x0, yMid);
  cairo_line_to(cr, x1, yMid);
  cairo_stroke(cr);
  const RGB col = digital ? kOrange : kAccent;
  // y is negated because cairo's y grows downward, so positive gain rises above the mid line.
  cairo_move_to(cr, x0, yMid - amp * TypeCurve(shape, 0));
  for (int i = 1; i <= 60; ++i)
  {
    const double t = i / 60.0;
    // The 61-point curve is clamped to ±1 so every shape stays within ±amp of the middle.
    cairo_line_to(cr, x0 + (x1 - x0) * t, yMid - amp * std::clamp(TypeCurve(shape, t), -1.0, 1.0));
  }
  // The path is closed below the curve at 1.2 amp under the mid line, so the translucent fill
  // covers the area beneath the response.
  cairo_line_to(cr, x1, yMid + amp * 1.2);
  cairo_line_to(cr, x0, yMid + amp * 1.2);
  cairo_close_path(cr);
  Set(cr, col, 0.18);
  cairo_fill(cr);
  // The curve is traced a second time because the fill used up the path; this copy is stroked as
  // the solid line.
  cairo_move_to(cr, x0, yMid - amp * TypeCurve(shape, 0));
  for (int i = 1; i <= 60; ++i)
  {
    const double t = i / 60.0;
    cairo_line_to(cr, x0 + (x1 - x0) * t, yMid - amp * std::clamp(TypeCurve(shape, t), -1.0, 1.0));
  }
  Set(cr, col);
  cairo_set_line_width(cr, 1.4);
  cairo_stroke(cr);
  Text(cr, digital ? "D" : "A", fw - 8, fh / 2, 8, col);
}

// Knob of 101 frames: ring track, value arc from -135 to +135 degrees, pointer.
void DrawKnob(cairo_t* cr, int k, double fw, double fh, const RGB& col)
{
  // With 101 frames, frame k stands for value k/100, from 0 to 1 in steps of 0.01.
  const double v = k / 100.0;
  const double cx = fw / 2, cy = fh / 2, r = fh / 2 - 1.5;
  // The arc starts at 135 degrees (lower left, since y is down) and sweeps up to 270 degrees;
  // frame 50 gives a1 = 1.5 pi, which points the pointer straight up.
  const double a0 = kPi * 0.75, a1 = a0 + v * kPi * 1.5;
  // Side ticks.
  Set(cr, kLine);
  for (int i = 0; i < 2; ++i)
  {
    // The left tick spans cx - r - 10 to cx - r - 4 and the right one cx + r + 4 to cx + r + 10,
    // so both sit 4 units off the ring. For a 60 x 22 frame, r is 9.5 and the ticks cover 10.5 to
    // 16.5 and 43.5 to 49.5.
    const double x = i == 0 ? cx - r - 10 : cx + r + 4;
    RoundRect(cr, x, cy - 1, 6, 2, 1);
    cairo_fill(cr);
  }
  Set(cr, kEdge);
  cairo_arc(cr, cx, cy, r, a0, a0 + 1.5 * kPi);
  cairo_set_line_width(cr, 2.6);
  cairo_stroke(cr);
  // Frame 0 draws no value arc, only the dark track.
  if (k > 0)
  {
    Set(cr, col);
    cairo_arc(cr, cx, cy, r, a0, a1);
    cairo_set_line_width(cr, 2.0);
    cairo_stroke(cr);
  }
  // The gradient's inner circle is offset up and to the left, so the cap looks lit from the upper
  // left.
  cairo_pattern_t* p = cairo_pattern_create_radial(cx - 2, cy - 3, 1, cx, cy, r - 2);
  cairo_pattern_add_color_stop_rgb(p, 0, kRaisedHi.r, kRaisedHi.g, kRaisedHi.b);
  cairo_pattern_add_color_stop_rgb(p, 1, kPanel.r, kPanel.g, kPanel.b);
  cairo_arc(cr, cx, cy, r - 2.5, 0, 2 * kPi);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  Set(cr, kEdge);
  cairo_set_line_width(cr, 0.8);
  cairo_stroke(cr);
  Set(cr, kWhite);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 1.4);
  // The pointer is a short radial line from r - 7 to r - 3 at the value angle, drawn over the cap.
  cairo_move_to(cr, cx + std::cos(a1) * (r - 7), cy + std::sin(a1) * (r - 7));
  cairo_line_to(cr, cx + std::cos(a1) * (r - 3), cy + std::sin(a1) * (r - 3));
  cairo_stroke(cr);
}

// Meter column: segments from green through yellow to red, lit or unlit.
void DrawMeter(cairo_t* cr, double fw, double fh, bool lit, bool scaleLeft)
{
  Set(cr, kEdge);
  RoundRect(cr, 0, 0, fw, fh, 3);
  cairo_fill(cr);
  const double x = 8, w = fw - 16, top = 3, bottom = fh - 3;
  const int segments = 52;
  // Segments are counted from the bottom; each is inset 0.6 units above and below, leaving a gap
  // between neighbours.
  const double segH = (bottom - top) / segments;
  for (int i = 0; i < segments; ++i)
  {
    const double t = (i + 0.5) / segments; // 0 bottom, 1 top
    // The colour comes from the segment's centre height t: of the 52 segments, 0 to 36 are green,
    // 37 to 46 yellow (t 0.721 to 0.894) and 47 to 51 red (t from 0.913).
    const RGB c = t > 0.9 ? kRed : t > 0.72 ? kYellow : kGreen;
    const double y = bottom - (i + 1) * segH;
    RoundRect(cr, x, y + 0.6, w, segH - 1.2, 0.8);
    // Unlit segments are drawn at 13% opacity so the scale still shows on the background.
    Set(cr, c, lit ? 1.0 : 0.13);
    cairo_fill(cr);
  }
  // Scale ticks are drawn only on the unlit background, nine of them evenly spaced from top to
  // bottom, on the side picked by scaleLeft.
  if (!lit)
  {
    Set(cr, kDim, 0.8);
    for (int i = 0; i <= 8; ++i)
    {
      const double y = top + (bottom - top) * i / 8.0;
      const double tx = scaleLeft ? 1.5 : fw - 5.5;
      cairo_rectangle(cr, tx, y - 0.3, 4, 0.6);
      cairo_fill(cr);
    }
  }
}

void DrawArrow(cairo_t* cr, double fw, double fh, const RGB& c, bool left)
{
  Set(cr, c);
  // The chevron's half-height is 18% of the frame height, and its tip sits 0.6 s to the side of
  // the centre in the pointing direction.
  const double cx = fw / 2, cy = fh / 2, s = fh * 0.18;
  cairo_move_to(cr, cx + (left ? s : -s) * 0.6, cy - s);
  cairo_line_to(cr, cx + (left ? -s : s) * 0.6, cy);
  cairo_line_to(cr, cx + (left ? s : -s) * 0.6, cy + s);
  cairo_set_line_width(cr, 1.8);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

void DrawUndoIcon(cairo_t* cr, double fw, double fh, const RGB& c, bool redo)
{
  const double cx = fw / 2, cy = fh / 2 + 1, r = fh * 0.22;
  cairo_save(cr);
  // Redo mirrors the undo drawing about the frame's vertical centre line, so one shape serves
  // both; restore at the end undoes the flip.
  if (redo)
  {
    cairo_translate(cr, fw, 0);
    cairo_scale(cr, -1, 1);
  }
  Set(cr, c);
  cairo_set_line_width(cr, 1.7);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_arc(cr, cx, cy, r, -kPi * 0.9, kPi * 0.6);
  cairo_stroke(cr);
  // The arrowhead is placed at the arc's start point, at -0.9 pi.
  const double ax = cx + r * std::cos(-kPi * 0.9), ay = cy + r * std::sin(-kPi * 0.9);
  cairo_move_to(cr, ax - 3.2, ay - 0.5);
  cairo_line_to(cr, ax + 0.8, ay - 3.5);
  cairo_line_to(cr, ax + 1.2, ay + 1.6);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Translucent panel artwork with a faint top highlight, for the overlays.
void Overlay(cairo_t* cr, double w, double h, double alpha)
{
  // A vertical gradient from the raised to the panel colour, both at the given alpha, with a
  // half-unit highlight along the top edge.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgba(p, 0, kRaised.r, kRaised.g, kRaised.b, alpha);
  cairo_pattern_add_color_stop_rgba(p, 1, kPanel.r, kPanel.g, kPanel.b, alpha);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  Set(cr, kWhite, 0.05);
  cairo_rectangle(cr, 0, 0, w, 0.5);
  cairo_fill(cr);
}

std::vector<Image> AllImages()
{
  std::vector<Image> v;
  const std::vector<std::string> bandTypes = {"Peak", "Low Cut",   "High Cut",  "Low Shelf", "High Shelf",
                                              "Tilt", "Flat Tilt", "Band Pass", "Notch"};

  // Stored sizes are twice the scale-1 size and stacked: 32 x 64 pixels in 2 frames gives two 16 x
  // 16 frames.
  v.push_back({"button_resize.png", 32, 64, 2,
               [](cairo_t* cr, int k, double fw, double fh)
               {
                 Set(cr, k ? kAccent : kDim, k ? 1.0 : 0.7);
                 cairo_set_line_width(cr, 1.2);
                 cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                 for (int i = 1; i <= 3; ++i)
                 {
                   const double d = i * 4.0;
                   // Three diagonal strokes of growing length, 4, 8 and 12 units from the
                   // bottom-right corner, form the resize grip.
                   cairo_move_to(cr, fw - 2, fh - 2 - d);
                   cairo_line_to(cr, fw - 2 - d, fh - 2);
                 }
                 cairo_stroke(cr);
               }});
  v.push_back({"main_ovl.png", 1103, 72, 1,
               [](cairo_t* cr, int, double fw, double fh)
               {
                 // These texts are left-aligned at fixed x positions, followed by a thin divider
                 // at x 282.
                 Text(cr, "KORLIN", 36, fh / 2, 15, kWhite, Font::Bold, 1.0, -1);
                 Text(cr, "4", 102, fh / 2, 15, kAccent, Font::Bold, 1.0, -1);
                 Text(cr, "PARAMETRIC EQ", 118, fh / 2 + 1, 9, kDim, Font::Regular, 1.0, -1);
                 Set(cr, kLine, 0.6);
                 cairo_rectangle(cr, 282, 9, 0.6, fh - 18);
                 cairo_fill(cr);
                 (void)fw;
               }});
  v.push_back({"quarvelund_logo.png", 260, 50, 1,
               [](cairo_t* cr, int, double fw, double fh)
               {
                 Set(cr, kAccent);
                 cairo_set_line_width(cr, 1.6);
                 cairo_move_to(cr, 3, fh / 2);
                 // A damped sine: 41 points across 20 units with amplitude 6, shrinking by
                 // exp(-i/60).
                 for (int i = 0; i <= 40; ++i)
                   cairo_line_to(cr, 3 + i * 0.5, fh / 2 - 6 * std::sin(i / 40.0 * 2 * kPi) * std::exp(-i / 60.0));
                 cairo_stroke(cr);
                 Text(cr, "QUARVELUND", 28, fh / 2, 10.5, kText, Font::Bold, 1.0, -1);
                 (void)fw;
               }});
  v.push_back({"top_ovl.png", 999, 84, 1,
               [](cairo_t* cr, int, double fw, double fh)
               {
                 // The overlays cover the coloured panel behind them; labels over the selectors placed below
                 // them (oversampling, filter mode, phase, analyser).
                 Overlay(cr, fw, fh, 1.0);
                 const struct
                 {
                   double x, w;
                   const char* text;
                 } labels[] = {{37, 56, "OVERSAMPLING"}, {182, 84, "FILTER MODE"}, {322, 56, "PHASE"}};
                 for (const auto& l : labels)
                   Text(cr, l.text, l.x + l.w / 2, 7.5, 7.5, kDim, Font::Bold);
                 // The analyser selector stands higher than the others: its label sits in the margin above it.
                 Text(cr, "ANALYZER", 454, 4.5, 7.5, kDim, Font::Bold);
                 (void)fw;
                 (void)fh;
               }});
  v.push_back({"left_ovl.png", 167, 824, 1,
               [](cairo_t* cr, int, double fw, double fh)
               {
                 Overlay(cr, fw, fh, 1.0);
                 Set(cr, kLine, 0.35);
                 // A faint divider 1 unit in from the right edge, running from y 40 to 40 units
                 // above the bottom.
                 cairo_rectangle(cr, fw - 1, 40, 0.5, fh - 80);
                 cairo_fill(cr);
                 // The overlay stands at (0, 36); each label is centred on the control below it (x 16 to 76), in
                 // the gap above its top edge, named after the control's parameter.
                 const struct
                 {
                   double top;
                   const char* text;
                 } labels[] = {{68, "UPDATE SPEED"}, {131, "FREQ SCALE"}, {179, "FREQ OFFSET"}, {251, "GAIN SCALE"},
                               {299, "GAIN OFFSET"},  {347, "SLOPE"},      {419, "EQ SCALE"}};
                 for (const auto& l : labels)
                   Text(cr, l.text, 46, l.top - 36 - 7, 7, kDim, Font::Bold);
               }});
  v.push_back({"right_ovl.png", 152, 824, 1,
               [](cairo_t* cr, int, double fw, double fh)
               {
                 Overlay(cr, fw, fh, 1.0);
                 Set(cr, kLine, 0.35);
                 cairo_rectangle(cr, 0.5, 40, 0.5, fh - 80);
                 cairo_fill(cr);
                 // Above the output-gain value (y 397) and left of the freeze button (x 850), both on screen
                 // with the overlay at (796, 36).
                 Text(cr, "OUTPUT", 826 - 796, 387 - 36, 7.5, kDim, Font::Bold);
               }});
  v.push_back({"filtercurve_ovl.png", 160, 32, 1, [](cairo_t* cr, int, double fw, double fh) {
                 // Right-aligned, ending 2 units inside the right edge.
                 Text(cr, "CURVES", fw - 2, fh / 2, 8, kDim, Font::Bold, 1.0, 1);
               }});
  v.push_back({"bottom_ovl.png", 1743, 360, 1,
               [](cairo_t* cr, int, double fw, double fh)
               {
                 // Only a top highlight and a dark line beneath it are drawn; the rest of this
                 // large overlay stays transparent.
                 Set(cr, kWhite, 0.05);
                 cairo_rectangle(cr, 0, 0, fw, 0.5);
                 cairo_fill(cr);
                 Set(cr, kEdge, 0.5);
                 cairo_rectangle(cr, 0, 0.5, fw, 1);
                 cairo_fill(cr);
                 (void)fh;
               }});
  v.push_back(Toggle("button_previous.png", 48, 96, kAccent,
                     [](cairo_t* cr, double fw, double fh, const RGB& c) { DrawArrow(cr, fw, fh, c, true); }));
  v.push_back(Toggle("button_next.png", 48, 96, kAccent,
                     [](cairo_t* cr, double fw, double fh, const RGB& c) { DrawArrow(cr, fw, fh, c, false); }));
  v.push_back(Toggle("pluginmenu.png", 48, 96, kAccent,
                     [](cairo_t* cr, double fw, double fh, const RGB& c)
                     {
                       Set(cr, c);
                       for (int i = -1; i <= 1; ++i)
                       {
                         RoundRect(cr, fw * 0.28, fh / 2 + i * 4.5 - 0.9, fw * 0.44, 1.8, 0.9);
                         cairo_fill(cr);
                       }
                     }));
  v.push_back({"iconupdateavailable.png", 24, 96, 2,
               [](cairo_t* cr, int k, double fw, double fh)
               {
                 // The halo is stronger in frame 1 than in frame 0; the dot itself is the same in
                 // both.
                 Glow(cr, fw / 2, fh / 2, 6, kOrange, k ? 0.5 : 0.2);
                 Set(cr, kOrange);
                 cairo_arc(cr, fw / 2, fh / 2, 3.2, 0, 2 * kPi);
                 cairo_fill(cr);
               }});
  // 3 frames of 38 pixels, so each is 56 x 19 units, one per oversampling choice.
  v.push_back(Selector("selector_os.png", 112, 114, {"Off", "2x", "4x"}, 9));
  v.push_back(Selector(
      "selector_filtermode.png", 168, 266,
      {"Zero Latency", "Min Phase Eco", "Min Phase High", "Min Phase Max", "Linear Eco", "Linear High", "Linear Max"},
      8));
  // Five frames, one per channel source; the dot and the text share the frame's colour, the same
  // colours as the curve buttons further down.
  v.push_back({"filter_source.png", 128, 320, 5,
               [](cairo_t* cr, int k, double fw, double fh)
               {
                 static const char* texts[] = {"ALL", "LEFT", "RIGHT", "MID", "SIDE"};
                 static const RGB colours[] = {kText, Hex(0x5ab0ff), Hex(0xff6a5a), Hex(0x6ee08f), Hex(0xd38cff)};
                 Body(cr, 0.5, 0.5, fw - 1, fh - 1, 4);
                 Set(cr, colours[k]);
                 cairo_arc(cr, 10, fh / 2, 2.5, 0, 2 * kPi);
                 cairo_fill(cr);
                 Text(cr, texts[k], fw / 2 + 4, fh / 2, 9, colours[k]);
               }});
  v.push_back(Selector("selector_phaseinvert.png", 112, 76, {"Normal", "Invert"}, 9));
  v.push_back({"gainmatch.png", 44, 88, 2,
               [](cairo_t* cr, int k, double fw, double fh)
               {
                 // The lit frame moves the body down half a unit so the button looks pressed.
                 Body(cr, 1, 1 + k * 0.5, fw - 2, fh - 2, 5, k > 0);
                 Set(cr, k ? kAccent : kDim);
                 cairo_set_line_width(cr, 1.2);
                 // A padlock: a filled body plus a stroked upper half-circle as the shackle (pi to
                 // 2 pi runs over the top in y-down space).
                 RoundRect(cr, fw / 2 - 3.5, fh / 2 - 1, 7, 5.5, 1);
                 cairo_fill(cr);
                 cairo_arc(cr, fw / 2, fh / 2 - 1, 2.6, kPi, 2 * kPi);
                 cairo_stroke(cr);
               }});
  v.push_back({"led_kovagainactive.png", 12, 24, 2,
               [](cairo_t* cr, int k, double fw, double fh)
               {
                 Set(cr, kEdge);
                 cairo_arc(cr, fw / 2, fh / 2, 2.8, 0, 2 * kPi);
                 cairo_fill(cr);
                 // The lit frame adds a white halo and turns the inner dot white; the unlit one
                 // shows a dark ring with a raised-colour centre.
                 if (k) Glow(cr, fw / 2, fh / 2, 3, kWhite, 0.8);
                 Set(cr, k ? kWhite : kRaised);
                 cairo_arc(cr, fw / 2, fh / 2, 2, 0, 2 * kPi);
                 cairo_fill(cr);
               }});
  v.push_back(Toggle("button_undo.png", 48, 96, kText,
                     [](cairo_t* cr, double fw, double fh, const RGB& c) { DrawUndoIcon(cr, fw, fh, c, false); }));
  v.push_back(Toggle("button_redo.png", 48, 96, kText,
                     [](cairo_t* cr, double fw, double fh, const RGB& c) { DrawUndoIcon(cr, fw, fh, c, true); }));
  v.push_back({"bandframe.png", 128, 704, 2,
               [](cairo_t* cr, int k, double fw, double fh)
               {
                 RoundRect(cr, 1, 1, fw - 2, fh - 2, 5);
                 // 2 frames of 352 pixels, each 64 x 176 units; the selected frame has a brighter
                 // wash, an accent border and a short accent bar centred on the top edge.
                 Set(cr, kWhite, k ? 0.05 : 0.02);
                 cairo_fill_preserve(cr);
                 Set(cr, k ? kAccent : kLine, k ? 0.9 : 0.5);
                 cairo_set_line_width(cr, k ? 1.2 : 0.8);
                 cairo_stroke(cr);
                 if (k)
                 {
                   RoundRect(cr, fw * 0.25, 1, fw * 0.5, 2, 1);
                   Set(cr, kAccent);
                   cairo_fill(cr);
                 }
               }});
  v.push_back({"simple_knob.png", 64, 88, 2,
               [](cairo_t* cr, int k, double fw, double fh)
               {
                 // The band number is drawn on top by the control: keep the centre plain.
                 Body(cr, 1, 1, fw - 2, fh - 2, 5, k > 0);
                 if (k)
                 {
                   RoundRect(cr, 2, 2, fw - 4, fh - 4, 4);
                   Set(cr, kAccent, 0.9);
                   cairo_fill(cr);
                 }
               }});
  v.push_back({"solo_knob.png", 32, 80, 2,
               [](cairo_t* cr, int k, double fw, double fh)
               {
                 Body(cr, 1, 1, fw - 2, fh - 2, 3, k > 0);
                 if (k) Glow(cr, fw / 2, fh / 2, 9, kYellow, 0.35);
                 Text(cr, "S", fw / 2, fh / 2, 9, k ? kYellow : kDim);
               }});
  v.push_back({"filter_selector.png", 128, 1024, 16,
               [](cairo_t* cr, int k, double fw, double fh) { DrawTypeIcon(cr, k, fw, fh); }});
  v.push_back({"selector_slope.png", 128, 1024, 16,
               [](cairo_t* cr, int k, double fw, double fh)
               {
                 Body(cr, 0.5, 0.5, fw - 1, fh - 1, 4);
                 // Slope bars: the steeper the slope, the more bars are lit.
                 for (int i = 0; i < 16; ++i)
                 {
                   const double x = 5 + i * ((fw - 10) / 16.0);
                   // Bar i is lit when i <= k, so frame k lights k + 1 of the 16 bars.
                   Set(cr, i <= k ? kAccent : kLine, i <= k ? 0.9 : 0.5);
                   cairo_rectangle(cr, x, fh - 8, (fw - 10) / 16.0 - 1, 3);
                   cairo_fill(cr);
                 }
                 // The label rises 6 dB per frame: frame 0 reads 6 dB and frame 15 reads 96 dB.
                 Text(cr, std::to_string(6 * (k + 1)) + " dB", fw / 2, fh / 2 - 3, 10, kText);
               }});
  // 101 frames of 44 pixels, matching DrawKnob's 0 to 100 range; the two knobs differ only in arc
  // colour.
  v.push_back({"scale.png", 120, 4444, 101,
               [](cairo_t* cr, int k, double fw, double fh) { DrawKnob(cr, k, fw, fh, kAccent); }});
  v.push_back({"offset.png", 120, 4444, 101,
               [](cairo_t* cr, int k, double fw, double fh) { DrawKnob(cr, k, fw, fh, kOrange); }});
  v.push_back(
      Selector("selector_analyzerspeed.png", 118, 240, {"Very Fast", "Fast", "Medium", "Slow", "Very Slow", "AVG"}, 8));
  v.push_back(Toggle("Freeze.png", 80, 160, kAccent,
                     [](cairo_t* cr, double fw, double fh, const RGB& c)
                     {
                       Set(cr, c);
                       cairo_set_line_width(cr, 1.6);
                       cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                       // Three lines through a point at 0, 60 and 120 degrees make a six-pointed
                       // star above the label.
                       for (int i = 0; i < 3; ++i)
                       {
                         const double a = i * kPi / 3;
                         cairo_move_to(cr, fw / 2 + 8 * std::cos(a), fh / 2 - 4 + 8 * std::sin(a));
                         cairo_line_to(cr, fw / 2 - 8 * std::cos(a), fh / 2 - 4 - 8 * std::sin(a));
                       }
                       cairo_stroke(cr);
                       Text(cr, "FREEZE", fw / 2, fh - 8, 6.5, c);
                     }));
  v.push_back(Toggle("bypass.png", 80, 160, kOrange,
                     [](cairo_t* cr, double fw, double fh, const RGB& c)
                     {
                       Set(cr, c);
                       cairo_set_line_width(cr, 1.8);
                       cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                       // The arc runs from -0.3 pi clockwise to 1.3 pi, leaving a gap at the top,
                       // and the vertical stroke through that gap completes the power symbol.
                       cairo_arc(cr, fw / 2, fh / 2 - 3, 7.5, -kPi * 0.3, kPi * 1.3);
                       cairo_stroke(cr);
                       cairo_move_to(cr, fw / 2, fh / 2 - 13);
                       cairo_line_to(cr, fw / 2, fh / 2 - 4);
                       cairo_stroke(cr);
                       Text(cr, "BYPASS", fw / 2, fh - 8, 6.5, c);
                     }));
  v.push_back(Toggle("Reset.png", 80, 160, kAccent,
                     [](cairo_t* cr, double fw, double fh, const RGB& c)
                     {
                       Set(cr, c);
                       cairo_set_line_width(cr, 1.8);
                       cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                       cairo_arc(cr, fw / 2, fh / 2 - 3, 7.5, -kPi * 0.4, kPi * 1.4);
                       cairo_stroke(cr);
                       // The arrowhead sits at the arc's start point, at -0.4 pi.
                       const double ax = fw / 2 + 7.5 * std::cos(-kPi * 0.4),
                                    ay = fh / 2 - 3 + 7.5 * std::sin(-kPi * 0.4);
                       cairo_move_to(cr, ax + 3, ay - 1);
                       cairo_line_to(cr, ax - 1, ay - 3.5);
                       cairo_line_to(cr, ax - 0.5, ay + 2.5);
                       cairo_close_path(cr);
                       cairo_fill(cr);
                       Text(cr, "RESET", fw / 2, fh - 8, 6.5, c);
                     }));
  v.push_back({"ko_va.png", 128, 96, 3,
               [](cairo_t* cr, int k, double fw, double fh)
               {
                 static const char* texts[] = {"KO-VA OFF", "KO-VA FAST", "KO-VA SLOW"};
                 Body(cr, 0.5, 0.5, fw - 1, fh - 1, 3, k > 0);
                 // Frames 1 and 2 light the green dot and the text; frame 0 shows both dimmed.
                 Set(cr, k ? kGreen : kRaised);
                 cairo_arc(cr, 7, fh / 2, 2.2, 0, 2 * kPi);
                 cairo_fill(cr);
                 Text(cr, texts[k], fw / 2 + 4, fh / 2, 7, k ? kText : kDim);
               }});
  const struct
  {
    const char* name;
    RGB colour;
    const char* letter;
  } curves[] = {{"showcurveall.png", kText, "A"},
                {"showcurveleft.png", Hex(0x5ab0ff), "L"},
                {"showcurveright.png", Hex(0xff6a5a), "R"},
                {"showcurvemid.png", Hex(0x6ee08f), "M"},
                {"showcurveside.png", Hex(0xd38cff), "S"}};
  for (const auto& c : curves)
  {
    // colour and letter are copied into locals so that the lambda captures values; the curves
    // array is local to AllImages and gone by the time Write calls the lambda.
    const RGB colour = c.colour;
    const std::string letter = c.letter;
    v.push_back({c.name, 32, 64, 2,
                 [colour, letter](cairo_t* cr, int k, double fw, double fh)
                 {
                   RoundRect(cr, 1, 1, fw - 2, fh - 2, 3);
                   // When lit, the box is filled with the channel colour and the letter is drawn
                   // dark; when unlit, the box is plain and the letter takes the channel colour.
                   Set(cr, k ? colour : kRaised, k ? 0.9 : 1.0);
                   cairo_fill_preserve(cr);
                   Set(cr, kEdge);
                   cairo_set_line_width(cr, 0.8);
                   cairo_stroke(cr);
                   Text(cr, letter, fw / 2, fh / 2, 8.5, k ? kEdge : colour);
                 }});
  }
  v.push_back({"setup_button.png", 32, 64, 2,
               [](cairo_t* cr, int k, double fw, double fh)
               {
                 const RGB c = k ? kAccent : kDim;
                 Set(cr, c);
                 cairo_set_line_width(cr, 1.1);
                 // Eight spokes at 45-degree steps, from radius 4 to 6.5, around a circle of
                 // radius 3.6 form a gear.
                 for (int i = 0; i < 8; ++i)
                 {
                   const double a = i * kPi / 4;
                   cairo_move_to(cr, fw / 2 + 4 * std::cos(a), fh / 2 + 4 * std::sin(a));
                   cairo_line_to(cr, fw / 2 + 6.5 * std::cos(a), fh / 2 + 6.5 * std::sin(a));
                 }
                 cairo_stroke(cr);
                 cairo_arc(cr, fw / 2, fh / 2, 3.6, 0, 2 * kPi);
                 cairo_stroke(cr);
               }});
  v.push_back({"resize_button.png", 32, 64, 2,
               [](cairo_t* cr, int k, double fw, double fh)
               {
                 Set(cr, kText, 0.85);
                 cairo_set_line_width(cr, 1.1);
                 RoundRect(cr, 2.5, 2.5, fw - 5, fh - 5, 1.5);
                 cairo_stroke(cr);
                 // Compact view: a strip below the display; large view: the display fills the box.
                 Set(cr, kAccent);
                 // Frame 1 fills the whole inner box and frame 0 only its top 55%.
                 if (k)
                   cairo_rectangle(cr, 4, 4, fw - 8, fh - 8);
                 else
                   cairo_rectangle(cr, 4, 4, fw - 8, (fh - 8) * 0.55);
                 cairo_fill(cr);
               }});
  v.push_back({"meter_bg_full_left.png", 60, 430, 1,
               [](cairo_t* cr, int, double fw, double fh) { DrawMeter(cr, fw, fh, false, true); }});
  v.push_back({"meter_bg_full_right.png", 60, 430, 1,
               [](cairo_t* cr, int, double fw, double fh) { DrawMeter(cr, fw, fh, false, false); }});
  v.push_back({"meter_full_led.png", 60, 430, 1,
               [](cairo_t* cr, int, double fw, double fh)
               {
                 // Only the lit segments: the control uncovers them from the bottom over the unlit background.
                 cairo_save(cr);
                 DrawMeter(cr, fw, fh, true, false);
                 cairo_restore(cr);
               }});
  v.push_back({"peak_LED.png", 60, 374, 11,
               [](cairo_t* cr, int k, double fw, double fh)
               {
                 // Frame k has brightness k/10: frame 0 has no glow and a 25% red core, and frame
                 // 10 has full red with a halo at alpha 0.5.
                 const double b = k / 10.0;
                 RoundRect(cr, 2, 2, fw - 4, fh - 4, 3);
                 Set(cr, kEdge);
                 cairo_fill(cr);
                 if (b > 0) Glow(cr, fw / 2, fh / 2, fw * 0.6, kRed, 0.5 * b);
                 RoundRect(cr, 4, 4, fw - 8, fh - 8, 2);
                 cairo_set_source_rgba(cr, kRed.r * (0.25 + 0.75 * b), kRed.g * (0.25 + 0.75 * b),
                                       kRed.b * (0.25 + 0.75 * b), 1);
                 cairo_fill(cr);
               }});
  v.push_back(Selector("mastermetermode.png", 84, 160, {"Peak", "RMS", "EBU ML", "EBU SL", "VU"}, 7.5));
  // Six frames of 24 pixels, each 53 x 12 units, which is why the text size is smaller here.
  v.push_back(Selector("mastermetechannelrmode.png", 106, 144,
                       {"In/Out", "In L/R", "Out L/R", "In M/S", "Out M/S", "Off"}, 6.5));
  (void)bandTypes;
  return v;
}
} // namespace

int main(int argc, char** argv)
{
  // Exactly one argument, the output folder, is required; anything else prints the usage and exits
  // with 2.
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  // The fonts are registered under the names Text asks for; this must come before the Write calls,
  // which are the only place drawing happens.
  IGraphicsFonts::Load("gen-regular", "Roboto-Regular.ttf", "");
  IGraphicsFonts::Load("gen-bold", "verdanab.ttf", "");
  int failures = 0;
  // Every image is attempted even after a failure, and the exit status is 1 when any of them could
  // not be written.
  for (const Image& img : AllImages())
    if (!Write(argv[1], img)) ++failures;
  return failures ? 1 : 0;
}
