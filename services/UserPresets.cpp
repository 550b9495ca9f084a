#include "services/UserPresets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/iplug/IPluginBase.h"
#include "platform/iplug/IPreset.h"
#include "services/StateContainer.h"
#include "services/XMLPreset.h"

namespace
{
// How often the reading thread shows the menu what it has read so far.
constexpr auto kPublishInterval = std::chrono::milliseconds(100);

// The names the rescan takes: at least four characters, ".qvs" anywhere (case-sensitive).
bool NamedLikeAPreset(std::string_view name)
{
  return name.size() >= 4 && name.find(kPresetFileExtension) != std::string_view::npos;
}

int NamedLikeAPreset(const dirent* entry)
{
  return NamedLikeAPreset(entry->d_name);
}
} // namespace

UserPresetCache::UserPresetCache(bool watch) : mUseWatch(watch), mList(std::make_shared<UserPresetList>()) {}

UserPresetCache::~UserPresetCache()
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStop = true;
    mQueued.reset();
  }
  mWake.notify_all();
  if (mReader.joinable()) mReader.join();
}

std::vector<std::string> UserPresetCache::ChangedNames(const std::string& folder, const UserPresetList& previous,
                                                       const std::vector<std::string>& dirty)
{
  // Each known file's stamp, set to null once the listing has shown its name.
  std::unordered_map<std::string_view, const os::FileStamp*> known;
  known.reserve(previous.presets.size() + previous.refused.size());
  for (const auto* list : {&previous.presets, &previous.refused})
    for (const auto& file : *list)
      known.emplace(file->fileName, &file->stamp);

  std::vector<std::string> changed(dirty);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = fd >= 0 ? fdopendir(fd) : nullptr;
  if (fd >= 0 && !entries) close(fd);
  size_t seen = 0;
  while (const dirent* entry = entries ? readdir(entries) : nullptr)
  {
    if (!NamedLikeAPreset(entry->d_name)) continue;
    os::FileStamp stamp;
    // Through a link to the file it names now: a target renamed, removed or rewritten shows here.
    const bool regular = os::StampRegularFile(JoinPath(folder, entry->d_name).c_str(), stamp);
    const auto found = known.find(entry->d_name);
    if (found == known.end())
    {
      if (regular) changed.emplace_back(entry->d_name);
      continue;
    }
    ++seen;
    if (!regular || !(stamp == *found->second)) changed.emplace_back(entry->d_name);
    found->second = nullptr;
  }
  if (entries) closedir(entries);
  // Gone from the folder (all of them when the folder went).
  if (seen < known.size())
    for (const auto& [name, stamp] : known)
      if (stamp) changed.emplace_back(name);
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  return changed;
}

std::vector<UserPresetCache::Slot> UserPresetCache::Plan(const std::string& folder, const UserPresetList& previous,
                                                         const std::vector<std::string>& dirty)
{
  std::unordered_map<std::string, std::shared_ptr<const UserPresetFile>> known;
  known.reserve(previous.presets.size() + previous.refused.size());
  for (const auto* list : {&previous.presets, &previous.refused})
    for (const auto& file : *list)
      known.emplace(file->fileName, file);

  std::vector<Slot> slots;
  dirent** entries = nullptr;
  const int n = scandir(folder.c_str(), &entries, NamedLikeAPreset, alphasort);
  if (n < 0) return slots; // no folder, no presets
  slots.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
  {
    Slot slot;
    slot.fileName = entries[i]->d_name;
    std::free(entries[i]);
    // Taken before the file is read: a change after this is seen at the next look.
    if (!os::StampRegularFile(JoinPath(folder, slot.fileName.c_str()).c_str(), slot.stamp))
      continue; // a folder, FIFO or device named like a preset, or a file gone meanwhile
    if (const auto found = known.find(slot.fileName); found != known.end())
    {
      const bool changed =
          !(found->second->stamp == slot.stamp) || std::binary_search(dirty.begin(), dirty.end(), slot.fileName);
      (changed ? slot.old : slot.file) = found->second;
    }
    slots.push_back(std::move(slot));
  }
  std::free(entries);
  return slots;
}

