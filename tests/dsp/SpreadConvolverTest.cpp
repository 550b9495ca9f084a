// The spread convolver against linear convolution computed with FFTW, against the convolution engine run as the
// FIR modes run it, and its work per call counted (not timed) against a bound in proportion to the call's samples.

#include "dsp/SpreadConvolver.h"

#include "ConvolutionTestUtil.h"
#include "dsp/ConvolutionEngine.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

using namespace convtest;

namespace
{
// Output tolerances relative to the largest output sample. Double transforms of up to 65536 points err near 2e-15
// here; the engine's own rounding differs as much.
constexpr double kTolerance = 1e-13;
constexpr double kEngineTolerance = 1e-12;

// (x * h)[t] for t < x.size(), by FFTW at a size holding the whole linear convolution.
Signal FftwConvolution(const Signal& x, const Signal& h)
{
  size_t size = 1;
  while (size < x.size() + h.size())
    size *= 2;
  const int n = static_cast<int>(size);
  std::vector<double> a(size, 0.0);
  std::vector<double> b(size, 0.0);
  std::copy(x.begin(), x.end(), a.begin());
  std::copy(h.begin(), h.end(), b.begin());
  std::vector<std::complex<double>> A(size / 2 + 1);
  std::vector<std::complex<double>> B(size / 2 + 1);
  auto* fa = reinterpret_cast<fftw_complex*>(A.data());
  auto* fb = reinterpret_cast<fftw_complex*>(B.data());
  fftw_plan pa = fftw_plan_dft_r2c_1d(n, a.data(), fa, FFTW_ESTIMATE);
  fftw_plan pb = fftw_plan_dft_r2c_1d(n, b.data(), fb, FFTW_ESTIMATE);
  fftw_execute(pa);
  fftw_execute(pb);
  for (size_t k = 0; k < A.size(); ++k)
    A[k] *= B[k] / static_cast<double>(n);
  fftw_plan pc = fftw_plan_dft_c2r_1d(n, fa, a.data(), FFTW_ESTIMATE);
  fftw_execute(pc);
  fftw_destroy_plan(pa);
  fftw_destroy_plan(pb);
  fftw_destroy_plan(pc);
  a.resize(x.size());
  return a;
}

// The reference delayed by N: what the convolver's output must be.
Signal Delayed(const Signal& y, int N)
{
  Signal d(y.size(), 0.0);
  for (size_t t = static_cast<size_t>(N); t < y.size(); ++t)
    d[t] = y[t - static_cast<size_t>(N)];
  return d;
}

double Peak(const Signal& y)
{
  double peak = 0.0;
  for (double v : y)
    peak = std::max(peak, std::fabs(v));
  return peak;
}

// Streams two signals through the convolver in place, in calls whose sizes come from nextCall; before each call,
// beforeCall(samples so far) may act on the convolver.
std::vector<Signal> RunConvolver(CSpreadConvolver& conv, const Signal& x0, const Signal& x1,
                                 const std::function<int()>& nextCall,
                                 const std::function<void(size_t)>& beforeCall = nullptr)
{
  std::vector<Signal> out = {x0, x1};
  for (size_t pos = 0; pos < x0.size();)
  {
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(nextCall(), 0)), x0.size() - pos));
    if (beforeCall) beforeCall(pos);
    conv.Process(out[0].data() + pos, out[1].data() + pos, n);
    pos += static_cast<size_t>(n);
  }
  return out;
}

bool PrepareAndInstall(CSpreadConvolver& conv, const Signal& h0, const Signal& h1)
{
  CSpreadKernel kernel;
  if (!kernel.Prepare(h0.data(), h1.data(), static_cast<int>(h0.size()))) return false;
  return conv.SwapKernel(kernel);
}

