#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <fftw3.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/plugin/EngineTestUtil.h"

namespace
{
std::vector<double> Impulse(size_t n, size_t at = 0)
{
  std::vector<double> v(n, 0.0);
  v[at] = 1.0;
  return v;
}


const std::vector<BandSetup> kMixedBands = {
  {kBandLowCutA, 40.0, 0.0, 0.7, 2, kChannelAll},     {kBandLowShelfA, 120.0, 3.0, 0.7, 1, kChannelAll},
  {kBandPeakA, 400.0, -4.0, 1.5, 1, kChannelLeft},    {kBandPeakD, 900.0, 5.0, 2.0, 1, kChannelRight},
  {kBandNotchA, 1500.0, 0.0, 4.0, 1, kChannelAll},    {kBandPeakA, 2500.0, 2.0, 1.0, 1, kChannelMid},
  {kBandHighShelfD, 6000.0, -3.0, 0.7, 1, kChannelSide}, {kBandTiltShelfA, 1000.0, 1.5, 0.7, 1, kChannelAll},
  {kBandBandPassA, 3000.0, 0.0, 0.5, 1, kChannelAll}, {kBandHighCutD, 16000.0, 0.0, 0.7, 3, kChannelAll},
  {kBandLowShelfD, 200.0, -2.0, 0.7, 1, kChannelMid}, {kBandHighShelfA, 9000.0, 2.5, 0.7, 1, kChannelAll}};

void SetMixedBands(EngineHarness& h)
{
  for (int b = 0; b < kNumBands; ++b)
    h.SetBand(b, kMixedBands[static_cast<size_t>(b)]);
}
} // namespace

TEST(Engine, ReportedLatencyIsTheImpulseDelayForEveryOversamplingFactor)
{
  for (int os = kOSOff; os <= kOS4x; ++os)
  {
    EngineHarness h(48000.0, 512);
    h.Set(kos_mode, os);
    // After the resamplers' warm-up (whose first block is silent), an impulse.
    const std::vector<double> x = Impulse(8192, 3000);
    std::vector<double> l, r;
    h.Run(x, x, l, r);
    const int reported = h.ReportedLatency();
    EXPECT_EQ(PeakIndex(l) - 3000, reported) << "os mode " << os;
    EXPECT_EQ(PeakIndex(r) - 3000, reported) << "os mode " << os;
    if (os == kOSOff)
      EXPECT_EQ(reported, 0);
    else
      EXPECT_GT(reported, 0);
  }
}

TEST(Engine, ImpulseResponseMatchesTheSummedBandResponse)
{
  struct Case
  {
    std::vector<BandSetup> bands;
    bool sideInput;   // right = -left, so mid is 0 and side carries the signal
    int outChannel;   // 0 left, 1 right
    int queryChannel; // EChannelMode summed by GetEQResponse
    int os;
    double tolDb;
  };
  const std::vector<Case> cases = {
    {{{kBandPeakA, 1000.0, 6.0, 1.0, 1, kChannelAll}, {kBandLowShelfA, 150.0, -4.0, 0.7, 1, kChannelAll}},
     false, 0, kChannelAll, kOS2x, 0.02},
    {{{kBandPeakA, 1000.0, 6.0, 1.0, 1, kChannelLeft}}, false, 0, kChannelLeft, kOS2x, 0.02},
    {{{kBandPeakA, 1000.0, 6.0, 1.0, 1, kChannelLeft}}, false, 1, kChannelRight, kOS2x, 0.02},
    {{{kBandHighShelfD, 3000.0, -6.0, 0.7, 1, kChannelRight}}, false, 1, kChannelRight, kOS2x, 0.02},
    {{{kBandPeakD, 500.0, -8.0, 2.0, 1, kChannelMid}}, false, 0, kChannelMid, kOS2x, 0.02},
    {{{kBandLowCutA, 200.0, 0.0, 0.7, 3, kChannelSide}}, true, 0, kChannelSide, kOS2x, 0.02},
    {{{kBandPeakA, 2000.0, 4.0, 1.0, 1, kChannelAll}, {kBandLowShelfA, 300.0, 3.0, 0.7, 1, kChannelAll}},
     false, 1, kChannelAll, kOS4x, 0.05},
    // At the base rate the processing bands run at half the display rate: close below a quarter of the rate.
    {{{kBandPeakA, 1000.0, 6.0, 1.0, 1, kChannelAll}}, false, 0, kChannelAll, kOSOff, 0.1},
  };
  const double fs = 48000.0;
  const size_t n = 16384;
  for (size_t c = 0; c < cases.size(); ++c)
  {
    const Case& tc = cases[c];
    EngineHarness h(fs, 512);
    h.Set(kos_mode, tc.os);
    for (size_t b = 0; b < tc.bands.size(); ++b)
      h.SetBand(static_cast<int>(b), tc.bands[b]);
    // Let the band fades settle on silence, then the impulse.
    std::vector<double> silence(24000, 0.0), l, r;
    h.Run(silence, silence, l, r);
    const std::vector<double> x = Impulse(n, 64);
    std::vector<double> xr = x;
    if (tc.sideInput)
      for (double& v : xr)
        v = -v;
    h.Run(x, xr, l, r);
    const std::vector<double> db = MagnitudeDb(tc.outChannel == 0 ? l : r);
    h.Plug().GetEQResponse(kResponseMagnitude, -1.0, tc.queryChannel, -1);
    const double maxHz = tc.os == kOSOff ? fs / 4.0 : 0.4 * fs;
    for (size_t k = 10; k < db.size(); k += 7)
    {
      const double f = static_cast<double>(k) * fs / static_cast<double>(n);
      if (f > maxHz)
        break;
      const double expected = h.Plug().GetEQResponse(kResponseMagnitude, f, tc.queryChannel, -1);
      if (expected < -40.0)
        continue; // deep in a cut, where the resampler's noise floor decides
      ASSERT_NEAR(db[k], expected, tc.tolDb) << "case " << c << " at " << f << " Hz";
    }
  }
}

// On every vector unit the processor has.
TEST(Engine, BlockFormEqualsThePerSampleFormBitForBit)
{
  const CBandFilter::EVectorUnit startUnit = CBandFilter::GetVectorUnit();
  for (auto unit :
       {CBandFilter::EVectorUnit::kBaseline, CBandFilter::EVectorUnit::kAvx2, CBandFilter::EVectorUnit::kAvx512})
  {
    if (!CBandFilter::SetVectorUnit(unit))
      continue;
    for (int os : {kOSOff, kOS2x})
    {
      SCOPED_TRACE(testing::Message() << "vector unit " << static_cast<int>(unit) << ", os mode " << os);
      EngineHarness fast(44100.0, 256), simple(44100.0, 256);
      simple.Plug().mSimpleBandLoop = true;
      for (EngineHarness* h : {&fast, &simple})
      {
        h->Set(kos_mode, os);
        SetMixedBands(*h);
      }
      const std::vector<double> l = Noise(30000, 1), r = Noise(30000, 2);
      std::vector<double> fl, fr, sl, sr;
      fast.Run(l, r, fl, fr);
      simple.Run(l, r, sl, sr);
      // Switch bands, solo and bypass while running: fades go through the per-sample form in both.
      for (EngineHarness* h : {&fast, &simple})
      {
        h->Set(BandParamIdx(3, kFilter_Active), 0);
        h->Set(BandParamIdx(5, kFilter_Solo), 1);
      }
      std::vector<double> fl2, fr2, sl2, sr2;
      fast.Run(l, r, fl2, fr2);
      simple.Run(l, r, sl2, sr2);
      for (EngineHarness* h : {&fast, &simple})
      {
        h->Set(BandParamIdx(5, kFilter_Solo), 0);
        h->Set(kFilterBypass, 1);
      }
      std::vector<double> fl3, fr3, sl3, sr3;
      fast.Run(l, r, fl3, fr3);
      simple.Run(l, r, sl3, sr3);
      EXPECT_EQ(fl, sl);
      EXPECT_EQ(fr, sr);
      EXPECT_EQ(fl2, sl2);
      EXPECT_EQ(fr2, sr2);
      EXPECT_EQ(fl3, sl3);
      EXPECT_EQ(fr3, sr3);
    }
  }
  CBandFilter::SetVectorUnit(startUnit);
}

