// The user preset list: read once and kept, only what changed in the folder read again, broken files kept apart
// with their reasons, a folder that cannot be read told as such, and every look made on the list's own thread while
// the list fills.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/FolderWatch.h"
#include "plugin/Korlin4.h"
#include "services/UserPresets.h"
#include "services/XMLPreset.h"
#include "tests/HeldLooks.h"
#include "tests/OrdinaryUser.h"

namespace fs = std::filesystem;

namespace
{
const int kGain = BandParamIdx(0, kFilter_Gain);

class UserPresetsBase
{
protected:
  UserPresetsBase()
  {
    std::string pattern = (fs::temp_directory_path() / "korlin-userpresets-XXXXXX").string();
    dir = mkdtemp(pattern.data());
  }
  ~UserPresetsBase() { fs::remove_all(dir); }
  // The text of a preset file named name with band 1 at gainDb.
  std::string PresetText(const char* name, double gainDb) const
  {
    std::vector<double> values(kNumParams);
    for (int i = 0; i < kNumParams; ++i)
      values[static_cast<size_t>(i)] = plug->GetParam(i)->GetDefault();
    values[kGain] = gainDb;
    return IXMLParameters::MakeXMLString(*plug, values.data(), name);
  }
  // Written in place (the file keeps its inode), as a text editor writes.
  void Write(const std::string& file, const std::string& text) const
  {
    std::ofstream(dir / file, std::ios::binary) << text;
  }
  static std::vector<std::string> Names(const UserPresetList& list)
  {
    std::vector<std::string> names;
    for (const auto& preset : list.presets)
      names.push_back(preset->presetName);
    return names;
  }
  // A look at folder, and the list once it is done.
  std::shared_ptr<const UserPresetList> Look(UserPresetCache& cache, const fs::path& folder) const
  {
    cache.Refresh(*plug, folder.string());
    return cache.WaitUntilRead();
  }
  static std::shared_ptr<const UserPresetFile> Find(const UserPresetList& list, const std::string& fileName)
  {
    for (const auto* files : {&list.presets, &list.refused})
      for (const auto& file : *files)
        if (file->fileName == fileName) return file;
    return nullptr;
  }

  std::unique_ptr<Korlin4> plug{MakePlug(InstanceInfo{})};
  fs::path dir;
};

class UserPresets : public UserPresetsBase, public ::testing::TestWithParam<bool>
{
};
} // namespace

// With a watch on the folder (true) and without one (false): the same list, each file read once.
TEST_P(UserPresets, OnlyNewAndChangedFilesAreReadAgain)
{
  UserPresetCache cache(GetParam());
  Write("a.qvs", PresetText("A", 1.0));
  Write("b.qvs", PresetText("B", 2.0));
  const auto first = Look(cache, dir);
  ASSERT_EQ(Names(*first), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(first->presets[1]->values[kGain], 2.0);
  EXPECT_EQ(first->pending, 0u);

  // Nothing changed: nothing is read, the list is the same.
  EXPECT_EQ(Look(cache, dir), first);

  // A new file is read; the others are kept as they were read.
  Write("c.qvs", PresetText("C", 3.0));
  auto list = Look(cache, dir);
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(Find(*list, "a.qvs"), Find(*first, "a.qvs"));
  EXPECT_EQ(Find(*list, "b.qvs"), Find(*first, "b.qvs"));

  // A file changed in place is read again.
  Write("b.qvs", PresetText("B changed", -4.0));
  list = Look(cache, dir);
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"A", "B changed", "C"}));
  EXPECT_EQ(Find(*list, "b.qvs")->values[kGain], -4.0);
  EXPECT_EQ(Find(*list, "a.qvs"), Find(*first, "a.qvs"));

  // Removed and renamed files.
  fs::remove(dir / "a.qvs");
  fs::rename(dir / "c.qvs", dir / "d.qvs");
  list = Look(cache, dir);
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"B changed", "C"}));
  EXPECT_EQ(list->presets[1]->fileName, "d.qvs");
}
INSTANTIATE_TEST_SUITE_P(WatchedOrNot, UserPresets, ::testing::Bool());

namespace
{
class UserPresetFiles : public UserPresetsBase, public ::testing::Test
{
};
} // namespace

