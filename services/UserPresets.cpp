#include "services/UserPresets.h"

#include <dirent.h>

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
    mListAgain = true;
  }
  if (mFolder.empty()) return;
  // Events before the watch started were missed: the folder is listed once more.
  if (mUseWatch && !mWatch.IsWatching() && mWatch.Start(mFolder)) mListAgain = true;
  if (mWatch.IsWatching())
  {
    os::FolderWatch::Changes changes = mWatch.TakeChanges();
    // "everything" leaves the stamps to tell what changed.
    mListAgain = mListAgain || changes.everything || !mWatch.IsWatching();
    for (std::string& name : changes.names)
      if (NamedLikeAPreset(name))
        mDirty.push_back(std::move(name)); // others (this writer's own temporary files, preset.txt) are no presets
  }
  else
    mListAgain = true; // no watch: each look compares every file's stamp
  if (!mListAgain && mDirty.empty()) return;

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
  const bool listAgain = mListAgain || busy;
  mListAgain = false;

  // A few files named by the watch: read at once, without listing the folder, however long the list.
  if (!listAgain && previous->pending == 0 && job->dirty.size() <= kInlineReads)
  {
    auto list = Patch(plug, mFolder, *previous, job->dirty);
    std::lock_guard<std::mutex> lock(mMutex);
    mList = std::move(list);
    return;
  }
  if (!busy && previous->presets.size() + previous->refused.size() + previous->pending <= kInlineListLength)
  {
    job->slots = Plan(mFolder, *previous, job->dirty);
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

    if (!job->planned) job->slots = Plan(job->folder, *previous, job->dirty);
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
    if (!abandoned && !mStop && job->generation == mGeneration) mList = Collect(job->slots, job->generation);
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
