#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/Fft.h"

namespace
{
using cd = std::complex<double>;

// FFTW in its own convention: FFTW_FORWARD is e^-, FFTW_BACKWARD is e^+, both unscaled.
std::vector<cd> Fftw(const std::vector<cd>& x, int fftwSign)
{
  const int n = static_cast<int>(x.size());
  std::vector<cd> in = x, out(x.size());
  fftw_plan plan = fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex*>(in.data()),
                                    reinterpret_cast<fftw_complex*>(out.data()), fftwSign, FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  return out;
}

std::vector<cd> RandomComplex(int n, unsigned seed)
{
  std::mt19937 rng(seed);
  std::normal_distribution<double> g;
  std::vector<cd> x(static_cast<size_t>(n));
  for (auto& v : x)
    v = {g(rng), g(rng)};
  return x;
}

double MaxAbs(const std::vector<cd>& v)
{
  double m = 0.0;
  for (auto c : v)
    m = std::max(m, std::abs(c));
  return m;
}

template <typename T> double Tolerance()
{
  return std::is_same_v<T, float> ? 2e-6 : 4e-15;
}

template <typename T> class FftTyped : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(FftTyped, SampleTypes);

TYPED_TEST(FftTyped, ComplexMatchesFftwBothSignsAllSizes)
{
  using T = TypeParam;
  for (int log2n = 0; log2n <= 16; ++log2n)
  {
    const int n = 1 << log2n;
    const auto x = RandomComplex(n, 100u + static_cast<unsigned>(log2n));
    for (int sign : {+1, -1})
    {
      SCOPED_TRACE(::testing::Message() << "n " << n << " sign " << sign);
      std::vector<T> data(2 * static_cast<size_t>(n));
      for (int k = 0; k < n; ++k)
      {
        data[2 * k] = static_cast<T>(x[k].real());
        data[2 * k + 1] = static_cast<T>(x[k].imag());
      }
      ComplexFft(data.data(), n, sign);
      auto ref = Fftw(x, sign > 0 ? FFTW_BACKWARD : FFTW_FORWARD);
      if (sign < 0)
        for (auto& v : ref)
          v /= n;
      const double tol = Tolerance<T>() * (log2n + 1) * MaxAbs(ref);
      double err = 0.0;
      for (int k = 0; k < n; ++k)
        err = std::max(err, std::abs(cd(data[2 * k], data[2 * k + 1]) - ref[k]));
      EXPECT_LE(err, tol);
    }
  }
}

TYPED_TEST(FftTyped, RealForwardIsConjugateOfFftwRealToComplex)
{
  using T = TypeParam;
  for (int log2n = 2; log2n <= 16; ++log2n)
  {
    const int n = 1 << log2n;
    SCOPED_TRACE(::testing::Message() << "n " << n);
    std::mt19937 rng(7u + static_cast<unsigned>(log2n));
    std::normal_distribution<double> g;
    std::vector<double> x(static_cast<size_t>(n));
    for (auto& v : x)
      v = g(rng);
    std::vector<double> in = x;
    std::vector<cd> ref(static_cast<size_t>(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftw_complex*>(ref.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);

    std::vector<T> data(static_cast<size_t>(n + 2), T(99));
    std::copy(x.begin(), x.end(), data.begin());
    RealFft(data.data(), n, +1);
    const double tol = Tolerance<T>() * (log2n + 1) * MaxAbs(ref);
    double err = 0.0;
    for (int k = 0; k <= n / 2; ++k)
      err = std::max(err, std::abs(cd(data[2 * k], data[2 * k + 1]) - std::conj(ref[k])));
    EXPECT_LE(err, tol);
    EXPECT_EQ(data[1], T(0));
    EXPECT_EQ(data[n + 1], T(0));

    // The inverse takes the spectrum back to the samples, scale included.
    RealFft(data.data(), n, -1);
    double back = 0.0;
    for (int t = 0; t < n; ++t)
      back = std::max(back, std::abs(data[t] - x[t]));
    EXPECT_LE(back, Tolerance<T>() * 4 * (log2n + 1));
  }
}

TEST(Fft, RealInverseMatchesFftwComplexToReal)
{
  const int n = 1024;
  std::mt19937 rng(3);
  std::normal_distribution<double> g;
  // A spectrum in our layout (e^+ convention): X_k for k = 0 .. n/2, DC and Nyquist real.
  std::vector<double> data(n + 2);
  for (auto& v : data)
    v = g(rng);
  data[1] = data[n + 1] = 0.0;
  // Our inverse is x(t) = (1/n) sum over the full Hermitian spectrum of X_k e^(-2 pi i t k / n), which is FFTW's
  // unscaled c2r (an e^+ sum) of conj(X), divided by n.
  std::vector<cd> half(n / 2 + 1);
  for (int k = 0; k <= n / 2; ++k)
    half[k] = std::conj(cd(data[2 * k], data[2 * k + 1]));
  std::vector<double> ref(n);
  fftw_plan plan = fftw_plan_dft_c2r_1d(n, reinterpret_cast<fftw_complex*>(half.data()), ref.data(), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  RealFft(data.data(), n, -1);
  for (int t = 0; t < n; ++t)
    EXPECT_NEAR(data[t], ref[t] / n, 1e-14) << t;
}

TEST(Fft, ClosedFormEdgeCases)
{
  // Constant c over n samples: bin 0 = n c, all others 0.
  const int n = 256;
  std::vector<double> data(n + 2, 0.0);
  std::fill(data.begin(), data.begin() + n, 0.75);
  RealFft(data.data(), n, +1);
  EXPECT_NEAR(data[0], n * 0.75, 1e-12);
  for (int i = 1; i < n + 2; ++i)
    EXPECT_NEAR(data[i], 0.0, 1e-12) << i;

  // Unit impulse at t = 0 with sign -1: every bin 1/n.
  std::vector<double> c(2 * 64, 0.0);
  c[0] = 1.0;
  ComplexFft(c.data(), 64, -1);
  for (int k = 0; k < 64; ++k)
  {
    EXPECT_DOUBLE_EQ(c[2 * k], 1.0 / 64);
    EXPECT_EQ(c[2 * k + 1], 0.0);
  }

  // A single e^(+2 pi i 5 t / n) tone lands in bin 5 for sign -1 (scaled to 1) and in bin n - 5 for sign +1.
  const int m = 32;
  std::vector<double> tone(2 * m), tone2(2 * m);
  for (int t = 0; t < m; ++t)
  {
    tone[2 * t] = std::cos(2 * M_PI * 5 * t / m);
    tone[2 * t + 1] = std::sin(2 * M_PI * 5 * t / m);
  }
  tone2 = tone;
  ComplexFft(tone.data(), m, -1);
  ComplexFft(tone2.data(), m, +1);
  EXPECT_NEAR(tone[2 * 5], 1.0, 1e-14);
  EXPECT_NEAR(tone2[2 * (m - 5)], m, 1e-12);
}

TEST(Fft, NonPowerOfTwoLeavesDataUnchanged)
{
  std::vector<double> data = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto copy = data;
#ifdef NDEBUG
  ComplexFft(data.data(), 3, 1);
  RealFft(data.data(), 6, 1);
  RealFft(data.data(), 2, 1);
#endif
  EXPECT_EQ(data, copy);
}
} // namespace
