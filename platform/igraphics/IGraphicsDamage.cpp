/*
 * Records drawing calls without painting anything. Each Do* call bumps mCall, fingerprints what it
 * draws and hands its extent to Touch, which cuts it to the clip and the record's area and folds
 * it into a Part for each strip it crosses. Begin flips between two records, so the one made
 * before stays beside the one being written. Compare matches the two records' parts strip by
 * strip, in drawing order, and keeps the rows where they differ; Drawn keeps every non-moving
 * part's rows. RowsToRects then turns those rows into rectangles. Begin must run before any
 * drawing.
 */
#include "platform/igraphics/IGraphicsDamage.h"

#include "platform/igraphics/Fingerprint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Fingerprints only need to differ when the calls differ.
uint64_t Mix(uint64_t h, uint64_t v)
{
  // Folds v into the running fingerprint h, so a part collects every segment its call puts into
  // that strip.
  return (Fingerprint(h) << v).Get();
}

// Anti-aliasing reaches into the pixel beside an edge.
constexpr float kEdgePad = 1.f;
// Glyphs may reach a little beyond the box their advance and the font's height give.
constexpr float kTextPad = 3.f;
} // namespace

// Takes size, frame rate and draw scale from the measurer, so drawing code sees the same
// coordinates as in the real editor.
IGraphicsDamage::IGraphicsDamage(IEditorDelegate& dlg, IGraphics& measurer)
    : IGraphics(dlg, measurer.Width(), measurer.Height(), measurer.FPS(), measurer.GetDrawScale()), mMeasurer(measurer)
{
}

void IGraphicsDamage::Begin(const IRECT& area, float stripWidth, const IRECT& clipArea)
{
  // The other record, made before, is left as it was for Compare and Drawn.
  mCurrent = 1 - mCurrent;
  Record& rec = mRecords[mCurrent];
  rec.area = area;
  rec.stripWidth = std::max(1.f, stripWidth);
  // For example, a width of 100 with strips 30 wide gives ceil(3.33) = 4 strips, the last covering
  // 90 to 100. At least one strip is made, and the width is at least 1, so the division stays
  // finite.
  const auto n = static_cast<size_t>(std::max(1.f, std::ceil(area.W() / rec.stripWidth)));
  rec.strips.resize(n);
  for (Strip& strip : rec.strips)
    strip.parts.clear(); // keeps their storage from record to record
  // An empty area leaves the record invalid: Touch then records nothing, and comparing against it
  // reports all.
  rec.valid = area.W() > 0.f && area.H() > 0.f;
  mLayerDepth = 0;
  mClipStack.clear();
  PathClear();
  SetDrawArea(clipArea);
}

void IGraphicsDamage::Reset()
{
  // Marks the record not being written as invalid; Compare and Drawn give up while either record
  // is invalid.
  mRecords[1 - mCurrent].valid = false;
}

