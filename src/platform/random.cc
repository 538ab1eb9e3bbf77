#include "platform/random.h"

#include <bit>

namespace osb {

namespace {
constexpr uint32_t kMask = 0xFFFFFF;
constexpr uint32_t kMultiplier = 0xFD43FD;  // = 1 mod 4 and the increment is odd: full period
constexpr uint32_t kIncrement = 0xC39EC3;
}  // namespace

void RandomGenerator::Randomize(float seed) {
  const uint32_t bits = std::bit_cast<uint32_t>(seed);
  const uint32_t folded = (bits >> 16) ^ (bits & 0xFFFF);
  state_ = ((folded << 8) | (state_ & 0xFF)) & kMask;
}

float RandomGenerator::Next() {
  state_ = (state_ * kMultiplier + kIncrement) & kMask;
  return static_cast<float>(state_) / 16777216.0f;
}

}  // namespace osb