TEST(Engine, RandomBlockSizesAndAnExtraResetGiveTheSameOutput)
{
  std::mt19937 rng(7);
  std::vector<int> sizes(64);
  for (int& s : sizes)
    s = std::uniform_int_distribution<int>(1, 512)(rng);
  for (int os : {kOSOff, kOS2x})
    for (int mode : {kZeroLatency, kMinimumPhaseEco})
    {
      EngineHarness one(48000.0, 512), random(48000.0, 512), reset(48000.0, 512);
      for (EngineHarness* h : {&one, &random, &reset})
      {
        h->Set(kos_mode, os);
        h->Set(kFilterMode, mode);
        SetMixedBands(*h);
        h->Plug().mWorker.WaitIdle();
      }
      const std::vector<double> l = Noise(20000, 3), r = Noise(20000, 4);
      std::vector<double> ol, orr, rl, rr, xl, xr;
      one.Run(l, r, ol, orr);
      random.Run(l, r, rl, rr, sizes);
      // The same settings again: a reset that changes nothing.
      const std::vector<double> firstL(l.begin(), l.begin() + 9000), firstR(r.begin(), r.begin() + 9000);
      const std::vector<double> restL(l.begin() + 9000, l.end()), restR(r.begin() + 9000, r.end());
      std::vector<double> a, b, c, d;
      reset.Run(firstL, firstR, a, b);
      reset.Plug().OnReset();
      reset.Run(restL, restR, c, d);
      a.insert(a.end(), c.begin(), c.end());
      b.insert(b.end(), d.begin(), d.end());
      if (os == kOSOff)
      {
        EXPECT_EQ(ol, rl) << "mode " << mode;
        EXPECT_EQ(orr, rr) << "mode " << mode;
        EXPECT_EQ(ol, a) << "mode " << mode;
        EXPECT_EQ(orr, b) << "mode " << mode;
      }
      else
        // The block that ends the resamplers' warm-up is silent, wherever it falls; after it the streams agree
        // (the resamplers' fast convolution rounds differently for other block patterns).
        for (size_t i = 2048; i < ol.size(); ++i)
        {
          ASSERT_NEAR(ol[i], rl[i], 1e-12) << "os " << os << " mode " << mode << " at " << i;
          ASSERT_NEAR(ol[i], a[i], 1e-12) << "os " << os << " mode " << mode << " at " << i;
          ASSERT_NEAR(orr[i], b[i], 1e-12) << "os " << os << " mode " << mode << " at " << i;
        }
    }
}

TEST(Engine, BypassSoloAndBandSwitchesAreClickFreeAndReachTheirTarget)
{
  const double fs = 48000.0;
  std::vector<double> sine(48000);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = 0.5 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / fs);
  // Largest step of the sine itself; +12 dB at its frequency makes it four times larger.
  const double sineStep = 0.5 * 2.0 * M_PI * 1000.0 / fs;
  struct Switch
  {
    int param;
    double value;
  };
  const std::vector<Switch> switches = {{kFilterBypass, 1},
                                        {BandParamIdx(1, kFilter_Solo), 1},
                                        {BandParamIdx(0, kFilter_Active), 0}};
  for (const Switch& s : switches)
  {
    EngineHarness h(fs, 480);
    h.SetBand(0, {kBandPeakA, 1000.0, 12.0, 1.0, 1, kChannelAll});
    h.SetBand(1, {kBandPeakA, 5000.0, 0.0, 1.0, 1, kChannelAll});
    std::vector<double> l, r, l2, r2;
    h.Run(sine, sine, l, r);
    h.Set(s.param, s.value);
    h.Run(sine, sine, l2, r2);
    double maxStep = std::abs(l2[0] - l.back());
    for (size_t i = 1; i < l2.size(); ++i)
      maxStep = std::max(maxStep, std::abs(l2[i] - l2[i - 1]));
    EXPECT_LT(maxStep, 4.1 * sineStep) << "parameter " << s.param;
    // One second later the +12 dB band no longer sounds: the sine passes unchanged.
    for (size_t i = l2.size() - 1000; i < l2.size(); ++i)
      ASSERT_NEAR(l2[i], sine[i], s.param == kFilterBypass ? 0.0 : 1e-6) << "parameter " << s.param;
  }
}

TEST(Engine, OutputGainPhaseAndMonoRouting)
{
  EngineHarness h(48000.0, 256);
  const std::vector<double> x = Noise(4096, 9);
  std::vector<double> l, r;
  h.Set(kOutputGain, -6.0);
  h.Set(kPhase, 1);
  h.Run(x, x, l, r);
  for (size_t i = 0; i < x.size(); ++i)
    ASSERT_NEAR(l[i], -x[i] * std::pow(10.0, -6.0 / 20.0), 1e-15);

  // Mono: both paths read the one input and the right path's result is stored, so a band routed Left is silent.
  EngineHarness mono(48000.0, 256, 1);
  mono.SetBand(0, {kBandPeakA, 1000.0, 12.0, 1.0, 1, kChannelLeft});
  std::vector<double> ml, mr;
  mono.Run(x, x, ml, mr);
  for (size_t i = 0; i < x.size(); ++i)
    ASSERT_NEAR(ml[i], x[i], 1e-15);
}

TEST(Engine, EQResponseQueryFollowsRoutingSoloAndCommand)
{
  EngineHarness h(48000.0, 512);
  Korlin4& p = h.Plug();
  EXPECT_EQ(p.GetEQResponse(kResponseMagnitude, 1000.0, kChannelAll, -1), 0.0);
  h.SetBand(0, {kBandPeakA, 1000.0, 6.0, 1.0, 1, kChannelLeft});
  h.SetBand(1, {kBandPeakA, 5000.0, -3.0, 1.0, 1, kChannelAll});
  p.GetEQResponse(kResponseMagnitude, -1.0, kChannelAll, -1);
  EXPECT_NEAR(p.GetEQResponse(kResponseMagnitude, 1000.0, kChannelLeft, 0), 6.0, 1e-6);
  const double b1 = p.GetEQResponse(kResponseMagnitude, 1000.0, kChannelAll, 1);
  EXPECT_NEAR(p.GetEQResponse(kResponseMagnitude, 1000.0, kChannelAll, -1), b1, 1e-12);
  EXPECT_NEAR(p.GetEQResponse(kResponseMagnitude, 1000.0, kChannelLeft, -1), 6.0 + b1, 1e-6);
  EXPECT_NEAR(p.GetEQResponse(kResponseMagnitude, 1000.0, kChannelRight, -1), b1, 1e-12);
  EXPECT_EQ(p.GetEQResponse(static_cast<SpectrumReponseCommand>(1), 1000.0, kChannelAll, -1), 0.0);
  EXPECT_EQ(p.GetEQResponse(kResponseMagnitude, 1000.0, kChannelAll, 12), 0.0);
  EXPECT_EQ(p.GetEQResponse(kResponseMagnitude, 1000.0, kChannelAll, -2), 0.0);
  h.Set(BandParamIdx(0, kFilter_Solo), 1);
  EXPECT_NEAR(p.GetEQResponse(kResponseMagnitude, 1000.0, kChannelLeft, -1), 6.0, 1e-6);
  EXPECT_NEAR(Korlin4::ResponseQueryFunc(&p, kResponseMagnitude, 1000.0f, 48000.0f, kChannelLeft, -1), 6.0f, 1e-4f);
}

