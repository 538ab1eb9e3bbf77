/*
 * Frames and the session's own bytes both leave through Send, where the line may rewrite them
 * before they are queued. Update and Redraw only mark a frame as due; WriteFrame composes it once
 * output is free, so several updates in between cost one frame.
 */
#include "host/terminal/terminal_output.h"

namespace osb {

int TerminalOutput::Timeout(Clock::time_point now) const {
  return frame_due_ && now < hold_until_ ? PollMilliseconds(hold_until_ - now) : -1;
}

void TerminalOutput::TakeScreen() {
  std::string enter = picture_.Enter();
  Send(enter);
  taken_ = true;
}

void TerminalOutput::GiveScreenBack(const std::string& after) {
  std::string last = taken_ ? picture_.Leave() : "";
  last += after;
  Send(last);
  taken_ = false;
}

void TerminalOutput::Update() {
  if (picture_.Take()) frame_due_ = true;
}

void TerminalOutput::Redraw() {
  picture_.Invalidate();
  frame_due_ = picture_.has_picture();
}

void TerminalOutput::WriteFrame(Clock::time_point now, const TerminalLayout& layout) {
  if (!taken_ || !frame_due_ || out_.pending() || now < hold_until_) return;
  // Cleared even if the frame turns out empty, which sends nothing and starts no hold.
  frame_due_ = false;
  bytes_.clear();
  picture_.Frame(layout, bytes_);
  if (bytes_.empty()) return;
  // Send may change the length of bytes_, so the pace is given the size from before it.
  const size_t size = bytes_.size();
  Send(bytes_);
  hold_until_ = now + line_.Sent(size);
}

void TerminalOutput::Send(std::string& bytes) {
  if (bytes.empty() || out_.failed()) return;
  line_.Sending(bytes);
  out_.Queue(bytes);
  out_.Flush();
}

}  // namespace osb
