#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "platform/iplug/IPlugAPIBase.h"
#include "services/UndoRedo.h"

namespace
{
enum
{
  kGain = 0, // double, linear
  kFreq,     // double, exponential
  kType,     // enumeration
  kActive,   // bool
  kNumTestParams
};

struct HostRecorder : IPlugHostInterface
{
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override { informed.push_back(paramIdx); }
  void BeginInformHostOfParamChange(int) override {}
  void EndInformHostOfParamChange(int) override {}
  void InformHostOfAllParamChanges() override {}
  void InformHostOfLatency(int) override {}
  std::vector<int> informed;
};

Config UndoConfig()
{
  Config config;
  config.nParams = kNumTestParams;
  return config;
}

// A plug-in with two real and two stepped parameters whose editor changes record undo steps, as the plug-in's
// parameter handler does.
class UndoPlug : public IPlugAPIBase, public CMUndoRedo
{
public:
  explicit UndoPlug(HostRecorder* host) : IPlugAPIBase(UndoConfig(), InstanceInfo{kAPIVST3, host})
  {
    GetParam(kGain)->InitDouble("Gain", 0.0, -30.0, 30.0, 0.01, "dB");
    GetParam(kFreq)->InitFrequency("Freq", 1000.0, 10.0, 30000.0, 0.001);
    GetParam(kType)->InitEnum("Type", 0, 16);
    GetParam(kActive)->InitBool("Active", false);
    SetUndoOwner(this);
    SetMaxUndoSteps(kMaxUndoSteps);
  }

  void OnParamChange(int paramIdx, EParamSource source, int) override
  {
    ++paramChanges;
    if (source == kUI) AddUndoStep(paramIdx);
  }
  void OnUIGestureEnd() override { OnUndoGestureEnd(); }

  // A control's edit, as the editor sends it.
  void Edit(int paramIdx, double value) { SendParameterValueFromUI(paramIdx, GetParam(paramIdx)->ToNormalized(value)); }
  // Both parameters set without OnParamChange, then one step, as the band drag does.
  void EditPair(int a, double va, int b, double vb)
  {
    SetParameterValue(a, GetParam(a)->ToNormalized(va), false);
    SetParameterValue(b, GetParam(b)->ToNormalized(vb), false);
    AddUndoStep(a, b);
  }
  std::array<double, kNumTestParams> Values() const
  {
    std::array<double, kNumTestParams> v{};
    for (int i = 0; i < kNumTestParams; ++i)
      v[static_cast<size_t>(i)] = GetParam(i)->Value();
    return v;
  }

  int paramChanges = 0;
};

using Snapshot = std::array<double, kNumTestParams>;

// The reference: the full parameter values after every step, and the parameters each step holds.
struct UndoModel
{
  std::vector<Snapshot> states; // states[0] is the state before the oldest step
  std::vector<std::set<int>> stepParams;
  int pos = 0;
  bool gestureEnded = false;
  int maxSteps = CMUndoRedo::kMaxUndoSteps;

  void Reset(const Snapshot& now)
  {
    states = {now};
    stepParams.clear();
    pos = 0;
  }
  int Count() const { return static_cast<int>(stepParams.size()); }

  void Edited(const Snapshot& before, const Snapshot& after)
  {
    std::set<int> changed;
    for (int i = 0; i < kNumTestParams; ++i)
      if (before[static_cast<size_t>(i)] != after[static_cast<size_t>(i)]) changed.insert(i);
    if (changed.empty()) return;
    states.resize(static_cast<size_t>(pos) + 1);
    stepParams.resize(static_cast<size_t>(pos));
    const bool realOnly = std::all_of(changed.begin(), changed.end(), [](int p) { return p == kGain || p == kFreq; });
    const bool merge =
        Count() > 0 && !gestureEnded && realOnly &&
        std::includes(stepParams.back().begin(), stepParams.back().end(), changed.begin(), changed.end());
    // A one-parameter step takes in the second parameter of a diagonal drag whose first report moved only one.
    const bool grows = Count() > 0 && !gestureEnded && realOnly && stepParams.back().size() == 1 &&
                       changed.size() == 2 && changed.count(*stepParams.back().begin()) == 1;
    gestureEnded = false;
    if (merge || grows)
    {
      states.back() = after;
      stepParams.back().insert(changed.begin(), changed.end());
    }
    else
    {
      if (Count() >= maxSteps)
      {
        states.erase(states.begin());
        stepParams.erase(stepParams.begin());
      }
      states.push_back(after);
      stepParams.push_back(changed);
    }
    pos = Count();
  }

