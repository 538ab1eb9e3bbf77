// The reseedable uniform generator: a 24-bit linear congruential sequence, as period BASIC
// runtimes used. Randomize replaces only the upper two bytes of the state, so reseeding with
// the same value after some draws does not repeat the earlier values.
//
//   state  bits 23..8  from the seed (high word of its float bits XOR low word)
//          bits  7..0  kept from the running sequence
#pragma once

#include <cstdint>

namespace osb {

class RandomGenerator {
 public:
  void Randomize(float seed);
  // Uniform in [0, 1), never 1: state / 2^24, exact in single precision.
  float Next();
  uint32_t state() const { return state_; }

 private:
  uint32_t state_ = 0x50000;
};

}  // namespace osb
