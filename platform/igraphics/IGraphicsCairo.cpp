#include "platform/igraphics/IGraphicsCairo.h"

#include "platform/igraphics/IGraphicsFonts.h"
#include "platform/os/AtomicFile.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Our angles: degrees, 0 at 12 o'clock, clockwise. Cairo's: radians from 3 o'clock, clockwise (y down).
double ToCairoAngle(float degrees)
{
  return (static_cast<double>(degrees) - 90.0) * kPi / 180.0;
}

double Channel(int v)
{
  return std::clamp(v, 0, 255) / 255.0;
}
} // namespace

IGraphicsCairo::IGraphicsCairo(IEditorDelegate& dlg, int width, int height, int fps, float scale)
    : IGraphics(dlg, width, height, fps, scale)
{
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  mMeasureCtx = cairo_create(s);
  cairo_surface_destroy(s);
  SetupContext(mMeasureCtx);
}

IGraphicsCairo::~IGraphicsCairo()
{
  for (cairo_t* cr : mCtxStack)
    cairo_destroy(cr);
  if (mCtx) cairo_destroy(mCtx);
  if (mSurface) cairo_surface_destroy(mSurface);
  cairo_destroy(mMeasureCtx);
}

void IGraphicsCairo::CreateSurface()
{
  if (mSurface) cairo_surface_destroy(mSurface);
  const int w = std::max(1, static_cast<int>(std::ceil(Width() * GetDrawScale())));
  const int h = std::max(1, static_cast<int>(std::ceil(Height() * GetDrawScale())));
  mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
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
  if (mSurface) cairo_surface_destroy(mSurface);
  mSurface = nullptr;
}

void IGraphicsCairo::PlatformResize(bool)
{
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
    cairo_rectangle(cr, l, t, rr - l, b - t);
  }
  cairo_clip(cr);
  cairo_set_matrix(cr, &m);
}