TEST(Engine, LoudnessMatchFrozenGainFollowsItsParameter)
{
  EngineHarness h;
  h.Set(kKOVALiteGain, 3.0);
  EXPECT_DOUBLE_EQ(h.Plug().mLoudnessMatch.GetFrozenGainDb(), 3.0);
  // Switching matching on clears the engine's frozen gain: the parameter follows, so a saved state agrees.
  h.Set(kKOVALiteMode, kLoudnessMatchFast);
  EXPECT_EQ(h.Plug().GetParam(kKOVALiteGain)->Value(), 0.0);
  EXPECT_EQ(h.Plug().mLoudnessMatch.GetFrozenGainDb(), 0.0);
  EXPECT_EQ(h.Plug().mLoudnessMatch.GetLatency(), h.Plug().mTotalLatency);
}

TEST(Engine, FIRModesReportTheirImpulseDelayAndBypassIsTheDelayedInput)
{
  for (int os : {kOSOff, kOS2x})
    for (int mode = kMinimumPhaseEco; mode <= kLinearPhaseMax; ++mode)
    {
      if (os != kOSOff && (mode == kMinimumPhaseMax || mode == kLinearPhaseMax))
        continue; // the longest kernels are covered at the base rate; keeps the suite fast
      EngineHarness h(48000.0, 512);
      h.Set(kos_mode, os);
      h.Set(kFilterMode, mode);
      const int reported = h.ReportedLatency();
      const size_t n = static_cast<size_t>(reported) + 4096;
      const std::vector<double> x = Impulse(n, 100);
      std::vector<double> l, r;
      h.Run(x, x, l, r);
      EXPECT_EQ(PeakIndex(l) - 100, reported) << "os " << os << " mode " << mode;
      if (os == kOSOff)
      {
        // Bypassed, the output is the input delayed by exactly the reported latency.
        h.Set(kFilterBypass, 1);
        std::vector<double> silence(24000, 0.0);
        h.Run(silence, silence, l, r);
        const std::vector<double> noise = Noise(n, 11);
        h.Run(noise, noise, l, r);
        for (size_t i = static_cast<size_t>(reported); i < n; ++i)
          ASSERT_EQ(l[i], noise[i - static_cast<size_t>(reported)]) << "mode " << mode << " at " << i;
      }
    }
}

TEST(Engine, FIRPathMatchesTheBandsMagnitude)
{
  // Linear-phase High at 2x: the kernels are the bands' impulse responses, so the magnitude of the whole plug-in
  // follows the display response closely wherever the kernel is long against the band's decay.
  EngineHarness h(48000.0, 512);
  h.Set(kos_mode, kOS2x);
  h.Set(kFilterMode, kLinearPhaseHigh);
  h.SetBand(0, {kBandPeakA, 2000.0, 6.0, 1.0, 1, kChannelAll});
  h.SetBand(1, {kBandHighShelfA, 8000.0, -4.0, 0.7, 1, kChannelAll});
  h.Plug().mWorker.WaitIdle();
  const int latency = h.ReportedLatency();
  std::vector<double> silence(4096, 0.0), l, r;
  h.Run(silence, silence, l, r); // the audio thread swaps in the finished kernels
  const size_t n = 32768;
  // After the resamplers' warm-up, and with half a window of output before the delayed impulse.
  const size_t pos = 3000 + n / 2;
  const long at = static_cast<long>(pos) + latency;
  const std::vector<double> x = Impulse(static_cast<size_t>(at) + n, pos);
  h.Run(x, x, l, r);
  ASSERT_EQ(PeakIndex(l), at);
  std::vector<double> ir(l.begin() + at - static_cast<long>(n / 2), l.begin() + at + static_cast<long>(n / 2));
  const std::vector<double> db = MagnitudeDb(ir);
  h.Plug().GetEQResponse(kResponseMagnitude, -1.0, kChannelAll, -1);
  for (size_t k = 40; k < db.size(); k += 11)
  {
    const double f = static_cast<double>(k) * 48000.0 / static_cast<double>(n);
    if (f > 0.4 * 48000.0)
      break;
    ASSERT_NEAR(db[k], h.Plug().GetEQResponse(kResponseMagnitude, f, kChannelAll, -1), 0.1) << f << " Hz";
  }
}