void ExpectClose(const Signal& got, const Signal& want, const std::string& what, double tolerance = kTolerance)
{
  ASSERT_EQ(got.size(), want.size());
  const double peak = Peak(want);
  ASSERT_GT(peak, 0.0) << what;
  size_t worstAt = 0;
  double worst = 0.0;
  for (size_t t = 0; t < got.size(); ++t)
    if (!(std::fabs(got[t] - want[t]) <= worst))
    {
      worst = std::fabs(got[t] - want[t]);
      worstAt = t;
    }
  EXPECT_LE(worst, tolerance * peak) << what << ": worst at sample " << worstAt << " of " << got.size();
}

struct StreamCase
{
  int N;
  const char* calls; // "fixed:n", "aboveN" (N + 37), "random" (0 .. 3 N), "mixed" (1, 7, 64, 0, 128, 512, 4096 in turn)
  bool gaps;         // input with exactly silent stretches
};

std::function<int()> Calls(const std::string& pattern, int N, unsigned seed)
{
  if (pattern.rfind("fixed:", 0) == 0) return FixedBlocks(std::stoi(pattern.substr(6)));
  if (pattern == "aboveN") return FixedBlocks(N + 37);
  if (pattern == "random") return RandomBlocks(0, 3 * N, seed);
  auto i = std::make_shared<size_t>(0);
  return [i]
  {
    static const int sizes[] = {1, 7, 64, 0, 128, 512, 4096};
    return sizes[(*i)++ % std::size(sizes)];
  };
}

class SpreadConvolverMatchesLinearConvolution : public testing::TestWithParam<StreamCase>
{
};

TEST_P(SpreadConvolverMatchesLinearConvolution, DelayedByExactlyTheKernelLength)
{
  const StreamCase c = GetParam();
  const size_t length = 4 * static_cast<size_t>(c.N) + 1000;
  Signal x0 = Noise(length, 11);
  Signal x1 = Noise(length, 12, 0.5);
  if (c.gaps)
  {
    // Silent stretches of more than a block on both streams, and on one stream alone.
    for (size_t t = static_cast<size_t>(c.N) / 3; t < static_cast<size_t>(c.N) * 2; ++t)
      x0[t] = x1[t] = 0.0;
    for (size_t t = static_cast<size_t>(c.N) * 3; t < length; ++t)
      x1[t] = 0.0;
  }
  const Signal h0 = Kernel(static_cast<size_t>(c.N), 13);
  const Signal h1 = Kernel(static_cast<size_t>(c.N), 14);

  CSpreadConvolver conv;
  ASSERT_TRUE(conv.Allocate(c.N));
  ASSERT_TRUE(PrepareAndInstall(conv, h0, h1));
  conv.Reset();
  const auto out = RunConvolver(conv, x0, x1, Calls(c.calls, c.N, 15));
  const std::string what = "N " + std::to_string(c.N) + ", calls " + c.calls;
  ExpectClose(out[0], Delayed(FftwConvolution(x0, h0), c.N), what + ", stream 0");
  ExpectClose(out[1], Delayed(FftwConvolution(x1, h1), c.N), what + ", stream 1");
}

INSTANTIATE_TEST_SUITE_P(LengthsAndCallSizes, SpreadConvolverMatchesLinearConvolution,
                         testing::Values(StreamCase{64, "fixed:1", false}, StreamCase{64, "fixed:7", false},
                                         StreamCase{64, "aboveN", false}, StreamCase{64, "random", true},
                                         StreamCase{128, "mixed", false}, StreamCase{1024, "fixed:64", false},
                                         StreamCase{2048, "random", false}, StreamCase{2048, "mixed", true},
                                         StreamCase{4096, "fixed:1", false}, StreamCase{8192, "fixed:512", true},
                                         StreamCase{16384, "random", false}, StreamCase{32768, "fixed:512", true},
                                         StreamCase{65536, "mixed", false}),
                         [](const testing::TestParamInfo<StreamCase>& p)
                         {
                           std::string calls = p.param.calls;
                           for (char& ch : calls)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           std::string name = "N";
                           name += std::to_string(p.param.N);
                           name += '_';
                           name += calls;
                           if (p.param.gaps) name += "_gaps";
                           return name;
                         });