void IGraphicsDamage::Touch(float x0, float y0, float x1, float y1, uint64_t fingerprint, bool fillEdge)
{
  Record& rec = mRecords[mCurrent];
  // An invalid record takes nothing.
  if (mLayerDepth > 0 || !rec.valid) return; // drawing into a layer shows only when the layer is drawn
  // Extents with NaN or infinite coordinates are dropped.
  if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1))) return;
  const float clipL = std::max(mClip.L, rec.area.L), clipR = std::min(mClip.R, rec.area.R);
  const float clipT = std::max(mClip.T, rec.area.T), clipB = std::min(mClip.B, rec.area.B);
  const float l = std::max(std::min(x0, x1), clipL), r = std::min(std::max(x0, x1), clipR);
  // Nothing is recorded when the extent lies wholly left or right of the clip, or when the clip
  // has no height.
  if (!(l < r) || !(clipT < clipB)) return;
  const float t = std::min(y0, y1), b = std::max(y0, y1);
  // Only an extent wholly beyond the clip counts as above or below; one that overlaps the clip is
  // inside and is cut to it below.
  const bool above = b<clipT, below = t> clipB;
  // Outside the clip only fill edges matter, because they still decide which columns a fill
  // covers.
  if ((above || below) && !fillEdge) return;
  const float w = rec.stripWidth;
  const auto last = static_cast<int>(rec.strips.size()) - 1;
  // For example, with area.L = 0 and w = 30, l = 25 and r = 65 give strips 0 to 2. The clamp
  // catches r at the area's right edge, which would otherwise index one strip past the end.
  const int i0 = std::clamp(static_cast<int>(std::floor((l - rec.area.L) / w)), 0, last);
  const int i1 = std::clamp(static_cast<int>(std::floor((r - rec.area.L) / w)), 0, last);
  for (int i = i0; i <= i1; ++i)
  {
    std::vector<Part>& parts = rec.strips[static_cast<size_t>(i)].parts;
    // mCall differs per call, so the later segments of one call merge into that call's single part
    // in this strip.
    if (parts.empty() || parts.back().call != mCall)
    {
      Part p;
      p.call = mCall;
      p.moves = mMoving;
      // The clip is kept so that Reach can add the clip's top or bottom row when an edge beyond it
      // changes.
      p.clipTop = clipT;
      p.clipBottom = clipB;
      parts.push_back(p);
    }
    Part& p = parts.back();
    if (above)
    {
      p.above = Mix(p.above, fingerprint);
      p.hasAbove = true;
    }
    else if (below)
    {
      p.below = Mix(p.below, fingerprint);
      p.hasBelow = true;
    }
    else
    {
      p.inside = Mix(p.inside, fingerprint);
      const float pt = std::max(t, clipT), pb = std::min(b, clipB);
      // The inside rows grow to the union of all the call's segments, each cut to the clip.
      p.top = p.hasInside ? std::min(p.top, pt) : pt;
      p.bottom = p.hasInside ? std::max(p.bottom, pb) : pb;
      p.hasInside = true;
    }
  }
}

void IGraphicsDamage::AddArea(const IRECT& r, uint64_t fingerprint, bool moves)
{
  // A fresh call number makes the area a part of its own.
  ++mCall;
  mMoving = moves;
  // The rectangle and the moves flag are part of the fingerprint, so a moved or resized area also
  // differs.
  Touch(r.L, r.T, r.R, r.B, (Fingerprint() << r << fingerprint << moves).Get());
  mMoving = false;
}

uint64_t IGraphicsDamage::Style(const IPattern& pattern, float weight, uint64_t kind) const
{
  Fingerprint f;
  // kind keeps a fill apart from a stroke of the same pattern; mClip is included because a new
  // clip changes which pixels show.
  f << kind << weight << pattern.mType << pattern.NStops();
  for (int i = 0; i < pattern.NStops(); ++i)
    f << pattern.GetStop(i).mColor << pattern.GetStop(i).mOffset;
  return (f << pattern.mX1 << pattern.mY1 << pattern.mX2 << pattern.mY2 << pattern.mR << mClip).Get();
}

