#pragma once
// Files written whole or not at all. Every file the system writes (state, presets, .ref, settings, exports, audio,
// pictures) goes through AtomicFileWriter, so that a reader sees the old content or the new, never a part, and so
// that two writers of one file, in one process or in two, never share a temporary file.

#include <cstddef>
#include <cstdio>
#include <string>

namespace os
{
// Replaces the file at path. The content goes to a temporary file created exclusively (O_EXCL, a random name) in the
// target's own folder, with the target's permissions (a new file gets 0666 less the process umask, as any file the
// user creates), is flushed to the disk and renamed over the target. On any failure the temporary file is removed
// and the target is left as it was. A target that is a symbolic link is written through: the file it names is
// replaced and the link kept. A folder, a FIFO or device, and a link that names nothing are refused before anything
// is written.
// A writer belongs to one thread at a time; any thread; not real-time safe (it allocates and does I/O).
class AtomicFileWriter
{
public:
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
  // Marks the writer failed with a reason of the caller's (a library's own write error), so that Commit refuses.
  void Fail(const std::string& reason);
  // Flushes the content to the disk, closes the temporary file and renames it over the target. True once the
  // target holds the new content; false (temporary file removed, target untouched) otherwise. Once only.
  bool Commit();

  // One line, "cannot write PATH: reason", for the first failure; "" while nothing failed.
  const std::string& Error() const { return mError; }
  // The errno of the first failure of the system (0 when none, or when the reason came from Fail).
  int ErrorNumber() const { return mErrno; }

private:
  bool SetError(const std::string& reason, int errnum);
  void Discard();

  std::string mPath;   // as given, for messages
  std::string mTarget; // the file that is replaced (the link's target for a symbolic link)
  std::string mTemp;
  int mFd = -1;
  FILE* mStream = nullptr;
  std::string mError;
  int mErrno = 0;
  bool mCommitted = false;
};

// Writes size bytes as the whole content of path through an AtomicFileWriter. False on any failure, with the line
// of AtomicFileWriter::Error in *error when error is not null. Any thread; not real-time safe.
bool WriteFileAtomically(const char* path, const void* data, size_t size, std::string* error = nullptr);
} // namespace os
