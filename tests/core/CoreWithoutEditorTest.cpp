// The plug-in core on its own: this program links the core library and what it needs (services, dsp and the
// platform layer), never the editor or the display. An instance is made as a module makes it, has no editor to
// open, and plays a band as set: a sine at the centre of a peak band comes out with the band's gain.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "plugin/EditorLink.h"
#include "plugin/Korlin4.h"

TEST(CoreWithoutEditor, MakesAnInstanceWithoutAnEditorThatPlaysItsBands)
{
  EXPECT_EQ(KorlinEditorLink(), nullptr);
  std::unique_ptr<Korlin4> plug(dynamic_cast<Korlin4*>(MakePlugInstance(InstanceInfo{kAPIVST3, nullptr})));
  ASSERT_TRUE(plug);
  EXPECT_FALSE(plug->HasUI());
  EXPECT_EQ(plug->OpenUI(), nullptr);

  constexpr double kRateHz = 48000.0, kFreqHz = 1000.0, kGainDb = 6.0;
  constexpr int kBlock = 4800; // a whole number of cycles
  ASSERT_TRUE(plug->HostSetup(kRateHz, kBlock, 2, 2));
  // The band as a host sets it: with the block's first frame.
  auto norm = [&](int field, double value) { return plug->GetParam(BandParamIdx(0, field))->ToNormalized(value); };
  const HostParamChange changes[] = {{BandParamIdx(0, kFilter_Type), 0, norm(kFilter_Type, kBandPeakA)},
                                     {BandParamIdx(0, kFilter_Freq), 0, norm(kFilter_Freq, kFreqHz)},
                                     {BandParamIdx(0, kFilter_Gain), 0, norm(kFilter_Gain, kGainDb)},
                                     {BandParamIdx(0, kFilter_Q), 0, norm(kFilter_Q, 1.0)},
                                     {BandParamIdx(0, kFilter_Active), 0, norm(kFilter_Active, 1)}};

  std::vector<double> in(kBlock), outL(kBlock), outR(kBlock);
  for (int i = 0; i < kBlock; ++i)
    in[static_cast<size_t>(i)] = 0.25 * std::sin(2.0 * M_PI * kFreqHz * i / kRateHz);
  const double* inputs[2] = {in.data(), in.data()};
  double* outputs[2] = {outL.data(), outR.data()};
  // The first blocks let the band's fade-in and its filter settle; the last one is measured.
  for (int b = 0; b < 10; ++b)
    plug->HostProcessDouble(inputs, 2, outputs, 2, kBlock, b == 0 ? changes : nullptr, b == 0 ? 5 : 0);

  // Amplitude of the 1 kHz component over whole cycles, against the input's.
  for (const std::vector<double>* out : {&outL, &outR})
  {
    double s = 0.0, c = 0.0;
    for (int i = 0; i < kBlock; ++i)
    {
      s += (*out)[static_cast<size_t>(i)] * std::sin(2.0 * M_PI * kFreqHz * i / kRateHz);
      c += (*out)[static_cast<size_t>(i)] * std::cos(2.0 * M_PI * kFreqHz * i / kRateHz);
    }
    const double amplitude = 2.0 * std::hypot(s, c) / kBlock;
    EXPECT_NEAR(20.0 * std::log10(amplitude / 0.25), kGainDb, 0.01);
  }
}
