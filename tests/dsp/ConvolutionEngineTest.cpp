// The convolution engine against direct convolution computed here, for every path of the engine: mono, pair
// steps, shared steps, two different channels, direct mode; silence skipping; non-finite input; kernel swaps.

#include "dsp/ConvolutionEngine.h"

#include "ConvolutionTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

using namespace convtest;

namespace
{
// Each set-up fixes which inputs and impulse channels MakeCase builds; the parameterized test then
// checks in its stats switch that the engine took the path named in the enumerator's comment.
enum class ChannelSetup
{
  Mono,          // 1 input, 1 impulse channel
  Pair,          // 2 different inputs, 1 impulse channel: pair steps
  EqualImpulses, // 2 different inputs, 2 equal impulse channels reduced to 1: pair steps
  Shared,        // equal inputs, 2 different impulse channels: shared steps
  SharedRefused, // as Shared with noSharing
  TwoDifferent,  // 2 different inputs, 2 different impulse channels
};

// Gives the label used in SCOPED_TRACE messages and as the gtest parameter name; "?" is returned
// only for a value outside the listed enumerators.
const char* Name(ChannelSetup s)
{
  switch (s)
  {
  case ChannelSetup::Mono:
    return "Mono";
  case ChannelSetup::Pair:
    return "Pair";
  case ChannelSetup::EqualImpulses:
    return "EqualImpulses";
  case ChannelSetup::Shared:
    return "Shared";
  case ChannelSetup::SharedRefused:
    return "SharedRefused";
  case ChannelSetup::TwoDifferent:
    return "TwoDifferent";
  }
  return "?";
}

// One generated scenario: inputs are streamed through the engine, impulses are loaded into the
// impulse buffer, and perChannel is the kernel the reference convolution uses for each input,
// which differs from impulses when one loaded channel serves two inputs.
struct Case
{
  std::vector<Signal> inputs;
  std::vector<Signal> impulses;   // what is loaded
  std::vector<Signal> perChannel; // the impulse each input channel is convolved with
  // Passed on to Stream; only SharedRefused sets it, and that set-up then expects neither shared
  // nor pair steps.
  bool noSharing = false;
};

// All four signals come from one seed at fixed offsets, so a new seed gives fresh but repeatable
// data: seed 2 gives kernels from seeds 2 and 102 and noise from seeds 202 and 302. Kernels are
// impulseLength samples long and inputs inputLength.
Case MakeCase(ChannelSetup setup, int impulseLength, size_t inputLength, unsigned seed)
{
  Case c;
  const Signal h0 = Kernel(static_cast<size_t>(impulseLength), seed);
  const Signal h1 = Kernel(static_cast<size_t>(impulseLength), seed + 100);
  const Signal x0 = Noise(inputLength, seed + 200);
  const Signal x1 = Noise(inputLength, seed + 300);
  switch (setup)
  {
  case ChannelSetup::Mono:
    c.inputs = {x0};
    c.impulses = {h0};
    c.perChannel = {h0};
    break;
  // One loaded channel applied to both inputs, so perChannel repeats h0 and both references use
  // the same kernel.
  case ChannelSetup::Pair:
    c.inputs = {x0, x1};
    c.impulses = {h0};
    c.perChannel = {h0, h0};
    break;
  // Two loaded channels with identical samples; the test expects the engine to fold them to one,
  // so the reference matches Pair.
  case ChannelSetup::EqualImpulses:
    c.inputs = {x0, x1};
    c.impulses = {h0, h0};
    c.perChannel = {h0, h0};
    break;
  // Both inputs are the same signal x0, so one forward transform of the input can serve both
  // impulse channels.
  case ChannelSetup::Shared:
  case ChannelSetup::SharedRefused:
    c.inputs = {x0, x0};
    c.impulses = {h0, h1};
    c.perChannel = {h0, h1};
    c.noSharing = setup == ChannelSetup::SharedRefused;
    break;
  case ChannelSetup::TwoDifferent:
    c.inputs = {x0, x1};
    c.impulses = {h0, h1};
    c.perChannel = {h0, h1};
    break;
  }
  return c;
}

// A named block-size source; make is called once per streamed case, so each case gets its own
// callable and starts its sequence from the beginning.
struct Pattern
{
  const char* name;
  std::function<int()> (*make)();
};

// Sizes below, at and above the engine block: 1 and 7 need many calls per block, 1000 spans
// several blocks per call, and the random pattern (seed 7) mixes them.
const Pattern kPatterns[] = {
    {"32", [] { return FixedBlocks(32); }},
    {"1", [] { return FixedBlocks(1); }},
    {"7", [] { return FixedBlocks(7); }},
    {"1000", [] { return FixedBlocks(1000); }},
    {"random 1-3000", [] { return RandomBlocks(1, 3000, 7); }},
};

// Empty fixture that only carries the ChannelSetup parameter for TEST_P.
class ConvolutionEngineMatchesDirect : public ::testing::TestWithParam<ChannelSetup>
{
};
} // namespace

