/*
 * Draws the editor with the Cairo library onto one ARGB32 image surface sized in device pixels. A
 * frame runs as BeginFrame, then the Do* drawing calls, then EndFrame. BeginFrame shifts scrolled
 * areas, blacks out uncovered parts of the frame region, clips to that region and scales editor
 * units to pixels. Layers swap mCtx for a context on the layer's surface, keeping the outer
 * contexts and origins on stacks until DoEndLayer. Fills and strokes that ask for area coverage
 * may skip Cairo: PathOutline flattens the path, and the coverage rasteriser's runs are blended
 * straight into the surface's pixels with Cairo's own rounding.
 */
#include "platform/igraphics/IGraphicsCairo.h"

#include "platform/igraphics/IGraphicsFonts.h"
#include "platform/os/AtomicFile.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Our angles: degrees, 0 at 12 o'clock, clockwise. Cairo's: radians from 3 o'clock, clockwise (y down).
double ToCairoAngle(float degrees)
{
  // Subtracting 90 moves zero from 12 o'clock to 3 o'clock; for example 0 degrees gives -pi/2, and
  // 90 degrees gives 0.
  return (static_cast<double>(degrees) - 90.0) * kPi / 180.0;
}

// Maps a 0..255 channel to 0..1, clamping first: 128 gives about 0.502, 300 gives 1.0 and -5 gives
// 0.
double Channel(int v)
{
  return std::clamp(v, 0, 255) / 255.0;
}

// Pixel arithmetic of the drawing library, on native-endian premultiplied ARGB words, two channels at a time.
uint32_t MulPairs(uint32_t pairs, uint32_t a)
{
  // The mask keeps the two channels in bits 0-7 and 16-23, each with eight spare bits above it;
  // adding 0x80 to each rounds.
  const uint32_t t = (pairs & 0xFF00FFu) * a + 0x800080u;
  // Adding t>>8 and shifting by 8 divides each channel by 255 with rounding: 255*255 gives 255,
  // and 128*128 gives 64.
  return ((t + ((t >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
}

#if !defined(__SSE2__)
uint32_t AddPairs(uint32_t a, uint32_t b)
{
  uint32_t t = a + b;
  // A lane whose sum passed 255 has bit 8 set, so 0x100 - 1 ORs in 0xFF; otherwise bit 8 is ORed
  // in and then masked away. 200+100=0x12C becomes 0xFF.
  t |= 0x1000100u - ((t >> 8) & 0xFF00FFu); // saturate
  return t & 0xFF00FFu;
}
#endif

// src at coverage a: each channel scaled, as the library scales a colour by a span's coverage.
uint32_t Scaled(uint32_t src, uint32_t a)
{
  // Full coverage returns src untouched. Otherwise the two pairs are scaled separately: blue and
  // red in place, and green and alpha after shifting down by 8.
  return a == 255u ? src : MulPairs(src, a) | MulPairs(src >> 8, a) << 8;
}

// src (premultiplied, already scaled by its coverage) over a run of n pixels: the library's OVER, which at coverage
// below full is also its blend of an opaque colour.
void OverRun(uint32_t* d, int n, uint32_t src)
{
  // The destination keeps 255 minus the source alpha of itself, so an opaque source (ia 0) just
  // overwrites.
  const uint32_t ia = 255u - (src >> 24);
  if (ia == 0)
  {
    std::fill(d, d + n, src);
    return;
  }
  int i = 0;
#if defined(__SSE2__)
  // In 16-bit lanes: (d * ia + 128) * 257 >> 16 is the same rounding as MulPairs, and the saturating add the same
  // as AddPairs. Four pixels at a time, then one at a time (the edges of curves are mostly single pixels).
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80), spread = _mm_set1_epi16(0x101);
  // s4 holds src in all four lanes, so a saturating byte add puts it onto four scaled pixels at
  // once.
  const __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(ia)), s4 = _mm_set1_epi32(static_cast<int>(src));
  auto scale = [&](__m128i lanes)
  { return _mm_mulhi_epu16(_mm_adds_epu16(_mm_mullo_epi16(lanes, alpha), half), spread); };
  // For n=6 this does one block of four, and the loop below does the last two; n=0 writes nothing.
  for (; i + 4 <= n; i += 4)
  {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i lo = scale(_mm_unpacklo_epi8(px, zero)), hi = scale(_mm_unpackhi_epi8(px, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_adds_epu8(_mm_packus_epi16(lo, hi), s4));
  }
  for (; i < n; ++i)
  {
    // The single pixel goes through the same scale and saturating add as the block, using only the
    // low lanes.
    const __m128i px = scale(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(d[i])), zero));
    d[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_adds_epu8(_mm_packus_epi16(px, px), s4)));
  }
#else
  for (; i < n; ++i)
    d[i] = AddPairs(MulPairs(d[i], ia), src & 0xFF00FFu) | AddPairs(MulPairs(d[i] >> 8, ia), (src >> 8) & 0xFF00FFu)
                                                               << 8;
#endif
}

