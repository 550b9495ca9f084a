#include "platform/igraphics/PathOutline.h"

#include <algorithm>
#include <cmath>

namespace
{
using Point = PathOutline::Point;

constexpr double kPi = 3.14159265358979323846;

bool Same(Point a, Point b)
{
  return a.x == b.x && a.y == b.y;
}

Point Minus(Point a, Point b)
{
  return Point{a.x - b.x, a.y - b.y};
}

Point Plus(Point a, Point b)
{
  return Point{a.x + b.x, a.y + b.y};
}

int32_t ToFixed(double v)
{
  // Nearest, ties to even, as the library converts.
  return static_cast<int32_t>(std::nearbyint(v * 256.0));
}

// Order of two directions by angle, as the library orders them: a before b (-1) when a turns clockwise into b.
int CompareSlopes(Point a, Point b)
{
  const int64_t l = static_cast<int64_t>(a.y) * b.x, r = static_cast<int64_t>(b.y) * a.x;
  if (l != r) return l < r ? -1 : 1;
  const bool aZero = a.x == 0 && a.y == 0, bZero = b.x == 0 && b.y == 0;
  if (aZero && bZero) return 0;
  if (aZero) return 1;
  if (bZero) return -1;
  // Opposite directions: a counts as the smaller.
  if ((a.x ^ b.x) < 0 || (a.y ^ b.y) < 0) return a.x > 0 || (a.x == 0 && a.y > 0) ? -1 : 1;
  return 0;
}

// Scales (dx, dy) to unit length; returns the length.
double Normalize(double& dx, double& dy)
{
  double length;
  if (dx == 0.0)
  {
    length = std::fabs(dy);
    dy = dy > 0.0 ? 1.0 : -1.0;
  }
  else if (dy == 0.0)
  {
    length = std::fabs(dx);
    dx = dx > 0.0 ? 1.0 : -1.0;
  }
  else
  {
    length = std::hypot(dx, dy);
    dx /= length;
    dy /= length;
  }
  return length;
}

int SideOf(double ax, double ay, double bx, double by)
{
  const double c = ax * by - bx * ay;
  return c > 0.0 ? 1 : c < 0.0 ? -1 : 0;
}

// Sign of the turn from p -> q to p -> r, exact.
int Orientation(Point p, Point q, Point r)
{
  const int64_t c = static_cast<int64_t>(q.x - p.x) * (r.y - p.y) - static_cast<int64_t>(q.y - p.y) * (r.x - p.x);
  return c > 0 ? 1 : c < 0 ? -1 : 0;
}
} // namespace

double PathOutline::ChordError(Point a, Point b, Point c, Point d)
{
  double bdx = ToPixels(b.x - a.x), bdy = ToPixels(b.y - a.y);
  double cdx = ToPixels(c.x - a.x), cdy = ToPixels(c.y - a.y);
  if (a.x != d.x || a.y != d.y)
  {
    const double dx = ToPixels(d.x - a.x), dy = ToPixels(d.y - a.y), v = dx * dx + dy * dy;
    auto fromChord = [&](double& px, double& py)
    {
      const double u = px * dx + py * dy;
      if (u <= 0.0) return;
      if (u >= v)
      {
        px -= dx;
        py -= dy;
      }
      else
      {
        px -= u / v * dx;
        py -= u / v * dy;
      }
    };
    fromChord(bdx, bdy);
    fromChord(cdx, cdy);
  }
  const double be = bdx * bdx + bdy * bdy, ce = cdx * cdx + cdy * cdy;
  return be > ce ? be : ce;
}

PathOutline::Point PathOutline::ToDevice(const Transform& t, float x, float y)
{
  return Point{ToFixed(t.xx * x + t.x0), ToFixed(t.yy * y + t.y0)};
}

void PathOutline::Begin(const Transform& t)
{
  mT = t;
  mPoints.clear();
  mLoopStarts.assign(1, 0);
}

void PathOutline::EndLoop()
{
  if (mPoints.size() - mLoopStarts.back() < 3)
    mPoints.resize(mLoopStarts.back()); // encloses nothing
  else
    mLoopStarts.push_back(mPoints.size());
}

