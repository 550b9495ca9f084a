// IGraphics: drawing calls, paths, layers, bitmaps and fonts. Everything here is independent of the delegate.

#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/IGraphicsFonts.h"
#include "platform/os/TextEncoding.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#ifndef KORLIN_DEFAULT_RESOURCE_DIR
// Resource folder used when SetResourceFolder has set none and the KORLIN_RESOURCE_DIR environment
// variable is unset or empty; a build may define it beforehand to change it.
#define KORLIN_DEFAULT_RESOURCE_DIR "resources"
#endif

namespace
{
// Guards both gResourceFolder and gBitmapCache. LoadBitmap holds it across the cache lookup and
// the PNG load, so two threads asking for one path end up sharing one surface.
std::mutex gResourceMutex;
// Empty means unset; GetResourceFolder then falls back to the environment and the built-in
// default.
std::string gResourceFolder;
// Keyed by the full file path. Weak pointers let a surface be freed once the last IBitmap using it
// goes. Entries are never erased here; an expired entry is filled again on the next load of its
// path.
std::map<std::string, std::weak_ptr<APIBitmap>> gBitmapCache;

// Builds one log record from an operation name, its numeric arguments and the blend's weight;
// callers fill in colour, rect, text or pixels afterwards as each operation needs.
IDrawCall MakeCall(const char* op, std::initializer_list<float> args, const IBlend* blend)
{
  IDrawCall c;
  c.op = op;
  c.args = args;
  c.blendWeight = BlendWeight(blend);
  return c;
}
} // namespace

// --- APIBitmap ---------------------------------------------------------------------------------------------

APIBitmap::APIBitmap(cairo_surface_t* surface) : mSurface(surface) {}

// The bitmap owns its surface and destroys it once; a null surface is allowed.
APIBitmap::~APIBitmap()
{
  if (mSurface) cairo_surface_destroy(mSurface);
}

// Size in device pixels, or 0 for a bitmap without a surface.
int APIBitmap::PixelWidth() const
{
  return mSurface ? cairo_image_surface_get_width(mSurface) : 0;
}
int APIBitmap::PixelHeight() const
{
  return mSurface ? cairo_image_surface_get_height(mSurface) : 0;
}

// --- Resources ---------------------------------------------------------------------------------------------

void IGraphics::SetResourceFolder(const std::string& path)
{
  std::lock_guard<std::mutex> lock(gResourceMutex);
  gResourceFolder = path;
}

// Precedence: a folder set in code, then a non-empty KORLIN_RESOURCE_DIR (read again on each
// call), then the compile-time default.
std::string IGraphics::GetResourceFolder()
{
  std::lock_guard<std::mutex> lock(gResourceMutex);
  if (!gResourceFolder.empty()) return gResourceFolder;
  if (const char* env = std::getenv("KORLIN_RESOURCE_DIR"); env && *env) return env;
  return KORLIN_DEFAULT_RESOURCE_DIR;
}

std::string IGraphics::BitmapFileName(const std::string& name)
{
  std::string upper;
  upper.reserve(name.size() + 3);
  for (char c : name)
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const size_t dot = upper.rfind('.');
  if (dot == std::string::npos) return upper + "@2X.PNG";
  return upper.substr(0, dot) + "@2X" + upper.substr(dot);
}

// Returns an empty IBitmap when name is null or the file cannot be read as PNG; otherwise returns
// a bitmap that shares the cached surface for that path.
IBitmap IGraphics::LoadBitmap(const char* name, int nStates, bool framesAreHorizontal, int targetScale)
{
  if (!name) return IBitmap();
  const std::string path = GetResourceFolder() + "/" + BitmapFileName(name);
  std::shared_ptr<APIBitmap> api;
  {
    std::lock_guard<std::mutex> lock(gResourceMutex);
    // operator[] inserts an empty weak pointer for a path not seen before, so lock() yields null
    // and the file is loaded below.
    api = gBitmapCache[path].lock();
    if (!api)
    {
      // Cairo reports a missing or unreadable file through the status of the surface it returns,
      // not through a null pointer, so the status has to be checked and the error surface still
      // destroyed.
      cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
      if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
      {
        cairo_surface_destroy(s);
        // The cache entry stays empty, so a later call tries the file again.
        return IBitmap();
      }
      // The APIBitmap takes ownership of s and destroys it when the last shared owner goes.
      api = std::make_shared<APIBitmap>(s);
      gBitmapCache[path] = api;
    }
  }
  // The name as given, not the expanded path, becomes the resource name that DrawBitmap writes to
  // the log.
  return IBitmap(std::move(api), nStates, framesAreHorizontal, name);
}

bool IGraphics::LoadFont(const char* fontID, const char* fileName)
{
  // A null id or file name fails without touching the font registry.
  if (!fontID || !fileName) return false;
  return IGraphicsFonts::Load(fontID, fileName, GetResourceFolder());
}

// --- Logging and areas -------------------------------------------------------------------------------------

void IGraphics::Log(IDrawCall&& call)
{
  // Records are kept only while a log is attached. Every drawing method below logs before it
  // draws, so calls that end up drawing nothing are still recorded.
  if (mCallLog) mCallLog->push_back(std::move(call));
}

IRECT IGraphics::CurrentDrawArea() const
{
  // The innermost pushed area, or the whole editor when none is pushed.
  return mAreaStack.empty() ? GetBounds() : mAreaStack.back();
}

void IGraphics::SetDrawArea(const IRECT& area)
{
  // Drops every pushed area and leaves this one as the only entry, then clips the back end to it.
  mAreaStack.assign(1, area);
  DoSetClip(area);
}

namespace
{
// Device pixels [a, b) holding the editor span [lo, hi) at scale s. Spans already on device pixels (lo x s a whole
// number but for rounding) keep their ends.
void DeviceSpan(float lo, float hi, float s, int& a, int& b)
{
  // Tolerance so a product that float rounding leaves just off a whole number keeps its pixel.
  // With lo 0.3, hi 10.2 and s 2, a = floor(0.601) = 0 and b = ceil(20.399) = 21.
  constexpr float kSnap = 1e-3f;
  a = static_cast<int>(std::floor(lo * s + kSnap));
  // Keeps b no less than a, so an empty or inverted span gives zero pixels rather than a negative
  // count.
  b = std::max(a, static_cast<int>(std::ceil(hi * s - kSnap)));
}
} // namespace

// Grows r outward to whole device pixels and maps it back to editor units. At scale 2, L 0.3 and R
// 10.2 become 0 and 10.5.
IRECT IGraphics::AlignToDevice(const IRECT& r) const
{
  const float s = GetDrawScale();
  int l = 0, rr = 0, t = 0, b = 0;
  DeviceSpan(r.L, r.R, s, l, rr);
  DeviceSpan(r.T, r.B, s, t, b);
  return IRECT(static_cast<float>(l) / s, static_cast<float>(t) / s, static_cast<float>(rr) / s,
               static_cast<float>(b) / s);
}

