// The chunk queue against a std::deque model, and the heap buffer it and the engine rely on.

#include "dsp/ChunkQueue.h"
#include "dsp/ImpulseBuffer.h"
#include "platform/iplug/HeapBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <random>
#include <vector>

namespace
{
// Random appends (zeros or data), reads at random offsets and advances, with sizes that cross the 65472-byte
// block boundary, checked against a deque after every step.
void RunQueueAgainstModel(int spareLimit, unsigned seed)
{
  // A spare limit of -1 sets no cap; the cap check below runs only for limits of 0 or more.
  CChunkQueue queue(spareLimit);
  std::deque<uint8_t> model;
  std::mt19937 rng(seed);
  // Both bounds are inclusive.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // A running counter that wraps at 256 makes misordered bytes stand out.
  uint8_t next = 0;
  std::vector<uint8_t> buffer;

  for (int step = 0; step < 3000; ++step)
  {
    // Ops 0 to 3 append, 4 to 6 copy out and 7 or 8 advance. Op 9 clears only one time in 21.
    const int op = pick(0, 9);
    if (op < 4)
    {
      // One append in four is 60000 to 140000 bytes, spanning one or more blocks; the rest are
      // small.
      const int bytes = pick(0, 3) == 0 ? pick(60000, 140000) : pick(0, 5000);
      const bool zeros = pick(0, 4) == 0;
      buffer.resize(static_cast<size_t>(bytes));
      for (auto& b : buffer)
        b = zeros ? 0 : ++next;
      // A null pointer makes the queue append that many zero bytes.
      ASSERT_TRUE(queue.Append(zeros ? nullptr : buffer.data(), bytes));
      model.insert(model.end(), buffer.begin(), buffer.end());
    }
    else if (op < 7)
    {
      const int queued = static_cast<int>(model.size());
      // offset may equal the queued count, which gives a zero-length read at the very end.
      const int offset = pick(0, queued);
      const int bytes = pick(0, queued - offset);
      buffer.assign(static_cast<size_t>(bytes), 0xEE);
      ASSERT_TRUE(queue.CopyOut(offset, buffer.data(), bytes));
      for (int i = 0; i < bytes; ++i)
        ASSERT_EQ(buffer[static_cast<size_t>(i)], model[static_cast<size_t>(offset + i)]) << "step " << step;
      // One byte too many is refused, and writes nothing.
      buffer.assign(static_cast<size_t>(bytes) + 1, 0xEE);
      EXPECT_FALSE(queue.CopyOut(offset, buffer.data(), queued - offset + 1));
      EXPECT_EQ(buffer[0], 0xEE);
    }
    else if (op < 9)
    {
      // The advance can exceed the queued count by up to 100; the model's erase is clamped to
      // match.
      const int bytes = pick(0, static_cast<int>(model.size()) + 100);
      queue.Advance(bytes);
      model.erase(model.begin(), model.begin() + std::min<long>(bytes, static_cast<long>(model.size())));
    }
    else if (pick(0, 20) == 0)
    {
      queue.Clear();
      model.clear();
    }
    // After every step the queued count must equal the model's size.
    ASSERT_EQ(queue.GetQueued(), static_cast<int>(model.size()));
    if (spareLimit >= 0)
    {
      ASSERT_LE(queue.GetNumSpares(), spareLimit);
    }
  }
}
} // namespace

TEST(ConvolutionChunkQueue, MatchesDequeModelKeepingEverySpare)
{
  RunQueueAgainstModel(-1, 1);
}

TEST(ConvolutionChunkQueue, MatchesDequeModelWithSpareLimits)
{
  RunQueueAgainstModel(0, 2);
  RunQueueAgainstModel(2, 3);
}

TEST(ConvolutionChunkQueue, RefusesBadCopiesAndReusesReleasedBlocks)
{
  CChunkQueue queue;
  const std::vector<uint8_t> data(1000, 7);
  ASSERT_TRUE(queue.Append(data.data(), 1000));
  uint8_t out[8] = {};
  EXPECT_FALSE(queue.CopyOut(-1, out, 4));
  EXPECT_FALSE(queue.CopyOut(0, out, -4));
  // 998 + 4 runs past the 1000 queued bytes.
  EXPECT_FALSE(queue.CopyOut(998, out, 4));
  EXPECT_FALSE(queue.Append(data.data(), -1));
  queue.Advance(5000); // more than queued: empties it, never below 0
  EXPECT_EQ(queue.GetQueued(), 0);
  // Emptying the queue turns its one block into a spare.
  EXPECT_EQ(queue.GetNumSpares(), 1);
  ASSERT_TRUE(queue.Append(nullptr, 100));
  // The next append takes that spare.
  EXPECT_EQ(queue.GetNumSpares(), 0);
  // The last 4 of the 100 appended zero bytes.
  ASSERT_TRUE(queue.CopyOut(96, out, 4));
  EXPECT_EQ(out[0], 0);
  queue.Clear(0);
  EXPECT_EQ(queue.GetNumSpares(), 0);
}

