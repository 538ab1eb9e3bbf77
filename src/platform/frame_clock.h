// The frame clock of the hosts that take the picture at fixed emulated times, whatever the
// display's retrace (the capture's frames, the web page's pictures): 60 frames a second, frame k
// at the first microsecond at or after k/60 s, so that frame times never drift.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace osb {

inline constexpr int kFrameHz = 60;

// The emulated time of frame k: ceil(k * 1'000'000 / 60).
constexpr int64_t FrameTime(int64_t k) { return (k * kMicrosPerSecond + kFrameHz - 1) / kFrameHz; }

}  // namespace osb
