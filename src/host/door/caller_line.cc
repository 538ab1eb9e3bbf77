#include "host/door/caller_line.h"

#include <algorithm>

namespace osb {

CallerLine::CallerLine(int in_fd, int out_fd, bool use_termios, bool telnet, int64_t baud,
                       bool ask_charset)
    : Connection(in_fd, out_fd, use_termios), telnet_(telnet), filter_(ask_charset) {
  if (telnet_) answers_ = TelnetFilter::Greeting(ask_charset);
  if (LinePacer::Paces(baud)) pacer_.emplace(baud);
}

void CallerLine::Received(std::string& bytes) {
  if (!telnet_) return;
  std::string data;
  filter_.Receive(bytes, data, answers_);
  bytes = std::move(data);
}

void CallerLine::Sending(std::string& bytes) {
  if (telnet_) {
    std::string line = std::move(answers_);
    answers_.clear();
    TelnetFilter::Escape(bytes, line);
    bytes = std::move(line);
  }
  bytes_sent_ += bytes.size();
}

Connection::Clock::duration CallerLine::Took(size_t bytes) {
  return input_pacer_.Sent(bytes, LinePacer::Clock::now());
}

Connection::Clock::duration CallerLine::Sent(size_t bytes) {
  return pacer_ ? pacer_->Sent(bytes, LinePacer::Clock::now()) : Clock::duration::zero();
}

// The caller's window once the client has told it: the picture is centred in a larger one
// (the VGA screens whole), cut to a smaller one.
std::optional<TerminalSize> CallerLine::Window() const {
  if (!telnet_ || filter_.window_reports() == 0 || filter_.rows() < 1 || filter_.columns() < 1) {
    return std::nullopt;
  }
  return TerminalSize{std::min(filter_.rows(), kLargestTerminalSide),
                      std::min(filter_.columns(), kLargestTerminalSide)};
}

}  // namespace osb