  // A step for a parameter an edit left as it was: it counts and merges as a step but holds no change.
  void Unchanged(int p, const Snapshot& now)
  {
    states.resize(static_cast<size_t>(pos) + 1);
    stepParams.resize(static_cast<size_t>(pos));
    const bool merge = Count() > 0 && !gestureEnded && (p == kGain || p == kFreq) && stepParams.back().count(p) == 1;
    gestureEnded = false;
    if (!merge)
    {
      if (Count() >= maxSteps)
      {
        states.erase(states.begin());
        stepParams.erase(stepParams.begin());
      }
      states.push_back(now);
      stepParams.push_back({p});
    }
    pos = Count();
  }
};

class UndoRedo : public ::testing::Test
{
protected:
  HostRecorder host;
  UndoPlug plug{&host};
};
} // namespace

TEST_F(UndoRedo, RandomEditsGesturesUndoAndRedoMatchSnapshots)
{
  std::mt19937 rng(20241213);
  const double gains[] = {-6.0, -1.5, 0.0, 2.25, 12.0};
  const double freqs[] = {20.0, 100.0, 1000.0, 1234.567, 16000.0};
  for (int maxSteps : {CMUndoRedo::kMaxUndoSteps, 5})
  {
    SCOPED_TRACE(maxSteps);
    plug.SetMaxUndoSteps(maxSteps);
    plug.ClearUndoHistory();
    UndoModel model;
    model.maxSteps = maxSteps;
    model.Reset(plug.Values());
    for (int op = 0; op < 4000; ++op)
    {
      const int kind = std::uniform_int_distribution<int>(0, 10)(rng);
      const Snapshot before = plug.Values();
      auto pick = [&](const auto& values) { return values[std::uniform_int_distribution<size_t>(0, 4)(rng)]; };
      if (kind <= 3)
      {
        const int p = std::uniform_int_distribution<int>(0, kNumTestParams - 1)(rng);
        const double v = p == kGain   ? pick(gains)
                         : p == kFreq ? pick(freqs)
                         : p == kType ? std::uniform_int_distribution<int>(0, 3)(rng)
                                      : std::uniform_int_distribution<int>(0, 1)(rng);
        plug.Edit(p, v);
        model.Edited(before, plug.Values());
      }
      else if (kind == 4)
      {
        plug.EditPair(kGain, pick(gains), kFreq, pick(freqs));
        model.Edited(before, plug.Values());
      }
      else if (kind == 5)
      {
        plug.OnUIGestureEnd();
        model.gestureEnded = true;
      }
      else if (kind <= 7)
      {
        plug.Undo();
        if (model.pos > 0) --model.pos;
      }
      else if (kind == 8)
      {
        plug.Redo();
        if (model.pos < model.Count()) ++model.pos;
      }
      else if (kind == 10)
      {
        const int p = std::uniform_int_distribution<int>(0, kNumTestParams - 1)(rng);
        plug.AddUnchangedUndoStep(p);
        model.Unchanged(p, plug.Values());
      }
      else if (std::uniform_int_distribution<int>(0, 20)(rng) == 0)
      {
        plug.Undo(true);
        if (model.Count() > 0) model.Reset(plug.Values());
      }
      ASSERT_EQ(plug.StepCount(), model.Count()) << "op " << op;
      ASSERT_EQ(plug.GetUndoPosition(), model.pos) << "op " << op;
      ASSERT_EQ(plug.Values(), model.states[static_cast<size_t>(model.pos)]) << "op " << op;
      ASSERT_EQ(plug.CanUndo(), model.pos > 0);
      ASSERT_EQ(plug.CanRedo(), model.pos < model.Count());
    }
  }
}

