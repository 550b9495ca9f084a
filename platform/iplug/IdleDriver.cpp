#include "platform/iplug/IdleDriver.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/iplug/IPlugConstants.h"

IdleDriver& IdleDriver::Get()
{
  // Destroyed when the module is unloaded (or the process ends): by then every instance has detached, and the
  // destructor joins a thread that some leaked instance kept alive.
  static IdleDriver driver;
  return driver;
}

IdleDriver::~IdleDriver()
{
  std::jthread thread;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mClients.clear();
    thread = std::move(mThread);
  }
  thread.request_stop(); // the jthread joins as it goes
}

void IdleDriver::Attach(IIdleClient& client)
{
  std::lock_guard<std::mutex> lock(mMutex);
  if (std::find(mClients.begin(), mClients.end(), &client) != mClients.end()) return;
  try
  {
    mClients.push_back(&client);
    if (!mThread.joinable()) mThread = std::jthread([this](std::stop_token stop) { Run(stop); });
  }
  catch (const std::exception&)
  {
    // No memory or no thread: the host's own idle calls remain.
    std::erase(mClients, &client);
  }
}

void IdleDriver::Detach(IIdleClient& client)
{
  std::jthread finished;
  {
    std::unique_lock<std::mutex> lock(mMutex);
    std::erase(mClients, &client);
    // From inside a tick (a host that destroys an instance in a callback of it) there is nothing to wait for.
    if (std::this_thread::get_id() == mThread.get_id()) return;
    mChanged.wait(lock, [&] { return mTicking != &client; });
    if (mClients.empty() && mThread.joinable())
    {
      mThread.request_stop();
      finished = std::move(mThread);
    }
  }
  // Joined with the list unlocked: the thread takes the lock once more on its way out.
  mChanged.notify_all();
}

bool IdleDriver::Running() const
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mThread.joinable();
}

void IdleDriver::Run(std::stop_token stop)
{
  std::unique_lock<std::mutex> lock(mMutex);
  while (!stop.stop_requested())
  {
    // The list may change while a tick runs with the lock let go: each pass goes by index, and a client attached or
    // detached meanwhile is at worst ticked once more or once less in this pass.
    for (size_t i = 0; i < mClients.size() && !stop.stop_requested(); ++i)
    {
      IIdleClient* client = mClients[i];
      mTicking = client;
      lock.unlock();
      client->FrameworkIdleTick();
      lock.lock();
      mTicking = nullptr;
      mChanged.notify_all();
    }
    mChanged.wait_for(lock, stop, std::chrono::milliseconds(kIdleTimerMs), [] { return false; });
  }
}