// A kernel half that is silent in both channels skips its products; the output stays that of the whole kernel.
TEST(SpreadConvolver, SilentKernelHalvesSkipTheirProductsExactly)
{
  const int N = 1024;
  const Signal x0 = Noise(5 * N, 91);
  const Signal x1 = Noise(5 * N, 92);
  enum Shape
  {
    kWhole,
    kFirstHalfSilent,
    kSecondHalfSilent,
    kSecondChannelSilent,
    kSilent,
  };
  int64_t wholeUnits = 0;
  for (const Shape shape : {kWhole, kFirstHalfSilent, kSecondHalfSilent, kSecondChannelSilent, kSilent})
  {
    Signal h0 = Kernel(N, 93);
    Signal h1 = Kernel(N, 94);
    for (int i = 0; i < N; ++i)
    {
      const bool firstHalf = i < N / 2;
      if ((shape == kFirstHalfSilent && firstHalf) || (shape == kSecondHalfSilent && !firstHalf) || shape == kSilent)
        h0[static_cast<size_t>(i)] = h1[static_cast<size_t>(i)] = 0.0;
      if (shape == kSecondChannelSilent) h1[static_cast<size_t>(i)] = 0.0;
    }
    CSpreadConvolver conv;
    ASSERT_TRUE(conv.Allocate(N));
    ASSERT_TRUE(PrepareAndInstall(conv, h0, h1));
    conv.Reset();
    const auto out = RunConvolver(conv, x0, x1, RandomBlocks(1, 600, 95));
    const std::string what = "shape " + std::to_string(shape);
    if (shape == kSilent)
    {
      EXPECT_EQ(out[0], Signal(x0.size(), 0.0));
      EXPECT_EQ(out[1], Signal(x1.size(), 0.0));
      EXPECT_LT(conv.GetWorkUnits(), wholeUnits / 2);
      continue;
    }
    ExpectClose(out[0], Delayed(FftwConvolution(x0, h0), N), what);
    if (shape == kSecondChannelSilent)
      EXPECT_LE(Peak(out[1]), 1e-13 * Peak(out[0])) << what;
    else
      ExpectClose(out[1], Delayed(FftwConvolution(x1, h1), N), what);
    if (shape == kWhole)
    {
      wholeUnits = conv.GetWorkUnits();
    }
    else if (shape != kSecondChannelSilent)
    {
      EXPECT_LT(conv.GetWorkUnits(), wholeUnits) << what;
    }
  }
}

// Every block is computed the same way whenever its pieces run, so a render gives the same samples bit for bit
// whatever the host's call sizes (and run to run), kernel swaps aside.
TEST(SpreadConvolver, OutputIsTheSameBitForBitWhateverTheCallSizes)
{
  const int N = 4096;
  const Signal x0 = Noise(6 * N, 81);
  const Signal x1 = Noise(6 * N, 82);
  const Signal h0 = Kernel(N, 83);
  const Signal h1 = Kernel(N, 84);
  std::vector<Signal> first;
  for (const auto& calls : {FixedBlocks(1), FixedBlocks(512), RandomBlocks(0, 3 * N, 85), FixedBlocks(6 * N)})
  {
    CSpreadConvolver conv;
    ASSERT_TRUE(conv.Allocate(N));
    ASSERT_TRUE(PrepareAndInstall(conv, h0, h1));
    conv.Reset();
    const auto out = RunConvolver(conv, x0, x1, calls);
    if (first.empty())
      first = out;
    else
      EXPECT_EQ(out, first);
  }
}