// src at coverage a (below 255) over one pixel: Scaled, then OverRun's arithmetic, in one go; the partly covered
// pixels of a curve's edges are mostly runs of one.
uint32_t OverOne(uint32_t d, uint32_t src, uint32_t a)
{
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80), spread = _mm_set1_epi16(0x101);
  auto scale = [&](__m128i lanes, __m128i by)
  { return _mm_mulhi_epu16(_mm_adds_epu16(_mm_mullo_epi16(lanes, by), half), spread); };
  // The source's four channels are widened to 16-bit lanes and scaled by the coverage a.
  const __m128i s =
      scale(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(src)), zero), _mm_set1_epi16(static_cast<int16_t>(a)));
  const __m128i ia = _mm_sub_epi16(_mm_set1_epi16(255), _mm_shufflelo_epi16(s, 0xFF)); // alpha is the top lane
  const __m128i px = scale(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(d)), zero), ia);
  // A plain 16-bit add, then packus, which clamps any lane above 255 to 255 as it narrows back to
  // bytes.
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_add_epi16(px, s), zero)));
#else
  // Without SSE2 this is the same arithmetic: Scaled, then OverRun on a copy of the one pixel.
  uint32_t p = d;
  OverRun(&p, 1, Scaled(src, a));
  return p;
#endif
}

// Exact equality on type, geometry and every stop's colour and offset; GradientColumn uses it to
// decide whether a cached column can be reused.
bool SamePattern(const IPattern& a, const IPattern& b)
{
  if (a.mType != b.mType || a.NStops() != b.NStops() || a.mX1 != b.mX1 || a.mY1 != b.mY1 || a.mX2 != b.mX2 ||
      a.mY2 != b.mY2 || a.mR != b.mR)
    return false;
  for (int i = 0; i < a.NStops(); ++i)
    if (a.GetStop(i).mColor != b.GetStop(i).mColor || a.GetStop(i).mOffset != b.GetStop(i).mOffset) return false;
  return true;
}

// A solid colour, or a linear gradient down the rows: one colour per row.
bool PaintableByArea(const IPattern& p)
{
  // Fewer than two stops is painted as the first stop's colour, as SetSource does. Linear with mX1
  // == mX2 varies only down the rows. A radial gradient with two or more stops, or a slanted
  // linear one, is refused.
  return p.mType == EPatternType::Solid || p.NStops() < 2 || (p.mType == EPatternType::Linear && p.mX1 == p.mX2);
}

// Checks every element of each op's p, whatever the op's kind.
bool FinitePath(const std::vector<IPathOp>& path)
{
  // Far enough inside the fixed-point range at any scale.
  constexpr float kLimit = 1e6f;
  // The negated comparison also rejects NaN, which no comparison satisfies, as well as infinities.
  for (const IPathOp& op : path)
    for (float v : op.p)
      if (!(std::fabs(v) < kLimit)) return false;
  return true;
}
} // namespace

// The measuring context draws nothing. It only supplies font metrics before any drawing surface
// exists.
IGraphicsCairo::IGraphicsCairo(IEditorDelegate& dlg, int width, int height, int fps, float scale)
    : IGraphics(dlg, width, height, fps, scale)
{
  // The context holds its own reference to the 1x1 surface, so dropping ours at once leaves the
  // surface alive until the context is destroyed.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  mMeasureCtx = cairo_create(s);
  cairo_surface_destroy(s);
  SetupContext(mMeasureCtx);
}

// Contexts still on mCtxStack belong to layers that were never ended, and each one is released
// here.
IGraphicsCairo::~IGraphicsCairo()
{
  for (cairo_t* cr : mCtxStack)
    cairo_destroy(cr);
  if (mCtx) cairo_destroy(mCtx);
  if (mSurface) cairo_surface_destroy(mSurface);
  cairo_destroy(mMeasureCtx);
}

// Size in device pixels, rounded up and at least 1: 301 editor units at scale 1.5 gives 452.
void IGraphicsCairo::CreateSurface()
{
  if (mSurface) cairo_surface_destroy(mSurface);
  const int w = std::max(1, static_cast<int>(std::ceil(Width() * GetDrawScale())));
  const int h = std::max(1, static_cast<int>(std::ceil(Height() * GetDrawScale())));
  mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // On failure mSurface is left null, so CreatePlatformContext reports false and BeginFrame draws
  // nothing.
  if (cairo_surface_status(mSurface) != CAIRO_STATUS_SUCCESS)
  {
    cairo_surface_destroy(mSurface);
    mSurface = nullptr;
  }
}

bool IGraphicsCairo::CreatePlatformContext(void*)
{
  CreateSurface();
  return mSurface != nullptr;
}

void IGraphicsCairo::DestroyPlatformContext()
{
  // Setting null afterwards lets PlatformResize and BeginFrame see that no surface exists.
  if (mSurface) cairo_surface_destroy(mSurface);
  mSurface = nullptr;
}

