// What a folder watch reports: every name touched since the last look, each once; the folder itself gone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/FolderWatch.h"

namespace fs = std::filesystem;

namespace
{
class FolderWatch : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string pattern = (fs::temp_directory_path() / "korlin-watch-XXXXXX").string();
    dir = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir); }
  void Write(const std::string& name, const std::string& text) const
  {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  fs::path dir;
};
} // namespace

TEST_F(FolderWatch, ReportsEachTouchedNameOnceAndOnlySinceTheLastLook)
{
  Write("old.qvs", "old");
  Write("same.qvs", "same");
  os::FolderWatch watch;
  ASSERT_TRUE(watch.Start(dir.string()));
  EXPECT_FALSE(watch.TakeChanges().Any()); // what was there before counts as seen

  Write("new.qvs", "new");                         // created, written, closed: one name
  Write("old.qvs", "rewritten in place");          // written again
  fs::rename(dir / "same.qvs", dir / "moved.qvs"); // moved: both names
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "sub" / "inner.qvs") << "x"; // inside a subfolder: not watched
  os::FolderWatch::Changes changes = watch.TakeChanges();
  EXPECT_FALSE(changes.everything);
  EXPECT_EQ(changes.names, (std::vector<std::string>{"moved.qvs", "new.qvs", "old.qvs", "same.qvs", "sub"}));

  EXPECT_FALSE(watch.TakeChanges().Any());
  fs::remove(dir / "new.qvs");
  fs::permissions(dir / "old.qvs", fs::perms::owner_read); // a file made unreadable is a change too
  changes = watch.TakeChanges();
  EXPECT_EQ(changes.names, (std::vector<std::string>{"new.qvs", "old.qvs"}));
}

TEST_F(FolderWatch, WatchesOfOneFolderEachSeeEveryChange)
{
  os::FolderWatch first, second;
  ASSERT_TRUE(first.Start(dir.string()));
  ASSERT_TRUE(second.Start(dir.string()));
  Write("a.qvs", "a");
  EXPECT_EQ(first.TakeChanges().names, std::vector<std::string>{"a.qvs"});
  // Stopping one leaves the other watching.
  first.Stop();
  EXPECT_FALSE(first.IsWatching());
  Write("b.qvs", "b");
  EXPECT_EQ(second.TakeChanges().names, (std::vector<std::string>{"a.qvs", "b.qvs"}));
  EXPECT_FALSE(first.TakeChanges().Any());
}

TEST_F(FolderWatch, TheFolderGoneOrMissingEndsTheWatch)
{
  os::FolderWatch watch;
  EXPECT_FALSE(watch.Start((dir / "missing").string()));
  EXPECT_FALSE(watch.IsWatching());

  fs::create_directories(dir / "presets");
  ASSERT_TRUE(watch.Start((dir / "presets").string()));
  fs::rename(dir / "presets", dir / "elsewhere");
  os::FolderWatch::Changes changes = watch.TakeChanges();
  EXPECT_TRUE(changes.everything);
  EXPECT_FALSE(watch.IsWatching()); // the path names another folder now, or none

  // Watching the path again follows whatever is there now.
  fs::create_directories(dir / "presets");
  ASSERT_TRUE(watch.Start((dir / "presets").string()));
  std::ofstream(dir / "elsewhere" / "x.qvs") << "x";
  EXPECT_FALSE(watch.TakeChanges().Any());
  fs::remove_all(dir / "presets");
  EXPECT_TRUE(watch.TakeChanges().everything);
  EXPECT_FALSE(watch.IsWatching());
}