// --- Paths -------------------------------------------------------------------------------------------------

void IGraphics::PathMoveTo(float x, float y)
{
  // Each path op carries six floats; slots an op does not use stay zero.
  mPath.push_back({IPathOp::kMove, {x, y, 0, 0, 0, 0}});
}
void IGraphics::PathLineTo(float x, float y)
{
  mPath.push_back({IPathOp::kLine, {x, y, 0, 0, 0, 0}});
}

void IGraphics::PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2)
{
  mPath.push_back({IPathOp::kCubic, {c1x, c1y, c2x, c2y, x2, y2}});
}

void IGraphics::PathArc(float cx, float cy, float r, float a1, float a2)
{
  // p[5] is 0 here, so the arc continues the current sub-path, unlike the arc that PathCircle
  // adds.
  mPath.push_back({IPathOp::kArc, {cx, cy, r, a1, a2, 0.f}});
}

void IGraphics::PathClose()
{
  mPath.push_back({IPathOp::kClose, {0, 0, 0, 0, 0, 0}});
}

void IGraphics::PathRect(const IRECT& r)
{
  // Corners go from top-left to top-right, bottom-right and bottom-left, then the sub-path is
  // closed.
  PathMoveTo(r.L, r.T);
  PathLineTo(r.R, r.T);
  PathLineTo(r.R, r.B);
  PathLineTo(r.L, r.B);
  PathClose();
}

void IGraphics::PathRoundRect(const IRECT& r, float cr)
{
  // The radius is capped at half the shorter side: a 40 by 10 rect with cr 8 gets 5, making its
  // ends half circles. A zero or negative result, which an empty rect also gives, falls back to
  // square corners.
  cr = std::min({cr, 0.5f * r.W(), 0.5f * r.H()});
  if (cr <= 0.f)
  {
    PathRect(r);
    return;
  }
  // Each side is followed by a 90-degree arc around a centre cr inside both adjacent sides; the
  // four arcs together sweep 0 to 360.
  PathMoveTo(r.L + cr, r.T);
  PathLineTo(r.R - cr, r.T);
  PathArc(r.R - cr, r.T + cr, cr, 0.f, 90.f);
  PathLineTo(r.R, r.B - cr);
  PathArc(r.R - cr, r.B - cr, cr, 90.f, 180.f);
  PathLineTo(r.L + cr, r.B);
  PathArc(r.L + cr, r.B - cr, cr, 180.f, 270.f);
  PathLineTo(r.L, r.T + cr);
  PathArc(r.L + cr, r.T + cr, cr, 270.f, 360.f);
  PathClose();
}

void IGraphics::PathCircle(float cx, float cy, float r)
{
  // A circle starts its own sub-path (flag in p[5]).
  mPath.push_back({IPathOp::kArc, {cx, cy, r, 0.f, 360.f, 1.f}});
  // Closing after the full turn makes the circle a closed outline when stroked.
  PathClose();
}

void IGraphics::PathTriangle(float x1, float y1, float x2, float y2, float x3, float y3)
{
  PathMoveTo(x1, y1);
  PathLineTo(x2, y2);
  PathLineTo(x3, y3);
  PathClose();
}

void IGraphics::PathConvexPolygon(const float* x, const float* y, int n)
{
  // Null arrays or n below 1 add nothing; n of 1 adds only a move and a close.
  if (!x || !y || n < 1) return;
  PathMoveTo(x[0], y[0]);
  for (int i = 1; i < n; ++i)
    PathLineTo(x[i], y[i]);
  PathClose();
}

void IGraphics::PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend)
{
  // Logs the number of path ops present when the fill happens, and the first stop's colour, or
  // transparent when the pattern has no stops.
  IDrawCall c = MakeCall("PathFill", {static_cast<float>(mPath.size())}, blend);
  c.color = pattern.NStops() > 0 ? pattern.GetStop(0).mColor : COLOR_TRANSPARENT;
  Log(std::move(c));
  DoFillPath(pattern, options, BlendWeight(blend));
  // The path is kept only when mPreserve is set, so a fill can be followed by a stroke of the same
  // outline.
  if (!options.mPreserve) mPath.clear();
}

void IGraphics::PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options, const IBlend* blend)
{
  // Logs the stroke thickness and the path length at the time of the call.
  IDrawCall c = MakeCall("PathStroke", {thickness, static_cast<float>(mPath.size())}, blend);
  c.color = pattern.NStops() > 0 ? pattern.GetStop(0).mColor : COLOR_TRANSPARENT;
  Log(std::move(c));
  DoStrokePath(pattern, thickness, options, BlendWeight(blend));
  if (!options.mPreserve) mPath.clear();
}

void IGraphics::PathClipRegion(const IRECT& r)
{
  // The clip never reaches outside the current draw area; an empty r resets the clip to that whole
  // area.
  const IRECT area = CurrentDrawArea();
  IRECT clip = area;
  if (!r.Empty())
  {
    clip = IRECT(std::max(area.L, r.L), std::max(area.T, r.T), std::min(area.R, r.R), std::min(area.B, r.B));
    // When r lies wholly outside the area, right and bottom are pulled back to left and top, so
    // the clip is zero-sized rather than inverted.
    clip.R = std::max(clip.R, clip.L);
    clip.B = std::max(clip.B, clip.T);
  }
  IDrawCall c = MakeCall("PathClipRegion", {}, nullptr);
  // The log keeps the requested rect, not the intersected clip that is applied.
  c.rect = r;
  Log(std::move(c));
  DoSetClip(clip);
}

// --- Shapes ------------------------------------------------------------------------------------------------
// Shapes are drawn on a path of their own so that they leave the caller's path alone.

namespace
{
// While one of these lives, mPath is empty for the shape's own ops. The destructor swaps the
// caller's path back and drops the shape's ops, after the drawing call that comes before the end
// of scope.
struct PathSwap
{
  explicit PathSwap(std::vector<IPathOp>& path) : mPath(path) { mSaved.swap(mPath); }
  ~PathSwap() { mSaved.swap(mPath); }
  std::vector<IPathOp>& mPath;
  std::vector<IPathOp> mSaved;
};
} // namespace

void IGraphics::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                         float thickness)
{
  IDrawCall c = MakeCall("DrawLine", {x1, y1, x2, y2, thickness}, blend);
  c.color = color;
  Log(std::move(c));
  // Declared after the log call, so the caller's path is set aside only for the duration of the
  // stroke.
  PathSwap swap(mPath);
  PathMoveTo(x1, y1);
  PathLineTo(x2, y2);
  DoStrokePath(IPattern(color), thickness, IStrokeOptions(), BlendWeight(blend));
}

