#include "platform/igraphics/AreaCoverage.h"

#include <algorithm>
#include <cmath>

void AreaCoverage::Begin(int x0, int y0, int x1, int y1)
{
  mX0 = x0;
  mY0 = y0;
  mW = std::max(0, x1 - x0);
  mH = std::max(0, y1 - y0);
  const size_t cells = static_cast<size_t>(mW) * static_cast<size_t>(mH);
  // Cells are left clear by EmitRuns; only new storage needs clearing.
  if (mCells.size() < cells) mCells.resize(cells, 0.f);
  if (mRowFirst.size() < static_cast<size_t>(mH))
  {
    mRowFirst.resize(static_cast<size_t>(mH));
    mRowLast.resize(static_cast<size_t>(mH));
  }
  std::fill(mRowFirst.begin(), mRowFirst.begin() + mH, mW);
  std::fill(mRowLast.begin(), mRowLast.begin() + mH, -1);
}

void AreaCoverage::AddEdge(double xa, double ya, double xb, double yb)
{
  if (mW <= 0 || mH <= 0 || ya == yb) return;
  xa -= mX0;
  xb -= mX0;
  ya -= mY0;
  yb -= mY0;
  // Left of the box only the winding counts: that part of the edge runs down the box's left side instead.
  if (xa >= 0.0 && xb >= 0.0)
    Accumulate(xa, ya, xb, yb);
  else if (xa < 0.0 && xb < 0.0)
    Accumulate(0.0, ya, 0.0, yb);
  else
  {
    const double ym = ya + (0.0 - xa) / (xb - xa) * (yb - ya);
    if (xa < 0.0)
    {
      Accumulate(0.0, ya, 0.0, ym);
      Accumulate(0.0, ym, xb, yb);
    }
    else
    {
      Accumulate(xa, ya, 0.0, ym);
      Accumulate(0.0, ym, 0.0, yb);
    }
  }
}

void AreaCoverage::Accumulate(double xa, double ya, double xb, double yb)
{
  if (ya == yb) return;
  float dir = 1.f;
  if (ya > yb)
  {
    std::swap(xa, xb);
    std::swap(ya, yb);
    dir = -1.f;
  }
  const double top = std::max(ya, 0.0), bottom = std::min(yb, static_cast<double>(mH));
  if (!(top < bottom)) return;
  const double dxdy = (xb - xa) / (yb - ya);
  double x = xa + (top - ya) * dxdy;
  const auto stride = static_cast<size_t>(mW);
  for (int r = static_cast<int>(top); r < bottom; ++r)
  {
    const auto ri = static_cast<size_t>(r);
    const double y0 = std::max(static_cast<double>(r), top), y1 = std::min(static_cast<double>(r + 1), bottom);
    const double xNext = x + dxdy * (y1 - y0);
    const double xl = std::min(x, xNext), xr = std::max(x, xNext);
    x = xNext;
    if (xl >= mW) continue; // right of the box: no pixel of it sums this
    // The part of the edge within this row: its height (signed by direction) and the columns it crosses. Each
    // cell gets the part of that height that covers its pixel; what passes the pixel goes to the next cell, so
    // that the running sum adds it to everything to the right.
    const float d = static_cast<float>(y1 - y0) * dir;
    float* cells = &mCells[ri * stride];
    const int il = std::max(0, static_cast<int>(std::floor(xl)));
    const int ir = std::min(static_cast<int>(std::ceil(xr)), mW + 1);
    int touched = il;
    auto add = [&](int c, float v)
    {
      if (c >= mW) return;
      cells[c] += v;
      touched = c;
    };
    if (ir <= il + 1)
    {
      const float inside = static_cast<float>(0.5 * (xl + xr) - il); // mean position within the pixel
      add(il, d * (1.f - inside));
      add(il + 1, d * inside);
    }
    else
    {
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
        const auto step = static_cast<float>(s);
        const int stop = std::min(ir - 1, mW);
        for (int c = il + 2; c < stop; ++c)
          add(c, d * step);
        const double a2 = a1 + (ir - il - 3) * s;
        add(ir - 1, d * static_cast<float>(1.0 - a2 - am));
      }
      add(ir, d * am);
    }
    mRowFirst[ri] = std::min(mRowFirst[ri], il);
    mRowLast[ri] = std::max(mRowLast[ri], touched);
  }
}
