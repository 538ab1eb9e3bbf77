#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include "platform/machine.h"

namespace osb {
namespace {

KeyEvent Modifier(uint8_t scan) {
  KeyEvent e;
  e.scan = scan;
  return e;
}
KeyEvent Extended(uint8_t scan) {
  KeyEvent e;
  e.scan = scan;
  e.yield = KeyYield::kExtended;
  e.extended_prefix = true;
  return e;
}

TEST(KeyboardTest, KeysComeOutInOrderAndExtendedKeysAsTwoCharacters) {
  Machine m;
  m.ScheduleKey(100, CharKey(0x1E, 'a'));
  m.ScheduleKey(200, Extended(0x48));  // up arrow
  m.ScheduleKey(300, CharKey(0x1C, 13));
  KeyEvent release = CharKey(0x1E, 'a');
  release.pressed = false;
  m.ScheduleKey(400, release);
  m.ScheduleKey(500, Modifier(0x2A));  // Shift alone: reaches no buffer
  EXPECT_EQ(m.ReadKey(), "");
  m.WaitKey();
  m.WaitKey();
  m.WaitKey();
  EXPECT_EQ(m.ReadKey(), "a");
  EXPECT_EQ(m.ReadKey(), std::string("\0\x48", 2));
  EXPECT_EQ(m.ReadKey(), "\r");
  m.WaitKey();  // ends on the Shift press at 500, not on the release at 400
  EXPECT_GE(m.Now(), 500);
  EXPECT_EQ(m.ReadKey(), "");
}

TEST(KeyboardTest, TheBufferHoldsFifteenKeys) {
  Machine m;
  for (int i = 0; i < 20; ++i) m.ScheduleKey(10, CharKey(0x1E, static_cast<uint8_t>('a' + i)));
  m.ClockSeconds();  // a check point after the keys are due
  std::string got;
  for (std::string k; !(k = m.ReadKey()).empty();) got += k;
  EXPECT_EQ(got, "abcdefghijklmno");
}

TEST(KeyboardTest, WaitKeyEndsOnTheNextPressAndLeavesItsCharacterPending) {
  Machine m;
  m.ScheduleKey(0, CharKey(0x39, ' '));
  m.ScheduleKey(1'000'000, Modifier(0x1D));  // Ctrl
  m.ScheduleKey(2'000'000, CharKey(0x1E, 'a'));
  m.ClockSeconds();
  m.WaitKey();  // the pending blank does not count
  EXPECT_GE(m.Now(), 1'000'000);
  EXPECT_LT(m.Now(), 1'001'000);
  EXPECT_EQ(m.ReadKey(), " ");
  m.WaitKey();
  EXPECT_GE(m.Now(), 2'000'000);
  EXPECT_EQ(m.ReadKey(), "a");
}

TEST(KeyboardTest, WaitKeyWithNothingToComeEndsTheRun) {
  Machine m;
  EXPECT_THROW(m.WaitKey(), QuitRequested);
}

TEST(KeyboardTest, EscIsOrdinaryUntilTheTrapIsArmed) {
  Machine m;
  m.ScheduleKey(10, EscKey());
  m.ClockSeconds();
  EXPECT_EQ(m.keyboard().trap_state(), EscTrapState::kOff);
  EXPECT_EQ(m.ReadKey(), "\x1B");
}

TEST(KeyboardTest, ArmedTrapTakesPlainEscAtTheNextCheckPointThenHolds) {
  Machine m;
  m.ArmEscTrap();
  m.ScheduleKey(100, EscKey());
  m.ScheduleKey(200, EscKey());
  m.ClockSeconds();
  EXPECT_EQ(m.keyboard().trap_state(), EscTrapState::kArmed);
  EXPECT_THROW(m.WaitKey(), EscTrapped);  // the trapped Esc ends the wait, then fires
  EXPECT_EQ(m.keyboard().trap_state(), EscTrapState::kHeld);
  EXPECT_LT(m.Now(), 200);
  // Held: the next Esc is swallowed, reaches no buffer and fires nothing.
  for (int i = 0; i < 500; ++i) EXPECT_EQ(m.ReadKey(), "");
  EXPECT_GT(m.Now(), 200);
}

TEST(KeyboardTest, EscWithAShiftStateIsNotTrapped) {
  const auto with = [](auto set) {
    KeyEvent e = EscKey();
    set(e);
    return e;
  };
  const KeyEvent cases[] = {
      with([](KeyEvent& e) { e.num_lock = true; }), with([](KeyEvent& e) { e.caps_lock = true; }),
      with([](KeyEvent& e) { e.shift = true; }),    with([](KeyEvent& e) { e.ctrl = true; }),
      with([](KeyEvent& e) { e.alt = true; }),
  };
  for (const KeyEvent& e : cases) {
    Machine m;
    m.ArmEscTrap();
    m.ScheduleKey(10, e);
    EXPECT_NO_THROW(m.ClockSeconds());
    EXPECT_EQ(m.ReadKey(), "\x1B");
    EXPECT_EQ(m.keyboard().trap_state(), EscTrapState::kArmed);
  }
}

}  // namespace
}  // namespace osb
