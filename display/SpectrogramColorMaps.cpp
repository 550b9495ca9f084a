/*
 * Builds the spectrogram's colour data and maps levels to colours. The constructor fills the
 * three-stop gradient and expands the sparse rows into six 512-entry tables. Lookup sends set 0,
 * and any set outside 1-6, to ColorMapLookup on that gradient, and indexes a table for sets 1-6.
 * BandColorRamp walks an eight-segment ramp, BandColor places twelve bands on it, and LerpColor
 * blends two colours by where a value falls in a range.
 */
#include "display/SpectrogramColorMaps.h"

#include <algorithm>
#include <cmath>

namespace
{
// One defining entry of the tables, with its colour in each of the six sets; index is the table
// entry (0-511) it pins.
struct Row
{
  int index;
  int rgb[6][3]; // Blue, Green, Vulcan, Plasma, Accent, Nature
};

// The defining rows of the six tables; the entries between them are interpolated linearly.
constexpr Row kRows[] = {
    {0, {{2, 2, 11}, {17, 17, 11}, {1, 22, 25}, {42, 104, 248}, {0, 116, 253}, {51, 105, 3}}},
    {1, {{1, 1, 10}, {16, 16, 10}, {0, 21, 24}, {42, 103, 248}, {0, 116, 251}, {51, 108, 6}}},
    {64, {{1, 1, 14}, {16, 17, 9}, {0, 12, 37}, {19, 25, 205}, {0, 103, 156}, {223, 222, 164}}},
    {128, {{3, 7, 30}, {20, 23, 9}, {15, 1, 68}, {93, 41, 136}, {0, 92, 59}, {226, 181, 81}}},
    {192, {{5, 21, 61}, {28, 38, 13}, {87, 1, 112}, {155, 74, 50}, {36, 72, 0}, {165, 147, 26}}},
    {256, {{8, 50, 109}, {41, 69, 18}, {169, 2, 116}, {200, 131, 12}, {133, 40, 0}, {156, 119, 11}}},
    {320, {{9, 100, 174}, {55, 122, 24}, {236, 3, 35}, {237, 206, 18}, {230, 8, 0}, {137, 73, 27}}},
    {384, {{24, 174, 244}, {61, 204, 30}, {252, 141, 65}, {252, 250, 153}, {254, 125, 31}, {140, 62, 62}}},
    {448, {{121, 227, 251}, {121, 240, 115}, {253, 248, 151}, {243, 252, 233}, {254, 254, 99}, {197, 162, 162}}},
    {510, {{216, 251, 253}, {229, 252, 230}, {241, 253, 227}, {255, 255, 255}, {255, 255, 255}, {253, 253, 253}}},
    {511, {{218, 252, 254}, {232, 253, 233}, {242, 254, 229}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
};

// Nine colours give eight ramp segments; the last entry repeats the first, so the ramp ends where
// it began.
constexpr int kRamp[9][3] = {{231, 33, 75},  {241, 111, 50}, {253, 199, 50}, {126, 188, 111}, {20, 146, 104},
                             {19, 124, 168}, {48, 57, 142},  {135, 45, 138}, {231, 33, 75}};

// NaN-safe clamp to [0, 1]: NaN becomes 0.
double Clamp01(double v)
{
  return v > 0.0 ? std::min(v, 1.0) : 0.0;
}
} // namespace

CSpectrogramColorMaps::CSpectrogramColorMaps()
{
  mBlackWhite = {{0.0, IColor::FromColorCodeStr("#000000")},
                 {0.5, IColor::FromColorCodeStr("#777777")},
                 {1.0, IColor::FromColorCodeStr("#ffffff")}};
  for (auto& stop : mBlackWhite)
    stop.mColor.A = 255;
  constexpr int nRows = static_cast<int>(std::size(kRows));
  // mTables[s] takes column s of every row, so Table(1) is the first column and Table(6) the last.
  for (int set = 0; set < kNumSpectrogramColorSets - 1; ++set)
  {
    auto& table = mTables[static_cast<size_t>(set)];
    for (int r = 0; r + 1 < nRows; ++r)
    {
      const Row& a = kRows[r];
      const Row& b = kRows[r + 1];
      // Each segment runs from one row to the next inclusive, so a shared end entry is written
      // twice with the same colour and all of 0-511 is filled. E.g. entry 32 lies between rows 1
      // and 64, so t = 31/63 ≈ 0.49 and the first set's blue is round(10 + 4 × 0.49) = 12.
      for (int i = a.index; i <= b.index; ++i)
      {
        const double t = static_cast<double>(i - a.index) / (b.index - a.index);
        int ch[3];
        for (int k = 0; k < 3; ++k)
          ch[k] = static_cast<int>(std::lround(a.rgb[set][k] + (b.rgb[set][k] - a.rgb[set][k]) * t));
        table[static_cast<size_t>(i)] = IColor(255, ch[0], ch[1], ch[2]);
      }
    }
  }
}

IColor CSpectrogramColorMaps::Lookup(int set, double v, bool invert) const
{
  // Out-of-range sets fall back to the gradient, with alpha taken from its stops.
  if (set <= 0 || set >= kNumSpectrogramColorSets)
  {
    IColor out;
    ColorMapLookup(out, mBlackWhite, v, invert, false);
    return out;
  }
  v = Clamp01(v);
  if (invert) v = 1.0 - v;
  // Scales to 0-511 and truncates: v = 0.5 gives 255 and v = 1 gives 511.
  const int idx = std::clamp(static_cast<int>(v * (kColorTableSize - 1)), 0, kColorTableSize - 1);
  return Table(set)[static_cast<size_t>(idx)];
}

void ColorMapLookup(IColor& out, const std::vector<ColorStop>& stops, double v, bool invert, bool alphaFromValue)
{
  v = Clamp01(v);
  if (invert) v = 1.0 - v;
  const int n = static_cast<int>(stops.size());
  if (n == 0)
  {
    out = IColor(0, 0, 0, 0);
    return;
  }
  if (n == 1)
  {
    out = stops[0].mColor;
    return;
  }
  // Picks the last stop among the first n - 1 whose position is at or below v, so c + 1 always
  // exists; the stops must be in ascending order. When v lies below the first stop, c stays 0.
  int c = 0;
  for (int i = 0; i <= n - 2; ++i)
    if (stops[static_cast<size_t>(i)].mPos <= v) c = i;
  const ColorStop& s0 = stops[static_cast<size_t>(c)];
  const ColorStop& s1 = stops[static_cast<size_t>(c) + 1];
  const double dp = s1.mPos - s0.mPos;
  auto channel = [&](int ch0, int ch1)
  {
    if (!(std::fabs(dp) > 0.0)) // two stops at one position: take the upper one
      return ch1;
    const double s = (ch1 - ch0) / dp;
    // The line through both stops, evaluated at v: stops at 0 and 0.5 carrying 0 and 100 give s =
    // 200, so v = 0.25 gives 100 - 100 + 50 = 50.
    return static_cast<int>(ch1 - s * s1.mPos + s * v);
  };
  out.R = channel(s0.mColor.R, s1.mColor.R);
  out.G = channel(s0.mColor.G, s1.mColor.G);
  out.B = channel(s0.mColor.B, s1.mColor.B);
  out.A = alphaFromValue ? static_cast<int>(v * 255.0) : channel(s0.mColor.A, s1.mColor.A);
}

void BandColorRamp(IColor& out, double lo, double hi, double value)
{
  double t = 0.0;
  if (std::fabs(hi - lo) > 0.0)
  {
    const double x = std::max(lo, std::min(value, hi));
    // t runs from 0 to 7 over the clamped range, one unit per ramp segment.
    t = std::fabs(x - lo) * 7.0 / std::fabs(hi - lo);
  }
  if (!(t >= 0.0)) // NaN value
    t = 0.0;
  // s + 1 is at most 8, inside the nine-entry table. E.g. value 0.5 of 0-1 gives t = 3.5, s = 3
  // and f = 0.5, so red = 0.5 × 126 + 0.5 × 20 = 73.
  const int s = std::clamp(static_cast<int>(std::floor(t)), 0, 7);
  const double f = std::clamp(t - s, 0.0, 1.0);
  out.R = static_cast<int>(kRamp[s][0] * (1.0 - f) + kRamp[s + 1][0] * f);
  out.G = static_cast<int>(kRamp[s][1] * (1.0 - f) + kRamp[s + 1][1] * f);
  out.B = static_cast<int>(kRamp[s][2] * (1.0 - f) + kRamp[s + 1][2] * f);
  // The ramp is opaque throughout (interpolating 255 with 255 could round down to 254).
  out.A = 255;
}

void LerpColor(IColor& out, const IColor& from, const IColor& to, double lo, double hi, double value)
{
  double u = 0.0;
  // u is the clamped value's share of the range; an empty range leaves u at 0, which yields from.
  if (std::fabs(hi - lo) > 0.0) u = (std::max(lo, std::min(hi, value)) - lo) / (hi - lo);
  if (!(u >= 0.0)) u = 0.0;
  u = std::min(u, 1.0);
  out.A = static_cast<int>(from.A * (1.0 - u) + to.A * u);
  out.R = static_cast<int>(from.R * (1.0 - u) + to.R * u);
  out.G = static_cast<int>(from.G * (1.0 - u) + to.G * u);
  out.B = static_cast<int>(from.B * (1.0 - u) + to.B * u);
}

IColor BandColor(int band)
{
  IColor c;
  // Bands run down the ramp: band 0 gives t = 7 and band 11 gives t = 0.
  BandColorRamp(c, 0.0, 1.0, (12.0 - 1.0 - band) / (12.0 - 1.0));
  return c;
}
