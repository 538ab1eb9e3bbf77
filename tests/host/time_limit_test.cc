#include "host/door/time_limit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/run/show_outcome.h"
#include "show/closing_credits.h"

namespace osb {
namespace {

constexpr int64_t kSecond = kMicrosPerSecond;

struct LimitedRun {
  ShowOutcome outcome;
  std::vector<int64_t> credit_starts;  // when the first credit line began to be typed
  std::vector<int64_t> final_lines;    // when the final credit line was printed
};

// The whole show in emulated time with the time limit at `limit_us`, and keys at given times.
LimitedRun RunWithLimit(int64_t limit_us, std::vector<std::pair<int64_t, KeyEvent>> keys = {}) {
  Machine m;
  LimitedRun run;
  m.OnPrint([&](int row, int column, int, std::string_view text) {
    if (m.display().mode() == ScreenMode::kVga640x480x16 && row == 21 && column == 1 &&
        text == kFirstCreditText.substr(0, 2)) {
      run.credit_starts.push_back(m.Now());
    }
    if (text.find(kFinalCreditLine) != std::string_view::npos) run.final_lines.push_back(m.Now());
  });
  for (const auto& [t, e] : keys) m.ScheduleKey(t, e);
  ShowProgress show;
  EndShowAt(m, show, limit_us);
  m.At(limit_us + 120 * kSecond, [&m] { m.RequestQuit(); });  // a limit that did nothing
  run.outcome = RunShowFlow(m, show);
  return run;
}

// The first time the show waits in the star field with nobody at the keys: the stars' scene.
int64_t StarFieldTime() {
  Machine m;
  int64_t at = -1;
  m.OnService([&](Service s) {
    if (at < 0 && s == Service::kPlotPixel && m.display().mode() == ScreenMode::kVga640x480x2) {
      at = m.Now();
      m.RequestQuit();
    }
  });
  RunShowFlow(m);
  return at;
}

// Wherever the show is when time runs out, it goes to the credits within a moment and plays
// them once to their end; nothing happens before the limit.
TEST(TimeLimitTest, TheShowGoesToItsCreditsOnceWhenTimeRunsOut) {
  const int64_t stars = StarFieldTime();
  ASSERT_GT(stars, 0);
  struct Case {
    const char* where;
    int64_t limit;
    std::vector<std::pair<int64_t, KeyEvent>> keys;
  };
  const Case cases[] = {
      {"at power-on", 0, {}},
      {"during the tune", 3 * kSecond, {}},
      {"in the star field", stars + 2 * kSecond, {}},
      // A key took the show to its credits before the limit: an Esc would start them again.
      {"in the credits",
       stars + 3 * kSecond,
       {{stars + 2 * kSecond, KeyPress(PcKey::kX)}, {stars + 2 * kSecond, KeyRelease(PcKey::kX)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const LimitedRun run = RunWithLimit(c.limit, c.keys);
    EXPECT_EQ(run.outcome.kind, ShowOutcome::Kind::kEnded);
    ASSERT_EQ(run.credit_starts.size(), 1u);
    ASSERT_EQ(run.final_lines.size(), 1u);
    if (c.keys.empty()) {
      EXPECT_GE(run.credit_starts[0], c.limit);
      EXPECT_LT(run.credit_starts[0], c.limit + kSecond);
    }
  }
}

}  // namespace
}  // namespace osb
