#include "show/show_phase.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "platform/machine.h"
#include "show/show_flow.h"

namespace osb {
namespace {

using Seen = std::tuple<ScreenMode, EscTrapState, ShowPhase>;
constexpr auto kText = ScreenMode::kText80x25;
constexpr auto kEga = ScreenMode::kEga640x350x16;
constexpr auto kVga2 = ScreenMode::kVga640x480x2;
constexpr auto kVga16 = ScreenMode::kVga640x480x16;
constexpr auto kOff = EscTrapState::kOff;
constexpr auto kArmed = EscTrapState::kArmed;
constexpr auto kHeld = EscTrapState::kHeld;
constexpr auto kTune = ShowPhase::kTune;
constexpr auto kStars = ShowPhase::kLogoAndStars;
constexpr auto kCredits = ShowPhase::kCredits;

// The screen, the trap and the phase the show says at every check point of a whole show, each
// change once.
std::vector<Seen> PhasesOfAShow(const std::vector<std::pair<int64_t, KeyEvent>>& keys) {
  Machine m;
  ShowProgress progress;
  std::vector<Seen> seen;
  m.OnService([&](Service) {
    const Seen now{m.display().mode(), m.keyboard().trap_state(), progress.phase()};
    if (seen.empty() || seen.back() != now) seen.push_back(now);
  });
  for (const auto& [t, e] : keys) m.ScheduleKey(t, e);
  EXPECT_EQ(ShowFlow(m, progress), 0);
  return seen;
}

// The phase follows the show's scenes, whichever way they end: the tune until layout 3's screen
// is set (the trap is armed a moment before, on the EGA screen), the logo and stars while that
// screen shows, the credits from the moment they are entered, by a key check or by the trap.
TEST(ShowPhaseTest, ThePhaseFollowsTheScenesOnEveryRoad) {
  constexpr int64_t kSecond = kMicrosPerSecond;
  struct Case {
    const char* road;
    std::vector<std::pair<int64_t, KeyEvent>> keys;
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      {"a key in the tune, Esc among the stars",
       {{2 * kSecond, KeyPress(PcKey::kX)}, {8 * kSecond, EscKey()}},
       {{kText, kOff, kTune},
        {kEga, kOff, kTune},
        {kEga, kArmed, kTune},
        {kVga2, kArmed, kStars},
        {kVga2, kHeld, kCredits},
        {kVga16, kHeld, kCredits},
        {kEga, kHeld, kCredits},
        {kText, kHeld, kCredits}}},
      // The second key is read by layout 3's first key check.
      {"two keys in the tune, then Esc in the credits",
       {{2 * kSecond, KeyPress(PcKey::kX)},
        {2 * kSecond, KeyPress(PcKey::kY)},
        {5 * kSecond, EscKey()}},
       {{kText, kOff, kTune},
        {kEga, kOff, kTune},
        {kEga, kArmed, kTune},
        {kVga2, kArmed, kStars},
        {kVga2, kArmed, kCredits},  // entered by a key check, the trap still armed
        {kVga16, kArmed, kCredits},
        {kVga16, kHeld, kCredits},
        {kEga, kHeld, kCredits},
        {kText, kHeld, kCredits}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    EXPECT_EQ(PhasesOfAShow(c.keys), c.expected);
  }
}

}  // namespace
}  // namespace osb
