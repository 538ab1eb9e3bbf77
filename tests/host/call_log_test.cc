/*
 * Checks how a finished call is reported: the wording of its line, the name given to the caller's
 * socket, and the log that sends the line to a shared file and to an error stream. ACall builds
 * the same call each time but for its end and caller. The wording is pinned down only in the first
 * test; the log tests build what they expect with CallLine itself, so they check where lines go,
 * in what order and how often.
 */
#include "host/door/call_log.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "test_files.h"

namespace osb {
namespace {

Call ACall(CallEnd end, std::string caller = "203.0.113.7 port 50123") {
  Call c;
  // Midnight UTC on 2 January 1996, a full day into the year, so the line starts with 1996 in
  // whatever time zone it is written.
  c.start = std::chrono::system_clock::from_time_t(820540800);
  c.caller = std::move(caller);
  // Shown as 192.4 s: the tenths are cut, not rounded, as rounding would give 192.5.
  c.length = std::chrono::milliseconds(192'460);
  c.bytes_sent = 1234567;
  c.end = end;
  return c;
}

TEST(CallLog, OneLineSaysWhenWhoHowLongHowMuchAndHow) {
  const std::string line = CallLine(ACall(CallEnd::kCredits));
  EXPECT_NE(line.find(" call from 203.0.113.7 port 50123: 192.4 s, 1234567 bytes sent, ended by "
                      "the credits"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.substr(0, 4), "1996") << line;  // the date first
  const std::pair<CallEnd, const char*> ends[] = {{CallEnd::kTimeLimit, "ended by the time limit"},
                                                  {CallEnd::kHangUp, "ended by a hang-up"},
                                                  {CallEnd::kRefused, "refused"},
                                                  {CallEnd::kError, "ended by an error"}};
  for (const auto& [end, words] : ends) {
    EXPECT_TRUE(CallLine(ACall(end)).ends_with(words)) << CallLine(ACall(end));
  }
  // A drop file's user name is the caller's own text: no byte of it acts on a terminal, and a
  // long one cannot make the line long.
  const std::string hostile =
      CallLine(ACall(CallEnd::kHangUp, "Eve\x1b[2J\n" + std::string(500, 'e')));
  EXPECT_EQ(hostile.find('\x1b'), std::string::npos);
  EXPECT_EQ(hostile.find('\n'), std::string::npos);
  // Each control byte becomes four visible characters, so the reader still sees what was sent.
  EXPECT_NE(hostile.find("Eve\\x1b[2J\\x0a"), std::string::npos) << hostile;
  // The name alone is over 500 characters, so it must have been cut to fit.
  EXPECT_LT(hostile.size(), 250u);
}

TEST(CallLog, ThePeerOfASocketIsItsAddressAndPort) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  // The port was left at 0 for the system to choose, so it has to be read back before the client
  // can connect.
  getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  // Returns before accept is called because the kernel completes the connection in the listener's
  // queue; that is why one thread can play both sides.
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  const int served = accept(listener, nullptr, nullptr);
  sockaddr_in mine{};
  size = sizeof mine;
  getsockname(client, reinterpret_cast<sockaddr*>(&mine), &size);
  // The served socket's peer is the client, so the port expected is the client's own, not the
  // listener's.
  EXPECT_EQ(PeerName(served), "127.0.0.1 port " + std::to_string(ntohs(mine.sin_port)));
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // A pipe has no peer address, and the name is then empty rather than an error.
  EXPECT_EQ(PeerName(pipe_fds[0]), "");
  for (int fd : {listener, client, served, pipe_fds[0], pipe_fds[1]}) close(fd);
}

// Nodes sharing one file: each line goes at the file's end in one write, whoever wrote last.
TEST(CallLog, LinesAreAppendedToTheSharedFile) {
  TempDir dir("osb_call_log");
  const auto path = dir.path() / "calls.log";
  std::ostringstream err;
  // Both logs are open on one path at once, as two nodes would be. A log that wrote at a position
  // it remembered would overwrite the line added between its two records.
  CallLog one(path.string(), err), two(path.string(), err);
  one.Record(ACall(CallEnd::kCredits));
  { std::ofstream(path, std::ios::app) << "another node's line\n"; }
  two.Record(ACall(CallEnd::kHangUp));
  one.Record(ACall(CallEnd::kTimeLimit));
  const std::string file = ReadText(path);
  const std::string want = CallLine(ACall(CallEnd::kCredits)) + "\nanother node's line\n" +
                           CallLine(ACall(CallEnd::kHangUp)) + "\n" +
                           CallLine(ACall(CallEnd::kTimeLimit)) + "\n";
  EXPECT_EQ(file, want);
  // Standard error has every line too.
  EXPECT_EQ(err.str(), "osb-advert: " + CallLine(ACall(CallEnd::kCredits)) +
                           "\nosb-advert: " + CallLine(ACall(CallEnd::kHangUp)) +
                           "\nosb-advert: " + CallLine(ACall(CallEnd::kTimeLimit)) + "\n");
}

TEST(CallLog, ALogThatCannotBeWrittenIsSaidOnceAndTheCallsGoOn) {
  // Two ways to fail: the first path has no directory and cannot be opened, while /dev/full opens
  // but refuses the data written to it.
  for (const char* path : {"/nonexistent/calls.log", "/dev/full"}) {
    std::ostringstream err;
    CallLog log(path, err);
    log.Record(ACall(CallEnd::kCredits));
    log.Record(ACall(CallEnd::kHangUp));
    const std::string said = err.str();
    const std::string trouble = std::string("cannot write the call log ") + path;
    EXPECT_NE(said.find(trouble), std::string::npos) << said;
    // The first and last places found are the same, so two failed records gave one message.
    EXPECT_EQ(said.find(trouble), said.rfind(trouble)) << said;
    EXPECT_NE(said.find(CallLine(ACall(CallEnd::kHangUp))), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace osb
