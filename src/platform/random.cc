#include "platform/random.h"

#include <cstdint>
#include <cstring>

namespace osb {

namespace {
constexpr uint32_t kMask = 0xFFFFFF;
constexpr uint32_t kMultiplier = 0xFD43FD;  // = 1 mod 4 and the increment is odd: full period
constexpr uint32_t kIncrement = 0xC39EC3;
}  // namespace

void RandomGenerator::Randomize(float seed) {
  // The seed's bits (memcpy rather than std::bit_cast, which not every standard library has).
  uint32_t bits;
  static_assert(sizeof bits == sizeof seed);
  std::memcpy(&bits, &seed, sizeof bits);
  const uint32_t folded = (bits >> 16) ^ (bits & 0xFFFF);
  state_ = ((folded << 8) | (state_ & 0xFF)) & kMask;
}

float RandomGenerator::Next() {
  state_ = (state_ * kMultiplier + kIncrement) & kMask;
  return static_cast<float>(state_) / 16777216.0f;
}

}  // namespace osb
