// Other programs run from the tests, without a shell: ffmpeg and ffprobe read a video back,
// timeout(1) bounds a run.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace osb {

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

// Waits for `pid`, started as `name`. True on exit status 0; sets `error` otherwise.
inline bool WaitProgram(pid_t pid, const std::string& name, std::string& error) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = "lost " + name + ": " + std::strerror(errno);
      return false;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error =
      name + (WIFEXITED(status) ? " failed with exit status " + std::to_string(WEXITSTATUS(status))
                                : " was killed by signal " + std::to_string(WTERMSIG(status)));
  return false;
}

// A program started from `argv` (argv[0] a path) in folder `cwd` ("" for this one), with no
// signal blocked, in a process group of its own: a terminal's Ctrl+C, a hang-up or a signal to
// this program's group (timeout(1) sends one) never reaches it, so it is stopped only when and
// as its caller decides. `in` and `out`, when not -1, become its standard input and output.
// Returns its process id, or -1 with `error`.
inline pid_t StartProgram(const std::vector<std::string>& argv, const std::string& cwd, int in,
                          int out, std::string& error) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // A pipe that closes on exec tells the parent whether the exec itself failed.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::setpgid(0, 0);
    // The caller may block signals to take them on a thread; the program gets its own. In a
    // group of its own it is not the terminal's foreground: its messages must still get out.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGTTOU, SIG_IGN);
    int err = 0;
    if ((in >= 0 && ::dup2(in, STDIN_FILENO) < 0) || (out >= 0 && ::dup2(out, STDOUT_FILENO) < 0) ||
        (!cwd.empty() && ::chdir(cwd.c_str()) != 0)) {
      err = errno;
    } else {
      ::execv(args[0], args.data());
      err = errno;
    }
    [[maybe_unused]] const ssize_t n = ::write(fds[1], &err, sizeof err);
    ::_exit(127);
  }
  // Also here, so that a signal to the group cannot come before the child has made it.
  ::setpgid(pid, pid);
  ::close(fds[1]);
  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(fds[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  ::close(fds[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    std::string ignored;
    WaitProgram(pid, argv[0], ignored);
    error = std::string("cannot run ") + argv[0] + ": " + std::strerror(child_errno);
    return -1;
  }
  return pid;
}

// Starts `argv` and waits for it. `child`, when given, holds the program's process id while it
// runs (0 otherwise), for whoever must stop it. `output`, when given, gets its standard output.
inline bool RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                       std::string& error, std::atomic<pid_t>* child = nullptr,
                       std::string* output = nullptr) {
  int out = -1;
  if (output) {
    out = ::memfd_create("output", MFD_CLOEXEC);
    if (out < 0) {
      error = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
      return false;
    }
  }
  const pid_t pid = StartProgram(argv, cwd, -1, out, error);
  bool ok = pid > 0;
  if (ok) {
    if (child) child->store(pid);
    ok = WaitProgram(pid, argv[0], error);
    if (child) child->store(0);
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