// The FIR modes' use of the engine: kernels of N at FFT size 2N, primed with N zeros, output read after every call
// with silence in front of what is not ready.
TEST(SpreadConvolver, EqualsTheConvolutionEngineAsTheFirModesRunIt)
{
  for (const int N : {2048, 8192})
    for (const bool random : {false, true})
    {
      const size_t length = 5 * static_cast<size_t>(N);
      const Signal x0 = Noise(length, 21);
      const Signal x1 = Noise(length, 22);
      const Signal h0 = Kernel(static_cast<size_t>(N), 23);
      const Signal h1 = Kernel(static_cast<size_t>(N), 24);

      CImpulseBuffer impulse;
      FillImpulse(impulse, {h0, h1});
      CConvolutionImpulse prepared;
      CConvolutionEngine::PrepareImpulse(prepared, &impulse, 2 * N);
      CConvolutionEngine engine;
      ASSERT_EQ(engine.SwapImpulse(prepared), N);
      engine.MarkChannelsDirty();
      engine.Reset();
      const Signal zeros(static_cast<size_t>(N), 0.0);
      const double* prime[2] = {zeros.data(), zeros.data()};
      engine.AddInput(prime, N, 2);

      CSpreadConvolver conv;
      ASSERT_TRUE(conv.Allocate(N));
      ASSERT_TRUE(PrepareAndInstall(conv, h0, h1));
      conv.Reset();

      std::vector<Signal> want = {x0, x1};
      const auto calls = random ? RandomBlocks(1, 2 * N, 25) : FixedBlocks(512);
      std::vector<int> sizes;
      for (size_t pos = 0; pos < length;)
      {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(calls()), length - pos));
        sizes.push_back(n);
        const double* in[2] = {x0.data() + pos, x1.data() + pos};
        engine.AddInput(in, n, 2);
        const int available = std::clamp(engine.GetAvailable(n, false), 0, n);
        double** out = engine.GetOutputBuffers();
        for (int c = 0; c < 2; ++c)
        {
          double* w = want[static_cast<size_t>(c)].data() + pos;
          std::fill(w, w + (n - available), 0.0);
          if (available > 0) std::copy(out[c], out[c] + available, w + (n - available));
        }
        engine.ConsumeOutput(available);
        pos += static_cast<size_t>(n);
      }
      auto replay = std::make_shared<size_t>(0);
      const auto got = RunConvolver(conv, x0, x1, [&sizes, replay] { return sizes[(*replay)++]; });
      const std::string what = "N " + std::to_string(N) + (random ? ", random calls" : ", calls of 512");
      ExpectClose(got[0], want[0], what + ", stream 0", kEngineTolerance);
      ExpectClose(got[1], want[1], what + ", stream 1", kEngineTolerance);
    }
}

