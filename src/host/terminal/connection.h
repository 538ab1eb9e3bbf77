// The line a terminal session runs over: a pair of descriptors (a terminal device, or plain
// pipes), and what the line itself does to the bytes, its size and its end. The plain
// connection does nothing of its own; a bulletin board's caller's line (host/door) takes the
// telnet layer out of what comes in, paces what goes out, reports the caller's window, cuts a
// larger screen to its size and takes a hang-up as the caller leaving.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "host/terminal/tty.h"

namespace osb {

class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  // `in_fd` gives key bytes, `out_fd` takes the picture (the same descriptor for a socket).
  // With `use_termios`, raw mode and the terminal's signals (resize, Ctrl+Z) when both are
  // terminals; without, termios is never touched.
  Connection(int in_fd, int out_fd, bool use_termios = true)
      : in_fd_(in_fd), out_fd_(out_fd), use_termios_(use_termios) {}
  virtual ~Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int in_fd() const { return in_fd_; }
  int out_fd() const { return out_fd_; }
  bool use_termios() const { return use_termios_; }

  // Bytes read, turned into key bytes in place.
  virtual void Received(std::string& /*bytes*/) {}
  // Bytes to be written, turned into what goes on the line.
  virtual void Sending(std::string& /*bytes*/) {}
  // Once a frame of `bytes` bytes is written, how long until the next one may be (the pictures
  // that come meanwhile are merged into it): a slow line's pace.
  virtual Clock::duration Sent(size_t /*bytes*/) { return Clock::duration::zero(); }
  // Once `bytes` bytes are read, how long until the line is read again: a bound on what the
  // far end can make the host read (what it sends meanwhile waits in the kernel, which slows
  // the sender). Zero: read whenever there is input.
  virtual Clock::duration Took(size_t /*bytes*/) { return Clock::duration::zero(); }
  // The run ended because the far end hung up (input's end, SIGHUP, output gone).
  virtual void HungUp() {}
  // The far end's window as the line last reported it, asked after each read; it takes the
  // place of the session's size. nullopt: unknown.
  virtual std::optional<TerminalSize> Window() const { return std::nullopt; }
  // A screen larger than the size is cut to its top left instead of asking for a larger
  // terminal.
  virtual bool CropsToSize() const { return false; }
  // A hang-up (input's end, SIGHUP, output gone) is the far end leaving, a clean end with 0
  // instead of 128 + SIGHUP; on pipes it also ends the run instead of going on without keys.
  virtual bool HangupEndsCleanly() const { return false; }

 private:
  int in_fd_;
  int out_fd_;
  bool use_termios_;
};

}  // namespace osb
