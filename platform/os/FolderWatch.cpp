#include "platform/os/FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace os
{
// The one inotify instance of the process and the watches that share it. Watches of one folder share its watch
// descriptor (the system gives the same one for the same folder); it is removed when the last of them stops.
struct FolderWatchHub
{
  static constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY |
                                    IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

  // Destroyed with the module's statics, so that a module a host unloads leaves nothing behind; watches belong to
  // plug-in instances, which a host destroys before it unloads the module.
  static FolderWatchHub& Get()
  {
    static FolderWatchHub hub;
    return hub;
  }

  ~FolderWatchHub()
  {
    if (fd >= 0)
      close(fd);
  }

  // Reads every queued event and hands each to the watches it concerns. With mutex held.
  void Drain()
  {
    if (fd < 0) return;
    alignas(inotify_event) char buffer[16384];
    for (;;)
    {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;)
      {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        Dispatch(*event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  void Dispatch(const inotify_event& event)
  {
    if (event.mask & IN_Q_OVERFLOW)
    {
      for (FolderWatch* w : watches)
        w->mEverything = true;
      return;
    }
    const bool ended = (event.mask & IN_IGNORED) != 0;
    const bool selfGone = (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
    bool any = false;
    for (FolderWatch* w : watches)
    {
      if (w->mWatch != event.wd) continue;
      any = true;
      if (ended || selfGone)
        w->mEverything = true;
      else if (event.len > 0 && event.name[0] != '\0' && !missingNames.load(std::memory_order_relaxed))
        w->mNames.emplace_back(event.name);
    }
    // A folder moved away is still watched where it went; the path now names another folder, or none.
    if (any && (ended || selfGone))
    {
      if (!ended) inotify_rm_watch(fd, event.wd);
      Unregister(event.wd);
    }
  }

  void Unregister(int wd)
  {
    for (FolderWatch* w : watches)
      if (w->mWatch == wd) w->mWatch = -1;
    watches.erase(std::remove_if(watches.begin(), watches.end(), [](FolderWatch* w) { return w->mWatch < 0; }),
                  watches.end());
    CloseWhenUnused();
  }

  void CloseWhenUnused()
  {
    if (watches.empty() && fd >= 0)
    {
      close(fd);
      fd = -1;
    }
  }

  std::mutex mutex;
  int fd = -1;
  std::vector<FolderWatch*> watches;
  static inline std::atomic<bool> missingNames{false};
};

FolderWatch::~FolderWatch()
{
  Stop();
}

bool FolderWatch::Start(const std::string& folder)
{
  Stop();
  FolderWatchHub& hub = FolderWatchHub::Get();
  std::lock_guard<std::mutex> lock(hub.mutex);
  if (hub.fd < 0) hub.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (hub.fd < 0) return false;
  // Events already queued belong to the watches that were there before this one.
  hub.Drain();
  const int wd = inotify_add_watch(hub.fd, folder.c_str(), FolderWatchHub::kMask);
  if (wd < 0)
  {
    hub.CloseWhenUnused();
    return false;
  }
  mWatch = wd;
  mEverything = false;
  mNames.clear();
  hub.watches.push_back(this);
  return true;
}

void FolderWatch::Stop()
{
  FolderWatchHub& hub = FolderWatchHub::Get();
  std::lock_guard<std::mutex> lock(hub.mutex);
  if (mWatch >= 0)
  {
    hub.watches.erase(std::remove(hub.watches.begin(), hub.watches.end(), this), hub.watches.end());
    const bool shared = std::any_of(hub.watches.begin(), hub.watches.end(),
                                    [this](const FolderWatch* w) { return w->mWatch == mWatch; });
    if (!shared) inotify_rm_watch(hub.fd, mWatch);
    mWatch = -1;
    hub.CloseWhenUnused();
  }
  mEverything = false;
  mNames.clear();
}

bool FolderWatch::IsWatching() const
{
  std::lock_guard<std::mutex> lock(FolderWatchHub::Get().mutex);
  return mWatch >= 0;
}

void FolderWatch::SetMissingNamesForTesting(bool missing)
{
  FolderWatchHub::missingNames.store(missing, std::memory_order_relaxed);
}

FolderWatch::Changes FolderWatch::TakeChanges()
{
  FolderWatchHub& hub = FolderWatchHub::Get();
  std::lock_guard<std::mutex> lock(hub.mutex);
  hub.Drain();
  Changes changes;
  changes.everything = mEverything;
  std::sort(mNames.begin(), mNames.end());
  mNames.erase(std::unique(mNames.begin(), mNames.end()), mNames.end());
  changes.names.swap(mNames);
  mEverything = false;
  return changes;
}
} // namespace os
