// The one writer of every file: a whole new file or the old one, never a part; nothing left behind on failure.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/AtomicFile.h"

namespace fs = std::filesystem;

namespace
{
class AtomicFile : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string pattern = (fs::temp_directory_path() / "korlin-atomic-XXXXXX").string();
    dir = mkdtemp(pattern.data());
  }
  void TearDown() override
  {
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  static std::string Read(const fs::path& path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // The names in the folder, so that a temporary file left behind shows.
  std::vector<std::string> Names() const
  {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir;
};

// Runs body in a child process (limits and identities stay there) and returns its exit status.
int InChild(const std::function<int()>& body)
{
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr int kWrote = 0, kRefused = 1, kMessageWrong = 2;
} // namespace

TEST_F(AtomicFile, ReplacesTheWholeFileAndKeepsItsPermissions)
{
  const fs::path target = dir / "preset.qvs";
  Write(target, "old content that is longer than the new");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  std::string error;
  ASSERT_TRUE(os::WriteFileAtomically(target.c_str(), "new", 3, &error)) << error;
  EXPECT_EQ(Read(target), "new");
  struct stat st
  {
  };
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file is made as any file of the user's: 0666 less the umask.
  const mode_t old = umask(027);
  ASSERT_TRUE(os::WriteFileAtomically((dir / "new.ref").c_str(), "x", 1));
  umask(old);
  ASSERT_EQ(stat((dir / "new.ref").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"new.ref", "preset.qvs"}));

  // Streamed content, read back before the commit, as the WAV appender does.
  os::AtomicFileWriter writer(target.c_str());
  FILE* f = writer.Stream();
  ASSERT_NE(f, nullptr);
  ASSERT_GE(std::fputs("streamed", f), 0);
  EXPECT_EQ(Read(target), "new"); // untouched until the commit
  ASSERT_TRUE(writer.Commit()) << writer.Error();
  EXPECT_EQ(Read(target), "streamed");
}

TEST_F(AtomicFile, ASymbolicLinkIsWrittenThroughAndKept)
{
  fs::create_directories(dir / "real");
  const fs::path real = dir / "real" / "plugin.ini", link = dir / "plugin.ini";
  Write(real, "old");
  fs::create_symlink(real, link);
  ASSERT_TRUE(os::WriteFileAtomically(link.c_str(), "new", 3));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(real), "new");
  // The temporary file was made beside the real file, and is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);
}

TEST_F(AtomicFile, FailuresLeaveTheOldFileAndNoTemporaryFile)
{
  fs::create_directories(dir / "folder.ref");
  ASSERT_EQ(mkfifo((dir / "fifo.ref").c_str(), 0600), 0);
  fs::create_symlink(dir / "nothing", dir / "dangling.ref");
  Write(dir / "plain", "a file");
  struct Case
  {
    const char* what;
    fs::path target;
    std::string reason;
  };
  const Case cases[] = {
      {"a folder", dir / "folder.ref", "it is a folder"},
      {"a FIFO", dir / "fifo.ref", "it is not a regular file"},
      {"a link to nothing", dir / "dangling.ref", "symbolic link to nothing"},
      {"a missing folder", dir / "missing" / "x.ref", "folder not found"},
      {"a missing folder further up", dir / "missing" / "deeper" / "x.ref", "folder not found"},
      {"a file in a folder's place", dir / "plain" / "x.ref", (dir / "plain").string() + " is not a folder"},
      {"a FIFO in a folder's place", dir / "fifo.ref" / "x.ref", (dir / "fifo.ref").string() + " is not a folder"},
      {"a file further up", dir / "plain" / "deeper" / "x.ref", (dir / "plain").string() + " is not a folder"},
      {"no name", "", "no file name"},
  };
  const std::vector<std::string> before = Names();
  for (const Case& c : cases)
  {
    std::string error, reason;
    EXPECT_FALSE(os::WriteFileAtomically(c.target.c_str(), "data", 4, &error, &reason)) << c.what;
    EXPECT_EQ(error, "cannot write " + c.target.string() + ": " + reason);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(reason.find("folder not found") == std::string::npos, c.reason != "folder not found") << c.what;
  }
  EXPECT_EQ(Names(), before);
  EXPECT_TRUE(fs::is_directory(dir / "folder.ref"));
}

