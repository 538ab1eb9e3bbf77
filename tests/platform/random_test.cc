#include "platform/random.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace osb {
namespace {

TEST(RandomTest, ValuesLieInTheHalfOpenUnitInterval) {
  RandomGenerator rng;
  rng.Randomize(43'200.5f);
  float lo = 1, hi = 0;
  for (int i = 0; i < (1 << 24) + 5; ++i) {  // the whole period, every state once
    const float v = rng.Next();
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, 1.0f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(static_cast<int>(hi * 319), 318);  // the star field's x never reaches 319
}

TEST(RandomTest, ReseedingWithTheSameValueDoesNotRepeatTheSequence) {
  RandomGenerator rng;
  std::set<std::vector<float>> seen;
  for (int slot = 0; slot < 10; ++slot) {
    rng.Randomize(45'296.04f);  // the clock changes only every 55 ms: the same seed each time
    std::vector<float> draws;
    for (int i = 0; i < 8; ++i) draws.push_back(rng.Next());
    seen.insert(draws);
  }
  EXPECT_EQ(seen.size(), 10u);
}

TEST(RandomTest, SameSeedFromTheSameStateRepeats) {
  RandomGenerator a, b;
  a.Randomize(1.5f);
  b.Randomize(1.5f);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.Next(), b.Next());
}

}  // namespace
}  // namespace osb
