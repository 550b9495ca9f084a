#pragma once
// Anti-aliased coverage of polygons within a box of device pixels: each pixel's coverage is the area of it that
// the polygons enclose. Edges add signed areas to their row's cells; a running sum along the row gives every
// pixel's coverage, counted once where polygons wind around it more than once (non-zero rule). The coverage of a
// pixel does not depend on the box: any part of a polygon comes out the same as the polygon drawn whole.
// It is exact where the polygons do not overlap themselves within a pixel; PathOutline makes such polygons.
// Any single thread; allocates only for a box larger than any before.

#include <algorithm>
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
  // no run have none. Leaves the box empty.
  template <class Run> void EmitRuns(Run&& run);

  int Left() const { return mX0; }
  int Right() const { return mX0 + mW; }

private:
  void Accumulate(double xa, double ya, double xb, double yb);
  static uint8_t ToLevel(float cover)
  {
    const float c = cover < 0.f ? -cover : cover;
    return c >= 1.f ? uint8_t{255} : static_cast<uint8_t>(c * 255.f + 0.5f);
  }

  int mX0 = 0, mY0 = 0, mW = 0, mH = 0;
  std::vector<float> mCells;            // mW per row
  std::vector<int> mRowFirst, mRowLast; // cells touched per row, first > last when none
};

template <class Run> void AreaCoverage::EmitRuns(Run&& run)
{
  const auto stride = static_cast<size_t>(mW);
  for (int r = 0; r < mH; ++r)
  {
    const auto ri = static_cast<size_t>(r);
    const int first = mRowFirst[ri], last = mRowLast[ri];
    if (first > last) continue;
    float* cells = &mCells[ri * stride];
    const int y = mY0 + r;
    // The running sum changes only at cells that an edge reached.
    float sum = 0.f;
    uint8_t level = 0;
    int start = first;
    for (int c = first; c <= last; ++c)
    {
      if (cells[c] == 0.f) continue;
      sum += cells[c];
      cells[c] = 0.f;
      const uint8_t now = ToLevel(sum);
      if (now == level) continue;
      if (level != 0 && c > start) run(y, mX0 + start, c - start, level);
      start = c;
      level = now;
    }
    if (level != 0) run(y, mX0 + start, mW - start, level);
    mRowFirst[ri] = mW;
    mRowLast[ri] = -1;
  }
}
