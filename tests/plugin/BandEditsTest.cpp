/*
 * Tests the plugin's band-editing calls: stepping frequency, gain, Q, channel mode and slope of a
 * selected band, inverting all gains, resetting and removing a band, and ignoring bad band numbers
 * or non-finite steps. SetUp builds a fresh plugin for each test. SetBand writes a parameter,
 * passes the change to OnParamChange and then clears the undo history, so StepCount and CanUndo
 * see only the edits under test. Each editing call also fills a BandEditResult with the band
 * touched and which redesigns are needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "plugin/Korlin4.h"

namespace
{
struct BandEdits : ::testing::Test
{
  void SetUp() override
  {
    // MakePlug returns a raw pointer that the unique_ptr then owns; the assertion stops the test
    // if creation failed.
    plug.reset(MakePlug(InstanceInfo{kAPIVST3, nullptr}));
    ASSERT_TRUE(plug);
  }
  double Value(int band, int field) const { return plug->GetParam(BandParamIdx(band, field))->Value(); }
  // A band set as the user would, through the parameter path, with a fresh history.
  void SetBand(int band, int field, double value)
  {
    plug->GetParam(BandParamIdx(band, field))->Set(value);
    plug->OnParamChange(BandParamIdx(band, field), kPresetRecall, -1);
    // Without this, the setup writes would count as undo steps and break every StepCount check.
    plug->ClearUndoHistory();
  }
  std::unique_ptr<Korlin4> plug;
};
} // namespace

TEST_F(BandEdits, DragMovesFrequencyInDecadesAndGainDownwardWithAFineTenth)
{
  SetBand(3, kFilter_Type, 0);
  SetBand(3, kFilter_Freq, 1000.0);
  SetBand(3, kFilter_Gain, 0.0);
  // The fine pass starts from the values the coarse pass left.
  for (bool fine : {false, true})
  {
    const double f0 = Value(3, kFilter_Freq), g0 = Value(3, kFilter_Gain);
    BandEditResult r;
    const int fi = plug->StepSelectedBandFreq(3, 0.01, fine, r);
    const int gi = plug->StepSelectedBandGain(3, -0.5, fine, r);
    EXPECT_EQ(fi, BandParamIdx(3, kFilter_Freq));
    EXPECT_EQ(gi, BandParamIdx(3, kFilter_Gain));
    // Frequency moves in decades: 0.01 from 1000 Hz gives 1000·10^0.01, about 1023.3 Hz; fine
    // moves 0.001 decade.
    EXPECT_NEAR(Value(3, kFilter_Freq), std::pow(10.0, std::log10(f0) + 0.01 * (fine ? 0.1 : 1.0)), 1e-3);
    // Gain moves against the delta: -0.5 raises it by 0.5 dB, or 0.05 dB when fine.
    EXPECT_NEAR(Value(3, kFilter_Gain), g0 + 0.5 * (fine ? 0.1 : 1.0), 1e-9);
    EXPECT_EQ(r.band, 3);
    EXPECT_TRUE(r.displayRedesign);
  }
}

TEST_F(BandEdits, WheelOnQByTypeAndDragOnQInDecibels)
{
  SetBand(1, kFilter_Type, 9);
  SetBand(1, kFilter_Q, 1.0);
  BandEditResult r;
  // On type 9 a wheel delta of 1.0 lowers Q from 1.0 to 0.9, and a fine -1.0 then raises it by
  // 0.01.
  plug->StepSelectedBandQ(1, 1.0, false, r);
  EXPECT_NEAR(Value(1, kFilter_Q), 0.9, 1e-9);
  plug->StepSelectedBandQ(1, -1.0, true, r);
  EXPECT_NEAR(Value(1, kFilter_Q), 0.91, 1e-9);
  EXPECT_EQ(plug->StepCount(), 1); // one wheel run on one knob
  SetBand(2, kFilter_Type, 1);
  const double q = Value(2, kFilter_Q);
  plug->StepSelectedBandQ(2, 1.0, false, r);
  // On type 1 the wheel leaves Q as it was.
  EXPECT_EQ(Value(2, kFilter_Q), q);

  SetBand(4, kFilter_Type, 7);
  SetBand(4, kFilter_Q, 1.0);
  // On type 7 a gain drag is sent to Q in decibels: -6 lifts Q from 1.0 to 10^(6/20), about 1.995,
  // and the Q index is returned.
  EXPECT_EQ(plug->StepSelectedBandGain(4, -6.0, false, r), BandParamIdx(4, kFilter_Q));
  EXPECT_NEAR(Value(4, kFilter_Q), std::pow(10.0, 6.0 / 20.0), 1e-3);
}

TEST_F(BandEdits, SmallWheelAndLimitsRecordNoStep)
{
  SetBand(0, kFilter_Slope, plug->GetParam(BandParamIdx(0, kFilter_Slope))->GetMax());
  BandEditResult r;
  // A channel-mode step of 0.5 is below one whole step, and the slope is already at its maximum,
  // so neither call changes anything.
  plug->StepSelectedBandChMode(0, 0.5, r);
  plug->StepSelectedBandSlope(0, 3.0, r);
  EXPECT_EQ(plug->StepCount(), 0);
  EXPECT_EQ(Value(0, kFilter_Slope), plug->GetParam(BandParamIdx(0, kFilter_Slope))->GetMax());
}

TEST_F(BandEdits, InvertAllGainsTouchesGainTypesOnly)
{
  const double gains[3] = {3.0, 0.0, -2.0};
  for (int b = 0; b < kNumBands; ++b)
    SetBand(b, kFilter_Type, 1); // low cut: no gain
  for (int b = 0; b < 3; ++b)
  {
    SetBand(b, kFilter_Type, 0);
    SetBand(b, kFilter_Gain, gains[b]);
  }
  SetBand(5, kFilter_Gain, 4.0);
  BandEditResult r;
  plug->InvertAllBandGains(r);
  EXPECT_EQ(Value(0, kFilter_Gain), -3.0);
  EXPECT_EQ(Value(1, kFilter_Gain), 0.0);
  EXPECT_EQ(Value(2, kFilter_Gain), 2.0);
  EXPECT_EQ(Value(5, kFilter_Gain), 4.0);
  EXPECT_EQ(plug->StepCount(), 3); // one per band of a gain type, the one at 0 dB included
  EXPECT_TRUE(r.audioRedesign);
  while (plug->CanUndo())
    plug->Undo();
  for (int b = 0; b < 3; ++b)
    EXPECT_EQ(Value(b, kFilter_Gain), gains[b]);
}

TEST_F(BandEdits, ResetIsFinalAndRemoveIsTwoStepsEvenWhenItChangesNothing)
{
  SetBand(6, kFilter_Active, 1);
  SetBand(6, kFilter_Type, 3);
  SetBand(6, kFilter_Freq, 321.0);
  SetBand(6, kFilter_Gain, -4.5);
  BandEditResult r;
  // Reset puts the parameters back to their defaults with no undo step, but leaves the band
  // active.
  plug->ResetSelectedBand(6, r);
  EXPECT_EQ(plug->StepCount(), 0);
  const double defaultFreq = plug->GetParam(BandParamIdx(6, kFilter_Freq))->GetDefault();
  EXPECT_EQ(Value(6, kFilter_Freq), defaultFreq);
  EXPECT_EQ(Value(6, kFilter_Active), 1.0);
  // Removal switches the band off and parks its frequency at 48000 Hz, as two undo steps.
  plug->RemoveSelectedBand(6, r);
  EXPECT_EQ(Value(6, kFilter_Freq), 48000.0);
  EXPECT_EQ(Value(6, kFilter_Active), 0.0);
  EXPECT_EQ(plug->mBandActive[6], 0);
  EXPECT_EQ(plug->StepCount(), 2);
  // Undo brings back what the removal changed: the band on, at the frequency it had just before.
  while (plug->CanUndo())
    plug->Undo();
  EXPECT_EQ(Value(6, kFilter_Active), 1.0);
  EXPECT_EQ(Value(6, kFilter_Freq), defaultFreq);
  EXPECT_EQ(plug->mBandFreq[6], defaultFreq);

  // A band already off and out of the way: the two steps change nothing when undone, whatever the parameters'
  // earlier values were.
  SetBand(7, kFilter_Active, 1);
  SetBand(7, kFilter_Active, 0);
  SetBand(7, kFilter_Freq, 48000.0);
  plug->RemoveSelectedBand(7, r);
  EXPECT_EQ(plug->StepCount(), 2);
  plug->Undo();
  plug->Undo();
  EXPECT_EQ(Value(7, kFilter_Active), 0.0);
  EXPECT_EQ(Value(7, kFilter_Freq), 48000.0);
}

TEST_F(BandEdits, BadBandsAndNonFiniteStepsDoNothing)
{
  // Parameter 5 is read before the bad calls so the end of the test can show none of them touched
  // it.
  const double filterMode = plug->GetParam(5)->Value();
  BandEditResult r;
  // -1 lies below the band range; 12 and 1000 lie above it.
  for (int band : {-1, 12, 1000})
  {
    plug->ToggleSelectedBandActive(band, r);
    plug->RemoveSelectedBand(band, r);
    plug->ResetSelectedBand(band, r);
    EXPECT_EQ(plug->StepSelectedBandFreq(band, 0.1, false, r), -1);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A NaN gain step returns -1 and must leave the gain finite.
  EXPECT_EQ(plug->StepSelectedBandGain(0, nan, false, r), -1);
  EXPECT_EQ(plug->StepSelectedBandFreq(0, inf, false, r), -1);
  plug->StepSelectedBandQ(0, nan, false, r);
  EXPECT_EQ(plug->GetParam(5)->Value(), filterMode);
  EXPECT_EQ(plug->StepCount(), 0);
  EXPECT_TRUE(std::isfinite(Value(0, kFilter_Gain)));
}