// Every impulse length, FFT size and block pattern of the table, for one channel set-up.
TEST_P(ConvolutionEngineMatchesDirect, OverLengthsFftSizesAndBlockPatterns)
{
  const ChannelSetup setup = GetParam();
  // 64 asks for that size, 0 lets the engine choose, and -100 is the automatic choice with a cap;
  // ChoosesAndRoundsFftSizes shows -100 with a 1000-sample impulse giving 256.
  const int fftSizes[] = {64, 0, -100};
  // Incremented before each case, so every combination of size, length and pattern gets its own
  // signals.
  unsigned seed = 1;
  for (const int fftSize : fftSizes)
  {
    // B as the engine will pick it for a short impulse; the lengths straddle it.
    const int block = fftSize == 64 ? 32 : 16;
    // For fftSize 64 the block is 32, so the lengths are 1, 31, 32, 33, 101 and 1000: one partial
    // partition, exactly one, one plus a sample, a partial last partition, and many partitions.
    for (const int length : {1, block - 1, block, block + 1, 3 * block + 5, 1000})
    {
      for (const Pattern& pattern : kPatterns)
      {
        SCOPED_TRACE(std::string(Name(setup)) + " fftSize " + std::to_string(fftSize) + " length " +
                     std::to_string(length) + " blocks " + pattern.name);
        const size_t inputLength = 2500;
        const Case c = MakeCase(setup, length, inputLength, ++seed);
        CImpulseBuffer impulse;
        FillImpulse(impulse, c.impulses);
        CConvolutionEngine engine;
        // Every load here expects a latency of half the FFT size, which is one engine block.
        const int latency = engine.LoadImpulse(&impulse, fftSize, 0, 0, false, false, true);
        EXPECT_EQ(latency, engine.GetFftSize() / 2);

        // A linear convolution of 2500 input samples with a length-sample kernel has 2500 + length
        // - 1 samples, so total covers the whole tail.
        const size_t total = inputLength + static_cast<size_t>(length);
        // Stream drives the engine with the pattern's block sizes and collects its output; the
        // test relies only on at least total samples per channel coming back.
        const auto outputs = Stream(engine, c.inputs, total, pattern.make(), c.noSharing);
        for (size_t ch = 0; ch < c.inputs.size(); ++ch)
        {
          const Signal expected = DirectConvolution(c.inputs[ch], c.perChannel[ch], total);
          ASSERT_GE(outputs[ch].size(), total);
          // Each output sample is a weighted sum of inputs, so rounding error scales with the
          // kernel's absolute sum; a kernel with SumAbs 3 allows 3e-12 + 1e-14, and the floor
          // keeps a near-zero kernel from demanding exact results.
          const double tolerance = 1e-12 * SumAbs(c.perChannel[ch]) + 1e-14;
          EXPECT_LE(MaxAbsDiff(outputs[ch], expected, total), tolerance) << "channel " << ch;
        }

        // The step counters show which path the engine chose, independent of the output already
        // being correct.
        const auto& stats = engine.GetStats();
        switch (setup)
        {
        // Two different inputs against one impulse channel, loaded as one or folded from two equal
        // ones, must be processed as packed pairs.
        case ChannelSetup::Pair:
        case ChannelSetup::EqualImpulses:
          EXPECT_EQ(engine.GetImpulseChannels(), 1);
          EXPECT_GT(stats.pairSteps, 0);
          break;
        // Equal inputs against two different impulse channels must share the input transform and
        // never pack pairs.
        case ChannelSetup::Shared:
          EXPECT_EQ(engine.GetImpulseChannels(), 2);
          EXPECT_GT(stats.sharedSteps, 0);
          EXPECT_EQ(stats.pairSteps, 0);
          break;
        // With sharing refused the engine may use neither shared nor pair steps, even though the
        // inputs are equal.
        case ChannelSetup::SharedRefused:
          EXPECT_EQ(stats.sharedSteps, 0);
          EXPECT_EQ(stats.pairSteps, 0);
          break;
        case ChannelSetup::TwoDifferent: // only the silent tail is equal, and may be shared
          EXPECT_EQ(stats.pairSteps, 0);
          // With one partition both channels share each transform.
          if (engine.GetNumPartitions() == 1)
            EXPECT_GT(stats.crossSteps, 0);
          else
            EXPECT_EQ(stats.crossSteps, 0);
          break;
        // Mono has no step kind to check beyond the output.
        case ChannelSetup::Mono:
          break;
        }
      }
    }
  }
}

// The name generator uses Name, so each instance is reported under its set-up, for example ending
// in /Pair.
INSTANTIATE_TEST_SUITE_P(Setups, ConvolutionEngineMatchesDirect,
                         ::testing::Values(ChannelSetup::Mono, ChannelSetup::Pair, ChannelSetup::EqualImpulses,
                                           ChannelSetup::Shared, ChannelSetup::SharedRefused,
                                           ChannelSetup::TwoDifferent),
                         [](const auto& param) { return std::string(Name(param.param)); });

// The same two equal channels are loaded twice on one engine; only the sixth argument differs, so
// it alone decides whether equal channels stay apart, and the second load shows the count is
// worked out again on each load.
TEST(ConvolutionEngine, KeepChannelsKeepsEqualImpulseChannelsApart)
{
  CImpulseBuffer impulse;
  const Signal h = Kernel(100, 3);
  FillImpulse(impulse, {h, h});
  CConvolutionEngine engine;
  engine.LoadImpulse(&impulse, 0, 0, 0, false, true, true);
  EXPECT_EQ(engine.GetImpulseChannels(), 2);
  engine.LoadImpulse(&impulse, 0, 0, 0, false, false, true);
  EXPECT_EQ(engine.GetImpulseChannels(), 1);
}

// Direct mode (fifth argument true) reports zero latency, so each AddInput of n samples must make
// exactly n output samples ready at once, for any block size.
TEST(ConvolutionEngine, DirectModeMatchesDirectConvolutionWithoutLatency)
{
  for (const int length : {1, 5, 64, 300})
  {
    for (const ChannelSetup setup : {ChannelSetup::Mono, ChannelSetup::Pair, ChannelSetup::TwoDifferent})
    {
      SCOPED_TRACE(std::string(Name(setup)) + " length " + std::to_string(length));
      // Seeds follow the length (7, 35, 448, 2100), so each length gets its own signals.
      const Case c = MakeCase(setup, length, 1500, static_cast<unsigned>(length) * 7u);
      CImpulseBuffer impulse;
      FillImpulse(impulse, c.impulses);
      CConvolutionEngine engine;
      EXPECT_EQ(engine.LoadImpulse(&impulse, 0, 0, 0, true, false, true), 0);

      // Without latency every block's output is there at once.
      auto blocks = RandomBlocks(1, 200, 11);
      std::vector<Signal> outputs(c.inputs.size());
      size_t pos = 0;
      while (pos < 1500)
      {
        // Clamps the last block so exactly 1500 samples go in.
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(blocks()), 1500 - pos));
        std::vector<const double*> ptrs;
        for (const Signal& x : c.inputs)
          ptrs.push_back(x.data() + pos);
        // One pointer per channel, each offset to the same position pos.
        engine.AddInput(ptrs.data(), n, static_cast<int>(c.inputs.size()));
        // In direct mode asking for n returns n; in the FFT tests the same call returns 0 until a
        // full block has gone in.
        ASSERT_EQ(engine.GetAvailable(n, false), n);
        double** out = engine.GetOutputBuffers();
        for (size_t ch = 0; ch < c.inputs.size(); ++ch)
          outputs[ch].insert(outputs[ch].end(), out[ch], out[ch] + n);
        // Releasing the read samples lets the next GetOutputBuffers point at the first unread
        // sample, which the append above relies on.
        engine.ConsumeOutput(n);
        pos += static_cast<size_t>(n);
      }
      for (size_t ch = 0; ch < c.inputs.size(); ++ch)
      {
        const Signal expected = DirectConvolution(c.inputs[ch], c.perChannel[ch], 1500);
        // No absolute floor here: every kernel has nonzero taps, so SumAbs is positive.
        EXPECT_LE(MaxAbsDiff(outputs[ch], expected, 1500), 1e-12 * SumAbs(c.perChannel[ch])) << "channel " << ch;
      }
    }
  }
}

