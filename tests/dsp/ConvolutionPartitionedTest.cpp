// The partitioned engine (segments of growing FFT size) against direct convolution.

#include "dsp/ConvolutionEngine.h"

#include "ConvolutionTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace convtest;

// Each row holds the maxFft, blockSize and allowedLatency given to LoadImpulse and the latency it
// must return; every row is run once with one channel and once with two.
TEST(ConvolutionPartitioned, MatchesDirectConvolutionForEachLayout)
{
  struct Row
  {
    int maxFft;
    int blockSize;
    int allowedLatency;
    int expectedLatency;
  };
  const Row rows[] = {
      {0, 0, 0, 0},                            // direct first segment: no latency
      {0, 512, 0, 0},                          // first FFT size from the block size
      {256, 0, 100, 64},                       // a 128-point first segment fits 100 samples of latency
      {1024, 1024, 300, 256}, {64, 0, 32, 32}, // every segment limited to the smallest FFT
  };
  for (const Row& row : rows)
  {
    for (const int channels : {1, 2})
    {
      SCOPED_TRACE("maxFft " + std::to_string(row.maxFft) + " block " + std::to_string(row.blockSize) + " latency " +
                   std::to_string(row.allowedLatency) + " channels " + std::to_string(channels));
      const size_t length = 5000;
      std::vector<Signal> kernels = {Kernel(3000, 1), Kernel(3000, 2)};
      // With one channel, the resize keeps only the first kernel and the first input, so each
      // channel is always paired with its own kernel and noise.
      kernels.resize(static_cast<size_t>(channels));
      std::vector<Signal> inputs = {Noise(length, 3), Noise(length, 4)};
      inputs.resize(static_cast<size_t>(channels));
      CImpulseBuffer impulse;
      FillImpulse(impulse, kernels);
      CPartitionedConvolutionEngine engine;
      EXPECT_EQ(engine.LoadImpulse(&impulse, row.maxFft, row.blockSize, 0, 0, row.allowedLatency, false),
                row.expectedLatency);
      // Every layout must split the 3000-tap kernel into more than one segment, so the test always
      // exercises the partitioned path.
      EXPECT_GT(engine.GetNumSegments(), 1);
      // The floor of 32 lets a reported latency of up to 32 pass even for rows whose
      // allowedLatency is 0.
      EXPECT_LE(engine.GetLatency(), std::max(row.allowedLatency, 32));

      // The full convolution has 5000 + 3000 - 1 = 7999 samples, so 8000 covers its whole tail;
      // Stream feeds silence once the input runs out.
      const size_t total = length + 3000;
      const auto outputs = Stream(engine, inputs, total, RandomBlocks(1, 700, 5));
      for (size_t ch = 0; ch < inputs.size(); ++ch)
      {
        ASSERT_GE(outputs[ch].size(), total);
        // |y[n]| is at most sum|h| times max|x|, and the noise stays within ±1, so scaling the
        // tolerance by SumAbs keeps it relative to the largest possible output.
        EXPECT_LE(MaxAbsDiff(outputs[ch], DirectConvolution(inputs[ch], kernels[ch], total), total),
                  1e-11 * SumAbs(kernels[ch]))
            << "channel " << ch;
      }

      // After a reset the same input gives the same output again.
      engine.Reset();
      // Fixed 64-sample blocks replace the random pattern, so a match shows both that Reset clears
      // the engine's history and that the output does not depend on block sizes.
      const auto again = Stream(engine, inputs, total, FixedBlocks(64));
      for (size_t ch = 0; ch < inputs.size(); ++ch)
        EXPECT_LE(MaxAbsDiff(again[ch], outputs[ch], total), 1e-11 * SumAbs(kernels[ch]));
    }
  }
}

// With zero allowed latency the first segment must be direct (FFT size 0 at offset 0), and each
// later segment's half FFT size must not exceed its offset, which is the test's condition for that
// segment not being late.
TEST(ConvolutionPartitioned, ZeroLatencyLayoutHasEveryBlockReadyAtOnce)
{
  CImpulseBuffer impulse;
  const Signal h = Kernel(2000, 6);
  FillImpulse(impulse, {h});
  CPartitionedConvolutionEngine engine;
  ASSERT_EQ(engine.LoadImpulse(&impulse, 0, 0, 0, 0, 0, false), 0);
  EXPECT_EQ(engine.GetSegmentFftSize(0), 0);
  EXPECT_EQ(engine.GetSegmentOffset(0), 0);
  for (int i = 1; i < engine.GetNumSegments(); ++i)
    EXPECT_LE(engine.GetSegmentFftSize(i) / 2, engine.GetSegmentOffset(i)) << "segment " << i << " would be late";

  const Signal x = Noise(3000, 7);
  Signal out;
  auto blocks = RandomBlocks(1, 300, 8);
  for (size_t pos = 0; pos < x.size();)
  {
    // The block is cut to the input still left, and no silence is added afterwards, so the
    // collected output ends up exactly x.size() samples long.
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(blocks()), x.size() - pos));
    const double* in[] = {x.data() + pos};
    engine.AddInput(in, n, 1);
    // At zero latency every block of n input samples must already yield n output samples within
    // the same call.
    ASSERT_GE(engine.GetAvailable(n, false), n);
    out.insert(out.end(), engine.GetOutputBuffers()[0], engine.GetOutputBuffers()[0] + n);
    // Only n samples are consumed, so any surplus the engine reports stays for the next block.
    engine.ConsumeOutput(n);
    pos += static_cast<size_t>(n);
  }
  EXPECT_LE(MaxAbsDiff(out, DirectConvolution(x, h, x.size()), x.size()), 1e-11 * SumAbs(h));
}

// The impulse buffer is never filled, so LoadImpulse sees no channels; the engine must then have
// no segments and copy its input through exactly, with a difference of 0.0 and no tolerance.
TEST(ConvolutionPartitioned, EmptyImpulsePassesThrough)
{
  CPartitionedConvolutionEngine engine;
  CImpulseBuffer impulse;
  EXPECT_EQ(engine.LoadImpulse(&impulse, 0, 0, 0, 0, 0, false), 0);
  EXPECT_EQ(engine.GetNumSegments(), 0);
  const Signal x = Noise(100, 1);
  // Blocks of 9 reach 100 samples after 12 blocks (108 samples), and Stream stops there.
  const auto outputs = Stream(engine, {x}, 100, FixedBlocks(9));
  EXPECT_EQ(MaxAbsDiff(outputs[0], x, 100), 0.0);
}
