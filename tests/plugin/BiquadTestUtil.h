#pragma once

// Independent references shared by the biquad and band-filter tests: direct complex evaluation of a transfer
// function in long double, and the magnitude spectrum of an impulse response computed with FFTW.

#include <fftw3.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace bandtest
{
constexpr double kPi = 3.14159265358979323846;

// |(b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2)| in dB at w radians per sample; coefficients as
// {b0, b1, b2, a0, a1, a2}.
inline double SectionDb(const std::array<double, 6>& c, double w)
{
  using C = std::complex<long double>;
  const C z1 = std::polar<long double>(1.0L, -static_cast<long double>(w));
  const C z2 = z1 * z1;
  const C num =
      static_cast<long double>(c[0]) + static_cast<long double>(c[1]) * z1 + static_cast<long double>(c[2]) * z2;
  const C den =
      static_cast<long double>(c[3]) + static_cast<long double>(c[4]) * z1 + static_cast<long double>(c[5]) * z2;
  return static_cast<double>(20.0L * std::log10(std::abs(num) / std::abs(den)));
}

// Magnitude in dB of the first n samples of the impulse response of a per-sample process, bins 0 .. n/2.
// The input offsets of the sections make the response to silence a tiny constant, so the response to silence is
// subtracted to leave the response to the impulse alone.
inline std::vector<double> ImpulseSpectrumDb(const std::function<double(double)>& processImpulse,
                                             const std::function<double(double)>& processSilence, int n)
{
  std::vector<double> h(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
  {
    const double x = i == 0 ? 1.0 : 0.0;
    h[static_cast<size_t>(i)] = processImpulse(x) - processSilence(0.0);
  }
  std::vector<fftw_complex> spec(static_cast<size_t>(n / 2 + 1));
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, h.data(), spec.data(), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  std::vector<double> db(spec.size());
  for (size_t k = 0; k < spec.size(); ++k)
    db[k] = 10.0 * std::log10(std::max(spec[k][0] * spec[k][0] + spec[k][1] * spec[k][1], 1e-300));
  return db;
}
} // namespace bandtest
