#pragma once
// Stand-ins for the desktop's file chooser: a folder put in place of PATH while a test runs, holding small shell
// scripts under the chooser programs' names (or none at all).

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// A folder of its own, put in place of PATH while the test runs, holding a stand-in chooser (or none).
class FakeChooserPath
{
public:
  FakeChooserPath()
  {
    static int counter = 0;
    mDir = std::filesystem::temp_directory_path() /
           ("korlin_chooser_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
    std::filesystem::create_directories(mDir);
    if (const char* path = std::getenv("PATH")) mOldPath = path;
    setenv("PATH", mDir.c_str(), 1);
  }
  ~FakeChooserPath()
  {
    setenv("PATH", mOldPath.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(mDir, ec);
  }
  // Writes program as a shell script with body; "$D" in body is this folder. Only the shell's built-ins run: PATH
  // holds nothing else.
  void Add(const std::string& program, const std::string& body) const
  {
    const std::filesystem::path file = mDir / program;
    std::ofstream(file) << "#!/bin/sh\nD='" << mDir.string() << "'\n" << body << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  // A pipe the chooser reads its answer from, so that it stays open until the test writes one.
  void MakeAnswerPipe() const { ASSERT_EQ(mkfifo((mDir / "answer").c_str(), 0600), 0); }
  // Writes the answer into the pipe once the chooser reads it (false when it never does).
  bool Answer(const std::string& line) const
  {
    for (int i = 0; i < 2000; ++i)
    {
      const int fd = open((mDir / "answer").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0)
      {
        const std::string text = line + "\n";
        const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return ok;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::string Read(const std::string& name) const
  {
    std::ifstream in(mDir / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Waits until the chooser has written a whole line into file (it runs on its own).
  bool WaitFor(const std::string& name) const
  {
    auto whole = [&]
    {
      const std::string text = Read(name);
      return !text.empty() && text.back() == '\n';
    };
    for (int i = 0; i < 2000 && !whole(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return whole();
  }
  const std::filesystem::path& Dir() const { return mDir; }

private:
  std::filesystem::path mDir;
  std::string mOldPath;
};

// The chooser records its pid and its arguments one per line, then answers what the test writes into the pipe.
constexpr const char* kWaitingChooser = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$D/args\"\n"
                                        "echo $$ > \"$D/pid\"\n"
                                        "read answer < \"$D/answer\"\n"
                                        "printf '%s\\n' \"$answer\"";

// Whether the process has ended and been collected (it is neither running nor left a zombie).
inline bool ProcessGone(pid_t pid)
{
  return kill(pid, 0) != 0 && errno == ESRCH;
}