bool PathOutline::Fill(const std::vector<IPathOp>& path, const Transform& t, double tolerance)
{
  Begin(t);
  const double tolSq = tolerance * tolerance;
  Point current;
  bool open = false;
  auto lineTo = [&](Point p)
  {
    if (!open)
    {
      mPoints.push_back(current);
      open = true;
    }
    if (!Same(mPoints.back(), p)) mPoints.push_back(p);
    current = p;
  };
  auto close = [&]
  {
    if (open) EndLoop();
    open = false;
  };
  for (const IPathOp& op : path)
    switch (op.kind)
    {
    case IPathOp::kMove:
      close();
      current = ToDevice(t, op.p[0], op.p[1]);
      break;
    case IPathOp::kLine:
      lineTo(ToDevice(t, op.p[0], op.p[1]));
      break;
    case IPathOp::kCubic:
    {
      const Point a = current, b = ToDevice(t, op.p[0], op.p[1]), c = ToDevice(t, op.p[2], op.p[3]),
                  d = ToDevice(t, op.p[4], op.p[5]);
      // A curve whose end tangents both vanish is its chord.
      if (!(Same(a, b) && Same(c, d))) Subdivide(a, b, c, d, tolSq, [&](Point p, Point) { lineTo(p); });
      lineTo(d);
      break;
    }
    case IPathOp::kClose:
      if (open) current = mPoints[mLoopStarts.back()];
      close();
      break;
    case IPathOp::kArc:
      return false;
    }
  close();
  return true;
}

void PathOutline::InitPen()
{
  // The library's pen: a polygon of as many vertices as keep it within the tolerance of a circle of half the
  // line width, in device space. Its vertices fill the outer side of sharp turns within a curve.
  const double major = mHalfWidth * std::max(mT.xx, mT.yy);
  if (mHalfWidth == mPenRadius && mTolerance == mPenTolerance && mT.xx == mPenTransform.xx && mT.yy == mPenTransform.yy)
    return;
  mPenRadius = mHalfWidth;
  mPenTolerance = mTolerance;
  mPenTransform = mT;
  int n;
  if (mTolerance >= 4.0 * major)
    n = 1;
  else if (mTolerance >= major)
    n = 4;
  else
  {
    n = static_cast<int>(std::ceil(2.0 * kPi / std::acos(1.0 - mTolerance / major)));
    n += n % 2;
    n = std::max(n, 4);
  }
  mPen.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
  {
    const double theta = 2.0 * kPi * i / static_cast<double>(n);
    mPen[static_cast<size_t>(i)].point =
        Point{ToFixed(mT.xx * (mHalfWidth * std::cos(theta))), ToFixed(mT.yy * (mHalfWidth * std::sin(theta)))};
  }
  for (int i = 0; i < n; ++i)
  {
    PenVertex& v = mPen[static_cast<size_t>(i)];
    v.slopeCw = Minus(v.point, mPen[static_cast<size_t>((i + n - 1) % n)].point);
    v.slopeCcw = Minus(mPen[static_cast<size_t>((i + 1) % n)].point, v.point);
  }
}

PathOutline::Face PathOutline::MakeFace(Point point, Point slope) const
{
  Face f;
  double dx = ToPixels(slope.x), dy = ToPixels(slope.y);
  Normalize(dx, dy);
  f.dx = dx;
  f.dy = dy;
  double ox, oy;
  if (mT.xx == 1.0 && mT.yy == 1.0 && mT.x0 == 0.0 && mT.y0 == 0.0)
  {
    ox = -dy * mHalfWidth;
    oy = dx * mHalfWidth;
  }
  else
  {
    // Half a width across the path in user space, taken back to device space.
    double ux = dx * (1.0 / mT.xx), uy = dy * (1.0 / mT.yy);
    Normalize(ux, uy);
    ox = mT.xx * (-uy * mHalfWidth);
    oy = mT.yy * (ux * mHalfWidth);
  }
  const Point offset{ToFixed(ox), ToFixed(oy)};
  f.point = point;
  f.ccw = Plus(point, offset);
  f.cw = Minus(point, offset);
  f.devVector = slope;
  return f;
}

