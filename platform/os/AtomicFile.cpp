#include "platform/os/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace os
{
namespace
{
constexpr char kTempPrefix[] = ".korlin-";
constexpr char kTempSuffix[] = ".tmp";
constexpr size_t kTempRandomChars = 12;
// Five bits a character, lower case so that a folder on a file system that ignores case holds no two alike.
constexpr char kTempDigits[] = "abcdefghijklmnopqrstuvwxyz234567";

// A name nobody else picks: 60 random bits. Two writers of one target, two threads of one process included, never
// meet on it, and O_EXCL refuses the rare clash anyway. The name holds nothing of the target's, so a folder scan
// that matches names (the presets' ".qvs") never takes a half-written file for one.
std::string RandomTempName()
{
  static std::atomic<uint64_t> counter{0};
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
  {
    // Too early in boot for the random pool: the clock, the process and a count still differ between writers.
    bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<uint64_t>(getpid()) << 40) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  }
  std::string name = kTempPrefix;
  for (size_t i = 0; i < kTempRandomChars; ++i, bits >>= 5)
    name.push_back(kTempDigits[bits & 31]);
  return name + kTempSuffix;
}

// The system's text for errnum in English, whatever the process's locale (a host may have set one): the reason
// goes into messages that are English throughout. A missing folder on the way to the target is named as such.
std::string PlainReason(int errnum)
{
  if (errnum == ENOENT || errnum == ENOTDIR) return "folder not found";
  const char* text = strerrordesc_np(errnum);
  return text ? text : "error " + std::to_string(errnum);
}

// Removes the temporary files a writer killed half-way left in folder (see the class's comment for which).
void SweepStaleTemps(int folder)
{
  // Listing needs a descriptor that reads; a folder the user may write to but not list is left as it is.
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = fdopendir(listing);
  if (!entries)
  {
    close(listing);
    return;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const uid_t user = geteuid();
  while (const dirent* entry = readdir(entries))
  {
    struct stat st
    {
    };
    if (!IsAtomicTempName(entry->d_name) || fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_uid == user &&
        now.tv_sec - st.st_mtim.tv_sec >= AtomicFileWriter::kStaleTempSeconds)
      unlinkat(folder, entry->d_name, 0);
  }
  closedir(entries);
}

// Makes the rename itself durable; a file system that cannot sync a folder loses nothing it had promised.
void SyncFolder(int folder)
{
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0)
  {
    fsync(fd);
    close(fd);
  }
}

// fsync on a file system that has nothing to sync (some FUSE and special file systems) is no failure.
bool SyncFailed(int fd)
{
  return fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != ENOSYS;
}
} // namespace

bool IsAtomicTempName(const char* name)
{
  constexpr size_t kPrefix = sizeof(kTempPrefix) - 1, kSuffix = sizeof(kTempSuffix) - 1;
  if (!name || std::strlen(name) != kPrefix + kTempRandomChars + kSuffix) return false;
  if (std::strncmp(name, kTempPrefix, kPrefix) != 0 || std::strcmp(name + kPrefix + kTempRandomChars, kTempSuffix) != 0)
    return false;
  for (size_t i = kPrefix; i < kPrefix + kTempRandomChars; ++i)
    if (!std::strchr(kTempDigits, name[i])) return false;
  return true;
}