namespace
{
// An allocator that fails above a byte limit, to see what a failed allocation leaves behind.
struct LimitedAllocator
{
  // The limit is shared across tests and is reset to SIZE_MAX at the end of the test that lowers
  // it.
  static inline size_t limit = SIZE_MAX;
  // realloc returns null on failure and leaves p valid, so a failure is simulated by returning
  // null above the limit.
  static void* Reallocate(void* p, size_t bytes) noexcept { return bytes > limit ? nullptr : std::realloc(p, bytes); }
  static void Free(void* p) noexcept { std::free(p); }
};
} // namespace

TEST(ConvolutionHeapBuffer, GrowsKeepingDataAndReturnsNullAtSizeZero)
{
  CHeapBuffer buffer;
  EXPECT_EQ(buffer.Get(), nullptr);
  EXPECT_EQ(buffer.GetSize(), 0);
  // Resize returns the data pointer.
  auto* p = static_cast<int*>(buffer.Resize(4 * sizeof(int)));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4; ++i)
    p[i] = i + 1;
  p = static_cast<int*>(buffer.Resize(1000 * sizeof(int)));
  ASSERT_EQ(buffer.GetSize(), static_cast<int>(1000 * sizeof(int)));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(p[i], i + 1);

  // Shrinking without giving memory back keeps the block for the next growth.
  buffer.Resize(8, false);
  // The same pointer comes back, so the larger size was served without a new allocation.
  EXPECT_EQ(buffer.Resize(1000 * sizeof(int), false), p);
  // A size of 0 or below releases the block: both Resize and Get then give null, and the size is
  // 0.
  EXPECT_EQ(buffer.Resize(0), nullptr);
  EXPECT_EQ(buffer.Get(), nullptr);
  EXPECT_EQ(buffer.Resize(-5), nullptr);
  EXPECT_EQ(buffer.GetSize(), 0);
}

TEST(ConvolutionHeapBuffer, FailedAllocationKeepsOldDataAndSize)
{
  CHeapBufferT<LimitedAllocator> buffer;
  auto* p = static_cast<uint8_t*>(buffer.Resize(64));
  ASSERT_NE(p, nullptr);
  p[0] = 42;
  LimitedAllocator::limit = 1000;
  // A failed grow returns the old pointer, and the size stays 64.
  EXPECT_EQ(buffer.Resize(5000), p);
  EXPECT_EQ(buffer.GetSize(), 64);
  EXPECT_EQ(static_cast<uint8_t*>(buffer.Get())[0], 42);
  // ResizeZeroed reports the same failure as false.
  EXPECT_FALSE(buffer.ResizeZeroed(5000));
  EXPECT_EQ(buffer.GetSize(), 64);
  EXPECT_EQ(static_cast<uint8_t*>(buffer.Get())[0], 42);
  // Restoring the limit keeps later tests unaffected, and the retry then succeeds with the new
  // tail zeroed.
  LimitedAllocator::limit = SIZE_MAX;
  EXPECT_TRUE(buffer.ResizeZeroed(5000));
  EXPECT_EQ(static_cast<uint8_t*>(buffer.Get())[4999], 0);
}

TEST(ConvolutionImpulseBuffer, ChannelsGrowByCopyAndShrinkByEmptying)
{
  CImpulseBuffer impulse;
  // A new impulse starts with one channel, and SetLength returns the length it set.
  EXPECT_EQ(impulse.GetNumChannels(), 1);
  EXPECT_EQ(impulse.SetLength(3), 3);
  impulse.GetSamples(0)[0] = 1.0;
  impulse.GetSamples(0)[2] = 3.0;
  impulse.SetNumChannels(5); // limited to 2
  ASSERT_EQ(impulse.GetNumChannels(), 2);
  ASSERT_EQ(impulse.GetLength(1), 3);
  // The added channel is a copy of channel 0.
  EXPECT_EQ(impulse.GetSamples(1)[0], 1.0);
  EXPECT_EQ(impulse.GetSamples(1)[1], 0.0);
  EXPECT_EQ(impulse.GetSamples(1)[2], 3.0);
  // Lengthening pads every channel with zeros and keeps the existing samples.
  EXPECT_EQ(impulse.SetLength(5), 5);
  EXPECT_EQ(impulse.GetSamples(1)[4], 0.0);
  EXPECT_EQ(impulse.GetSamples(0)[2], 3.0);
  impulse.SetNumChannels(0); // limited to 1
  EXPECT_EQ(impulse.GetNumChannels(), 1);
  // A removed channel yields null samples.
  EXPECT_EQ(impulse.GetSamples(1), nullptr);
  // A negative length gives 0.
  EXPECT_EQ(impulse.SetLength(-3), 0);
  EXPECT_EQ(impulse.mSampleRate, 44100.0);
}
