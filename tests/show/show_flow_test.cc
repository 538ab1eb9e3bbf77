#include "show/show_flow.h"

#include <gtest/gtest.h>

#include <functional>

#include "scenes/logo_panel.h"
#include "show_harness.h"

namespace osb {
namespace {

constexpr int64_t kLimit = 60 * kMicrosPerSecond;

// The run nobody touches, once: its key-check times place the keys of the other runs exactly,
// since every run is identical up to its first key.
const ShowRun& Untouched() {
  static const ShowRun run = RunShow({}, kLimit);
  return run;
}

// ReadKey calls of the untouched run, by where they are in the show: the song's two checks a
// step come first; the rest are found in the run's own record, not counted out here. Layout
// 3's first check is the first read on its 2-colour screen, the logo panel's checks are the
// reads made right after one of its lines, and a pass of scene 4 is the reads from one retrace
// wait (before a pass's last star frame) to the next.
int64_t CheckA(int step) { return Untouched().read_keys[static_cast<size_t>(2 * step - 2)]; }
int64_t CheckB(int step) { return Untouched().read_keys[static_cast<size_t>(2 * step - 1)]; }
struct CheckPlaces {
  size_t first_layout3;  // index of layout 3's first check
  size_t first_pass;     // of the first pass's first panel check
  size_t per_pass;       // reads in a pass: the panel's checks, then one per star frame
  size_t panel;          // the panel's checks in a pass
};
const CheckPlaces& Places() {
  static const CheckPlaces places = [] {
    const ShowRun& run = Untouched();
    const std::vector<int64_t>& reads = run.read_keys;
    CheckPlaces p{};
    while (run.read_modes[p.first_layout3] != ScreenMode::kVga640x480x2) ++p.first_layout3;
    // Whether read k is a check right after a line of the logo panel.
    std::vector<bool> after_panel(reads.size());
    size_t print = 0;
    for (size_t k = 0; k < reads.size(); ++k) {
      bool panel_line = false;
      for (; print < run.prints.size() && run.prints[print].time < reads[k]; ++print) {
        panel_line = run.prints[print].mode == ScreenMode::kVga640x480x2 &&
                     run.prints[print].column == kLogoPanelColumn;
      }
      after_panel[k] = panel_line && run.read_follows[k] == Service::kPrintLine;
    }
    while (!after_panel[p.first_pass]) ++p.first_pass;
    for (size_t k = 0; k < reads.size(); ++k) {
      p.per_pass += reads[k] > run.retrace_waits[0] && reads[k] < run.retrace_waits[1];
    }
    for (size_t k = p.first_pass; k < p.first_pass + p.per_pass; ++k) p.panel += after_panel[k];
    return p;
  }();
  return places;
}
int64_t PanelCheck(int pass, int check) {
  const CheckPlaces& p = Places();
  return Untouched().read_keys[p.first_pass + p.per_pass * pass + check];
}
int64_t StarFrameRead(int pass, int frame) {
  const CheckPlaces& p = Places();
  return Untouched().read_keys[p.first_pass + p.per_pass * pass + p.panel + (frame - 1)];
}
int64_t RetraceWait(int pass) { return Untouched().retrace_waits[static_cast<size_t>(pass)]; }

int Layout3Lines(const ShowRun& run) {
  int n = 0;
  for (const PrintRecord& p : run.prints)
    n += p.mode == ScreenMode::kVga640x480x2 && p.column >= 38;
  return n;
}
int Layout2Lines(const ShowRun& run) {
  int n = 0;
  for (const PrintRecord& p : run.prints) {
    n += p.mode == ScreenMode::kEga640x350x16 && p.column != 20 && p.colour == 15 &&
         p.text.size() > 2;  // layout 1 stands at column 20; the shading prints 1-2 characters
  }
  return n;
}
// Typing pass 2 of the first credit line: printed once per run of the credits.
int CreditStarts(const ShowRun& run) {
  return run.CountPrints(ScreenMode::kVga640x480x16, 21, 1, "Co");
}

// However the song is left, channels 0 to 4 are keyed off last and nothing writes afterwards.
void ExpectSongLeftSilent(const ShowRun& run) {
  ASSERT_GE(run.opl.size(), 5u);
  const size_t n = run.opl.size();
  for (int c = 0; c <= 4; ++c) {
    EXPECT_EQ(run.opl[n - 5 + c].reg, 0xB0 + c);
    EXPECT_EQ(run.opl[n - 5 + c].value, 0);
  }
}

TEST(ShowFlowTest, TheUntouchedRoad) {
  const ShowRun& run = Untouched();
  EXPECT_FALSE(run.exit_code.has_value()) << "scene 4 runs until the run is stopped";
  EXPECT_EQ(run.machine->display().mode(), ScreenMode::kVga640x480x2);
  EXPECT_EQ(run.StepsPlayed(), 87);
  ExpectSongLeftSilent(run);
  EXPECT_EQ(run.CountPrints(ScreenMode::kEga640x350x16, 5, 20, "               O.S.B."), 1);
  EXPECT_EQ(Layout2Lines(run), 12);
  EXPECT_EQ(Layout3Lines(run), 13);
  // Scene 4 keeps drawing the panel: about 60 passes a second until the run's end.
  const int panels = run.CountPrints(ScreenMode::kVga640x480x2, 3, 2);
  EXPECT_GT(panels, 60 * 30);

  // The shading ends with count 47 in step 48: after 48 step key-ons, before the 49th.
  int64_t last_shade = 0;
  for (const PrintRecord& p : run.prints)
    if (p.row == 17 && p.column == 47 && p.mode == ScreenMode::kEga640x350x16) last_shade = p.time;
  int key_ons_before = 0;
  for (const OplRegisterWrite& w : run.opl)
    key_ons_before += w.reg == 0xB3 && (w.value & 0x20) && w.time_us < last_shade;
  EXPECT_EQ(key_ons_before, 48);

  // The song: from the first step's writes to the key-off, 87 steps of three ticks or so.
  int64_t first = 0;
  for (const OplRegisterWrite& w : run.opl)
    if (w.reg == 0xB3 && (w.value & 0x20)) {
      first = w.time_us;
      break;
    }
  const double song_s = (run.opl.back().time_us - first) / 1e6;
  EXPECT_NEAR(song_s, 87 * 0.1648, 0.5);
  RecordProperty("song_seconds", std::to_string(song_s));
}

struct FlowCase {
  const char* name;
  std::function<KeyScript()> keys;
  int steps;
  int layout2_lines;
  int layout3_lines;
  bool credits;
};

TEST(ShowFlowTest, KeysDuringTheSongLeadWhereTheirCheckSays) {
  const FlowCase cases[] = {
      {"typed during layout 1: check A of step 1, scene 3",
       [] {
         return KeyScript{{Untouched().prints.front().time, Key()}};
       },
       1, 0, 13, false},
      {"typed during a step's wait: check A, scene 3",
       [] {
         return KeyScript{{CheckA(5) - 50'000, Key()}};
       },
       5, 0, 13, false},
      {"between checks A and B: scene 2",
       [] {
         return KeyScript{{CheckB(5), Key()}};
       },
       5, 12, 13, false},
      {"Esc before the trap is armed ends the song like any key",
       [] {
         return KeyScript{{CheckA(5) - 50'000, EscKey()}};
       },
       5, 0, 13, false},
      {"two quick keys: the second reaches layout 3's first check",
       [] {
         return KeyScript{{CheckA(5) - 60'000, Key()}, {CheckA(5) - 30'000, Key()}};
       },
       5, 0, 1, true},
      {"a key after the song, in layout 2's first lines: stops it after line 6",
       [] {
         for (const PrintRecord& p : Untouched().prints)
           if (p.row == 7 && p.column == 30) return KeyScript{{p.time, Key()}};
         return KeyScript{};
       },
       87, 6, 13, false},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ShowRun run = RunShow(c.keys(), kLimit);
    EXPECT_EQ(run.StepsPlayed(), c.steps);
    EXPECT_EQ(Layout2Lines(run), c.layout2_lines);
    EXPECT_EQ(Layout3Lines(run), c.layout3_lines);
    EXPECT_EQ(CreditStarts(run), c.credits ? 1 : 0);
    EXPECT_EQ(run.exit_code.has_value(), c.credits);
    ExpectSongLeftSilent(run);
  }
}

KeyEvent EscWith(void (*set)(KeyEvent&)) {
  KeyEvent e = EscKey();
  set(e);
  return e;
}

TEST(ShowFlowTest, EscInSceneFourTakesTheTrapUnlessAShiftStateIsOn) {
  struct Case {
    const char* name;
    KeyScript keys;
    bool credits;
  };
  const Case cases[] = {
      {"plain Esc during the star frames", {{StarFrameRead(100, 5), EscKey()}}, true},
      {"plain Esc while the panel draws", {{PanelCheck(100, 1), EscKey()}}, true},
      {"Num Lock on: discarded by the star field",
       {{StarFrameRead(100, 5), KeyPress(PcKey::kNumLock)}, {StarFrameRead(100, 5), EscKey()}},
       false},
      {"Caps Lock on: discarded by the star field",
       {{StarFrameRead(100, 5), KeyPress(PcKey::kCapsLock)}, {StarFrameRead(100, 5), EscKey()}},
       false},
      {"Shift held: discarded by the star field",
       {{StarFrameRead(100, 5), EscWith([](KeyEvent& e) { e.shift = true; })}},
       false},
      {"Shift held: read by a panel check",
       {{PanelCheck(100, 1), EscWith([](KeyEvent& e) { e.shift = true; })}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShowRun run = RunShow(c.keys, kLimit);
    EXPECT_EQ(CreditStarts(run), c.credits ? 1 : 0);
    EXPECT_EQ(run.exit_code, c.credits ? std::optional<int>(0) : std::nullopt);
    ExpectSongLeftSilent(run);
  }
}

// A space bar press in scene 4 is read by a star frame (the show pauses) unless it arrives
// while the logo panel is drawn, up to the panel's last check (the panel reads it: credits).
// The pass's retrace wait comes before frame 15, so a press during the wait pauses too.
TEST(ShowFlowTest, ASpaceBarPressInSceneFourPausesUnlessThePanelReadsIt) {
  constexpr int kPass = 100;
  struct Case {
    const char* name;
    int64_t at;
    bool credits;
  };
  const Case cases[] = {
      {"while the panel's first row is drawn", PanelCheck(kPass, 0) - 1'000, true},
      {"at the panel's first check", PanelCheck(kPass, 0), true},
      {"at the panel's last check", PanelCheck(kPass, 3), true},
      {"just after the panel's last check", PanelCheck(kPass, 3) + 1, false},
      {"at frame 1's read", StarFrameRead(kPass, 1), false},
      {"between frames 7 and 8", StarFrameRead(kPass, 8) - 10, false},
      {"as the retrace wait starts", RetraceWait(kPass), false},
      {"in the middle of the retrace wait", (RetraceWait(kPass) + StarFrameRead(kPass, 15)) / 2,
       false},
      {"at frame 15's read", StarFrameRead(kPass, 15), false},
      {"just after frame 15's read", StarFrameRead(kPass, 15) + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShowRun run = RunShow({{c.at, Key(' ')}}, kLimit);
    EXPECT_EQ(CreditStarts(run), c.credits ? 1 : 0);
    EXPECT_EQ(run.exit_code.has_value(), c.credits);
    if (!c.credits) {
      EXPECT_LT(run.read_keys.back(), c.at + 20'000) << "paused: no more reads";
    }
  }
}

TEST(ShowFlowTest, TrappedEscEndsTheSpaceBarPause) {
  const int64_t space = StarFrameRead(100, 7);
  const ShowRun run = RunShow({{space, Key(' ')}, {space + kMicrosPerSecond, EscKey()}}, kLimit);
  ASSERT_EQ(run.exit_code, 0);
  int64_t credits_start = 0;
  for (const PrintRecord& p : run.prints)
    if (p.mode == ScreenMode::kVga640x480x16) {
      credits_start = p.time;
      break;
    }
  // Paused until the Esc, then straight into the credits (mode switch, clear, colour).
  EXPECT_GE(credits_start, space + kMicrosPerSecond);
  EXPECT_LT(credits_start, space + kMicrosPerSecond + 100'000);
}

TEST(ShowFlowTest, EscRestartsCreditsEnteredThroughAKeyCheckOnce) {
  const int64_t check = Untouched().read_keys[Places().first_layout3];
  const ShowRun via_key = RunShow({{check, Key()},
                                   {check + 1 * kMicrosPerSecond, EscKey()},
                                   {check + 3 * kMicrosPerSecond, EscKey()}},
                                  kLimit);
  EXPECT_EQ(via_key.exit_code, 0);
  EXPECT_EQ(CreditStarts(via_key), 2);

  const int64_t frame = StarFrameRead(100, 5);
  const ShowRun via_trap = RunShow({{frame, EscKey()},
                                    {frame + 1 * kMicrosPerSecond, EscKey()},
                                    {frame + 2 * kMicrosPerSecond, EscKey()}},
                                   kLimit);
  EXPECT_EQ(via_trap.exit_code, 0);
  EXPECT_EQ(CreditStarts(via_trap), 1);
  EXPECT_EQ(via_trap.machine->keyboard().trap_state(), EscTrapState::kHeld);
}

}  // namespace
}  // namespace osb
