/*
 * Turns a finished call into one line of text and writes it to the error stream, then to the log
 * file if one is open. The constructor opens that file, and Record() reuses the descriptor until
 * the destructor closes it. Failures to open or write both end in Trouble(), which returns
 * normally, so logging does not stop a call.
 */
#include "host/door/call_log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

#include "host/door/door32.h"

namespace osb {
namespace {

const char* EndWords(CallEnd end) {
  switch (end) {
    case CallEnd::kCredits:
      return "ended by the credits";
    case CallEnd::kTimeLimit:
      return "ended by the time limit";
    case CallEnd::kHangUp:
      return "ended by a hang-up";
    case CallEnd::kRefused:
      return "refused";
    case CallEnd::kError:
      // Shares the return below with any value outside the enum.
      break;
  }
  return "ended by an error";
}

}  // namespace

std::string CallLine(const Call& call) {
  const std::time_t start = std::chrono::system_clock::to_time_t(call.start);
  std::tm local{};
  localtime_r(&start, &local);
  char when[40];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", &local);
  std::string who = Printable(call.caller);
  // The limit counts the text after Printable(), and the dots come on top: 130 bytes become 123.
  if (who.size() > kMaxCallerText) who = who.substr(0, kMaxCallerText) + "...";
  if (who.empty()) who = "an unknown caller";
  // Whole tenths, rounded down: 192470 ms gives 1924, printed as 192.4.
  const auto tenths =
      std::chrono::duration_cast<std::chrono::milliseconds>(call.length).count() / 100;
  return std::string(when) + " call from " + who + ": " + std::to_string(tenths / 10) + "." +
         std::to_string(tenths % 10) + " s, " + std::to_string(call.bytes_sent) + " bytes sent, " +
         EndWords(call.end);
}

std::string PeerName(int fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return "";
  char text[INET6_ADDRSTRLEN] = "";
  int port = 0;
  if (peer.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (peer.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  } else {
    return "";
  }
  return std::string(text) + " port " + std::to_string(port);
}

CallLog::CallLog(const std::string& path, std::ostream& err) : path_(path), err_(err) {
  tzset();  // the zone's file read now: nothing is opened once the call has begun
  if (path_.empty()) return;
  // O_APPEND moves each write to the file's current end, even when another process has just added
  // a line.
  fd_ = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
  if (fd_ < 0) Trouble(std::strerror(errno));
}

CallLog::~CallLog() {
  if (fd_ >= 0) close(fd_);
}

void CallLog::Trouble(const std::string& why) {
  if (said_) return;
  said_ = true;
  err_ << "osb-advert: cannot write the call log " << Printable(path_) << ": " << why
       << "; the calls go on, logged here only\n";
}

void CallLog::Record(const Call& call) {
  const std::string line = CallLine(call) + "\n";
  err_ << "osb-advert: " << line << std::flush;
  if (fd_ < 0) return;
  // One write, so that lines of nodes sharing the file never mix; a short one is a fault.
  ssize_t n;
  do {
    // Retried only when interrupted before a byte was written, so the line cannot go in twice.
    n = write(fd_, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    Trouble(std::strerror(errno));
  } else if (static_cast<size_t>(n) != line.size()) {
    // The rest is not sent after it: a second write could land behind another node's line.
    Trouble("only part of a line went in (the disk is full?)");
  }
}

}  // namespace osb