void IGraphicsDamage::TouchPath(uint64_t style, float pad, bool fill)
{
  ++mCall;
  // A fill closes each subpath implicitly, so its closing edge counts; a stroke draws that edge
  // only on an explicit close.
  const bool closeSubpaths = fill;
  float cx = 0.f, cy = 0.f, sx = 0.f, sy = 0.f;
  bool open = false;
  auto segment = [&](float x0, float y0, float x1, float y1, uint64_t fp)
  { Touch(x0 - pad, y0 - pad, x1 + pad, y1 + pad, (Fingerprint(fp) << x0 << y0 << x1 << y1).Get(), fill); };
  auto line = [&](float x, float y)
  {
    segment(std::min(cx, x), std::min(cy, y), std::max(cx, x), std::max(cy, y),
            (Fingerprint(style) << cx << cy << x << y).Get());
    cx = x;
    cy = y;
  };
  auto close = [&]
  {
    // The closing line is added only when the current point has left the subpath's start.
    if (open && (cx != sx || cy != sy)) line(sx, sy);
    open = false;
  };
  for (const IPathOp& op : GetPath())
  {
    switch (op.kind)
    {
    case IPathOp::kMove:
      if (closeSubpaths) close();
      cx = sx = op.p[0];
      cy = sy = op.p[1];
      open = true;
      break;
    case IPathOp::kLine:
      line(op.p[0], op.p[1]);
      break;
    case IPathOp::kCubic:
    {
      // A cubic lies within the hull of its four points.
      const float xs[4] = {cx, op.p[0], op.p[2], op.p[4]}, ys[4] = {cy, op.p[1], op.p[3], op.p[5]};
      Fingerprint fp(style);
      for (int k = 0; k < 4; ++k)
        fp << xs[k] << ys[k];
      segment(*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
              *std::max_element(ys, ys + 4), fp.Get());
      cx = op.p[4];
      cy = op.p[5];
      break;
    }
    case IPathOp::kArc:
    {
      Fingerprint fp(style);
      for (float v : op.p)
        fp << v;
      // The extent is the circle's whole square, joined with the current point, whatever part of
      // the circle the arc covers.
      const float r = std::fabs(op.p[2]);
      // The arc and the line that leads into it from the current point.
      segment(std::min(cx, op.p[0] - r), std::min(cy, op.p[1] - r), std::max(cx, op.p[0] + r),
              std::max(cy, op.p[1] + r), fp.Get());
      constexpr double kRad = 3.14159265358979323846 / 180.0;
      // The end point is centre + r·(sin a, −cos a), with a = p[4] in degrees; for example a = 90
      // gives (centre x + r, centre y).
      cx = op.p[0] + r * static_cast<float>(std::sin(op.p[4] * kRad));
      cy = op.p[1] - r * static_cast<float>(std::cos(op.p[4] * kRad));
      // When no move opened the subpath, the arc's end becomes the point that close returns to.
      if (!open)
      {
        sx = cx;
        sy = cy;
        open = true;
      }
      break;
    }
    case IPathOp::kClose:
      close();
      // After a close, the current point is back at the subpath's start.
      cx = sx;
      cy = sy;
      break;
    }
  }
  if (closeSubpaths) close();
}

void IGraphicsDamage::DoFillPath(const IPattern& pattern, const IFillOptions& options, float weight)
{
  // The fill rule is part of the style; the pad covers anti-aliasing.
  TouchPath((Fingerprint(Style(pattern, weight, 1)) << options.mFillRule).Get(), kEdgePad, true);
}

void IGraphicsDamage::DoStrokePath(const IPattern& pattern, float thickness, const IStrokeOptions& options,
                                   float weight)
{
  Fingerprint style(Style(pattern, weight, 2));
  style << thickness << options.mMiterLimit << options.mJoinOption << options.mCapOption << options.mDashCount;
  // At most 8 dash entries enter the fingerprint.
  for (int i = 0; i < std::min(options.mDashCount, 8); ++i)
    style << options.mDash[static_cast<size_t>(i)];
  style << options.mDashOffset;
  // A mitred join may reach the miter limit times half the width from the point; square caps half the width
  // times the square root of two.
  const float half = 0.5f * std::fabs(thickness);
  // Examples: thickness 4 with a mitre limit of 10 pads 2 × 10 + 1 = 21; other joins pad 2 × 1.5 +
  // 1 = 4, where 1.5 covers the √2 of square caps.
  const float joins = options.mJoinOption == ELineJoin::Miter ? std::max(1.5f, options.mMiterLimit) : 1.5f;
  TouchPath(style.Get(), half * joins + kEdgePad, false);
}

void IGraphicsDamage::DoDrawBitmap(const IBitmap& bitmap, const IRECT& dest, float srcX, float srcY, float weight)
{
  const uint64_t fp = (Fingerprint() << bitmap.GetAPIBitmap() << srcX << srcY << weight << dest << mClip).Get();
  ++mCall;
  Touch(dest.L - kEdgePad, dest.T - kEdgePad, dest.R + kEdgePad, dest.B + kEdgePad, fp);
}

