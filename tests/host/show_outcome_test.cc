// How a run of the show ended, from real runs in emulated time, and what it maps to.
#include "host/run/show_outcome.h"

#include <gtest/gtest.h>

#include <csignal>

#include "platform/machine.h"

namespace osb {
namespace {

using Kind = ShowOutcome::Kind;

// One run in emulated time and what must come of it. `error` is compared whole, so an empty one
// means no message; `described` is only the start of the summary.
struct RealRun {
  const char* name;
  Adapter adapter;
  int64_t esc_at_us;  // 0: no key
  Kind kind;
  int exit_code;
  const char* error;
  const char* described;
};

TEST(ShowOutcomeTest, RealRunsMapToTheirExitCodeSummaryAndError) {
  const RealRun cases[] = {
      {"the credits end the show", Adapter::kVga, 20 * kMicrosPerSecond, Kind::kEnded, 0, "",
       "the show ended at "},
      {"the host quits at its limit", Adapter::kVga, 0, Kind::kQuit, 0, "", "stopped at 30.000 s"},
      {"VGA mode on an EGA adapter", Adapter::kEga, 0, Kind::kIllegalFunctionCall, 5,
       "Illegal function call", "the show stopped at "},
  };
  for (const RealRun& c : cases) {
    SCOPED_TRACE(c.name);
    MachineSettings settings;
    settings.adapter = c.adapter;
    Machine m(settings);
    if (c.esc_at_us > 0) m.ScheduleKey(c.esc_at_us, EscKey());
    // Scheduled in each run, but only the keyless VGA one gets this far: Esc at 20 s or the
    // refused screen mode ends the others first.
    m.At(30 * kMicrosPerSecond, [&m] { m.RequestQuit(); });
    const ShowOutcome o = RunShowFlow(m);
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.at_us, m.Now());
    EXPECT_EQ(ExitCode(o), c.exit_code);
    EXPECT_EQ(OutcomeError(o), c.error);
    // rfind from position 0 can match only there, so this tests a prefix and leaves the time after
    // "at " open.
    EXPECT_EQ(DescribeOutcome(o).rfind(c.described, 0), 0u) << DescribeOutcome(o);
  }
}

TEST(ShowOutcomeTest, AWaitNothingCanEndIsAStallNotAQuit) {
  Machine m;
  // Nothing is scheduled here, neither a key nor a quit, so the wait throws instead of blocking.
  EXPECT_THROW(m.WaitKey(), ShowStalled);
  ShowOutcome o;
  o.kind = Kind::kStalled;
  o.at_us = 1'500'000;
  EXPECT_EQ(ExitCode(o), 1);
  EXPECT_EQ(DescribeOutcome(o),
            "the show stalled at 1.500 s, waiting for something that can never come");
  EXPECT_EQ(OutcomeError(o), "osb-advert: " + DescribeOutcome(o));
}

TEST(ShowOutcomeTest, ASignalGivesOneHundredTwentyEightPlusItsNumber) {
  ShowOutcome quit;
  quit.at_us = 12'345'678;
  // SIGINT is 2 and gives 130; SIGTERM is 15 and gives 143.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const ShowOutcome o = Interrupted(quit, signal);
    EXPECT_EQ(ExitCode(o), 128 + signal);
    EXPECT_EQ(OutcomeError(o), "");
  }
  // 12.345678 s is rounded to the nearest millisecond, not cut to 12.345.
  EXPECT_EQ(DescribeOutcome(Interrupted(quit, SIGTERM)), "interrupted by SIGTERM at 12.346 s");
}

}  // namespace
}  // namespace osb
