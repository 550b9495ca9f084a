#include "platform/os/OpenURL.h"

#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace os
{
namespace
{
std::mutex gOpenerMutex;
std::string gOpener = "xdg-open";
std::vector<pid_t> gChildren;

// Collects the children that have finished, so that none stays a zombie for longer than the next call. No thread is
// left behind that could outlive the module.
void ReapFinishedChildren()
{
  for (size_t i = 0; i < gChildren.size();)
  {
    int status = 0;
    const pid_t done = waitpid(gChildren[i], &status, WNOHANG);
    if (done == gChildren[i] || done < 0)
      gChildren.erase(gChildren.begin() + static_cast<long>(i));
    else
      ++i;
  }
}
} // namespace

bool OpenURL(const char* url)
{
  if (!url || !*url)
    return false;
  std::lock_guard<std::mutex> lock(gOpenerMutex);
  ReapFinishedChildren();
  std::string program = gOpener;
  std::string arg(url);
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
    return false;
  gChildren.push_back(pid);
  return true;
}

void ReapFinishedOpeners()
{
  std::lock_guard<std::mutex> lock(gOpenerMutex);
  ReapFinishedChildren();
}

void SetURLOpenerForTesting(const std::string& program)
{
  std::lock_guard<std::mutex> lock(gOpenerMutex);
  gOpener = program.empty() ? std::string("xdg-open") : program;
}
} // namespace os