void IGraphicsDamage::DoDrawText(const IText& text, const char* str, const IRECT& bounds, float weight)
{
  IRECT box = bounds;
  // The measurer's layout places the box, so it matches the one the real editor draws in.
  mMeasurer.MeasureText(text, str, box);
  if (text.mAngle != 0.f)
  {
    // Turned about the box's centre: anywhere within its diagonal.
    const float d = 0.5f * std::hypot(box.W(), box.H());
    box = IRECT(box.MW() - d, box.MH() - d, box.MW() + d, box.MH() + d);
  }
  // The fingerprint uses the given bounds, not the measured box, along with the text's bytes,
  // style, weight and clip.
  const uint64_t fp = (Fingerprint().Bytes(str, std::strlen(str)) << text << weight << bounds << mClip).Get();
  ++mCall;
  Touch(box.L - kTextPad, box.T - kTextPad, box.R + kTextPad, box.B + kTextPad, fp);
}

void IGraphicsDamage::DoMeasureText(const IText& text, const char* str, float& width, float& ascent, float& descent)
{
  IRECT box;
  width = mMeasurer.MeasureText(text, str, box);
  // Only the sum places a box; the baseline is of no interest here.
  ascent = box.H();
  descent = 0.f;
}

void IGraphicsDamage::DoDrawLayer(const ILayer& layer, float weight)
{
  // A layer's pixels are not known here: it counts as changed in every record.
  const IRECT& r = layer.Bounds();
  ++mCall;
  // mChangeCount grows on every call, so the fingerprint never repeats and Compare always reports
  // the layer's bounds.
  Touch(r.L, r.T, r.R, r.B, (Fingerprint() << ++mChangeCount << weight).Get());
}

void IGraphicsDamage::DoDrawSnapshot(const ILayer& layer)
{
  DoDrawLayer(layer, 1.f);
}

void IGraphicsDamage::DoRestoreState()
{
  // A restore without a matching save is ignored.
  if (mClipStack.empty()) return;
  mClip = mClipStack.back();
  mClipStack.pop_back();
}

void IGraphicsDamage::Reach(const Part& p, bool edges, float& top, float& bottom, bool& any)
{
  auto add = [&](float t, float b)
  {
    top = any ? std::min(top, t) : t;
    bottom = any ? std::max(bottom, b) : b;
    any = true;
  };
  if (p.hasInside) add(p.top, p.bottom);
  // A changed edge beyond the clip adds a zero-height row at the clip's top or bottom; RowsToRects
  // widens it to one pixel.
  if (edges && p.hasAbove) add(p.clipTop, p.clipTop);
  if (edges && p.hasBelow) add(p.clipBottom, p.clipBottom);
}

std::vector<std::vector<std::pair<float, float>>>& IGraphicsDamage::StripRows(size_t strips) const
{
  // Resizing and clearing keep the inner vectors' storage between calls.
  mStripRows.resize(strips);
  for (auto& rows : mStripRows)
    rows.clear();
  return mStripRows;
}

void IGraphicsDamage::RowsToRects(const Record& rec, std::vector<std::vector<std::pair<float, float>>>& rows,
                                  std::vector<IRECT>& out, size_t maxRects)
{
  std::vector<IRECT> found, open, next;
  // Each strip's rows join a run of rectangles from the strips to its left when that adds little to the strip's
  // own area (a run must not grow tall along a sloping curve) and the run is not yet long.
  constexpr float kMaxRunPx = 512.f;
  auto extend = [&](const IRECT& r)
  {
    for (IRECT& run : open)
      if (run.R == r.L && run.T <= r.B + 1.f && r.T <= run.B + 1.f && run.W() < kMaxRunPx &&
          run.Union(r).Area() - run.Area() <= 1.5f * r.Area())
      {
        next.push_back(run.Union(r));
        // The emptied run can take no other rectangle and is not reported as ended.
        run = IRECT(); // taken
        return;
      }
    next.push_back(r);
  };
  for (size_t i = 0; i < rows.size(); ++i)
  {
    const float x0 = rec.area.L + static_cast<float>(i) * rec.stripWidth;
    const float x1 = std::min(rec.area.R, x0 + rec.stripWidth);
    std::vector<std::pair<float, float>>& strip = rows[i];
    // Sorting by top lets overlapping or touching rows merge in a single pass.
    std::sort(strip.begin(), strip.end());
    next.clear();
    IRECT pending;
    for (const auto& [top, bottom] : strip)
    {
      // Rows within one pixel merge, and bottom + 1 covers the last row, so a row (5, 5) becomes T
      // = 5, B = 6.
      if (!pending.Empty() && top <= pending.B + 1.f)
        pending.B = std::max(pending.B, bottom + 1.f);
      else
      {
        if (!pending.Empty()) extend(pending);
        pending = IRECT(x0, top, x1, std::max(bottom, top) + 1.f);
      }
    }
    if (!pending.Empty()) extend(pending);
    for (const IRECT& run : open)
      if (!run.Empty()) found.push_back(run); // runs that did not reach this strip end here
    // The runs extended or started in this strip become the open runs for the next one.
    open.swap(next);
  }
  for (const IRECT& run : open)
    if (!run.Empty()) found.push_back(run);
  // The rectangles are merged until at most maxRects remain.
  IGraphics::MergeRects(found, maxRects);
  out.insert(out.end(), found.begin(), found.end());
}

