#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Files and folders with UTF-8 paths; '/' separates components.
namespace os
{
// The per-user data folder: $XDG_DATA_HOME when set to an absolute path, else ~/.local/share; no trailing '/'.
// Any thread.
std::string GetLocalAppDataPath();
// Makes GetLocalAppDataPath return path (tests point it at a temporary folder); an empty path restores the default.
void SetLocalAppDataPathOverride(const std::string& path);

// What tells one version of a file from another without reading it: a file written again gets a new change time (and
// usually size and modification time), a file replaced through a rename gets a new inode.
struct FileStamp
{
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the regular file name in the folder open as folder (symbolic links followed): 0, or the errno of the
// look (ENOENT where it is gone), or EINVAL for anything that is not a regular file.
int StampRegularFileAt(int folder, const char* name, FileStamp& stamp);

// Why folder could not be opened or written in, given the system's error, in a few words for the user: the system's
// own text in English ("Permission denied"), whatever the process's locale, except where the path itself is at fault:
// "folder not found" where a part of it does not exist, and "PATH is not a folder", naming the part of it that is a
// file, FIFO or device where a folder should be. Looks at the path's parts (no file is opened). Any thread.
std::string DescribeFolderError(const std::string& folder, int errnum);

bool FolderExists(const char* path);
bool FileExists(const char* path);
// Creates one folder (its parent must exist); true when it exists afterwards.
bool CreateFolder(const char* path);
// Creates the folder and any missing parents.
bool CreateFolders(const char* path);
// fopen with a UTF-8 path.
FILE* OpenFile(const char* path, const char* mode);
// Opens a regular file for reading; null for anything else (a FIFO, device or folder is refused at once, never
// waited on) and when it cannot be opened.
FILE* OpenRegularFile(const char* path);
// Reads a whole regular file of at most maxBytes into out. False, with out untouched, for anything else: a file that
// cannot be opened, is not regular, is larger, or fails to read; then *reason (when not null) says which, in a few
// words for the user ("no such file", "it is a folder", "larger than 65536 bytes").
bool ReadRegularFile(const char* path, size_t maxBytes, std::string& out, std::string* reason = nullptr);
} // namespace os
