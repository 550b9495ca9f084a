#pragma once

#include <functional>

// The UI-thread timer of a plug-in instance. The host's UI loop drives it: it calls the module's idle entry about
// every Interval() milliseconds on its UI thread, which fires the timer. Where the host drives none (no editor
// open, a headless host), the framework's idle thread fires it instead (IdleDriver); the plug-in's wrapper sees to
// it that never two threads fire it at once.
class Timer
{
public:
  using Callback = std::function<void(Timer&)>;

  Timer(Callback callback, int intervalMs) : mCallback(std::move(callback)), mIntervalMs(intervalMs) {}
  int Interval() const { return mIntervalMs; }
  void Stop() { mStopped = true; }
  bool IsStopped() const { return mStopped; }
  // UI thread, or the framework's idle thread in its place.
  void Fire()
  {
    if (!mStopped && mCallback)
      mCallback(*this);
  }

private:
  Callback mCallback;
  int mIntervalMs;
  bool mStopped = false;
};