// A one-tap unit impulse at FFT size 64 has a 32-sample block, so the output is the input itself,
// released only once a full block is in.
TEST(ConvolutionEngine, UnitImpulseDelaysByOneBlock)
{
  CImpulseBuffer impulse;
  FillImpulse(impulse, {{1.0}});
  CConvolutionEngine engine;
  ASSERT_EQ(engine.LoadImpulse(&impulse, 64, 0, 0, false, false, true), 32);

  const Signal x = Noise(32, 5);
  const double* in[] = {x.data()};
  engine.AddInput(in, 31, 1);
  // 31 samples do not fill the 32-sample block, so nothing is ready and the output pointer is
  // null.
  EXPECT_EQ(engine.GetAvailable(32, false), 0);
  EXPECT_EQ(engine.GetOutputBuffers()[0], nullptr);
  const double* rest[] = {x.data() + 31};
  engine.AddInput(rest, 1, 1);
  // The 32nd sample completes the block and all 32 outputs become ready together.
  ASSERT_EQ(engine.GetAvailable(32, false), 32);
  const double* out = engine.GetOutputBuffers()[0];
  for (int i = 0; i < 32; ++i)
    EXPECT_NEAR(out[i], x[static_cast<size_t>(i)], 1e-14);
}

TEST(ConvolutionEngine, ChoosesAndRoundsFftSizes)
{
  struct Row
  {
    int fftSize;
    int length;
    int expectedFft;
  };
  // Each row's latency is expectedFft / 2; for example, asking for 100 rounds up to 128 and
  // reports 64.
  const Row rows[] = {
      {-100, 1000, 256},     // automatic size capped at 200
      {0, 10, 32},           // smallest automatic size
      {0, 300000, 524288},   // largest
      {64, 10, 64},          // as asked
      {100, 10, 128},        // not a power of two: rounded up
      {3, 10, 32},           // below the range
      {1 << 20, 10, 524288}, // above the range
      {-8, 10, 32},          // small negative: no cap beyond the maximum
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE("fftSize " + std::to_string(row.fftSize) + " length " + std::to_string(row.length));
    CImpulseBuffer impulse;
    impulse.SetLength(row.length);
    // Only sample 0 of channel 0 is set, so the rows differ in impulse length and requested size.
    impulse.GetSamples(0)[0] = 1.0;
    CConvolutionEngine engine;
    EXPECT_EQ(engine.LoadImpulse(&impulse, row.fftSize, 0, 0, false, false, true), row.expectedFft / 2);
    EXPECT_EQ(engine.GetFftSize(), row.expectedFft);
  }
}

// Asking for 100 gives 128 and a latency of 64; blocks of 50 never line up with the 64-sample
// engine block, and 1200 = 1000 input samples + 200 kernel samples.
TEST(ConvolutionEngine, RoundedFftSizeStillConvolvesCorrectly)
{
  const Case c = MakeCase(ChannelSetup::Pair, 200, 1000, 21);
  CImpulseBuffer impulse;
  FillImpulse(impulse, c.impulses);
  CConvolutionEngine engine;
  EXPECT_EQ(engine.LoadImpulse(&impulse, 100, 0, 0, false, false, true), 64);
  const auto outputs = Stream(engine, c.inputs, 1200, FixedBlocks(50));
  for (size_t ch = 0; ch < 2; ++ch)
    EXPECT_LE(MaxAbsDiff(outputs[ch], DirectConvolution(c.inputs[ch], c.perChannel[ch], 1200), 1200), 1e-11);
}

// Offset 50 and maximum length 100 select h[50] to h[149], in both FFT and direct mode; 900 = 800
// input samples + 100 kernel samples.
TEST(ConvolutionEngine, OffsetAndMaxLengthSelectPartOfTheImpulse)
{
  const Signal h = Kernel(300, 8);
  CImpulseBuffer impulse;
  FillImpulse(impulse, {h});
  const Signal x = Noise(800, 9);
  for (const bool direct : {false, true})
  {
    CConvolutionEngine engine;
    engine.LoadImpulse(&impulse, 0, 50, 100, direct, false, true);
    EXPECT_EQ(engine.GetImpulseLength(), 100);
    const auto outputs = Stream(engine, {x}, 900, FixedBlocks(64));
    const Signal part(h.begin() + 50, h.begin() + 150);
    EXPECT_LE(MaxAbsDiff(outputs[0], DirectConvolution(x, part, 900), 900), 1e-11) << "direct " << direct;
  }
}

// An offset of 50 into a 10-sample kernel leaves nothing, and the output equals the input exactly
// and with no delay, since the difference must be 0.0 sample for sample.
TEST(ConvolutionEngine, OffsetBeyondTheEndLeavesNoImpulseAndPassesThrough)
{
  CImpulseBuffer impulse;
  FillImpulse(impulse, {Kernel(10, 1)});
  CConvolutionEngine engine;
  engine.LoadImpulse(&impulse, 0, 50, 0, false, false, true);
  EXPECT_EQ(engine.GetImpulseLength(), 0);
  EXPECT_EQ(engine.GetNumPartitions(), 0);
  const Signal x = Noise(100, 2);
  const auto outputs = Stream(engine, {x}, 100, FixedBlocks(10));
  EXPECT_EQ(MaxAbsDiff(outputs[0], x, 100), 0.0);
}

// An engine that was never loaded passes both channels through unchanged and undelayed.
TEST(ConvolutionEngine, EmptyEnginePassesInputThrough)
{
  CConvolutionEngine engine;
  const Signal x = Noise(100, 4);
  const Signal y = Noise(100, 5);
  const auto outputs = Stream(engine, {x, y}, 100, FixedBlocks(13));
  EXPECT_EQ(MaxAbsDiff(outputs[0], x, 100), 0.0);
  EXPECT_EQ(MaxAbsDiff(outputs[1], y, 100), 0.0);
}

// A loaded engine that has had no input reports nothing available and a null output pointer.
TEST(ConvolutionEngine, GetAvailableBeforeAnyInputIsZero)
{
  CImpulseBuffer impulse;
  FillImpulse(impulse, {{1.0, 0.5}});
  CConvolutionEngine engine;
  engine.LoadImpulse(&impulse, 64, 0, 0, false, false, true);
  EXPECT_EQ(engine.GetAvailable(32, false), 0);
  EXPECT_EQ(engine.GetOutputBuffers()[0], nullptr);
  engine.ConsumeOutput(100); // nothing to read: no effect
}

