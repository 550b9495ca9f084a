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
// Writes bytes to a temporary file beside path and renames it over path, so readers never see half a file.
bool WriteFileAtomically(const char* path, const void* data, size_t size);
} // namespace os
