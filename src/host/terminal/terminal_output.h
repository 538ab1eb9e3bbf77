// The session's way out to the terminal's line: the picture's frames (terminal_picture.h), and
// the session's own bytes (the screen taken over and given back, the final screen). It never
// blocks: what the line does not take now waits, a frame goes once what went before is written
// and the line's pace (Connection::Sent) allows, and a newer picture replaces one that has not
// gone yet, so a reader that stops reading costs frames, not the show's time.
// Not thread-safe: the session calls it under its own lock.
#pragma once

#include <chrono>
#include <string>

#include "host/run/nonblocking_output.h"
#include "host/terminal/connection.h"
#include "host/terminal/layout.h"
#include "host/terminal/terminal_picture.h"

namespace osb {

class TerminalOutput {
 public:
  using Clock = std::chrono::steady_clock;

  TerminalOutput(Connection& line, TerminalPicture& picture)
      : line_(line), picture_(picture), out_(line.out_fd()) {}

  // The descriptor written to: poll it for POLLOUT while pending().
  int fd() const { return out_.fd(); }
  bool pending() const { return out_.pending(); }
  // The line is gone (error() says why): nothing more is written.
  bool failed() const { return out_.failed(); }
  int error() const { return out_.error(); }
  // A frame waits to be written.
  bool frame_due() const { return frame_due_; }
  // Milliseconds until the line's pace lets the waiting frame go, as poll(2) takes them; -1:
  // nothing waits on time.
  int Timeout(Clock::time_point now) const;

  // The screen taken over; given back, with `after` (the final screen) in the same write.
  void TakeScreen();
  void GiveScreenBack(const std::string& after = "");
  bool taken() const { return taken_; }

  // The newest picture taken, if there is one: a frame is then due.
  void Update();
  // The terminal drawn afresh at the next frame: after a resize or a continue.
  void Redraw();
  // The frame that is due, once the screen is taken, what went before is written and the
  // line's pace allows, placed by `layout`.
  void WriteFrame(Clock::time_point now, const TerminalLayout& layout);

  // What the line takes now of what waits; all of it within `budget`.
  void Flush() { out_.Flush(); }
  void Drain(Clock::duration budget) { out_.Drain(budget); }

 private:
  // The line may rewrite the bytes it is given (a caller's line doubles its telnet escapes).
  void Send(std::string& bytes);

  Connection& line_;
  TerminalPicture& picture_;
  NonBlockingOutput out_;
  std::string bytes_;   // the frame being written: one buffer, not a string a frame
  bool taken_ = false;  // the screen is ours: from Enter to Leave
  bool frame_due_ = false;
  Clock::time_point hold_until_{};
};

}  // namespace osb