void IGraphicsCairo::PlatformResize(bool)
{
  // Only a live surface is rebuilt at the new size, and the new one starts without the old pixels.
  if (mSurface) CreateSurface();
}

void IGraphicsCairo::SetupContext(cairo_t* cr) const
{
  // Grey anti-aliasing and no hinting: repeatable pixels whatever the screen.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, fo);
  cairo_font_options_destroy(fo);
}

void IGraphicsCairo::ClipToFrameRegion(cairo_t* cr, const IRECT* within) const
{
  cairo_matrix_t m;
  // The matrix is saved and reset so the rectangles are given in device pixels, then put back so
  // the caller's scale survives the clip.
  cairo_get_matrix(cr, &m);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  const double s = GetDrawScale();
  for (const IRECT& r : GetFrameRegion())
  {
    // Rectangles the clip that follows leaves out are left out here: a clip of a single rectangle costs the
    // drawing library far less than one of several.
    if (within && !r.Intersects(*within)) continue;
    // The region lies on device pixels; rounding only removes float error.
    const double l = std::round(r.L * s), t = std::round(r.T * s), rr = std::round(r.R * s), b = std::round(r.B * s);
    // All rectangles go into one path, so the clip is their union, intersected with whatever clip
    // the context already has.
    cairo_rectangle(cr, l, t, rr - l, b - t);
  }
  cairo_clip(cr);
  cairo_set_matrix(cr, &m);
}

void IGraphicsCairo::ScrollSurface()
{
  // The scroll boxes are in device pixels and are clamped to the surface below.
  const int sw = cairo_image_surface_get_width(mSurface), sh = cairo_image_surface_get_height(mSurface);
  const int stride = cairo_image_surface_get_stride(mSurface);
  // Cairo must finish pending drawing before its raw bytes are touched directly.
  cairo_surface_flush(mSurface);
  unsigned char* data = cairo_image_surface_get_data(mSurface);
  for (const IFrameScroll& m : GetFrameScrolls())
  {
    const int x0 = std::max(0, m.x), x1 = std::min(sw, m.x + m.w);
    const int y0 = std::max(0, m.y), y1 = std::min(sh, m.y + m.h);
    // Skipped when the clamped box is empty or is no taller than the shift. Example: y0 10, y1 50
    // and rows 5 copies rows 15-49 onto rows 10-44, and rows 45-49 keep their old pixels.
    if (x1 <= x0 || y1 - y0 <= m.rows) continue;
    // Four bytes per ARGB32 pixel.
    const auto bytes = static_cast<size_t>(x1 - x0) * 4u;
    // Row by row from the top: each row's source lies below it and is read before it is written.
    for (int y = y0; y + m.rows < y1; ++y)
      std::memmove(data + static_cast<ptrdiff_t>(y) * stride + x0 * 4,
                   data + static_cast<ptrdiff_t>(y + m.rows) * stride + x0 * 4, bytes);
    // Tells Cairo the bytes changed behind its back, so it does not keep stale data for that box.
    cairo_surface_mark_dirty_rectangle(mSurface, x0, y0, x1 - x0, y1 - y0);
  }
}

void IGraphicsCairo::BeginFrame()
{
  if (!mSurface) return;
  // Scrolling comes first, so the frame's drawing lands on the shifted pixels.
  if (!GetFrameScrolls().empty()) ScrollSurface();
  mCtx = cairo_create(mSurface);
  // The frame's surface has its origin at device 0,0; layers set other origins.
  mOriginX = mOriginY = 0;
  SetupContext(mCtx);
  // The editor's background is black where no control covers it opaquely.
  const std::vector<IRECT>& region = GetFrameRegion();
  const std::vector<bool>& covered = GetFrameRegionCovered();
  const double s = GetDrawScale();
  cairo_new_path(mCtx);
  for (size_t k = 0; k < region.size(); ++k)
  {
    // A region rectangle with no entry in covered counts as uncovered.
    if (k < covered.size() && covered[k]) continue;
    const IRECT& r = region[k];
    const double l = std::round(r.L * s), t = std::round(r.T * s), rr = std::round(r.R * s), b = std::round(r.B * s);
    cairo_rectangle(mCtx, l, t, rr - l, b - t);
  }
  cairo_set_source_rgb(mCtx, 0, 0, 0);
  // SOURCE replaces alpha as well as colour, so uncovered areas become opaque black whatever they
  // held. OVER is restored right after for normal drawing.
  cairo_set_operator(mCtx, CAIRO_OPERATOR_SOURCE);
  cairo_fill(mCtx);
  cairo_set_operator(mCtx, CAIRO_OPERATOR_OVER);
  // Clipping and scaling come after the fill, so the fill above is in plain device pixels. The
  // scale makes every later call use editor units.
  ClipToFrameRegion(mCtx, nullptr);
  cairo_scale(mCtx, s, s);
}

void IGraphicsCairo::EndFrame()
{
  if (!mCtx) return;
  cairo_destroy(mCtx);
  mCtx = nullptr;
  cairo_surface_flush(mSurface);
}