// Silent input blocks and silent impulse partitions are skipped, and the result is still the convolution.
TEST(ConvolutionEngine, SilentGapsAndSilentPartitionsAreSkippedExactly)
{
  // At FFT size 128 partitions are 64 samples: h[0] is in partition 0 and h[501] in partition 7,
  // since 501 / 64 = 7.
  Signal h(600, 0.0);
  h[0] = 1.0;
  h[501] = 0.5; // partitions 1-6 of 64 samples are silent
  for (const ChannelSetup setup : {ChannelSetup::Mono, ChannelSetup::Pair, ChannelSetup::TwoDifferent})
  {
    SCOPED_TRACE(Name(setup));
    Case c = MakeCase(setup, 600, 6000, 31);
    c.impulses[0] = h;
    // Every channel gets h, except in TwoDifferent, where only channel 0 does; channel 1 keeps its
    // random kernel, so one impulse channel has silent partitions and the other has none.
    for (Signal& p : c.perChannel)
      if (setup != ChannelSetup::TwoDifferent || &p == &c.perChannel[0]) p = h;
    for (Signal& x : c.inputs)
      std::fill(x.begin() + 1000, x.begin() + 5000, 0.0); // a long gap
    CImpulseBuffer impulse;
    FillImpulse(impulse, c.impulses);
    CConvolutionEngine engine;
    engine.LoadImpulse(&impulse, 128, 0, 0, false, false, true);
    // 6600 = 6000 input samples + 600 kernel samples.
    const auto outputs = Stream(engine, c.inputs, 6600, RandomBlocks(1, 500, 3));
    for (size_t ch = 0; ch < c.inputs.size(); ++ch)
      EXPECT_LE(MaxAbsDiff(outputs[ch], DirectConvolution(c.inputs[ch], c.perChannel[ch], 6600), 6600), 1e-12)
          << "channel " << ch;
    // 6600 samples of input and tail are about 104 blocks per channel; the gap's 62 blocks and the padding
    // afterwards need no forward transform, and the middle of the gap none back either.
    const int64_t blocksPerChannel = 6600 / 64;
    // blocksPerChannel is 6600 / 64 = 103; with two inputs the bounds are 103 forward transforms
    // and 154 inverse, with one input 51 and 77.
    EXPECT_LT(engine.GetStats().forwardFfts, blocksPerChannel * static_cast<int64_t>(c.inputs.size()) / 2);
    EXPECT_LT(engine.GetStats().inverseFfts, blocksPerChannel * static_cast<int64_t>(c.inputs.size()) * 3 / 4);
  }
}

// The second impulse channel's spectra come out of the transform it shares with the first: silent partitions in
// either channel, and a second channel a million times quieter than the first, still convolve as directly.
TEST(ConvolutionEngine, SecondImpulseChannelSilentOrQuietWhereTheFirstIsNot)
{
  Signal h0 = Kernel(640, 41);
  Signal h1 = Kernel(640, 42);
  // At FFT size 2048 the 640-sample kernels fit in one 1024-sample partition, so the same silences
  // are also tried inside a single partition.
  std::fill(h0.begin() + 64, h0.begin() + 256, 0.0);  // partitions 1-3 of 64 samples silent in channel 0 only
  std::fill(h1.begin() + 320, h1.begin() + 512, 0.0); // partitions 5-7 silent in channel 1 only
  std::fill(h0.begin() + 576, h0.end(), 0.0);         // partition 9 silent in both
  std::fill(h1.begin() + 576, h1.end(), 0.0);
  // The 1e-6 scale makes channel 1 far quieter than channel 0, whose spectrum comes out of the
  // same transform.
  for (const double quiet : {1.0, 1e-6})
    for (const int fftSize : {128, 2048})
    {
      SCOPED_TRACE(testing::Message() << "channel 1 scale " << quiet << ", fftSize " << fftSize);
      Signal h1Scaled = h1;
      for (double& v : h1Scaled)
        v *= quiet;
      const std::vector<Signal> inputs = {Noise(3000, 43), Noise(3000, 44)};
      CImpulseBuffer impulse;
      FillImpulse(impulse, {h0, h1Scaled});
      CConvolutionEngine engine;
      engine.LoadImpulse(&impulse, fftSize, 0, 0, false, false, true);
      // 3640 = 3000 input samples + 640 kernel samples.
      const auto outputs = Stream(engine, inputs, 3640, RandomBlocks(1, 700, 5));
      EXPECT_LE(MaxAbsDiff(outputs[0], DirectConvolution(inputs[0], h0, 3640), 3640), 1e-12 * SumAbs(h0));
      // The 1e-14 * SumAbs(h0) term allows rounding at channel 0's scale to reach channel 1's
      // output through the shared transform.
      EXPECT_LE(MaxAbsDiff(outputs[1], DirectConvolution(inputs[1], h1Scaled, 3640), 3640),
                1e-12 * SumAbs(h1Scaled) + 1e-14 * SumAbs(h0));
    }
}

// With input that is zero throughout, the engine must do no transform at all and give exact zeros
// on both channels.
TEST(ConvolutionEngine, AllSilentInputNeedsNoTransformAndGivesSilence)
{
  CImpulseBuffer impulse;
  FillImpulse(impulse, {Kernel(300, 2), Kernel(300, 3)});
  CConvolutionEngine engine;
  engine.LoadImpulse(&impulse, 128, 0, 0, false, false, true);
  const Signal zeros(2000, 0.0);
  const auto outputs = Stream(engine, {zeros, zeros}, 2000, FixedBlocks(100));
  EXPECT_EQ(engine.GetStats().forwardFfts, 0);
  EXPECT_EQ(engine.GetStats().inverseFfts, 0);
  for (const Signal& out : outputs)
    for (double v : out)
      ASSERT_EQ(v, 0.0);
}