void IGraphics::DrawHorizontalLine(const IColor& color, const IRECT& bounds, float y, const IBlend* blend,
                                   float thickness)
{
  // y is a fraction measured up from the bottom edge: with T 0, B 100 and y 0.25, the line lies at
  // 75.
  const float yi = bounds.B - y * bounds.H();
  DrawLine(color, bounds.L, yi, bounds.R, yi, blend, thickness);
}

void IGraphics::DrawVerticalLine(const IColor& color, const IRECT& bounds, float x, const IBlend* blend,
                                 float thickness)
{
  // x is a fraction from the left edge, with its offset truncated to a whole unit: W 100 and x
  // 0.257 give L + 25.
  const float xi = bounds.L + static_cast<float>(static_cast<int>(x * bounds.W()));
  DrawLine(color, xi, bounds.T, xi, bounds.B, blend, thickness);
}

void IGraphics::DrawHorizontalLine(const IColor& color, float yi, float xLo, float xHi, const IBlend* blend,
                                   float thickness)
{
  // Coordinates here are absolute, unlike the fraction-based overloads above.
  DrawLine(color, xLo, yi, xHi, yi, blend, thickness);
}

void IGraphics::DrawVerticalLine(const IColor& color, float xi, float yLo, float yHi, const IBlend* blend,
                                 float thickness)
{
  DrawLine(color, xi, yLo, xi, yHi, blend, thickness);
}

void IGraphics::DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness)
{
  // The thickness is the only numeric argument logged; the rectangle goes in the record's rect.
  IDrawCall c = MakeCall("DrawRect", {thickness}, blend);
  c.color = color;
  c.rect = bounds;
  Log(std::move(c));
  PathSwap swap(mPath);
  PathRect(bounds);
  DoStrokePath(IPattern(color), thickness, IStrokeOptions(), BlendWeight(blend));
}

void IGraphics::FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend)
{
  IDrawCall c = MakeCall("FillRect", {}, blend);
  c.color = color;
  c.rect = bounds;
  Log(std::move(c));
  // Filled with default fill options on a private path, so the caller's path is untouched.
  PathSwap swap(mPath);
  PathRect(bounds);
  DoFillPath(IPattern(color), IFillOptions(), BlendWeight(blend));
}

void IGraphics::DrawRoundRect(const IColor& color, const IRECT& bounds, float cr, const IBlend* blend, float thickness)
{
  // Logs the requested radius; PathRoundRect may reduce it for small rects.
  IDrawCall c = MakeCall("DrawRoundRect", {cr, thickness}, blend);
  c.color = color;
  c.rect = bounds;
  Log(std::move(c));
  PathSwap swap(mPath);
  PathRoundRect(bounds, cr);
  DoStrokePath(IPattern(color), thickness, IStrokeOptions(), BlendWeight(blend));
}

void IGraphics::FillRoundRect(const IColor& color, const IRECT& bounds, float cr, const IBlend* blend)
{
  IDrawCall c = MakeCall("FillRoundRect", {cr}, blend);
  c.color = color;
  c.rect = bounds;
  Log(std::move(c));
  PathSwap swap(mPath);
  PathRoundRect(bounds, cr);
  DoFillPath(IPattern(color), IFillOptions(), BlendWeight(blend));
}

void IGraphics::DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend, float thickness)
{
  IDrawCall c = MakeCall("DrawCircle", {cx, cy, r, thickness}, blend);
  c.color = color;
  Log(std::move(c));
  PathSwap swap(mPath);
  // A stroked circle uses the same closed path as the filled one below.
  PathCircle(cx, cy, r);
  DoStrokePath(IPattern(color), thickness, IStrokeOptions(), BlendWeight(blend));
}

void IGraphics::FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend)
{
  IDrawCall c = MakeCall("FillCircle", {cx, cy, r}, blend);
  c.color = color;
  Log(std::move(c));
  PathSwap swap(mPath);
  PathCircle(cx, cy, r);
  DoFillPath(IPattern(color), IFillOptions(), BlendWeight(blend));
}

void IGraphics::DrawTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3,
                             const IBlend* blend, float thickness)
{
  IDrawCall c = MakeCall("DrawTriangle", {x1, y1, x2, y2, x3, y3, thickness}, blend);
  c.color = color;
  Log(std::move(c));
  PathSwap swap(mPath);
  // Three points joined and closed, so all three edges are stroked.
  PathTriangle(x1, y1, x2, y2, x3, y3);
  DoStrokePath(IPattern(color), thickness, IStrokeOptions(), BlendWeight(blend));
}

void IGraphics::FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3,
                             const IBlend* blend)
{
  IDrawCall c = MakeCall("FillTriangle", {x1, y1, x2, y2, x3, y3}, blend);
  c.color = color;
  Log(std::move(c));
  PathSwap swap(mPath);
  PathTriangle(x1, y1, x2, y2, x3, y3);
  DoFillPath(IPattern(color), IFillOptions(), BlendWeight(blend));
}

void IGraphics::DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend,
                        float thickness)
{
  IDrawCall c = MakeCall("DrawArc", {cx, cy, r, a1, a2, thickness}, blend);
  c.color = color;
  Log(std::move(c));
  PathSwap swap(mPath);
  // The arc is not closed, so only the curve is stroked, with no chord.
  PathArc(cx, cy, r, a1, a2);
  DoStrokePath(IPattern(color), thickness, IStrokeOptions(), BlendWeight(blend));
}

// --- Bitmaps -----------------------------------------------------------------------------------------------

void IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int frame, const IBlend* blend)
{
  // A bitmap that reports no frames counts as one. Frames run from 1, so a frame of 0 or less
  // draws frame 1 and one past the count draws the last.
  const int n = std::max(1, bitmap.N());
  frame = std::clamp(frame, 1, n);
  // Frames lie in a strip along one axis: frame 3 of a horizontal strip with FW 40 starts at srcX
  // 80, srcY 0.
  const int srcX = bitmap.GetFramesAreHorizontal() ? (frame - 1) * bitmap.FW() : 0;
  const int srcY = bitmap.GetFramesAreHorizontal() ? 0 : (frame - 1) * bitmap.FH();
  IDrawCall c =
      MakeCall("DrawBitmap", {static_cast<float>(frame), static_cast<float>(srcX), static_cast<float>(srcY)}, blend);
  c.rect = bounds;
  c.text = bitmap.GetResourceName();
  Log(std::move(c));
  // An invalid bitmap is still logged, but nothing is drawn.
  if (bitmap.IsValid())
    DoDrawBitmap(bitmap, bounds, static_cast<float>(srcX), static_cast<float>(srcY), BlendWeight(blend));
}

void IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int srcX, int srcY, const IBlend* blend)
{
  // The source offset is used as given, with no frame clamping.
  IDrawCall c = MakeCall("DrawBitmapSrc", {static_cast<float>(srcX), static_cast<float>(srcY)}, blend);
  c.rect = bounds;
  c.text = bitmap.GetResourceName();
  Log(std::move(c));
  if (bitmap.IsValid())
    DoDrawBitmap(bitmap, bounds, static_cast<float>(srcX), static_cast<float>(srcY), BlendWeight(blend));
}

