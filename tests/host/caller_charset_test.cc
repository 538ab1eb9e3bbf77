// A telnet caller's character set, found out in one round trip: the test is the caller's
// terminal at the other end of a socket pair, answering as a UTF-8 terminal, a CP437 one, one
// that speaks CHARSET, or one that answers nothing.
#include "host/door/caller_charset.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

#include "telnet_bytes.h"
namespace osb {
namespace {

TEST(CallerCharset, TheCursorReportsColumn) {
  EXPECT_EQ(ReportedColumn("\x1b[12;2R"), 2);
  EXPECT_EQ(ReportedColumn("x\x1b[A\x1b[1;3Ry"), 3);  // after a key's own sequence
  EXPECT_EQ(ReportedColumn("\x1b[1;R"), std::nullopt);
  EXPECT_EQ(ReportedColumn("\x1b[1;2"), std::nullopt);  // not whole
  EXPECT_EQ(ReportedColumn("\x1b[99999999;2R"), std::nullopt);
  EXPECT_TRUE(TodaysTerminalType("XTERM-256COLOR"));
  EXPECT_TRUE(TodaysTerminalType("screen.xterm-256color"));
  EXPECT_FALSE(TodaysTerminalType("ANSI-BBS"));
  EXPECT_FALSE(TodaysTerminalType(""));
}

// The caller's terminal: reads what the door sends and, once the door has sent `until`,
// answers `answer` (once), then reads on until the door is done.
struct Terminal {
  std::string until, answer;
};

CallerCharset AskOver(const std::vector<Terminal>& terminal, std::string* seen = nullptr) {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::thread caller([&] {
    std::string got;
    size_t next = 0;
    char buffer[4096];
    for (;;) {
      while (next < terminal.size() && got.find(terminal[next].until) != std::string::npos) {
        const std::string& a = terminal[next++].answer;
        EXPECT_EQ(send(fds[1], a.data(), a.size(), MSG_NOSIGNAL), static_cast<ssize_t>(a.size()));
      }
      const ssize_t n = read(fds[1], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    if (seen) *seen = got;
  });
  CallerCharset found;
  {
    CallerLine line(fds[0], fds[0], /*use_termios=*/false, /*telnet=*/true, 0,
                    /*ask_charset=*/true);
    // Long enough for any answer on a loaded machine; the terminal that answers nothing waits
    // all of it.
    found = AskCallerCharset(line, std::chrono::seconds(2));
  }
  shutdown(fds[0], SHUT_RDWR);
  caller.join();
  close(fds[0]);
  close(fds[1]);
  return found;
}

TEST(CallerCharset, OneRoundTripTellsTheCallersTerminal) {
  const std::string probe(kCharsetProbe.substr(0, kCharsetProbe.find('n') + 1));
  const std::string refuse = Bytes({IAC, WONT, TTYPE, IAC, DONT, CHARSET});
  struct Case {
    const char* what;
    std::vector<Terminal> terminal;
    Charset charset;
    CharsetFoundBy by;
  };
  const Case cases[] = {
      {"a UTF-8 terminal (inetutils' telnet in xterm)",
       {{probe, refuse + "\x1b[5;2R"}},
       Charset::kUtf8,
       CharsetFoundBy::kProbe},
      {"a CP437 terminal (SyncTERM)",
       {{probe, refuse + "\x1b[5;3R"}},
       Charset::kCp437,
       CharsetFoundBy::kProbe},
      {"a client that speaks CHARSET",
       {{probe, Bytes({IAC, DO, CHARSET, IAC, WONT, TTYPE})},
        {";UTF-8;IBM437", Bytes({IAC, SB, CHARSET, 2}) + "UTF-8" + Bytes({IAC, SE}) + "\x1b[1;3R"}},
       Charset::kUtf8,
       CharsetFoundBy::kCharsetOption},
      {"no report, but today's terminal type",
       {{probe, Bytes({IAC, WILL, TTYPE, IAC, DONT, CHARSET})},
        {Bytes({IAC, SB, TTYPE, 1, IAC, SE}),
         Bytes({IAC, SB, TTYPE, 0}) + "XTERM-256COLOR" + Bytes({IAC, SE})}},
       Charset::kUtf8,
       CharsetFoundBy::kTerminalType},
      {"a terminal that answers nothing", {}, Charset::kCp437, CharsetFoundBy::kNoAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string seen;
    const CallerCharset found = AskOver(c.terminal, &seen);
    EXPECT_EQ(found.charset, c.charset);
    EXPECT_EQ(found.by, c.by);
    // The greeting first, asking for TTYPE and offering CHARSET, then the probe.
    EXPECT_TRUE(seen.starts_with(TelnetFilter::Greeting(true) + std::string(kCharsetProbe)));
  }
}

}  // namespace
}  // namespace osb