void IGraphicsCairo::ReplayPath(cairo_t* cr) const
{
  // Starts a fresh path from mPath, so nothing left from an earlier fill or stroke carries over.
  cairo_new_path(cr);
  for (const IPathOp& op : mPath)
  {
    switch (op.kind)
    {
    case IPathOp::kMove:
      cairo_move_to(cr, op.p[0], op.p[1]);
      break;
    case IPathOp::kLine:
      cairo_line_to(cr, op.p[0], op.p[1]);
      break;
    case IPathOp::kCubic:
      cairo_curve_to(cr, op.p[0], op.p[1], op.p[2], op.p[3], op.p[4], op.p[5]);
      break;
    case IPathOp::kArc:
      // p[5] nonzero starts the arc as a new sub-path, so no straight line joins it to the current
      // point.
      if (op.p[5] != 0.f) cairo_new_sub_path(cr);
      // p holds centre x, centre y, radius, start angle and end angle. An end not below the start
      // sweeps clockwise (0 to 90 goes from 12 to 3 o'clock); otherwise the arc runs the other
      // way.
      if (op.p[4] >= op.p[3])
        cairo_arc(cr, op.p[0], op.p[1], op.p[2], ToCairoAngle(op.p[3]), ToCairoAngle(op.p[4]));
      else
        cairo_arc_negative(cr, op.p[0], op.p[1], op.p[2], ToCairoAngle(op.p[3]), ToCairoAngle(op.p[4]));
      break;
    case IPathOp::kClose:
      cairo_close_path(cr);
      break;
    }
  }
}

void IGraphicsCairo::SetSource(cairo_t* cr, const IPattern& pattern, float weight) const
{
  if (pattern.mType == EPatternType::Solid || pattern.NStops() < 2)
  {
    // An empty pattern paints transparent; weight always scales only alpha.
    const IColor c = pattern.NStops() > 0 ? pattern.GetStop(0).mColor : COLOR_TRANSPARENT;
    cairo_set_source_rgba(cr, Channel(c.R), Channel(c.G), Channel(c.B), Channel(c.A) * weight);
    return;
  }
  cairo_pattern_t* p =
      pattern.mType == EPatternType::Linear
          ? cairo_pattern_create_linear(pattern.mX1, pattern.mY1, pattern.mX2, pattern.mY2)
          : cairo_pattern_create_radial(pattern.mX1, pattern.mY1, 0.0, pattern.mX1, pattern.mY1, pattern.mR);
  for (int i = 0; i < pattern.NStops(); ++i)
  {
    const IColorStop& s = pattern.GetStop(i);
    cairo_pattern_add_color_stop_rgba(p, s.mOffset, Channel(s.mColor.R), Channel(s.mColor.G), Channel(s.mColor.B),
                                      Channel(s.mColor.A) * weight);
  }
  // PAD repeats the end stops' colours beyond the gradient's ends.
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, p);
  // The context keeps its own reference to the pattern, so ours is released here.
  cairo_pattern_destroy(p);
}

