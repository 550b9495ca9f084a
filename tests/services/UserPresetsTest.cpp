// The user preset list: read once and kept, only what changed in the folder read again, broken files kept apart
// with their reasons, and a large folder read on the list's own thread while the list fills.

#include <gtest/gtest.h>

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
  cache.Refresh(*plug, dir.string());
  const auto first = cache.List();
  ASSERT_EQ(Names(*first), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(first->presets[1]->values[kGain], 2.0);
  EXPECT_EQ(first->pending, 0u);

  // Nothing changed: nothing is read, the list is the same.
  cache.Refresh(*plug, dir.string());
  if (GetParam())
  {
    EXPECT_EQ(cache.List(), first);
  }
  EXPECT_EQ(Find(*cache.List(), "a.qvs"), Find(*first, "a.qvs"));

  // A new file is read; the others are kept as they were read.
  Write("c.qvs", PresetText("C", 3.0));
  cache.Refresh(*plug, dir.string());
  auto list = cache.List();
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(Find(*list, "a.qvs"), Find(*first, "a.qvs"));
  EXPECT_EQ(Find(*list, "b.qvs"), Find(*first, "b.qvs"));

  // A file changed in place is read again.
  Write("b.qvs", PresetText("B changed", -4.0));
  cache.Refresh(*plug, dir.string());
  list = cache.List();
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"A", "B changed", "C"}));
  EXPECT_EQ(Find(*list, "b.qvs")->values[kGain], -4.0);
  EXPECT_EQ(Find(*list, "a.qvs"), Find(*first, "a.qvs"));

  // Removed and renamed files.
  fs::remove(dir / "a.qvs");
  fs::rename(dir / "c.qvs", dir / "d.qvs");
  cache.Refresh(*plug, dir.string());
  list = cache.List();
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
  cache.Refresh(*plug, dir.string());
  Write("p.qvs", PresetText("P", 2.0));
  cache.Refresh(*plug, dir.string());
  EXPECT_EQ(cache.List()->presets.at(0)->values[kGain], 2.0);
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
  cache.Refresh(*plug, dir.string());
  auto list = cache.List();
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
  cache.Refresh(*plug, dir.string());
  list = cache.List();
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
  cache.Refresh(*plug, via.string());
  ASSERT_EQ(Names(*cache.List()), (std::vector<std::string>{"A", "Linked"}));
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
    cache.Refresh(*plug, via.string());
    EXPECT_EQ(Names(*cache.List()), step.names) << step.what;
    const auto aNow = Find(*cache.List(), "a.qvs");
    EXPECT_TRUE(!aNow || aNow == a) << step.what << ": a.qvs was read again";
  }
}

TEST_F(UserPresetFiles, ANewFolderStartsAnewAndAMissingOneListsNothing)
{
  UserPresetCache cache;
  Write("a.qvs", PresetText("A", 1.0));
  cache.Refresh(*plug, dir.string());
  ASSERT_EQ(cache.List()->presets.size(), 1u);
  cache.Refresh(*plug, (dir / "missing").string());
  EXPECT_TRUE(cache.List()->presets.empty());
  // Created later, it is seen at the next look.
  fs::create_directories(dir / "missing");
  Write("missing/b.qvs", PresetText("B", 1.0));
  cache.Refresh(*plug, (dir / "missing").string());
  EXPECT_EQ(Names(*cache.List()), std::vector<std::string>{"B"});
}

namespace
{
class UserPresetsThread : public UserPresetsBase, public ::testing::Test
{
protected:
  // More files than a look reads on the calling thread.
  static constexpr int kFiles = static_cast<int>(UserPresetCache::kInlineReads) * 4;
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
  // Meanwhile the editor goes on: the list is whole as far as it goes, and parameters change.
  for (int i = 0; i < 200; ++i)
  {
    const auto list = cache.List();
    ASSERT_EQ(list->presets.size() + list->refused.size() + list->pending, static_cast<size_t>(kFiles));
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

  // Once read, a few files the watch names are read at the next look, in their place, the rest kept as read.
  Write("Preset 005b.qvs", PresetText("Preset 005b", 1.0));
  fs::remove(dir / "Preset 000.qvs");
  cache.Refresh(*plug, dir.string());
  const auto patched = cache.List();
  EXPECT_EQ(patched->pending, 0u);
  ASSERT_EQ(patched->presets.size(), static_cast<size_t>(kFiles) + 1);
  EXPECT_EQ(patched->presets[0]->presetName, "Preset 001");
  EXPECT_EQ(patched->presets[5]->presetName, "Preset 005b");
  EXPECT_EQ(patched->presets[6], list->presets[6]); // "Preset 006", not read again
}

TEST_F(UserPresetsThread, ALargeFolderIsLookedAtOnTheThreadAndOnlyWhatChangedIsRead)
{
  // More files than a look stamps on the calling thread.
  const int files = static_cast<int>(UserPresetCache::kInlineListLength) + 8;
  for (int i = 0; i < files; ++i)
  {
    char name[64];
    std::snprintf(name, sizeof(name), "Large %03d", i);
    Write(std::string(name) + ".qvs", PresetText(name, i % 7));
  }
  UserPresetCache cache;
  cache.Refresh(*plug, dir.string());
  const auto read = cache.WaitUntilRead();
  ASSERT_EQ(read->presets.size(), static_cast<size_t>(files));

  // Nothing changed: the look finds nothing, and the list stays the one it was.
  cache.Refresh(*plug, dir.string());
  EXPECT_EQ(cache.WaitUntilRead(), read);

  BlindWatches blind;
  Write("Large 000b.qvs", PresetText("Large 000b", 1.0));
  Write("Large 100.qvs", PresetText("Large 100 rewritten", 1.0));
  fs::remove(dir / "Large 200.qvs");
  cache.Refresh(*plug, dir.string());
  const auto list = cache.WaitUntilRead();
  ASSERT_EQ(list->presets.size(), static_cast<size_t>(files));
  EXPECT_EQ(list->presets[1]->presetName, "Large 000b");
  EXPECT_EQ(list->presets[101]->presetName, "Large 100 rewritten");
  EXPECT_EQ(list->presets[201]->presetName, "Large 201");
  // The others as they were read.
  EXPECT_EQ(list->presets[0], read->presets[0]);
  EXPECT_EQ(list->presets[200], read->presets[199]);
  EXPECT_EQ(list->presets[201], read->presets[201]);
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