AtomicFileWriter::AtomicFileWriter(const char* path) : mPath(path ? path : "")
{
  if (mPath.empty())
  {
    SetError("no file name", 0);
    return;
  }
  mTarget = mPath;
  struct stat st
  {
  };
  bool exists = false;
  if (lstat(mPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
  {
    // Written through: the user's link stays, the file it names gets the content. A link to nothing is refused,
    // so that a planted link cannot make a file appear wherever it points.
    char* resolved = realpath(mPath.c_str(), nullptr);
    if (!resolved)
    {
      SetError("it is a symbolic link to nothing", errno);
      return;
    }
    mTarget = resolved;
    std::free(resolved);
  }
  if (stat(mTarget.c_str(), &st) == 0)
    exists = true;
  else if (errno != ENOENT)
  {
    SetSystemError(errno);
    return;
  }
  if (exists && S_ISDIR(st.st_mode))
  {
    SetError("it is a folder", EISDIR);
    return;
  }
  if (exists && !S_ISREG(st.st_mode))
  {
    SetError("it is not a regular file", EINVAL);
    return;
  }

  const size_t slash = mTarget.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : mTarget.substr(0, slash);
  mTargetName = slash == std::string::npos ? mTarget : mTarget.substr(slash + 1);
  if (mTargetName.empty())
  {
    SetError("no file name", 0);
    return;
  }
  // O_PATH: a folder the user may write to but not list is still a folder to write in.
  mFolder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (mFolder < 0)
  {
    SetSystemError(errno);
    return;
  }
  SweepStaleTemps(mFolder);
  for (int attempt = 0; attempt < 100 && mFd < 0; ++attempt)
  {
    mTempName = RandomTempName();
    // 0666 less the umask, applied by the system itself: reading the umask would mean changing it for a moment,
    // which races with every other thread of a host that creates a file.
    mFd = openat(mFolder, mTempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (mFd < 0 && errno != EEXIST) break;
  }
  if (mFd < 0)
  {
    const int err = errno;
    mTempName.clear();
    SetSystemError(err);
    return;
  }
  // The replaced file keeps its permissions (a file the user made private stays private).
  if (exists && fchmod(mFd, st.st_mode & 07777) != 0) SetSystemError(errno);
}

AtomicFileWriter::~AtomicFileWriter()
{
  if (!mCommitted) Discard();
  if (mFolder >= 0) close(mFolder);
}

bool AtomicFileWriter::SetError(const std::string& reason, int errnum)
{
  if (mError.empty())
  {
    mReason = reason;
    mError = "cannot write " + mPath + ": " + reason;
    mErrno = errnum;
  }
  return false;
}

bool AtomicFileWriter::SetSystemError(int errnum)
{
  return SetError(PlainReason(errnum), errnum);
}

void AtomicFileWriter::Fail(const std::string& reason)
{
  SetError(reason.empty() ? std::string("failed") : reason, 0);
}

void AtomicFileWriter::Discard()
{
  if (mStream)
    std::fclose(mStream);
  else if (mFd >= 0)
    close(mFd);
  mStream = nullptr;
  mFd = -1;
  // Through the folder as opened: the file goes wherever the folder has gone.
  if (!mTempName.empty()) unlinkat(mFolder, mTempName.c_str(), 0);
  mTempName.clear();
}

FILE* AtomicFileWriter::Stream()
{
  if (!IsOpen()) return nullptr;
  if (!mStream)
  {
    mStream = fdopen(mFd, "w+b");
    if (!mStream) SetSystemError(errno);
  }
  return mStream;
}

bool AtomicFileWriter::Write(const void* data, size_t size)
{
  if (!IsOpen()) return false;
  if (mStream) return std::fwrite(data, 1, size, mStream) == size || SetSystemError(errno);
  const auto* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size)
  {
    const ssize_t n = ::write(mFd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return SetSystemError(n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFileWriter::Reserve(size_t size)
{
  if (!IsOpen()) return false;
  if (size == 0) return true;
  const int err = posix_fallocate(mFd, 0, static_cast<off_t>(size));
  // A file system that cannot reserve has told nothing about its room.
  if (err == 0 || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL) return true;
  return SetSystemError(err);
}

bool AtomicFileWriter::Commit()
{
  if (mCommitted || !IsOpen())
  {
    Discard();
    return mCommitted;
  }
  bool ok = true;
  if (mStream && std::fflush(mStream) != 0) ok = SetSystemError(errno);
  // A full disk or a quota may show only here (network file systems report late).
  if (ok && SyncFailed(mFd)) ok = SetSystemError(errno);
  const int closed = mStream ? std::fclose(mStream) : close(mFd);
  const int closeErrno = errno;
  mStream = nullptr;
  mFd = -1;
  if (ok && closed != 0) ok = SetSystemError(closeErrno);
  if (ok && renameat(mFolder, mTempName.c_str(), mFolder, mTargetName.c_str()) != 0) ok = SetSystemError(errno);
  if (!ok)
  {
    Discard();
    return false;
  }
  mTempName.clear();
  mCommitted = true;
  SyncFolder(mFolder);
  return true;
}

bool WriteFileAtomically(const char* path, const void* data, size_t size, std::string* error, std::string* reason)
{
  AtomicFileWriter writer(path);
  const bool ok = writer.Write(data, size) && writer.Commit();
  if (!ok && error) *error = writer.Error();
  if (!ok && reason) *reason = writer.Reason();
  return ok;
}
} // namespace os
