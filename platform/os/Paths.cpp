#include "platform/os/Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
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

FILE* OpenRegularFile(const char* path)
{
  if (!path || !*path)
    return nullptr;
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
  {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "rb");
  if (!f)
    close(fd);
  return f;
}

bool ReadRegularFile(const char* path, size_t maxBytes, std::string& out)
{
  FILE* f = OpenRegularFile(path);
  if (!f)
    return false;
  std::string bytes;
  char buf[65536];
  size_t n;
  bool ok = true;
  // Read, not trusted from the size the folder reports: the file may change while it is read.
  while (ok && (n = std::fread(buf, 1, sizeof(buf), f)) > 0)
  {
    ok = bytes.size() + n <= maxBytes;
    if (ok)
      bytes.append(buf, n);
  }
  ok = ok && !std::ferror(f);
  std::fclose(f);
  if (ok)
    out = std::move(bytes);
  return ok;
}

bool WriteFileAtomically(const char* path, const void* data, size_t size)
{
  if (!path || !*path)
    return false;
  std::string tmp = std::string(path) + ".tmpXXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0)
    return false;
  const auto* bytes = static_cast<const char*>(data);
  size_t written = 0;
  while (written < size)
  {
    const ssize_t n = write(fd, bytes + written, size - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    written += static_cast<size_t>(n);
  }
  const bool ok = written == size && fsync(fd) == 0;
  close(fd);
  if (!ok || std::rename(tmp.c_str(), path) != 0)
  {
    unlink(tmp.c_str());
    return false;
  }
  chmod(path, 0644);
  return true;
}
} // namespace os
