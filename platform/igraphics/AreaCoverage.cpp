#include "platform/igraphics/AreaCoverage.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  mStride = mW + 1;
  mWords = mStride / 64 + 1;
  mEdges.clear();
  // Cells and marks are left clear by EmitRuns; only new storage needs clearing.
  const size_t cells = static_cast<size_t>(kBandRows) * static_cast<size_t>(mStride);
  if (mCells.size() < cells) mCells.resize(cells, 0.f);
  const size_t marks = static_cast<size_t>(kBandRows) * static_cast<size_t>(mWords);
  if (mMarks.size() < marks) mMarks.resize(marks, 0);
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
  const int first = static_cast<int>(top), end = Ceil(bottom);
  mRowsLo = std::min(mRowsLo, first - r0);
  mRowsHi = std::max(mRowsHi, end - r0);
  const auto stride = static_cast<size_t>(mStride), words = static_cast<size_t>(mWords);
  float* cells = &mCells[static_cast<size_t>(first - r0) * stride];
  uint64_t* marks = &mMarks[static_cast<size_t>(first - r0) * words];
  // c is at most mW, the spare cell.
  auto add = [&](int c, float v)
  {
    cells[c] += v;
    marks[c >> 6] |= uint64_t{1} << (c & 63);
  };
  // Cells c and c + 1 (at most mW) at once: the same sums as one by one.
  auto addPair = [&](int c, float d, float inside)
  {
#if defined(__SSE2__)
    auto* pair = reinterpret_cast<__m128i*>(cells + c);
    const __m128 v = _mm_mul_ps(_mm_set1_ps(d), _mm_setr_ps(1.f - inside, inside, 0.f, 0.f));
    _mm_storel_epi64(pair, _mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(_mm_loadl_epi64(pair)), v)));
#else
    cells[c] += d * (1.f - inside);
    cells[c + 1] += d * inside;
#endif
    const int b = c & 63;
    marks[c >> 6] |= uint64_t{3} << b;
    if (b == 63) marks[(c >> 6) + 1] |= 1;
  };
  // Row r covers [y0, y1): the edge's top in its first row, the row's top after; its bottom in its last row.
  double y0 = top, rowBottom = first + 1;
  if (e.xa == e.xb)
  {
    // Upright (the sides of fills, and everything left of the box): the same one or two cells in every row.
    if (e.xa >= mW) return;
    const int c = std::max(0, Floor(e.xa));
    const auto inside = static_cast<float>(e.xa - c);
    for (int r = first; r < end; ++r, cells += stride, marks += words, rowBottom += 1.0)
    {
      const double y1 = std::min(rowBottom, bottom);
      const float d = static_cast<float>(y1 - y0) * e.dir;
      y0 = y1;
      if (inside != 0.f)
        addPair(c, d, inside);
      else
        add(c, d);
    }
    return;
  }
  const double dxdy = (e.xb - e.xa) / (e.yb - e.ya);
  double x = e.xa + (top - e.ya) * dxdy;
  for (int r = first; r < end; ++r, cells += stride, marks += words, rowBottom += 1.0)
  {
    const double y1 = std::min(rowBottom, bottom);
    const double h = y1 - y0;
    const double xNext = x + dxdy * h;
    const double xl = std::min(x, xNext), xr = std::max(x, xNext);
    x = xNext;
    y0 = y1;
    if (xl >= mW) continue;
    // The part of the edge within this row: its height (signed by direction) and the columns it crosses. Each
    // cell gets the part of that height that covers its pixel; what passes the pixel goes to the next cell, so
    // that the running sum adds it to everything to the right.
    const float d = static_cast<float>(h) * e.dir;
    const int fl = Floor(xl), il = std::max(0, fl);
    const double left = il;
    if (xr <= left + 1.0)
    {
      addPair(il, d, static_cast<float>(0.5 * (xl + xr) - left)); // at its mean position within the pixel
      continue;
    }
    const int ir = Ceil(xr);
    const double s = 1.0 / (xr - xl);
    const double pl = xl - fl, pr = xr - (ir - 1); // how far into their pixels the ends lie
    const auto a0 = static_cast<float>(0.5 * s * (1.0 - pl) * (1.0 - pl));
    const auto am = static_cast<float>(0.5 * s * pr * pr);
    add(il, d * a0);
    if (ir == il + 2)
      add(il + 1, d * (1.f - a0 - am));
    else
    {
      const double a1 = s * (1.5 - pl);
      add(il + 1, d * static_cast<float>(a1 - a0));
      const auto step = d * static_cast<float>(s);
      const int stop = std::min(ir - 1, mW);
      for (int c = il + 2; c < stop; ++c)
        add(c, step);
      const double a2 = a1 + (ir - il - 3) * s;
      add(std::min(ir - 1, mW), d * static_cast<float>(1.0 - a2 - am));
    }
    add(std::min(ir, mW), d * am);
  }
}
