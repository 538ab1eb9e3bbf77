// Output paced to a caller's line: a token bucket filled at the line's rate, ten bits a byte
// (a start bit, eight data bits, a stop bit), holding at most kBurst of the line's time. After
// each write the host learns how long to wait before the next one; the pictures that come
// meanwhile are merged into it, so a slow line shows fewer frames, each whole, and the show's
// own timing (its music) is untouched.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace osb {

class LinePacer {
 public:
  using Clock = std::chrono::steady_clock;
  // The bucket's depth, as the line's time: what it may send at once after a quiet spell.
  static constexpr Clock::duration kBurst = std::chrono::milliseconds(100);
  // Lines this fast or faster (and 0, no rate given) are not paced.
  static constexpr int64_t kUnpacedBaud = 115'200;

  // `baud`: the line's bits a second.
  explicit LinePacer(int64_t baud) : bytes_per_second_(static_cast<double>(baud) / 10) {}

  static bool Paces(int64_t baud) { return baud > 0 && baud < kUnpacedBaud; }

  // `bytes` went out at `now`: how long until the line has room for more.
  Clock::duration Sent(size_t bytes, Clock::time_point now);

 private:
  double bytes_per_second_;
  double tokens_ = 0;  // bytes the line may take now; below 0 while it is still busy
  Clock::time_point last_{};
  bool started_ = false;
};

}  // namespace osb
