#include "platform/igraphics/AreaCoverage.h"

#include <cmath>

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
  const double dxdy = (e.xb - e.xa) / (e.yb - e.ya);
  double x = e.xa + (top - e.ya) * dxdy;
  for (int r = static_cast<int>(top); r < bottom; ++r)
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
    const auto br = static_cast<size_t>(r - r0);
    float* cells = &mCells[br * static_cast<size_t>(mW)];
    uint64_t* marks = &mMarks[br * static_cast<size_t>(mWords)];
    mRowMarked[br] = 1;
    auto add = [&](int c, float v)
    {
      if (c >= mW) return;
      cells[c] += v;
      marks[c >> 6] |= uint64_t{1} << (c & 63);
    };
    const int il = std::max(0, static_cast<int>(std::floor(xl)));
    const int ir = static_cast<int>(std::ceil(xr));
    if (ir <= il + 1)
    {
      const auto inside = static_cast<float>(0.5 * (xl + xr) - il); // mean position within the pixel
      add(il, d * (1.f - inside));
      add(il + 1, d * inside);
      continue;
    }
    const double s = 1.0 / (xr - xl);
    const double fl = xl - std::floor(xl), fr = xr - (std::ceil(xr) - 1.0);
    const auto a0 = static_cast<float>(0.5 * s * (1.0 - fl) * (1.0 - fl));
    const auto am = static_cast<float>(0.5 * s * fr * fr);
    add(il, d * a0);
    if (ir == il + 2)
      add(il + 1, d * (1.f - a0 - am));
    else
    {
      const double a1 = s * (1.5 - fl);
      add(il + 1, d * static_cast<float>(a1 - a0));
      const auto step = d * static_cast<float>(s);
      const int stop = std::min(ir - 1, mW);
      for (int c = il + 2; c < stop; ++c)
        add(c, step);
      const double a2 = a1 + (ir - il - 3) * s;
      add(ir - 1, d * static_cast<float>(1.0 - a2 - am));
    }
    add(ir, d * am);
  }
}