TEST_F(UserPresetFiles, AFileRewrittenWithinTheSameClockTickIsReadAgainThroughTheWatch)
{
  // Same size, same inode, and perhaps the same modification time: only the watch tells.
  UserPresetCache cache;
  Write("p.qvs", PresetText("P", 1.0));
  Look(cache, dir);
  Write("p.qvs", PresetText("P", 2.0));
  EXPECT_EQ(Look(cache, dir)->presets.at(0)->values[kGain], 2.0);
}

TEST_F(UserPresetFiles, BrokenFilesAreKeptApartWithTheirReasonUntilTheyRead)
{
  const std::string good = PresetText("Good", 1.0);
  std::string otherVendor = good;
  otherVendor.replace(otherVendor.find("Quarvelund"), 10, "Elsewhere!");
  const struct
  {
    const char* file;
    std::string text;
    const char* reason; // null: listed as a preset
  } kFiles[] = {
      {"broken.qvs", "<PresetXMLTree><Preset", "it is not well-formed XML"},
      {"empty.qvs", "", "it is empty"},
      {"vendor.qvs", otherVendor, "its PluginVendor is not Quarvelund"},
      {"with-bom.qvs", "\xEF\xBB\xBF" + good, nullptr},
      {"notes.txt", "not named like a preset", nullptr},
  };
  for (const auto& f : kFiles)
    Write(f.file, f.text);
  fs::create_directories(dir / "folder.qvs");
  UserPresetCache cache;
  auto list = Look(cache, dir);
  EXPECT_EQ(Names(*list), std::vector<std::string>{"Good"});
  EXPECT_EQ(list->refused.size(), 3u);
  for (const auto& f : kFiles)
  {
    const auto found = Find(*list, f.file);
    if (!f.reason) continue;
    ASSERT_NE(found, nullptr) << f.file;
    EXPECT_EQ(found->refusal.rfind(f.reason, 0), 0u) << f.file << ": " << found->refusal;
  }
  EXPECT_EQ(Find(*list, "folder.qvs"), nullptr);

  // Mended, the file is listed.
  Write("broken.qvs", PresetText("Mended", 0.0));
  list = Look(cache, dir);
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"Mended", "Good"}));
  EXPECT_EQ(list->refused.size(), 2u);
}

namespace
{
// While it lives, every folder watch misses the names of changed files, as a watch on a network or FUSE mount misses
// the changes made on another machine.
struct BlindWatches
{
  BlindWatches() { os::FolderWatch::SetMissingNamesForTesting(true); }
  ~BlindWatches() { os::FolderWatch::SetMissingNamesForTesting(false); }
};
} // namespace

// A look sees what a rescan of the folder would: what the watch cannot report shows in the files' stamps (links
// followed) and in the folder the path names now. Only the files that changed are read again.
TEST_F(UserPresetFiles, WhatTheWatchCannotReportIsSeenAtTheNextLook)
{
  const fs::path data = dir / "data", elsewhere = dir / "elsewhere", other = dir / "other", via = dir / "via";
  for (const fs::path& folder : {data, elsewhere, other})
    fs::create_directories(folder);
  Write("data/a.qvs", PresetText("A", 1.0));
  Write("elsewhere/target.qvs", PresetText("Linked", 2.0));
  fs::create_symlink(elsewhere / "target.qvs", data / "linked.qvs");
  Write("other/b.qvs", PresetText("B", 3.0));
  fs::create_directory_symlink(data, via); // the data folder, reached through a link
  BlindWatches blind;
  UserPresetCache cache;
  ASSERT_EQ(Names(*Look(cache, via)), (std::vector<std::string>{"A", "Linked"}));
  const auto a = Find(*cache.List(), "a.qvs");

  const struct
  {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> names; // afterwards
  } kSteps[] = {
      {"a file added", [&] { Write("data/c.qvs", PresetText("C", 4.0)); }, {"A", "C", "Linked"}},
      {"a file rewritten",
       [&] { Write("data/c.qvs", PresetText("C rewritten", 4.0)); },
       {"A", "C rewritten", "Linked"}},
      {"a file removed", [&] { fs::remove(data / "c.qvs"); }, {"A", "Linked"}},
      {"the linked file rewritten",
       [&] { Write("elsewhere/target.qvs", PresetText("Linked again", 2.0)); },
       {"A", "Linked again"}},
      {"the linked file renamed", [&] { fs::rename(elsewhere / "target.qvs", elsewhere / "moved.qvs"); }, {"A"}},
      {"the linked file back",
       [&] { fs::rename(elsewhere / "moved.qvs", elsewhere / "target.qvs"); },
       {"A", "Linked again"}},
      {"the folder's link re-pointed",
       [&]
       {
         fs::remove(via);
         fs::create_directory_symlink(other, via);
       },
       {"B"}},
      {"a file added where the link points now", [&] { Write("other/c.qvs", PresetText("C", 4.0)); }, {"B", "C"}},
  };
  for (const auto& step : kSteps)
  {
    step.change();
    EXPECT_EQ(Names(*Look(cache, via)), step.names) << step.what;
    const auto aNow = Find(*cache.List(), "a.qvs");
    EXPECT_TRUE(!aNow || aNow == a) << step.what << ": a.qvs was read again";
  }
}