bool PathOutline::Stroke(const std::vector<IPathOp>& path, const Transform& t, double tolerance, double lineWidth,
                         double miterLimit, bool bevel)
{
  for (const IPathOp& op : path)
    if (op.kind == IPathOp::kArc || op.kind == IPathOp::kClose) return false;
  Begin(t);
  mTolerance = tolerance;
  mHalfWidth = 0.5 * lineWidth;
  mMiterLimit = miterLimit;
  mBevel = bevel;
  if (!(mHalfWidth > 0.0)) return true;
  // Turns sharper than this within a curve get a fan of pen vertices.
  const double cusp = 1.0 - tolerance / mHalfWidth;
  mCuspLimit = cusp * cusp * 2.0 - 1.0;
  InitPen();
  // The library strokes curves with its pen, and gives up on them when the pen is a single point.
  const bool curves =
      std::any_of(path.begin(), path.end(), [](const IPathOp& op) { return op.kind == IPathOp::kCubic; });
  if (curves && mPen.size() <= 1) return true;
  mHasFirst = mHasCurrent = false;
  mCw.clear();
  mCcw.clear();
  for (const IPathOp& op : path)
    switch (op.kind)
    {
    case IPathOp::kMove:
      StrokeMoveTo(ToDevice(t, op.p[0], op.p[1]));
      break;
    case IPathOp::kLine:
      StrokeLineTo(ToDevice(t, op.p[0], op.p[1]));
      break;
    case IPathOp::kCubic:
      StrokeCurveTo(ToDevice(t, op.p[0], op.p[1]), ToDevice(t, op.p[2], op.p[3]), ToDevice(t, op.p[4], op.p[5]));
      break;
    default:
      break;
    }
  FinishSubpath();
  return true;
}

void PathOutline::StrokeMoveTo(Point p)
{
  FinishSubpath();
  mPosition = p;
  mCurrent.point = p;
}

void PathOutline::Join(const Face& out, bool always)
{
  if (!mHasCurrent)
  {
    if (!mHasFirst)
    {
      mFirst = out;
      mHasFirst = true;
    }
    mHasCurrent = true;
    mCw.push_back(out.cw);
    mCcw.push_back(out.ccw);
    return;
  }
  const int order = CompareSlopes(mCurrent.devVector, out.devVector);
  if (order == 0 && !always) return;
  OuterJoin(mCurrent, out, order < 0);
  InnerJoin(mCurrent, out, order < 0);
}

void PathOutline::StrokeLineTo(Point p)
{
  const Point from = mCurrent.point;
  if (Same(from, p)) return;
  const Point slope = Minus(p, from);
  Face start = MakeFace(from, slope);
  Join(start, false);
  mCurrent = start;
  mCurrent.point = p;
  mCurrent.cw = Plus(mCurrent.cw, slope);
  mCurrent.ccw = Plus(mCurrent.ccw, slope);
  mCw.push_back(mCurrent.cw);
  mCcw.push_back(mCurrent.ccw);
  mPosition = p;
}

void PathOutline::StrokeCurveTo(Point b, Point c, Point d)
{
  const Point a = mCurrent.point;
  // A curve without end tangents, or with none at all, is a line.
  if (Same(a, b) && Same(c, d))
  {
    StrokeLineTo(d);
    return;
  }
  Point initial, final;
  if (!Same(a, b))
    initial = Minus(b, a);
  else if (!Same(a, c))
    initial = Minus(c, a);
  else if (!Same(a, d))
    initial = Minus(d, a);
  else
  {
    StrokeLineTo(d);
    return;
  }
  if (!Same(c, d))
    final = Minus(d, c);
  else if (!Same(b, d))
    final = Minus(d, b);
  else
  {
    StrokeLineTo(d);
    return;
  }
  const Face face = MakeFace(a, initial);
  Join(face, true);
  mCurrent = face;
  Point last = a;
  Subdivide(a, b, c, d, mTolerance * mTolerance,
            [&](Point p, Point knot)
            {
              if (Same(p, last)) return;
              last = p;
              SplineTo(p, Minus(knot, p));
            });
  SplineTo(d, final);
  mPosition = d;
}