void IGraphicsCairo::DoFillPath(const IPattern& pattern, const IFillOptions& options, float weight)
{
  if (!mCtx) return;
  // The area path runs only when asked for, and when it declines (returns false) the fill falls
  // through to Cairo.
  if (options.mAreaCoverage && FillByArea(pattern, options, weight)) return;
  ReplayPath(mCtx);
  SetSource(mCtx, pattern, weight);
  cairo_set_fill_rule(mCtx,
                      options.mFillRule == EFillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_fill(mCtx);
}

void IGraphicsCairo::DoStrokePath(const IPattern& pattern, float thickness, const IStrokeOptions& options, float weight)
{
  if (!mCtx) return;
  if (options.mAreaCoverage && StrokeByArea(pattern, thickness, options, weight)) return;
  ReplayPath(mCtx);
  SetSource(mCtx, pattern, weight);
  cairo_set_line_width(mCtx, thickness);
  cairo_set_miter_limit(mCtx, options.mMiterLimit);
  // Any join other than Miter or Round becomes bevel, and any cap other than Butt or Round becomes
  // square.
  cairo_set_line_join(mCtx, options.mJoinOption == ELineJoin::Miter   ? CAIRO_LINE_JOIN_MITER
                            : options.mJoinOption == ELineJoin::Round ? CAIRO_LINE_JOIN_ROUND
                                                                      : CAIRO_LINE_JOIN_BEVEL);
  cairo_set_line_cap(mCtx, options.mCapOption == ELineCap::Butt    ? CAIRO_LINE_CAP_BUTT
                           : options.mCapOption == ELineCap::Round ? CAIRO_LINE_CAP_ROUND
                                                                   : CAIRO_LINE_CAP_SQUARE);
  if (options.mDashCount > 0)
  {
    double dash[8];
    // At most eight dash lengths are passed on; any beyond that are ignored.
    const int n = std::min(options.mDashCount, 8);
    for (int i = 0; i < n; ++i)
      dash[i] = options.mDash[static_cast<size_t>(i)];
    cairo_set_dash(mCtx, dash, n, options.mDashOffset);
  }
  else
    cairo_set_dash(mCtx, nullptr, 0, 0.0);
  cairo_stroke(mCtx);
}

// On success t holds the editor-to-device scale and offset, and box holds the clip as left, top,
// right and bottom in device pixels, clamped to the surface.
bool IGraphicsCairo::AreaTarget(PathOutline::Transform& t, int box[4]) const
{
  // Only the frame's own surface: the library's arithmetic on a layer it knows to be clear differs.
  if (!mCtx || !mSurface || !mCtxStack.empty() || cairo_get_target(mCtx) != mSurface) return false;
  cairo_matrix_t m;
  cairo_get_matrix(mCtx, &m);
  // Only a positive scale plus a shift qualifies; rotation, skew or mirroring falls back to Cairo.
  if (m.xy != 0.0 || m.yx != 0.0 || !(m.xx > 0.0) || !(m.yy > 0.0)) return false;
  t = PathOutline::Transform{m.xx, m.yy, m.x0, m.y0};
  // The clip must be a single box on whole device pixels: the library paints a clip of several boxes, or one
  // that cuts pixels, another way.
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(mCtx);
  // Cairo reports an error status when the clip cannot be listed as rectangles, and more than one
  // rectangle is refused too.
  bool ok = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1;
  if (ok)
  {
    const cairo_rectangle_t& r = list->rectangles[0];
    const double edges[4] = {m.xx * r.x + m.x0, m.yy * r.y + m.y0, m.xx * (r.x + r.width) + m.x0,
                             m.yy * (r.y + r.height) + m.y0};
    for (int i = 0; i < 4 && ok; ++i)
    {
      box[i] = static_cast<int>(std::lround(edges[i]));
      // Each edge must lie within 1e-3 of a whole pixel. At scale 2, a clip at x 10.25 gives edge
      // 20.5 and is refused, while x 10 gives 20.
      ok = std::fabs(edges[i] - box[i]) < 1e-3;
    }
    const int w = cairo_image_surface_get_width(mSurface), h = cairo_image_surface_get_height(mSurface);
    box[0] = std::max(box[0], 0);
    box[1] = std::max(box[1], 0);
    box[2] = std::min(box[2], w);
    box[3] = std::min(box[3], h);
  }
  cairo_rectangle_list_destroy(list);
  return ok;
}

bool IGraphicsCairo::FillByArea(const IPattern& pattern, const IFillOptions& options, float weight)
{
  PathOutline::Transform t;
  int box[4];
  if (options.mFillRule != EFillRule::Winding || !PaintableByArea(pattern) || !FinitePath(mPath) || !AreaTarget(t, box))
    return false;
  // Flattens the path into mOutline using the context's curve tolerance; a false return falls back
  // to Cairo.
  if (!mOutline.Fill(mPath, t, cairo_get_tolerance(mCtx))) return false;
  PaintOutline(pattern, weight, box);
  return true;
}

bool IGraphicsCairo::StrokeByArea(const IPattern& pattern, float thickness, const IStrokeOptions& options, float weight)
{
  PathOutline::Transform t;
  int box[4];
  // Only butt caps, miter or bevel joins and undashed lines take this path. !(thickness > 0) also
  // refuses NaN.
  if (options.mDashCount > 0 || options.mCapOption != ELineCap::Butt || options.mJoinOption == ELineJoin::Round ||
      !(thickness > 0.f) || !PaintableByArea(pattern) || !FinitePath(mPath) || !AreaTarget(t, box))
    return false;
  // The last argument tells the outliner to bevel every join rather than miter it.
  if (!mOutline.Stroke(mPath, t, cairo_get_tolerance(mCtx), thickness, options.mMiterLimit,
                       options.mJoinOption == ELineJoin::Bevel))
    return false;
  PaintOutline(pattern, weight, box);
  return true;
}

const uint32_t* IGraphicsCairo::GradientColumn(const IPattern& pattern, float weight)
{
  cairo_matrix_t m;
  cairo_get_matrix(mCtx, &m);
  // A column holds one pixel per surface row, so a change of surface height misses the cache.
  const auto h = static_cast<size_t>(cairo_image_surface_get_height(mSurface));
  // Starts from the first column and keeps the one with the smallest use stamp seen, so a miss
  // replaces the least recently used column.
  Column* column = &mColumns[0];
  for (Column& c : mColumns)
  {
    // The key is the pattern, the weight and the vertical scale and offset; the horizontal terms
    // do not matter for a gradient that varies only by row.
    if (c.pixels.size() == h && SamePattern(pattern, c.pattern) && weight == c.weight && m.yy == c.yy && m.y0 == c.y0)
    {
      c.used = ++mColumnUses;
      return c.pixels.data();
    }
    if (c.used < column->used) column = &c;
  }
  // The gradient runs down the rows, so one column of the library's own pixels holds every row's colour.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, static_cast<int>(h));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
  {
    cairo_surface_destroy(s);
    // A null result makes PaintOutline draw nothing for this shape.
    return nullptr;
  }
  cairo_t* cr = cairo_create(s);
  cairo_set_matrix(cr, &m);
  SetSource(cr, pattern, weight);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  column->pixels.resize(h);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (size_t y = 0; y < h; ++y)
    std::memcpy(&column->pixels[y], data + static_cast<ptrdiff_t>(y) * stride, sizeof(uint32_t));
  cairo_surface_destroy(s);
  column->pattern = pattern;
  column->weight = weight;
  column->yy = m.yy;
  column->y0 = m.y0;
  column->used = ++mColumnUses;
  // The pointer stays valid only until this column is reused or resized by a later miss.
  return column->pixels.data();
}

void IGraphicsCairo::PaintOutline(const IPattern& pattern, float weight, const int box[4])
{
  // An empty clip box or an outline with no loops paints nothing.
  if (box[2] <= box[0] || box[3] <= box[1] || mOutline.NumLoops() == 0) return;
  const bool gradient = pattern.mType == EPatternType::Linear && pattern.NStops() >= 2;
  const uint32_t* column = nullptr;
  uint32_t solid = 0;
  bool opaque = false;
  if (gradient)
  {
    column = GradientColumn(pattern, weight);
    if (!column) return;
  }
  else
  {
    // The library's 16-bit premultiplied channels, cut to 8 bits.
    const IColor c = pattern.NStops() > 0 ? pattern.GetStop(0).mColor : COLOR_TRANSPARENT;
    const double alpha = Channel(c.A) * weight;
    auto level = [](double v) { return static_cast<uint32_t>(static_cast<uint16_t>(v * 65535.0 + 0.5)) >> 8; };
    // Example: alpha 128 gives about 0.502, so a16 is 32896 and the 8-bit alpha is 128. Red 255
    // then also gives level 128.
    const uint32_t a16 = static_cast<uint16_t>(alpha * 65535.0 + 0.5);
    solid = (a16 >> 8) << 24 | level(Channel(c.R) * alpha) << 16 | level(Channel(c.G) * alpha) << 8 |
            level(Channel(c.B) * alpha);
    // Opaque only when the 8-bit alpha is 255. Gradients keep this false, but OverRun still just
    // overwrites wherever the row's colour is opaque.
    opaque = a16 >= 0xFF00u;
  }
  // Pending Cairo drawing must reach the bytes before they are blended into by hand.
  cairo_surface_flush(mSurface);
  auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(mSurface));
  const auto stride = static_cast<size_t>(cairo_image_surface_get_stride(mSurface) / 4);
  mCoverage.Begin(box[0], box[1], box[2], box[3]);
  const std::vector<PathOutline::Point>& pts = mOutline.Points();
  for (size_t i = 0; i < mOutline.NumLoops(); ++i)
  {
    const size_t first = mOutline.LoopStart(i), end = mOutline.LoopStart(i + 1);
    for (size_t k = first; k < end; ++k)
    {
      // Each loop is closed by an edge from its last point back to its first.
      const PathOutline::Point a = pts[k], b = pts[k + 1 < end ? k + 1 : first];
      mCoverage.AddEdge(PathOutline::ToPixels(a.x), PathOutline::ToPixels(a.y), PathOutline::ToPixels(b.x),
                        PathOutline::ToPixels(b.y));
    }
  }
  // Runs fully covered go in bulk, the edges pixel by pixel.
  mCoverage.EmitRuns(
      [&](int y, int x, int n, uint8_t level)
      {
        uint32_t* d = data + static_cast<size_t>(y) * stride + x;
        const uint32_t src = column ? column[y] : solid;
        // Premultiplied zero leaves every destination channel unchanged under OVER, so the run is
        // skipped.
        if (src == 0) return; // nothing over anything
        if (level == 255 && opaque)
          std::fill(d, d + n, src);
        else if (level != 255 && n == 1)
          *d = OverOne(*d, src, level);
        else
          OverRun(d, n, Scaled(src, level));
      });
  // Tells Cairo that the clip box's bytes were changed outside it.
  cairo_surface_mark_dirty_rectangle(mSurface, box[0], box[1], box[2] - box[0], box[3] - box[1]);
}

