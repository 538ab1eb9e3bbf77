// A millisecond busy-wait that calibrates itself against the BIOS timer tick.
//
// The first call counts how many passes of the waiting loop fit into one tick period (about
// 54.9 ms) and returns without waiting, whatever its argument. Later calls run
// PassesPerTick * ms / 54 passes (a tick taken as 54 ms, so waits come out about 1.7 % long),
// or return at once for 0. A pass is the same work in both loops: add 1 to a 32-bit counter,
// compare it with 0, read BiosTickByte, compare that with the tick reference. The tick read is
// a machine check point, so a trapped Esc ends a wait within one pass (EscTrapped propagates).
#pragma once

#include <cstdint>

#include "platform/show_face.h"

namespace osb {

inline constexpr int32_t kMillisecondsPerTick = 54;
inline constexpr int32_t kNoTick = 256;  // a tick byte never equals it

struct DelayState {
  int32_t PassesPerTick;   // 0 until the first call has calibrated
  int32_t wait_counter;    // counts up to 0 during a timed wait
  int32_t tick_reference;  // the tick byte after the first edge; kNoTick once calibrated
  int32_t previous_tick;   // used while looking for the first tick edge
};

// Requests whose pass count comes out at 0 or less (a tiny or negative ms) return at once.
// The product PassesPerTick * ms is clamped to the 32-bit range, so a host that counts more
// than about 7.16 million passes per tick waits as long as the counter allows rather than
// overflowing.
void Delay(ShowFace& machine, DelayState& delay, float ms);

}  // namespace osb
