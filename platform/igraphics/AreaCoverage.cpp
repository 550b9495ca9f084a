#include "platform/igraphics/AreaCoverage.h"

#include <cmath>

namespace
{
// floor and ceil of a position within the box, as whole numbers (the library calls cost more than the rest).
int Floor(double x)
{
  const int i = static_cast<int>(x);
  return i - (x < i ? 1 : 0);
}

int Ceil(double x)
{
  const int i = static_cast<int>(x);
  return i + (x > i ? 1 : 0);
}
} // namespace

void AreaCoverage::Begin(int x0, int y0, int x1, int y1)
{
  mX0 = x0;
  mY0 = y0;
  mW = std::max(0, x1 - x0);
  mH = std::max(0, y1 - y0);
  mWords = (mW + 63) / 64;
  mEdges.clear();
  // Cells and marks are left clear by EmitRuns; only new storage needs clearing.
  const size_t cells = static_cast<size_t>(kBandRows) * static_cast<size_t>(mW);
  if (mCells.size() < cells) mCells.resize(cells, 0.f);
  const size_t marks = static_cast<size_t>(kBandRows) * static_cast<size_t>(mWords);
  if (mMarks.size() < marks) mMarks.resize(marks, 0);
  mRowMarked.resize(kBandRows, 0);
}

void AreaCoverage::AddEdge(double xa, double ya, double xb, double yb)
{
  if (mW <= 0 || mH <= 0 || ya == yb) return;
  xa -= mX0;
  xb -= mX0;
  ya -= mY0;
  yb -= mY0;
  if ((ya < 0.0 && yb < 0.0) || (ya >= mH && yb >= mH)) return; // above or below the box
  // Left of the box only the winding counts: that part of the edge runs down the box's left side instead.
  if (xa >= 0.0 && xb >= 0.0)
    AddInside(xa, ya, xb, yb);
  else if (xa < 0.0 && xb < 0.0)
    AddInside(0.0, ya, 0.0, yb);
  else
  {
    const double ym = ya + (0.0 - xa) / (xb - xa) * (yb - ya);
    if (xa < 0.0)
    {
      AddInside(0.0, ya, 0.0, ym);
      AddInside(0.0, ym, xb, yb);
    }
    else
    {
      AddInside(xa, ya, 0.0, ym);
      AddInside(0.0, ym, 0.0, yb);
    }
  }
}

void AreaCoverage::AddInside(double xa, double ya, double xb, double yb)
{
  if (ya == yb || (xa >= mW && xb >= mW)) return; // right of the box: no pixel's sum reaches it
  if (ya < yb)
    mEdges.push_back({xa, ya, xb, yb, 1.f});
  else
    mEdges.push_back({xb, yb, xa, ya, -1.f});
}

void AreaCoverage::Accumulate(const Edge& e, int r0, int r1)
{
  const double top = std::max(e.ya, static_cast<double>(r0)), bottom = std::min(e.yb, static_cast<double>(r1));
  if (!(top < bottom)) return;
  struct Row
  {
    float* cells;
    uint64_t* marks;
  };
  auto rowAt = [&](int r)
  {
    const auto br = static_cast<size_t>(r - r0);
    mRowMarked[br] = 1;
    return Row{&mCells[br * static_cast<size_t>(mW)], &mMarks[br * static_cast<size_t>(mWords)]};
  };
  auto add = [&](const Row& row, int c, float v)
  {
    if (c >= mW) return;
    row.cells[c] += v;
    row.marks[c >> 6] |= uint64_t{1} << (c & 63);
  };
  const int first = static_cast<int>(top), end = Ceil(bottom);
  if (e.xa == e.xb)
  {
    // Upright (the sides of fills, and everything left of the box): the same one or two cells in every row.
    if (e.xa >= mW) return;
    const int c = std::max(0, Floor(e.xa));
    const auto inside = static_cast<float>(e.xa - c);
    for (int r = first; r < end; ++r)
    {
      const double y0 = std::max(static_cast<double>(r), top), y1 = std::min(static_cast<double>(r + 1), bottom);
      const float d = static_cast<float>(y1 - y0) * e.dir;
      const Row row = rowAt(r);
      add(row, c, d * (1.f - inside));
      if (inside != 0.f) add(row, c + 1, d * inside);
    }
    return;
  }
  const double dxdy = (e.xb - e.xa) / (e.yb - e.ya);
  double x = e.xa + (top - e.ya) * dxdy;
  for (int r = first; r < end; ++r)
  {
    const double y0 = std::max(static_cast<double>(r), top), y1 = std::min(static_cast<double>(r + 1), bottom);
    const double xNext = x + dxdy * (y1 - y0);
    const double xl = std::min(x, xNext), xr = std::max(x, xNext);
    x = xNext;
    if (xl >= mW) continue;
    // The part of the edge within this row: its height (signed by direction) and the columns it crosses. Each
    // cell gets the part of that height that covers its pixel; what passes the pixel goes to the next cell, so
    // that the running sum adds it to everything to the right.
    const float d = static_cast<float>(y1 - y0) * e.dir;
    const Row row = rowAt(r);
    const int fl = Floor(xl), ir = Ceil(xr), il = std::max(0, fl);
    if (ir <= il + 1)
    {
      const auto inside = static_cast<float>(0.5 * (xl + xr) - il); // mean position within the pixel
      add(row, il, d * (1.f - inside));
      add(row, il + 1, d * inside);
      continue;
    }
    const double s = 1.0 / (xr - xl);
    const double pl = xl - fl, pr = xr - (ir - 1); // how far into their pixels the ends lie
    const auto a0 = static_cast<float>(0.5 * s * (1.0 - pl) * (1.0 - pl));
    const auto am = static_cast<float>(0.5 * s * pr * pr);
    add(row, il, d * a0);
    if (ir == il + 2)
      add(row, il + 1, d * (1.f - a0 - am));
    else
    {
      const double a1 = s * (1.5 - pl);
      add(row, il + 1, d * static_cast<float>(a1 - a0));
      const auto step = d * static_cast<float>(s);
      const int stop = std::min(ir - 1, mW);
      for (int c = il + 2; c < stop; ++c)
        add(row, c, step);
      const double a2 = a1 + (ir - il - 3) * s;
      add(row, ir - 1, d * static_cast<float>(1.0 - a2 - am));
    }
    add(row, ir, d * am);
  }
}
