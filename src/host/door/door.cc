#include "host/door/door.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "host/door/call_log.h"
#include "host/door/caller_line.h"
#include "host/door/door32.h"
#include "host/door/time_limit.h"
#include "host/run/nonblocking_output.h"
#include "host/run/signal_watch.h"
#include "host/terminal/terminal.h"
#include "platform/machine.h"

namespace osb {

const char kNeedsAnsiLine[] =
    "OSB Advert needs an ANSI terminal: turn ANSI on and open the door again.\r\n";

namespace {

constexpr auto kPlainLineWait = std::chrono::milliseconds(1500);
// How long, and for how many of the caller's bytes, the telnet service waits for the caller to
// close after its own end is shut.
constexpr auto kLingerWait = std::chrono::seconds(2);
constexpr size_t kLingerBytes = size_t{1} << 20;

std::string Descriptor(int fd) { return "descriptor " + std::to_string(fd); }

// What an open descriptor that is no socket is, for the refusal.
std::string KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISCHR(st.st_mode)) return "a device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "something else";
}

// Empty when `fd` is a caller's connected stream socket; else what it is instead.
std::string NotACallersSocket(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "not open";
  if (!S_ISSOCK(st.st_mode)) {
    // An eventfd, a signalfd, an epoll... are anonymous inodes, of no file type.
    if ((st.st_mode & S_IFMT) == 0) return "not a socket";
    return KindOf(st) + ", not a socket";
  }
  int type = 0, listening = 0;
  socklen_t size = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
    return "not a stream socket (a datagram socket?)";
  }
  size = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening) {
    return "a listening socket, not a caller's connection";
  }
  sockaddr_storage peer{};
  size = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
    return "a socket that is not connected";
  }
  return "";
}

// A caller's socket whose caller has gone already (a port scan connects and closes at once):
// a hang-up like any other, not a refusal.
bool HungUpAlready(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Empty when `fd` can carry a local caller's side: a terminal, a pipe or a connected stream
// socket, open for `reading` (else for writing); else what it is instead.
std::string NotALocalLine(int fd, bool reading) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "not open";
  const int flags = fcntl(fd, F_GETFL);
  const int mode = flags & O_ACCMODE;
  if (flags < 0 || (reading ? mode == O_WRONLY : mode == O_RDONLY)) {
    return reading ? "not open for reading" : "not open for writing";
  }
  if (S_ISSOCK(st.st_mode)) return NotACallersSocket(fd);
  if (S_ISFIFO(st.st_mode)) return "";
  if (S_ISCHR(st.st_mode) && isatty(fd)) return "";
  return KindOf(st) + ", not a terminal or a pipe";
}

bool SameFile(int a, int b) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Ends a connection that this process alone holds as TCP ends well. Closed with the caller's
// bytes still unread (a caller who types during the credits), the kernel would answer with a
// reset and throw away what was still on its way: the final screen. So it is shut for writing
// (what was sent goes out, then the end of file) and what the caller sends is read and dropped
// until the caller closes too, at most kLingerWait and kLingerBytes, or until a signal comes on
// `stop_fd`; the exit closes it. The descriptor's flags, shared with the launcher, are left
// alone.
void LingeringClose(int fd, int stop_fd) {
  if (shutdown(fd, SHUT_WR) != 0) return;
  const auto give_up = std::chrono::steady_clock::now() + kLingerWait;
  char buffer[16384];
  for (size_t dropped = 0; dropped < kLingerBytes;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      dropped += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return;  // the caller has closed its end
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return;  // the line is gone
    const auto left = give_up - std::chrono::steady_clock::now();
    if (left <= decltype(left)::zero()) return;
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    poll(p, 2, PollMilliseconds(left));
    if (p[1].revents & POLLIN) return;
  }
}

// How a call ended, and the exit code it ends with.
struct Ending {
  CallEnd end;
  int code;
  int signal = 0;  // kStopped
};

// One call in its steps: resolve the call (who, on what, for how long), open the line, run the
// show, finish (the call's line, the connection let go). A step that ends the call early says
// how.
class DoorCall {
 public:
  explicit DoorCall(const DoorOptions& options)
      : options_(options),
        started_(std::chrono::steady_clock::now()),
        said_to_(SaidTo(options)),
        err_(said_to_ ? *said_to_ : unsaid_),
        log_(options.log_file, said_to_) {
    call_.start = std::chrono::system_clock::now();
  }

  // The drop file read, or the telnet service's socket taken as one of type 2.
  std::optional<Ending> Resolve() {
    const double most = options_.minutes.value_or(kDefaultMinutes);
    if (options_.telnet) {
      PeerOf(STDIN_FILENO, call_.peer_address, call_.peer_port);
      if (const std::string what = NotACallersSocket(STDIN_FILENO); !what.empty()) {
        return Refuse(
            "--telnet needs standard input to be a caller's connection (as inetd or "
            "systemd hand it over), and it is " +
            what);
      }
      drop_.connection = DoorConnection::kTelnet;
      drop_.handle = STDIN_FILENO;
      SetLimit(most);
      return std::nullopt;
    }
    std::string error;
    if (!ReadDropFile(options_.drop_file, drop_, error)) return Refuse(error);
    call_.node = drop_.node;
    call_.user = drop_.real_name;
    call_.alias = drop_.alias;
    // A caller with 42 minutes left on the board gets no 42 minutes of stars.
    SetLimit(std::min(static_cast<double>(drop_.minutes_left), most));
    return std::nullopt;
  }