// NaN, infinities and values below 2^-54 enter no spectrum: the output equals that of the cleaned input.
TEST(ConvolutionEngine, NonFiniteAndTinyInputBehaveAsZeros)
{
  for (const ChannelSetup setup :
       {ChannelSetup::Mono, ChannelSetup::Pair, ChannelSetup::Shared, ChannelSetup::TwoDifferent})
  {
    for (const bool direct : {false, true})
    {
      SCOPED_TRACE(std::string(Name(setup)) + (direct ? " direct" : " fft"));
      const Case c = MakeCase(setup, 150, 1200, 41);
      std::vector<Signal> dirty = c.inputs;
      std::vector<Signal> clean = c.inputs;
      // Two NaN-free infinities, a NaN and two finite values far below 2^-54, all expected to act
      // as 0.
      const double specials[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), 1e-300, -1e-20};
      for (size_t i = 0; i < 5; ++i)
        for (size_t ch = 0; ch < dirty.size(); ++ch)
        {
          // Positions are 100, 273, 446, 619 and 792; adding ch puts channel 1's value one sample
          // later, so the two channels never carry a special value on the same sample.
          const size_t at = 100 + 173 * i + ch;
          dirty[ch][at] = specials[i];
          clean[ch][at] = 0.0;
        }
      // A new impulse and engine for each run, so the dirty and clean runs start from the same
      // state.
      auto run = [&](const std::vector<Signal>& inputs)
      {
        CImpulseBuffer impulse;
        FillImpulse(impulse, c.impulses);
        CConvolutionEngine engine;
        engine.LoadImpulse(&impulse, 0, 0, 0, direct, false, true);
        return Stream(engine, inputs, 1350, FixedBlocks(37));
      };
      const auto fromDirty = run(dirty);
      const auto fromClean = run(clean);
      for (size_t ch = 0; ch < dirty.size(); ++ch)
      {
        for (size_t i = 0; i < 1350; ++i)
          ASSERT_TRUE(std::isfinite(fromDirty[ch][i])) << "sample " << i;
        EXPECT_LE(MaxAbsDiff(fromDirty[ch], fromClean[ch], 1350), 1e-12);
      }
    }
  }
}

// The plug-in's use: one partition (F = 2N), primed with N zeros, blocks of any size; a new kernel loaded between
// two blocks takes over without a gap. Reference: each engine block is convolved with the kernel it was processed
// with and the results overlap-added.
TEST(ConvolutionEngine, KernelSwapMidStreamHasNoGap)
{
  // FFT size 2N with N-sample kernels gives one partition and a latency of N samples.
  constexpr int N = 256;
  const Signal kernels[3][2] = {
      {Kernel(N, 1), Kernel(N, 2)}, {Kernel(N, 3), Kernel(N, 4)}, {Kernel(N, 5), Kernel(N, 5)}};
  const size_t length = 6000;
  const Signal x[2] = {Noise(length, 6), Noise(length, 7)};

  CImpulseBuffer impulse;
  FillImpulse(impulse, {kernels[0][0], kernels[0][1]});
  CConvolutionEngine engine;
  ASSERT_EQ(engine.LoadImpulse(&impulse, 2 * N, 0, 0, false, false, true), N);
  // Priming with N zeros fills the first block, so every later AddInput of n samples leaves at
  // least n outputs ready, as asserted in the loop.
  Signal zeros(N, 0.0);
  const double* prime[] = {zeros.data(), zeros.data()};
  engine.AddInput(prime, N, 2);

  // The stream the engine sees: N zeros, then x. Record which kernel each engine block was processed with.
  std::vector<int> kernelOfBlock;
  std::vector<Signal> out(2);
  int current = 0;
  size_t pos = 0;
  auto blocks = RandomBlocks(1, 300, 17);
  size_t blocksDone = 0;
  while (pos < length)
  {
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(blocks()), length - pos));
    // Swaps happen only between two AddInput calls, once after position 2000 and once after 4000.
    if (pos > 2000 && current == 0)
    {
      current = 1;
      FillImpulse(impulse, {kernels[1][0], kernels[1][1]});
      engine.LoadImpulse(&impulse, 2 * N, 0, 0, false, false, true);
    }
    else if (pos > 4000 && current == 1)
    {
      current = 2; // equal channels: the engine turns to pair steps
      FillImpulse(impulse, {kernels[2][0], kernels[2][1]});
      engine.LoadImpulse(&impulse, 2 * N, 0, 0, false, false, true);
      EXPECT_EQ(engine.GetImpulseChannels(), 1);
    }
    const double* in[] = {x[0].data() + pos, x[1].data() + pos};
    engine.AddInput(in, n, 2);
    ASSERT_GE(engine.GetAvailable(n, false), n) << "a primed engine always has a block's output ready";
    // The engine has been given N + pos + n samples; removing what is queued leaves whole blocks.
    // Example: pos 0, n 100 and 100 queued gives (256 + 100 - 100) / 256 = 1, the priming block.
    const size_t processed = (N + pos + static_cast<size_t>(n) - static_cast<size_t>(engine.GetQueuedInput(0))) / N;
    while (blocksDone < processed)
    {
      // Blocks completed during this call were processed with the kernel loaded before it, which
      // is current.
      kernelOfBlock.push_back(current);
      ++blocksDone;
    }
    double** o = engine.GetOutputBuffers();
    for (int ch = 0; ch < 2; ++ch)
      out[static_cast<size_t>(ch)].insert(out[static_cast<size_t>(ch)].end(), o[ch], o[ch] + n);
    engine.ConsumeOutput(n);
    pos += static_cast<size_t>(n);
  }

  for (int ch = 0; ch < 2; ++ch)
  {
    // The reference stream starts with the same N zeros the engine was primed with.
    Signal stream(N, 0.0);
    stream.insert(stream.end(), x[ch].begin(), x[ch].end());
    Signal expected(stream.size() + 2 * N, 0.0);
    for (size_t b = 0; b < kernelOfBlock.size(); ++b)
    {
      const Signal piece(stream.begin() + static_cast<long>(b * N), stream.begin() + static_cast<long>((b + 1) * N));
      // An N-sample block convolved with an N-tap kernel has 2N - 1 samples, which are
      // overlap-added from b * N; expected has 2N spare samples at the end to hold the last
      // block's tail.
      const Signal y = DirectConvolution(piece, kernels[kernelOfBlock[b]][ch], 2 * N);
      for (size_t i = 0; i < 2 * N; ++i)
        expected[b * N + i] += y[i];
    }
    // The output read so far covers the stream up to what the processed blocks finished.
    const size_t n = std::min(out[static_cast<size_t>(ch)].size(), kernelOfBlock.size() * N);
    // At least length - 2N samples must have been compared, so the check covers almost the whole
    // stream.
    EXPECT_GT(n, length - 2 * N);
    EXPECT_LE(MaxAbsDiff(out[static_cast<size_t>(ch)], expected, n), 1e-11) << "channel " << ch;
  }
}

