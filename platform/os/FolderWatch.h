#pragma once
// What changed in a folder since the last look, without listing it again (inotify).

#include <string>
#include <vector>

namespace os
{
// Watches one folder (not its subfolders) for files created, written, changed in their attributes, moved in or out
// and removed. What it cannot see: changes made elsewhere to a network or FUSE mount, changes to the file a symbolic
// link in the folder names (the link itself does not change), and a folder reached through a link that is then
// re-pointed (the watch stays on the folder it found). Every watch of the process shares one inotify instance: the
// system allows each user only a few (128 by default), and a session may hold a hundred plug-in instances. One thread
// at a time per watch (the thread that looks at the folder); watches of different threads may be used at once. Not
// real-time safe.
class FolderWatch
{
public:
  FolderWatch() = default;
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Starts watching folder, instead of the folder watched before. False when the system gives no watch (the folder
  // does not exist, or the limits are reached): the caller then has to look at the files itself.
  bool Start(const std::string& folder);
  void Stop();
  // False once the folder itself was removed or moved away (the watch ends then); Start again to follow the path.
  bool IsWatching() const;

  struct Changes
  {
    // Anything may have changed: events were lost (the queue overflowed), or the folder itself was removed or moved.
    bool everything = false;
    // The names in the folder that were touched, each once, in no particular order.
    std::vector<std::string> names;
    bool Any() const { return everything || !names.empty(); }
  };
  // What changed since Start or the last call. Events are queued by the system as the changes happen, so a change
  // made before this call returns is in its result.
  Changes TakeChanges();

  // Tests: while set, every watch of the process misses the names of changed files, as a watch misses changes made
  // on another machine to a network or FUSE mount (the system reports only those made through this one). The
  // folder's own removal and lost events are still told. Any thread.
  static void SetMissingNamesForTesting(bool missing);

private:
  friend struct FolderWatchHub;
  int mWatch = -1; // the watch descriptor, -1 when not watching
  bool mEverything = false;
  std::vector<std::string> mNames;
};
} // namespace os
