#pragma once
// The user's preset files as the preset bar lists them: read once and kept. Each look sees what a rescan of the
// folder would see, but only what changed is read again: every file's stamp (size, times, inode; symbolic links
// followed) is compared with the one it was read with, the folder's path is followed anew (a link to it re-pointed
// gives another folder), and a watch on the folder names the files rewritten too fast for their stamps to tell.
// Every file is parsed once, and a large folder is looked at and read on a thread of the list's own while the editor
// goes on, the menu showing what is ready.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
};

class UserPresetCache
{
public:
  // Up to this many files are read on the calling thread (a few ms); more are read on the cache's own thread, and a
  // list longer than kInlineListLength is looked at there too (listing and stamping 20000 files takes tens of ms).
  static constexpr size_t kInlineReads = 32;
  static constexpr size_t kInlineListLength = 512;

  // watch false: no watch on the folder, as when the system gives none (tests); the stamps alone tell.
  explicit UserPresetCache(bool watch = true);
  // Stops the reading thread (it finishes the file it is reading).
  ~UserPresetCache();
  UserPresetCache(const UserPresetCache&) = delete;
  UserPresetCache& operator=(const UserPresetCache&) = delete;

  // Brings the list up to date with folder: regular files whose name holds ".qvs" and at least four characters,
  // each either a preset or refused with its reason. The folder is listed and every file's stamp compared (a few
  // milliseconds for 512 files); only new and changed files, and those the watch named, are read. A list of more than
  // kInlineListLength files is looked at on the cache's thread, and much to read is read there: Refresh then returns
  // at once, the list changes as the look goes on, and List() shows what is ready. plug must outlive the cache.
  // UI thread.
  void Refresh(const IPluginBase& plug, const std::string& folder);
  // The list as it stands, newer parts read on the cache's thread included. UI thread.
  std::shared_ptr<const UserPresetList> List();
  // Waits until nothing is left to read, then returns List(). UI thread (tests and benchmarks).
  std::shared_ptr<const UserPresetList> WaitUntilRead();
  // Makes target the record of preset (as the rescan of a preset file makes it). UI thread.
  static bool MakeRecord(const IPluginBase& plug, const UserPresetFile& preset, IPreset& target);

private:
  // One file of the listing: read already (file) or still to be read, with what it held before meanwhile (old).
  struct Slot
  {
    std::string fileName;
    os::FileStamp stamp;
    std::shared_ptr<const UserPresetFile> file;
    std::shared_ptr<const UserPresetFile> old;
  };
  struct Job
  {
    const IPluginBase* plug = nullptr;
    std::string folder;
    uint64_t generation = 0;
    bool planned = false;
    std::vector<Slot> slots;        // when planned
    std::vector<std::string> dirty; // names read again whatever their stamps
  };

  // The names, sorted, whose files differ from previous: new, changed in their stamps, gone or no longer regular
  // files, and those of dirty. Lists the folder unsorted and reads no file.
  static std::vector<std::string> ChangedNames(const std::string& folder, const UserPresetList& previous,
                                               const std::vector<std::string>& dirty);
  static std::vector<Slot> Plan(const std::string& folder, const UserPresetList& previous,
                                const std::vector<std::string>& dirty);
  static void Read(const IPluginBase& plug, const std::string& folder, Slot& slot);
  static std::shared_ptr<const UserPresetList> Collect(const std::vector<Slot>& slots, uint64_t generation);
  // previous with the files of names read again (or taken out, when gone), each where the sorted listing has it.
  static std::shared_ptr<const UserPresetList> Patch(const IPluginBase& plug, const std::string& folder,
                                                     const UserPresetList& previous,
                                                     const std::vector<std::string>& names);
  void RunReader();

  // UI thread only.
  const bool mUseWatch;
  os::FolderWatch mWatch;
  std::string mFolder;
  uint64_t mFolderDevice = 0, mFolderInode = 0; // the folder mFolder named at the last look (0, 0: none)
  std::vector<std::string> mDirty;              // preset files the watch named since the last look

  std::mutex mMutex; // guards everything below, which the reading thread shares
  std::condition_variable mWake, mIdle;
  std::shared_ptr<const UserPresetList> mList;
  uint64_t mGeneration = 0;
  std::unique_ptr<Job> mQueued;
  bool mBusy = false;
  bool mStop = false;
  std::thread mReader; // started with the first job it gets
};
