// Other programs run from the tests, without a shell: the child's streams and its end, and
// ffmpeg and ffprobe, found on PATH, to read a video back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace osb {

// What the child's descriptors are: files opened, descriptors copied, descriptors closed.
class ChildStreams {
 public:
  ChildStreams() { posix_spawn_file_actions_init(&actions_); }
  ~ChildStreams() { posix_spawn_file_actions_destroy(&actions_); }
  ChildStreams(const ChildStreams&) = delete;
  ChildStreams& operator=(const ChildStreams&) = delete;

  ChildStreams& Open(int fd, const std::string& path, int flags = O_WRONLY | O_CREAT | O_TRUNC) {
    posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, 0644);
    return *this;
  }
  ChildStreams& Copy(int from, int to) {
    posix_spawn_file_actions_adddup2(&actions_, from, to);
    return *this;
  }
  ChildStreams& Close(int fd) {
    posix_spawn_file_actions_addclose(&actions_, fd);
    return *this;
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Waits for the child: its exit code, or 128 + the signal that ended it.
inline int WaitForExit(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The full path of an executable `name` found on PATH, or "" when there is none.
inline std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string::npos) return {};
  std::string list = path;
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(':', start);
    // An empty entry means the current folder.
    const size_t length = (end == std::string::npos ? list.size() : end) - start;
    const std::string dir = length == 0 ? std::string(".") : list.substr(start, length);
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

// Runs `argv` (argv[0] a path) with our environment and waits for it; true when it exits with
// 0, else false with `error`. With no signal blocked and SIGPIPE as a program expects it,
// whatever the test's own threads do with them. `output`, when given, gets its standard output.
inline bool RunProgram(const std::vector<std::string>& argv, std::string& error,
                       std::string* output = nullptr) {
  ChildStreams streams;
  int out = -1;
  if (output) {
    out = ::memfd_create("output", MFD_CLOEXEC);
    if (out < 0) {
      error = "cannot start " + argv[0] + ": " + std::strerror(errno);
      return false;
    }
    streams.Copy(out, STDOUT_FILENO);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, pipe_signal;
  sigemptyset(&none);
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, args[0], streams.actions(), &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  bool ok = spawned == 0;
  if (!ok) {
    error = "cannot run " + argv[0] + ": " + std::strerror(spawned);
  } else if (const int code = WaitForExit(pid); code != 0) {
    error = argv[0] + " ended with " + std::to_string(code) + " (128 + a signal's number)";
    ok = false;
  }
  if (output) {
    output->clear();
    char buffer[4096];
    ssize_t n;
    while ((n = ::pread(out, buffer, sizeof buffer, static_cast<off_t>(output->size()))) > 0) {
      output->append(buffer, static_cast<size_t>(n));
    }
    ::close(out);
  }
  return ok;
}

}  // namespace osb