// A longer impulse loaded without a channel re-check needs more history slots: the engine grows them itself and
// the output settles on the new convolution.
TEST(ConvolutionEngine, LongerImpulseAtAnyTimeResizesTheHistory)
{
  const Signal shortH = Kernel(64, 1);
  const Signal longH = Kernel(600, 2);
  const Signal x = Noise(5000, 3);
  CImpulseBuffer impulse;
  FillImpulse(impulse, {shortH});
  CConvolutionEngine engine;
  // 64 samples at FFT size 128 make one 64-sample partition.
  engine.LoadImpulse(&impulse, 128, 0, 0, false, false, true);
  std::vector<Signal> out(1);
  auto feed = [&](size_t from, size_t to)
  {
    for (size_t pos = from; pos < to; pos += 100)
    {
      const double* in[] = {x.data() + pos};
      engine.AddInput(in, 100, 1);
      const int a = engine.GetAvailable(100, false);
      out[0].insert(out[0].end(), engine.GetOutputBuffers()[0], engine.GetOutputBuffers()[0] + a);
      engine.ConsumeOutput(a);
    }
  };
  feed(0, 2000);
  FillImpulse(impulse, {longH});
  engine.LoadImpulse(&impulse, 128, 0, 0, false, false, true);
  // 600 samples in 64-sample partitions need ten, since 600 / 64 = 9.375.
  EXPECT_EQ(engine.GetNumPartitions(), 10);
  feed(2000, 5000);
  // Once the long impulse has seen its own length of input, the output is its convolution.
  const Signal expected = DirectConvolution(x, longH, 5000);
  // 2664 samples: the swap point 2000, plus the new impulse's 600 samples of history, plus the
  // 64-sample block latency.
  const size_t settled = 2000 + 600 + 64;
  // Leaves more than 1000 settled samples to compare.
  ASSERT_GT(out[0].size(), settled + 1000);
  double worst = 0.0;
  for (size_t i = settled; i < out[0].size(); ++i)
    worst = std::max(worst, std::fabs(out[0][i] - expected[i]));
  EXPECT_LE(worst, 1e-11);

  // And back to a short one.
  FillImpulse(impulse, {shortH});
  engine.LoadImpulse(&impulse, 128, 0, 0, false, false, true);
  EXPECT_EQ(engine.GetNumPartitions(), 1);
}

// Pair steps pack two channels into one spectrum; when the impulse turns into two channels those packed slots
// must not leak one channel into the other.
TEST(ConvolutionEngine, ImpulseChannelChangeDropsPackedHistory)
{
  const Signal h = Kernel(500, 4);
  const Signal x1 = Noise(4096, 5);
  const Signal silent(4096, 0.0);
  CImpulseBuffer impulse;
  FillImpulse(impulse, {h});
  CConvolutionEngine engine;
  // A single impulse channel and two different inputs, so the engine packs both inputs into pair
  // steps.
  engine.LoadImpulse(&impulse, 128, 0, 0, false, false, true); // P = 8
  std::vector<Signal> out(2);
  auto feed = [&](size_t from, size_t to)
  {
    for (size_t pos = from; pos < to; pos += 64)
    {
      // Channel 0 is silent throughout, so its output must be zero whatever the engine did with
      // channel 1.
      const double* in[] = {silent.data() + pos, x1.data() + pos};
      engine.AddInput(in, 64, 2);
      const int a = engine.GetAvailable(64, false);
      double** o = engine.GetOutputBuffers();
      for (int ch = 0; ch < 2; ++ch)
        out[static_cast<size_t>(ch)].insert(out[static_cast<size_t>(ch)].end(), o[ch], o[ch] + a);
      engine.ConsumeOutput(a);
    }
  };
  feed(0, 2048);
  EXPECT_GT(engine.GetStats().pairSteps, 0);
  // Channel 0 keeps the same kernel; channel 1 gets its own, so the engine moves from one impulse
  // channel to two while packed history is still inside the window.
  FillImpulse(impulse, {h, Kernel(500, 6)});
  engine.LoadImpulse(&impulse, 128, 0, 0, false, false, true);
  feed(2048, 4096);
  // Any of channel 1's packed history left over would show up as nonzero output on channel 0.
  for (size_t i = 0; i < out[0].size(); ++i)
    ASSERT_LE(std::fabs(out[0][i]), 1e-12) << "sample " << i;
}

TEST(ConvolutionEngine, ChannelCountChangesReleaseAndRealignTheSecondChannel)
{
  CImpulseBuffer impulse;
  const Signal h = Kernel(200, 8);
  FillImpulse(impulse, {h});
  CConvolutionEngine engine;
  engine.LoadImpulse(&impulse, 128, 0, 0, false, false, true);
  const Signal x = Noise(3000, 9);
  size_t pos = 0;
  std::vector<Signal> out(2);
  auto feed = [&](int channels, size_t frames, int block)
  {
    for (size_t end = pos + frames; pos < end; pos += static_cast<size_t>(block))
    {
      const double* in[] = {x.data() + pos, x.data() + pos};
      engine.AddInput(in, block, channels);
      const int a = engine.GetAvailable(block, false);
      double** o = engine.GetOutputBuffers();
      for (int ch = 0; ch < 2; ++ch)
        if (ch < channels) out[static_cast<size_t>(ch)].insert(out[static_cast<size_t>(ch)].end(), o[ch], o[ch] + a);
      engine.ConsumeOutput(a);
    }
  };
  // Two channels for 500 samples, then one, in blocks of 50; going down to one must free channel 1
  // entirely.
  feed(2, 500, 50);
  feed(1, 500, 50);
  EXPECT_EQ(engine.GetProcessingChannels(), 1);
  // The released channel has no output buffer, nothing queued and nothing waiting.
  EXPECT_EQ(engine.GetOutputBuffers()[1], nullptr);
  EXPECT_EQ(engine.GetQueuedInput(1), 0);
  EXPECT_EQ(engine.GetWaitingOutput(1), 0);
  const size_t before = out[1].size();
  // Both channels again, now in blocks of 30; channel 1 restarts from empty history.
  feed(2, 1500, 30);
  // Once both channels have seen the impulse's length of the same input they agree sample for sample.
  ASSERT_GT(out[1].size(), before + 600);
  // Each call appends the same count a to both channels, so the last samples of channel 0 line up
  // with channel 1's new samples.
  const size_t offset = out[0].size() - (out[1].size() - before);
  // Skips the first 400 renewed samples, more than the 200-sample impulse plus the 64-sample block
  // latency.
  for (size_t i = 400; i < out[1].size() - before; ++i)
    ASSERT_NEAR(out[1][before + i], out[0][offset + i], 1e-12) << "sample " << i;
}

