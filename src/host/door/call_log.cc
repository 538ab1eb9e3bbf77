#include "host/door/call_log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

#include "host/door/door32.h"
#include "host/run/show_outcome.h"

namespace osb {
namespace {

std::string Ended(const Call& call) {
  switch (call.ended) {
    case CallEnd::kCredits:
      return "credits";
    case CallEnd::kTimeLimit:
      return "time-limit";
    case CallEnd::kHangUp:
      return "hang-up";
    case CallEnd::kRefused:
      return "refused";
    case CallEnd::kStopped: {
      std::string name = SignalName(call.signal);
      std::replace(name.begin(), name.end(), ' ', '-');
      return "stopped-by-" + name;
    }
    case CallEnd::kError:
      break;
  }
  return "error";
}

std::string When(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  return text;
}

// The caller's own text, quoted, cut whole escapes at a time to kMaxNameText.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  size_t length = 0;
  for (const char c : text) {
    const std::string piece = c == '"' ? "\\\"" : Printable(std::string_view(&c, 1));
    if (length + piece.size() > kMaxNameText) {
      out += "...";
      break;
    }
    out += piece;
    length += piece.size();
  }
  return out + "\"";
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::string CallLine(const Call& call) {
  const auto tenths =
      std::chrono::duration_cast<std::chrono::milliseconds>(call.length).count() / 100;
  std::string line = "end=" + When(call.end) + " start=" + When(call.start) +
                     " seconds=" + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
                     " bytes=" + std::to_string(call.bytes_sent) + " ended=" + Ended(call);
  if (!call.charset.empty()) line += " charset=" + Printable(call.charset);
  if (!call.peer_address.empty()) {
    line += " peer=" + Printable(call.peer_address) + " port=" + std::to_string(call.peer_port);
  } else if (call.node) {
    line += " node=" + std::to_string(*call.node) + " user=" + Quoted(call.user) +
            " alias=" + Quoted(call.alias);
  } else {
    line += " caller=unknown";
  }
  return line;
}

bool PeerOf(int fd, std::string& address, int& port) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return false;
  char text[INET6_ADDRSTRLEN] = "";
  if (peer.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (peer.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  } else {
    return false;
  }
  address = text;
  return true;
}

void SayToSyslog(std::string_view message) {
  syslog(LOG_DAEMON | LOG_WARNING, "%.*s", static_cast<int>(message.size()), message.data());
}

CallLog::CallLog(const std::string& path, std::ostream* err, SystemLog system_log)
    : path_(path), err_(err), system_log_(std::move(system_log)) {
  tzset();  // the zone's file read now: nothing is opened once the call has begun
  // The system log's socket too, when it may be needed.
  if (!err_) openlog("osb-advert", LOG_PID | LOG_NDELAY, LOG_DAEMON);
  if (path_.empty()) return;
  // Never blocking: a FIFO with no reader would hold every call for ever.
  fd_ =
      open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0640);
  if (fd_ < 0) Trouble(errno == ENXIO ? "a FIFO that nobody reads" : std::strerror(errno));
}

CallLog::~CallLog() {
  if (fd_ >= 0) close(fd_);
}

void CallLog::Trouble(const std::string& why) {
  if (said_) return;
  said_ = true;
  const std::string said = "cannot write the call log " + Printable(path_) + ": " + why;
  if (err_) {
    *err_ << "osb-advert: " + said + "; the calls go on, logged here only\n" << std::flush;
  } else if (system_log_) {
    system_log_(said + "; the calls go on unlogged");
  }
}

void CallLog::WriteToFile(const std::string& line) {
  // A FIFO whose reader has gone answers with SIGPIPE, which would end the process with its
  // call unlogged: held back for the write, and taken if it came.
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  ssize_t n;
  do {
    n = write(fd_, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  const int error = errno;
  if (n < 0 && error == EPIPE && !sigismember(&before, SIGPIPE)) {
    const timespec now{};
    sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  if (n < 0) {
    Trouble(errno == EAGAIN ? "its reader is not reading" : std::strerror(errno));
    return;
  }
  if (static_cast<size_t>(n) == line.size()) return;
  // A torn line would glue the next node's to it: what went in is taken back, unless another
  // node has written after it (then the file is theirs to end, and our part stays).
  struct stat st {};
  const off_t end = lseek(fd_, 0, SEEK_CUR);
  if (end >= n && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == end) {
    [[maybe_unused]] const int ignored = ftruncate(fd_, end - n);
  }
  Trouble("only part of a line would go in (the disk is full?)");
}

void CallLog::Record(const Call& call) {
  const std::string line = CallLine(call) + "\n";
  if (err_) {
    // One write: lines of calls that share a launcher's standard error never mix.
    const std::string said = "osb-advert: " + line;
    if (err_ == &std::cerr) {
      std::cerr.flush();
      WriteAll(STDERR_FILENO, said);
    } else {
      *err_ << said << std::flush;
    }
  }
  if (fd_ >= 0) WriteToFile(line);
}

}  // namespace osb
