#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

// What the framework's idle thread ticks: a plug-in instance as its module holds it.
class IIdleClient
{
public:
  // The idle thread, about every kIdleTimerMs: runs the instance's idle tick unless its host has run one lately or
  // the UI thread is busy with it (the call never waits for the host's UI thread).
  virtual void FrameworkIdleTick() noexcept = 0;

protected:
  ~IIdleClient() = default;
};

// The framework's own idle thread, one per module, for hosts that drive no idle timer (a headless host, an editor
// never opened): without it the plug-in's idle work, the latency report among it, would wait for a host call that
// may never come. The thread starts with the first attached instance and is stopped and joined when the last one is
// detached, so none is left running when the module is unloaded.
class IdleDriver
{
public:
  // The module's driver.
  static IdleDriver& Get();

  IdleDriver() = default;
  ~IdleDriver();
  IdleDriver(const IdleDriver&) = delete;
  IdleDriver& operator=(const IdleDriver&) = delete;

  // Ticks the client from now on (once, however often it is attached); starts the thread if none runs. A client
  // whose thread cannot be started is simply not ticked. Any thread but the idle thread; not real-time safe.
  void Attach(IIdleClient& client);
  // Ticks the client no more: returns once no tick of it runs, and joins the thread when no client is left. Call
  // it before the client starts to go away. Any thread but the idle thread; not real-time safe.
  void Detach(IIdleClient& client);
  // Whether the idle thread runs. Any thread.
  bool Running() const;

private:
  void Run(std::stop_token stop);

  mutable std::mutex mMutex;
  std::condition_variable_any mChanged;
  std::vector<IIdleClient*> mClients;
  IIdleClient* mTicking = nullptr; // the client being ticked, with mMutex let go
  std::jthread mThread;
};