TEST_F(AtomicFile, AFullDiskLeavesTheOldFile)
{
  // A file size limit stands in for a full disk: the write past it fails (its signal ignored) as ENOSPC would.
  const fs::path target = dir / "state.bin";
  Write(target, "the old state");
  const std::string big(64 * 1024, 'x');
  const int status = InChild(
      [&]
      {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16 * 1024, 16 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        if (os::WriteFileAtomically(target.c_str(), big.data(), big.size(), &error)) return kWrote;
        return error.find("cannot write " + target.string() + ": ") == 0 ? kRefused : kMessageWrong;
      });
  EXPECT_EQ(status, kRefused);
  EXPECT_EQ(Read(target), "the old state");
  EXPECT_EQ(Names(), std::vector<std::string>{"state.bin"});
}

TEST_F(AtomicFile, AReadOnlyFolderLeavesTheOldFile)
{
  const fs::path target = dir / "default.qvs";
  Write(target, "old");
  // The folder's owner may not write to it; as root (who may write anywhere), the child becomes another user.
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  const int status = InChild(
      [&]
      {
        if (geteuid() == 0)
        {
          const passwd* nobody = getpwnam("nobody");
          if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) return 99;
        }
        std::string error, reason;
        if (os::WriteFileAtomically(target.c_str(), "new", 3, &error, &reason)) return kWrote;
        return reason == "Permission denied" ? kRefused : kMessageWrong;
      });
  ASSERT_NE(status, 99) << "no unprivileged user to test with";
  EXPECT_EQ(status, kRefused);
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"default.qvs"});
}

TEST_F(AtomicFile, AFailedOrAbandonedWriterRemovesItsTemporaryFile)
{
  const fs::path target = dir / "out.wav";
  Write(target, "old");
  {
    os::AtomicFileWriter writer(target.c_str());
    ASSERT_TRUE(writer.Write("part", 4));
    EXPECT_EQ(Names().size(), 2u); // the temporary file exists while it is written
  }                                // abandoned: never committed
  {
    os::AtomicFileWriter writer(target.c_str());
    ASSERT_TRUE(writer.Write("part", 4));
    writer.Fail("the encoder gave up");
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(writer.Error(), "cannot write " + target.string() + ": the encoder gave up");
  }
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.wav"});
}

TEST_F(AtomicFile, AFolderMovedDuringTheSaveKeepsNoTemporaryFile)
{
  // The folder is renamed between the temporary file's creation and the rename (or the failure) that ends the save.
  for (const bool commit : {true, false})
  {
    const fs::path folder = dir / "presets", moved = dir / "presets moved";
    fs::create_directories(folder);
    Write(folder / "mine.qvs", "old");
    {
      os::AtomicFileWriter writer((folder / "mine.qvs").c_str());
      ASSERT_TRUE(writer.Write("new", 3));
      fs::rename(folder, moved);
      if (commit)
        EXPECT_TRUE(writer.Commit()) << writer.Error();
      else
        writer.Fail("the encoder gave up");
    }
    // Saved, the file is where the folder went; failed, the old one is. Either way no temporary file is left.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(moved))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"mine.qvs"}) << (commit ? "committed" : "failed");
    EXPECT_EQ(Read(moved / "mine.qvs"), commit ? "new" : "old");
    EXPECT_FALSE(fs::exists(folder));
    fs::remove_all(moved);
  }
}

namespace
{
// Sets the file's times to seconds ago, without following a link.
void Age(const fs::path& path, long seconds)
{
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}
constexpr long kDay = 24 * 60 * 60;
} // namespace

