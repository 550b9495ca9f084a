#pragma once
// The desktop's file chooser, run as a child process that the editor never waits for: it is started with an
// argument list (never through a shell: names and folders are data), its answer is collected by polling at idle,
// and a chooser still open when its editor goes is killed and collected.
//
// Threads: one object belongs to the UI thread of the editor that started it.

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

enum class EFileAction
{
  Open,
  Save,
};

class IFileDialogProcess
{
public:
  struct Request
  {
    std::string fileName; // suggested name (a save); may be empty
    std::string folder;   // folder the chooser starts in; may be empty
    EFileAction action = EFileAction::Open;
    std::string extensions; // blank separated, without dots ("ref wav aiff")
    std::string title;
    unsigned long parentWindow = 0; // X window the chooser is kept above (0: none)
  };

  enum class EState
  {
    Running,
    Chosen,    // Path() holds the chosen file
    Cancelled, // the person closed the chooser without a choice
    Failed,    // the program ran but could not show a chooser; Error() says why
  };

  // The programs tried in turn, by name (looked up on PATH); the first is the one the set-up installs.
  static const std::vector<std::string>& Programs();
  // Argument list (argv, program name first) that program is started with for r; empty for an unknown program.
  static std::vector<std::string> Arguments(const std::string& program, const Request& r);

  // Starts the first program of Programs() that can be started. Null when none could (none installed).
  static std::unique_ptr<IFileDialogProcess> Start(const Request& r);

  // Kills and collects a child that still runs.
  ~IFileDialogProcess();
  IFileDialogProcess(const IFileDialogProcess&) = delete;
  IFileDialogProcess& operator=(const IFileDialogProcess&) = delete;

  // Reads what the chooser wrote and whether it has ended; never blocks.
  EState Poll();
  const std::string& Path() const { return mPath; }
  const std::string& Error() const { return mError; }
  const std::string& Program() const { return mProgram; }
  pid_t Pid() const { return mPid; }

private:
  IFileDialogProcess() = default;
  // Reads whatever fd holds now into out, keeping at most maxBytes (the newest); closes fd at its end.
  static void Drain(int& fd, std::string& out, size_t maxBytes);
  void Finish(bool exited, int status);

  std::string mProgram;
  pid_t mPid = 0;
  int mOut = -1, mErr = -1; // our ends of the child's standard output and error
  std::string mStdout, mStderr;
  EState mState = EState::Running;
  std::string mPath, mError;
};
