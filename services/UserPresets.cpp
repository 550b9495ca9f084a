#include "services/UserPresets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
// How often the looking thread shows the menu what it has read so far.
constexpr auto kPublishInterval = std::chrono::milliseconds(100);

// The names the rescan takes: at least four characters, ".qvs" anywhere (case-sensitive).
bool NamedLikeAPreset(std::string_view name)
{
  return name.size() >= 4 && name.find(kPresetFileExtension) != std::string_view::npos;
}

// Opens folder for listing; -1 with errno set when it cannot be.
int OpenForListing(const std::string& folder)
{
  return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A folder that does not exist holds no presets; any other failure is the folder's fault and is told.
std::string ListingFailure(const std::string& folder, int errnum)
{
  return errnum == ENOENT ? std::string() : os::DescribeFolderError(folder, errnum);
}
} // namespace

UserPresetCache::UserPresetCache(bool watch) : mUseWatch(watch), mList(std::make_shared<UserPresetList>()) {}

UserPresetCache::~UserPresetCache()
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStop = true;
  }
  mWake.notify_all();
  if (mLooker.joinable()) mLooker.join();
}

void UserPresetCache::SetLookHookForTesting(std::function<void()> hook)
{
  std::lock_guard<std::mutex> lock(mMutex);
  mLookHook = std::move(hook);
}

std::string UserPresetCache::ListingError(const std::string& folder)
{
  const int fd = OpenForListing(folder);
  if (fd < 0) return ListingFailure(folder, errno);
  close(fd);
  return {};
}

void UserPresetCache::Refresh(const IPluginBase& plug, const std::string& folder)
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mPlug = &plug;
    if (folder != mFolder)
    {
      // The look at the folder before is abandoned at its next file.
      ++mGeneration;
      auto empty = std::make_shared<UserPresetList>();
      empty->generation = mGeneration;
      mList = std::move(empty);
      mFolder = folder;
    }
    if (mFolder.empty()) return;
    mLookDue = true;
    if (!mLooker.joinable()) mLooker = std::thread([this] { RunLooks(); });
  }
  mWake.notify_one();
}

void UserPresetCache::RunLooks()
{
  std::unique_lock<std::mutex> lock(mMutex);
  for (;;)
  {
    mWake.wait(lock, [this] { return mStop || mLookDue; });
    if (mStop) return;
    mLookDue = false;
    mBusy = true;
    const Request request{mPlug, mFolder, mGeneration, mList};
    const std::function<void()> hook = mLookHook;
    lock.unlock();
    if (hook) hook();
    Look(request);
    lock.lock();
    mBusy = false;
    mIdle.notify_all();
  }
}

void UserPresetCache::FollowWatch(const std::string& folder, int folderFd)
{
  // The path is followed anew at each look: a link on the way re-pointed, or the folder replaced, makes it another
  // folder, of which the watch (on the folder it found when it started) knows nothing. The stamps of its files, on
  // another inode or device, tell the look what to read.
  struct stat st
  {
  };
  const bool known = folderFd >= 0 && fstat(folderFd, &st) == 0;
  const uint64_t device = known ? static_cast<uint64_t>(st.st_dev) : 0;
  const uint64_t inode = known ? static_cast<uint64_t>(st.st_ino) : 0;
  if (folder != mWatchedFolder || device != mFolderDevice || inode != mFolderInode)
  {
    mWatch.Stop();
    mDirty.clear();
    mWatchedFolder = folder;
    mFolderDevice = device;
    mFolderInode = inode;
  }
  if (!known) return;
  if (mUseWatch && !mWatch.IsWatching()) mWatch.Start(folder);
  if (!mWatch.IsWatching()) return;
  // Lost events ("everything") are left to the stamps, which every look compares.
  for (std::string& name : mWatch.TakeChanges().names)
    if (NamedLikeAPreset(name))
      mDirty.push_back(std::move(name)); // others (the writer's temporary files, preset.txt) are no presets
}