// Work is counted, not timed: a call of n samples may do its share of the block's work, in proportion to n, plus one
// indivisible piece, whatever the call sizes. The count itself is checked against the closed form of the weights the
// header gives: per block two transforms of N / 2 butterflies per level, the levels within the sub-transforms at the
// sub-transform weight, the widest two above them (or the one, where there is one) at the widest weight and the
// rest at the wide weight, and 4 N multiplications in the product, the first block without the previous spectrum's
// half.
TEST(SpreadConvolver, WorkPerCallIsBoundedInProportionToItsSamples)
{
  struct Row
  {
    int N;
    int call;
  };
  const Row rows[] = {{64, 1},     {64, 7},      {64, 4096},   {2048, 1},    {2048, 7},    {2048, 64},
                      {2048, 128}, {2048, 512},  {2048, 4096}, {8192, 128},  {8192, 512},  {16384, 1},
                      {16384, 64}, {16384, 128}, {16384, 512}, {32768, 256}, {32768, 512}, {65536, 1},
                      {65536, 7},  {65536, 64},  {65536, 128}, {65536, 512}, {65536, 4096}};
  using C = CSpreadConvolver;
  for (const Row& row : rows)
  {
    const int N = row.N;
    const int s = N / 2;
    const int log2N = static_cast<int>(std::lround(std::log2(N)));
    const int log2Sub = static_cast<int>(std::lround(std::log2(std::min(C::kSubPoints, s))));
    const int wide = log2N - log2Sub;
    const int widest = std::min(wide, 2);
    const int64_t blockUnits =
        static_cast<int64_t>(N) * (log2Sub * C::kSubButterflyUnits + widest * C::kWidestButterflyUnits +
                                   (wide - widest) * C::kWideButterflyUnits) +
        4 * static_cast<int64_t>(N) * C::kProductUnits;
    const Signal h0 = Kernel(static_cast<size_t>(N), 31);
    const Signal h1 = Kernel(static_cast<size_t>(N), 32);
    const size_t length = 3 * static_cast<size_t>(N); // six blocks
    const Signal x0 = Noise(length, 33);
    const Signal x1 = Noise(length, 34);

    CSpreadConvolver conv;
    ASSERT_TRUE(conv.Allocate(N));
    ASSERT_TRUE(PrepareAndInstall(conv, h0, h1));
    conv.Reset();
    std::vector<double> a(static_cast<size_t>(row.call));
    std::vector<double> b(static_cast<size_t>(row.call));
    const std::string what = "N " + std::to_string(N) + ", calls of " + std::to_string(row.call);
    EXPECT_EQ(conv.GetBlockUnits(), blockUnits) << what;
    double worstExcess = -std::numeric_limits<double>::infinity();
    for (size_t pos = 0; pos < length; pos += static_cast<size_t>(row.call))
    {
      const int n = static_cast<int>(std::min(static_cast<size_t>(row.call), length - pos));
      std::copy(x0.begin() + static_cast<long>(pos), x0.begin() + static_cast<long>(pos) + n, a.begin());
      std::copy(x1.begin() + static_cast<long>(pos), x1.begin() + static_cast<long>(pos) + n, b.begin());
      const int64_t before = conv.GetWorkUnits();
      conv.Process(a.data(), b.data(), n);
      const double share = static_cast<double>(blockUnits) * n / s;
      worstExcess = std::max(worstExcess, static_cast<double>(conv.GetWorkUnits() - before) - share);
    }
    EXPECT_LE(worstExcess, C::kMaxStepUnits + 1) << what;
    // Blocks 0-4 are complete after six blocks; block 0 multiplies no previous spectrum.
    EXPECT_EQ(conv.GetWorkUnits(), 5 * blockUnits - 2 * static_cast<int64_t>(N) * C::kProductUnits) << what;
  }
}

