#include "host/door/call_log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace osb {
namespace {

Call ACall(CallEnd ended) {
  Call c;
  c.start = std::chrono::system_clock::from_time_t(820540800);
  c.end = c.start + std::chrono::milliseconds(192'460);
  c.length = std::chrono::milliseconds(192'460);
  c.bytes_sent = 1234567;
  c.ended = ended;
  c.peer_address = "203.0.113.7";
  c.peer_port = 50123;
  return c;
}

Call ADoorCall(std::string user, std::string alias) {
  Call c = ACall(CallEnd::kCredits);
  c.peer_address.clear();
  c.node = 7;
  c.user = std::move(user);
  c.alias = std::move(alias);
  return c;
}

// The value of `key` in a line of key=value fields, its quotes included.
std::string Field(const std::string& line, const std::string& key) {
  size_t at = line.starts_with(key + "=") ? 0 : line.find(" " + key + "=");
  if (at == std::string::npos) return "";
  const size_t from = at + (at == 0 ? 0 : 1) + key.size() + 1;
  if (line[from] != '"') return line.substr(from, line.find(' ', from) - from);
  size_t close = from + 1;
  while (close < line.size() && !(line[close] == '"' && line[close - 1] != '\\')) ++close;
  return line.substr(from, close + 1 - from);
}

TEST(CallLog, OneLineOfFieldsInAFixedOrder) {
  const std::string line = CallLine(ACall(CallEnd::kCredits));
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_TRUE(line.starts_with("end=1996-01-")) << line;  // the time it was written, first
  EXPECT_NE(line.find(" start=1996-01-"), std::string::npos) << line;
  EXPECT_NE(line.find(" seconds=192.4 bytes=1234567 ended=credits peer=203.0.113.7 port=50123"),
            std::string::npos)
      << line;
  // The caller's character set, once the show was on its way, after how the call ended.
  Call shown = ACall(CallEnd::kCredits);
  shown.charset = "utf-8";
  EXPECT_NE(CallLine(shown).find(" ended=credits charset=utf-8 peer=203.0.113.7 port=50123"),
            std::string::npos)
      << CallLine(shown);
  Call stopped = ACall(CallEnd::kStopped);
  stopped.signal = SIGTERM;
  const std::pair<Call, const char*> ends[] = {{ACall(CallEnd::kTimeLimit), "time-limit"},
                                               {ACall(CallEnd::kHangUp), "hang-up"},
                                               {ACall(CallEnd::kRefused), "refused"},
                                               {ACall(CallEnd::kError), "error"},
                                               {stopped, "stopped-by-SIGTERM"}};
  for (const auto& [call, words] : ends) {
    EXPECT_EQ(Field(CallLine(call), "ended"), words) << CallLine(call);
  }
  Call nobody = ACall(CallEnd::kRefused);
  nobody.peer_address.clear();
  EXPECT_TRUE(CallLine(nobody).ends_with(" ended=refused caller=unknown")) << CallLine(nobody);
}

// A drop file's user name and alias are the caller's own text: quoted, no byte of them acts on
// a terminal or splits the line, and a long or escape-heavy name is cut, never the alias or the
// node.
TEST(CallLog, ADoorCallersNamesAreQuotedAndCutNeverTheFieldsAfter) {
  const std::string plain = CallLine(ADoorCall("Ada Lovelace", "ada"));
  EXPECT_TRUE(plain.ends_with(" ended=credits node=7 user=\"Ada Lovelace\" alias=\"ada\""))
      << plain;

  const std::string hostile =
      CallLine(ADoorCall("Eve\x1b[2J\n\"x\" " + std::string(200, '\x01'), "eve"));
  EXPECT_EQ(hostile.find('\x1b'), std::string::npos);
  EXPECT_EQ(hostile.find('\n'), std::string::npos);
  EXPECT_NE(hostile.find("user=\"Eve\\x1b[2J\\x0a\\\"x\\\" \\x01"), std::string::npos) << hostile;
  EXPECT_TRUE(hostile.ends_with("...\" alias=\"eve\"")) << hostile;
  EXPECT_NE(hostile.find(" node=7 "), std::string::npos) << hostile;
  const std::string user = Field(hostile, "user");
  EXPECT_LE(user.size(), kMaxNameText + 5) << user;  // the quotes and "..."
  EXPECT_EQ(user.find("\\x0\""), std::string::npos) << "an escape cut in two: " << user;
}

TEST(CallLog, ThePeerOfASocketIsItsAddressAndPort) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  const int served = accept(listener, nullptr, nullptr);
  sockaddr_in mine{};
  size = sizeof mine;
  getsockname(client, reinterpret_cast<sockaddr*>(&mine), &size);
  std::string address;
  int port = 0;
  EXPECT_TRUE(PeerOf(served, address, port));
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_EQ(port, ntohs(mine.sin_port));
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_FALSE(PeerOf(pipe_fds[0], address, port));
  for (int fd : {listener, client, served, pipe_fds[0], pipe_fds[1]}) close(fd);
}

// Nodes sharing one file: each line goes at the file's end in one write, whoever wrote last.
TEST(CallLog, LinesAreAppendedToTheSharedFile) {
  TempDir dir("osb_call_log");
  const auto path = dir.path() / "calls.log";
  std::ostringstream err;
  CallLog one(path.string(), &err), two(path.string(), &err);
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

// Standard error shared by many calls (a launcher's, the journal's): each line in one write, so
// lines never mix. A datagram-like socket keeps each write apart.
TEST(CallLog, EachLineOnStandardErrorIsOneWrite) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
  const int saved = dup(STDERR_FILENO);
  dup2(pair[0], STDERR_FILENO);
  {
    CallLog log("", &std::cerr);
    log.Record(ACall(CallEnd::kCredits));
  }
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::vector<std::string> writes;
  char buffer[4096];
  for (ssize_t n; (n = recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
    writes.emplace_back(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(writes,
            std::vector<std::string>{"osb-advert: " + CallLine(ACall(CallEnd::kCredits)) + "\n"});
  close(pair[0]);
  close(pair[1]);
}

// A log that cannot be opened or written is said once, and the calls go on: never held by a
// FIFO that nobody reads or whose reader stops reading.
TEST(CallLog, ALogThatCannotBeWrittenIsSaidOnceAndTheCallsGoOn) {
  TempDir dir("osb_call_log");
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string full_fifo = (dir.path() / "full-fifo").string();
  ASSERT_EQ(mkfifo(full_fifo.c_str(), 0600), 0);
  const int reader = open(full_fifo.c_str(), O_RDONLY | O_NONBLOCK);
  {  // its reader stops reading: the pipe is full already
    const int filler = open(full_fifo.c_str(), O_WRONLY | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
  }
  for (const std::string& path :
       {std::string("/nonexistent/calls.log"), std::string("/dev/full"), fifo, full_fifo}) {
    SCOPED_TRACE(path);
    std::ostringstream err;
    auto calls = std::async(std::launch::async, [&] {
      CallLog log(path, &err);
      log.Record(ACall(CallEnd::kCredits));
      log.Record(ACall(CallEnd::kHangUp));
    });
    if (calls.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Read, to let it go: the test fails rather than hangs.
      const int unblock = open(path.c_str(), O_RDONLY | O_NONBLOCK);
      char sink[65536];
      while (calls.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        [[maybe_unused]] const ssize_t n = read(unblock, sink, sizeof sink);
      }
      close(unblock);
      FAIL() << "the log held the call";
    }
    const std::string said = err.str();
    const std::string trouble = "cannot write the call log " + path;
    EXPECT_NE(said.find(trouble), std::string::npos) << said;
    EXPECT_EQ(said.find(trouble), said.rfind(trouble)) << said;
    EXPECT_NE(said.find(CallLine(ACall(CallEnd::kHangUp))), std::string::npos) << said;
  }
  close(reader);

  // Its reader gone after the start: the write's SIGPIPE does not end the process.
  const std::string gone = (dir.path() / "gone-fifo").string();
  ASSERT_EQ(mkfifo(gone.c_str(), 0600), 0);
  std::ostringstream err;
  {
    const int gone_reader = open(gone.c_str(), O_RDONLY | O_NONBLOCK);
    CallLog log(gone, &err);
    close(gone_reader);
    log.Record(ACall(CallEnd::kCredits));
    log.Record(ACall(CallEnd::kHangUp));
  }
  const std::string said = err.str();
  EXPECT_NE(said.find("cannot write the call log " + gone + ": Broken pipe"), std::string::npos)
      << said;
  EXPECT_NE(said.find(CallLine(ACall(CallEnd::kHangUp))), std::string::npos) << said;
}

// A full disk (here, the file-size limit, which the kernel answers with a short write): a line
// goes in whole or not at all, so the next node's line starts a line of its own.
TEST(CallLog, ALineThatDoesNotGoInWholeIsTakenBack) {
  TempDir dir("osb_call_log");
  const auto path = dir.path() / "calls.log";
  { std::ofstream(path) << "node 1's line\n"; }
  std::ostringstream err;
  {
    CallLog log(path.string(), &err);
    const FileSizeLimit disk(14 + 20);  // room for 20 bytes of a line
    log.Record(ACall(CallEnd::kCredits));
  }
  EXPECT_EQ(ReadText(path), "node 1's line\n");
  EXPECT_NE(err.str().find("only part of a line"), std::string::npos) << err.str();
  CallLog next(path.string(), &err);
  next.Record(ACall(CallEnd::kHangUp));
  EXPECT_EQ(ReadText(path), "node 1's line\n" + CallLine(ACall(CallEnd::kHangUp)) + "\n");
}

// Standard error the caller's own line (inetd): nothing is said there; the log's trouble goes
// to the system log, once, and the line to the file alone.
TEST(CallLog, WithoutStandardErrorTheTroubleGoesToTheSystemLogOnce) {
  std::vector<std::string> system_log;
  {
    CallLog log("/nonexistent/calls.log", nullptr,
                [&](std::string_view message) { system_log.emplace_back(message); });
    log.Record(ACall(CallEnd::kCredits));
    log.Record(ACall(CallEnd::kHangUp));
  }
  ASSERT_EQ(system_log.size(), 1u);
  EXPECT_NE(system_log[0].find("cannot write the call log /nonexistent/calls.log"),
            std::string::npos)
      << system_log[0];
}

}  // namespace
}  // namespace osb
