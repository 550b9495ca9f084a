#pragma once
// The history of the parameter edits made in the editor, stepped back and forth by the undo and redo buttons.

#include <atomic>
#include <vector>

class IPlugAPIBase;

// A plain mix-in of the plug-in class. A step records one or two parameters with their values before and after an
// edit, in the parameters' own units. Continuous edits of the same real-valued parameters merge into one step until
// the end of a mouse gesture, so that one drag is one step.
// UI thread only: the editor's controls, the UI actions and the gesture hooks all run there.
class CMUndoRedo
{
public:
  static constexpr int kInitialMaxSteps = 10;
  // The plug-in keeps this many steps.
  static constexpr int kMaxUndoSteps = 255;

  CMUndoRedo() = default;
  CMUndoRedo(const CMUndoRedo&) = delete;
  CMUndoRedo& operator=(const CMUndoRedo&) = delete;

  // The plug-in whose parameters the steps change; set by its constructor before any step is added.
  void SetUndoOwner(IPlugAPIBase* owner) { mOwner = owner; }
  // At least 1; older steps are dropped when more would be held.
  void SetMaxUndoSteps(int maxSteps);

  // Records the edit that has just been made to paramA (and paramB). Pass -1 for a parameter the caller did not
  // change: a parameter whose value equals its previous value counts as unchanged, and an edit that changed nothing
  // records nothing. Does nothing while a step is being applied.
  void AddUndoStep(int paramA, int paramB = -1);
  // Records a step for an edit that left paramIdx as it was (a command that sets a value the parameter already
  // holds): the step's values before and after are both the current value, so undoing it changes nothing. It
  // counts, merges and discards redo steps as any step does. Does nothing while a step is being applied.
  void AddUnchangedUndoStep(int paramIdx);
  // Forgets every step and takes the current values as the baseline (each parameter's previous value becomes its
  // value). Does nothing when the history is empty.
  void ClearUndoHistory();
  // Sets one parameter to a value from the history: the parameter is set, the host informed, the editor's controls
  // get the value, and OnParamChange(paramIdx, kUI, -1) runs. Nothing happens for -1 or an equal value.
  void ApplyParamValue(int paramIdx, double value);

  // Asks for the history to be forgotten (without a new baseline) before the UI thread next touches it: the host
  // restored a state, so the recorded values no longer describe what is set. Any thread.
  void RequestUndoHistoryClear() { mClearRequested.store(true, std::memory_order_release); }

  // The end of a mouse gesture in the editor: the next edit starts a new step.
  void OnUndoGestureEnd() { mGestureEnded = true; }

  // Undo and redo of the step before / after the position; clearInstead (Shift held on the button) clears the
  // history instead.
  void Undo(bool clearInstead = false);
  void Redo(bool clearInstead = false);
  bool CanUndo() const { return !ClearPending() && StepCount() >= 1 && mPos >= 1; }
  bool CanRedo() const { return !ClearPending() && StepCount() > 0 && mPos != StepCount(); }

  int StepCount() const { return static_cast<int>(mParamA.size()); }
  // The number of steps currently applied.
  int GetUndoPosition() const { return mPos; }
  bool IsApplyingUndo() const { return mBusy; }

private:
  bool ClearPending() const { return mClearRequested.load(std::memory_order_acquire); }
  // Carries out a pending RequestUndoHistoryClear.
  void TakeClearRequest();
  void EmptyHistory();
  void RemoveStep(int step);
  void AppendStep(int paramA, double beforeA, double afterA, int paramB, double beforeB, double afterB);
  // The common part of the two ways to add a step; unchangedA: A's value before the edit is its current value.
  void RecordStep(int paramA, int paramB, bool unchangedA);
  bool IsDoubleParam(int paramIdx) const;
  // paramIdx when it names a parameter whose value differs from its previous value, else -1.
  int ChangedParam(int paramIdx) const;
  void ApplyStep(int step, bool after);

  IPlugAPIBase* mOwner = nullptr;
  int mPos = 0;
  std::vector<int> mParamA;
  std::vector<double> mBeforeA;
  std::vector<double> mAfterA;
  std::vector<int> mParamB;
  std::vector<double> mBeforeB;
  std::vector<double> mAfterB;
  int mMaxSteps = kInitialMaxSteps;
  bool mBusy = false;
  bool mGestureEnded = false;
  std::atomic<bool> mClearRequested{false};
};
