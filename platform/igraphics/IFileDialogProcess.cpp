#include "platform/igraphics/IFileDialogProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr size_t kMaxPathBytes = 64 * 1024;
// Choosers print warnings (GTK's settings store without a session bus, every few milliseconds): only the newest
// part is kept, for the message when the chooser fails.
constexpr size_t kMaxErrorBytes = 4 * 1024;

// The extensions as file patterns; anything but letters, digits and a few marks is dropped, so that no extension
// can widen a pattern or end the filter text.
std::vector<std::string> Patterns(const std::string& extensions)
{
  std::vector<std::string> patterns;
  std::string ext;
  auto flush = [&]
  {
    if (!ext.empty()) patterns.push_back("*." + ext);
    ext.clear();
  };
  for (char c : extensions)
  {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+';
    if (allowed)
      ext += c;
    else if (c == ' ')
      flush();
  }
  flush();
  return patterns;
}

std::string Joined(const std::vector<std::string>& parts)
{
  std::string s;
  for (const std::string& p : parts)
    s += (s.empty() ? "" : " ") + p;
  return s;
}

// Where the chooser starts: the folder (as a folder) with the suggested name. A relative start is made explicit,
// so that a name beginning with '-' or ':' reaches a program as a path and never as an option or keyword.
std::string StartPath(const IFileDialogProcess::Request& r)
{
  std::string start = r.folder;
  if (!start.empty() && start.back() != '/') start += '/';
  start += r.fileName;
  if (start.empty()) return "./";
  if (start.front() != '/') start = "./" + start;
  return start;
}
} // namespace

const std::vector<std::string>& IFileDialogProcess::Programs()
{
  static const std::vector<std::string> programs = {"zenity", "kdialog"};
  return programs;
}

std::vector<std::string> IFileDialogProcess::Arguments(const std::string& program, const Request& r)
{
  const std::vector<std::string> patterns = Patterns(r.extensions);
  const bool save = r.action == EFileAction::Save;
  if (program == "zenity")
  {
    // No --attach: zenity's file chooser sets no transient hint from it, and with it the chooser stops answering
    // Enter in its name field.
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + r.title};
    if (save)
    {
      args.push_back("--save");
      args.push_back("--confirm-overwrite");
    }
    args.push_back("--filename=" + StartPath(r));
    if (!patterns.empty())
    {
      args.push_back("--file-filter=" + Joined(patterns) + " | " + Joined(patterns));
      args.push_back("--file-filter=All files | *");
    }
    return args;
  }
  if (program == "kdialog")
  {
    std::vector<std::string> args = {"kdialog", "--title", r.title};
    if (r.parentWindow)
    {
      args.push_back("--attach");
      args.push_back(std::to_string(r.parentWindow));
    }
    args.push_back(save ? "--getsavefilename" : "--getopenfilename");
    args.push_back(StartPath(r));
    if (!patterns.empty()) args.push_back(Joined(patterns));
    return args;
  }
  return {};
}

std::unique_ptr<IFileDialogProcess> IFileDialogProcess::Start(const Request& r)
{
  for (const std::string& program : Programs())
  {
    std::vector<std::string> args = Arguments(program, r);
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return nullptr;
    if (pipe2(err, O_CLOEXEC) != 0)
    {
      close(out[0]);
      close(out[1]);
      return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // A host's own descriptors (audio devices, sockets, its files) stay with the host.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A host may block or ignore signals on its UI thread; the chooser starts with the defaults, in a process group
    // of its own, so that closing the editor ends whatever it started.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (rc != 0)
    {
      close(out[0]);
      close(err[0]);
      continue; // not installed: the next one
    }
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
    std::unique_ptr<IFileDialogProcess> process(new IFileDialogProcess());
    process->mProgram = program;
    process->mPid = pid;
    process->mOut = out[0];
    process->mErr = err[0];
    return process;
  }
  return nullptr;
}

IFileDialogProcess::~IFileDialogProcess()
{
  if (mPid > 0)
  {
    kill(-mPid, SIGKILL);
    kill(mPid, SIGKILL);
    int status = 0;
    while (waitpid(mPid, &status, 0) < 0 && errno == EINTR)
    {
    }
  }
  if (mOut >= 0) close(mOut);
  if (mErr >= 0) close(mErr);
}

void IFileDialogProcess::Drain(int& fd, std::string& out, size_t maxBytes)
{
  char buf[4096];
  while (fd >= 0)
  {
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n > 0)
    {
      out.append(buf, static_cast<size_t>(n));
      if (out.size() > maxBytes) out.erase(0, out.size() - maxBytes);
    }
    else if (n == 0)
    {
      close(fd);
      fd = -1;
    }
    else if (errno != EINTR)
      break; // nothing more for now
  }
}

IFileDialogProcess::EState IFileDialogProcess::Poll()
{
  Drain(mOut, mStdout, kMaxPathBytes);
  Drain(mErr, mStderr, kMaxErrorBytes);
  if (mState != EState::Running) return mState;
  int status = 0;
  const pid_t done = waitpid(mPid, &status, WNOHANG);
  if (done == 0 || (done < 0 && errno == EINTR)) return mState;
  // Ended (or collected by a host that reaps every child: then only its output tells what it chose).
  const bool exited = done == mPid;
  mPid = 0;
  Drain(mOut, mStdout, kMaxPathBytes);
  Drain(mErr, mStderr, kMaxErrorBytes);
  Finish(exited, status);
  return mState;
}

void IFileDialogProcess::Finish(bool exited, int status)
{
  std::string path = mStdout;
  if (!path.empty() && path.back() == '\n') path.pop_back();
  if (!path.empty() && path.back() == '\r') path.pop_back();
  // Both programs answer 0 with the choice, 1 for a cancel; GTK also ends with 1 when it cannot reach the display,
  // which only its message tells apart.
  const bool noDisplay = mStderr.find("cannot open display") != std::string::npos;
  if (!exited || (WIFEXITED(status) && !noDisplay && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1)))
  {
    const bool chose = !path.empty() && (!exited || WEXITSTATUS(status) == 0);
    mState = chose ? EState::Chosen : EState::Cancelled;
    if (chose) mPath = path;
    return;
  }
  mState = EState::Failed;
  std::string last = mStderr;
  while (!last.empty() && (last.back() == '\n' || last.back() == '\r'))
    last.pop_back();
  last = last.substr(last.find_last_of('\n') == std::string::npos ? 0 : last.find_last_of('\n') + 1);
  mError = mProgram + (WIFSIGNALED(status) ? " was stopped by signal " + std::to_string(WTERMSIG(status))
                                           : " ended with status " + std::to_string(WEXITSTATUS(status)));
  if (!last.empty()) mError += ": " + last;
}
