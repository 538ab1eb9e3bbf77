// The built program (OSB_ADVERT_BINARY) started as a child: one way for every test that runs it
// (its streams and its end as for any program, run_program.h).
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "run_program.h"

namespace osb {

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

}  // namespace osb