void UserPresetCache::Read(const IPluginBase& plug, const std::string& folder, Slot& slot)
{
  auto file = std::make_shared<UserPresetFile>();
  file->fileName = slot.fileName;
  file->stamp = slot.stamp;
  std::string reason;
  if (!IXMLPreset::ReadPresetRecordValues(plug, JoinPath(folder, slot.fileName.c_str()).c_str(), false, file->values,
                                          file->presetName, &reason))
  {
    file->refusal = reason.empty() ? "it does not read" : reason;
    file->values.clear();
  }
  slot.file = std::move(file);
}

std::shared_ptr<const UserPresetList> UserPresetCache::Collect(const std::vector<Slot>& slots, uint64_t generation)
{
  auto list = std::make_shared<UserPresetList>();
  list->generation = generation;
  list->presets.reserve(slots.size());
  for (const Slot& slot : slots)
  {
    // A file being read again is shown as it was until it is read.
    const auto& file = slot.file ? slot.file : slot.old;
    list->pending += slot.file ? 0 : 1;
    if (file) (file->Readable() ? list->presets : list->refused).push_back(file);
  }
  return list;
}

std::shared_ptr<const UserPresetList> UserPresetCache::Patch(const IPluginBase& plug, const std::string& folder,
                                                             const UserPresetList& previous,
                                                             const std::vector<std::string>& names)
{
  auto list = std::make_shared<UserPresetList>(previous);
  // The order scandir with alphasort gives.
  auto before = [](const std::shared_ptr<const UserPresetFile>& file, const std::string& name)
  { return std::strcoll(file->fileName.c_str(), name.c_str()) < 0; };
  for (const std::string& name : names)
  {
    for (auto* files : {&list->presets, &list->refused})
      std::erase_if(*files, [&name](const auto& file) { return file->fileName == name; });
    Slot slot;
    slot.fileName = name;
    if (!os::StampRegularFile(JoinPath(folder, name.c_str()).c_str(), slot.stamp))
      continue; // gone, or not a regular file
    Read(plug, folder, slot);
    auto& files = slot.file->Readable() ? list->presets : list->refused;
    files.insert(std::lower_bound(files.begin(), files.end(), name, before), slot.file);
  }
  return list;
}

void UserPresetCache::Refresh(const IPluginBase& plug, const std::string& folder)
{
  if (folder != mFolder)
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Work for the folder before is dropped; the reading thread abandons its job at the next file.
    ++mGeneration;
    mQueued.reset();
    auto empty = std::make_shared<UserPresetList>();
    empty->generation = mGeneration;
    mList = std::move(empty);
    mFolder = folder;
    mWatch.Stop();
    mDirty.clear();
    mFolderDevice = mFolderInode = 0;
  }
  if (mFolder.empty()) return;
  // The path is followed anew at each look: a link on the way re-pointed, or the folder replaced, makes it another
  // folder, of which the watch (on the folder it found when it started) knows nothing. The stamps of its files, on
  // another inode or device, tell the list what to read.
  struct stat st
  {
  };
  const bool isFolder = stat(mFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  const uint64_t device = isFolder ? static_cast<uint64_t>(st.st_dev) : 0;
  const uint64_t inode = isFolder ? static_cast<uint64_t>(st.st_ino) : 0;
  if (device != mFolderDevice || inode != mFolderInode)
  {
    mWatch.Stop();
    mFolderDevice = device;
    mFolderInode = inode;
  }
  if (mUseWatch && isFolder && !mWatch.IsWatching()) mWatch.Start(mFolder);
  if (mWatch.IsWatching())
  {
    // Lost events ("everything") are left to the stamps, which every look compares.
    for (std::string& name : mWatch.TakeChanges().names)
      if (NamedLikeAPreset(name))
        mDirty.push_back(std::move(name)); // others (this writer's own temporary files, preset.txt) are no presets
  }

  auto job = std::make_unique<Job>();
  job->plug = &plug;
  job->folder = mFolder;
  std::shared_ptr<const UserPresetList> previous;
  bool busy = false;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    job->generation = mGeneration;
    previous = mList;
    busy = mBusy || mQueued;
    if (mQueued) mDirty.insert(mDirty.end(), mQueued->dirty.begin(), mQueued->dirty.end());
  }
  std::sort(mDirty.begin(), mDirty.end());
  mDirty.erase(std::unique(mDirty.begin(), mDirty.end()), mDirty.end());
  job->dirty = std::move(mDirty);
  mDirty.clear();

  // While the thread works on the list, the next look waits for it there: a list changed here meanwhile would be
  // overwritten by the thread's.
  const size_t listed = previous->presets.size() + previous->refused.size() + previous->pending;
  if (!busy && listed <= kInlineListLength)
  {
    // A small folder is looked at here, at once.
    const std::vector<std::string> changed = ChangedNames(mFolder, *previous, job->dirty);
    if (changed.empty()) return;
    if (changed.size() <= kInlineReads && previous->pending == 0)
    {
      auto list = Patch(plug, mFolder, *previous, changed);
      std::lock_guard<std::mutex> lock(mMutex);
      mList = std::move(list);
      return;
    }
    job->slots = Plan(mFolder, *previous, changed);
    job->planned = true;
    const size_t toRead = static_cast<size_t>(
        std::count_if(job->slots.begin(), job->slots.end(), [](const Slot& slot) { return !slot.file; }));
    if (toRead <= kInlineReads)
    {
      for (Slot& slot : job->slots)
        if (!slot.file) Read(plug, mFolder, slot);
      auto list = Collect(job->slots, job->generation);
      std::lock_guard<std::mutex> lock(mMutex);
      mList = std::move(list);
      return;
    }
  }
  else if (!busy && previous->pending == 0 && !job->dirty.empty() && job->dirty.size() <= kInlineReads)
  {
    // The few files the watch named are read at once, in their places; the look at the rest of a large folder
    // follows on the thread.
    auto list = Patch(plug, mFolder, *previous, job->dirty);
    job->dirty.clear();
    std::lock_guard<std::mutex> lock(mMutex);
    mList = std::move(list);
  }
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // What is ready shows at once; the rest follows as it is read.
    if (job->planned) mList = Collect(job->slots, job->generation);
    mQueued = std::move(job);
    if (!mReader.joinable()) mReader = std::thread([this] { RunReader(); });
  }
  mWake.notify_one();
}

