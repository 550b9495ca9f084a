// Regressions of the block processing: the dry delay of the longest FIR mode, and the analyser hand-off to the
// display.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/plugin/EngineTestUtil.h"

// LinearPhase Max at 4x has the largest latency of all (3 x 65536 samples at the processing rate): the dry lines
// hold all of it, so bypassed output is the oversampled round trip of the input, delayed by exactly the FIR
// latency (a quarter of it at the base rate). A shorter line would put the dry signal early.
TEST(EngineRegression, BypassAtLinearPhaseMaxFourTimesIsTheRoundTripDelayedByTheWholeLatency)
{
  const double fs = 48000.0;
  const size_t n = 4096;
  const std::vector<double> x = Noise(n, 21);
  auto bypassedOutput = [&](int filterMode, int& latency)
  {
    EngineHarness h(fs, 512);
    h.Set(kos_mode, kOS4x);
    h.Set(kFilterMode, filterMode);
    h.Set(kFilterBypass, 1);
    latency = h.ReportedLatency();
    // The bypass crossfade settles on silence; then the noise, and long enough to see it come out.
    std::vector<double> silence(static_cast<size_t>(0.3 * fs), 0.0), l, r;
    h.Run(silence, silence, l, r);
    std::vector<double> in(x);
    in.resize(n + static_cast<size_t>(latency), 0.0);
    h.Run(in, in, l, r);
    return l;
  };
  int zeroLatency = 0, firLatency = 0;
  const std::vector<double> reference = bypassedOutput(kZeroLatency, zeroLatency);
  const std::vector<double> fir = bypassedOutput(kLinearPhaseMax, firLatency);
  const int firOnly = firLatency - zeroLatency;
  ASSERT_EQ(firOnly, 3 * 65536 / 4);
  double energy = 0.0;
  for (size_t i = 0; i + static_cast<size_t>(firOnly) < fir.size() && i < reference.size(); ++i)
  {
    ASSERT_NEAR(fir[i + static_cast<size_t>(firOnly)], reference[i], 1e-12) << "sample " << i;
    energy += reference[i] * reference[i];
  }
  EXPECT_GT(energy, 1.0); // the noise did come through
  for (int i = 0; i < firOnly; ++i)
    ASSERT_EQ(fir[static_cast<size_t>(i)], 0.0) << "early dry signal at " << i;
}

namespace
{
// Pops every waiting packet, as the idle handler does.
std::vector<SpectrumPacket> Drain(Korlin4& p)
{
  std::vector<SpectrumPacket> packets;
  SpectrumPacket packet;
  while (p.mSpectrumQueue.Pop(packet))
    packets.push_back(packet);
  return packets;
}
} // namespace

// With a display open, one packet of 1024 samples per 1024 samples processed: row 0 the input delayed by the
// plug-in's latency (so that it lines up with the output), row 1 empty, row 2 the output. A full queue drops the
// newest packets; nothing is produced with the display closed.
TEST(EngineRegression, AnalyserHandOffPacketsRowsAndAFullQueue)
{
  const double fs = 48000.0;
  EngineHarness h(fs, 256);
  h.Set(kos_mode, kOS2x);
  h.SetBand(0, {kBandPeakA, 1000.0, 6.0, 1.0, 1, kChannelAll});
  const int latency = h.ReportedLatency();
  ASSERT_GT(latency, 0);
  Korlin4& p = h.Plug();
  p.OnUIOpen();

  const size_t packets = 3;
  const std::vector<double> x = Noise(packets * kSpectrumPacketSamples + 1, 31);
  std::vector<double> l, r;
  h.Run(x, x, l, r);
  const std::vector<SpectrumPacket> got = Drain(p);
  // A packet leaves when the sample after it arrives: 3 packets for 3 x 1024 + 1 samples.
  ASSERT_EQ(got.size(), packets);
  for (size_t k = 0; k < got.size(); ++k)
  {
    const SpectrumPacket& pk = got[k];
    EXPECT_EQ(pk.mCtrlTag, 6);
    EXPECT_EQ(pk.mNumChannels, 3);
    EXPECT_EQ(pk.mSize1, kSpectrumPacketSamples);
    EXPECT_EQ(pk.mSize2, kSpectrumPacketSamples);
    EXPECT_EQ(pk.mSampleRate, static_cast<float>(fs));
    for (int i = 0; i < kSpectrumPacketSamples; ++i)
    {
      const long t = static_cast<long>(k) * kSpectrumPacketSamples + i;
      const double pre = t >= latency ? x[static_cast<size_t>(t - latency)] : 0.0;
      ASSERT_EQ(pk.mSamples[0][i], static_cast<float>(pre)) << "packet " << k << " sample " << i;
      ASSERT_EQ(pk.mSamples[1][i], 0.0f);
      ASSERT_EQ(pk.mSamples[2][i], static_cast<float>(l[static_cast<size_t>(t)])) << "packet " << k << " sample " << i;
    }
  }

  // Ten packets' worth without the idle handler: the queue keeps the oldest ones it has room for, in order.
  const std::vector<double> more = Noise(10 * kSpectrumPacketSamples, 32);
  h.Run(more, more, l, r);
  const std::vector<SpectrumPacket> kept = Drain(p);
  ASSERT_GE(kept.size(), 1u);
  ASSERT_LT(kept.size(), 10u);
  for (size_t k = 0; k < kept.size(); ++k)
  {
    // Packet k holds the post row of samples (k x 1024 + 1) .. of this run (one sample was waiting before it).
    const size_t first = k * kSpectrumPacketSamples;
    for (int i = 1; i < kSpectrumPacketSamples; ++i)
      ASSERT_EQ(kept[k].mSamples[2][i], static_cast<float>(l[first + static_cast<size_t>(i) - 1])) << k << " " << i;
  }

  // Closed: nothing more is produced.
  p.OnUIClose();
  h.Run(more, more, l, r);
  EXPECT_TRUE(Drain(p).empty());
}