TEST_F(UserPresetFiles, ANewFolderStartsAnewAndAMissingOneListsNothing)
{
  UserPresetCache cache;
  Write("a.qvs", PresetText("A", 1.0));
  ASSERT_EQ(Look(cache, dir)->presets.size(), 1u);
  // A folder that does not exist holds no presets, and that is no fault to tell.
  const auto missing = Look(cache, dir / "missing");
  EXPECT_TRUE(missing->presets.empty());
  EXPECT_EQ(missing->folderError, "");
  // Created later, it is seen at the next look.
  fs::create_directories(dir / "missing");
  Write("missing/b.qvs", PresetText("B", 1.0));
  EXPECT_EQ(Names(*Look(cache, dir / "missing")), std::vector<std::string>{"B"});
}

// A folder that cannot be read is told with its reason, not taken for one without presets; the presets listed before
// it went are no longer offered, and they are once it is mended.
TEST_F(UserPresetFiles, AFolderThatCannotBeReadSaysWhy)
{
  const fs::path presets = dir / "presets", moved = dir / "moved";
  fs::create_directories(presets);
  Write("presets/a.qvs", PresetText("A", 1.0));
  UserPresetCache cache;
  ASSERT_EQ(Names(*Look(cache, presets)), std::vector<std::string>{"A"});
  auto expectError = [&](const char* what, const fs::path& folder, const std::string& error)
  {
    const auto list = Look(cache, folder);
    EXPECT_EQ(list->folderError, error) << what;
    EXPECT_TRUE(list->presets.empty() && list->refused.empty() && list->pending == 0) << what;
  };

  fs::rename(presets, moved);
  Write("presets", "a file where the folder was");
  expectError("a file in the folder's place", presets, presets.string() + " is not a folder");
  expectError("a file further up", presets / "deeper", presets.string() + " is not a folder");
  fs::remove(presets);
  ASSERT_EQ(mkfifo(presets.c_str(), 0600), 0);
  expectError("a FIFO in the folder's place", presets, presets.string() + " is not a folder");
  fs::remove(presets);
  fs::rename(moved, presets);
  EXPECT_EQ(Names(*Look(cache, presets)), std::vector<std::string>{"A"}) << "mended";

  // A folder its user may write to but not list.
  uid_t uid = 0;
  gid_t gid = 0;
  if (!tests::OrdinaryUser(uid, gid)) GTEST_SKIP() << "no unprivileged user to test with";
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chown(presets.c_str(), uid, gid), 0);
  ASSERT_EQ(chmod(presets.c_str(), 0300), 0);
  ASSERT_TRUE(tests::AsOrdinaryUser(
      [&]
      {
        expectError("a folder that cannot be listed", presets,
                    "Cannot read " + presets.string() + ": Permission denied");
      }));
  ASSERT_EQ(chmod(presets.c_str(), 0700), 0);
  EXPECT_EQ(Names(*Look(cache, presets)), std::vector<std::string>{"A"}) << "listable again";
}

namespace
{
class UserPresetsThread : public UserPresetsBase, public ::testing::Test
{
protected:
  // Enough files for the list to fill in several steps.
  static constexpr int kFiles = 128;
  void WriteMany(const fs::path& folder, const char* prefix) const
  {
    fs::create_directories(folder);
    for (int i = 0; i < kFiles; ++i)
    {
      char name[64];
      std::snprintf(name, sizeof(name), "%s %03d", prefix, i);
      std::ofstream(folder / (std::string(name) + ".qvs"), std::ios::binary) << PresetText(name, i % 7);
    }
  }
};
} // namespace

