/*
 * Tests the plugin's undo history: edits sent as if from the editor become undo steps, and undo,
 * redo and clear arrive as parameter changes from the UI. A host state restore must empty the
 * history, and SetHost must record a host id and version. Each test builds its own instance
 * through MakePlug for the VST3 API with no host handle.
 */
#include <gtest/gtest.h>

#include <memory>

#include "plugin/Korlin4.h"

namespace
{
std::unique_ptr<Korlin4> MakeTestPlug()
{
  return std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{kAPIVST3, nullptr}));
}

// Converts a plain value to the normalized form that SendParameterValueFromUI takes, so the tests
// can give values in each parameter's own units.
void EditFromUI(Korlin4& plug, int paramIdx, double value)
{
  plug.SendParameterValueFromUI(paramIdx, plug.GetParam(paramIdx)->ToNormalized(value));
}
} // namespace

TEST(Korlin4Undo, EditorEditsAreUndoneThroughTheActionsAndExcludedOnesAreNot)
{
  auto plug = MakeTestPlug();
  ASSERT_TRUE(plug);
  const int gain = BandParamIdx(2, kFilter_Gain);
  const int solo = BandParamIdx(2, kFilter_Solo);
  const double before = plug->GetParam(gain)->Value();
  EditFromUI(*plug, gain, 6.0);
  EditFromUI(*plug, solo, 1.0);
  EditFromUI(*plug, kFScale, 150.0);
  // Three edits give one step: the gain edit is recorded, while the solo and kFScale edits are
  // expected to leave no step of their own.
  EXPECT_EQ(plug->StepCount(), 1);
  EXPECT_NEAR(plug->mBandGain[2], 6.0, 1e-9);
  plug->OnParamChange(kUndoAction, kUI, -1);
  EXPECT_EQ(plug->GetParam(gain)->Value(), before);
  EXPECT_EQ(plug->mBandGain[2], before); // the mirror follows through OnParamChange
  plug->OnParamChange(kRedoAction, kUI, -1);
  EXPECT_NEAR(plug->GetParam(gain)->Value(), 6.0, 1e-9);
  plug->OnParamChange(kClearUndoAction, kUI, -1);
  EXPECT_FALSE(plug->CanUndo());
}

TEST(Korlin4Undo, AHostStateRestoreClearsTheHistory)
{
  auto plug = MakeTestPlug();
  ASSERT_TRUE(plug);
  IByteChunk chunk;
  ASSERT_TRUE(plug->SerializeState(chunk));
  EditFromUI(*plug, BandParamIdx(0, kFilter_Freq), 250.0);
  ASSERT_TRUE(plug->CanUndo());
  ASSERT_GE(plug->UnserializeState(chunk, 0), 0);
  EXPECT_FALSE(plug->CanUndo());
}

TEST(Korlin4Undo, HostIdentifiedAtSetHost)
{
  auto plug = MakeTestPlug();
  ASSERT_TRUE(plug);
  EXPECT_EQ(plug->GetHost(), -1);
  plug->SetHost("Mixbus32C", 9);
  EXPECT_EQ(plug->GetHost(), 50);
  EXPECT_EQ(plug->GetHostVersion(), 9);
  plug->SetHost(nullptr, 0);
  EXPECT_EQ(plug->GetHost(), 0);
}
