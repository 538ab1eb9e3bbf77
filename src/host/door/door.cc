#include "host/door/door.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>

#include "host/door/call_log.h"
#include "host/door/caller_line.h"
#include "host/door/door32.h"
#include "host/door/time_limit.h"
#include "host/run/nonblocking_output.h"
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
  pollfd p{fd, POLLRDHUP, 0};
  if (poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
    return "a connection whose caller has hung up already";
  }
  return "";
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

std::string DoorCaller(const DropFile& drop) {
  std::string who = drop.real_name;
  if (!drop.alias.empty() && drop.alias != drop.real_name) {
    // Appended piece by piece: GCC 12 at -O3 takes "(" + std::string for an overlapping copy.
    if (!who.empty()) who += ' ';
    who.append("(").append(drop.alias).append(")");
  }
  return (who.empty() ? std::string("a caller") : who) + " on node " + std::to_string(drop.node);
}

// Ends a connection that this process alone holds as TCP ends well. Closed with the caller's
// bytes still unread (a caller who types during the credits), the kernel would answer with a
// reset and throw away what was still on its way: the final screen. So it is shut for writing
// (what was sent goes out, then the end of file) and what the caller sends is read and dropped
// until the caller closes too, at most kLingerWait and kLingerBytes; the exit closes it. The
// descriptor's flags, shared with the launcher, are left alone.
void LingeringClose(int fd) {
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
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, PollMilliseconds(left));
  }
}

}  // namespace

int RunDoor(const DoorOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  Call call;
  call.start = std::chrono::system_clock::now();
  // When standard error is the caller's socket (inetd), what we say there would be shown to
  // the caller: it goes nowhere, and the log file keeps the call's line.
  std::ostringstream unsaid;
  const int line_fd = options.telnet ? STDIN_FILENO : -1;
  std::ostream& err = options.err                                        ? *options.err
                      : line_fd >= 0 && SameFile(STDERR_FILENO, line_fd) ? unsaid
                                                                         : std::cerr;
  CallLog log(options.log_file, err);
  auto finish = [&](CallEnd end, int code) {
    call.length = std::chrono::steady_clock::now() - started;
    call.end = end;
    log.Record(call);
    return code;
  };
  auto refuse = [&](const std::string& why) {
    err << "osb-advert: " << why << "\n";
    return finish(CallEnd::kRefused, kDoorUsageExit);
  };

  DropFile drop;
  if (options.telnet) {
    call.caller = PeerName(STDIN_FILENO);
    if (const std::string what = NotACallersSocket(STDIN_FILENO); !what.empty()) {
      return refuse(
          "--telnet needs standard input to be a caller's connection (as inetd or "
          "systemd hand it over), and it is " +
          what);
    }
    drop.connection = DoorConnection::kTelnet;
    drop.handle = STDIN_FILENO;
    drop.minutes_left = options.minutes.value_or(kTelnetMinutes);
  } else {
    std::string error;
    if (!ReadDropFile(options.drop_file, drop, error)) return refuse(error);
    call.caller = DoorCaller(drop);
    if (options.minutes) drop.minutes_left = std::min(drop.minutes_left, *options.minutes);
  }
  const std::string drop_name = Printable(options.drop_file);

  int in_fd = STDIN_FILENO, out_fd = STDOUT_FILENO;
  switch (drop.connection) {
    case DoorConnection::kLocal:
      for (const auto& [fd, reading] : {std::pair{STDIN_FILENO, true}, {STDOUT_FILENO, false}}) {
        if (const std::string what = NotALocalLine(fd, reading); !what.empty()) {
          return refuse(drop_name + ": line 1 asks for a local connection (0), and standard " +
                        (reading ? "input" : "output") + " is " + what);
        }
      }
      break;
    case DoorConnection::kTelnet:
      if (!options.telnet) {
        if (const std::string what = NotACallersSocket(drop.handle); !what.empty()) {
          return refuse(drop_name + ": line 2 names " + Descriptor(drop.handle) +
                        " for a telnet connection (2), and it is " + what);
        }
      }
      in_fd = out_fd = drop.handle;
      break;
    case DoorConnection::kSerial:
      return refuse(drop_name +
                    ": line 1 asks for a serial connection (1), which this door does not serve; "
                    "it serves local (0) and telnet (2) connections");
  }

  if (drop.emulation == DoorEmulation::kAscii) {
    // A connection that does not read gets kPlainLineWait to take it.
    WriteWhole(out_fd, kNeedsAnsiLine, kPlainLineWait);
    call.bytes_sent = sizeof kNeedsAnsiLine - 1;
    return finish(CallEnd::kRefused, 0);
  }

  const bool telnet = drop.connection == DoorConnection::kTelnet;
  CallerLine line(in_fd, out_fd, /*use_termios=*/!telnet, telnet, options.baud.value_or(drop.baud));
  TerminalOptions terminal;
  terminal.opl =
      OplSynth::kNone;  // the caller is far away: nothing to play on the board's speakers
  terminal.connection = &line;
  terminal.charset = Charset::kCp437;
  terminal.colours = ColourDepth::k16;
  terminal.size = TerminalSize{25, 80};
  terminal.pixels = options.pixels;
  terminal.err = &err;
  // Real-time pacing keeps emulated time on the wall clock from the start: the caller's
  // minutes are counted on it. None left is no time at all: straight to the credits.
  const int64_t limit_us = drop.minutes_left * 60 * kMicrosPerSecond;
  auto limit_reached = std::make_shared<std::atomic<bool>>(false);
  terminal.pacing = options.pacing;
  terminal.on_machine = [limit_us, limit_reached, &options](Machine& machine) {
    machine.At(limit_us, [limit_reached] { limit_reached->store(true); });
    EndShowAt(machine, limit_us);
    if (options.on_machine) options.on_machine(machine);
  };
  const int code = RunTerminal(terminal);
  call.bytes_sent = line.bytes_sent();
  // A board keeps its socket after the door; the telnet service's is the process's alone.
  if (options.telnet) LingeringClose(in_fd);
  if (line.hung_up()) return finish(CallEnd::kHangUp, code);
  if (code != 0) return finish(CallEnd::kError, code);
  return finish(limit_reached->load() ? CallEnd::kTimeLimit : CallEnd::kCredits, code);
}

}  // namespace osb
