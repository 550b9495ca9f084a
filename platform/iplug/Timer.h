#pragma once

#include <functional>

// The UI-thread timer of a plug-in instance. The host's UI loop drives it: it calls the module's idle entry about
// every Interval() milliseconds on its UI thread, which fires the timer. Nothing runs on a thread of its own.
class Timer
{
public:
  using Callback = std::function<void(Timer&)>;

  Timer(Callback callback, int intervalMs) : mCallback(std::move(callback)), mIntervalMs(intervalMs) {}
  int Interval() const { return mIntervalMs; }
  void Stop() { mStopped = true; }
  bool IsStopped() const { return mStopped; }
  // UI thread.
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
