/*
 * Checks Korlin4's factory presets and saved state. It covers the names and order of the host
 * presets, the values each preset sets, and the parameters a preset leaves alone. It also checks
 * what a hum preset does to real audio, that a restored state processes audio bit-identically, and
 * how preset loads interact with the undo history. The audio tests drive the plug-in through
 * Process, which sets it up at 44.1 kHz and feeds the same mono signal to both inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "plugin/Korlin4.h"
#include "services/PresetStore.h"
#include "services/StateContainer.h"

namespace
{
std::unique_ptr<Korlin4> NewPlug() { return std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{})); }

// Runs a stereo signal through the plug-in at 44.1 kHz in blocks of 512; returns the left output.
std::vector<float> Process(Korlin4& plug, const std::vector<float>& input)
{
  EXPECT_TRUE(plug.HostSetup(44100.0, 512, 2, 2));
  std::vector<float> left(input.size()), right(input.size());
  for (size_t pos = 0; pos < input.size(); pos += 512)
  {
    // The last block is shorter: 44100 frames make 86 full blocks and one block of 68.
    const int n = static_cast<int>(std::min<size_t>(512, input.size() - pos));
    // Both input pointers address the same mono buffer, so the two channels are identical.
    const float* in[2] = {input.data() + pos, input.data() + pos};
    float* out[2] = {left.data() + pos, right.data() + pos};
    plug.HostProcess(in, 2, out, 2, n);
  }
  // Only the left channel is returned; the right channel is written and discarded.
  return left;
}

std::vector<float> Sine(double freqHz, int frames)
{
  std::vector<float> x(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
    x[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * freqHz * i / 44100.0));
  return x;
}

double RmsTail(const std::vector<float>& x, size_t tail)
{
  double sum = 0.0;
  // Precondition: tail must not exceed x.size(). Only the last tail samples are measured, leaving
  // the start of the run out.
  for (size_t i = x.size() - tail; i < x.size(); ++i)
    sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(tail));
}
} // namespace

TEST(PresetStore, SixteenFactoryPresetsWithInitFirstAndInitInTheSlot)
{
  auto plug = NewPlug();
  ASSERT_EQ(plug->NHostPresets(), kNumFactoryPresets);
  EXPECT_STREQ(plug->GetHostPresetName(0), "Init");
  EXPECT_STREQ(plug->GetHostPresetName(1), "Master:Side:Cut Low,Lift High");
  EXPECT_STREQ(plug->GetHostPresetName(7), "Track:Hum 50Hz");
  EXPECT_STREQ(plug->GetHostPresetName(15), "Track:Stereo Enhancer");
  ASSERT_GE(plug->NPresets(), 1);
  // The plug-in's own preset slot 0 is also named Init and marked as initialized.
  EXPECT_STREQ(plug->GetPreset(0)->mName, "Init");
  EXPECT_TRUE(plug->GetPreset(0)->mInitialized);
}

TEST(PresetStore, EachFactoryPresetLoadsTheValuesOfItsTable)
{
  auto plug = NewPlug();
  for (int p = 1; p < kNumFactoryPresets; ++p)
  {
    // Host preset 0 is Init, which has no table entry, so host preset p reads entry p - 1.
    const FactoryPreset& preset = kFactoryPresets[static_cast<size_t>(p - 1)];
    SCOPED_TRACE(preset.name);
    ASSERT_TRUE(plug->LoadHostPreset(p));
    // Every factory preset leaves oversampling off.
    EXPECT_EQ(plug->GetParam(kos_mode)->Int(), kOSOff);
    EXPECT_EQ(plug->GetParam(kFilterMode)->Int(), preset.filterMode);
    for (int b = 0; b < kNumBands; ++b)
    {
      const FactoryBand& band = preset.bands[static_cast<size_t>(b)];
      auto value = [&](int field) { return plug->GetParam(BandParamIdx(b, field))->Value(); };
      // Constrain gives the value the parameter actually stores for a table entry, so entries
      // outside the range or off its step still compare exactly.
      auto expect = [&](int field, double v) { return plug->GetParam(BandParamIdx(b, field))->Constrain(v); };
      EXPECT_EQ(value(kFilter_Active), band.active ? 1.0 : 0.0) << b;
      EXPECT_EQ(value(kFilter_Type), band.type) << b;
      EXPECT_EQ(value(kFilter_Source), band.chMode) << b;
      EXPECT_EQ(value(kFilter_Slope), band.slope) << b;
      EXPECT_EQ(value(kFilter_Gain), expect(kFilter_Gain, band.gainDb)) << b;
      // A negative frequency in the table means the band keeps the parameter's default frequency.
      const double freq = band.freqHz >= 0 ? band.freqHz : plug->GetParam(BandParamIdx(b, kFilter_Freq))->GetDefault();
      EXPECT_NEAR(value(kFilter_Freq), expect(kFilter_Freq, freq), 1e-9) << b;
      EXPECT_EQ(value(kFilter_Q), expect(kFilter_Q, band.q)) << b;
    }
  }
  // Spot checks against the printed table.
  ASSERT_TRUE(plug->LoadHostPreset(6)); // Master:Vinyl, band 2 inactive "D - High Shelf" at -15 dB
  EXPECT_EQ(plug->GetParam(BandParamIdx(1, kFilter_Type))->Int(), kBandHighShelfD);
  EXPECT_EQ(plug->GetParam(BandParamIdx(1, kFilter_Gain))->Value(), -15.0);
  ASSERT_TRUE(plug->LoadHostPreset(12)); // IDM Blocker: linear phase, band 5 "D - High Cut" 96 dB
  EXPECT_EQ(plug->GetParam(kFilterMode)->Int(), kLinearPhaseEco);
  EXPECT_EQ(plug->GetParam(BandParamIdx(4, kFilter_Slope))->Int(), 15);
}

TEST(PresetStore, LoadingAPresetKeepsTheParametersPresetsDoNotCarry)
{
  auto plug = NewPlug();
  plug->GetParam(kOutputGain)->Set(-6.0);
  plug->GetParam(BandParamIdx(3, kFilter_Solo))->Set(1.0);
  ASSERT_TRUE(plug->LoadHostPreset(3));
  // Output gain and per-band solo are not part of a preset, so a load keeps them.
  EXPECT_EQ(plug->GetParam(kOutputGain)->Value(), -6.0);
  EXPECT_EQ(plug->GetParam(BandParamIdx(3, kFilter_Solo))->Value(), 1.0);
  // 16 is one past the last preset, 15. Indexes outside the valid range give false.
  EXPECT_FALSE(plug->LoadHostPreset(16));
  EXPECT_FALSE(plug->LoadHostPreset(-1));
}

TEST(PresetStore, HumPresetNotchesItsMainsFrequencyByFortyDecibels)
{
  const int frames = 44100;
  const size_t tail = 22050;
  // Preset 7 notches 50 Hz and preset 8 notches 60 Hz.
  for (auto [preset, hum] : {std::pair{7, 50.0}, std::pair{8, 60.0}})
  {
    auto plug = NewPlug();
    ASSERT_TRUE(plug->LoadHostPreset(preset));
    const auto input = Sine(hum, frames);
    // Input and output are compared over the second half of each one-second run.
    const double in = RmsTail(input, tail);
    const double out = RmsTail(Process(*plug, input), tail);
    // The ratio is in dB: an output RMS one hundredth of the input's gives -40, so the notch must
    // do better than that.
    EXPECT_LT(20.0 * std::log10(out / in), -40.0) << hum;
    // An octave and a half above the notches the signal passes.
    auto clean = NewPlug();
    ASSERT_TRUE(clean->LoadHostPreset(preset));
    const auto high = Sine(1000.0, frames);
    // Must be within 0.5 dB of unity gain at 1 kHz.
    EXPECT_NEAR(20.0 * std::log10(RmsTail(Process(*clean, high), tail) / RmsTail(high, tail)), 0.0, 0.5);
  }
}

TEST(StateContainer, RestoredStateProcessesAudioIdentically)
{
  auto source = NewPlug();
  ASSERT_TRUE(source->LoadHostPreset(3)); // Master:Telephone
  source->GetParam(kOutputGain)->Set(-2.5);
  source->OnParamReset(kPresetRecall);
  IByteChunk chunk;
  ASSERT_TRUE(source->SerializeState(chunk));
  auto target = NewPlug();
  // The return value is the read position after the state, so equality means the whole chunk was
  // consumed.
  ASSERT_EQ(target->UnserializeState(chunk, 0), chunk.Size());

  std::vector<float> noise(20000);
  uint32_t seed = 1;
  for (float& v : noise)
  {
    // Linear congruential step. The top 24 bits scaled by 2^-24 give values in [-0.5, 0.5), the
    // same on every run.
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  // Exact vector equality: the restored instance must produce bit-identical output, not merely
  // close output.
  EXPECT_EQ(Process(*source, noise), Process(*target, noise));
}

TEST(PresetStore, APresetTheHostLoadsClearsTheUndoHistory)
{
  auto plug = NewPlug();
  const int gainIdx = BandParamIdx(0, kFilter_Gain);
  plug->GetParam(gainIdx)->Set(7.0);
  plug->AddUndoStep(gainIdx);
  ASSERT_TRUE(plug->CanUndo());
  // Loading a host preset drops the undo step recorded just before it.
  ASSERT_TRUE(plug->LoadHostPreset(3));
  const double presetGain = plug->GetParam(gainIdx)->Value();
  EXPECT_FALSE(plug->CanUndo());
  // Undo has nothing from before the preset to bring back.
  plug->Undo();
  EXPECT_EQ(plug->GetParam(gainIdx)->Value(), presetGain);
  // A preset that does not exist changes nothing, the history included.
  plug->GetParam(gainIdx)->Set(presetGain + 1.0);
  plug->AddUndoStep(gainIdx);
  // A failed load keeps the history, so the step just added can still be undone.
  EXPECT_FALSE(plug->LoadHostPreset(99));
  EXPECT_TRUE(plug->CanUndo());
}
