/*
 * Bytes go from ReadLine through the line and the decoder into keys_, where they wait as key
 * events until Keys takes them. The two waits, for the line's pace and for a held ESC, are kept as
 * times that PollFd and Timeout turn into poll arguments.
 */
#include "host/terminal/terminal_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "host/run/nonblocking_output.h"

namespace osb {

int TerminalInput::PollFd(Clock::time_point now) const {
  return open_ && now >= hold_until_ ? line_.in_fd() : -1;
}

int TerminalInput::Timeout(Clock::time_point now) const {
  int timeout = -1;
  if (decoder_.holding()) timeout = PollMilliseconds(last_input_ + esc_timeout_ - now);
  if (open_ && now < hold_until_) {
    const int hold = PollMilliseconds(hold_until_ - now);
    // The nearer wait wins: an ESC due in 30 ms and a pace over in 10 give 10.
    timeout = timeout < 0 ? hold : std::min(timeout, hold);
  }
  return timeout;
}

TerminalInput::Read TerminalInput::ReadLine(Clock::time_point now) {
  if (!open_) return Read::kNothing;
  char buffer[4096];
  const ssize_t n = read(line_.in_fd(), buffer, sizeof buffer);
  if (n > 0) {
    // The pace counts the bytes as read, before Received takes the line's own layer out.
    hold_until_ = now + line_.Took(static_cast<size_t>(n));
    std::string in(buffer, static_cast<size_t>(n));
    line_.Received(in);
    decoder_.Feed(in, keys_);
    last_input_ = now;
    return Read::kBytes;
  }
  // EAGAIN and EINTR leave the input open for a later call.
  if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    open_ = false;
    return Read::kEnded;
  }
  return Read::kNothing;
}

std::vector<KeyEvent> TerminalInput::Keys(Clock::time_point now) {
  if (decoder_.holding() && now - last_input_ >= esc_timeout_) decoder_.Flush(keys_);
  return std::exchange(keys_, {});
}

}  // namespace osb