void PathOutline::SplineTo(Point point, Point tangent)
{
  Face face;
  if (tangent.x == 0 && tangent.y == 0)
  {
    // Turning back on itself: the face reversed, with a fan around the point.
    face = mCurrent;
    face.dx = -face.dx;
    face.dy = -face.dy;
    face.devVector = Point{-face.devVector.x, -face.devVector.y};
    std::swap(face.cw, face.ccw);
    const bool clockwise = CompareSlopes(mCurrent.devVector, face.devVector) < 0;
    Fan(mCurrent.devVector, face.devVector, mCurrent.point, clockwise, clockwise ? mCw : mCcw);
  }
  else
  {
    face = MakeFace(point, tangent);
    if (face.dx * mCurrent.dx + face.dy * mCurrent.dy < mCuspLimit)
    {
      const bool clockwise = CompareSlopes(mCurrent.devVector, face.devVector) < 0;
      const Point move = Minus(face.point, mCurrent.point);
      mCurrent.cw = Plus(mCurrent.cw, move);
      mCurrent.ccw = Plus(mCurrent.ccw, move);
      mCw.push_back(mCurrent.cw);
      mCcw.push_back(mCurrent.ccw);
      Fan(mCurrent.devVector, face.devVector, mCurrent.point, clockwise, clockwise ? mCw : mCcw);
    }
    mCw.push_back(face.cw);
    mCcw.push_back(face.ccw);
  }
  mCurrent = face;
}

void PathOutline::OuterJoin(const Face& in, const Face& out, bool clockwise)
{
  if (Same(in.cw, out.cw) && Same(in.ccw, out.ccw)) return;
  const Point inPt = clockwise ? in.cw : in.ccw, outPt = clockwise ? out.cw : out.ccw;
  std::vector<Point>& outer = clockwise ? mCw : mCcw;
  const double inDotOut = in.dx * out.dx + in.dy * out.dy;
  if (!mBevel && 2.0 <= mMiterLimit * mMiterLimit * (1.0 + inDotOut))
  {
    // The corner where the two outer edges meet, unless the fixed-point rounding of nearly parallel edges moved
    // it out from between the faces.
    const double x1 = ToPixels(inPt.x), y1 = ToPixels(inPt.y), dx1 = in.dx, dy1 = in.dy;
    const double x2 = ToPixels(outPt.x), y2 = ToPixels(outPt.y), dx2 = out.dx, dy2 = out.dy;
    const double my = ((x2 - x1) * dy1 * dy2 - y2 * dx2 * dy1 + y1 * dx1 * dy2) / (dx1 * dy2 - dx2 * dy1);
    const double mx = std::fabs(dy1) >= std::fabs(dy2) ? (my - y1) * dx1 / dy1 + x1 : (my - y2) * dx2 / dy2 + x2;
    const double ix = ToPixels(in.point.x), iy = ToPixels(in.point.y);
    if (SideOf(x1 - ix, y1 - iy, mx - ix, my - iy) != SideOf(x2 - ix, y2 - iy, mx - ix, my - iy))
    {
      outer.back() = Point{ToFixed(mx), ToFixed(my)};
      return;
    }
  }
  outer.push_back(outPt);
}

void PathOutline::InnerJoin(const Face& in, const Face& out, bool clockwise)
{
  std::vector<Point>& inner = clockwise ? mCcw : mCw;
  inner.push_back(in.point);
  inner.push_back(clockwise ? out.ccw : out.cw);
}

