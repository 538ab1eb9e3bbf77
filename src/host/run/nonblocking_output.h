// A way out for bytes that never blocks the host: what the descriptor does not take now waits
// in a queue, and the last words get a time budget, so a reader that stops reading (a
// terminal's, a caller's connection) costs output, never the host's time.
//
// A terminal or a pipe is opened again on its own, non-blocking (through /proc, so the flags
// of the descriptor we were given, shared with the shell, stay untouched); a socket is
// written with MSG_DONTWAIT, call by call, its flags never touched; where neither can be done,
// the given one is made non-blocking and put back at the end. A regular file never blocks and
// is written as given.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace osb {

class NonBlockingOutput {
 public:
  using Clock = std::chrono::steady_clock;

  explicit NonBlockingOutput(int fd);
  ~NonBlockingOutput();
  NonBlockingOutput(const NonBlockingOutput&) = delete;
  NonBlockingOutput& operator=(const NonBlockingOutput&) = delete;

  // The descriptor written to: poll it for POLLOUT while pending().
  int fd() const { return fd_; }
  bool pending() const { return !pending_.empty(); }
  // The connection is gone (EPIPE, EIO, ...); error() says why. Nothing more is written.
  bool failed() const { return failed_; }
  int error() const { return error_; }
  void Queue(std::string_view bytes) { pending_.append(bytes); }

  // Writes what the descriptor takes now, in one write if it takes it all.
  void Flush();
  // Flushes, waiting at most `budget` for the descriptor to take it all.
  void Drain(Clock::duration budget);

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool socket_ = false;
  int saved_flags_ = -1;
  bool failed_ = false;
  int error_ = 0;
  std::string pending_;
};

// All of `bytes` to `fd`, waiting at most `budget` for a reader that does not read; false when
// they did not all go.
bool WriteWhole(int fd, std::string_view bytes, NonBlockingOutput::Clock::duration budget);

// A wait as poll(2)'s timeout: whole milliseconds, rounded up, at most a minute.
int PollMilliseconds(NonBlockingOutput::Clock::duration d);

}  // namespace osb