// --- Text --------------------------------------------------------------------------------------------------

namespace
{
// Places a box w wide and ascent + descent high inside bounds by the text's alignment. With bounds
// 0 to 100 and w 30, Center gives x 35. Text wider than bounds yields a box that reaches past
// them.
IRECT TextBox(const IText& text, const IRECT& bounds, float w, float ascent, float descent)
{
  const float h = ascent + descent;
  // Any alignment value not listed below leaves the box at the top-left corner.
  float x = bounds.L, y = bounds.T;
  switch (text.mAlign)
  {
  case EAlign::Near:
    x = bounds.L;
    break;
  case EAlign::Center:
    x = bounds.MW() - 0.5f * w;
    break;
  case EAlign::Far:
    x = bounds.R - w;
    break;
  }
  switch (text.mVAlign)
  {
  case EVAlign::Top:
    y = bounds.T;
    break;
  case EVAlign::Middle:
    y = bounds.MH() - 0.5f * h;
    break;
  case EVAlign::Bottom:
    y = bounds.B - h;
    break;
  }
  return IRECT(x, y, x + w, y + h);
}
} // namespace

IRECT IGraphics::TextBoxFor(const IText& text, const char* str, const IRECT& bounds, float* ascentOut)
{
  float w = 0.f, ascent = 0.f, descent = 0.f;
  // A null string is measured as empty; the ascent is handed back so callers can place a baseline
  // in the returned box.
  DoMeasureText(text, str ? str : "", w, ascent, descent);
  if (ascentOut) *ascentOut = ascent;
  return TextBox(text, bounds, w, ascent, descent);
}

namespace
{
// Text as the back end may take it: well-formed UTF-8 (a drawing library stops drawing at all after one bad
// string). Names from states and files may hold bytes of an 8-bit code page; they are read as Windows-1252.
// A valid text, the usual case, is passed on without a copy.
class DrawableText
{
public:
  // A null string becomes empty. Only invalid UTF-8 is converted; mFixed owns the copy, so Get()
  // is good only while this object lives.
  explicit DrawableText(const char* str) : mStr(str ? str : "")
  {
    if (!os::IsValidUtf8(mStr))
    {
      mFixed = os::Utf8OrCp1252ToUtf8(mStr);
      mStr = mFixed.c_str();
    }
  }
  const char* Get() const { return mStr; }

private:
  const char* mStr;
  std::string mFixed;
};
} // namespace

// The log keeps the converted UTF-8 that is actually drawn. An empty string is logged but not
// drawn.
void IGraphics::DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend)
{
  const DrawableText drawable(str);
  IDrawCall c =
      MakeCall("DrawText", {text.mSize, static_cast<float>(text.mAlign), static_cast<float>(text.mVAlign)}, blend);
  c.rect = bounds;
  c.color = text.mFGColor;
  c.text = drawable.Get();
  c.font = text.mFont;
  Log(std::move(c));
  if (!*drawable.Get()) return;
  DoDrawText(text, drawable.Get(), bounds, BlendWeight(blend));
}

float IGraphics::MeasureText(const IText& text, const char* str, IRECT& bounds)
{
  float w = 0.f, ascent = 0.f, descent = 0.f;
  // The temporary lives until the end of this statement, which covers the measuring call that
  // reads its text.
  DoMeasureText(text, DrawableText(str).Get(), w, ascent, descent);
  // bounds is both input and output: it is replaced by the aligned text box inside its old value.
  bounds = TextBox(text, bounds, w, ascent, descent);
  return w;
}

// --- Layers ------------------------------------------------------------------------------------------------

namespace
{
// A layer over r, drawing into the pixels of spare when they have its size (cleared when clear is set).
ILayerPtr MakeLayer(IControl* owner, const IRECT& r, float s, ILayerPtr& spare, bool clear)
{
  // The layer covers whole device pixels, so its surface size and device origin (l, t) come from
  // DeviceSpan at scale s.
  int l = 0, rr = 0, t = 0, b = 0;
  DeviceSpan(r.L, r.R, s, l, rr);
  DeviceSpan(r.T, r.B, s, t, b);
  std::unique_ptr<APIBitmap> bitmap;
  // A spare is reused only when its pixel size matches exactly. spare is reset either way, so the
  // caller's spare is used up whether its surface moved here or it was simply released.
  if (spare && spare->PixelWidth() == rr - l && spare->PixelHeight() == b - t)
  {
    bitmap = spare->TakeAPIBitmap();
    if (clear)
    {
      cairo_surface_t* surface = bitmap->GetSurface();
      // Direct writes to pixel memory must come after a flush and be followed by marking the
      // surface dirty. The memset covers stride times height, padding included.
      cairo_surface_flush(surface);
      std::memset(cairo_image_surface_get_data(surface), 0,
                  static_cast<size_t>(cairo_image_surface_get_stride(surface)) * static_cast<size_t>(b - t));
      cairo_surface_mark_dirty(surface);
    }
  }
  else
    bitmap = std::make_unique<APIBitmap>(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rr - l, b - t));
  spare.reset();
  return std::make_unique<ILayer>(std::move(bitmap), r, s, owner, l, t);
}
} // namespace

void IGraphics::StartLayer(IControl* owner, const IRECT& r, bool cacheable)
{
  // With no spare, a new surface is always made.
  ILayerPtr none;
  StartLayer(owner, r, none);
}

void IGraphics::StartLayer(IControl* owner, const IRECT& r, ILayerPtr& spare)
{
  // Created cleared, so nothing left over from a reused spare shows through.
  ILayerPtr layer = MakeLayer(owner, r, GetDrawScale(), spare, true);
  IDrawCall c = MakeCall("StartLayer",
                         {static_cast<float>(layer->PixelWidth()), static_cast<float>(layer->PixelHeight())}, nullptr);
  c.rect = r;
  Log(std::move(c));
  // The layer and its area are pushed together and the back-end state is saved before drawing is
  // redirected. EndLayer undoes these steps in reverse.
  mLayerStack.push_back(std::move(layer));
  mAreaStack.push_back(r);
  DoSaveState();
  DoStartLayer(*mLayerStack.back());
}

ILayerPtr IGraphics::EndLayer()
{
  // Without an open layer, nothing is logged and null is returned.
  if (mLayerStack.empty()) return nullptr;
  DoEndLayer();
  DoRestoreState();
  // The caller owns the returned layer; it can draw it later or hand it back as the spare for the
  // next StartLayer.
  ILayerPtr layer = std::move(mLayerStack.back());
  mLayerStack.pop_back();
  mAreaStack.pop_back();
  Log(MakeCall("EndLayer", {}, nullptr));
  return layer;
}

