#pragma once
// Preferred frequencies (the rounded R80 series of preferred numbers over five decades) and the functions that pick
// fractional-octave band centres from them and average a magnitude spectrum into those bands.

#include <cstddef>

// 80 preferred numbers per decade times 1, 10, 100, 1000 and 10000: 1.00 Hz .. 97500 Hz.
constexpr int kNumPreferredFrequencies = 400;
// Entries below 10 Hz; entry kPreferredBelow10Hz is 10 Hz.
constexpr int kPreferredBelow10Hz = 80;
// Band centres run from 10 Hz to this frequency, which also replaces the last centre.
constexpr double kBandCentersTopHz = 22050.0;

// Stride through the table for a resolution: 0 every 8th entry (1/3 octave), 1 every 4th (1/6), 2 every 2nd
// (1/12), anything else every entry (1/24).
int BandCenterStride(int resolution) noexcept;

// Writes the 400 preferred frequencies in ascending order.
void FillPreferredFrequencies(double* table) noexcept;

// Number of band centres in [10, 22050] Hz at a resolution: 34, 67, 134 or 268.
int CountBandCenters(int resolution) noexcept;

// Writes min(count, capacity) band centres at a resolution (count as CountBandCenters), the last one being
// 22050 Hz; returns the number written.
int GetBandCenters(int resolution, double* out, int capacity) noexcept;

// Averages spectrum bins into bands around the given centres. A spectrum of `bins` values spans 0 .. fs/2, bin k
// standing for k (fs/2) / (bins - 1) Hz. Band i takes the mean of the bins from the previous centre up to the next
// one (both included); the first and the last band take the single bin at their own centre. Bands whose next
// centre lies above fs/2 are not written. Every bin index is kept inside the spectrum; nothing is written when
// bins < 2, count < 1 or the rate is not a positive finite number.
void AverageBinsInBands(const double* spectrum, int bins, const double* centres, int count, double* out,
                        double sampleRate) noexcept;

// The name the reference capture uses for AverageBinsInBands.
inline void SmoothToBands(const double* spectrum, int bins, const double* centres, int count, double* out,
                          double sampleRate) noexcept
{
  AverageBinsInBands(spectrum, bins, centres, count, out, sampleRate);
}
