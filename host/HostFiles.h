#pragma once
// Files the host program reads for its user: outside input read only from regular files, with a size bound checked
// before anything is read. Its output goes through os::AtomicFileWriter (platform/os/AtomicFile.h).

#include <cstddef>
#include <string>
#include <vector>

// Reads the whole of path into bytes. False with a one-line reason in error when it cannot be read, is not a
// regular file (a folder, FIFO or device is refused without waiting on it) or holds more than maxBytes.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<char>& bytes, std::string& error);
