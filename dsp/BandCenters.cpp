/*
 * Builds a 400-entry preferred-frequency table from the 80 rounded R80 numbers scaled by decade,
 * and picks every 8th, 4th, 2nd or single entry from 10 Hz upward as band centres.
 * CountBandCenters and GetBandCenters step with the same stride, so the count bounds the writes.
 * AverageBinsInBands then maps each centre to a spectrum bin by its frequency.
 */
#include "dsp/BandCenters.h"

#include <algorithm>
#include <cmath>

namespace
{
// The rounded R80 preferred numbers, in hundredths. Kept as integers so that every table entry is the double
// nearest its decimal value (10.6, not 10.600000000000001).
constexpr int kR80Hundredths[80] = {
    100, 103, 106, 109, 112, 115, 118, 122, 125, 128, 132, 136, 140, 145, 150, 155, 160, 165, 170, 175,
    180, 185, 190, 195, 200, 206, 212, 218, 224, 230, 236, 243, 250, 258, 265, 272, 280, 290, 300, 307,
    315, 325, 335, 345, 355, 365, 375, 387, 400, 412, 425, 437, 450, 462, 475, 487, 500, 515, 530, 545,
    560, 580, 600, 615, 630, 650, 670, 690, 710, 730, 750, 775, 800, 825, 850, 875, 900, 925, 950, 975};

// Takes entry index % 80 and scales it by 10 to the power index / 80. For example, 163 gives
// decade 100 and entry 3, so 109 × 100 / 100 = 109.0 Hz. Expects a non-negative index.
double PreferredFrequency(int index)
{
  long decade = 1;
  for (int d = 0; d < index / 80; ++d)
    decade *= 10;
  return static_cast<double>(kR80Hundredths[index % 80] * decade) / 100.0;
}

// Gives the truncated bin number, clamped to 0 .. bins - 1; a negative or NaN quotient fails the
// test and gives bin 0. For example, fs 48000 with 1025 bins gives 23.4375 Hz per bin, so 1000 Hz
// maps to bin 42.
int BinIndex(double freqHz, double binWidth, int bins)
{
  const double k = std::trunc(freqHz / binWidth);
  if (!(k >= 0.0))
    return 0;
  return k >= bins - 1 ? bins - 1 : static_cast<int>(k);
}
}  // namespace

int BandCenterStride(int resolution) noexcept
{
  switch (resolution)
  {
  case 0:
    return 8;
  case 1:
    return 4;
  case 2:
    return 2;
  default:
    return 1;
  }
}

void FillPreferredFrequencies(double* table) noexcept
{
  for (int i = 0; i < kNumPreferredFrequencies; ++i)
    table[i] = PreferredFrequency(i);
}

int CountBandCenters(int resolution) noexcept
{
  const int stride = BandCenterStride(resolution);
  int count = 0;
  // Every stride divides 80, so stepping from 0 always lands on the 10 Hz entry. The range test
  // then keeps exactly the entries GetBandCenters walks.
  for (int i = 0; i < kNumPreferredFrequencies; i += stride)
  {
    const double f = PreferredFrequency(i);
    if (f >= 10.0 && f <= kBandCentersTopHz)
      ++count;
  }
  return count;
}

int GetBandCenters(int resolution, double* out, int capacity) noexcept
{
  const int stride = BandCenterStride(resolution);
  const int count = std::min(CountBandCenters(resolution), capacity);
  for (int i = 0; i < count; ++i)
    out[i] = PreferredFrequency(kPreferredBelow10Hz + i * stride);
  // The top frequency replaces the last centre only when every centre fit; an output truncated by
  // capacity keeps its table values.
  if (count > 0 && count == CountBandCenters(resolution))
    out[count - 1] = kBandCentersTopHz;
  return count;
}

void AverageBinsInBands(const double* spectrum, int bins, const double* centres, int count, double* out,
                        double sampleRate) noexcept
{
  if (bins < 2 || count < 1 || !(sampleRate > 0.0) || !std::isfinite(sampleRate))
    return;
  const double nyquist = 0.5 * sampleRate;
  const double binWidth = nyquist / (bins - 1);
  for (int i = 0; i < count; ++i)
  {
    // The last band has no next centre, so its own centre decides whether it lies under Nyquist; a
    // NaN next centre fails the test and is skipped too.
    const double next = i + 1 < count ? centres[i + 1] : centres[i];
    if (!(next <= nyquist))
      continue;
    if (i == 0 || i == count - 1)
    {
      out[i] = spectrum[BinIndex(centres[i], binWidth, bins)];
      continue;
    }
    const int lo = BinIndex(centres[i - 1], binWidth, bins);
    // Clamped to lo so that a descending centre list still averages at least one bin.
    const int hi = std::max(lo, BinIndex(next, binWidth, bins));
    double sum = 0.0;
    for (int k = lo; k <= hi; ++k)
      sum += spectrum[k];
    out[i] = sum / (hi - lo + 1);
  }
}
