#pragma once
// What the system says about this process's children, for tests of code that starts programs and must collect
// them (a finished child that nobody collects stays a zombie).

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

namespace tests
{
// Children that have not finished yet: true while one runs. A finished child is only looked at, never collected
// (WNOWAIT), so that collecting is left to the code under test.
inline bool AChildIsRunning()
{
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Calls collect until the process has no child left, finished or not: every child ended and was collected. False
// when one is still there after about five seconds.
inline bool NoChildLeftAfter(const std::function<void()>& collect)
{
  for (int i = 0; i < 500; ++i)
  {
    collect();
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
} // namespace tests