// Kernels swapped in at random times, sometimes twice between calls: every output block comes whole from the
// kernel that was newest when its input block was completed. Kernels handed back are freed at once (ASan watches).
TEST(SpreadConvolver, KernelSwapsAtAnyTimeSwitchWholeBlocks)
{
  const int N = 1024;
  const int s = N / 2;
  const size_t length = 32 * static_cast<size_t>(N);
  const Signal x0 = Noise(length, 41);
  const Signal x1 = Noise(length, 42);
  std::vector<std::array<Signal, 2>> kernels;
  for (unsigned k = 0; k < 4; ++k)
    kernels.push_back({Kernel(static_cast<size_t>(N), 43 + 2 * k), Kernel(static_cast<size_t>(N), 44 + 2 * k)});
  std::vector<std::array<Signal, 2>> full;
  for (const auto& k : kernels)
    full.push_back({FftwConvolution(x0, k[0]), FftwConvolution(x1, k[1])});

  CSpreadConvolver conv;
  ASSERT_TRUE(conv.Allocate(N));
  ASSERT_TRUE(PrepareAndInstall(conv, kernels[0][0], kernels[0][1]));
  conv.Reset();

  // (time, kernel) of every swap; the swap of a kernel of another length changes nothing.
  std::vector<std::pair<size_t, size_t>> swaps = {{0, 0}};
  std::mt19937 rng(45);
  size_t next = 1;
  const auto got = RunConvolver(conv, x0, x1, RandomBlocks(1, 3 * s, 46),
                                [&](size_t pos)
                                {
                                  for (int twice = 0; twice < 2 && rng() % 2 == 0; ++twice)
                                  {
                                    const auto& k = kernels[next % kernels.size()];
                                    CSpreadKernel kernel;
                                    ASSERT_TRUE(kernel.Prepare(k[0].data(), k[1].data(), N));
                                    ASSERT_TRUE(conv.SwapKernel(kernel));
                                    EXPECT_TRUE(kernel.GetLength() == 0 || kernel.GetLength() == N);
                                    swaps.emplace_back(pos, next % kernels.size());
                                    ++next;
                                  }
                                  CSpreadKernel other;
                                  ASSERT_TRUE(other.Prepare(kernels[0][0].data(), kernels[0][1].data(), N / 2));
                                  EXPECT_FALSE(conv.SwapKernel(other));
                                  EXPECT_EQ(other.GetLength(), N / 2);
                                });
  ASSERT_GT(swaps.size(), 20u);

  std::vector<Signal> want(2, Signal(length, 0.0));
  size_t current = 0;
  for (size_t j = 0; (j + 2) * s < length; ++j)
  {
    // Block j is complete at sample (j + 1) s: swaps made before then reach it.
    for (const auto& [time, k] : swaps)
      if (time < (j + 1) * s) current = k;
    for (size_t t = (j + 2) * s; t < std::min((j + 3) * s, length); ++t)
      for (size_t c = 0; c < 2; ++c)
        want[c][t] = full[current][c][t - N];
  }
  ExpectClose(got[0], want[0], "stream 0");
  ExpectClose(got[1], want[1], "stream 1");
}

// After Reset the output is that of the new input alone, as if everything before had been silent; a kernel swapped
// in before Reset is used from the start.
TEST(SpreadConvolver, ResetForgetsTheInputAndKeepsTheNewestKernel)
{
  const int N = 2048;
  const Signal x = Noise(3 * N + 123, 51);
  const Signal y0 = Noise(4 * N, 52);
  const Signal y1 = Noise(4 * N, 53);
  const Signal h0 = Kernel(N, 54), h1 = Kernel(N, 55), g0 = Kernel(N, 56), g1 = Kernel(N, 57);

  CSpreadConvolver conv;
  ASSERT_TRUE(conv.Allocate(N));
  ASSERT_TRUE(PrepareAndInstall(conv, h0, h1));
  conv.Reset();
  RunConvolver(conv, x, x, RandomBlocks(1, 700, 58));

  for (const bool newKernel : {false, true})
  {
    if (newKernel)
    {
      ASSERT_TRUE(PrepareAndInstall(conv, g0, g1));
    }
    conv.Reset();
    const auto got = RunConvolver(conv, y0, y1, RandomBlocks(1, 900, 59));
    ExpectClose(got[0], Delayed(FftwConvolution(y0, newKernel ? g0 : h0), N), "stream 0");
    ExpectClose(got[1], Delayed(FftwConvolution(y1, newKernel ? g1 : h1), N), "stream 1");
  }
}

