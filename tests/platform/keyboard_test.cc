#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "char_key.h"
#include "platform/machine.h"

namespace osb {
namespace {

TEST(KeyboardTest, KeysComeOutInOrderAndExtendedKeysAsTwoCharacters) {
  Machine m;
  m.ScheduleKey(100, CharKey(0x1E, 'a'));
  m.ScheduleKey(200, KeyPress(PcKey::kUp));
  m.ScheduleKey(300, CharKey(0x1C, 13));
  KeyEvent release = CharKey(0x1E, 'a');
  release.pressed = false;
  m.ScheduleKey(400, release);
  m.ScheduleKey(500, KeyPress(PcKey::kLeftShift, {.shift = true}));  // reaches no buffer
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
  m.ScheduleKey(1'000'000, KeyPress(PcKey::kLeftCtrl, {.ctrl = true}));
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
  struct Case {
    std::vector<KeyEvent> keys;
    std::string read;
  };
  const Case cases[] = {
      {{KeyPress(PcKey::kNumLock), EscKey()}, "\x1B"},
      {{KeyPress(PcKey::kCapsLock), EscKey()}, "\x1B"},
      {{KeyPress(PcKey::kEsc, {.shift = true})}, "\x1B"},
      {{KeyPress(PcKey::kEsc, {.ctrl = true})}, "\x1B"},
      {{KeyPress(PcKey::kEsc, {.alt = true})}, std::string("\0\x01", 2)},
  };
  for (const Case& c : cases) {
    Machine m;
    m.ArmEscTrap();
    for (const KeyEvent& e : c.keys) m.ScheduleKey(10, e);
    EXPECT_NO_THROW(m.ClockSeconds());
    EXPECT_EQ(m.ReadKey(), c.read);
    EXPECT_EQ(m.keyboard().trap_state(), EscTrapState::kArmed);
  }
}

// The machine's own locks: off at power-on, toggled by the press that takes a lock key down
// (not by its typematic repeats), applied to the keys after it.
TEST(KeyboardTest, LockKeysToggleTheMachinesLocks) {
  Keyboard pc;
  EXPECT_FALSE(pc.locks().num_lock || pc.locks().caps_lock);
  const auto type = [&](std::initializer_list<KeyEvent> keys) {
    for (const KeyEvent& e : keys) pc.Deliver(e);
    std::string got;
    for (std::string k; !(k = pc.ReadKey()).empty();) got += k;
    return got;
  };
  const KeyEvent caps = KeyPress(PcKey::kCapsLock);
  const KeyEvent caps_up = KeyRelease(PcKey::kCapsLock);
  const KeyEvent a = KeyPress(PcKey::kA);
  EXPECT_EQ(type({caps, a, caps, caps, a, caps_up}), "AA");  // repeats while held
  EXPECT_TRUE(pc.locks().caps_lock);
  EXPECT_EQ(type({CharKey(0x1E, 0x82), KeyPress(PcKey::kA, {.shift = true})}),
            "\x90"
            "a");
  EXPECT_EQ(type({caps, caps_up, a, KeyPress(PcKey::kKp8)}), std::string("a\0H", 3));
  EXPECT_EQ(type({KeyPress(PcKey::kNumLock), KeyRelease(PcKey::kNumLock), KeyPress(PcKey::kKp8),
                  KeyPress(PcKey::kKp8, {.shift = true})}),
            std::string("8\0H", 3));
  EXPECT_TRUE(pc.locks().num_lock);

  pc.ArmEscTrap();
  pc.Deliver(EscKey());
  EXPECT_FALSE(pc.trap_pending());  // Num Lock is on
  pc.Deliver(KeyPress(PcKey::kNumLock));
  pc.Deliver(EscKey());
  EXPECT_TRUE(pc.trap_pending());
}

// The grey keys' E0 and a character 0 both read as 0 and the scan code; keypad Enter reads as
// Enter; the character E0 typed with no key reads as itself.
TEST(KeyboardTest, ReadKeyFoldsTheGreyKeysMarker) {
  Keyboard pc;
  for (const KeyEvent& e : {KeyPress(PcKey::kHome), KeyPress(PcKey::kF11),
                            KeyPress(PcKey::kKpEnter), CharacterKey(0xE0)}) {
    pc.Deliver(e);
  }
  EXPECT_EQ(pc.ReadKey(), std::string("\0\x47", 2));
  EXPECT_EQ(pc.ReadKey(), std::string("\0\x85", 2));
  EXPECT_EQ(pc.ReadKey(), "\r");
  EXPECT_EQ(pc.ReadKey(), "\xE0");
}

}  // namespace
}  // namespace osb
