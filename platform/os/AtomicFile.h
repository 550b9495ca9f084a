#pragma once
// Files written whole or not at all. Every file the system writes (state, presets, .ref, settings, exports, audio,
// pictures) goes through AtomicFileWriter, so that a reader sees the old content or the new, never a part, and so
// that two writers of one file, in one process or in two, never share a temporary file.

#include <cstddef>
#include <cstdio>
#include <string>

namespace os
{
// Replaces the file at path. The content goes to a temporary file created exclusively (O_EXCL, a random name of the
// form ".korlin-XXXXXXXXXXXX.tmp") in the target's own folder, with the target's permissions (a new file gets 0666
// less the process umask, as any file the user creates), is flushed to the disk and renamed over the target. On any
// failure the temporary file is removed and the target is left as it was. A target that is a symbolic link is
// written through: the file it names is replaced and the link kept. A folder, a FIFO or device, and a link that names
// nothing are refused before anything is written.
//
// The folder is opened once, when the writer is made, and the temporary file is created, renamed and removed through
// that descriptor (openat, renameat, unlinkat), never by its path again: a folder moved or renamed during the save
// still holds the new file (under the target's name, where the folder now is) or, after a failure, loses its
// temporary file.
//
// A writer holds a lock on its temporary file (an open file description lock) from just after its creation until
// it is renamed or removed, and that lock, never a clock, tells a live save from a dead one: the system drops it
// when the writer ends, however it ends. A writer killed half-way leaves its temporary file; a later writer removes
// those left behind in the folder it writes to, at most once every kSweepIntervalSeconds per folder in a process:
// regular files of the current user whose names have exactly the form above and whose lock it can take itself,
// whatever their age (a file system that offers no locks leaves them all). A save that is blocked or stopped for
// any time keeps its file, and nothing else in the folder is ever touched.
//
// Reasons are plain words: the system's own text for the errno ("Permission denied", "No space left on device",
// "Read-only file system", "File too large"), "folder not found" where the target's folder does not exist, "PATH is
// not a folder" where a file, FIFO or device stands in its path, and a few words of the writer's own ("it is a
// folder").
//
// A writer belongs to one thread at a time; any thread; not real-time safe (it allocates and does I/O).
class AtomicFileWriter
{
public:
  // How long a process leaves a folder it swept before it sweeps it again: listing a folder of 20000 presets takes
  // milliseconds, and leftovers come only from writers that were killed.
  static constexpr long kSweepIntervalSeconds = 15 * 60;

  explicit AtomicFileWriter(const char* path);
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // True while the temporary file is open and nothing has failed.
  bool IsOpen() const { return mFd >= 0 && mError.empty(); }
  // The temporary file's descriptor, for a library that writes to one (-1 when not open). Owned by the writer.
  int Descriptor() const { return mFd; }
  // The temporary file as a stream opened "w+b" (seekable; what is written can be read back); null when not open.
  // Owned by the writer: neither close it nor the descriptor.
  FILE* Stream();
  // Writes all size bytes at the current end; false, and the writer failed, on any error.
  bool Write(const void* data, size_t size);
  // Takes room on the disk for a content of size bytes without writing it (posix_fallocate): false, and the writer
  // failed with the reason, when the disk, a quota or the process's file size limit has no room for it.
  bool Reserve(size_t size);
  // Marks the writer failed with a reason of the caller's (a library's own write error), so that Commit refuses.
  void Fail(const std::string& reason);
  // Flushes the content to the disk, closes the temporary file and renames it over the target. True once the
  // target holds the new content; false (temporary file removed, target untouched) otherwise. Once only.
  bool Commit();

  // One line, "cannot write PATH: reason", for the first failure; "" while nothing failed.
  const std::string& Error() const { return mError; }
  // The reason alone, for a message that names the file itself; "" while nothing failed.
  const std::string& Reason() const { return mReason; }
  // The errno of the first failure of the system (0 when none, or when the reason came from Fail).
  int ErrorNumber() const { return mErrno; }

private:
  bool SetError(const std::string& reason, int errnum);
  bool SetSystemError(int errnum);
  // Locks the temporary file just created as a live writer's; false when a sweeper took it first (the file is gone
  // or going).
  bool HoldAsLive();
  void Discard();

  std::string mPath;       // as given, for messages
  std::string mTarget;     // the file that is replaced (the link's target for a symbolic link)
  std::string mTargetName; // its name in its folder
  std::string mTempName;   // the temporary file's name in the folder, "" when there is none
  std::string mFolderPath; // the target's folder as a path, for messages
  int mFolder = -1;        // the target's folder (O_PATH), which every later step goes through
  int mFd = -1;
  int mLiveFd = -1; // a second descriptor of the temporary file that keeps its lock until the rename
  FILE* mStream = nullptr;
  std::string mError, mReason;
  int mErrno = 0;
  bool mCommitted = false;
};

// Writes size bytes as the whole content of path through an AtomicFileWriter. False on any failure, with the line
// of AtomicFileWriter::Error in *error and the reason alone in *reason, each when not null. Any thread; not real-time
// safe.
bool WriteFileAtomically(const char* path, const void* data, size_t size, std::string* error = nullptr,
                         std::string* reason = nullptr);

// True when name has exactly the form of an AtomicFileWriter's temporary file.
bool IsAtomicTempName(const char* name);
} // namespace os
