/*
 * Checks the window generators (MakeWindow, MakeWindowF and FillWindow) in several ways: against
 * reference values read from a fixture file, against hand-worked shapes, and for unit sum when
 * normalised. It also checks that CartesianToPolar gives the same result when its source and
 * destination ranges overlap, and that the flat-top window meets its noise-bandwidth and flatness
 * figures. The loops take type codes 0 to 13 as the window types; any other code is expected to
 * fall back to Hamming.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/Window.h"

namespace
{
struct WindowRow
{
  int type;
  int n;
  std::vector<double> values;
};

// Each line that is neither blank nor starting with '#' holds a type code, a length n, then n
// values. A missing file yields no rows, which the size assertion in the first test then reports.
std::vector<WindowRow> LoadWindowFixture()
{
  std::ifstream in(KORLIN_FIXTURE_DIR "/dsp/windows.txt");
  std::vector<WindowRow> rows;
  std::string line;
  while (std::getline(in, line))
  {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    WindowRow r;
    ss >> r.type >> r.n;
    r.values.resize(static_cast<size_t>(r.n));
    for (auto& v : r.values)
      ss >> v;
    rows.push_back(std::move(r));
  }
  return rows;
}

TEST(Window, MatchesScipyReferenceForEveryTypeDoubleAndFloat)
{
  const auto rows = LoadWindowFixture();
  // The fixture holds 14 types, each at 3 lengths.
  ASSERT_EQ(rows.size(), 14u * 3u);
  for (const auto& r : rows)
  {
    SCOPED_TRACE(::testing::Message() << "type " << r.type << " n " << r.n);
    std::unique_ptr<double[]> w(MakeWindow(r.n, static_cast<WindowType>(r.type), false));
    std::vector<float> wf(static_cast<size_t>(r.n));
    MakeWindowF(wf.data(), r.n, static_cast<WindowType>(r.type), false);
    for (int i = 0; i < r.n; ++i)
    {
      // The tolerance is relative above 1 and absolute below it: a reference of 4.6 allows
      // 4.6e-14, one of 0.2 allows 1e-14. The float path uses the same rule with 1e-6.
      EXPECT_NEAR(w[i], r.values[i], 1e-14 * std::max(1.0, std::abs(r.values[i]))) << i;
      EXPECT_NEAR(wf[i], r.values[i], 1e-6 * std::max(1.0, std::abs(r.values[i]))) << i;
    }
  }
}

TEST(Window, PublishedShapesAndUnknownTypes)
{
  const int n = 5;
  std::unique_ptr<double[]> hann(MakeWindow(n, WindowType::Hann, false));
  std::unique_ptr<double[]> tri(MakeWindow(n, WindowType::Triangular, false));
  // At n 5, Hann and triangular both give zero at the ends and 1 in the middle, so one table
  // serves both.
  const double expected[] = {0, 0.5, 1, 0.5, 0};
  for (int i = 0; i < n; ++i)
  {
    EXPECT_NEAR(hann[i], expected[i], 1e-15);
    EXPECT_NEAR(tri[i], expected[i], 1e-15);
  }
  // Triangular for even n never goes negative.
  std::unique_ptr<double[]> tri4(MakeWindow(4, WindowType::Triangular, false));
  EXPECT_NEAR(tri4[0], 0.0, 1e-15);
  EXPECT_NEAR(tri4[1], 2.0 / 3.0, 1e-15);

  // The flat-top is unscaled: its peak is the sum of its coefficients' magnitudes, 4.636.
  std::unique_ptr<double[]> flat(MakeWindow(33, WindowType::FlatTop, false));
  // Sample 16 is the middle of 33, where the window peaks.
  EXPECT_NEAR(flat[16], 4.636, 1e-12);

  // Kaiser beta 8, n 5: the ends are I0(8 sqrt(0.75)) / I0(8) (t spans +-0.5), not 1 / I0(8).
  std::unique_ptr<double[]> kaiser(MakeWindow(5, WindowType::Kaiser8, false));
  EXPECT_NEAR(kaiser[0], BesselI0(8.0 * std::sqrt(0.75)) / BesselI0(8.0), 1e-15);
  EXPECT_NEAR(BesselI0(1.0), 1.2660658777520084, 1e-15); // Abramowitz & Stegun table 9.8

  // Any other type value is Hamming.
  std::unique_ptr<double[]> hamming(MakeWindow(9, WindowType::Hamming, false));
  // 14 is one past the last valid code, so all three values fall outside the range.
  for (int type : {14, -1, 1000})
  {
    std::unique_ptr<double[]> w(MakeWindow(9, static_cast<WindowType>(type), false));
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(w[i], hamming[i]) << type;
  }
}

TEST(Window, NormalisedWindowsSumToOne)
{
  for (int type = 0; type < 14; ++type)
    for (int n : {5, 8, 64, 1000})
    {
      std::unique_ptr<double[]> w(MakeWindow(n, static_cast<WindowType>(type), true));
      std::vector<float> wf(static_cast<size_t>(n));
      FillWindow(wf.data(), n, static_cast<WindowType>(type), true);
      // The float sum gets 1e-5 rather than 1e-12 because up to 1000 float values are summed.
      EXPECT_NEAR(std::accumulate(w.get(), w.get() + n, 0.0), 1.0, 1e-12) << type << " " << n;
      EXPECT_NEAR(std::accumulate(wf.begin(), wf.end(), 0.0), 1.0, 1e-5) << type << " " << n;
    }
}

TEST(Window, OverlappingPolarConversionEqualsSeparateBuffer)
{
  const std::vector<double> src = {1, 0.5, 2, -1, 0.25, 3, 4, 0};
  for (int shift : {-2, 0, 2, 4})
  {
    // Reference through a separate buffer.
    std::vector<double> polar(8), cart(8);
    // This round trip confirms the separate-buffer reference before it is compared against the
    // in-place result.
    CartesianToPolar(src.data(), 0, polar.data(), 0, 8);
    PolarToCartesian(polar.data(), 0, cart.data(), 0, 8);
    for (int i = 0; i < 8; ++i)
      EXPECT_NEAR(cart[i], src[i], 1e-15);

    // In place with overlapping ranges.
    std::vector<double> buf(16, 0.0);
    // With length 8 and a 16-element buffer, every shift here keeps dst within bounds and makes
    // the ranges overlap: shift -2 gives [2,10) against [4,12), and shift 4 gives [8,16).
    const int start = 4, dst = 4 + shift;
    std::copy(src.begin(), src.end(), buf.begin() + start);
    CartesianToPolar(buf.data(), start, buf.data(), dst, 8);
    for (int i = 0; i < 8; ++i)
      EXPECT_DOUBLE_EQ(buf[dst + i], polar[i]) << "shift " << shift << " i " << i;
  }
}
} // namespace

namespace
{
// The flat-top's published figures (Heinzel, Ruediger and Schilling, "Spectrum and spectral density estimation by
// the DFT", window FTSRS): normalised equivalent noise bandwidth 3.7702 bins, amplitude flatness -0.0156 dB.
TEST(Window, FlatTopMatchesPublishedFigures)
{
  const int n = 8193;
  std::unique_ptr<double[]> w(MakeWindow(n, WindowType::FlatTop, false));
  double sum = 0, sumSq = 0;
  std::complex<double> atHalfBin = 0;
  for (int i = 0; i < n; ++i)
  {
    sum += w[i];
    sumSq += w[i] * w[i];
    // The phase step is pi/(n-1) per sample, half of one bin of width 1/(n-1). The magnitude of
    // this sum over the plain sum gives the amplitude at half a bin off centre, reported in dB
    // below.
    atHalfBin += w[i] * std::polar(1.0, -M_PI * i / (n - 1));
  }
  // Equivalent noise bandwidth in bins is (n-1)·Σw²/(Σw)², with n-1 as the length to match the bin
  // width used above.
  EXPECT_NEAR((n - 1) * sumSq / (sum * sum), 3.7702, 1e-3);
  EXPECT_NEAR(20 * std::log10(std::abs(atHalfBin) / sum), -0.0156, 1e-3);
}
} // namespace