void IGraphicsCairo::BeginFrame()
{
  if (!mSurface) return;
  mCtx = cairo_create(mSurface);
  mOriginX = mOriginY = 0;
  SetupContext(mCtx);
  // The editor's background is black where no control covers it opaquely.
  const std::vector<IRECT>& region = GetFrameRegion();
  const std::vector<bool>& covered = GetFrameRegionCovered();
  const double s = GetDrawScale();
  cairo_new_path(mCtx);
  for (size_t k = 0; k < region.size(); ++k)
  {
    if (k < covered.size() && covered[k]) continue;
    const IRECT& r = region[k];
    const double l = std::round(r.L * s), t = std::round(r.T * s), rr = std::round(r.R * s), b = std::round(r.B * s);
    cairo_rectangle(mCtx, l, t, rr - l, b - t);
  }
  cairo_set_source_rgb(mCtx, 0, 0, 0);
  cairo_set_operator(mCtx, CAIRO_OPERATOR_SOURCE);
  cairo_fill(mCtx);
  cairo_set_operator(mCtx, CAIRO_OPERATOR_OVER);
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
      if (op.p[5] != 0.f) cairo_new_sub_path(cr);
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
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

void IGraphicsCairo::DoFillPath(const IPattern& pattern, const IFillOptions& options, float weight)
{
  if (!mCtx) return;
  ReplayPath(mCtx);
  SetSource(mCtx, pattern, weight);
  cairo_set_fill_rule(mCtx,
                      options.mFillRule == EFillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_fill(mCtx);
}

void IGraphicsCairo::DoStrokePath(const IPattern& pattern, float thickness, const IStrokeOptions& options, float weight)
{
  if (!mCtx) return;
  ReplayPath(mCtx);
  SetSource(mCtx, pattern, weight);
  cairo_set_line_width(mCtx, thickness);
  cairo_set_miter_limit(mCtx, options.mMiterLimit);
  cairo_set_line_join(mCtx, options.mJoinOption == ELineJoin::Miter   ? CAIRO_LINE_JOIN_MITER
                            : options.mJoinOption == ELineJoin::Round ? CAIRO_LINE_JOIN_ROUND
                                                                      : CAIRO_LINE_JOIN_BEVEL);
  cairo_set_line_cap(mCtx, options.mCapOption == ELineCap::Butt    ? CAIRO_LINE_CAP_BUTT
                           : options.mCapOption == ELineCap::Round ? CAIRO_LINE_CAP_ROUND
                                                                   : CAIRO_LINE_CAP_SQUARE);
  if (options.mDashCount > 0)
  {
    double dash[8];
    const int n = std::min(options.mDashCount, 8);
    for (int i = 0; i < n; ++i)
      dash[i] = options.mDash[static_cast<size_t>(i)];
    cairo_set_dash(mCtx, dash, n, options.mDashOffset);
  }
  else
    cairo_set_dash(mCtx, nullptr, 0, 0.0);
  cairo_stroke(mCtx);
}

void IGraphicsCairo::DoSetClip(const IRECT& r)
{
  if (!mCtx) return;
  cairo_reset_clip(mCtx);
  // On the frame's surface every clip stays within the frame's region; a layer is drawn whole.
  if (mCtxStack.empty() && InFrame()) ClipToFrameRegion(mCtx, &r);
  cairo_new_path(mCtx);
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
  cairo_translate(mCtx, dest.L - srcX, dest.T - srcY);
  const double inv = 1.0 / bitmap.GetDrawScale();
  cairo_scale(mCtx, inv, inv);
  cairo_set_source_surface(mCtx, bitmap.GetAPIBitmap()->GetSurface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(mCtx), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(mCtx, weight);
  cairo_restore(mCtx);
}

void IGraphicsCairo::SetFont(cairo_t* cr, const IText& text) const
{
  if (cairo_font_face_t* face = IGraphicsFonts::Get(text.mFont)) cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, text.mSize);
}

void IGraphicsCairo::DoMeasureText(const IText& text, const char* str, float& width, float& ascent, float& descent)
{
  SetFont(mMeasureCtx, text);
  cairo_text_extents_t te;
  cairo_text_extents(mMeasureCtx, str, &te);
  cairo_font_extents_t fe;
  cairo_font_extents(mMeasureCtx, &fe);
  width = static_cast<float>(te.x_advance);
  ascent = static_cast<float>(fe.ascent);
  descent = static_cast<float>(fe.descent);
}

void IGraphicsCairo::DoDrawText(const IText& text, const char* str, const IRECT& bounds, float weight)
{
  if (!mCtx) return;
  float ascent = 0.f;
  const IRECT box = TextBoxFor(text, str, bounds, &ascent);
  cairo_save(mCtx);
  SetFont(mCtx, text);
  const IColor& c = text.mFGColor;
  cairo_set_source_rgba(mCtx, Channel(c.R), Channel(c.G), Channel(c.B), Channel(c.A) * weight);
  if (text.mAngle != 0.f)
  {
    cairo_translate(mCtx, box.MW(), box.MH());
    cairo_rotate(mCtx, text.mAngle * kPi / 180.0);
    cairo_translate(mCtx, -box.MW(), -box.MH());
  }
  cairo_new_path(mCtx);
  cairo_move_to(mCtx, box.L, box.T + ascent);
  cairo_show_text(mCtx, str);
  cairo_restore(mCtx);
}

void IGraphicsCairo::DoStartLayer(ILayer& layer)
{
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
  cairo_surface_t* s = layer.GetAPIBitmap().GetSurface();
  cairo_surface_flush(s);
  cairo_save(mCtx);
  // Pixel for pixel: no transformation, so no resampling.
  cairo_identity_matrix(mCtx);
  const int x = layer.DeviceX() - mOriginX, y = layer.DeviceY() - mOriginY;
  cairo_new_path(mCtx);
  cairo_rectangle(mCtx, x, y, layer.PixelWidth(), layer.PixelHeight());
  cairo_clip(mCtx); // a replacing paint must leave everything beside the layer alone
  cairo_set_source_surface(mCtx, s, x, y);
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

void IGraphicsCairo::DoTakeSnapshot(ILayer& layer)
{
  if (!mCtx) return;
  cairo_surface_t* target = cairo_get_target(mCtx);
  cairo_surface_flush(target);
  cairo_t* cr = cairo_create(layer.GetAPIBitmap().GetSurface());
  cairo_set_source_surface(cr, target, mOriginX - layer.DeviceX(), mOriginY - layer.DeviceY());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
}

void IGraphicsCairo::DoDrawSnapshot(const ILayer& layer)
{
  if (!mCtx) return;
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
  Draw();
  // Written whole or not at all, as every file of ours.
  os::AtomicFileWriter out(path.c_str());
  auto write = [](void* closure, const unsigned char* data, unsigned int length)
  {
    return static_cast<os::AtomicFileWriter*>(closure)->Write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                            : CAIRO_STATUS_WRITE_ERROR;
  };
  return out.IsOpen() && cairo_surface_write_to_png_stream(mSurface, write, &out) == CAIRO_STATUS_SUCCESS &&
         out.Commit();
}
