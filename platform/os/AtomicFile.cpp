#include "platform/os/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/os/Paths.h"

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

// Takes a lock on the whole file behind fd, shared (a sweeper, which only needs to know whether a writer holds one)
// or exclusive (a writer). Open file description locks belong to the descriptor's open file, not to the process, so
// two writers of one process exclude each other as two processes do. 0, or the errno.
int LockWholeFile(int fd, short type)
{
  struct flock lock
  {
  };
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// True when name in folder is still the file open as fd.
bool NameIsFile(int folder, const char* name, int fd)
{
  struct stat named, open;
  return fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// True when folder (path and descriptor) was not swept by this process within the interval, and notes it as swept
// now. A folder is known by its path and its inode: another folder made later at the same path, or on an inode a
// removed folder had, is another folder.
bool SweepDue(const std::string& path, int folder)
{
  struct stat st;
  if (fstat(folder, &st) != 0) return false;
  struct Swept
  {
    std::string path;
    dev_t device;
    ino_t inode;
    std::chrono::steady_clock::time_point at;
  };
  static std::mutex mutex;
  static std::vector<Swept> swept;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex);
  std::erase_if(swept, [&](const Swept& s)
                { return now - s.at >= std::chrono::seconds(AtomicFileWriter::kSweepIntervalSeconds); });
  for (const Swept& s : swept)
    if (s.device == st.st_dev && s.inode == st.st_ino && s.path == path) return false;
  swept.push_back({path, st.st_dev, st.st_ino, now});
  return true;
}

// Removes the temporary files that writers which ended without finishing left in folder (see the class's comment
// for which).
void SweepDeadTemps(int folder)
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
  const uid_t user = geteuid();
  while (const dirent* entry = readdir(entries))
  {
    if (!IsAtomicTempName(entry->d_name)) continue;
    // Without following a link, and without waiting on a FIFO.
    const int fd = openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // The lock is free: no writer holds the file. The name must still be that file: a writer that renamed it over
    // its target and ended after this open has left the name to nobody, and the file it renamed stays.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user && LockWholeFile(fd, F_RDLCK) == 0 &&
        NameIsFile(folder, entry->d_name, fd))
      unlinkat(folder, entry->d_name, 0);
    close(fd); // which lets the lock go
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
  const size_t slash = mTarget.rfind('/');
  mFolderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : mTarget.substr(0, slash);
  mTargetName = slash == std::string::npos ? mTarget : mTarget.substr(slash + 1);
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

  if (mTargetName.empty())
  {
    SetError("no file name", 0);
    return;
  }
  // O_PATH: a folder the user may write to but not list is still a folder to write in.
  mFolder = open(mFolderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (mFolder < 0)
  {
    SetSystemError(errno);
    return;
  }
  if (SweepDue(mFolderPath, mFolder)) SweepDeadTemps(mFolder);
  int err = 0;
  for (int attempt = 0; attempt < 100 && mFd < 0; ++attempt)
  {
    mTempName = RandomTempName();
    // 0666 less the umask, applied by the system itself: reading the umask would mean changing it for a moment,
    // which races with every other thread of a host that creates a file.
    mFd = openat(mFolder, mTempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (mFd < 0)
    {
      err = errno;
      if (err != EEXIST) break;
      continue;
    }
    if (!HoldAsLive()) // a sweeper took the file before its lock: it goes, and the save takes another name
    {
      close(mFd);
      mFd = -1;
    }
  }
  if (mFd < 0)
  {
    mTempName.clear();
    SetSystemError(err ? err : EEXIST);
    return;
  }
  // The lock lasts while either descriptor is open: Commit closes the first, checking what the close reports, before
  // it renames.
  mLiveFd = fcntl(mFd, F_DUPFD_CLOEXEC, 0);
  if (mLiveFd < 0)
  {
    SetSystemError(errno);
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
  // English whatever the process's locale (a host may have set one): the reason goes into messages that are English
  // throughout. A path that does not lead to a folder says which part of it is at fault.
  return SetError(DescribeFolderError(mFolderPath, errnum), errnum);
}

bool AtomicFileWriter::HoldAsLive()
{
  const int err = LockWholeFile(mFd, F_WRLCK);
  // A sweeper holds the lock: it found the file between its creation and this lock, and is removing it.
  if (err == EAGAIN || err == EACCES) return false;
  // A sweeper may as well have taken the file and let it go again before this lock: the name must still be this
  // file. (On a file system without locks the lock fails otherwise, and sweepers leave every such file alone.)
  return NameIsFile(mFolder, mTempName.c_str(), mFd);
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
  // Through the folder as opened: the file goes wherever the folder has gone. Removed before its lock is let go.
  if (!mTempName.empty()) unlinkat(mFolder, mTempName.c_str(), 0);
  mTempName.clear();
  if (mLiveFd >= 0) close(mLiveFd);
  mLiveFd = -1;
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
  close(mLiveFd);
  mLiveFd = -1;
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
