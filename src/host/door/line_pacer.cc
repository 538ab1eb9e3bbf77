/*
 * Keeps a byte balance that may go negative, and turns the debt into a wait.
 */
#include "host/door/line_pacer.h"

#include <algorithm>

namespace osb {

LinePacer::Clock::duration LinePacer::Sent(size_t bytes, Clock::time_point now) {
  const double depth = bytes_per_second_ * std::chrono::duration<double>(kBurst).count();
  if (!started_) {
    tokens_ = depth;
    started_ = true;
  } else {
    const double elapsed = std::chrono::duration<double>(now - last_).count();
    tokens_ = std::min(depth, tokens_ + std::max(elapsed, 0.0) * bytes_per_second_);
  }
  last_ = now;
  tokens_ -= static_cast<double>(bytes);
  if (tokens_ >= 0) return Clock::duration::zero();
  // At 9600 baud (960 bytes a second, depth 96) a first write of 576 bytes leaves -480: wait half
  // a second.
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(-tokens_ / bytes_per_second_));
}

}  // namespace osb
