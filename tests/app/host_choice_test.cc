// Which host the program picks with no options, as a user meets it: the built program run with
// no display named, on a pseudo-terminal or on plain files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "program.h"

namespace {

#ifdef OSB_HAS_WINDOW
constexpr bool kBuildHasWindow = true;
#else
constexpr bool kBuildHasWindow = false;
#endif

// The environment without a display, and SDL told of no video driver either; with `display`,
// one that cannot be reached (a stale DISPLAY over SSH). The terminal is named, as an SSH
// session names it: the one the tests run in may be dumb or none (CI), which gets no alternate
// screen.
std::vector<std::string> NoDisplayEnvironment(const std::string& display) {
  std::vector<std::string> extra = {"SDL_VIDEODRIVER=no-such-driver", "TERM=xterm-256color"};
  if (!display.empty()) extra.push_back("DISPLAY=" + display);
  return osb::Environment(extra, [](std::string_view v) {
    return v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
           v.rfind("SDL_VIDEODRIVER=", 0) != 0 && v.rfind("TERM=", 0) != 0;
  });
}

// Runs the program with standard input from /dev/null, standard output to /dev/null (or closed)
// and standard error kept: its exit code and what it said.
struct Said {
  int code;
  std::string text;
};
Said RunOnFiles(const std::vector<std::string>& args, const std::string& display,
                bool with_stdout) {
  char err_path[] = "/tmp/osb_host_choice_XXXXXX";
  const int err = mkstemp(err_path);
  EXPECT_GE(err, 0);
  osb::ChildStreams streams;
  streams.Open(0, "/dev/null", O_RDONLY);
  if (with_stdout) {
    streams.Open(1, "/dev/null", O_WRONLY);
  } else {
    streams.Close(1);
  }
  streams.Copy(err, 2);
  const pid_t pid = osb::SpawnProgram(args, streams, NoDisplayEnvironment(display));
  Said said{osb::WaitForExit(pid), std::string(4096, '\0')};
  said.text.resize(
      static_cast<size_t>(std::max<ssize_t>(pread(err, said.text.data(), said.text.size(), 0), 0)));
  close(err);
  unlink(err_path);
  return said;
}

// No display (none named, or one that cannot be reached) and no terminal: one line says what
// failed and what works, and nothing runs.
TEST(HostChoiceTest, NoDisplayAndNoTerminalEndsWithOneAndSaysWhatWorks) {
  for (const std::string display : {"", ":77"}) {
    SCOPED_TRACE("DISPLAY=" + display);
    const auto [code, text] = RunOnFiles({"--opl", "off"}, display, /*with_stdout=*/true);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(text.rfind("osb-advert: ", 0), 0u) << text;
    EXPECT_NE(text.find("--terminal"), std::string::npos) << text;
    EXPECT_NE(text.find("--render DIR"), std::string::npos) << text;
    // A sanitizer build may add its list of suppressed leaks (SDL's D-Bus) below our words.
    const std::string said = text.substr(0, text.find("-----"));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << text;
  }
}

// No display, or one that cannot be reached, and a terminal on standard input and output (an
// SSH session): the show runs in it, taking it over; SIGTERM ends it with the terminal given
// back.
TEST(HostChoiceTest, NoDisplayOnATerminalRunsTheShowInIt) {
  for (const std::string display : {"", ":77"}) {
    SCOPED_TRACE("DISPLAY=" + display);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave_path = ptsname(master);
    const int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 80;
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &size), 0);

    osb::ChildStreams streams;
    for (int fd : {0, 1, 2}) streams.Copy(slave, fd);
    const pid_t pid = osb::SpawnProgram({"--opl", "off"}, streams, NoDisplayEnvironment(display));
    close(slave);

    // Read until the first layout's text shows, or the program ends.
    std::string shown;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (shown.find("Orbital Starforge Beacon") == std::string::npos &&
           std::chrono::steady_clock::now() < give_up) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_NE(shown.find("\x1b[?1049h"), std::string::npos);  // the terminal taken over
    EXPECT_NE(shown.find("Orbital Starforge Beacon"), std::string::npos);
    kill(pid, SIGTERM);
    // Drain what it writes as it leaves, so it never waits on a full terminal.
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(osb::WaitForExit(pid), 128 + SIGTERM);
    EXPECT_NE(shown.find("\x1b[?1049l"), std::string::npos);  // and given back
    // Only a build with a window tries the display, and says it could not open one.
    EXPECT_EQ(shown.find("running in the terminal") != std::string::npos,
              kBuildHasWindow && !display.empty());
    close(master);
  }
}

// The terminal host started without standard output (`>&-`): its writes fail, and it says so
// and ends with 1 instead of drawing the show into nowhere.
TEST(HostChoiceTest, TheTerminalWithoutStandardOutputSaysSoAndEndsWithOne) {
  const auto [code, text] =
      RunOnFiles({"--terminal", "--size", "80x25", "--opl", "off"}, "", /*with_stdout=*/false);
  EXPECT_EQ(code, 1);
  EXPECT_NE(text.find("osb-advert: the terminal's connection is gone (Bad file descriptor)"),
            std::string::npos)
      << text;
}

}  // namespace
