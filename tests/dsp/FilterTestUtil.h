#pragma once
// Helpers shared by the filter-library tests.

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "dsp/filters/Dsp.h"

namespace filter_test
{
using Dsp::complex_t;

// The seven Butterworth designs behind the Filter interface, in a fixed order.
inline std::vector<std::unique_ptr<Dsp::Filter>> MakeButterworthSet()
{
  namespace D = Dsp::Butterworth::Design;
  std::vector<std::unique_ptr<Dsp::Filter>> v;
  v.push_back(std::make_unique<Dsp::FilterDesign<D::LowPass<16>>>());
  v.push_back(std::make_unique<Dsp::FilterDesign<D::HighPass<16>>>());
  v.push_back(std::make_unique<Dsp::FilterDesign<D::LowShelf<16>>>());
  v.push_back(std::make_unique<Dsp::FilterDesign<D::HighShelf<16>>>());
  v.push_back(std::make_unique<Dsp::FilterDesign<D::BandPass1<16>>>());
  v.push_back(std::make_unique<Dsp::FilterDesign<D::BandStop1<16>>>());
  v.push_back(std::make_unique<Dsp::FilterDesign<D::BandShelf1<16>>>());
  return v;
}

inline Dsp::ParamBlock Block(double fs, double order, double f, double p3 = 0.0, double p4 = 0.0, double p5 = 0.0)
{
  Dsp::ParamBlock p;
  p[0] = fs;
  p[1] = order;
  p[2] = f;
  p[3] = p3;
  p[4] = p4;
  p[5] = p5;
  return p;
}

// Steady-state check: runs a long sine through the filter and fits amplitude and phase of the last part of the
// output by least squares against sin and cos; returns the measured complex gain.
template <typename Sample = double>
complex_t MeasureSineGain(Dsp::Filter& filter, double fNorm, int settle, int measure)
{
  filter.Reset();
  const double w = 2.0 * Dsp::doublePi * fNorm;
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (int i = 0; i < settle + measure; ++i)
  {
    const double x = std::sin(w * i);
    Sample s = static_cast<Sample>(x);
    Sample* ptr = &s;
    filter.Process(1, &ptr);
    if (i >= settle)
    {
      const double si = std::sin(w * i), co = std::cos(w * i);
      ss += si * si;
      sc += si * co;
      cc += co * co;
      ys += s * si;
      yc += s * co;
    }
  }
  // y = A sin + B cos  =>  gain = A + iB (since sin(wt + phi) = cos(phi) sin + sin(phi) cos).
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det;
  const double b = (yc * ss - ys * sc) / det;
  return complex_t(a, b);
}

inline double Db(double lin)
{
  return 20.0 * std::log10(lin);
}
} // namespace filter_test