TEST_F(UserPresetsThread, ALargeFolderFillsTheListFromTheCachesThread)
{
  WriteMany(dir, "Preset");
  UserPresetCache cache;
  cache.Refresh(*plug, dir.string());
  // Meanwhile the editor goes on: the list is empty until the folder is listed, then whole as far as it goes, and
  // parameters change.
  for (int i = 0; i < 200; ++i)
  {
    const auto list = cache.List();
    const size_t listed = list->presets.size() + list->refused.size() + list->pending;
    ASSERT_TRUE(listed == 0 || listed == static_cast<size_t>(kFiles)) << listed;
    ASSERT_TRUE(list->refused.empty());
    plug->GetParam(kGain)->Set(i % 10);
  }
  // A file written while the folder is being read is in the list once everything is read.
  Write("zz new.qvs", PresetText("zz new", 1.0));
  cache.Refresh(*plug, dir.string());
  const auto list = cache.WaitUntilRead();
  EXPECT_EQ(list->pending, 0u);
  ASSERT_EQ(list->presets.size(), static_cast<size_t>(kFiles) + 1);
  EXPECT_EQ(list->presets.front()->presetName, "Preset 000");
  EXPECT_EQ(list->presets[5]->values[kGain], 5.0);
  EXPECT_EQ(list->presets.back()->presetName, "zz new");

  // Once read, a file added and one removed show in their places at the next look, the rest kept as read.
  Write("Preset 005b.qvs", PresetText("Preset 005b", 1.0));
  fs::remove(dir / "Preset 000.qvs");
  const auto patched = Look(cache, dir);
  EXPECT_EQ(patched->pending, 0u);
  ASSERT_EQ(patched->presets.size(), static_cast<size_t>(kFiles) + 1);
  EXPECT_EQ(patched->presets[0]->presetName, "Preset 001");
  EXPECT_EQ(patched->presets[5]->presetName, "Preset 005b");
  EXPECT_EQ(patched->presets[6], list->presets[6]); // "Preset 006", not read again
}

TEST_F(UserPresetsThread, AnotherFolderOrTheEndStopsTheReadingOfTheFirst)
{
  WriteMany(dir / "large", "Large");
  WriteMany(dir / "other", "Other");
  {
    UserPresetCache cache;
    cache.Refresh(*plug, (dir / "large").string());
    cache.Refresh(*plug, (dir / "other").string());
    const auto list = cache.WaitUntilRead();
    ASSERT_EQ(list->presets.size(), static_cast<size_t>(kFiles));
    for (const auto& preset : list->presets)
      ASSERT_EQ(preset->presetName.rfind("Other", 0), 0u) << preset->presetName;
  }
  // Destroyed while it reads: it stops at the next file.
  UserPresetCache cache;
  cache.Refresh(*plug, (dir / "large").string());
}

// Looks held up as on a stalled folder: asking for one returns at once, the list stays what it was until the look
// goes on, and the looks asked for meanwhile are made as one.
TEST_F(UserPresetsThread, ARefreshReturnsAtOnceWhileTheLookIsHeldUp)
{
  Write("a.qvs", PresetText("A", 1.0));
  Write("b.qvs", PresetText("B", 2.0));
  UserPresetCache cache;
  tests::HeldLooks held(cache);
  // The first look: nothing is listed yet.
  cache.Refresh(*plug, dir.string());
  held.WaitForLooks(1);
  EXPECT_TRUE(cache.List()->presets.empty());
  held.LetOneGo();
  EXPECT_EQ(Names(*cache.WaitUntilRead()), (std::vector<std::string>{"A", "B"}));

  // A later look: the list is the one read before.
  fs::remove(dir / "a.qvs");
  Write("c.qvs", PresetText("C", 3.0));
  cache.Refresh(*plug, dir.string());
  held.WaitForLooks(2);
  for (int i = 0; i < 3; ++i)
    cache.Refresh(*plug, dir.string());
  EXPECT_EQ(Names(*cache.List()), (std::vector<std::string>{"A", "B"}));
  held.LetOneGo();
  held.WaitForLooks(3);
  held.LetOneGo();
  EXPECT_EQ(Names(*cache.WaitUntilRead()), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(held.Started(), 3);
}