TEST_F(UndoRedo, OneDragIsOneStepWithTheValueFromItsStart)
{
  plug.Edit(kGain, 1.0);
  plug.OnUIGestureEnd();
  for (double g = 1.5; g <= 6.0; g += 0.5)
    plug.Edit(kGain, g);
  plug.OnUIGestureEnd();
  EXPECT_EQ(plug.StepCount(), 2);
  plug.Undo();
  EXPECT_NEAR(plug.GetParam(kGain)->Value(), 1.0, 1e-12); // as set through the normalised value
  // The same knob dragged again after the mouse was released is a new step.
  plug.Edit(kGain, 2.0);
  plug.Edit(kGain, 3.0);
  EXPECT_EQ(plug.StepCount(), 2);
  plug.OnUIGestureEnd();
  plug.Edit(kGain, 4.0);
  EXPECT_EQ(plug.StepCount(), 3);
}

TEST_F(UndoRedo, SteppedParametersNeverMergeAndUnchangedValuesRecordNothing)
{
  plug.Edit(kType, 2);
  plug.Edit(kType, 3);
  EXPECT_EQ(plug.StepCount(), 2);
  plug.OnUIGestureEnd();
  plug.Edit(kType, 3); // a click that changed nothing
  plug.Edit(kActive, 0);
  EXPECT_EQ(plug.StepCount(), 2);
  plug.AddUndoStep(-1, -1);
  plug.AddUndoStep(kNumTestParams + 3);
  EXPECT_EQ(plug.StepCount(), 2);
}

TEST_F(UndoRedo, AStepForAnUnchangedParameterCountsButUndoesToItsValue)
{
  // A command sets the type (its previous value is still the old one), then one sets the type it already has.
  plug.SetParameterValue(kType, plug.GetParam(kType)->ToNormalized(2), false);
  plug.AddUndoStep(kType);
  plug.OnUIGestureEnd();
  plug.AddUnchangedUndoStep(kType);
  plug.AddUnchangedUndoStep(-1);
  plug.AddUnchangedUndoStep(kNumTestParams);
  ASSERT_EQ(plug.StepCount(), 2);
  plug.Undo();
  EXPECT_EQ(plug.GetParam(kType)->Value(), 2.0);
  plug.Undo();
  EXPECT_EQ(plug.GetParam(kType)->Value(), 0.0);
  plug.Redo();
  plug.Redo();
  EXPECT_EQ(plug.GetParam(kType)->Value(), 2.0);
  EXPECT_FALSE(plug.CanRedo());
}

TEST_F(UndoRedo, AnEditAfterTwoUndosDiscardsTheRedoSteps)
{
  for (int t = 1; t <= 4; ++t)
    plug.Edit(kType, t);
  plug.Undo();
  plug.Undo();
  EXPECT_TRUE(plug.CanRedo());
  plug.Edit(kType, 9);
  EXPECT_EQ(plug.StepCount(), 3);
  EXPECT_FALSE(plug.CanRedo());
  plug.Undo();
  EXPECT_EQ(plug.GetParam(kType)->Value(), 2.0);
}

TEST_F(UndoRedo, AFullHistoryKeeps255StepsAndNeverRevivesAnUndoneStep)
{
  for (int i = 1; i <= 256; ++i)
  {
    plug.Edit(kType, i % 2 ? 5 : 6);
  }
  EXPECT_EQ(plug.StepCount(), 255);
  // Full, one step undone: the next edit drops that step before the oldest, so undoing everything never applies a
  // value from it.
  plug.Undo();
  EXPECT_EQ(plug.GetParam(kType)->Value(), 5.0);
  plug.Edit(kType, 7);
  EXPECT_EQ(plug.StepCount(), 255);
  plug.Undo();
  EXPECT_EQ(plug.GetParam(kType)->Value(), 5.0);
  // A merging edit while full drops nothing.
  plug.Edit(kGain, 1.0);
  const int count = plug.StepCount();
  plug.Edit(kGain, 2.0);
  EXPECT_EQ(plug.StepCount(), count);
}

