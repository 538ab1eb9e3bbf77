#include "music/delay.h"

#include <gtest/gtest.h>

#include "platform/machine.h"

namespace osb {
namespace {

constexpr double kTickUs = 1e6 * kPitDivisor / kPitHz;  // about 54,925 us
constexpr int64_t kPassUs = kMid90sPc.bios_tick_byte;   // the tick read is a pass's only cost

// The time of day at which the BIOS tick count reaches `ticks`, plus a little.
int64_t JustAfterTick(int64_t ticks) {
  return (ticks * kPitDivisor * kMicrosPerSecond + kPitHz - 1) / kPitHz + 1'000;
}

class DelayTest : public ::testing::Test {
 protected:
  // Emulated time one call takes.
  int64_t TimedDelay(Machine& machine, float ms) {
    const int64_t start = machine.Now();
    Delay(machine, delay, ms);
    return machine.Now() - start;
  }
  void ScheduleEsc(Machine& machine, int64_t at) {
    machine.ArmEscTrap();
    machine.ScheduleKey(at, EscKey());
  }

  DelayState delay{};
};

TEST_F(DelayTest, FirstCallCalibratesOverOneTickWhateverItsArgument) {
  for (float ms : {0.0f, 300.0f}) {
    Machine machine;
    delay = {};
    const int64_t took = TimedDelay(machine, ms);
    EXPECT_NEAR(delay.PassesPerTick * kPassUs, kTickUs, kPassUs) << ms;
    EXPECT_EQ(delay.tick_reference, 256);
    EXPECT_LT(took, 2 * kTickUs);
    // It returns on the pass that sees the second tick edge: no wait follows.
    const int64_t edge = machine.clock().NextTickEdgeAfter(machine.Now() - kPassUs);
    EXPECT_LE(edge, machine.Now());
  }
}

TEST_F(DelayTest, TimedWaitsLastAbout54point9Over54OfTheirArgumentAtAnyStartTime) {
  const int64_t noon = 12 * 3600 * kMicrosPerSecond;
  const int64_t starts[] = {
      noon,
      JustAfterTick(3073 * 256 - 5),    // the tick byte wraps 255 -> 0 during the 300 ms wait
      JustAfterTick(kTicksPerDay - 1),  // calibration across the BIOS's midnight
      JustAfterTick(3),                 // just after midnight
  };
  for (int64_t start : starts) {
    Machine machine(MachineSettings{.power_on_time_of_day_us = start});
    delay = {};
    Delay(machine, delay, 0);
    EXPECT_EQ(TimedDelay(machine, 0), 0);
    for (float ms : {20.0f, 40.0f, 85.0f, 300.0f}) {
      const double expected = ms * 1000.0 * kTickUs / 54'000.0;
      // Off by the count's resolution, the truncation and the last pass, which reads no tick.
      EXPECT_NEAR(TimedDelay(machine, ms), expected, expected * 1e-4 + 2 * kPassUs)
          << "start " << start << " ms " << ms;
      EXPECT_EQ(delay.wait_counter, 0);
    }
  }
}

TEST_F(DelayTest, PassCountIsTheRoundedProductDividedBy54TruncatedTowardZero) {
  struct Case {
    int32_t passes_per_tick;
    float ms;
    int64_t passes;
  };
  const Case cases[] = {
      {1079, 1, 19},  // -19.98 truncates to -19
      {53, 1, 0},     // a counter start of 0 returns at once
      {54, 1, 1},       {107, 1, 1}, {108, 1, 2}, {107, 0.5f, 1},  // 53.5 rounds to 54, one pass
      {18308, -20, 0},  // a counter start above 0 returns at once
      {5400, 20, 2000},
  };
  for (const Case& c : cases) {
    Machine machine;
    delay = {c.passes_per_tick, 0, kNoTick, 0};
    // The last pass ends on its counter and reads no tick.
    const int64_t reads = c.passes > 0 ? c.passes - 1 : 0;
    EXPECT_EQ(TimedDelay(machine, c.ms), reads * kPassUs) << c.passes_per_tick << " " << c.ms;
  }
}

TEST_F(DelayTest, AnOverflowingProductIsClampedTo32Bits) {
  Machine machine;
  delay = {INT32_MAX / 10, 0, kNoTick, 0};
  EXPECT_EQ(TimedDelay(machine, -300), 0);
  ScheduleEsc(machine, machine.Now() + 30'000);
  const int64_t start = machine.Now();
  EXPECT_THROW(Delay(machine, delay, 300), EscTrapped);
  // Every read so far came after one increment from the start value.
  const int64_t reads = (machine.Now() - start) / kPassUs;
  EXPECT_EQ(delay.wait_counter - reads, INT32_MAX / -54);
}

TEST_F(DelayTest, ATrappedEscEndsAWaitWithinOnePass) {
  Machine machine;
  Delay(machine, delay, 0);
  const int64_t esc = machine.Now() + 100'000;
  ScheduleEsc(machine, esc);
  EXPECT_THROW(Delay(machine, delay, 300), EscTrapped);
  EXPECT_GE(machine.Now(), esc);
  EXPECT_LT(machine.Now(), esc + kPassUs);
  EXPECT_LT(delay.wait_counter, 0);  // abandoned, not finished
}

}  // namespace
}  // namespace osb
