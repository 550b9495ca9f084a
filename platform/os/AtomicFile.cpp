#include "platform/os/AtomicFile.h"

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

namespace os
{
namespace
{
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
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::string name = ".korlin-";
  for (int i = 0; i < 12; ++i, bits >>= 5)
    name.push_back(kDigits[bits & 31]);
  return name + ".tmp";
}

std::string FolderOf(const std::string& path)
{
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself durable; a file system that cannot sync a folder loses nothing it had promised.
void SyncFolder(const std::string& folder)
{
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    SetError(std::strerror(errno), errno);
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

  const std::string folder = FolderOf(mTarget);
  for (int attempt = 0; attempt < 100 && mFd < 0; ++attempt)
  {
    mTemp = (folder == "/" ? std::string() : folder) + "/" + RandomTempName();
    // 0666 less the umask, applied by the system itself: reading the umask would mean changing it for a moment,
    // which races with every other thread of a host that creates a file.
    mFd = open(mTemp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (mFd < 0 && errno != EEXIST) break;
  }
  if (mFd < 0)
  {
    const int err = errno;
    mTemp.clear();
    SetError(std::strerror(err), err);
    return;
  }
  // The replaced file keeps its permissions (a file the user made private stays private).
  if (exists && fchmod(mFd, st.st_mode & 07777) != 0) SetError(std::strerror(errno), errno);
}

AtomicFileWriter::~AtomicFileWriter()
{
  if (!mCommitted) Discard();
}

bool AtomicFileWriter::SetError(const std::string& reason, int errnum)
{
  if (mError.empty())
  {
    mError = "cannot write " + mPath + ": " + reason;
    mErrno = errnum;
  }
  return false;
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
  if (!mTemp.empty()) unlink(mTemp.c_str());
  mTemp.clear();
}

FILE* AtomicFileWriter::Stream()
{
  if (!IsOpen()) return nullptr;
  if (!mStream)
  {
    mStream = fdopen(mFd, "w+b");
    if (!mStream) SetError(std::strerror(errno), errno);
  }
  return mStream;
}

bool AtomicFileWriter::Write(const void* data, size_t size)
{
  if (!IsOpen()) return false;
  if (mStream) return std::fwrite(data, 1, size, mStream) == size || SetError(std::strerror(errno), errno);
  const auto* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size)
  {
    const ssize_t n = ::write(mFd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return SetError(std::strerror(n < 0 ? errno : ENOSPC), n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFileWriter::Commit()
{
  if (mCommitted || !IsOpen())
  {
    Discard();
    return mCommitted;
  }
  bool ok = true;
  if (mStream && std::fflush(mStream) != 0) ok = SetError(std::strerror(errno), errno);
  // A full disk or a quota may show only here (network file systems report late).
  if (ok && SyncFailed(mFd)) ok = SetError(std::strerror(errno), errno);
  const int closed = mStream ? std::fclose(mStream) : close(mFd);
  const int closeErrno = errno;
  mStream = nullptr;
  mFd = -1;
  if (ok && closed != 0) ok = SetError(std::strerror(closeErrno), closeErrno);
  if (ok && std::rename(mTemp.c_str(), mTarget.c_str()) != 0) ok = SetError(std::strerror(errno), errno);
  if (!ok)
  {
    Discard();
    return false;
  }
  mTemp.clear();
  mCommitted = true;
  SyncFolder(FolderOf(mTarget));
  return true;
}

bool WriteFileAtomically(const char* path, const void* data, size_t size, std::string* error)
{
  AtomicFileWriter writer(path);
  const bool ok = writer.Write(data, size) && writer.Commit();
  if (!ok && error) *error = writer.Error();
  return ok;
}
} // namespace os