void PathOutline::Fan(Point in, Point out, Point mid, bool clockwise, std::vector<Point>& side) const
{
  // The pen vertices whose edges lie between the two directions, walked from in to out.
  const int n = static_cast<int>(mPen.size());
  auto wrap = [n](int i) { return i >= n ? i - n : i; };
  auto vertex = [&](int i) -> const PenVertex& { return mPen[static_cast<size_t>(i)]; };
  int lo = 0, hi = n, i = n / 2;
  auto before = [&](int k)
  { return clockwise ? CompareSlopes(vertex(k).slopeCw, in) < 0 : CompareSlopes(in, vertex(k).slopeCcw) < 0; };
  do
  {
    if (before(i))
      lo = i;
    else
      hi = i;
    i = (lo + hi) >> 1;
  } while (hi - lo > 1);
  if (before(i) && ++i == n) i = 0;
  int start = i;
  const bool more =
      clockwise ? CompareSlopes(out, vertex(i).slopeCcw) >= 0 : CompareSlopes(vertex(i).slopeCw, out) <= 0;
  if (more)
  {
    lo = i;
    hi = i + n;
    i = (lo + hi) >> 1;
    do
    {
      const int j = wrap(i);
      const bool past =
          clockwise ? CompareSlopes(vertex(j).slopeCw, out) > 0 : CompareSlopes(out, vertex(j).slopeCcw) > 0;
      if (past)
        hi = i;
      else
        lo = i;
      i = (lo + hi) >> 1;
    } while (hi - lo > 1);
    i = wrap(i);
  }
  const int stop = i;
  while (start != stop)
  {
    side.push_back(Plus(mid, vertex(start).point));
    if (clockwise)
      start = start + 1 == n ? 0 : start + 1;
    else
      start = start == 0 ? n - 1 : start - 1;
  }
}

void PathOutline::FinishSubpath()
{
  if (mHasCurrent && mHasFirst)
  {
    // One loop: along the counter-clockwise side, across the end (a butt cap), back along the clockwise side
    // and across the start.
    Untangle(mCcw, mScratch, mReach);
    Untangle(mCw, mScratch, mReach);
    mPoints.insert(mPoints.end(), mCcw.begin(), mCcw.end());
    mPoints.insert(mPoints.end(), mCw.rbegin(), mCw.rend());
    EndLoop();
  }
  mCw.clear();
  mCcw.clear();
  mHasFirst = mHasCurrent = false;
}

void PathOutline::Untangle(std::vector<Point>& side, std::vector<Point>& out, std::vector<int32_t>& reach)
{
  // The inner side of a bend runs back over itself (through the path's own point at a join, in a swallowtail
  // where the bend is tighter than half the width); the loop it makes lies inside the stroke, so cutting it off
  // where the side crosses itself leaves the same area enclosed once.
  constexpr size_t kReach = 24; // segments back that a loop may span
  out.clear();
  reach.clear(); // reach[i]: the rightmost x of out[0 .. i]; once it is left of a segment, so is all before
  auto push = [&](Point p)
  {
    reach.push_back(reach.empty() ? p.x : std::max(reach.back(), p.x));
    out.push_back(p);
  };
  for (const Point& q : side)
  {
    if (!out.empty() && Same(out.back(), q)) continue;
    if (out.size() >= 3)
    {
      const Point a = out.back();
      const int32_t minX = std::min(a.x, q.x), maxX = std::max(a.x, q.x);
      const int32_t minY = std::min(a.y, q.y), maxY = std::max(a.y, q.y);
      const size_t stop = out.size() > kReach + 2 ? out.size() - kReach - 2 : 0;
      for (size_t j = out.size() - 2; j-- > stop;)
      {
        if (reach[j + 1] < minX) break;
        const Point p = out[j], r = out[j + 1];
        if (std::max(p.x, r.x) < minX || std::min(p.x, r.x) > maxX || std::max(p.y, r.y) < minY ||
            std::min(p.y, r.y) > maxY)
          continue;
        const int o1 = Orientation(p, r, a), o2 = Orientation(p, r, q);
        const int o3 = Orientation(a, q, p), o4 = Orientation(a, q, r);
        if (o1 * o2 >= 0 || o3 * o4 >= 0) continue; // no proper crossing
        const double x1 = p.x, y1 = p.y, x2 = r.x, y2 = r.y;
        const double den = (x2 - x1) * (double(q.y) - a.y) - (y2 - y1) * (double(q.x) - a.x);
        const double t = ((double(a.x) - x1) * (double(q.y) - a.y) - (double(a.y) - y1) * (double(q.x) - a.x)) / den;
        const Point cross{static_cast<int32_t>(std::lround(x1 + t * (x2 - x1))),
                          static_cast<int32_t>(std::lround(y1 + t * (y2 - y1)))};
        out.resize(j + 1);
        reach.resize(j + 1);
        push(cross);
        break;
      }
    }
    push(q);
  }
  side.swap(out);
}
