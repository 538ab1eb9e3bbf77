#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/frame_clock.h"

namespace osb {
namespace {

constexpr int64_t Hms(int h, int m, double s) {
  return (static_cast<int64_t>(h) * 3600 + m * 60) * kMicrosPerSecond +
         static_cast<int64_t>(s * 1e6);
}

TEST(ClockTest, TicksFollowThePitRateFromTheTimeOfDay) {
  struct Case {
    int64_t power_on;
    int64_t after_us;
    int64_t ticks;
  };
  const Case cases[] = {
      {0, 0, 0},
      {0, 54'925, 0},  // one tick is 65,536 / 1,193,182 s = 54,925.4 us
      {0, 54'926, 1},
      {0, 10 * kMicrosPerSecond, 182},    // 18.2065 per second
      {Hms(12, 0, 0), 0, 786'521},        // noon: 43,200 s of ticks
      {Hms(23, 59, 59.8), 0, 1'573'039},  // the last tick before the BIOS rollover
      {Hms(23, 59, 59.8), 200'000, 2},    // rolled over at 1,573,040 ticks (86,399.853 s)
  };
  for (const Case& c : cases) {
    Clock clock(c.power_on);
    clock.Advance(c.after_us);
    EXPECT_EQ(clock.Ticks(), c.ticks) << c.power_on << " + " << c.after_us;
  }
}

TEST(ClockTest, SecondsChangeOncePerTickAndFallToZeroAtMidnight) {
  Clock clock(Hms(23, 59, 59.8));
  float last = clock.Seconds();
  EXPECT_NEAR(last, 86'399.8f, 0.06f);
  int changes = 0;
  int64_t t = clock.now();
  for (int i = 0; i < 2'000; ++i) {  // 200 ms in steps of 100 us, across midnight
    clock.Advance(100);
    const float s = clock.Seconds();
    if (s != last) {
      ++changes;
      const int64_t edge = clock.NextTickEdgeAfter(t);
      EXPECT_TRUE(clock.now() >= edge && clock.now() < edge + 100) << "changed off a tick edge";
      t = clock.now();
      last = s;
    }
  }
  EXPECT_LT(last, 0.2f);  // past midnight
  EXPECT_EQ(changes, 3);  // the tick edges at the rollover (86,399.853 s), .908 and .963
}

TEST(ClockTest, SecondsAreTheDosTimeOfDay) {
  EXPECT_FLOAT_EQ(Clock::SecondsForTicks(0), 0.0f);
  // 18 ticks = 0.98866 s: DOS reports 0.98 (hundredths are truncated).
  EXPECT_FLOAT_EQ(Clock::SecondsForTicks(18), 0.98f);
  EXPECT_FLOAT_EQ(Clock::SecondsForTicks(786'521), 43'199.98f);
  EXPECT_NEAR(Clock::SecondsForTicks(kTicksPerDay - 1), 86'399.79f, 0.005f);
}

TEST(ClockTest, TickByteIsTheLowByteAndWraps) {
  Clock clock(0);
  clock.AdvanceTo(255 * 54'926);
  EXPECT_EQ(clock.TickByte(), 255);
  clock.AdvanceTo(clock.NextTickEdgeAfter(clock.now()));
  EXPECT_EQ(clock.TickByte(), 0);
}

// Frames fall on whole microseconds a 60th of a second apart, and never drift from k/60 s.
TEST(FrameClockTest, FramesStandAtTheFirstMicrosecondOfEachSixtieth) {
  EXPECT_EQ(FrameTime(0), 0);
  EXPECT_EQ(FrameTime(1), 16'667);
  EXPECT_EQ(FrameTime(2), 33'334);
  EXPECT_EQ(FrameTime(3), 50'000);
  const int64_t day = int64_t{86'400} * kFrameHz;
  EXPECT_EQ(FrameTime(day), kMicrosPerDay);
  for (int64_t k : {int64_t{1}, int64_t{59}, day - 1}) {
    EXPECT_GE(FrameTime(k) * kFrameHz, k * kMicrosPerSecond);
    EXPECT_LT((FrameTime(k) - 1) * kFrameHz, k * kMicrosPerSecond);
  }
}

}  // namespace
}  // namespace osb