void IGraphicsDamage::Compare(std::vector<IRECT>& out, size_t maxRects, bool& all) const
{
  const Record& cur = mRecords[mCurrent];
  const Record& prev = mRecords[1 - mCurrent];
  // Records over different areas or strip layouts have no matching strips.
  all = !cur.valid || !prev.valid || cur.area != prev.area || cur.stripWidth != prev.stripWidth ||
        cur.strips.size() != prev.strips.size();
  if (all) return;
  std::vector<std::vector<std::pair<float, float>>>& rows = StripRows(cur.strips.size());
  for (size_t i = 0; i < cur.strips.size(); ++i)
  {
    // Parts are matched in drawing order; each that differs adds the rows it reaches in either record.
    const std::vector<Part>& a = cur.strips[i].parts;
    const std::vector<Part>& b = prev.strips[i].parts;
    for (size_t k = 0; k < std::max(a.size(), b.size()); ++k)
    {
      float top = 0.f, bottom = 0.f;
      bool any = false;
      if (k < a.size() && k < b.size())
      {
        const Part& pa = a[k];
        const Part& pb = b[k];
        const bool edgesSame = pa.hasAbove == pb.hasAbove && pa.hasBelow == pb.hasBelow && pa.above == pb.above &&
                               pa.below == pb.below && pa.clipTop == pb.clipTop && pa.clipBottom == pb.clipBottom;
        // Identical parts change no pixels.
        if (edgesSame && pa.hasInside == pb.hasInside && pa.inside == pb.inside) continue;
        // Clip-edge rows are added only when the edges differ; an inside-only change reaches just
        // the inside rows of both parts.
        Reach(pa, !edgesSame, top, bottom, any);
        Reach(pb, !edgesSame, top, bottom, any);
      }
      else
        Reach(k < a.size() ? a[k] : b[k], true, top, bottom, any);
      if (any) rows[i].emplace_back(top, bottom);
    }
  }
  RowsToRects(cur, rows, out, maxRects);
}

bool IGraphicsDamage::Drawn(std::vector<IRECT>& out, size_t maxRects) const
{
  const Record& cur = mRecords[mCurrent];
  const Record& prev = mRecords[1 - mCurrent];
  if (!cur.valid || !prev.valid || cur.area != prev.area || cur.stripWidth != prev.stripWidth ||
      cur.strips.size() != prev.strips.size())
    return false;
  std::vector<std::vector<std::pair<float, float>>>& rows = StripRows(cur.strips.size());
  for (size_t i = 0; i < cur.strips.size(); ++i)
    for (const Record* rec : {&cur, &prev})
      for (const Part& p : rec->strips[i].parts)
      {
        // Moving pictures are left out, so only what lies over them is reported.
        if (p.moves) continue;
        float top = 0.f, bottom = 0.f;
        bool any = false;
        Reach(p, true, top, bottom, any);
        if (any) rows[i].emplace_back(top, bottom);
      }
  RowsToRects(cur, rows, out, maxRects);
  return true;
}
