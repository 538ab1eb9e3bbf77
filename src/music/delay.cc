#include "music/delay.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace osb {

namespace {

constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();

void Calibrate(ShowFace& machine, DelayState& delay) {
  delay.previous_tick = machine.BiosTickByte();
  do {
    delay.tick_reference = machine.BiosTickByte();
  } while (delay.tick_reference == delay.previous_tick);
  for (;;) {
    // Only a tick read that took no time at all could count this far; stop rather than wrap.
    if (delay.PassesPerTick == kMaxCount) break;
    delay.PassesPerTick += 1;
    if (delay.PassesPerTick == 0) break;
    if (machine.BiosTickByte() != delay.tick_reference) break;
  }
  delay.tick_reference = kNoTick;
}

// PassesPerTick * ms rounded to nearest, ties to even. The product is formed in double, where
// every 32-bit count times a float is exact enough, and clamped to the 32-bit range.
int32_t PassProduct(int32_t passes_per_tick, float ms) {
  const double product = std::nearbyint(static_cast<double>(passes_per_tick) * ms);
  if (std::isnan(product)) return 0;
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(product, kLow, kHigh));
}

}  // namespace

void Delay(ShowFace& machine, DelayState& delay, float ms) {
  if (delay.PassesPerTick == 0) {
    Calibrate(machine, delay);
    return;
  }
  if (ms == 0) return;
  delay.wait_counter = PassProduct(delay.PassesPerTick, ms) / -kMillisecondsPerTick;
  // Counting up from 0 or above would not reach 0 within 32 bits.
  if (delay.wait_counter >= 0) return;
  for (;;) {
    delay.wait_counter += 1;
    if (delay.wait_counter == 0) return;
    if (machine.BiosTickByte() == delay.tick_reference) return;  // never: it is kNoTick
  }
}

}  // namespace osb
