#pragma once
// The polygons that the drawing library (Cairo) makes of a path before it rasterises it, for a fill or a stroke
// of moves, lines and cubic curves, in its fixed-point device coordinates (1/256 pixel). Curves are cut into
// lines exactly as it cuts them (halving until both inner control points lie within the tolerance of the chord),
// and a stroke's outline gets the same joins, cusp fans and butt caps. Where the outline of a stroke crosses
// itself within a few segments (the inner side of every bend), the loop is cut off, so that every point inside
// is enclosed once: the library fills such an outline by the non-zero rule, AreaCoverage by enclosed area.
// Any single thread; the object keeps its storage from one path to the next.

#include "platform/igraphics/IGraphics.h"

#include <cstdint>
#include <vector>

class PathOutline
{
public:
  struct Point
  {
    int32_t x = 0, y = 0; // 24.8 fixed point, device pixels
  };
  // device = user x scale + offset, per axis (no rotation or shear); scales positive.
  struct Transform
  {
    double xx = 1.0, yy = 1.0, x0 = 0.0, y0 = 0.0;
  };

  // The area a fill of path encloses (every sub-path closed). False when the path holds arcs.
  bool Fill(const std::vector<IPathOp>& path, const Transform& t, double tolerance);
  // The outline of a stroke lineWidth (user units) wide with butt caps and mitred joins (bevelled beyond
  // miterLimit, or always when bevel). False when the path holds arcs or closes a sub-path.
  bool Stroke(const std::vector<IPathOp>& path, const Transform& t, double tolerance, double lineWidth,
              double miterLimit, bool bevel);

  // The closed loops made; loop i runs over points [LoopStart(i), LoopStart(i + 1)), its last point joining its
  // first.
  size_t NumLoops() const { return mLoopStarts.empty() ? 0 : mLoopStarts.size() - 1; }
  size_t LoopStart(size_t i) const { return mLoopStarts[i]; }
  const std::vector<Point>& Points() const { return mPoints; }

  static double ToPixels(int32_t fixed) { return fixed / 256.0; }
  // Device point of a user point, rounded to the fixed-point grid as the library rounds it.
  static Point ToDevice(const Transform& t, float x, float y);

  // Cuts the cubic a-b-c-d into lines as the library does: calls add(point, knot) for the start of every line
  // but the first point a itself when it repeats; the direction from point to knot is the curve's there.
  template <class Add> static void Subdivide(Point a, Point b, Point c, Point d, double toleranceSq, Add&& add);

private:
  struct Face
  {
    Point point, cw, ccw;      // on the path, and half a width to either side
    Point devVector;           // direction of the path, fixed point
    double dx = 0.0, dy = 0.0; // the same, unit length
  };
  struct PenVertex
  {
    Point point, slopeCw, slopeCcw;
  };

  void Begin(const Transform& t);
  void EndLoop(); // closes the loop being built
  void StrokeMoveTo(Point p);
  void StrokeLineTo(Point p);
  void StrokeCurveTo(Point b, Point c, Point d);
  void SplineTo(Point point, Point tangent);
  void Join(const Face& out, bool always);
  void OuterJoin(const Face& in, const Face& out, bool clockwise);
  void InnerJoin(const Face& in, const Face& out, bool clockwise);
  void Fan(Point in, Point out, Point mid, bool clockwise, std::vector<Point>& side) const;
  void FinishSubpath();
  Face MakeFace(Point point, Point slope) const;
  void InitPen();
  // The larger squared distance of b and c from the chord a-d (from its nearer end, beyond it), pixels.
  static double ChordError(Point a, Point b, Point c, Point d);
  // Cuts off the loops a side of an outline makes within a few segments of itself.
  static void Untangle(std::vector<Point>& side, std::vector<Point>& scratch, std::vector<int32_t>& reach);

  Transform mT;
  double mTolerance = 0.1, mHalfWidth = 0.5, mMiterLimit = 10.0, mCuspLimit = 0.0;
  bool mBevel = false;
  std::vector<PenVertex> mPen;
  double mPenRadius = -1.0, mPenTolerance = -1.0;
  Transform mPenTransform;
  Face mCurrent, mFirst;
  Point mPosition;
  bool mHasFirst = false, mHasCurrent = false;
  std::vector<Point> mCw, mCcw, mScratch;
  std::vector<int32_t> mReach;
  std::vector<Point> mPoints;
  std::vector<size_t> mLoopStarts;
};

template <class Add> void PathOutline::Subdivide(Point a, Point b, Point c, Point d, double toleranceSq, Add&& add)
{
  if (ChordError(a, b, c, d) < toleranceSq)
  {
    add(a, b);
    return;
  }
  auto half = [](Point p, Point q) { return Point{p.x + ((q.x - p.x) >> 1), p.y + ((q.y - p.y) >> 1)}; };
  const Point ab = half(a, b), bc = half(b, c), cd = half(c, d);
  const Point abbc = half(ab, bc), bccd = half(bc, cd), mid = half(abbc, bccd);
  Subdivide(a, ab, abbc, mid, toleranceSq, add);
  Subdivide(mid, bccd, cd, d, toleranceSq, add);
}
