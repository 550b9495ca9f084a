#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/iplug/IPluginBase.h"
#include "platform/iplug/Timer.h"

// The plug-in as the host sees it: parameter changes between host, plug-in and editor, and the idle timer.
class IPlugAPIBase : public IPluginBase
{
public:
  IPlugAPIBase(const Config& config, const InstanceInfo& info);
  ~IPlugAPIBase() override;

  // Sets the parameter from a normalised value and informs the host; OnParamChange(paramIdx, kUI, -1) follows
  // only when callOnParamChange is true. Value and OnParamChange change in one hold of GetParamsLock(). UI thread.
  void SetParameterValue(int paramIdx, double normalizedValue, bool callOnParamChange = true);
  // The path of every editor control bound to a parameter: SetParameterValue, the value set once more (so that the
  // previous value equals the new one), then OnParamChangeUI(paramIdx, kUI). UI thread.
  void SendParameterValueFromUI(int paramIdx, double normalizedValue, bool callOnParamChange = true) override;
  // Reports a value the plug-in set. Outside a gesture of the user's on that parameter (a menu command, undo, a
  // value derived from another edit) the report is a gesture of its own, begin, edit, end: hosts record automation
  // only inside one. Inside a restore (ScopedRestore) nothing is reported. The host's echo of the report is passed
  // over (see SetParameterValueFromHost). UI thread.
  void InformHostOfParamChange(int paramIdx, double normalizedValue);
  // A control's gesture on the parameter begins or ends. UI thread.
  void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
  void EndInformHostOfParamChangeFromUI(int paramIdx) override;
  // Through the format's wrapper, which knows whether the host has such a menu. UI thread.
  bool PopupHostContextMenuForParam(int paramIdx, float x, float y) override;

  // Automation from the host: sets the value and calls OnParamChange(paramIdx, kHost, sampleOffset) in one hold of
  // GetParamsLock(), then sends the change to the editor side (SendParamChangeToUI: at once on the UI thread,
  // otherwise marked without a lock or an allocation and shown at the next timer tick). It waits for the lock: for
  // the threads that may (ThreadRole.h); a host's call goes through the wrapper (IPlugWrapperBase::HostSetParameter),
  // which knows which thread may wait.
  // Hosts set a parameter the plug-in reported back to it, once or more, at once or later, from any thread and at
  // their own precision (Ardour: inside the report, from its process queue and from its GUI thread, as floats). Such
  // an echo of the last report (the value reported within kHostEchoTolerance, the parameter still at the value it
  // had then) changes nothing: it is no new change, so it neither rounds the value nor becomes its previous value,
  // which the undo history reads. Any other value from the host is applied.
  void SetParameterValueFromHost(int paramIdx, double normalizedValue, int sampleOffset = -1);
  // The same without waiting: false, with nothing changed, when another thread holds GetParamsLock(). For the threads
  // that never wait for a lock another thread may hold for long (a state load); real-time safe as OnParamChange is.
  bool TrySetParameterValueFromHost(int paramIdx, double normalizedValue, int sampleOffset = -1);
  // A host's value for a thread that may not wait, when TrySetParameterValueFromHost found the lock held: kept
  // (IParam::Keep) until the lock's next holder applies it. Any thread, real-time safe.
  void KeepParameterValueFromHost(int paramIdx, double normalizedValue) noexcept;
  // Under GetParamsLock(): every kept value becomes its parameter's value, as SetParameterValueFromHost would make it
  // (OnParamChange with the source kHost, then SendParamChangeToUI). The audio thread calls it at a block's start when
  // it has the lock, the idle tick at every tick. Real-time safe as OnParamChange is.
  void ApplyKeptParameterValues() noexcept;

  // Called by the idle timer after the framework's queues are drained. UI thread (the host's, or the framework's
  // idle thread while no editor is open; never two at once): the tick marks its thread as the UI thread.
  virtual void OnIdle() {}
  // The host's UI loop calls this about every 20 ms: it fires the timer on the calling thread, which becomes the UI
  // thread, once a tick the framework's idle thread may be running has ended. Host UI thread.
  void OnHostIdle();
  // As OnHostIdle, but only when no other thread runs the idle work at this moment (then that thread's tick stands
  // for this one); false when the timer did not fire. For the tick a host call runs on its way out. Host UI thread.
  bool TryHostIdle();
  // The framework's idle thread: fires the timer when the host has fired it for none of the last kHostIdleSilenceMs,
  // no editor is open and no other thread runs the idle work; false when it did not fire. Never waits.
  bool OnFrameworkIdle();
  Timer& GetTimer() { return mTimer; }

  // How far a host's echo of a reported normalised value may lie from it: the resolution of a float near 1, as hosts
  // that keep normalised values as floats (VST2's interface, Ardour's VST3 host) give them back.
  static constexpr double kHostEchoTolerance = 1.0 / (1 << 23);

private:
  // The last report of a parameter to the host: the normalised value (NaN before the first) and the parameter's
  // value at the time.
  struct HostReport
  {
    double normalized;
    double value;
  };
  // Under GetParamsLock(): whether a value from the host is the echo of paramIdx's last report.
  bool IsHostEchoOfReport(int paramIdx, double normalizedValue) const;
  void OnTimer();
  void NoteHostIdle();
  // The open-gesture count of a parameter; null outside the parameters.
  std::atomic<int>* OpenGestureCount(int paramIdx);

  Timer mTimer;
  // When the host last fired the timer, in steady-clock milliseconds; far in the past until it does.
  std::atomic<int64_t> mLastHostIdleMs{std::numeric_limits<int64_t>::min() / 2};
  // Set when a value is kept, cleared by the holder that applies them.
  std::atomic<bool> mAnyKept{false};
  // Open gestures per parameter, sized at construction. Changed on the UI thread; atomic because a host change on
  // another thread may derive an edit that reads them.
  std::unique_ptr<std::atomic<int>[]> mOpenGestures;
  int mNumOpenGestures = 0;
  // Per parameter, sized at construction. Under GetParamsLock().
  std::vector<HostReport> mLastReports;
};
