#include "host/HostFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<char>& bytes, std::string& error)
{
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
  {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st
  {
  };
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
  {
    error = "cannot read " + path + ": " + (S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
    close(fd);
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes)
  {
    error = "cannot read " + path + ": " + std::to_string(st.st_size) + " bytes is more than " +
            std::to_string(maxBytes) + " bytes";
    close(fd);
    return false;
  }
  std::vector<char> data(static_cast<size_t>(st.st_size));
  size_t done = 0;
  // The file may change while it is read: reading stops at the size fstat gave.
  while (done < data.size())
  {
    const ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
    {
      error = "cannot read " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  data.resize(done);
  bytes = std::move(data);
  return true;
}
