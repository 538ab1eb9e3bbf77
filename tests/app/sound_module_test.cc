// The terminal's sound in the built program, which loads it as a module: the tune reaches the
// sound device (SDL's disk driver, writing what it plays to a file), and nothing is said about
// a missing one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program.h"

namespace {

// A sample of the tune in the file SDL's disk driver writes: 16-bit, not silence.
bool HeardTheTune(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    int16_t sample;
    std::memcpy(&sample, bytes.data() + i, sizeof sample);
    if (sample > 1000 || sample < -1000) return true;
  }
  return false;
}

TEST(SoundModuleTest, TheTerminalPlaysTheTuneThroughTheModule) {
  char dir_template[] = "/tmp/osb_sound_module_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string played = dir + "/played.raw", said = dir + "/stderr";
  int input[2];
  ASSERT_EQ(pipe(input), 0);  // held open: the show runs until it is ended

  osb::ChildStreams streams;
  streams.Copy(input[0], 0).Open(1, "/dev/null").Open(2, said);
  const std::vector<std::string> env = osb::Environment(
      {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + played, "SDL_DISKAUDIODELAY=0"},
      [](std::string_view v) { return v.rfind("SDL_", 0) != 0; });
  const pid_t pid = osb::SpawnProgram({"--terminal", "--size", "80x25"}, streams, env);
  close(input[0]);

  // The tune starts at once; the disk driver writes as the device plays.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool heard = false;
  while (!heard && std::chrono::steady_clock::now() < give_up) {
    usleep(100'000);
    heard = HeardTheTune(played);
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(osb::WaitForExit(pid), 128 + SIGTERM);
  close(input[1]);
  EXPECT_TRUE(heard);
  std::ifstream err(said);
  const std::string text((std::istreambuf_iterator<char>(err)), {});
  EXPECT_EQ(text.find("no audio device"), std::string::npos) << text;
  unlink(played.c_str());
  unlink(said.c_str());
  rmdir(dir.c_str());
}

}  // namespace
