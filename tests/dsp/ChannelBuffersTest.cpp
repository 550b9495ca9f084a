/*
 * Tests the channel buffer helpers and the processor chain. The copy tests fill sources with
 * 10(ch+1)+i and destinations with -1, so any sample that is written, skipped or misplaced breaks
 * the expected pattern. ChannelBufferSet and OwnedArray are checked for zero-fill, move and
 * repeated freeing. Recorder is a minimal CPluginProcessor that computes y = scale x + offset,
 * logs its id when its input count is set and counts its own destruction, so the chain tests can
 * see call order, enable flags and ownership.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp/ChannelBuffers.h"
#include "dsp/PluginProcessor.h"

namespace
{
// Each case can null one channel-1 pointer to check that only that channel is skipped.
struct CopyCase
{
  const char* name;
  bool nullSrc1;
  bool nullDst1;
  size_t frames;
  size_t offset;
};

TEST(ChannelBuffers, CopySkipsNullChannelsAndHonoursOffset)
{
  // offset + frames never exceeds the destination length of 8, so every case stays inside dst.
  const CopyCase cases[] = {
      {"plain", false, false, 4, 0},           {"offset", false, false, 4, 3},      {"null source", true, false, 4, 1},
      {"null destination", false, true, 4, 0}, {"zero frames", false, false, 0, 2},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    double** src = AllocChannelBuffers(4, 2);
    double** dst = AllocChannelBuffers(8, 2);
    for (int ch = 0; ch < 2; ++ch)
    {
      for (int i = 0; i < 4; ++i)
        src[ch][i] = 10.0 * (ch + 1) + i;
      for (int i = 0; i < 8; ++i)
        dst[ch][i] = -1.0;
    }
    // Separate pointer arrays let a null be passed while src and dst keep every channel for
    // checking and freeing.
    double* srcPtrs[2] = {src[0], c.nullSrc1 ? nullptr : src[1]};
    double* dstPtrs[2] = {dst[0], c.nullDst1 ? nullptr : dst[1]};
    CopyChannelBuffers(srcPtrs, dstPtrs, c.frames, 2, c.offset);
    for (int ch = 0; ch < 2; ++ch)
    {
      const bool skipped = ch == 1 && (c.nullSrc1 || c.nullDst1);
      for (size_t i = 0; i < 8; ++i)
      {
        // A written index i takes source sample i - offset; with offset 3, dst[ch][3] gets
        // 10(ch+1) and dst[ch][6] gets 10(ch+1)+3. Every other index must still be -1.
        const bool written = !skipped && i >= c.offset && i < c.offset + c.frames;
        EXPECT_EQ(dst[ch][i], written ? 10.0 * (ch + 1) + static_cast<double>(i - c.offset) : -1.0)
            << "ch " << ch << " i " << i;
      }
    }
    FreeChannelBuffers(src, 2);
    FreeChannelBuffers(dst, 2);
  }
}

TEST(ChannelBuffers, SingleChannelCopyAndZero)
{
  std::vector<double> src = {1, 2, 3}, dst(6, 9.0);
  // An offset of 2 places 1, 2, 3 at indices 2 to 4.
  CopyChannelBuffer(src.data(), dst.data(), 3, 2);
  EXPECT_EQ(dst, (std::vector<double>{9, 9, 1, 2, 3, 9}));
  // A null source or destination must leave dst as it was.
  CopyChannelBuffer(nullptr, dst.data(), 3, 0);
  CopyChannelBuffer(src.data(), nullptr, 3, 0);
  EXPECT_EQ(dst, (std::vector<double>{9, 9, 1, 2, 3, 9}));

  // The set is built with 5 frames of 3 channels and must start zero-filled.
  ChannelBufferSet set(5, 3);
  ASSERT_EQ(set.GetNumChannels(), 3);
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < 5; ++i)
    {
      EXPECT_EQ(set[ch][i], 0.0);
      set[ch][i] = 1.0;
    }
  set.Zero();
  EXPECT_EQ(set[2][4], 0.0);
  ChannelBufferSet moved = std::move(set);
  // The moved-from set holds null, and the new one keeps the frame count.
  EXPECT_EQ(set.Get(), nullptr);
  EXPECT_EQ(moved.GetNumFrames(), 5u);
}

TEST(ChannelBuffers, FreeArrayTwiceIsSafe)
{
  OwnedArray holder;
  holder.FreeArray(); // empty holder
  // Allocate returns the new storage, and the holder then tests true.
  holder.Allocate(16)[15] = 1.0;
  EXPECT_TRUE(holder);
  FreeArray(holder);
  EXPECT_EQ(holder.Get(), nullptr);
  // A second FreeArray on the emptied holder must leave it null.
  FreeArray(holder);
  EXPECT_EQ(holder.Get(), nullptr);
}

class Recorder : public CPluginProcessor
{
public:
  Recorder(double scale, double offset, std::vector<int>* log, int id, int* destroyed)
      : mScale(scale), mOffset(offset), mLog(log), mId(id), mDestroyed(destroyed)
  {
  }
  ~Recorder() override
  {
    if (mDestroyed) ++*mDestroyed;
  }
  void Process(double** in, double** out, int frames) override
  {
    // Channels up to numOutputs are read from in as well, so the input must have at least that
    // many.
    for (int ch = 0; ch < numOutputs; ++ch)
      for (int i = 0; i < frames; ++i)
        out[ch][i] = in[ch][i] * mScale + mOffset;
  }
  void SetNumInputs(int n) override
  {
    numInputs = n;
    // Only SetNumInputs logs, so the log records the order in which SetFormat reaches each
    // processor.
    if (mLog) mLog->push_back(mId);
  }
  void SetNumOutputs(int n) override { numOutputs = n; }
  void SetSampleRate(double fs) override { sampleRate = fs; }
  int GetNumParams() override { return 0; }
  void SetParam(int, double) override {}
  double GetParam(int) override { return 0.0; }
  bool GetName(char* out) override
  {
    out[0] = 0;
    return false;
  }

private:
  // mLog and mDestroyed point to the test's own variables, and either may be null.
  double mScale, mOffset;
  std::vector<int>* mLog;
  int mId;
  int* mDestroyed;
};

TEST(PluginProcessor, DefaultsOfANewProcessor)
{
  Recorder p(1, 0, nullptr, 0, nullptr);
  // A new processor has 2 inputs, 2 outputs, a rate of 44100, is enabled and has the aux flag off.
  EXPECT_EQ(p.GetNumInputs(), 2);
  EXPECT_EQ(p.GetNumOutputs(), 2);
  EXPECT_EQ(p.GetSampleRate(), 44100.0);
  EXPECT_TRUE(p.IsEnabled());
  EXPECT_FALSE(p.GetAuxFlag());
  for (int id : {-1, 0, 5, 13})
  {
    // Every id tried, including -1 and 13, reads as 0 and null.
    EXPECT_EQ(p.GetValue(id), 0.0);
    EXPECT_EQ(p.GetBuffer(id), nullptr);
  }
  p.SetAuxFlag(true);
  p.SetEnabled(false);
  EXPECT_TRUE(p.GetAuxFlag());
  EXPECT_FALSE(p.IsEnabled());
}

TEST(PluginProcessor, ChainRunsEnabledProcessorsInOrder)
{
  std::vector<int> log;
  int destroyed = 0;
  {
    ProcessorChain chain;
    double inL[2] = {1, 2}, inR[2] = {3, 4}, outL[2] = {-7, -7}, outR[2] = {-7, -7};
    double* in[2] = {inL, inR};
    double* out[2] = {outL, outR};
    chain.Process(in, out, 2); // empty list: in is copied to out
    EXPECT_EQ(outL[1], 2.0);
    EXPECT_EQ(outR[0], 3.0);
    // GetItem on an empty chain returns null.
    EXPECT_EQ(chain.GetItem(0), nullptr);

    chain.Append(std::make_unique<Recorder>(2.0, 0.0, &log, 1, &destroyed)); // y = 2x
    chain.Append(std::make_unique<Recorder>(1.0, 1.0, &log, 2, &destroyed)); // y = x + 1
    chain.SetFormat(2, 2, 48000.0);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    // Out-of-range indices clamp to the first or last item.
    EXPECT_EQ(chain.GetItem(-5), chain.GetItem(0));
    EXPECT_EQ(chain.GetItem(9), chain.GetItem(1));
    EXPECT_EQ(chain.GetItem(1)->GetSampleRate(), 48000.0);

    chain.Process(in, out, 2);
    EXPECT_EQ(outL[0], 3.0); // (1 * 2) + 1, not (1 + 1) * 2
    // The right channel gives 4 * 2 + 1 = 9.
    EXPECT_EQ(outR[1], 9.0);

    chain.GetItem(1)->SetEnabled(false);
    chain.Process(in, out, 2);
    // With the second processor disabled only y = 2x runs, so 1 becomes 2.
    EXPECT_EQ(outL[0], 2.0);

    chain.GetItem(0)->SetEnabled(false);
    outL[0] = -7;
    chain.Process(in, out, 2);
    EXPECT_EQ(outL[0], -7.0); // none enabled: out untouched
  }
  // Both processors are destroyed when the chain goes out of scope, so the chain owns what was
  // appended.
  EXPECT_EQ(destroyed, 2);
}
} // namespace