void IGraphics::DrawLayer(const ILayerPtr& layer, const IBlend* blend)
{
  IDrawCall c = MakeCall("DrawLayer", {}, blend);
  if (layer) c.rect = layer->Bounds();
  Log(std::move(c));
  if (layer) DoDrawLayer(*layer, BlendWeight(blend));
}

void IGraphics::DrawLayerRolled(const ILayerPtr& layer, int topRow, const IBlend* blend)
{
  // Logged under the same name as DrawLayer, with the top row as its argument.
  IDrawCall c = MakeCall("DrawLayer", {static_cast<float>(topRow)}, blend);
  if (layer) c.rect = layer->Bounds();
  Log(std::move(c));
  if (!layer) return;
  const int h = layer->PixelHeight();
  // Only a top row strictly inside the layer, 1 to h - 1, draws it rolled. 0 or any out-of-range
  // value draws it unrolled.
  if (topRow > 0 && topRow < h)
    DoDrawLayerRolled(*layer, topRow, BlendWeight(blend));
  else
    DoDrawLayer(*layer, BlendWeight(blend));
}

ILayerPtr IGraphics::TakeSnapshot(IControl* owner, const IRECT& r, ILayerPtr spare)
{
  // The spare is taken by value, so the caller's pointer is moved in. clear is false, so a reused
  // surface keeps its old pixels until DoTakeSnapshot writes into it.
  ILayerPtr layer = MakeLayer(owner, r, GetDrawScale(), spare, false);
  IDrawCall c = MakeCall("TakeSnapshot", {}, nullptr);
  c.rect = r;
  Log(std::move(c));
  DoTakeSnapshot(*layer);
  return layer;
}

void IGraphics::DrawSnapshot(const ILayerPtr& layer)
{
  IDrawCall c = MakeCall("DrawSnapshot", {}, nullptr);
  if (layer) c.rect = layer->Bounds();
  Log(std::move(c));
  if (layer) DoDrawSnapshot(*layer);
}

