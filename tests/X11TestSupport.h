#pragma once
// Driving an X11 editor window as a person would, for tests on a private X server (PrivateXServer.h): xdotool
// started with an argument list while the window keeps answering, and a loop that runs the window until something
// has happened.

#include "platform/igraphics/IGraphicsX11.h"

#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

extern char** environ;

// Runs the window until done() holds or about three seconds pass; returns done().
inline bool PumpUntil(IGraphicsX11& window, const std::function<bool()>& done)
{
  for (int i = 0; i < 150 && !done(); ++i)
    window.RunLoop(nullptr, 20, nullptr, 0.02);
  return done();
}

// Runs xdotool with args and waits for it, the windows handling their events meanwhile (xdotool waits for some of
// them to be taken: several editors of one host all answer), then settleRounds rounds more of each. False when
// xdotool could not be started or failed.
inline bool XDoAll(const std::vector<IGraphicsX11*>& windows, std::vector<std::string> args, int settleRounds = 0,
                   double roundSeconds = 0.01)
{
  args.insert(args.begin(), "xdotool");
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  auto round = [&]
  {
    for (IGraphicsX11* window : windows)
      window->RunLoop(nullptr, 20, nullptr, roundSeconds);
  };
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0)
    round();
  for (int i = 0; i < settleRounds; ++i)
    round();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// XDoAll for one window.
inline bool XDo(IGraphicsX11& window, std::vector<std::string> args)
{
  return XDoAll({&window}, std::move(args));
}