TEST_F(UndoRedo, ATwoParameterStepUndoesAndRedoesBothAndStaysWholeInItsGesture)
{
  plug.EditPair(kGain, 3.0, kFreq, 200.0);
  plug.EditPair(kGain, 4.0, kFreq, 250.0);
  plug.EditPair(kGain, 5.0, kFreq, 250.0); // only the gain moved in this report
  plug.EditPair(kGain, 5.0, kFreq, 300.0);
  ASSERT_EQ(plug.StepCount(), 1);
  host.informed.clear();
  const int changesBefore = plug.paramChanges;
  plug.Undo();
  EXPECT_EQ(plug.GetParam(kGain)->Value(), 0.0);
  EXPECT_EQ(plug.GetParam(kFreq)->Value(), 1000.0);
  EXPECT_EQ(host.informed, (std::vector<int>{kGain, kFreq})); // A first
  EXPECT_EQ(plug.paramChanges - changesBefore, 2);
  EXPECT_EQ(plug.StepCount(), 1); // applying a step records none
  plug.Redo();
  EXPECT_DOUBLE_EQ(plug.GetParam(kGain)->Value(), 5.0);
  EXPECT_DOUBLE_EQ(plug.GetParam(kFreq)->Value(), 300.0);
}

TEST_F(UndoRedo, ADiagonalDragWhoseFirstReportMovesOneParameterIsOneStep)
{
  plug.EditPair(kGain, 0.0, kFreq, 200.0); // the first report moves only the frequency
  plug.EditPair(kGain, 2.0, kFreq, 300.0);
  plug.EditPair(kGain, 3.0, kFreq, 300.0);
  ASSERT_EQ(plug.StepCount(), 1);
  plug.Undo();
  EXPECT_EQ(plug.GetParam(kGain)->Value(), 0.0);
  EXPECT_EQ(plug.GetParam(kFreq)->Value(), 1000.0);
  plug.Redo();
  EXPECT_DOUBLE_EQ(plug.GetParam(kGain)->Value(), 3.0);
  EXPECT_DOUBLE_EQ(plug.GetParam(kFreq)->Value(), 300.0);

  // The next gesture is the next step, and a stepped parameter never joins one.
  plug.OnUIGestureEnd();
  plug.EditPair(kGain, 0.0, kFreq, 400.0);
  plug.EditPair(kType, 2.0, kFreq, 500.0);
  EXPECT_EQ(plug.StepCount(), 3);
}

TEST_F(UndoRedo, ShiftClickClearsAndClearingAnEmptyHistoryTouchesNothing)
{
  plug.SetParameterValue(kGain, plug.GetParam(kGain)->ToNormalized(7.0), false);
  plug.ClearUndoHistory(); // empty: the previous value is left alone
  EXPECT_EQ(plug.GetParam(kGain)->GetPrevValue(), 0.0);
  EXPECT_NE(plug.GetParam(kGain)->Value(), 0.0);
  plug.Edit(kType, 4);
  plug.Edit(kType, 5);
  plug.Undo();
  plug.Redo(true);
  EXPECT_FALSE(plug.CanUndo());
  EXPECT_FALSE(plug.CanRedo());
  EXPECT_EQ(plug.GetParam(kType)->Value(), 4.0);                                         // clearing applies nothing
  EXPECT_DOUBLE_EQ(plug.GetParam(kGain)->GetPrevValue(), plug.GetParam(kGain)->Value()); // the new baseline
  plug.Edit(kType, 6);
  plug.Undo(true);
  EXPECT_EQ(plug.StepCount(), 0);
}

TEST_F(UndoRedo, ThreadStateRestoreClearsTheHistoryBeforeItsNextUse)
{
  plug.Edit(kType, 3);
  std::thread restore([&] { plug.RequestUndoHistoryClear(); });
  restore.join();
  EXPECT_FALSE(plug.CanUndo());
  plug.Edit(kType, 4); // the edit after the restore is recorded on a fresh history
  EXPECT_EQ(plug.StepCount(), 1);
  plug.Undo();
  EXPECT_EQ(plug.GetParam(kType)->Value(), 3.0);

  // Requests racing with edits on the UI thread.
  std::atomic<bool> stop{false};
  std::thread host(
      [&]
      {
        while (!stop.load())
          plug.RequestUndoHistoryClear();
      });
  for (int i = 0; i < 2000; ++i)
  {
    plug.Edit(kType, i % 5);
    plug.Undo();
    plug.Redo();
    EXPECT_LE(plug.StepCount(), CMUndoRedo::kMaxUndoSteps);
  }
  stop = true;
  host.join();
}
