#pragma once
// An Xvfb server of the test's own, for tests that need a real X display. Name() is empty when none could be
// started (no Xvfb installed): such tests skip.

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A private X server on a display number the server picks itself (-displayfd), so that test runs in parallel
// never connect to each other's servers. It must not reset when a connection closes, or the window's connection
// could arrive during the reset.
class PrivateXServer
{
public:
  PrivateXServer()
  {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fdText = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",        "-displayfd", fdText.c_str(), "-screen",  "0",
                          "1024x768x24", "-nolisten",  "tcp",          "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawnp(&mPid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) mPid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The server writes its display number once it accepts connections; give a loaded machine ten seconds.
    std::string number;
    pollfd fd{fds[0], POLLIN, 0};
    while (mPid && poll(&fd, 1, 10000) > 0)
    {
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty())
      mDisplay = ":" + number;
    else
      Stop();
  }
  ~PrivateXServer() { Stop(); }
  void Stop()
  {
    if (mPid)
    {
      kill(mPid, SIGTERM);
      int status = 0;
      waitpid(mPid, &status, 0);
    }
    mPid = 0;
  }
  const std::string& Name() const { return mDisplay; }

private:
  pid_t mPid = 0;
  std::string mDisplay;
};