void IGraphicsCairo::DoSetClip(const IRECT& r)
{
  if (!mCtx) return;
  // The new clip replaces the old one rather than narrowing it; the frame region is then put back
  // before r is applied.
  cairo_reset_clip(mCtx);
  // On the frame's surface every clip stays within the frame's region; a layer is drawn whole.
  if (mCtxStack.empty() && InFrame()) ClipToFrameRegion(mCtx, &r);
  cairo_new_path(mCtx);
  // A negative width or height becomes 0, which clips everything away.
  cairo_rectangle(mCtx, r.L, r.T, std::max(0.f, r.W()), std::max(0.f, r.H()));
  cairo_clip(mCtx);
}

void IGraphicsCairo::DoDrawBitmap(const IBitmap& bitmap, const IRECT& dest, float srcX, float srcY, float weight)
{
  if (!mCtx || !bitmap.GetAPIBitmap()) return;
  cairo_save(mCtx);
  cairo_new_path(mCtx);
  cairo_rectangle(mCtx, dest.L, dest.T, dest.W(), dest.H());
  cairo_clip(mCtx);
  // Puts the bitmap's point (srcX, srcY) on dest's corner. The scale then makes a bitmap at draw
  // scale 2 show 200 pixels in 100 editor units.
  cairo_translate(mCtx, dest.L - srcX, dest.T - srcY);
  const double inv = 1.0 / bitmap.GetDrawScale();
  cairo_scale(mCtx, inv, inv);
  cairo_set_source_surface(mCtx, bitmap.GetAPIBitmap()->GetSurface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(mCtx), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(mCtx, weight);
  // Restoring undoes the clip, transform and source set above.
  cairo_restore(mCtx);
}

const IGraphicsFonts::Font* IGraphicsCairo::SetFont(cairo_t* cr, const IText& text) const
{
  const IGraphicsFonts::Font* font = IGraphicsFonts::Find(text.mFont);
  // An unknown font leaves the context's current face in place, but the size is always set.
  if (font) cairo_set_font_face(cr, font->face);
  cairo_set_font_size(cr, text.mSize);
  return font;
}

void IGraphicsCairo::DoMeasureText(const IText& text, const char* str, float& width, float& ascent, float& descent)
{
  const IGraphicsFonts::Font* font = SetFont(mMeasureCtx, text);
  // The box's height is the editor's font's whatever draws the text, so that every text lines up alike.
  cairo_font_extents_t fe;
  cairo_font_extents(mMeasureCtx, &fe);
  ascent = static_cast<float>(fe.ascent);
  descent = static_cast<float>(fe.descent);
  // Only a known font whose own glyphs draw the string as it stands is measured by Cairo's
  // advance; anything else goes to mShapedText.
  if (font && IGraphicsFonts::DrawsAsItStands(*font, str))
  {
    cairo_text_extents_t te;
    cairo_text_extents(mMeasureCtx, str, &te);
    width = static_cast<float>(te.x_advance);
  }
  else
    width = mShapedText.Measure(text, str);
}

void IGraphicsCairo::DoDrawText(const IText& text, const char* str, const IRECT& bounds, float weight)
{
  if (!mCtx) return;
  float ascent = 0.f;
  // TextBoxFor gives the box the text sits in and the ascent that puts its baseline at box.T +
  // ascent.
  const IRECT box = TextBoxFor(text, str, bounds, &ascent);
  cairo_save(mCtx);
  const IGraphicsFonts::Font* font = SetFont(mCtx, text);
  const IColor& c = text.mFGColor;
  cairo_set_source_rgba(mCtx, Channel(c.R), Channel(c.G), Channel(c.B), Channel(c.A) * weight);
  if (text.mAngle != 0.f)
  {
    // The rotation turns about the box's centre: move there, rotate, move back.
    cairo_translate(mCtx, box.MW(), box.MH());
    cairo_rotate(mCtx, text.mAngle * kPi / 180.0);
    cairo_translate(mCtx, -box.MW(), -box.MH());
  }
  cairo_new_path(mCtx);
  if (font && IGraphicsFonts::DrawsAsItStands(*font, str))
  {
    cairo_move_to(mCtx, box.L, box.T + ascent);
    cairo_show_text(mCtx, str);
  }
  else
    mShapedText.Draw(mCtx, text, str, box.L, box.T + ascent);
  // Restoring drops the font, colour and rotation, so later drawing is unaffected.
  cairo_restore(mCtx);
}

void IGraphicsCairo::DoStartLayer(ILayer& layer)
{
  // The outer context and origin are kept, so DoEndLayer can return to them; every start needs a
  // matching end.
  mCtxStack.push_back(mCtx);
  mOriginStack.emplace_back(mOriginX, mOriginY);
  mCtx = cairo_create(layer.GetAPIBitmap().GetSurface());
  mOriginX = layer.DeviceX();
  mOriginY = layer.DeviceY();
  SetupContext(mCtx);
  // Editor pixels map to the same device pixels as on the surface, moved to the layer's corner.
  cairo_translate(mCtx, -mOriginX, -mOriginY);
  cairo_scale(mCtx, layer.GetScale(), layer.GetScale());
}

void IGraphicsCairo::DoEndLayer()
{
  // An end with no started layer is ignored.
  if (mCtxStack.empty()) return;
  cairo_destroy(mCtx);
  mCtx = mCtxStack.back();
  mCtxStack.pop_back();
  mOriginX = mOriginStack.back().first;
  mOriginY = mOriginStack.back().second;
  mOriginStack.pop_back();
}

void IGraphicsCairo::PaintLayerPixels(const ILayer& layer, int op, float weight)
{
  // Paints every row of the layer at its own place.
  PaintLayerRows(layer, op, weight, 0, layer.PixelHeight(), 0);
}

void IGraphicsCairo::PaintLayerRows(const ILayer& layer, int op, float weight, int srcRow, int rows, int destRow)
{
  cairo_surface_t* s = layer.GetAPIBitmap().GetSurface();
  cairo_surface_flush(s);
  cairo_save(mCtx);
  // Pixel for pixel: no transformation, so no resampling.
  cairo_identity_matrix(mCtx);
  // The layer's device position relative to the current target's origin, moved down by destRow.
  const int x = layer.DeviceX() - mOriginX, y = layer.DeviceY() - mOriginY + destRow;
  cairo_new_path(mCtx);
  cairo_rectangle(mCtx, x, y, layer.PixelWidth(), rows);
  cairo_clip(mCtx); // a replacing paint must leave everything beside the layer alone
  // Offsetting the source by srcRow puts layer row srcRow on target row y.
  cairo_set_source_surface(mCtx, s, x, y - srcRow);
  // op arrives as an int and is taken to be a Cairo operator value.
  cairo_set_operator(mCtx, static_cast<cairo_operator_t>(op));
  if (weight >= 1.f)
    cairo_paint(mCtx);
  else
    cairo_paint_with_alpha(mCtx, weight);
  cairo_restore(mCtx);
}

void IGraphicsCairo::DoDrawLayer(const ILayer& layer, float weight)
{
  if (!mCtx) return;
  PaintLayerPixels(layer, CAIRO_OPERATOR_OVER, weight);
}

void IGraphicsCairo::DoDrawLayerRolled(const ILayer& layer, int topRow, float weight)
{
  if (!mCtx) return;
  const int h = layer.PixelHeight();
  // The layer is treated as a ring. With h 100 and topRow 30, rows 30-99 go to 0-69 and rows 0-29
  // go to 70-99; topRow 0 makes the second call paint zero rows.
  PaintLayerRows(layer, CAIRO_OPERATOR_OVER, weight, topRow, h - topRow, 0);
  PaintLayerRows(layer, CAIRO_OPERATOR_OVER, weight, 0, topRow, h - topRow);
}

void IGraphicsCairo::DoTakeSnapshot(ILayer& layer)
{
  if (!mCtx) return;
  // Copies from whatever mCtx draws on, the frame's surface or an open layer.
  cairo_surface_t* target = cairo_get_target(mCtx);
  cairo_surface_flush(target);
  cairo_t* cr = cairo_create(layer.GetAPIBitmap().GetSurface());
  // The offset lines the target's pixels up with the layer's device position. The fresh context
  // carries neither mCtx's clip nor its matrix.
  cairo_set_source_surface(cr, target, mOriginX - layer.DeviceX(), mOriginY - layer.DeviceY());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
}

void IGraphicsCairo::DoDrawSnapshot(const ILayer& layer)
{
  if (!mCtx) return;
  // SOURCE replaces the pixels under the layer, alpha included, so the snapshot comes back
  // exactly.
  PaintLayerPixels(layer, CAIRO_OPERATOR_SOURCE, 1.f);
}

void IGraphicsCairo::DoSaveState()
{
  if (mCtx) cairo_save(mCtx);
}

void IGraphicsCairo::DoRestoreState()
{
  if (mCtx) cairo_restore(mCtx);
}

IColor IGraphicsCairo::GetPixel(int x, int y) const
{
  // Coordinates are device pixels; a missing surface or a point outside it gives transparent.
  if (!mSurface) return COLOR_TRANSPARENT;
  const int w = cairo_image_surface_get_width(mSurface), h = cairo_image_surface_get_height(mSurface);
  if (x < 0 || y < 0 || x >= w || y >= h) return COLOR_TRANSPARENT;
  cairo_surface_flush(mSurface);
  const unsigned char* data = cairo_image_surface_get_data(mSurface);
  const uint32_t px = *reinterpret_cast<const uint32_t*>(
      data + static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(mSurface) + x * 4);
  const int a = static_cast<int>(px >> 24);
  auto unpremultiply = [a](uint32_t v)
  { return a == 0 ? 0 : static_cast<int>((v * 255u + static_cast<uint32_t>(a) / 2u) / static_cast<uint32_t>(a)); };
  return IColor(a, unpremultiply((px >> 16) & 0xFF), unpremultiply((px >> 8) & 0xFF), unpremultiply(px & 0xFF));
}

bool IGraphicsCairo::WritePNG(const std::string& path)
{
  if (!mSurface) return false;
  // Brings the surface up to date before it is written.
  Draw();
  // Written whole or not at all, as every file of ours.
  os::AtomicFileWriter out(path.c_str());
  auto write = [](void* closure, const unsigned char* data, unsigned int length)
  {
    // Returning a write error makes Cairo stop writing the stream.
    return static_cast<os::AtomicFileWriter*>(closure)->Write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                            : CAIRO_STATUS_WRITE_ERROR;
  };
  // Short-circuiting means Commit runs only after the file opened and the whole PNG was written.
  return out.IsOpen() && cairo_surface_write_to_png_stream(mSurface, write, &out) == CAIRO_STATUS_SUCCESS &&
         out.Commit();
}
