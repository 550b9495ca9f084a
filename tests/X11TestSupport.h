#pragma once
// Driving an X11 editor window as a person would, for tests on a private X server (PrivateXServer.h): xdotool
// started with an argument list while the window keeps answering, and a loop that runs the window until something
// has happened.

#include "platform/igraphics/IGraphicsX11.h"

#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

// Runs the window until done() holds or about three seconds pass; returns done().
inline bool PumpUntil(IGraphicsX11& window, const std::function<bool()>& done)
{
  for (int i = 0; i < 150 && !done(); ++i)
    window.RunLoop(nullptr, 20, nullptr, 0.02);
  return done();
}

// Runs xdotool with args and waits for it, the window handling its events meanwhile (xdotool waits for some of
// them to be taken). False when xdotool could not be started or failed.
inline bool XDo(IGraphicsX11& window, std::vector<std::string> args)
{
  args.insert(args.begin(), "xdotool");
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0)
    window.RunLoop(nullptr, 20, nullptr, 0.01);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