TEST(EngineThread, AutomationIdleAndAudioRunTogether)
{
  EngineHarness h(48000.0, 256);
  Korlin4& p = h.Plug();
  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::thread audio([&] {
    std::vector<double> a(256), b(256), c(256), d(256);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> dist(-0.5, 0.5);
    while (!stop.load())
    {
      for (size_t i = 0; i < 256; ++i)
      {
        a[i] = dist(rng);
        b[i] = dist(rng);
      }
      double* in[2] = {a.data(), b.data()};
      double* out[2] = {c.data(), d.data()};
      p.ProcessBlock(in, out, 256);
      for (size_t i = 0; i < 256; ++i)
        if (!std::isfinite(c[i]) || !std::isfinite(d[i]))
          finite = false;
    }
  });
  std::thread ui([&] {
    while (!stop.load())
    {
      p.OnIdle();
      p.GetEQResponse(kResponseMagnitude, -1.0, kChannelAll, -1);
      for (double f = 20.0; f < 20000.0; f *= 2.0)
        p.GetEQResponse(kResponseMagnitude, f, kChannelAll, -1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> norm(0.0, 1.0);
  for (int step = 0; step < 400; ++step)
  {
    int idx = std::uniform_int_distribution<int>(0, kNumParams - 1)(rng);
    if (idx == kos_mode || idx == kFilterMode)
    {
      // Heavy switches a few times only; the longest kernels are left out to keep the test short.
      if (step % 80 != 0)
        continue;
      p.SetParameterValueFromHost(idx, idx == kFilterMode ? norm(rng) * 0.5 : norm(rng));
      continue;
    }
    if (idx == kOutputGain)
      continue; // keep the output audible enough to see non-finite samples
    p.SetParameterValueFromHost(idx, norm(rng));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  audio.join();
  ui.join();
  EXPECT_TRUE(finite.load());
}

// In the FIR modes the kernels of the settings are in place before the first block of an offline render (built at
// each edit on the calling thread), after a state recall and after a reset: the edit sounds from the first sample,
// the same on every run. The reference waits for the worker before its first block.
TEST(Engine, FIRKernelsOfAnEditPlayFromTheFirstSampleOfAnOfflineRenderARecallAndAReset)
{
  const BandSetup edit = {kBandPeakA, 2000.0, 9.0, 2.0, 1, kChannelAll};
  const BandSetup sideEdit = {kBandHighShelfA, 6000.0, -6.0, 0.7, 1, kChannelSide};
  auto applyEdit = [&](EngineHarness& h) {
    h.Set(kFilterMode, kLinearPhaseHigh);
    h.SetBand(0, edit);
    h.SetBand(1, sideEdit);
  };
  const std::vector<double> l = Noise(20000, 21), r = Noise(20000, 22);

  EngineHarness reference(48000.0, 512);
  applyEdit(reference);
  reference.Plug().mWorker.WaitIdle();
  std::vector<double> refL, refR;
  reference.Run(l, r, refL, refR);
  // The edit is audible: the output is not the delayed input.
  const size_t latency = static_cast<size_t>(reference.ReportedLatency());
  double diff = 0.0;
  for (size_t i = latency; i < l.size(); ++i)
    diff = std::max(diff, std::abs(refL[i] - l[i - latency]));
  ASSERT_GT(diff, 0.05);

  for (int run = 0; run < 10; ++run)
  {
    EngineHarness h(48000.0, 512);
    h.Plug().SetRenderingOffline(true);
    applyEdit(h);
    std::vector<double> outL, outR;
    h.Run(l, r, outL, outR);
    ASSERT_EQ(outL, refL) << "offline run " << run;
    ASSERT_EQ(outR, refR) << "offline run " << run;
  }

  IByteChunk state;
  ASSERT_TRUE(reference.Plug().SerializeState(state));
  EngineHarness recalled(48000.0, 512);
  ASSERT_GT(recalled.Plug().UnserializeState(state, 0), 0);
  std::vector<double> recL, recR;
  recalled.Run(l, r, recL, recR);
  EXPECT_EQ(recL, refL) << "after a recall";
  EXPECT_EQ(recR, refR) << "after a recall";

  EngineHarness reset(48000.0, 512);
  applyEdit(reset);
  reset.Plug().OnReset();
  std::vector<double> resL, resR;
  reset.Run(l, r, resL, resR);
  EXPECT_EQ(resL, refL) << "after a reset";
  EXPECT_EQ(resR, refR) << "after a reset";
}

// The threads of this process, as the kernel lists them.
int CountThreads()
{
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// An instance that plays in one mode starts no worker: band edits, blocks and a reset leave the thread count as it
// was, and so do switches made before the first block (nobody waits for audio then, so they are built at once).
// A switch while audio runs starts the one worker thread, which then serves every later switch and kernel build.
TEST(EngineThread, TheWorkerThreadStartsWithTheFirstSwitchWhileAudioRuns)
{
  EngineHarness h(48000.0, 512);
  // A sanitizer's runtime starts a thread of its own with the first other thread of the process: let it start now.
  std::thread([] {}).join();
  const int threads = CountThreads();
  h.Set(kFilterMode, kLinearPhaseEco);
  h.Set(kos_mode, kOS2x);
  h.Set(kFilterMode, kZeroLatency);
  for (int b = 0; b < kNumBands; ++b)
    h.SetBand(b, kMixedBands[static_cast<size_t>(b)]);
  const std::vector<double> x = Noise(4096, 31);
  std::vector<double> outL, outR;
  h.Plug().SetProcessingActive(true); // the host starts processing
  h.Run(x, x, outL, outR);
  h.Plug().OnReset();
  h.SetBand(0, {kBandPeakA, 700.0, 4.0, 1.0, 1, kChannelAll});
  h.Run(x, x, outL, outR);
  EXPECT_FALSE(h.Plug().mWorker.IsStarted());
  EXPECT_EQ(CountThreads(), threads);

  h.Set(kFilterMode, kLinearPhaseEco);
  // Asked off the UI thread (as here), the worker starts at the next idle tick; on the UI thread at once.
  h.Plug().OnIdle();
  EXPECT_TRUE(h.Plug().mWorker.IsStarted());
  EXPECT_EQ(CountThreads(), threads + 1);
  h.SetBand(0, {kBandPeakA, 900.0, 4.0, 1.0, 1, kChannelAll});
  h.Plug().mWorker.WaitIdle();
  h.Set(kFilterMode, kZeroLatency);
  h.Set(kos_mode, kOS4x);
  h.Set(kFilterMode, kMinimumPhaseHigh);
  h.Plug().mWorker.WaitIdle();
  EXPECT_EQ(CountThreads(), threads + 1);
}

// A host thread switches between the two phase types of the same kernel length right after band edits, so the
// worker often finishes kernels or paths for settings already left. Every impulse that passes while no path
// switch starts or fades comes out exactly at the latency of the path that plays it, and once the host thread is
// done and the worker has caught up, impulses keep coming out at the reported latency.
TEST(EngineThread, FIRModeSwitchesFromAHostThreadKeepTheDelayAtTheReportedLatency)
{
  constexpr int kBlock = 256;
  constexpr int kPeriod = 8192; // an impulse per period; the Eco modes' latency plus kernel fit inside
  EngineHarness h(48000.0, kBlock);
  Korlin4& p = h.Plug();
  h.SetBand(0, {kBandPeakA, 1000.0, 1.0, 1.0, 1, kChannelAll});
  h.Set(kFilterMode, kMinimumPhaseEco);
  p.SetProcessingActive(true); // the host starts processing: the thread below plays its blocks

  std::atomic<bool> hostDone{false};
  int judged = 0;
  int judgedAfterHost = 0;
  std::vector<std::string> wrong;
  std::thread audio([&] {
    std::vector<double> in(kBlock), outL(kBlock), outR(kBlock), window(kPeriod);
    while (judgedAfterHost < 3)
    {
      // What plays this period: the path count and the latency, read where the audio thread reads them.
      auto state = [&p] {
        ScopedLock lock(p.mEngineLock);
        return std::make_tuple(p.mPathsStarted, p.mIncoming != nullptr, p.mTotalLatency);
      };
      const bool hostWasDone = hostDone.load();
      const auto [pathsBefore, fadingBefore, latency] = state();
      for (int pos = 0; pos < kPeriod; pos += kBlock)
      {
        std::fill(in.begin(), in.end(), 0.0);
        if (pos == 0)
          in[0] = 1.0;
        double* ins[2] = {in.data(), in.data()};
        double* outs[2] = {outL.data(), outR.data()};
        p.ProcessBlock(ins, outs, kBlock);
        std::copy(outL.begin(), outL.end(), window.begin() + pos);
      }
      const auto [pathsAfter, fadingAfter, latencyAfter] = state();
      if (fadingBefore || pathsAfter != pathsBefore)
        continue;
      const int peak = PeakIndex(window);
      ++judged;
      if (hostWasDone && !fadingAfter)
        ++judgedAfterHost;
      if (peak != latency || std::abs(window[static_cast<size_t>(peak)]) < 0.5)
        wrong.push_back("impulse at " + std::to_string(peak) + ", latency " + std::to_string(latency));
    }
  });

  std::mt19937 rng(3);
  std::uniform_real_distribution<double> gain(-2.0, 2.0);
  const int gainIdx = BandParamIdx(0, kFilter_Gain);
  const int modeIdx = kFilterMode;
  for (int i = 0; i < 80; ++i)
  {
    p.SetParameterValueFromHost(gainIdx, p.GetParam(gainIdx)->ToNormalized(gain(rng)));
    p.SetParameterValueFromHost(modeIdx, p.GetParam(modeIdx)->ToNormalized(i % 2 == 0 ? kLinearPhaseEco
                                                                                       : kMinimumPhaseEco));
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  p.mWorker.WaitIdle();
  hostDone = true;
  audio.join();
  EXPECT_GE(judged, judgedAfterHost);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << judged << ", first: " << wrong.front();
  EXPECT_EQ(h.ReportedLatency(), p.mTotalLatency);
}

// Mode changes that arrive on the audio thread (a host's process queue, VST2 automation between blocks) never make
// that thread build anything: the worker builds the path and the kernels, and the audio thread only swaps them in.
TEST(EngineThread, ChangesOnTheAudioThreadBuildNothingThere)
{
  constexpr int kBlock = 128;
  EngineHarness h(48000.0, kBlock);
  Korlin4& p = h.Plug();
  SetMixedBands(h);
  std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
  const std::vector<double> noise = Noise(kBlock, 7);
  std::copy(noise.begin(), noise.end(), inL.begin());
  std::copy(noise.begin(), noise.end(), inR.begin());
  const float* ins[2] = {inL.data(), inR.data()};
  float* outs[2] = {outL.data(), outR.data()};
  auto normalized = [&p](int idx, double value) { return p.GetParam(idx)->ToNormalized(value); };
  struct Change
  {
    int paramIdx;
    double value;
  };
  const Change changes[] = {{kFilterMode, kLinearPhaseHigh}, {kos_mode, kOS2x},         {kFilterMode, kZeroLatency},
                            {kos_mode, kOS4x},               {kFilterMode, kMinimumPhaseMax}, {kos_mode, kOSOff}};
  int longWork = 0;
  uint64_t pathsStarted = 0;
  std::thread audio([&] {
    p.HostProcess(ins, 2, outs, 2, kBlock); // the instance is running from here on
    for (size_t i = 0; i < std::size(changes); ++i)
    {
      // Half through the process queue at an offset inside the block, half as a host's call between blocks.
      const Change& c = changes[i];
      if (i % 2 == 0)
      {
        const HostParamChange change{c.paramIdx, kBlock / 3, normalized(c.paramIdx, c.value)};
        p.HostProcess(ins, 2, outs, 2, kBlock, &change, 1);
      }
      else
        p.SetParameterValueFromHost(c.paramIdx, normalized(c.paramIdx, c.value));
      p.OnIdle(); // the framework's idle tick starts the worker where the audio thread asked for it first
      p.mWorker.WaitIdle();
      // Blocks until the new path plays and its fade is over: the worker may be catching it up while a block looks.
      auto playing = [&p, &pathsStarted, i]
      {
        ScopedLock lock(p.mEngineLock);
        pathsStarted = p.mPathsStarted;
        return pathsStarted > i && !p.mIncoming;
      };
      for (int k = 0; k < 100000 && !playing(); ++k)
      {
        p.HostProcess(ins, 2, outs, 2, kBlock);
        std::this_thread::yield();
      }
      p.SetParameterValueFromHost(BandParamIdx(1, kFilter_Gain), normalized(BandParamIdx(1, kFilter_Gain), i));
      p.mWorker.WaitIdle();
      p.HostProcess(ins, 2, outs, 2, kBlock);
    }
    longWork = LongWorkOnThisThread();
  });
  audio.join();
  EXPECT_EQ(longWork, 0);
  // Every change was heard: a path started for each.
  EXPECT_GE(pathsStarted, std::size(changes));
  {
    ScopedLock lock(p.mEngineLock);
    EXPECT_EQ(p.mPath->GetSpec().filterMode, kMinimumPhaseMax);
    EXPECT_EQ(p.mPath->GetSpec().factor, 1);
  }
  // The band gain's display design was left to the UI thread, whose next look at the curve sees the last gain.
  EngineHarness reference(48000.0, kBlock);
  SetMixedBands(reference);
  reference.Set(BandParamIdx(1, kFilter_Gain), double(std::size(changes) - 1));
  for (Korlin4* plug : {&p, &reference.Plug()})
    plug->GetEQResponse(kResponseMagnitude, -1.0, 0, 1); // as the editor does before it draws the curve
  for (double f : {30.0, 120.0, 500.0})
    EXPECT_NEAR(p.GetEQResponse(kResponseMagnitude, f, 0, 1),
                reference.Plug().GetEQResponse(kResponseMagnitude, f, 0, 1), 1e-9)
      << f << " Hz";
}

// The host starts processing and its first block carries automation at its first frame: a FIR mode with
// oversampling and a gain for every band. Nothing of it is built on the audio thread, which plays the path it has
// until the worker's is ready; the bands' kernels are rendered once for all their changes, and the new path plays in
// the end. (LinearPhase Eco at 2x: under ThreadSanitizer a longer path could not be primed as fast as the input
// comes; the engine treats every mode alike.)
TEST(EngineThread, TheFirstBlocksAutomationIsBuiltAwayFromTheAudioThread)
{
  constexpr int kBlock = 128;
  EngineHarness h(48000.0, kBlock);
  Korlin4& p = h.Plug();
  SetMixedBands(h);
  p.SetProcessingActive(true); // the host's start of processing, as VST3 setProcessing and VST2 resume say it
  const std::vector<double> noise = Noise(kBlock, 11);
  std::vector<float> in(noise.begin(), noise.end()), outL(kBlock), outR(kBlock);
  const float* ins[2] = {in.data(), in.data()};
  float* outs[2] = {outL.data(), outR.data()};
  auto normalized = [&p](int idx, double value) { return p.GetParam(idx)->ToNormalized(value); };
  std::vector<HostParamChange> first = {{kFilterMode, 0, normalized(kFilterMode, kLinearPhaseEco)},
                                        {kos_mode, 0, normalized(kos_mode, kOS2x)}};
  for (int b = 0; b < kNumBands; ++b)
    first.push_back({BandParamIdx(b, kFilter_Gain), 0, normalized(BandParamIdx(b, kFilter_Gain), 1.5 + 0.25 * b)});
  int longWork = -1;
  bool playing = false;
  std::thread audio([&] {
    p.HostProcess(ins, 2, outs, 2, kBlock, first.data(), static_cast<int>(first.size()));
    longWork = LongWorkOnThisThread();
    p.OnIdle(); // the idle tick starts the worker the audio thread asked for
    // Blocks at about the pace of real time (faster, and a slow build could never catch up with the input).
    for (int k = 0; k < 30000 && !playing; ++k)
    {
      p.HostProcess(ins, 2, outs, 2, kBlock);
      {
        ScopedLock lock(p.mEngineLock);
        playing = p.mPath->GetSpec().filterMode == kLinearPhaseEco && !p.mIncoming;
      }
      if (!playing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    longWork += LongWorkOnThisThread();
  });
  audio.join();
  EXPECT_EQ(longWork, 0);
  EXPECT_TRUE(playing);
  EXPECT_EQ(p.mWorker.GetPathBuilds(), 1u);
  EXPECT_LE(p.mWorker.GetKernelBuilds(), 1u);
  ScopedLock lock(p.mEngineLock);
  EXPECT_EQ(p.mPath->GetSpec().factor, 2);
}

// Another thread holds the parameters' lock (a state load, an edit) while the audio thread's block comes with a band
// change: the block neither waits nor goes silent. It plays with the settings it has, exactly as an instance that
// never got the change, and the change is heard from the first block after the lock is free.
TEST(EngineThread, ABlockNeverWaitsForTheParametersLock)
{
  constexpr int kBlock = 128;
  EngineHarness h(48000.0, kBlock), twin(48000.0, kBlock);
  for (EngineHarness* e : {&h, &twin})
  {
    e->SetBand(0, {kBandPeakA, 1000.0, 0.0, 1.0, 1, kChannelAll});
    e->Plug().SetProcessingActive(true);
  }
  const std::vector<double> noise = Noise(4 * kBlock, 5);
  std::vector<float> in(noise.begin(), noise.end());
  std::vector<float> out[2][2];
  for (auto& instance : out)
    for (auto& channel : instance)
      channel.assign(in.size(), 0.f);
  const int gainIdx = BandParamIdx(0, kFilter_Gain);
  const HostParamChange boost{gainIdx, 0, h.Plug().GetParam(gainIdx)->ToNormalized(9.0)};
  auto block = [&](Korlin4& plug, int instance, int k, const HostParamChange* change)
  {
    const float* ins[2] = {in.data() + k * kBlock, in.data() + k * kBlock};
    float* outs[2] = {out[instance][0].data() + k * kBlock, out[instance][1].data() + k * kBlock};
    plug.HostProcess(ins, 2, outs, 2, kBlock, change, change ? 1 : 0);
  };
  // One block as the host's audio thread plays it, while another thread holds the lock.
  auto onAudioThread = [](const std::function<void()>& work)
  {
    std::thread audio(work);
    audio.join();
  };
  onAudioThread([&] { block(h.Plug(), 0, 0, nullptr); });
  HeldElsewhere holder(h.Plug().mProcessLock);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    block(h.Plug(), 0, 1, &boost);
    done = true;
  });
  // An audio thread that waited would still be waiting after a generous while; then the holder lets go anyway.
  for (int i = 0; i < 2000 && !done; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool waited = !done;
  holder.Release();
  audio.join();
  EXPECT_FALSE(waited);
  onAudioThread([&] { block(h.Plug(), 0, 2, nullptr); });
  // The twin hears the change at the block after the lock came free, as the measured instance should.
  onAudioThread([&] {
    block(twin.Plug(), 1, 0, nullptr);
    block(twin.Plug(), 1, 1, nullptr);
    block(twin.Plug(), 1, 2, &boost);
  });
  for (int c = 0; c < 2; ++c)
    for (size_t i = 0; i < 3 * kBlock; ++i)
      ASSERT_EQ(out[0][c][i], out[1][c][i]) << "channel " << c << ", frame " << i;
  EXPECT_EQ(h.Plug().GetParam(gainIdx)->Value(), 9.0);
}

// A real-time block that finds the engine held (a change made at once, before the host said processing starts,
// while its first blocks already come) plays silence, and the engine hears silence for it: the output stays at the
// reported latency from the input. The reference is a twin that the host gives silence for those blocks.
TEST(EngineThread, BlocksThatFindTheEngineHeldKeepTheOutputAtTheReportedLatency)
{
  constexpr int kBlock = 256;
  constexpr int kBlocks = 40;
  constexpr int kHeldFrom = 3, kHeldTo = 6; // blocks 3, 4 and 5 find the engine held
  for (const int mode : {kZeroLatency, kMinimumPhaseEco, kLinearPhaseEco})
  {
    SCOPED_TRACE("filter mode " + std::to_string(mode));
    EngineHarness h(48000.0, kBlock), twin(48000.0, kBlock);
    for (EngineHarness* e : {&h, &twin})
    {
      e->SetBand(0, {kBandPeakA, 1000.0, 6.0, 1.0, 1, kChannelAll});
      e->Set(kFilterMode, mode);
    }
    const std::vector<double> noise = Noise(kBlocks * kBlock, 9);
    std::vector<double> heard = noise;
    std::fill(heard.begin() + kHeldFrom * kBlock, heard.begin() + kHeldTo * kBlock, 0.0);
    std::vector<double> out[2][2];
    for (auto& instance : out)
      for (auto& channel : instance)
        channel.assign(noise.size(), 1.0);
    auto block = [&](Korlin4& plug, const std::vector<double>& in, int instance, int k)
    {
      double* ins[2] = {const_cast<double*>(in.data()) + k * kBlock, const_cast<double*>(in.data()) + k * kBlock};
      double* outs[2] = {out[instance][0].data() + k * kBlock, out[instance][1].data() + k * kBlock};
      plug.ProcessBlock(ins, outs, kBlock);
    };

    std::optional<HeldElsewhere> holder;
    for (int k = 0; k < kBlocks; ++k)
    {
      if (k == kHeldFrom)
        holder.emplace(h.Plug().mEngineLock);
      if (k == kHeldTo)
        holder.reset();
      block(h.Plug(), noise, 0, k);
      block(twin.Plug(), heard, 1, k);
    }
    for (int c = 0; c < 2; ++c)
      std::fill(out[1][c].begin() + kHeldFrom * kBlock, out[1][c].begin() + kHeldTo * kBlock, 0.0);
    for (int c = 0; c < 2; ++c)
      for (size_t i = 0; i < noise.size(); ++i)
        ASSERT_NEAR(out[0][c][i], out[1][c][i], 1e-12) << "channel " << c << ", frame " << i;
  }
}

namespace
{
// A music-like test signal: a few partials with slowly moving levels (one high enough to give the signal steps as
// large as real music's) over a little noise.
std::vector<double> MusicLike(size_t n, double rate, unsigned seed)
{
  std::vector<double> x = Noise(n, seed, 0.02);
  const double partials[][2] = {{110.0, 0.12}, {440.0, 0.08}, {1250.0, 0.05}, {3700.0, 0.04}, {7100.0, 0.03}};
  for (size_t i = 0; i < n; ++i)
  {
    const double t = static_cast<double>(i) / rate;
    for (const auto& [f, a] : partials)
      x[i] += a * (0.75 + 0.25 * std::sin(2.0 * M_PI * 0.7 * t + f)) * std::sin(2.0 * M_PI * f * t);
  }
  return x;
}

double LargestStep(const std::vector<double>& y, size_t from, size_t to)
{
  double step = 0.0;
  for (size_t i = std::max<size_t>(from, 1); i < std::min(to, y.size()); ++i)
    step = std::max(step, std::abs(y[i] - y[i - 1]));
  return step;
}

struct ModeSwitch
{
  int fromMode, fromOS, toMode, toOS;
};

// Runs `before` in the first settings, switches while running (the worker builds, the next block takes it), runs
// `after`; returns both outputs joined.
void RunWithSwitch(EngineHarness& h, const ModeSwitch& s, const std::vector<double>& l, const std::vector<double>& r,
                   size_t switchAt, std::vector<double>& outL, std::vector<double>& outR)
{
  const std::vector<double> lBefore(l.begin(), l.begin() + static_cast<long>(switchAt));
  const std::vector<double> rBefore(r.begin(), r.begin() + static_cast<long>(switchAt));
  const std::vector<double> lAfter(l.begin() + static_cast<long>(switchAt), l.end());
  const std::vector<double> rAfter(r.begin() + static_cast<long>(switchAt), r.end());
  std::vector<double> l2, r2;
  h.Run(lBefore, rBefore, outL, outR);
  h.Set(kos_mode, s.toOS);
  h.Set(kFilterMode, s.toMode);
  h.Plug().mWorker.WaitIdle();
  h.Run(lAfter, rAfter, l2, r2);
  outL.insert(outL.end(), l2.begin(), l2.end());
  outR.insert(outR.end(), r2.begin(), r2.end());
}

void SetUpModes(EngineHarness& h, int mode, int os)
{
  h.Set(kos_mode, os);
  h.Set(kFilterMode, mode);
  for (int b = 0; b < 6; ++b)
    h.SetBand(b, kMixedBands[static_cast<size_t>(b)]);
}
} // namespace

// A filter-mode or oversampling switch while audio plays, in both directions: the old path fades out while the
// new one, primed with the input it would have heard, fades in. No step of the output around the switch is larger
// than the signal's own largest step in either mode, and no stretch of it falls silent.
TEST(Engine, SwitchesCrossFadeWithoutAClickOrASilentStretch)
{
  const double fs = 48000.0;
  const ModeSwitch switches[] = {
    {kZeroLatency, kOSOff, kMinimumPhaseEco, kOSOff},   {kMinimumPhaseEco, kOSOff, kZeroLatency, kOSOff},
    {kZeroLatency, kOSOff, kLinearPhaseHigh, kOSOff},   {kLinearPhaseHigh, kOSOff, kZeroLatency, kOSOff},
    {kMinimumPhaseEco, kOSOff, kLinearPhaseEco, kOSOff}, {kLinearPhaseEco, kOSOff, kMinimumPhaseEco, kOSOff},
    {kZeroLatency, kOSOff, kZeroLatency, kOS4x},        {kZeroLatency, kOS4x, kZeroLatency, kOSOff},
    {kLinearPhaseEco, kOSOff, kLinearPhaseEco, kOS2x},  {kLinearPhaseEco, kOS2x, kLinearPhaseEco, kOSOff},
    {kMinimumPhaseHigh, kOS2x, kZeroLatency, kOSOff},   {kZeroLatency, kOSOff, kLinearPhaseMax, kOS4x}};
  // Later than the longest latency (LinearPhase Max at 4x, about 49300 samples), so that the new path has heard
  // everything its output depends on.
  constexpr size_t kSwitchAt = 60000;
  const std::vector<double> l = MusicLike(kSwitchAt + 48000, fs, 5), r = MusicLike(kSwitchAt + 48000, fs, 6);
  for (const ModeSwitch& s : switches)
  {
    SCOPED_TRACE(testing::Message() << "mode " << s.fromMode << " os " << s.fromOS << " -> mode " << s.toMode << " os "
                                    << s.toOS);
    // The signal's own steps: each mode played all along.
    double ownStep = 0.0;
    double ownRms = 0.0;
    for (const auto& [mode, os] : {std::pair{s.fromMode, s.fromOS}, std::pair{s.toMode, s.toOS}})
    {
      EngineHarness reference(fs, 512);
      SetUpModes(reference, mode, os);
      std::vector<double> refL, refR;
      reference.Run(l, r, refL, refR);
      const size_t settled = static_cast<size_t>(reference.ReportedLatency()) + 4800;
      ownStep = std::max({ownStep, LargestStep(refL, settled, refL.size()), LargestStep(refR, settled, refR.size())});
      double sum = 0.0;
      for (size_t i = settled; i < refL.size(); ++i)
        sum += refL[i] * refL[i];
      ownRms = std::max(ownRms, std::sqrt(sum / static_cast<double>(refL.size() - settled)));
    }

    EngineHarness h(fs, 512);
    SetUpModes(h, s.fromMode, s.fromOS);
    const size_t settled = static_cast<size_t>(h.ReportedLatency()) + 4800;
    std::vector<double> outL, outR;
    RunWithSwitch(h, s, l, r, kSwitchAt, outL, outR);
    // After the fade the output is the new mode's own, so its largest step may be the very one measured there.
    EXPECT_LE(LargestStep(outL, settled, outL.size()), ownStep * (1.0 + 1e-9));
    EXPECT_LE(LargestStep(outR, settled, outR.size()), ownStep * (1.0 + 1e-9));
    // No 10 ms stretch from the switch on is much quieter than the signal.
    constexpr size_t kWindow = 480;
    for (size_t i = kSwitchAt - kWindow; i + kWindow <= outL.size(); i += kWindow / 2)
    {
      double sum = 0.0;
      for (size_t k = i; k < i + kWindow; ++k)
        sum += outL[k] * outL[k];
      ASSERT_GT(std::sqrt(sum / kWindow), 0.3 * ownRms) << "quiet at " << static_cast<long>(i - kSwitchAt);
    }
  }
}

// A path that starts playing continues the signal as if it had played all along: a FIR path primed with the input
// its latency and kernel still need (at a new factor too), a zero-latency path with bands settled on the recent
// input. Once the fade is over the output is that of an instance that ran the new settings from the start.
TEST(Engine, ASwitchedPathContinuesAsIfItHadAlwaysPlayed)
{
  const double fs = 48000.0;
  const ModeSwitch switches[] = {{kZeroLatency, kOSOff, kLinearPhaseEco, kOSOff},
                                 {kMinimumPhaseEco, kOSOff, kLinearPhaseHigh, kOSOff},
                                 {kLinearPhaseEco, kOSOff, kZeroLatency, kOSOff},
                                 {kZeroLatency, kOSOff, kMinimumPhaseHigh, kOS2x},
                                 {kMinimumPhaseEco, kOSOff, kMinimumPhaseEco, kOS2x},
                                 {kLinearPhaseHigh, kOS2x, kLinearPhaseHigh, kOSOff},
                                 {kLinearPhaseEco, kOS2x, kZeroLatency, kOS4x}};
  constexpr size_t kSwitchAt = 65536;
  const std::vector<double> l = Noise(2 * kSwitchAt, 51), r = Noise(2 * kSwitchAt, 52);
  for (const ModeSwitch& s : switches)
  {
    SCOPED_TRACE(testing::Message() << "mode " << s.fromMode << " os " << s.fromOS << " -> mode " << s.toMode << " os "
                                    << s.toOS);
    EngineHarness reference(fs, 512);
    SetUpModes(reference, s.toMode, s.toOS);
    std::vector<double> refL, refR;
    reference.Run(l, r, refL, refR);

    EngineHarness h(fs, 512);
    SetUpModes(h, s.fromMode, s.fromOS);
    std::vector<double> outL, outR;
    RunWithSwitch(h, s, l, r, kSwitchAt, outL, outR);
    ASSERT_EQ(h.ReportedLatency(), reference.ReportedLatency());
    const size_t fadeEnd = kSwitchAt + static_cast<size_t>(std::lround(Korlin4::kSwitchFadeSeconds * fs));
    double maxDiff = 0.0;
    for (size_t i = fadeEnd; i < outL.size(); ++i)
      maxDiff = std::max({maxDiff, std::abs(outL[i] - refL[i]), std::abs(outR[i] - refR[i])});
    EXPECT_LT(maxDiff, 1e-9);
  }
}

TEST(Engine, OversamplingSwitchCrossFadesWithinMillisecondsWithoutAClick)
{
  const double fs = 48000.0;
  constexpr int kBlock = 4096;
  const double amplitude = 0.5;
  std::vector<double> sine(7 * kBlock);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = amplitude * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / fs);
  const double sineStep = amplitude * 2.0 * M_PI * 440.0 / fs;
  // The raised-cosine cross-fade over 5 ms between two copies of the sine steps by at most
  // 2 amplitude * pi / (2 * 241) more than the sine itself.
  const double allowedStep = sineStep + amplitude * M_PI / 241.0;
  const size_t switchAt = 3 * kBlock;
  struct Switch
  {
    int from, to, filterMode;
  };
  const std::vector<Switch> switches = {{kOSOff, kOS2x, kZeroLatency},
                                        {kOS2x, kOS4x, kZeroLatency},
                                        {kOS4x, kOSOff, kZeroLatency},
                                        {kOSOff, kOS2x, kMinimumPhaseEco},
                                        {kOS2x, kOSOff, kLinearPhaseEco}};
  for (const Switch& s : switches)
  {
    EngineHarness h(fs, kBlock);
    h.Set(kos_mode, s.from);
    h.Set(kFilterMode, s.filterMode);
    const std::vector<double> before(sine.begin(), sine.begin() + static_cast<long>(switchAt));
    const std::vector<double> after(sine.begin() + static_cast<long>(switchAt), sine.end());
    std::vector<double> l, r, l2, r2;
    h.Run(before, before, l, r);
    h.Set(kos_mode, s.to);
    h.Plug().mWorker.WaitIdle();
    h.Run(after, after, l2, r2);
    const size_t latency = static_cast<size_t>(h.ReportedLatency());
    l.insert(l.end(), l2.begin(), l2.end());
    const std::string name =
        std::to_string(s.from) + " -> " + std::to_string(s.to) + " in mode " + std::to_string(s.filterMode);
    double maxStep = 0.0;
    size_t at = 0;
    for (size_t i = 2 * kBlock + 1; i < l.size(); ++i) // after the first warm-up and FIR latency
      if (std::abs(l[i] - l[i - 1]) > maxStep)
      {
        maxStep = std::abs(l[i] - l[i - 1]);
        at = i;
      }
    EXPECT_LT(maxStep, allowedStep) << name << " at " << static_cast<long>(at) - static_cast<long>(switchAt);
    // The new path was primed: as soon as the fade is over the output is the input delayed by the new latency.
    const size_t back = switchAt + static_cast<size_t>(std::lround(Korlin4::kSwitchFadeSeconds * fs));
    for (size_t i = back; i < l.size(); ++i)
      ASSERT_NEAR(l[i], sine[i - latency], 1e-3) << name << " at " << i - switchAt;
  }
}

// Each FIR mode at 1x, and the shorter kernels at 2x, against the zero-latency processing of the same bands: the
// same magnitude wherever the kernel is long against the bands' decay (from 150 Hz up with these bands; inside the
// notch, below -20 dB, the kernel window's small absolute error is a larger one in dB), and the
// response lines up with the zero-latency one (minimum phase) or is centred on it (linear phase) once each is
// advanced by its own reported latency. Linear phase makes each of the four kernels zero-phase on its own, so a
// signal that passes both a mid and a side band comes out with the sum of their magnitudes instead of the
// magnitude of their sum; each case therefore feeds one of the paths that keep a single response per output.
TEST(Engine, FIRModesGiveTheZeroLatencyMagnitudeAtTheReportedLatency)
{
  const std::vector<BandSetup> bands = {
    {kBandPeakA, 1000.0, 6.0, 1.0, 1, kChannelAll},     {kBandHighShelfA, 8000.0, -4.0, 0.7, 1, kChannelAll},
    {kBandLowShelfA, 400.0, 3.0, 0.7, 1, kChannelAll},  {kBandPeakD, 2500.0, -5.0, 2.0, 1, kChannelLeft},
    {kBandNotchA, 5000.0, 0.0, 4.0, 1, kChannelMid},    {kBandHighCutD, 15000.0, 0.0, 0.7, 1, kChannelSide},
    {kBandLowCutA, 150.0, 0.0, 0.7, 1, kChannelRight}};
  struct Input
  {
    const char* name;
    double right; // the right input is this times the left one
    int out;      // 0 left, 1 right
  };
  // Left alone: left = left bands, then (mid + side) / 2 of unit responses. Equal inputs: the mid path alone.
  // Opposite inputs: the side path alone.
  const std::vector<Input> inputs = {{"left only", 0.0, 0}, {"mid", 1.0, 1}, {"side", -1.0, 0}};
  const double fs = 48000.0;
  const size_t pre = 8192, n = 32768;
  const size_t pos = 30000; // after the zero-latency bands' fade-in
  auto impulseResponse = [&](int os, int mode, const Input& in) {
    EngineHarness h(fs, 512);
    h.Set(kos_mode, os);
    h.Set(kFilterMode, mode);
    for (size_t b = 0; b < bands.size(); ++b)
      if (in.right == 0.0 ? bands[b].chMode != kChannelMid && bands[b].chMode != kChannelSide
                          : bands[b].chMode != kChannelLeft && bands[b].chMode != kChannelRight)
        h.SetBand(static_cast<int>(b), bands[b]);
    h.Plug().mWorker.WaitIdle();
    const long latency = h.ReportedLatency();
    const std::vector<double> xl = Impulse(pos + static_cast<size_t>(latency) + n, pos);
    std::vector<double> xr(xl.size());
    for (size_t i = 0; i < xl.size(); ++i)
      xr[i] = in.right * xl[i];
    std::vector<double> l, r;
    h.Run(xl, xr, l, r);
    const std::vector<double>& y = in.out == 0 ? l : r;
    const long start = static_cast<long>(pos - pre) + latency;
    return std::vector<double>(y.begin() + start, y.begin() + start + static_cast<long>(n));
  };
  for (const Input& in : inputs)
    for (int os : {kOSOff, kOS2x})
    {
      if (os != kOSOff && in.right != 0.0)
        continue; // the routing is the same at every rate; keeps the suite fast
      const std::vector<double> z = impulseResponse(os, kZeroLatency, in);
      const std::vector<double> zdb = MagnitudeDb(z);
      for (int mode = kMinimumPhaseEco; mode <= kLinearPhaseMax; ++mode)
      {
        if (os != kOSOff && (mode == kMinimumPhaseMax || mode == kLinearPhaseMax))
          continue; // the longest kernels are covered at the base rate; keeps the suite fast
        const std::vector<double> y = impulseResponse(os, mode, in);
        if (mode >= kLinearPhaseEco)
          EXPECT_EQ(PeakIndex(y), static_cast<int>(pre)) << in.name << " os " << os << " mode " << mode;
        else
          for (size_t k = pre - 64; k < pre + 64; ++k)
            ASSERT_NEAR(y[k], z[k], 1e-3) << in.name << " os " << os << " mode " << mode << " at " << k;
        const std::vector<double> ydb = MagnitudeDb(y);
        for (size_t k = 0; k < ydb.size(); ++k)
        {
          const double f = static_cast<double>(k) * fs / static_cast<double>(n);
          if (f < 150.0 || f > 20000.0 || zdb[k] < -20.0)
            continue;
          ASSERT_NEAR(ydb[k], zdb[k], 0.02) << in.name << " os " << os << " mode " << mode << " at " << f << " Hz";
        }
      }
    }
}

// Who tells the host a new latency depends on the host: for Pro Tools the audio thread does, at the start of the
// next block, and the idle tick leaves it alone; for every other identified host the idle tick does, and the audio
// thread leaves it alone; before the host is known nobody does.
TEST(Engine, TheLatencyReportFollowsTheHostsRule)
{
  struct Case
  {
    const char* host;
    bool byAudioThread;
    bool byIdle;
  };
  const Case cases[] = {{"ProTools", true, false}, {"REAPER", false, true}, {nullptr, false, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.host ? c.host : "no host");
    std::unique_ptr<Korlin4> plug(dynamic_cast<Korlin4*>(MakePlugInstance(InstanceInfo{})));
    ASSERT_TRUE(plug);
    if (c.host) plug->SetHost(c.host, 0);
    plug->HostSetup(48000.0, 256, 2, 2);
    const int before = plug->GetLatency();
    // Before the first block the switch is made at once, so only the report is left to do.
    plug->GetParam(kFilterMode)->Set(kLinearPhaseEco);
    plug->OnParamChange(kFilterMode, kHost, -1);
    int expected = 0;
    {
      ScopedLock lock(plug->mEngineLock);
      expected = plug->mTotalLatency;
    }
    ASSERT_NE(expected, before);
    plug->OnIdle();
    EXPECT_EQ(plug->GetLatency(), c.byIdle ? expected : before);
    std::vector<double> zeros(256, 0.0), outL(256), outR(256);
    double* ins[2] = {zeros.data(), zeros.data()};
    double* outs[2] = {outL.data(), outR.data()};
    plug->ProcessBlock(ins, outs, 256);
    EXPECT_EQ(plug->GetLatency(), c.byAudioThread || c.byIdle ? expected : before);
  }
}

// A switch asked for while audio plays in real time, then an offline render before the worker has delivered it:
// the render plays the new mode from its first block, whatever the worker's timing.
TEST(Engine, ARenderThatGoesOfflinePlaysAPendingSwitchFromItsFirstBlock)
{
  const double fs = 48000.0;
  const std::vector<double> l = Noise(24000, 61), r = Noise(24000, 62);
  const ModeSwitch s{kZeroLatency, kOSOff, kMinimumPhaseEco, kOS2x};
  EngineHarness reference(fs, 512);
  SetUpModes(reference, s.toMode, s.toOS);
  std::vector<double> refL, refR;
  reference.Run(l, r, refL, refR);

  EngineHarness h(fs, 512);
  SetUpModes(h, s.fromMode, s.fromOS);
  const std::vector<double> lBefore(l.begin(), l.begin() + 12000), rBefore(r.begin(), r.begin() + 12000);
  const std::vector<double> lAfter(l.begin() + 12000, l.end()), rAfter(r.begin() + 12000, r.end());
  std::vector<double> outL, outR, afterL, afterR;
  h.Run(lBefore, rBefore, outL, outR);
  h.Set(kos_mode, s.toOS);
  h.Set(kFilterMode, s.toMode); // asked on the playing thread: the worker is not even started yet
  h.Plug().SetRenderingOffline(true);
  h.Run(lAfter, rAfter, afterL, afterR);
  const size_t fade = static_cast<size_t>(std::lround(Korlin4::kSwitchFadeSeconds * fs));
  double maxDiff = 0.0;
  for (size_t i = fade; i < afterL.size(); ++i)
    maxDiff = std::max(maxDiff, std::abs(afterL[i] - refL[12000 + i]));
  EXPECT_LT(maxDiff, 1e-9);
}