namespace
{
// Rows first to first + rows - 1 of a layer's pixels from straight-alpha RGBA rows.
void StoreRGBARows(ILayer& layer, int first, const uint8_t* rgba, int rows)
{
  // Source rows are packed w * 4 bytes apart, while destination rows are stride bytes apart.
  cairo_surface_t* s = layer.GetAPIBitmap().GetSurface();
  const int w = layer.PixelWidth();
  if (w == 0 || rows == 0) return;
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  // Cairo keeps native-endian 32-bit words with alpha premultiplied into the colour channels.
  for (int y = 0; y < rows; ++y)
  {
    const uint8_t* src = rgba + static_cast<size_t>(y) * static_cast<size_t>(w) * 4u;
    auto* row = reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(first + y) * stride);
    for (int x = 0; x < w; ++x, src += 4)
    {
      const uint32_t a = src[3];
      // Premultiplied with rounding to nearest. Straight (200, 100, 0, 128) becomes r 100, g 50, b
      // 0, stored as 0x80643200.
      const uint32_t r = (src[0] * a + 127u) / 255u;
      const uint32_t g = (src[1] * a + 127u) / 255u;
      const uint32_t b = (src[2] * a + 127u) / 255u;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  // Only the rewritten rows are marked dirty, so cairo reloads just those.
  cairo_surface_mark_dirty_rectangle(s, 0, first, w, rows);
}
} // namespace

bool IGraphics::WriteLayerRGBA(ILayerPtr& layer, const uint8_t* rgba, size_t bytes)
{
  if (!layer || !rgba) return false;
  const int w = layer->PixelWidth(), h = layer->PixelHeight();
  // rgba must hold at least w * h * 4 bytes; any bytes beyond that are ignored. The log keeps its
  // own copy of the pixels.
  const size_t need = static_cast<size_t>(w) * static_cast<size_t>(h) * 4u;
  if (bytes < need) return false;
  IDrawCall c = MakeCall("WriteLayerRGBA", {}, nullptr);
  c.rect = layer->Bounds();
  c.pixels.assign(rgba, rgba + need);
  c.pixelW = w;
  c.pixelH = h;
  Log(std::move(c));
  StoreRGBARows(*layer, 0, rgba, h);
  return true;
}

bool IGraphics::WriteLayerRowsRGBA(ILayerPtr& layer, int firstRow, const uint8_t* rgba, int rows)
{
  // The rows must lie inside the layer, and rgba must hold w * rows * 4 bytes. rows of 0 is
  // accepted and logged, but writes nothing.
  if (!layer || !rgba || firstRow < 0 || rows < 0 || firstRow + rows > layer->PixelHeight()) return false;
  const int w = layer->PixelWidth();
  IDrawCall c = MakeCall("WriteLayerRows", {static_cast<float>(firstRow), static_cast<float>(rows)}, nullptr);
  c.rect = layer->Bounds();
  c.pixels.assign(rgba, rgba + static_cast<size_t>(w) * static_cast<size_t>(rows) * 4u);
  c.pixelW = w;
  c.pixelH = rows;
  Log(std::move(c));
  StoreRGBARows(*layer, firstRow, rgba, rows);
  return true;
}

// Compares each row y with row y + rows in every layer and marks the columns where any layer
// differs. The marked areas are grouped into rectangles in editor units and appended to out, which
// is not cleared. Returns false for an empty list, a rows value below 1, or layers that differ in
// size, origin or scale; otherwise returns true even when nothing differs.
bool IGraphics::FindRowsUnlikeBelow(const std::vector<const ILayer*>& layers, int rows, std::vector<IRECT>& out,
                                    size_t maxRects)
{
  if (layers.empty() || rows < 1) return false;
  const ILayer& first = *layers.front();
  const int w = first.PixelWidth(), h = first.PixelHeight();
  struct Pixels
  {
    const unsigned char* data;
    int stride;
  };
  std::vector<Pixels> pixels;
  for (const ILayer* layer : layers)
  {
    if (!layer || layer->PixelWidth() != w || layer->PixelHeight() != h || layer->DeviceX() != first.DeviceX() ||
        layer->DeviceY() != first.DeviceY() || layer->GetScale() != first.GetScale())
      return false;
    cairo_surface_t* s = layer->GetAPIBitmap().GetSurface();
    cairo_surface_flush(s);
    pixels.push_back({cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s)});
  }
  // Bands of this many rows, and gaps of at most this many columns joined: few rectangles, little drawn twice.
  constexpr int kBandRows = 1, kGapColumns = 128;
  const float s = first.GetScale();
  const auto dx = static_cast<float>(first.DeviceX()), dy = static_cast<float>(first.DeviceY());
  // Device pixels: the runs of each band join a rectangle of the bands above when that adds not much more than the
  // run's own area (a rectangle must not grow wide along a sloping curve, nor stay one row high along a flat one).
  std::vector<IRECT> found, open, next;
  // One flag per column for the current band, set when any layer and any row of the band differ
  // there.
  std::vector<uint8_t> differs(static_cast<size_t>(std::max(0, w)));
  // Only rows 0 to h - rows - 1 have a partner row to compare with.
  for (int y0 = 0; y0 + rows < h; y0 += kBandRows)
  {
    const int y1 = std::min(y0 + kBandRows, h - rows);
    std::fill(differs.begin(), differs.end(), 0);
    for (const Pixels& p : pixels)
      for (int y = y0; y < y1; ++y)
      {
        const auto* a = reinterpret_cast<const uint32_t*>(p.data + static_cast<ptrdiff_t>(y) * p.stride);
        // Whole pixel words are compared, so a difference in any channel counts.
        const auto* b = reinterpret_cast<const uint32_t*>(p.data + static_cast<ptrdiff_t>(y + rows) * p.stride);
        for (int x = 0; x < w; ++x)
          differs[static_cast<size_t>(x)] |= static_cast<uint8_t>(a[x] != b[x]);
      }
    next.clear();
    for (int x = 0; x < w;)
    {
      if (!differs[static_cast<size_t>(x)])
      {
        ++x;
        continue;
      }
      int end = x + 1;
      // Grows the run to the right until more than kGapColumns clean columns follow. With
      // differing columns 10, 11, 100 and 300, the run is 10 to 101, and 300 starts a new run.
      for (int k = end, gap = 0; k < w && gap <= kGapColumns; ++k)
      {
        gap = differs[static_cast<size_t>(k)] ? 0 : gap + 1;
        if (!gap) end = k + 1;
      }
      const IRECT run(static_cast<float>(x), static_cast<float>(y0), static_cast<float>(end), static_cast<float>(y1));
      bool joined = false;
      // A run joins an open rect only if that rect ends exactly at the run's top, overlaps it
      // sideways, and the union adds at most four times the run's area. A 6-wide run under a
      // 10-by-5 rect adds 10 and joins; a 200-wide run would add 1150 and does not.
      for (IRECT& o : open)
        if (!o.Empty() && o.B == run.T && o.L < run.R && run.L < o.R &&
            o.Union(run).Area() - o.Area() <= 4.f * run.Area())
        {
          next.push_back(o.Union(run));
          // The rect is emptied so that no second run takes it and it is not reported as finished.
          o = IRECT(); // taken
          joined = true;
          break;
        }
      if (!joined) next.push_back(run);
      x = end;
    }
    // Open rects that no run of this band continued are finished.
    for (const IRECT& o : open)
      if (!o.Empty()) found.push_back(o); // ended above this band
    open.swap(next);
  }
  for (const IRECT& o : open)
    if (!o.Empty()) found.push_back(o);
  for (IRECT& r : found)
    r = IRECT((dx + r.L) / s, (dy + r.T) / s, (dx + r.R) / s, (dy + r.B) / s);
  MergeRects(found, maxRects);
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

// --- Frame -------------------------------------------------------------------------------------------------

void IGraphics::DrawControl(IControl& control)
{
  if (control.IsHidden()) return;
  // The control's pixel-aligned rect, clipped to the editor; a control wholly outside draws
  // nothing.
  const IRECT area = control.GetRECT().GetPixelAligned().Intersect(GetBounds());
  if (area.Empty() || area.W() <= 0.f || area.H() <= 0.f) return;
  mAreaStack.push_back(area);
  DoSaveState();
  DoSetClip(area);
  control.Draw(*this);
  // Drops any path the control left behind, so it cannot carry into the next control's drawing.
  mPath.clear();
  DoRestoreState();
  mAreaStack.pop_back();
}

void IGraphics::AddToRegion(const IRECT& r)
{
  // Zero-sized parts are dropped; the rest is grown to whole device pixels before being added.
  const IRECT clipped = r.Intersect(GetBounds());
  if (clipped.W() <= 0.f || clipped.H() <= 0.f) return;
  mFrameRegion.push_back(AlignToDevice(clipped));
}

namespace
{
float UnionArea(const IRECT& a, const IRECT& b)
{
  return a.Union(b).Area();
}
} // namespace

void IGraphics::MergeRects(std::vector<IRECT>& rects, size_t maxRects)
{
  // Overlapping rectangles must become one (the region is drawn rectangle by rectangle in places); others only
  // when their union adds little beside the smaller of them.
  auto cheap = [](const IRECT& a, const IRECT& b)
  {
    const bool overlap = a.L < b.R && b.L < a.R && a.T < b.B && b.T < a.B;
    // Rects that merely touch count as cheap, since their union adds 0. Two 10-by-10 squares with
    // a 1-unit gap add 10, which is within 10% of 100, so they merge; with a 2-unit gap they add
    // 20 and stay apart.
    return overlap || UnionArea(a, b) - a.Area() - b.Area() <= 0.1f * std::min(a.Area(), b.Area());
  };
  // Rectangles are taken out by marking them, so that the others keep their order (and ties go the same way).
  const size_t n = rects.size();
  std::vector<char> alive(n, 1);
  size_t count = n;
  // Once unions go by the least area added: each rectangle's cheapest partner after it (the first of equals), n for
  // none; empty before.
  std::vector<size_t> partner;
  std::vector<float> cost;
  // Negative when the two rects overlap.
  auto added = [&](size_t i, size_t j) { return UnionArea(rects[i], rects[j]) - rects[i].Area() - rects[j].Area(); };
  auto findPartner = [&](size_t i)
  {
    partner[i] = n;
    cost[i] = std::numeric_limits<float>::max();
    for (size_t j = i + 1; j < n; ++j)
      if (alive[j])
        if (const float c = added(i, j); c < cost[i])
        {
          cost[i] = c;
          partner[i] = j;
        }
  };
  // rects[i] takes in rects[j]; a union changes the partners of only the rows that met either.
  auto unite = [&](size_t i, size_t j)
  {
    rects[i] = rects[i].Union(rects[j]);
    alive[j] = 0;
    --count;
    if (partner.empty()) return;
    for (size_t k = 0; k < n; ++k)
    {
      if (!alive[k]) continue;
      if (k == i || partner[k] == i || partner[k] == j)
        findPartner(k);
      else if (k < i)
        if (const float c = added(k, i); c < cost[k] || (c == cost[k] && i < partner[k]))
        {
          cost[k] = c;
          partner[k] = i;
        }
    }
  };
  // Folds every rectangle that overlaps rects[i] (or joins it cheaply) into it, again for what the union reaches.
  auto absorb = [&](size_t i)
  {
    // The scan restarts from 0 after each union, because the grown rect may now reach rects it has
    // already passed.
    for (bool grew = true; grew;)
    {
      grew = false;
      for (size_t j = 0; j < n; ++j)
        if (alive[j] && j != i && cheap(rects[i], rects[j]))
        {
          unite(i, j);
          grew = true;
          break;
        }
    }
  };
  for (size_t i = 0; i < n; ++i)
    if (alive[i]) absorb(i);
  // A maxRects of 0 is treated as 1.
  const size_t limit = std::max<size_t>(maxRects, 1);
  if (count > limit)
  {
    // Then the pair whose union adds the least area, until few enough are left.
    partner.resize(n);
    cost.resize(n);
    for (size_t i = 0; i < n; ++i)
      if (alive[i]) findPartner(i);
    // The loop stops early when no live rect has a partner left, which can happen only when one
    // rect remains.
    while (count > limit)
    {
      size_t bi = n;
      // The cheapest pair wins; on ties, the lowest index does.
      for (size_t i = 0; i < n; ++i)
        if (alive[i] && partner[i] < n && (bi == n || cost[i] < cost[bi])) bi = i;
      if (bi == n) break;
      unite(bi, partner[bi]);
      // The union may now overlap others: overlapping parts would be counted twice in the region's area.
      absorb(bi);
    }
  }
  // Survivors are packed to the front in their original order.
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (alive[i]) rects[kept++] = rects[i];
  rects.resize(kept);
}

void IGraphics::ScrollArea(IControl& owner, const IRECT& r, int rows)
{
  // Requests with zero or negative rows are ignored. The rect is clipped and device-aligned now;
  // CollectFrameScrolls handles it while building the next frame's region.
  if (rows > 0) mScrollRequests.push_back({&owner, AlignToDevice(r.Intersect(GetBounds())), rows});
}

void IGraphics::CollectFrameScrolls(const std::vector<IRECT>& overlays, const std::vector<IRECT>& lastOverlays)
{
  const float s = GetDrawScale();
  for (const ScrollRequest& q : mScrollRequests)
  {
    const int owner = GetControlIdx(q.owner);
    const IRECT& r = q.rect;
    // The scroll rect in device pixels, rounded to nearest.
    const int x = static_cast<int>(std::lround(r.L * s)), y = static_cast<int>(std::lround(r.T * s));
    const int w = static_cast<int>(std::lround(r.R * s)) - x, h = static_cast<int>(std::lround(r.B * s)) - y;
    // Owners that are no longer attached or are hidden are skipped; no repaint or scroll is
    // recorded for them.
    if (owner < 0 || q.owner->IsHidden()) continue;
    if (mFrameFull) continue; // everything is drawn anyway
    // An area no taller than the scroll distance has no pixels that survive a move, so it is
    // simply repainted.
    if (w <= 0 || h <= q.rows)
    {
      AddToRegion(r);
      continue;
    }
    bool below = false, whole = false;
    for (const FrameDirt& d : mFrameDirty)
    {
      // Dirt from controls attached before the owner (drawn under it) that touches the area. The
      // corner resizer's dirt carries -1 and never counts here.
      below = below || (d.controlIdx >= 0 && d.controlIdx < owner && d.area.Intersects(r));
      whole = whole || (d.controlIdx == owner && d.area.Contains(r));
    }
    // Recorded even when no scroll is kept, so Draw always redraws the owner.
    mScrollOwners.push_back(q.owner);
    if (whole) continue;
    if (below)
    {
      // What lies below the moving picture changed: it is not the picture below the pixels that move.
      AddToRegion(r);
      continue;
    }
    // Whatever is drawn over the picture stays where it is: it is drawn anew there, and where the pixels moving
    // under it come from.
    const float lift = static_cast<float>(q.rows) / s;
    auto over = [&](const IRECT& a)
    {
      IRECT in = a.Intersect(r);
      if (in.W() <= 0.f || in.H() <= 0.f) return;
      // Each overlapping part is extended upward by lift, but never above the scroll area's top.
      in.T = std::max(r.T, in.T - lift);
      AddToRegion(in);
    };
    // Controls attached after the owner are drawn over it.
    for (size_t i = static_cast<size_t>(owner) + 1; i < mControls.size(); ++i)
      if (!mControls[i]->IsHidden()) over(mControls[i]->GetRECT());
    if (mCornerResizer && !mCornerResizer->IsHidden()) over(mCornerResizer->GetRECT());
    for (const FrameDirt& d : mFrameDirty)
      if (d.controlIdx > owner || d.controlIdx < 0) over(d.area);
    for (const IRECT& a : overlays)
      over(a);
    for (const IRECT& a : lastOverlays)
      over(a);
    // Kept in device pixels, as x, y, width, height and rows.
    mFrameScrolls.push_back({x, y, w, h, q.rows});
  }
  mScrollRequests.clear();
}

bool IGraphics::CollectFrameRegion()
{
  // Clears the previous frame's region, dirt, scrolls and scroll owners before anything is
  // collected again.
  mFrameRegion.clear();
  mFrameDirty.clear();
  mFrameScrolls.clear();
  mScrollOwners.clear();
  const bool full = mFullRedraw;
  mFrameFull = full;
  auto collect = [&](IControl& c, int idx)
  {
    const bool shown = !c.IsHidden();
    const IRECT rect = c.GetRECT();
    if (c.IsDirty())
    {
      if (c.IsWhollyDirty())
        mFrameDirty.push_back({idx, rect});
      else
        for (const IRECT& a : c.GetDirtyAreas())
          if (const IRECT in = a.Intersect(rect); in.W() > 0.f && in.H() > 0.f) mFrameDirty.push_back({idx, in});
    }
    // A control that moved or hid leaves its old place to what lies below.
    if ((c.mFrameShown || shown) && (rect != c.mFrameRECT || shown != c.mFrameShown))
    {
      if (c.mFrameShown) mFrameDirty.push_back({idx, c.mFrameRECT});
      mFrameDirty.push_back({idx, rect});
    }
    // Remembered for the next frame's comparison.
    c.mFrameRECT = rect;
    c.mFrameShown = shown;
  };
  for (size_t i = 0; i < mControls.size(); ++i)
    collect(*mControls[i], static_cast<int>(i));
  if (mCornerResizer) collect(*mCornerResizer, -1);
  if (full)
    AddToRegion(GetBounds());
  else
    for (const FrameDirt& d : mFrameDirty)
      AddToRegion(d.area);

  // Reuses scratch storage. After the swap below it holds the previous frame's overlays, which are
  // cleared at the start of the next frame.
  std::vector<IRECT>& overlays = mScratchRects;
  overlays.clear();
  CollectOverlayRects(overlays);
  // mOverlaysChanged forces a repaint even when the list of rects is the same.
  if (!full && (mOverlaysChanged || overlays != mLastOverlays))
  {
    for (const IRECT& r : mLastOverlays)
      AddToRegion(r);
    for (const IRECT& r : overlays)
      AddToRegion(r);
  }
  // Must come after the dirt and overlays are collected, and before the swap, so lastOverlays is
  // still the previous frame's.
  CollectFrameScrolls(overlays, mLastOverlays);
  mLastOverlays.swap(overlays);
  mOverlaysChanged = false;
  mFullRedraw = false;
  // Past a hundred or so rectangles, setting clips costs more than drawing the gaps between them.
  constexpr size_t kMaxRegionRects = 128;
  MergeRects(mFrameRegion, kMaxRegionRects);
  // True when anything needs drawing.
  return !mFrameRegion.empty();
}

double IGraphics::GetFrameRegionPixels() const
{
  const double s = GetDrawScale();
  double sum = 0.0;
  for (const IRECT& r : mFrameRegion)
    sum += static_cast<double>(r.W()) * r.H() * s * s;
  return sum;
}

bool IGraphics::RegionCovers(const IRECT& r) const
{
  // Outside a frame, everything counts as covered.
  if (!mInFrame) return true;
  // Region rectangles never overlap, so r is covered when the parts of it they hold add up to all of it.
  const IRECT target = r.Intersect(GetBounds());
  const double want = static_cast<double>(target.W()) * target.H();
  // An empty target counts as covered; the negated comparison also catches a NaN area.
  if (!(want > 0.0)) return true;
  double have = 0.0;
  for (const IRECT& g : mFrameRegion)
    if (const IRECT in = g.Intersect(target); in.W() > 0.f && in.H() > 0.f)
      have += static_cast<double>(in.W()) * in.H();
  // The small relative tolerance absorbs float rounding in the summed areas.
  return have >= want * (1.0 - 1e-6);
}

void IGraphics::PushDrawArea(const IRECT& r)
{
  // A pushed area can only shrink the current one.
  const IRECT area = r.Intersect(CurrentDrawArea());
  mAreaStack.push_back(area);
  DoSetClip(area);
}

void IGraphics::PopDrawArea(bool restoreClip)
{
  // The base entry is never popped. With restoreClip false, the back-end clip is left as it is.
  if (mAreaStack.size() < 2) return;
  mAreaStack.pop_back();
  if (restoreClip) DoSetClip(mAreaStack.back());
}

bool IGraphics::IsBelowDirty(const IControl& control, const IRECT& r) const
{
  // Answers true when unsure: outside a frame, on a full redraw, or for a control that is not
  // attached.
  if (!mInFrame || mFrameFull) return true;
  const int idx = GetControlIdx(&control);
  if (idx < 0) return true;
  for (const FrameDirt& d : mFrameDirty)
    if (d.controlIdx >= 0 && d.controlIdx < idx && d.area.Intersects(r)) return true;
  return false;
}

void IGraphics::Draw()
{
  // Drops requests made outside a frame, so only those made during PrepareFrame below count.
  mScrollRequests.clear();
  for (auto& c : mControls)
    if (!c->IsHidden()) c->PrepareFrame(*this);
  if (mCornerResizer && !mCornerResizer->IsHidden()) mCornerResizer->PrepareFrame(*this);
  const bool any = CollectFrameRegion();
  // Marks made while drawing (a control that wants another frame) belong to the next frame.
  SetAllControlsClean();
  if (!any) return;

  mInFrame = true;
  // The topmost control that covers a region rectangle opaquely hides everything attached before it there (unless
  // what lies below it changed: it then draws over it rather than putting back what it kept).
  std::vector<int> coveredBelow(mFrameRegion.size(), -1);
  // Walks from the topmost control down; the first opaque control that contains a region rect
  // claims it. Controls whose underlying area changed are skipped.
  for (size_t i = mControls.size(); i-- > 0;)
  {
    const IControl& c = *mControls[i];
    if (c.IsHidden()) continue;
    const IRECT opaque = c.GetOpaqueRECT();
    if (opaque.W() <= 0.f || opaque.H() <= 0.f || IsBelowDirty(c, opaque)) continue;
    for (size_t k = 0; k < mFrameRegion.size(); ++k)
      if (coveredBelow[k] < 0 && opaque.Contains(mFrameRegion[k])) coveredBelow[k] = static_cast<int>(i);
  }
  mFrameCovered.resize(mFrameRegion.size());
  for (size_t k = 0; k < mFrameRegion.size(); ++k)
    mFrameCovered[k] = coveredBelow[k] >= 0;
  BeginFrame();
  // The base area that DrawControl pushes onto.
  mAreaStack.assign(1, GetBounds());
  auto needed = [&](const IControl& c, int idx)
  {
    if (c.IsHidden()) return false;
    // A picture that moved must add what it moved for.
    if (std::find(mScrollOwners.begin(), mScrollOwners.end(), &c) != mScrollOwners.end()) return true;
    const IRECT rect = c.GetRECT();
    for (size_t k = 0; k < mFrameRegion.size(); ++k)
      if (idx >= coveredBelow[k] && rect.Intersects(mFrameRegion[k])) return true;
    return false;
  };
  for (size_t i = 0; i < mControls.size(); ++i)
    if (needed(*mControls[i], static_cast<int>(i))) DrawControl(*mControls[i]);
  // The resizer's index is past every control, so a cover never skips it.
  if (mCornerResizer && needed(*mCornerResizer, static_cast<int>(mControls.size()))) DrawControl(*mCornerResizer);
  // Each overlay is clipped to its own area, which lies whole in one rectangle of the region: the library then
  // draws it as in a frame drawn whole (under a clip of several rectangles it anti-aliases a frame's stroke a few
  // levels differently).
  if (const IRECT tip = TooltipBox(); !tip.Empty())
  {
    SetDrawArea(OverlayArea(tip));
    DrawTooltipOverlay();
  }
  if (mTextEntry)
  {
    SetDrawArea(OverlayArea(mTextEntry->bounds));
    DrawTextEntryOverlay();
  }
  if (mPopup) DrawPopupOverlay(); // a level at a time
  if (GetMessageBoxShowing())
  {
    SetDrawArea(GetBounds());
    DrawMessageBoxOverlay();
  }
  // Cleared so CurrentDrawArea falls back to the whole editor between frames.
  mAreaStack.clear();
  EndFrame();
  mInFrame = false;
}

// --- Queue -------------------------------------------------------------------------------------------------

void IGraphics::PostToUIThread(std::function<void()> call)
{
  // An empty function is ignored. On the UI thread the call runs at once, before this returns;
  // from other threads it is queued in order.
  if (!call) return;
  if (IsUIThread())
  {
    call();
    return;
  }
  std::lock_guard<std::mutex> lock(mQueueMutex);
  mQueue.push_back(std::move(call));
}

void IGraphics::ProcessQueuedCalls()
{
  // The queue is swapped out under the lock and run without it, so calls can post more work; calls
  // queued meanwhile wait for the next run.
  std::deque<std::function<void()>> calls;
  {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    calls.swap(mQueue);
  }
  for (auto& call : calls)
    call();
}
