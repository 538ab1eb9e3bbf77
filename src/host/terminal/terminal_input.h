// The key bytes that come over the terminal's line: read when the line's pace allows, the
// line's own layer taken out (connection.h), decoded into key events (key_decoder.h). A lone
// ESC is held for the rest of a sequence until `esc_timeout` passes with no byte after it.
// Not thread-safe: the session calls it under its own lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "host/terminal/connection.h"
#include "host/terminal/key_decoder.h"
#include "platform/key_event.h"

namespace osb {

class TerminalInput {
 public:
  using Clock = std::chrono::steady_clock;

  TerminalInput(Connection& line, bool utf8, std::chrono::milliseconds esc_timeout)
      : line_(line), decoder_(utf8), esc_timeout_(esc_timeout) {}

  // The descriptor to poll for input now: -1 once input has ended, or while the line's pace
  // holds it.
  int PollFd(Clock::time_point now) const;
  // Milliseconds until input needs a look though no byte came (a held ESC due, the line's
  // pace over), as poll(2) takes them; -1: not before a byte comes.
  int Timeout(Clock::time_point now) const;

  enum class Read : uint8_t { kNothing, kBytes, kEnded };
  // What the line has now. kEnded (end of input, EIO, a reset...) once: input stays closed.
  Read ReadLine(Clock::time_point now);

  // The keys decoded by `now`, a held ESC among them once its wait is over; each key once.
  std::vector<KeyEvent> Keys(Clock::time_point now);

 private:
  Connection& line_;
  KeyDecoder decoder_;
  const std::chrono::milliseconds esc_timeout_;
  std::vector<KeyEvent> keys_;
  bool open_ = true;
  Clock::time_point last_input_ = Clock::now();
  Clock::time_point hold_until_{};
};

}  // namespace osb