TEST(ConvolutionEngine, MarkChannelsDirtyRebuildsAndResetForgetsInput)
{
  CImpulseBuffer impulse;
  FillImpulse(impulse, {{1.0}});
  CConvolutionEngine engine;
  engine.LoadImpulse(&impulse, 64, 0, 0, false, false, true);
  const Signal x = Noise(40, 1);
  const double* in[] = {x.data()};
  engine.AddInput(in, 40, 1);
  // 40 samples fill one 32-sample block and leave 8 queued.
  EXPECT_EQ(engine.GetAvailable(32, false), 32);
  // Reset drops queued input and ready output but keeps the processing channel count.
  engine.Reset();
  EXPECT_EQ(engine.GetQueuedInput(0), 0);
  EXPECT_EQ(engine.GetAvailable(32, false), 0);
  EXPECT_EQ(engine.GetProcessingChannels(), 1);
  engine.MarkChannelsDirty();
  // MarkChannelsDirty leaves the count at -1 until the next AddInput sets it again from that
  // call's channel count.
  EXPECT_EQ(engine.GetProcessingChannels(), -1);
  engine.AddInput(in, 32, 1);
  EXPECT_EQ(engine.GetProcessingChannels(), 1);
  ASSERT_EQ(engine.GetAvailable(32, false), 32);
  for (int i = 0; i < 32; ++i)
    EXPECT_NEAR(engine.GetOutputBuffers()[0][i], x[static_cast<size_t>(i)], 1e-14);
}

TEST(ConvolutionEngine, NullInputCountsAsSilence)
{
  CImpulseBuffer impulse;
  FillImpulse(impulse, {Kernel(50, 1)});
  CConvolutionEngine engine;
  engine.LoadImpulse(&impulse, 64, 0, 0, false, false, true);
  // A null array and an array of null pointers both count as silence; at FFT size 64, 128 samples
  // are four full blocks, all ready and all zero.
  engine.AddInput(nullptr, 64, 2);
  const double* oneNull[] = {nullptr, nullptr};
  engine.AddInput(oneNull, 64, 2);
  ASSERT_EQ(engine.GetAvailable(128, false), 128);
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < 128; ++i)
      ASSERT_EQ(engine.GetOutputBuffers()[ch][i], 0.0);
}

TEST(ConvolutionFft, RoundTripAndConvolutionTheorem)
{
  // Fft works on n complex points stored as 2n interleaved doubles, real part first.
  FftInit();
  for (const int n : {2, 4, 64, 1024})
  {
    SCOPED_TRACE(n);
    const Signal a = Noise(2 * static_cast<size_t>(n), 1);
    const Signal b = Noise(2 * static_cast<size_t>(n), 2);
    Signal roundTrip = a;
    Fft(roundTrip.data(), n, false);
    Fft(roundTrip.data(), n, true);
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_NEAR(roundTrip[i], n * a[i], 1e-11 * n);

    // inverse(forward(a) . forward(b)) = n x circular convolution, whatever order the bins are kept in.
    Signal fa = a;
    Signal fb = b;
    Fft(fa.data(), n, false);
    Fft(fb.data(), n, false);
    Signal product(a.size());
    // Pointwise complex product of the two spectra, with real and imaginary parts taken from the
    // interleaved pairs.
    for (int k = 0; k < n; ++k)
    {
      product[2 * k] = fa[2 * k] * fb[2 * k] - fa[2 * k + 1] * fb[2 * k + 1];
      product[2 * k + 1] = fa[2 * k] * fb[2 * k + 1] + fa[2 * k + 1] * fb[2 * k];
    }
    Fft(product.data(), n, true);
    // Reference circular convolution in long double, so its own rounding stays far below the
    // tolerance.
    for (int t = 0; t < n; ++t)
    {
      long double re = 0.0L;
      long double im = 0.0L;
      for (int k = 0; k < n; ++k)
      {
        // Wraps the index: for n = 4, t = 1 and k = 3 it gives j = (1 - 3 + 4) % 4 = 2.
        const int j = (t - k + n) % n;
        re += static_cast<long double>(a[2 * k]) * b[2 * j] - static_cast<long double>(a[2 * k + 1]) * b[2 * j + 1];
        im += static_cast<long double>(a[2 * k]) * b[2 * j + 1] + static_cast<long double>(a[2 * k + 1]) * b[2 * j];
      }
      ASSERT_NEAR(product[2 * t], n * static_cast<double>(re), 1e-9 * n);
      ASSERT_NEAR(product[2 * t + 1], n * static_cast<double>(im), 1e-9 * n);
    }
  }
}

TEST(ConvolutionFft, SizesOutOfRangeLeaveTheDataUnchanged)
{
  // 3 is not a power of two, and 1, 0 and 2^20 are outside the accepted range; comparing with a
  // copy shows Fft writes nothing for them.
  for (const int n : {3, 1, 0, 1 << 20})
  {
    Signal data = Noise(2 * 1024, 3);
    const Signal before = data;
    Fft(data.data(), n, false);
    EXPECT_EQ(data, before) << n;
  }
}

// A kernel transformed ahead of time and swapped in gives the same samples as loading it in place.
TEST(ConvolutionEngine, PreparedImpulseSwapMatchesLoadImpulse)
{
  constexpr int N = 512;
  const Signal first[2] = {Kernel(N, 1), Kernel(N, 2)};
  const Signal second[2] = {Kernel(N, 3), Kernel(N, 4)};
  const Signal x[2] = {Noise(8000, 5), Noise(8000, 6)};
  CImpulseBuffer impulse;
  FillImpulse(impulse, {first[0], first[1]});
  CConvolutionEngine loaded;
  CConvolutionEngine swapped;
  loaded.LoadImpulse(&impulse, 2 * N, 0, 0, false, false, true);
  swapped.LoadImpulse(&impulse, 2 * N, 0, 0, false, false, true);

  CConvolutionImpulse unprepared;
  // Swapping in an impulse that was never prepared returns -1 and leaves the engine's FFT size as
  // it was.
  EXPECT_EQ(swapped.SwapImpulse(unprepared), -1);
  EXPECT_EQ(swapped.GetFftSize(), 2 * N);

  FillImpulse(impulse, {second[0], second[1]});
  CConvolutionImpulse prepared;
  // PrepareImpulse returns the latency it would give, N, and leaves two channels in one partition.
  EXPECT_EQ(CConvolutionEngine::PrepareImpulse(prepared, &impulse, 2 * N, 0, 0, false), N);
  EXPECT_EQ(prepared.GetChannels(), 2);
  EXPECT_EQ(prepared.GetNumPartitions(), 1);

  std::vector<Signal> out[2] = {std::vector<Signal>(2), std::vector<Signal>(2)};
  CConvolutionEngine* engines[2] = {&loaded, &swapped};
  for (size_t pos = 0; pos < 8000; pos += 100)
  {
    // At 3000 one engine reloads in place and the other swaps the prepared impulse in, at the same
    // point in the stream.
    if (pos == 3000)
    {
      loaded.LoadImpulse(&impulse, 2 * N, 0, 0, false, false, true);
      // The swap returns the new latency, and prepared then holds the engine's previous impulse.
      EXPECT_EQ(swapped.SwapImpulse(prepared), N);
      EXPECT_EQ(prepared.GetFftSize(), 2 * N) << "the old impulse comes back to be freed";
    }
    for (int e = 0; e < 2; ++e)
    {
      const double* in[] = {x[0].data() + pos, x[1].data() + pos};
      engines[e]->AddInput(in, 100, 2);
      const int a = engines[e]->GetAvailable(100, false);
      double** o = engines[e]->GetOutputBuffers();
      for (int ch = 0; ch < 2; ++ch)
        out[e][static_cast<size_t>(ch)].insert(out[e][static_cast<size_t>(ch)].end(), o[ch], o[ch] + a);
      engines[e]->ConsumeOutput(a);
    }
  }
  for (int ch = 0; ch < 2; ++ch)
  {
    ASSERT_GT(out[0][static_cast<size_t>(ch)].size(), 7000u);
    // Exact equality, not a tolerance: both ways of changing the kernel must compute the same
    // samples.
    EXPECT_EQ(out[0][static_cast<size_t>(ch)], out[1][static_cast<size_t>(ch)]) << "channel " << ch;
  }
}

