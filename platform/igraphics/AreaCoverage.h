#pragma once
// Anti-aliased coverage of polygons within a box of device pixels: each pixel's coverage is the area of it that
// the polygons enclose. Edges add signed areas to their row's cells; a running sum along the row gives every
// pixel's coverage, counted once where polygons wind around it more than once (non-zero rule). The coverage of a
// pixel does not depend on the box: any part of a polygon comes out the same as the polygon drawn whole.
// It is exact where the polygons do not overlap themselves within a pixel; PathOutline makes such polygons.
// Any single thread; allocates only for more edges, or a wider box, than any before.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

class AreaCoverage
{
public:
  // Starts anew over device pixels [x0, x1) x [y0, y1).
  void Begin(int x0, int y0, int x1, int y1);
  // An edge from (xa, ya) to (xb, yb), device pixels; its direction gives its winding. Coordinates must be finite.
  void AddEdge(double xa, double ya, double xb, double yb);
  // For each row that an edge reached, top to bottom, calls run(y, x, n, level) for each run of pixels x ..
  // x + n - 1 of one coverage level (1-255); the last run of a row may reach to the box's right edge. Pixels in
  // no run have none. Forgets the edges.
  template <class Run> void EmitRuns(Run&& run);

private:
  struct Edge
  {
    double xa, ya, xb, yb; // box pixels, ya < yb
    float dir;             // +1 down, -1 up
  };
  // Rows are summed a band at a time, so that the cells being added to stay in the processor's caches.
  static constexpr int kBandRows = 64;

  void AddInside(double xa, double ya, double xb, double yb);
  // Adds the parts of the edges within rows [r0, r1) of the box to the band's cells.
  void Accumulate(const Edge& e, int r0, int r1);
  static uint8_t ToLevel(float cover)
  {
    // Whole coverage and beyond is 255 (1 * 255 + 0.5 truncates to it).
    return static_cast<uint8_t>(std::min(std::fabs(cover), 1.f) * 255.f + 0.5f);
  }

  // A row's cells run one past the box: what an edge puts right of the box's last pixel lands there and is
  // dropped, so that adding to a cell needs no test.
  int mX0 = 0, mY0 = 0, mW = 0, mH = 0, mStride = 0, mWords = 0;
  int mRowsLo = 0, mRowsHi = 0; // rows of the band that an edge reached
  std::vector<Edge> mEdges;
  std::vector<float> mCells;    // kBandRows x mStride
  std::vector<uint64_t> mMarks; // kBandRows x mWords: cells that an edge reached
};

template <class Run> void AreaCoverage::EmitRuns(Run&& run)
{
  if (mEdges.empty()) return;
  double top = mH, bottom = 0.0;
  for (const Edge& e : mEdges)
  {
    top = std::min(top, e.ya);
    bottom = std::max(bottom, e.yb);
  }
  const int firstRow = std::max(0, static_cast<int>(top)), endRow = std::min(mH, static_cast<int>(bottom) + 1);
  for (int band = firstRow; band < endRow; band += kBandRows)
  {
    const int bandEnd = std::min(endRow, band + kBandRows);
    mRowsLo = kBandRows;
    mRowsHi = 0;
    for (const Edge& e : mEdges)
      if (e.yb > band && e.ya < bandEnd) Accumulate(e, band, bandEnd);
    for (int br = mRowsLo; br < mRowsHi; ++br)
    {
      float* cells = &mCells[static_cast<size_t>(br) * static_cast<size_t>(mStride)];
      uint64_t* marks = &mMarks[static_cast<size_t>(br) * static_cast<size_t>(mWords)];
      cells[mW] = 0.f;
      marks[mW >> 6] &= ~(uint64_t{1} << (mW & 63));
      const int y = mY0 + band + br;
      // The running sum changes only at cells that an edge reached.
      float sum = 0.f;
      uint8_t level = 0;
      int start = 0;
      for (int w = 0; w < mWords; ++w)
      {
        uint64_t bits = marks[w];
        marks[w] = 0;
        while (bits)
        {
          const int c = w * 64 + std::countr_zero(bits);
          bits &= bits - 1;
          sum += cells[c];
          cells[c] = 0.f;
          const uint8_t now = ToLevel(sum);
          if (now == level) continue;
          if (level != 0) run(y, mX0 + start, c - start, level);
          start = c;
          level = now;
        }
      }
      if (level != 0) run(y, mX0 + start, mW - start, level);
    }
  }
  mEdges.clear();
}
