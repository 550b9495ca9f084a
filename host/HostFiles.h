#pragma once
// Files the host program reads and writes for its user: outside input read only from regular files, with a size
// bound checked before anything is read, and output written under a temporary name that is renamed over the target
// only once all of it is on disk, so that a failed write never leaves a file that looks whole.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Reads the whole of path into bytes. False with a one-line reason in error when it cannot be read, is not a
// regular file (a folder, FIFO or device is refused without waiting on it) or holds more than maxBytes.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<char>& bytes, std::string& error);

// Creates a temporary file beside path and gives its descriptor to write, which returns false (with error set) on
// any failure. Then flushes it to disk and renames it over path. On any failure the temporary file is removed,
// path is left as it was, and error holds a one-line reason.
bool WriteFileReplacing(const std::string& path, const std::function<bool(int fd, std::string& error)>& write,
                        std::string& error);
// WriteFileReplacing with bytes as the content.
bool WriteBytesReplacing(const std::string& path, const void* data, size_t size, std::string& error);
