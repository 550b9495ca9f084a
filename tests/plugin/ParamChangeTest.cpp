// OnParamChange's rules, one table: the mirrors' rounding, solo's exclusivity, the gate on host changes of
// parameters that cannot be automated, the latency report at once to the hosts that take it from the change, the
// DBOffset rounding and the meter mode reaching both meters. Each row changes one thing and checks what the rule
// says must follow, so removing any rule fails its row.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin/Korlin4.h"

namespace
{
// Plug owns the instance and deletes it at the end of each row, so every row starts from a fresh
// plug-in.
struct Deleter
{
  void operator()(Korlin4* p) const { delete p; }
};
using Plug = std::unique_ptr<Korlin4, Deleter>;

// The host name and version are set before HostSetup (48 kHz, 512-sample blocks, two inputs, two
// outputs), since some rules depend on the host.
Plug NewPlug(const char* host, int version)
{
  Plug p(dynamic_cast<Korlin4*>(MakePlugInstance(InstanceInfo{})));
  p->SetHost(host, version);
  p->HostSetup(48000.0, 512, 2, 2);
  return p;
}

// The value is stored before OnParamChange runs, so the handler sees the new value together with
// its source.
void Change(Korlin4& p, int idx, double value, EParamSource source)
{
  p.GetParam(idx)->Set(value);
  p.OnParamChange(idx, source, -1);
}

// The meters belong to the audio thread, which sets them up for a new mode at its next block.
void ProcessABlock(Korlin4& p)
{
  // 64 silent samples, with both input channels reading one buffer.
  std::vector<double> in(64, 0.0), outL(64), outR(64);
  double* ins[2] = {in.data(), in.data()};
  double* outs[2] = {outL.data(), outR.data()};
  p.ProcessBlock(ins, outs, 64);
}

// One rule: before prepares the plug, the change is applied, and expect checks what must follow.
struct Row
{
  const char* rule;
  const char* host;
  int hostVersion;
  std::function<void(Korlin4&)> before; // may be empty
  int param;
  double value;
  EParamSource source;
  std::function<void(Korlin4&)> expect;
};
} // namespace