  // The caller's descriptors, checked to be what the connection type says.
  std::optional<Ending> OpenLine() {
    const std::string drop_name = Printable(options_.drop_file);
    switch (drop_.connection) {
      case DoorConnection::kLocal:
        for (const auto& [fd, reading] : {std::pair{STDIN_FILENO, true}, {STDOUT_FILENO, false}}) {
          if (const std::string what = NotALocalLine(fd, reading); !what.empty()) {
            return Refuse(drop_name + ": line 1 asks for a local connection (0), and standard " +
                          (reading ? "input" : "output") + " is " + what);
          }
        }
        in_fd_ = STDIN_FILENO;
        out_fd_ = STDOUT_FILENO;
        return std::nullopt;
      case DoorConnection::kTelnet:
        if (!options_.telnet) {
          if (const std::string what = NotACallersSocket(drop_.handle); !what.empty()) {
            return Refuse(drop_name + ": line 2 names " + Descriptor(drop_.handle) +
                          " for a telnet connection (2), and it is " + what);
          }
        }
        if (HungUpAlready(drop_.handle)) return Ending{CallEnd::kHangUp, 0};
        in_fd_ = out_fd_ = drop_.handle;
        return std::nullopt;
      case DoorConnection::kSerial:
        break;
    }
    return Refuse(drop_name +
                  ": line 1 asks for a serial connection (1), which this door does not serve; "
                  "it serves local (0) and telnet (2) connections");
  }

  // The show on the caller's line, to the caller's time limit.
  Ending Run() {
    if (drop_.emulation == DoorEmulation::kAscii) {
      // A connection that does not read gets kPlainLineWait to take it.
      WriteWhole(out_fd_, kNeedsAnsiLine, kPlainLineWait);
      call_.bytes_sent = sizeof kNeedsAnsiLine - 1;
      return {CallEnd::kRefused, 0};
    }
    const bool telnet = drop_.connection == DoorConnection::kTelnet;
    CallerLine line(in_fd_, out_fd_, /*use_termios=*/!telnet, telnet,
                    options_.baud.value_or(drop_.baud));
    TerminalOptions terminal;
    // The caller is far away: nothing to play on the board's speakers.
    terminal.opl = OplSynth::kNone;
    terminal.connection = &line;
    terminal.charset = Charset::kCp437;
    terminal.colours = ColourDepth::k16;
    terminal.size = TerminalSize{25, 80};
    terminal.pixels = options_.pixels;
    terminal.observer = options_.observer;
    terminal.observer.err = &err_;
    // Real-time pacing keeps emulated time on the wall clock from the start: the caller's
    // minutes are counted on it. None left is no time at all: straight to the credits.
    TimeLimit limit(limit_us_);
    terminal.pacing = options_.pacing;
    ShowProgress show;
    terminal.progress = &show;
    terminal.before_show = [&limit, &show](Machine& machine) { limit.Arm(machine, show); };
    const int code = RunTerminal(terminal);
    call_.bytes_sent = line.bytes_sent();
    if (line.hung_up()) return {CallEnd::kHangUp, code};
    // A stop by signal ends the terminal with 128 + its number, as any host ends.
    if (code > 128 && code <= 128 + SIGRTMAX) return {CallEnd::kStopped, code, code - 128};
    if (code != 0) return {CallEnd::kError, code};
    return {limit.reached() ? CallEnd::kTimeLimit : CallEnd::kCredits, code};
  }

  // The call's line, then the telnet service's connection let go as TCP ends well (a board
  // keeps its socket after the door, the service's is the process's alone). A stop signal
  // that comes after the show is over cuts that short and changes nothing else: the call has
  // its line.
  int Finish(const Ending& ending) {
    call_.end = std::chrono::system_clock::now();
    call_.length = std::chrono::steady_clock::now() - started_;
    call_.ended = ending.end;
    call_.signal = ending.signal;
    log_.Record(call_);
    if (options_.telnet && in_fd_ >= 0) LingeringClose(in_fd_, stops_.fd());
    return ending.code;
  }

 private:
  // Standard error, or nullptr when it is the caller's socket (inetd): what we said there
  // would be shown to the caller. The log file keeps the call's line then, and the system log
  // its trouble.
  static std::ostream* SaidTo(const DoorOptions& options) {
    if (options.observer.err) return options.observer.err;
    if (options.telnet && SameFile(STDERR_FILENO, STDIN_FILENO)) return nullptr;
    return &std::cerr;
  }

  void SetLimit(double minutes) {
    limit_us_ = std::llround(minutes * 60 * static_cast<double>(kMicrosPerSecond));
  }

  Ending Refuse(const std::string& why) {
    err_ << "osb-advert: " << why << "\n";
    return {CallEnd::kRefused, kDoorUsageExit};
  }

  // First: a stop signal that comes before the show, or after it, waits for the call's end
  // instead of ending the process with no line.
  SignalWatch stops_{
      {.signals = {std::begin(kStopSignals), std::end(kStopSignals)}, .take_leftovers = true}};
  const DoorOptions& options_;
  const std::chrono::steady_clock::time_point started_;
  std::ostream* said_to_;
  std::ostringstream unsaid_;  // before err_, which may be it
  std::ostream& err_;
  CallLog log_;
  Call call_;
  DropFile drop_;
  int in_fd_ = -1, out_fd_ = -1;
  int64_t limit_us_ = 0;
};

}  // namespace

int RunDoor(const DoorOptions& options) {
  DoorCall call(options);
  std::optional<Ending> over = call.Resolve();
  if (!over) over = call.OpenLine();
  return call.Finish(over ? *over : call.Run());
}

}  // namespace osb