// A temporary file that no writer holds was left by one that ended without finishing, however recent it is; only the
// writer's own files of exactly its name form are taken, and only in the folder written to, once in a while.
TEST_F(AtomicFile, OnlyItsOwnTemporaryFilesThatNoWriterHoldsAreSwept)
{
  const struct
  {
    const char* name;
    long ageSeconds;
    bool swept;
  } kFiles[] = {
      {".korlin-abcdefgh2345.tmp", kDay, true},      // left by a writer that was killed
      {".korlin-zzzzzzzzzzzz.tmp", 0, true},         // killed a moment ago
      {".korlin-abcdefgh2345.tmp~", kDay, false},    // look-alikes
      {".korlin-abcdefgh234.tmp", kDay, false},      // one character short
      {".korlin-abcdefgh23456.tmp", kDay, false},    // one too many
      {".korlin-ABCDEFGH2345.tmp", kDay, false},     // upper case
      {".korlin-abcdefgh2301.tmp", kDay, false},     // 0 and 1 are no digits of the name
      {"korlin-abcdefgh2345.tmp", kDay, false},      // no dot
      {".korlin-abcdefgh2345.qvs", kDay, false},     // a preset
      {".other-abcdefgh2345.tmp", kDay, false},      // another program's
      {".korlin-abcdefgh2345.tmp.qvs", kDay, false}, //
  };
  for (const auto& f : kFiles)
  {
    Write(dir / f.name, "left");
    Age(dir / f.name, f.ageSeconds);
  }
  // Of the right form, but a folder and a link: not files of the writer's.
  fs::create_directories(dir / ".korlin-folder222222.tmp");
  fs::create_symlink(dir / ".korlin-abcdefgh2346.tmp", dir / ".korlin-linklinklink.tmp");
  // One in another folder stays: only the folder written to is swept.
  fs::create_directories(dir / "other");
  Write(dir / "other" / ".korlin-abcdefgh2345.tmp", "left");

  ASSERT_TRUE(os::WriteFileAtomically((dir / "state.bin").c_str(), "new", 3));
  for (const auto& f : kFiles)
    EXPECT_EQ(fs::exists(dir / f.name), !f.swept) << f.name;
  EXPECT_TRUE(fs::is_directory(dir / ".korlin-folder222222.tmp"));
  EXPECT_TRUE(fs::is_symlink(dir / ".korlin-linklinklink.tmp"));
  EXPECT_TRUE(fs::exists(dir / "other" / ".korlin-abcdefgh2345.tmp"));
  EXPECT_EQ(Read(dir / "state.bin"), "new");
  EXPECT_TRUE(os::IsAtomicTempName(".korlin-abcdefgh2345.tmp"));
  EXPECT_FALSE(os::IsAtomicTempName(".korlin-abcdefgh2345.tmp~"));

  // Not on every save: the folder was swept a moment ago.
  Write(dir / ".korlin-abcdefgh2347.tmp", "left");
  ASSERT_TRUE(os::WriteFileAtomically((dir / "state.bin").c_str(), "newer", 5));
  EXPECT_TRUE(fs::exists(dir / ".korlin-abcdefgh2347.tmp"));
}

// A save that another process has begun and that stands still (blocked, or stopped by the system) for a day: a save
// beside it sweeps the folder and leaves its temporary file alone, and both saves succeed.
TEST_F(AtomicFile, ALiveSaveKeepsItsTemporaryFileHoweverOldAndBothSavesSucceed)
{
  const fs::path theirs = dir / "theirs.qvs", mine = dir / "mine.qvs";
  int ready[2], resume[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(resume), 0);
  const pid_t pid = fork();
  if (pid == 0)
  {
    os::AtomicFileWriter writer(theirs.c_str());
    char byte = writer.Write("theirs", 6) ? 1 : 0;
    if (write(ready[1], &byte, 1) != 1 || read(resume[0], &byte, 1) != 1) _exit(2);
    _exit(writer.Commit() ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  std::vector<std::string> temps;
  for (const std::string& name : Names())
    if (os::IsAtomicTempName(name.c_str())) temps.push_back(name);
  ASSERT_EQ(temps.size(), 1u);
  Age(dir / temps[0], kDay);
  Write(dir / ".korlin-abcdefgh2345.tmp", "left"); // and one that a killed writer left

  std::string error;
  EXPECT_TRUE(os::WriteFileAtomically(mine.c_str(), "mine", 4, &error)) << error;
  EXPECT_TRUE(fs::exists(dir / temps[0]));
  EXPECT_FALSE(fs::exists(dir / ".korlin-abcdefgh2345.tmp"));

  ASSERT_EQ(write(resume[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other save failed";
  EXPECT_EQ(Read(theirs), "theirs");
  EXPECT_EQ(Read(mine), "mine");
  EXPECT_EQ(Names(), (std::vector<std::string>{"mine.qvs", "theirs.qvs"}));
  for (int fd : {ready[0], ready[1], resume[0], resume[1]})
    close(fd);
}

TEST_F(AtomicFile, AReservationBeyondTheFileSizeLimitFailsWithTheSystemsWords)
{
  const int status = InChild(
      [&]
      {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16 * 1024, 16 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        os::AtomicFileWriter small((dir / "small.png").c_str()), large((dir / "large.png").c_str());
        if (!small.Reserve(8 * 1024) || !small.Reason().empty()) return kMessageWrong;
        if (large.Reserve(64 * 1024)) return kWrote;
        return large.Reason() == "File too large" && !large.IsOpen() ? kRefused : kMessageWrong;
      });
  EXPECT_EQ(status, kRefused);
  EXPECT_TRUE(Names().empty());
}