// NaN, infinities and values below 2^-54 enter as 0: the output is bit for bit that of the input with zeros there.
// Input loud enough to overflow a transform still gives finite output.
TEST(SpreadConvolver, NonFiniteAndTinyInputEnterAsZeroAndOutputStaysFinite)
{
  const int N = 256;
  const Signal h = Kernel(N, 61);
  Signal dirty = Noise(8 * N, 62);
  Signal clean = dirty;
  const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        1e-300,
                        0x1p-55,
                        -0x1p-60,
                        std::numeric_limits<double>::denorm_min()};
  for (size_t i = 0; i < dirty.size(); i += 37)
  {
    dirty[i] = odd[(i / 37) % std::size(odd)];
    clean[i] = 0.0;
  }
  const Signal other = Noise(8 * N, 64);
  std::vector<Signal> outputs[2];
  for (const bool isDirty : {false, true})
  {
    CSpreadConvolver conv;
    ASSERT_TRUE(conv.Allocate(N));
    ASSERT_TRUE(PrepareAndInstall(conv, h, h));
    conv.Reset();
    outputs[isDirty] = RunConvolver(conv, isDirty ? dirty : clean, other, RandomBlocks(1, 300, 63));
  }
  EXPECT_EQ(outputs[1][0], outputs[0][0]);
  for (double v : outputs[1][0])
    ASSERT_TRUE(std::isfinite(v));
  // The second stream's bad samples land in the imaginary part of the same transform.
  std::vector<Signal> swapped;
  {
    CSpreadConvolver conv;
    ASSERT_TRUE(conv.Allocate(N));
    ASSERT_TRUE(PrepareAndInstall(conv, h, h));
    conv.Reset();
    swapped = RunConvolver(conv, other, dirty, RandomBlocks(1, 300, 63));
  }
  ExpectClose(swapped[1], outputs[0][0], "stream 1");

  CSpreadConvolver conv;
  ASSERT_TRUE(conv.Allocate(N));

  Signal loud(8 * N, 0.0);
  for (size_t i = 0; i < loud.size(); ++i)
    loud[i] = (i % 3 ? 1.0 : -1.0) * std::numeric_limits<double>::max();
  const Signal ones(N, 1.0);
  ASSERT_TRUE(PrepareAndInstall(conv, ones, h));
  conv.Reset();
  const auto fromLoud = RunConvolver(conv, loud, loud, FixedBlocks(100));
  for (const Signal& stream : fromLoud)
    for (double v : stream)
      ASSERT_TRUE(std::isfinite(v));
}

// Lengths outside 64-65536 or not a power of two are refused; unallocated, the convolver writes silence; a second
// Allocate of the same length keeps the kernel, of another length drops it.
TEST(SpreadConvolver, LengthsAreCheckedAndAllocateKeepsOnlyAFittingKernel)
{
  CSpreadKernel kernel;
  const Signal h = Kernel(131072, 71);
  for (const int bad : {0, 32, 63, 100, 3000, 131072})
  {
    EXPECT_FALSE(kernel.Prepare(h.data(), h.data(), bad)) << bad;
    EXPECT_EQ(kernel.GetLength(), 0);
    CSpreadConvolver conv;
    EXPECT_FALSE(conv.Allocate(bad)) << bad;
    EXPECT_EQ(conv.GetLength(), 0);
  }

  CSpreadConvolver conv;
  Signal a = Noise(100, 72), b = Noise(100, 73);
  conv.Process(a.data(), b.data(), 100);
  EXPECT_EQ(a, Signal(100, 0.0));
  EXPECT_EQ(b, Signal(100, 0.0));
  conv.Process(nullptr, nullptr, 0);
  ASSERT_TRUE(kernel.Prepare(h.data(), h.data(), 64));
  EXPECT_FALSE(conv.SwapKernel(kernel));

  const int N = 128;
  const Signal h0 = Kernel(N, 74);
  const Signal x = Noise(6 * N, 75);
  ASSERT_TRUE(conv.Allocate(N));
  EXPECT_EQ(conv.GetLength(), N);
  ASSERT_TRUE(PrepareAndInstall(conv, h0, h0));
  ASSERT_TRUE(conv.Allocate(N));
  const auto kept = RunConvolver(conv, x, x, FixedBlocks(33));
  ExpectClose(kept[0], Delayed(FftwConvolution(x, h0), N), "same length");
  ASSERT_TRUE(conv.Allocate(2 * N));
  ASSERT_TRUE(conv.Allocate(N));
  const auto dropped = RunConvolver(conv, x, x, FixedBlocks(33));
  EXPECT_EQ(dropped[0], Signal(x.size(), 0.0));
}
} // namespace