// The plug-in's arrangement: a worker transforms new kernels while the audio side runs blocks, and only the swap
// holds the lock that guards the engine. Every block still finds its output ready.
TEST(ConvolutionEngine, ThreadPreparedKernelsSwapWhileBlocksRun)
{
  constexpr int N = 256;
  CConvolutionEngine engine;
  // Guards every engine call on the block side and each SwapImpulse on the worker; PrepareImpulse
  // runs outside it.
  std::mutex processLock;
  {
    CImpulseBuffer impulse;
    FillImpulse(impulse, {Kernel(N, 1), Kernel(N, 2)});
    engine.LoadImpulse(&impulse, 2 * N, 0, 0, false, false, true);
    Signal zeros(N, 0.0);
    const double* prime[] = {zeros.data(), zeros.data()};
    engine.AddInput(prime, N, 2);
  }
  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread worker(
      [&]
      {
        unsigned seed = 10;
        CImpulseBuffer impulse;
        CConvolutionImpulse prepared;
        while (!done.load())
        {
          FillImpulse(impulse, {Kernel(N, seed), Kernel(N, seed + 1)});
          seed += 2;
          // The transform is done outside the lock, so only the short swap can hold up a block.
          CConvolutionEngine::PrepareImpulse(prepared, &impulse, 2 * N, 0, 0, false);
          {
            std::lock_guard<std::mutex> lock(processLock);
            engine.SwapImpulse(prepared);
          }
          ++swaps;
          std::this_thread::yield();
        }
      });

  const Signal x[2] = {Noise(20000, 3), Noise(20000, 4)};
  bool allReady = true;
  bool allFinite = true;
  // Runs at least 150 blocks and until three swaps have happened, giving up after 200000 blocks.
  for (int block = 0; block < 200000 && (block < 150 || swaps.load() < 3); ++block)
  {
    std::this_thread::yield(); // room for the worker between blocks, as between audio callbacks
    // Wraps the read position so each 64-sample block stays inside the 20000-sample noise.
    const size_t pos = static_cast<size_t>(block) * 64 % (20000 - 64);
    std::lock_guard<std::mutex> lock(processLock);
    const double* in[] = {x[0].data() + pos, x[1].data() + pos};
    engine.AddInput(in, 64, 2);
    allReady = allReady && engine.GetAvailable(64, false) >= 64;
    double** o = engine.GetOutputBuffers();
    // Stops at a null buffer instead of reading it.
    for (int ch = 0; ch < 2 && o[ch]; ++ch)
      for (int i = 0; i < 64; ++i)
        allFinite = allFinite && std::isfinite(o[ch][i]);
    engine.ConsumeOutput(64);
  }
  done = true;
  worker.join();
  EXPECT_TRUE(allReady);
  EXPECT_TRUE(allFinite);
  EXPECT_GT(swaps.load(), 0);
}

// Left and right inputs that differ by at most 1e-12 in every sample count as equal and share their transforms (the
// right output then follows the left input, off by at most that difference through the impulse); a larger
// difference anywhere in a block keeps the channels apart.
TEST(ConvolutionEngine, InputsEqualWithinATrillionthShareTheirTransforms)
{
  const Signal h0 = Kernel(200, 41), h1 = Kernel(200, 42);
  const Signal x = Noise(1500, 43);
  struct Case
  {
    double difference;
    bool shared;
  };
  // Differences of 0.9e-12 on either side stay within the 1e-12 limit; 3e-12 exceeds it.
  for (const Case c : {Case{0.0, true}, Case{0.9e-12, true}, Case{-0.9e-12, true}, Case{3e-12, false},
                       Case{-3e-12, false}})
  {
    Signal y = x;
    for (size_t i = 0; i < y.size(); ++i)
      y[i] += (i % 3 == 0) ? c.difference : 0.0;
    CImpulseBuffer impulse;
    FillImpulse(impulse, {h0, h1});
    CConvolutionEngine engine;
    // FFT size 64 gives 32-sample blocks, so the 200-sample kernels need several partitions.
    engine.LoadImpulse(&impulse, 64, 0, 0, false, false, true);
    ASSERT_GT(engine.GetNumPartitions(), 1);
    const size_t total = x.size() + h1.size();
    const auto out = Stream(engine, {x, y}, total, FixedBlocks(32));
    // Shared throughout, or only in the silent tail after the input (where both channels are zero).
    const int64_t signalBlocks = static_cast<int64_t>(x.size() / 32);
    if (c.shared)
      EXPECT_GE(engine.GetStats().sharedSteps, signalBlocks) << c.difference;
    else
      EXPECT_LE(engine.GetStats().sharedSteps, static_cast<int64_t>((total - x.size()) / 32 + 2)) << c.difference;
    // When the inputs are shared, the right output is the convolution of the left input, not of y.
    const Signal expectedRight = DirectConvolution(c.shared ? x : y, h1, total);
    EXPECT_LE(MaxAbsDiff(out[1], expectedRight, total), 1e-12 * SumAbs(h1) + 1e-14) << c.difference;
    EXPECT_LE(MaxAbsDiff(out[0], DirectConvolution(x, h0, total), total), 1e-12 * SumAbs(h0) + 1e-14);
  }
}
