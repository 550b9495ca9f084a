/*
 * Tests the os helpers: where the local data folder comes from, folder creation and atomic writes
 * under UTF-8 names, UTF-8, UTF-16 and Windows-1252 conversion, starting a URL opener, and the
 * re-entrant CriticalSection with ScopedLock and ScopedRelease. Tests that set process-wide state
 * (the environment, the path override or the opener) set it back at their end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <thread>

#include "platform/os/AtomicFile.h"
#include "platform/os/CriticalSection.h"
#include "platform/os/OpenURL.h"
#include "platform/os/Paths.h"
#include "platform/os/TextEncoding.h"

namespace fs = std::filesystem;

namespace
{
fs::path MakeTempDir()
{
  std::string pattern = (fs::temp_directory_path() / "korlin-os-XXXXXX").string();
  return fs::path(mkdtemp(pattern.data()));
}
} // namespace

TEST(OsPaths, DataFolderFollowsOverrideThenXdgThenHome)
{
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "";
  setenv("XDG_DATA_HOME", "/xdg/data/", 1);
  // The trailing slash is dropped.
  EXPECT_EQ(os::GetLocalAppDataPath(), "/xdg/data");
  setenv("XDG_DATA_HOME", "relative", 1); // ignored: must be absolute
  // Falls back to the home folder; only the last 13 characters, the fixed suffix, are compared
  // since home differs per machine.
  EXPECT_EQ(os::GetLocalAppDataPath().substr(os::GetLocalAppDataPath().size() - 13), "/.local/share");
  os::SetLocalAppDataPathOverride("/tmp/override/");
  EXPECT_EQ(os::GetLocalAppDataPath(), "/tmp/override");
  // The empty path is set so later tests are not left with this override.
  os::SetLocalAppDataPathOverride("");
  if (oldXdg)
    setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

TEST(OsPaths, FoldersAndAtomicWritesWithUtf8Names)
{
  const fs::path dir = MakeTempDir();
  const std::string nested = (dir / "Korlin4" / "VST3 \xc3\xa9").string();
  EXPECT_FALSE(os::FolderExists(nested.c_str()));
  EXPECT_TRUE(os::CreateFolders(nested.c_str()));
  EXPECT_TRUE(os::FolderExists(nested.c_str()));
  EXPECT_TRUE(os::CreateFolder(nested.c_str())); // existing is fine
  const std::string file = nested + "/default.qvs";
  EXPECT_TRUE(os::WriteFileAtomically(file.c_str(), "hello", 5));
  EXPECT_TRUE(os::FileExists(file.c_str()));
  EXPECT_FALSE(os::FileExists(nested.c_str()));
  std::ifstream in(file);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(std::distance(fs::directory_iterator(nested), fs::directory_iterator()), 1); // no temporary left
  // The parent folder is not created, so the write fails.
  EXPECT_FALSE(os::WriteFileAtomically((dir / "missing" / "x").string().c_str(), "x", 1));
  fs::remove_all(dir);
}

TEST(OsTextEncoding, RoundTripsAndCodePage)
{
  const std::string utf8 = "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\xb5";
  const std::u16string utf16 = os::Utf8ToUtf16(utf8);
  EXPECT_EQ(utf16, u"Grüß € 🎵");
  EXPECT_EQ(os::Utf16ToUtf8(utf16), utf8);
  // Windows-1252: ü = 0xFC, ß = 0xDF, € = 0x80; the note has no byte.
  EXPECT_EQ(os::Utf8ToCp1252(utf8), "Gr\xfc\xdf \x80 ?");
  EXPECT_EQ(os::Cp1252ToUtf8("Gr\xfc\xdf \x80"), "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac");
  // A byte that Windows-1252 leaves unassigned becomes the UTF-8 replacement character.
  EXPECT_EQ(os::Cp1252ToUtf8("\x81"), "\xef\xbf\xbd");
  // An invalid byte and a sequence cut off at the end each give one replacement character.
  EXPECT_EQ(os::Utf8ToUtf16("a\xff" "b\xc3"), u"a\uFFFDb\uFFFD");
  EXPECT_EQ(os::Utf8ToUtf16("\xc0\xaf"), u"\uFFFD"); // overlong
}

TEST(OsOpenURL, StartsTheOpenerWithTheURLAsOneArgument)
{
  const fs::path dir = MakeTempDir();
  const fs::path script = dir / "opener";
  const fs::path record = dir / "args";
  {
    // The script writes the argument count and first argument to a .part file and renames it, so
    // the polling reader never sees a half-written record.
    std::ofstream out(script);
    out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << record.string() << ".part\" && mv \""
        << record.string() << ".part\" \"" << record.string() << "\"\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  os::SetURLOpenerForTesting(script.string());
  // Shell metacharacters in the URL: the test passes only if they reach the opener untouched, as a
  // single argument.
  const char* url = "https://example.org/p?a=1&b=$(touch x); rm -rf ~";
  ASSERT_TRUE(os::OpenURL(url));
  // The opener runs apart from the test, so the record is polled for up to about 2 seconds.
  for (int i = 0; i < 200 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(record);
  std::string count, arg;
  std::getline(in, count);
  std::getline(in, arg);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(arg, url);
  os::SetURLOpenerForTesting(dir.string() + "/no-such-program");
  EXPECT_FALSE(os::OpenURL("https://example.org"));
  os::SetURLOpenerForTesting("");
  fs::remove_all(dir);
}

TEST(CriticalSectionThread, OwnerMayReenterOthersWait)
{
  CriticalSection lock;
  int counter = 0;
  {
    ScopedLock outer(lock);
    ScopedLock inner(lock); // a host re-entering from inside the lock must not deadlock
    ++counter;
  }
  std::thread other([&] {
    for (int i = 0; i < 10000; ++i)
    {
      ScopedLock guard(lock);
      ++counter;
    }
  });
  for (int i = 0; i < 10000; ++i)
  {
    ScopedLock guard(lock);
    ++counter;
  }
  other.join();
  // One increment under the nested locks plus 10000 from each thread; a lost update would show as
  // less.
  EXPECT_EQ(counter, 20001);
}

TEST(CriticalSectionThread, ScopedReleaseLetsOthersInAndRestoresTheDepth)
{
  CriticalSection lock;
  std::atomic<bool> otherGotIn{false};
  auto tryFromOtherThread = [&lock] {
    bool got = false;
    // Tried from a new thread because the owner's own try_lock would succeed on the re-entrant
    // lock.
    std::thread([&] {
      if (lock.try_lock())
      {
        got = true;
        lock.unlock();
      }
    }).join();
    return got;
  };
  lock.lock();
  lock.lock(); // held two levels deep, as inside a framework call that re-enters the plug-in
  {
    // The other thread gets in only if ScopedRelease frees both levels; leaving the scope takes
    // both back.
    ScopedRelease released(lock);
    std::thread other([&] {
      ScopedLock guard(lock);
      otherGotIn = true;
    });
    other.join();
  }
  EXPECT_TRUE(otherGotIn.load());
  EXPECT_FALSE(tryFromOtherThread()); // held again
  lock.unlock();
  EXPECT_FALSE(tryFromOtherThread()); // still one level
  lock.unlock();
  EXPECT_TRUE(tryFromOtherThread());
}

