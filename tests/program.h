// The built program (OSB_ADVERT_BINARY) started as a child: one way for every test that runs it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <string>
#include <string_view>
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

// Our environment with the entries `keep` refuses left out and `extra` added.
inline std::vector<std::string> Environment(
    const std::vector<std::string>& extra = {},
    const std::function<bool(std::string_view)>& keep = nullptr) {
  std::vector<std::string> env = extra;
  for (char** e = environ; *e; ++e) {
    if (!keep || keep(*e)) env.emplace_back(*e);
  }
  return env;
}

// Starts the program with `args` after its name; its pid, or -1 (a test failure) when it could
// not be started.
inline pid_t SpawnProgram(const std::vector<std::string>& args, const ChildStreams& streams,
                          const std::vector<std::string>& env = Environment()) {
  std::vector<std::string> all = {OSB_ADVERT_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, argv[0], streams.actions(), nullptr, argv.data(), envp.data());
  EXPECT_EQ(spawned, 0) << argv[0];
  return spawned == 0 ? pid : -1;
}

// Waits for the child: its exit code, or 128 + the signal that ended it.
inline int WaitForExit(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace osb
