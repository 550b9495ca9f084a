// The largest finite input, through every kind of path with every band boosting: what comes out stays finite for a
// float host and for a double host alike.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "tests/plugin/EngineTestUtil.h"

namespace
{
// A square wave between -peak and +peak, seven samples a half period: full of energy where the bands boost.
template <typename Sample> std::vector<Sample> Square(int n, Sample peak)
{
  std::vector<Sample> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    x[static_cast<size_t>(i)] = (i / 7) % 2 ? peak : -peak;
  return x;
}

template <typename Sample> int NonFinite(const std::vector<Sample>& x)
{
  int count = 0;
  for (Sample v : x)
    count += !std::isfinite(v);
  return count;
}

template <typename Sample> int RunHost(EngineHarness& h, Sample peak, int frames, int block)
{
  const std::vector<Sample> in = Square(frames, peak);
  std::vector<Sample> outL(in.size()), outR(in.size());
  for (int pos = 0; pos < frames; pos += block)
  {
    const Sample* ins[2] = {in.data() + pos, in.data() + pos};
    Sample* outs[2] = {outL.data() + pos, outR.data() + pos};
    if constexpr (sizeof(Sample) == sizeof(float))
      h.Plug().HostProcess(ins, 2, outs, 2, block);
    else
      h.Plug().HostProcessDouble(ins, 2, outs, 2, block);
  }
  return NonFinite(outL) + NonFinite(outR);
}
} // namespace

TEST(EngineExtremeInput, TheLargestFiniteInputGivesFiniteOutputInEveryMode)
{
  constexpr int kBlock = 256;
  constexpr int kFrames = 64 * kBlock; // past the FIR modes' latency
  for (int mode : {kZeroLatency, kMinimumPhaseEco, kLinearPhaseEco})
    for (int os : {kOSOff, kOS4x})
    {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", oversampling " << os);
      auto boosted = [&]
      {
        auto h = std::make_unique<EngineHarness>(48000.0, kBlock);
        h->Plug().SetRenderingOffline(true);
        h->Set(kFilterMode, mode);
        h->Set(kos_mode, os);
        for (int b = 0; b < kNumBands; ++b)
          h->SetBand(b, {kBandPeakA, 60.0 * (b + 1), 24.0, 0.7, 1, kChannelAll});
        h->Set(kOutputGain, 24.0);
        return h;
      };
      EXPECT_EQ(RunHost(*boosted(), FLT_MAX, kFrames, kBlock), 0) << "float host";
      EXPECT_EQ(RunHost(*boosted(), DBL_MAX, kFrames, kBlock), 0) << "double host";
      EXPECT_EQ(RunHost(*boosted(), -1e300, kFrames, kBlock), 0) << "double host";
    }
}
