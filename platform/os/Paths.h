#pragma once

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
// cannot be opened, is not regular, is larger, or fails to read.
bool ReadRegularFile(const char* path, size_t maxBytes, std::string& out);
// Writes bytes to a temporary file beside path and renames it over path, so readers never see half a file.
bool WriteFileAtomically(const char* path, const void* data, size_t size);
} // namespace os