void UserPresetCache::Look(const Request& request)
{
  const std::string& folder = request.folder;
  const UserPresetList& previous = *request.previous;
  // The folder cannot be listed: nothing of it is offered, and the list says why.
  auto failed = [&](int errnum)
  {
    auto list = std::make_shared<UserPresetList>();
    list->generation = request.generation;
    const std::string reason = ListingFailure(folder, errnum);
    // A part of the path that is no folder is named as such; any other reason needs the folder it concerns.
    list->folderError = reason.empty() || errnum == ENOTDIR ? reason : "Cannot read " + folder + ": " + reason;
    if (!previous.presets.empty() || !previous.refused.empty() || previous.pending > 0 ||
        previous.folderError != list->folderError)
      Publish(std::move(list));
  };
  const int fd = OpenForListing(folder);
  const int openError = fd < 0 ? errno : 0;
  FollowWatch(folder, fd);
  DIR* entries = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!entries)
  {
    const int err = openError ? openError : errno;
    if (fd >= 0) close(fd);
    failed(err);
    return;
  }

  // The folder is listed and each file named like a preset stamped, once.
  std::vector<Slot> slots;
  int listError = 0;
  for (;;)
  {
    errno = 0; // readdir tells its end from a failure by errno alone
    const dirent* entry = readdir(entries);
    if (!entry)
    {
      listError = errno;
      break;
    }
    if (!NamedLikeAPreset(entry->d_name)) continue;
    Slot slot;
    slot.fileName = entry->d_name;
    // Through a link to the file it names now: a target renamed, removed or rewritten shows here. A file that cannot
    // be looked at keeps an empty stamp and is read, which tells why.
    const int err = os::StampRegularFileAt(dirfd(entries), entry->d_name, slot.stamp);
    if (err == ENOENT || err == EINVAL) continue; // gone meanwhile, or a folder, FIFO or device named like a preset
    slots.push_back(std::move(slot));
  }
  closedir(entries);
  if (listError != 0)
  {
    failed(listError);
    return;
  }
  // The order scandir with alphasort gives.
  std::sort(slots.begin(), slots.end(),
            [](const Slot& a, const Slot& b) { return std::strcoll(a.fileName.c_str(), b.fileName.c_str()) < 0; });

  std::unordered_map<std::string_view, const std::shared_ptr<const UserPresetFile>*> known;
  known.reserve(previous.presets.size() + previous.refused.size());
  for (const auto* files : {&previous.presets, &previous.refused})
    for (const auto& file : *files)
      known.emplace(file->fileName, &file);
  std::sort(mDirty.begin(), mDirty.end());
  bool toRead = false;
  for (Slot& slot : slots)
  {
    const auto found = known.find(slot.fileName);
    if (found != known.end())
    {
      const auto& file = *found->second;
      const bool changed =
          !(file->stamp == slot.stamp) || std::binary_search(mDirty.begin(), mDirty.end(), slot.fileName);
      (changed ? slot.old : slot.file) = file;
    }
    toRead = toRead || !slot.file;
  }
  mDirty.clear();
  // Nothing new, changed or gone: the list stays the one it was.
  if (!toRead && slots.size() == known.size() && previous.pending == 0 && previous.folderError.empty()) return;

  // What is known shows at once; the rest follows as it is read.
  if (!Publish(Collect(slots, request.generation))) return;
  auto published = std::chrono::steady_clock::now();
  for (Slot& slot : slots)
  {
    if (slot.file) continue;
    Read(*request.plug, folder, slot);
    const auto now = std::chrono::steady_clock::now();
    if (now - published >= kPublishInterval)
    {
      if (!Publish(Collect(slots, request.generation))) return;
      published = now;
    }
    else if (Abandoned(request.generation))
      return;
  }
  Publish(Collect(slots, request.generation));
}

bool UserPresetCache::Abandoned(uint64_t generation)
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mStop || generation != mGeneration;
}

bool UserPresetCache::Publish(std::shared_ptr<const UserPresetList> list)
{
  std::lock_guard<std::mutex> lock(mMutex);
  if (mStop || list->generation != mGeneration) return false;
  mList = std::move(list);
  return true;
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

std::shared_ptr<const UserPresetList> UserPresetCache::List()
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mList;
}

std::shared_ptr<const UserPresetList> UserPresetCache::WaitUntilRead()
{
  std::unique_lock<std::mutex> lock(mMutex);
  mIdle.wait(lock, [this] { return !mBusy && !mLookDue; });
  return mList;
}

bool UserPresetCache::MakeRecord(const IPluginBase& plug, const UserPresetFile& preset, IPreset& target)
{
  return preset.Readable() && preset.values.size() == static_cast<size_t>(plug.NParams()) &&
         MakePresetRecord(plug, preset.values.data(), preset.presetName.c_str(), target);
}