TEST(ParamChange, EveryRuleOfTheChangeHandling)
{
  const int gain2 = BandParamIdx(2, kFilter_Gain), freq2 = BandParamIdx(2, kFilter_Freq);
  const int q2 = BandParamIdx(2, kFilter_Q);
  const int solo3 = BandParamIdx(3, kFilter_Solo), solo5 = BandParamIdx(5, kFilter_Solo);
  // Soloes band 5 first, so the row can show whether soloing band 3 clears it.
  const auto soloBand5 = [&](Korlin4& p) { Change(p, solo5, 1.0, kUI); };
  // Band 5 must be cleared in the mirror, in the parameter and in the audio-side atomic.
  const auto onlyBand3Solo = [&](Korlin4& p)
  {
    EXPECT_EQ(p.mBandSolo[3], 1);
    EXPECT_EQ(p.mBandSolo[5], 0);
    EXPECT_EQ(p.GetParam(solo5)->Int(), 0);
    EXPECT_EQ(p.mAudio.solo[5].load(), 0);
  };
  // The total latency of 2x oversampling, reported to the host without waiting for the idle tick, or not.
  const auto reportedAtOnce = [](Korlin4& p)
  {
    EXPECT_GT(p.mTotalLatency, 0);
    EXPECT_EQ(p.GetLatency(), p.mTotalLatency);
  };
  // After the change the latency still reads 0 until OnIdle reports it.
  const auto reportedAtIdle = [](Korlin4& p)
  {
    EXPECT_EQ(p.GetLatency(), 0);
    p.OnIdle();
    EXPECT_GT(p.GetLatency(), 0);
    EXPECT_EQ(p.GetLatency(), p.mTotalLatency);
  };

  // Mirrors round to nearest, for example −7.0051 to −7.01 and 0.70749 to 0.707. Live at version 0
  // gets the latency at once, while version 11 waits for idle.
  const std::vector<Row> rows = {
      {"gain mirror to 0.01 dB",
       "REAPER",
       0,
       {},
       gain2,
       3.14159,
       kHost,
       [](Korlin4& p) { EXPECT_DOUBLE_EQ(p.mBandGain[2], 3.14); }},
      {"negative gain mirror to 0.01 dB",
       "REAPER",
       0,
       {},
       gain2,
       -7.0051,
       kUI,
       [](Korlin4& p) { EXPECT_DOUBLE_EQ(p.mBandGain[2], -7.01); }},
      {"frequency mirror to 0.001 Hz",
       "REAPER",
       0,
       {},
       freq2,
       1234.56789,
       kHost,
       [](Korlin4& p) { EXPECT_DOUBLE_EQ(p.mBandFreq[2], 1234.568); }},
      {"Q mirror to 0.001",
       "REAPER",
       0,
       {},
       q2,
       0.70749,
       kPresetRecall,
       [](Korlin4& p) { EXPECT_DOUBLE_EQ(p.mBandQ[2], 0.707); }},
      {"solo from the editor is exclusive", "REAPER", 0, soloBand5, solo3, 1.0, kUI, onlyBand3Solo},
      {"solo from the host is exclusive", "REAPER", 0, soloBand5, solo3, 1.0, kHost, onlyBand3Solo},
      {"solo from a recalled preset keeps the others", "REAPER", 0, soloBand5, solo3, 1.0, kPresetRecall,
       [&](Korlin4& p)
       {
         // A recalled preset sets band 3 without clearing band 5.
         EXPECT_EQ(p.mBandSolo[3], 1);
         EXPECT_EQ(p.mBandSolo[5], 1);
         EXPECT_EQ(p.GetParam(solo5)->Int(), 1);
       }},
      {"host cannot change tooltips",
       "REAPER",
       0,
       {},
       kToggleTooltips,
       0.0,
       kHost,
       [](Korlin4& p) { EXPECT_EQ(p.mToggleTooltips, 1); }},
      {"editor changes tooltips",
       "REAPER",
       0,
       {},
       kToggleTooltips,
       0.0,
       kUI,
       [](Korlin4& p) { EXPECT_EQ(p.mToggleTooltips, 0); }},
      {"host cannot change the editor scale",
       "REAPER",
       0,
       {},
       kGUIScale,
       2.0,
       kHost,
       [](Korlin4& p) { EXPECT_EQ(p.mGUIScale, 1.0); }},
      {"host cannot change the update check",
       "REAPER",
       0,
       {},
       kOnlineUpdateCheck,
       0.0,
       kHost,
       [](Korlin4& p) { EXPECT_EQ(p.mOnlineUpdateCheck, 1); }},
      {"host automates an automatable parameter",
       "REAPER",
       0,
       {},
       kHold,
       1.0,
       kHost,
       [](Korlin4& p) { EXPECT_EQ(p.mHold, 1); }},
      {"latency at once to FL Studio", "Fruity Wrapper", 0, {}, kos_mode, kOS2x, kHost, reportedAtOnce},
      {"latency at once to Logic", "Logic Pro", 0, {}, kos_mode, kOS2x, kUI, reportedAtOnce},
      {"latency at once to Studio One", "PreSonus Studio One", 0, {}, kos_mode, kOS2x, kHost, reportedAtOnce},
      {"latency at once to Live of version 0", "Ableton Live", 0, {}, kos_mode, kOS2x, kHost, reportedAtOnce},
      {"latency at idle to later Live versions", "Ableton Live", 11, {}, kos_mode, kOS2x, kHost, reportedAtIdle},
      {"latency at idle to REAPER", "REAPER", 0, {}, kos_mode, kOS2x, kHost, reportedAtIdle},
      {"DBOffset to 0.1 dB",
       "REAPER",
       0,
       {},
       kDBOffset,
       3.14,
       kHost,
       [](Korlin4& p) { EXPECT_DOUBLE_EQ(p.mDBOffset, 3.1); }},
      {"negative DBOffset to 0.1 dB",
       "REAPER",
       0,
       {},
       kDBOffset,
       -2.06,
       kUI,
       [](Korlin4& p) { EXPECT_DOUBLE_EQ(p.mDBOffset, -2.1); }},
      {"meter mode reaches both meters",
       "REAPER",
       0,
       {},
       kMainMeterMode,
       kMeterRMS,
       kHost,
       [](Korlin4& p)
       {
         // The meters change mode only when the audio thread runs a block.
         ProcessABlock(p);
         EXPECT_EQ(p.mMeterL.GetMode(), kMeterRMS);
         EXPECT_EQ(p.mMeterR.GetMode(), kMeterRMS);
       }},
      {"meter mode from a preset reaches both meters",
       "REAPER",
       0,
       {},
       kMainMeterMode,
       kMeterVU,
       kPresetRecall,
       [](Korlin4& p)
       {
         ProcessABlock(p);
         EXPECT_EQ(p.mMeterL.GetMode(), kMeterVU);
         EXPECT_EQ(p.mMeterR.GetMode(), kMeterVU);
       }},
  };
  for (const Row& row : rows)
  {
    // Failures carry the rule's text.
    SCOPED_TRACE(row.rule);
    Plug p = NewPlug(row.host, row.hostVersion);
    p->OnIdle(); // the latency known at set-up is reported; nothing is waiting
    // An empty before is skipped.
    if (row.before) row.before(*p);
    Change(*p, row.param, row.value, row.source);
    row.expect(*p);
  }
}
