// The host runtime: the final screen as text, the signal watch, writes that never block.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/run/charset.h"
#include "host/run/final_screen.h"
#include "host/run/nonblocking_output.h"
#include "host/run/show_outcome.h"
#include "host/run/signal_watch.h"

namespace osb {
namespace {

// ---------------------------------------------------------------- final screen

// Rows 2 to 4 written (one bright, one plain grey, one dark grey), row 11 too, which is past
// the final screen's ten.
Display FinalScreenFixture() {
  Display d;
  d.SetMode(ScreenMode::kText80x25);
  d.SetCursor(2, 1);
  d.SetColour(15);
  d.PrintLine("Hi \xB2  ");
  d.SetCursor(3, 3);
  d.SetColour(7);
  d.PrintLine("ab");
  d.SetCursor(4, 1);
  d.SetColour(8);
  d.PrintLine("x\x01");
  d.SetCursor(11, 1);
  d.PrintLine("row eleven is not written");
  return d;
}

// Plain, or as the PC showed it: on black to the screen's edge, whatever the terminal's own
// background, with the colours reset at each line's end.
TEST(FinalScreenTest, RowsOneToTenPlainOrInColourOnBlack) {
  const Display d = FinalScreenFixture();
  const std::string pad76(76, ' '), pad78(78, ' '), pad80(80, ' ');
  struct Case {
    const char* what;
    FinalScreenStyle style;
    std::string rows_one_to_four;
    std::string later_row;
  };
  const Case cases[] = {
      {"plain UTF-8", {}, "\nHi \u2593\n  ab\nx\u263A\n", "\n"},
      {"plain ASCII", {.charset = Charset::kAscii}, "\nHi #\n  ab\nxo\n", "\n"},
      {"UTF-8 in colour",
       {.ansi = true},
       "\x1b[0;40m" + pad80 + "\x1b[0m\n\x1b[0;40m\x1b[97mHi \u2593" + pad76 +
           "\x1b[0m\n\x1b[0;40m  \x1b[37mab" + pad76 + "\x1b[0m\n\x1b[0;40m\x1b[90mx\u263A" +
           pad78 + "\x1b[0m\n",
       "\x1b[0;40m" + pad80 + "\x1b[0m\n"},
      // ANSI.SYS: bright as bold, every colour from SGR 0; control codes as blanks; the line's
      // black by an erase, as the last column wraps at once.
      {"CP437 in colour, CR LF",
       {.ansi = true, .charset = Charset::kCp437, .crlf = true},
       "\x1b[0;40m\x1b[K\x1b[0m\r\n\x1b[0;40m\x1b[0;1;37;40mHi \xB2\x1b[K\x1b[0m\r\n"
       "\x1b[0;40m  \x1b[0;37;40mab\x1b[K\x1b[0m\r\n\x1b[0;40m\x1b[0;1;30;40mx \x1b[K\x1b[0m\r\n",
       "\x1b[0;40m\x1b[K\x1b[0m\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected = c.rows_one_to_four;
    for (int row = 5; row <= kFinalScreenRows; ++row) expected += c.later_row;
    EXPECT_EQ(FinalScreenText(d, c.style), expected);
  }
}

// The locale's character set: the first of LC_ALL, LC_CTYPE and LANG that is set names it;
// where it is not UTF-8, the Linux console gets CP437 (its font is the PC's) and others ASCII.
TEST(CharsetTest, TheLocaleNamesItAndTheConsoleGetsThePcsOwn) {
  struct Case {
    const char *lc_all, *lc_ctype, *lang, *term;
    Charset expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "en_GB.UTF-8", "xterm", Charset::kUtf8},
      {nullptr, nullptr, "de_DE.utf8@euro", "xterm", Charset::kUtf8},
      {"C", nullptr, "en_GB.UTF-8", "xterm", Charset::kAscii},
      {"", "C.UTF-8", "C", "xterm", Charset::kUtf8},
      {nullptr, nullptr, nullptr, "xterm", Charset::kAscii},
      {nullptr, nullptr, "POSIX", "linux", Charset::kCp437},
      {nullptr, nullptr, "en_US.ISO-8859-1", "linux", Charset::kCp437},
  };
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG", "TERM"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  const auto set = [](const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  for (const Case& c : cases) {
    const char* values[] = {c.lc_all, c.lc_ctype, c.lang, c.term};
    for (int i = 0; i < 4; ++i) set(names[i], values[i]);
    EXPECT_EQ(CharsetFromEnvironment(), c.expected)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-") << " " << c.term;
  }
  for (int i = 0; i < 4; ++i) set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
}

// ---------------------------------------------------------------- signal watch

// A signal sent to the process reaches the host's own loop through the watch's descriptor, and
// the watch's thread hands the first one to its handler; the mask is put back at the end.
TEST(SignalWatchTest, SignalsComeAsEventsAndTheMaskIsPutBack) {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  ASSERT_FALSE(sigismember(&before, SIGUSR2));
  {
    SignalWatch watch({.signals = {SIGUSR2}, .take_leftovers = true});
    ASSERT_TRUE(watch.valid());
    EXPECT_EQ(watch.Next(), 0);
    kill(getpid(), SIGUSR2);
    EXPECT_EQ(watch.Next(), SIGUSR2);
    EXPECT_EQ(watch.Next(), 0);
  }
  {
    SignalWatch watch({.signals = {SIGUSR2}, .take_leftovers = true});
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    watch.Start({.first = [&](int s) {
      const char byte = static_cast<char>(s);
      [[maybe_unused]] const ssize_t n = write(pipe_fds[1], &byte, 1);
    }});
    kill(getpid(), SIGUSR2);
    char got = 0;
    ASSERT_EQ(read(pipe_fds[0], &got, 1), 1);  // blocks until the watch's thread has run
    EXPECT_EQ(got, SIGUSR2);
    EXPECT_EQ(watch.signal(), SIGUSR2);
    watch.Stop();
    // Taken with the watch, not delivered (which would end the test) once unblocked.
    kill(getpid(), SIGUSR2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
  }
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_FALSE(sigismember(&after, SIGUSR2));
}

// ---------------------------------------------------------------- writes

// A reader that never reads: the write gives up at its budget instead of blocking, and says
// the bytes did not all go; the descriptor we were given is left blocking.
TEST(NonBlockingOutputTest, AReaderThatNeverReadsCostsOnlyTheBudget) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string small = "OSB\r\n";
  EXPECT_TRUE(WriteWhole(fds[1], small, std::chrono::milliseconds(0)));
  const std::string big(1 << 20, 'x');  // more than a pipe holds
  EXPECT_FALSE(WriteWhole(fds[1], big, std::chrono::milliseconds(0)));
  EXPECT_EQ(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
  char got[5];
  ASSERT_EQ(read(fds[0], got, sizeof got), 5);
  EXPECT_EQ(std::string(got, 5), small);
  close(fds[0]);
  // The reader gone: the write fails instead of raising SIGPIPE's default.
  signal(SIGPIPE, SIG_IGN);
  NonBlockingOutput out(fds[1]);
  out.Queue(small);
  out.Flush();
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error(), EPIPE);
  signal(SIGPIPE, SIG_DFL);
  close(fds[1]);
}

}  // namespace
}  // namespace osb