void UserPresetCache::RunReader()
{
  std::unique_lock<std::mutex> lock(mMutex);
  for (;;)
  {
    mWake.wait(lock, [this] { return mStop || mQueued; });
    if (mStop) return;
    std::unique_ptr<Job> job = std::move(mQueued);
    mBusy = true;
    // Jobs run one after the other: the list is the last one's whole result.
    const std::shared_ptr<const UserPresetList> previous = mList;
    lock.unlock();

    std::shared_ptr<const UserPresetList> patched;
    bool unchanged = false;
    if (!job->planned)
    {
      const std::vector<std::string> changed = ChangedNames(job->folder, *previous, job->dirty);
      unchanged = changed.empty();
      if (!unchanged && changed.size() <= kInlineReads && previous->pending == 0)
        patched = Patch(*job->plug, job->folder, *previous, changed);
      else if (!unchanged)
        job->slots = Plan(job->folder, *previous, changed);
    }
    auto published = std::chrono::steady_clock::now();
    bool abandoned = false;
    for (Slot& slot : job->slots)
    {
      if (slot.file) continue;
      Read(*job->plug, job->folder, slot);
      const auto now = std::chrono::steady_clock::now();
      const bool show = now - published >= kPublishInterval;
      lock.lock();
      abandoned = mStop || job->generation != mGeneration;
      if (!abandoned && show) mList = Collect(job->slots, job->generation);
      lock.unlock();
      if (abandoned) break;
      if (show) published = now;
    }

    lock.lock();
    if (!abandoned && !unchanged && !mStop && job->generation == mGeneration)
      mList = patched ? std::move(patched) : Collect(job->slots, job->generation);
    mBusy = false;
    mIdle.notify_all();
  }
}

std::shared_ptr<const UserPresetList> UserPresetCache::List()
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mList;
}

std::shared_ptr<const UserPresetList> UserPresetCache::WaitUntilRead()
{
  std::unique_lock<std::mutex> lock(mMutex);
  mIdle.wait(lock, [this] { return !mBusy && !mQueued; });
  return mList;
}

bool UserPresetCache::MakeRecord(const IPluginBase& plug, const UserPresetFile& preset, IPreset& target)
{
  return preset.Readable() && preset.values.size() == static_cast<size_t>(plug.NParams()) &&
         MakePresetRecord(plug, preset.values.data(), preset.presetName.c_str(), target);
}
