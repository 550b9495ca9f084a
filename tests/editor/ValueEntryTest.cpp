// Values typed into the editor's boxes and knobs (a double-click opens the entry): the entry opens with what the
// control shows, reads the units it shows, and text that names no value changes nothing.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "editor/VectorControlsQZ.h"
#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"
#include "plugin/Korlin4.h"
#include "services/Parameters.h"

namespace
{
// The control of param a person types into: the smallest visible one bound to it (the spectrum binds some of
// the same parameters, hidden controls bind others).
IControl* EntryControlOf(IGraphics& ui, int param)
{
  IControl* found = nullptr;
  ui.ForControlWithParam(param,
                         [&](IControl& c)
                         {
                           const IRECT& r = c.GetRECT();
                           if (c.IsHidden() || r.Empty()) return;
                           if (!found || r.W() * r.H() < found->GetRECT().W() * found->GetRECT().H()) found = &c;
                         });
  return found;
}

TEST(ValueEntry, TypedValuesReadTheUnitsTheControlShows)
{
  const int freq = BandParamIdx(2, kFilter_Freq), gain = BandParamIdx(2, kFilter_Gain);
  const int active = BandParamIdx(2, kFilter_Active);
  // Each row types into the control of param; expected is the value afterwards (the start value when the text
  // names no value). Rows run in order on one editor.
  const struct
  {
    int param;
    const char* typed;
    double expected;
  } kCases[] = {
      {freq, "junk", 0.0}, // before anything: the band stays as it was, off
      {freq, "2k", 2000.0},    {freq, "5 kHz", 5000.0},  {freq, "440hz", 440.0},    {freq, "12 dB", 440.0},
      {gain, "-6 dB", -6.0},   {gain, "2k", -6.0},       {kOutputGain, "4.5", 4.5}, {kOutputGain, "-3dB", -3.0},
      {kFScale, "75 %", 75.0}, {kFScale, "75 Hz", 75.0},
  };
  std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{kAPIVST3, nullptr}));
  ASSERT_TRUE(plug);
  IGraphics* ui = plug->OpenUI();
  ASSERT_NE(ui, nullptr);
  IDialogScript script;
  ui->SetScript(&script);
  const double freqBefore = plug->GetParam(freq)->Value();
  ASSERT_EQ(plug->GetParam(active)->Value(), 0.0);
  for (const auto& k : kCases)
  {
    IControl* c = EntryControlOf(*ui, k.param);
    ASSERT_NE(c, nullptr) << k.typed;
    script.textEntries = {std::string(k.typed)};
    script.textEntryInitialTexts.clear();
    const IRECT r = c->GetRECT();
    ui->OnMouseOver(r.MW(), r.MH(), IMouseMod());
    ui->OnMouseDblClick(r.MW(), r.MH(), IMouseMod(true));
    ui->OnMouseUp(r.MW(), r.MH(), IMouseMod());
    ASSERT_EQ(script.textEntryInitialTexts.size(), 1u) << k.typed;
    const double expected = k.param == freq && k.expected == 0.0 ? freqBefore : k.expected;
    EXPECT_NEAR(plug->GetParam(k.param)->Value(), expected, 1e-9) << k.typed;
    if (k.param == freq && k.expected == 0.0)
    {
      EXPECT_EQ(plug->GetParam(active)->Value(), 0.0);
    }
  }
  // A value typed into a band's box switches the band on.
  EXPECT_EQ(plug->GetParam(active)->Value(), 1.0);

  // The frequency box's entry opens with the frequency as the box shows it.
  IControl* box = EntryControlOf(*ui, freq);
  ASSERT_NE(dynamic_cast<IVParameterControlHzQZ*>(box), nullptr);
  script.textEntries = {std::nullopt};
  script.textEntryInitialTexts.clear();
  ui->OnMouseDblClick(box->GetRECT().MW(), box->GetRECT().MH(), IMouseMod(true));
  ui->OnMouseUp(box->GetRECT().MW(), box->GetRECT().MH(), IMouseMod());
  ASSERT_EQ(script.textEntryInitialTexts.size(), 1u);
  EXPECT_EQ(script.textEntryInitialTexts[0], "440.00");
  plug->CloseUI();
}
} // namespace
