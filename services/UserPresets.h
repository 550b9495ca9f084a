#pragma once
// The user's preset files as the preset bar lists them: read once and kept. Every look at the folder runs on a thread
// of the list's own, so that a slow or stalled folder (a network or FUSE mount, a server that is gone) never holds up
// the editor: the menu shows the list as it stands and fills in as the look goes on. A look lists the folder and
// stamps each file once (size, times, inode; symbolic links followed), and follows the folder's path anew (a link to
// it re-pointed gives another folder); only the files whose stamps changed, and those a watch on the folder names
// (rewritten too fast for their stamps to tell), are read again, each parsed once.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/FolderWatch.h"
#include "platform/os/Paths.h"

class IPluginBase;
struct IPreset;

// One preset file as read; never changes once made.
struct UserPresetFile
{
  std::string fileName;   // in the folder
  os::FileStamp stamp;    // when it was read
  std::string presetName; // UTF-8
  // The preset record's values, one per parameter (defaults where the file has none).
  std::vector<double> values;
  // Why the file is not a preset the menu can offer; empty when it is.
  std::string refusal;
  bool Readable() const { return refusal.empty(); }
};

// The list the menu shows; never changes once made, so the menu can keep the one it was built from.
struct UserPresetList
{
  // The files that read, in the folder's sorted order (locale collation, as scandir with alphasort sorts).
  std::vector<std::shared_ptr<const UserPresetFile>> presets;
  // The files named like presets that did not read, each with its reason, in the same order.
  std::vector<std::shared_ptr<const UserPresetFile>> refused;
  // Files still to be read; the list is complete at 0.
  size_t pending = 0;
  uint64_t generation = 0; // which folder the list belongs to (the cache counts the folders it was given)
  // Why the folder could not be read at the last look, as the menu tells it ("Cannot read FOLDER: Permission denied",
  // or "PATH is not a folder" for the part of its path that is a file, FIFO or device); empty when it was read or
  // does not exist (a folder that does not exist holds no presets). The list is empty then.
  std::string folderError;
};

class UserPresetCache
{
public:
  // watch false: no watch on the folder, as when the system gives none (tests); the stamps alone tell.
  explicit UserPresetCache(bool watch = true);
  // Stops the looking thread (it finishes the file it is reading).
  ~UserPresetCache();
  UserPresetCache(const UserPresetCache&) = delete;
  UserPresetCache& operator=(const UserPresetCache&) = delete;

  // Asks for a look at folder, which brings the list up to date with it on the cache's thread: regular files whose
  // name holds ".qvs" and at least four characters, each either a preset or refused with its reason. Returns at
  // once and touches no file; the list changes as the look goes on, and List() shows what is ready. Looks asked for
  // while one runs are made, as one, when it ends. Another folder than the last starts an empty list. plug must
  // outlive the cache. UI thread.
  void Refresh(const IPluginBase& plug, const std::string& folder);
  // The list as it stands. UI thread.
  std::shared_ptr<const UserPresetList> List();
  // Waits until no look is asked for or running, then returns List(). UI thread (tests and benchmarks).
  std::shared_ptr<const UserPresetList> WaitUntilRead();
  // Makes target the record of preset (as the rescan of a preset file makes it). UI thread.
  static bool MakeRecord(const IPluginBase& plug, const UserPresetFile& preset, IPreset& target);
  // Why folder cannot be listed, in a few words ("Permission denied", "PATH is not a folder"); empty when it can, or
  // does not exist. Touches the disk. Any thread.
  static std::string ListingError(const std::string& folder);

  // Tests: hook runs on the cache's thread at the start of every look, before the folder is opened, so that a test
  // can hold looks up as a slow folder does. Set it while no look runs; release what it waits for before the cache
  // goes.
  void SetLookHookForTesting(std::function<void()> hook);

private:
  // One file of the listing: read already (file) or still to be read, with what it held before meanwhile (old).
  struct Slot
  {
    std::string fileName;
    os::FileStamp stamp;
    std::shared_ptr<const UserPresetFile> file;
    std::shared_ptr<const UserPresetFile> old;
  };
  // What a look is asked for, as it stood when the look began.
  struct Request
  {
    const IPluginBase* plug = nullptr;
    std::string folder;
    uint64_t generation = 0;
    std::shared_ptr<const UserPresetList> previous;
  };

  void RunLooks();
  void Look(const Request& request);
  // Follows the watch to the folder the look opened, and takes the names it reports. Looking thread.
  void FollowWatch(const std::string& folder, int folderFd);
  static void Read(const IPluginBase& plug, const std::string& folder, Slot& slot);
  static std::shared_ptr<const UserPresetList> Collect(const std::vector<Slot>& slots, uint64_t generation);
  // True once the look for generation is to end: another folder was asked for, or the cache stops.
  bool Abandoned(uint64_t generation);
  // Makes list the list unless the look that made it is abandoned; false then.
  bool Publish(std::shared_ptr<const UserPresetList> list);

  // Looking thread only.
  const bool mUseWatch;
  os::FolderWatch mWatch;
  std::string mWatchedFolder;                   // the path of the folder looked at last
  uint64_t mFolderDevice = 0, mFolderInode = 0; // the folder it named then (0, 0: none)
  std::vector<std::string> mDirty;              // preset files the watch named and no look has read since

  std::mutex mMutex; // guards everything below, which the UI thread shares
  std::condition_variable mWake, mIdle;
  std::shared_ptr<const UserPresetList> mList;
  const IPluginBase* mPlug = nullptr;
  std::string mFolder;
  uint64_t mGeneration = 0;
  bool mLookDue = false;
  bool mBusy = false;
  bool mStop = false;
  std::function<void()> mLookHook;
  std::thread mLooker; // started with the first look asked for
};
