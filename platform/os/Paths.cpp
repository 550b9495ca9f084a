#include "platform/os/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace os
{
namespace
{
std::mutex gOverrideMutex;
std::string gOverride;

std::string StripTrailingSlashes(std::string path)
{
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}
} // namespace

std::string GetLocalAppDataPath()
{
  {
    std::lock_guard<std::mutex> lock(gOverrideMutex);
    if (!gOverride.empty())
      return gOverride;
  }
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/')
    return StripTrailingSlashes(xdg);
  std::string home;
  if (const char* env = std::getenv("HOME"); env && env[0] == '/')
    home = env;
  else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
    home = pw->pw_dir;
  if (home.empty())
    home = "/tmp";
  return StripTrailingSlashes(home) + "/.local/share";
}

void SetLocalAppDataPathOverride(const std::string& path)
{
  std::lock_guard<std::mutex> lock(gOverrideMutex);
  gOverride = path.empty() ? std::string() : StripTrailingSlashes(path);
}

int StampRegularFileAt(int folder, const char* name, FileStamp& stamp)
{
  struct stat st;
  if (fstatat(folder, name, &st, 0) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  constexpr int64_t kNsPerSecond = 1000000000;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * kNsPerSecond + st.st_mtim.tv_nsec;
  stamp.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * kNsPerSecond + st.st_ctim.tv_nsec;
  return 0;
}

std::string DescribeFolderError(const std::string& folder, int errnum)
{
  if (errnum == ENOENT || errnum == ENOTDIR)
  {
    // The first part of the path, from its start, that is no folder tells which of the two it is.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1))
    {
      const std::string part = folder.substr(0, end);
      struct stat st;
      if (!part.empty() && stat(part.c_str(), &st) != 0)
      {
        if (errno == ENOENT) return "folder not found";
        break; // a part that cannot be looked at: the system's words say why
      }
      if (!part.empty() && !S_ISDIR(st.st_mode)) return part + " is not a folder";
      if (end == std::string::npos) break;
    }
  }
  const char* text = strerrordesc_np(errnum);
  return text ? text : "error " + std::to_string(errnum);
}

bool FolderExists(const char* path)
{
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const char* path)
{
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateFolder(const char* path)
{
  if (!path || !*path)
    return false;
  if (mkdir(path, 0755) == 0)
    return true;
  return errno == EEXIST && FolderExists(path);
}

bool CreateFolders(const char* path)
{
  if (!path || !*path)
    return false;
  std::string partial;
  const std::string full(path);
  for (size_t i = 0; i <= full.size(); ++i)
  {
    if (i == full.size() || (full[i] == '/' && i > 0))
    {
      partial = full.substr(0, i);
      if (!FolderExists(partial.c_str()) && !CreateFolder(partial.c_str()))
        return false;
    }
  }
  return FolderExists(path);
}

FILE* OpenFile(const char* path, const char* mode) { return path && mode ? std::fopen(path, mode) : nullptr; }

namespace
{
// Opens a regular file for reading; -1 with errno set otherwise (EISDIR for a folder, EINVAL for anything else that
// is not a regular file).
int OpenRegularDescriptor(const char* path)
{
  if (!path || !*path)
  {
    errno = ENOENT;
    return -1;
  }
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  const bool stated = fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode))
  {
    // A failed fstat leaves st unwritten: its own errno is the reason then.
    const int err = !stated ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

std::string OpenFailure(int err)
{
  return err == EISDIR ? "it is a folder" : err == EINVAL ? "it is not a regular file" : std::strerror(err);
}
} // namespace

FILE* OpenRegularFile(const char* path)
{
  const int fd = OpenRegularDescriptor(path);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "rb");
  if (!f)
    close(fd);
  return f;
}

bool ReadRegularFile(const char* path, size_t maxBytes, std::string& out, std::string* reason)
{
  const int fd = OpenRegularDescriptor(path);
  if (fd < 0)
  {
    if (reason) *reason = OpenFailure(errno);
    return false;
  }
  std::string bytes;
  char buf[65536];
  // Read, not trusted from the size the folder reports: the file may change while it is read.
  for (;;)
  {
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
    {
      if (reason) *reason = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > maxBytes)
    {
      if (reason) *reason = "larger than " + std::to_string(maxBytes) + " bytes";
      close(fd);
      return false;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  out = std::move(bytes);
  return true;
}
} // namespace os
