// Emulated microseconds and audio sample positions: the one conversion every audio writer uses.
//
// A time t lands on sample floor(t * rate / 1'000'000), computed from the absolute time so that
// positions never drift however many conversions are made; the first time on sample n is the
// inverse. Exact for any 64-bit time and rate, negative times included.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace osb {

// floor(time_us * rate / 1'000'000).
constexpr int64_t SampleAt(int64_t time_us, int64_t rate) {
  // Whole seconds and a remainder in [0, 1e6), so that neither product can overflow.
  int64_t seconds = time_us / kMicrosPerSecond;
  int64_t rest = time_us % kMicrosPerSecond;
  if (rest < 0) {
    rest += kMicrosPerSecond;
    --seconds;
  }
  return seconds * rate + rest * rate / kMicrosPerSecond;
}

// The first time whose sample is `sample`: SampleAt(TimeOfSample(n, rate), rate) == n.
constexpr int64_t TimeOfSample(int64_t sample, int64_t rate) {
  int64_t seconds = sample / rate;
  int64_t rest = sample % rate;
  if (rest < 0) {
    rest += rate;
    --seconds;
  }
  return seconds * kMicrosPerSecond + (rest * kMicrosPerSecond + rate - 1) / rate;
}

}  // namespace osb
