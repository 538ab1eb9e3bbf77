/*
 * Checks the keyboard lookups in both directions: from a key with its modifiers and locks to a
 * BIOS keystroke, from a scan code back to its key, and from a character to the US keystroke that
 * types it. The first test compares packed scan and character words with a list of cases, the
 * second walks the key table, and the third sends each typeable character through the reverse
 * lookup and then the forward one, expecting the same character back.
 */
#include "platform/pc_keyboard.h"

#include <gtest/gtest.h>

#include <optional>

namespace osb {
namespace {

constexpr KeyModifiers kPlain{};
constexpr KeyModifiers kShift{.shift = true};
constexpr KeyModifiers kCtrl{.ctrl = true};
constexpr KeyModifiers kAlt{.alt = true};
constexpr KeyLocks kNoLocks{};
constexpr KeyLocks kNum{.num_lock = true};
constexpr KeyLocks kCaps{.caps_lock = true};

// The word as the period's tables print it: AH (scan) << 8 | AL (character); 0 for nothing.
uint16_t Word(PcKey key, KeyModifiers mods, KeyLocks locks = kNoLocks) {
  // Scan 0x1E with character 0x61 packs to 0x1E61. A keystroke whose character is 0 still has a
  // nonzero word through its scan code, as with Ctrl+2 (0x0300), so 0 can stand for no keystroke
  // at all.
  const auto k = BiosKeystrokeFor(key, mods, locks);
  return k ? static_cast<uint16_t>(k->scan << 8 | k->character) : 0;
}

TEST(PcKeyboardTest, BiosRules) {
  struct Case {
    const char* name;
    PcKey key;
    KeyModifiers mods;
    KeyLocks locks;
    uint16_t word;
  };
  // When modifiers are held together, Alt wins over Ctrl and Ctrl over Shift. Shift reverses the
  // lock that applies to the key: Caps Lock for letters, Num Lock for keypad digits, so lock and
  // Shift together give the plain result. The grey arrows ignore Num Lock and carry 0xE0 as their
  // character where the keypad has 0.
  const Case cases[] = {
      {"a", PcKey::kA, kPlain, kNoLocks, 0x1E61},
      {"Shift+a", PcKey::kA, kShift, kNoLocks, 0x1E41},
      {"Caps Lock turns letters", PcKey::kA, kPlain, kCaps, 0x1E41},
      {"Caps Lock and Shift cancel", PcKey::kA, kShift, kCaps, 0x1E61},
      {"Caps Lock leaves digits", PcKey::k1, kPlain, kCaps, 0x0231},
      {"Caps Lock leaves symbols", PcKey::kSemicolon, kPlain, kCaps, 0x273B},
      {"Shift+1", PcKey::k1, kShift, kNoLocks, 0x0221},
      {"Ctrl+a", PcKey::kA, kCtrl, kNoLocks, 0x1E01},
      {"Ctrl over Shift", PcKey::kZ, {.shift = true, .ctrl = true}, kNoLocks, 0x2C1A},
      {"Alt+x", PcKey::kX, kAlt, kNoLocks, 0x2D00},
      {"Alt over Ctrl", PcKey::kX, {.ctrl = true, .alt = true}, kNoLocks, 0x2D00},
      {"Alt+1", PcKey::k1, kAlt, kNoLocks, 0x7800},
      {"Alt+0", PcKey::k0, kAlt, kNoLocks, 0x8100},
      {"Alt+=", PcKey::kEquals, kAlt, kNoLocks, 0x8300},
      {"Alt+Space", PcKey::kSpace, kAlt, kNoLocks, 0x3920},
      {"Ctrl+Space", PcKey::kSpace, kCtrl, kNoLocks, 0x3920},
      {"Ctrl+Tab", PcKey::kTab, kCtrl, kNoLocks, 0x9400},
      {"Shift+Tab", PcKey::kTab, kShift, kNoLocks, 0x0F00},
      {"Alt+Enter", PcKey::kEnter, kAlt, kNoLocks, 0x1C00},
      {"Ctrl+Enter", PcKey::kEnter, kCtrl, kNoLocks, 0x1C0A},
      {"Alt+Esc", PcKey::kEsc, kAlt, kNoLocks, 0x0100},
      {"Ctrl+Esc", PcKey::kEsc, kCtrl, kNoLocks, 0x011B},
      {"Ctrl+2 is NUL", PcKey::k2, kCtrl, kNoLocks, 0x0300},
      {"Ctrl+6", PcKey::k6, kCtrl, kNoLocks, 0x071E},
      {"Ctrl+1 gives nothing", PcKey::k1, kCtrl, kNoLocks, 0},
      {"Ctrl+Backspace", PcKey::kBackspace, kCtrl, kNoLocks, 0x0E7F},
      {"keypad 8, Num Lock off", PcKey::kKp8, kPlain, kNoLocks, 0x4800},
      {"keypad 8, Num Lock on", PcKey::kKp8, kPlain, kNum, 0x4838},
      {"keypad 8, Shift", PcKey::kKp8, kShift, kNoLocks, 0x4838},
      {"keypad 8, Num Lock and Shift", PcKey::kKp8, kShift, kNum, 0x4800},
      {"keypad 8, Caps Lock", PcKey::kKp8, kPlain, kCaps, 0x4800},
      {"keypad 5, Num Lock off", PcKey::kKp5, kPlain, kNoLocks, 0},
      {"Alt+keypad digit", PcKey::kKp1, kAlt, kNum, 0},
      {"grey Up", PcKey::kUp, kPlain, kNum, 0x48E0},
      {"Ctrl+grey Left", PcKey::kLeft, kCtrl, kNoLocks, 0x73E0},
      {"keypad Enter", PcKey::kKpEnter, kPlain, kNoLocks, 0xE00D},
      {"keypad /", PcKey::kKpDivide, kPlain, kNoLocks, 0xE02F},
      {"F1", PcKey::kF1, kPlain, kNoLocks, 0x3B00},
      {"Shift+F12", PcKey::kF12, kShift, kNoLocks, 0x8800},
      {"Shift alone", PcKey::kLeftShift, kShift, kNoLocks, 0},
      {"Num Lock", PcKey::kNumLock, kPlain, kNoLocks, 0},
      {"Windows key", PcKey::kLeftGui, kPlain, kNoLocks, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Word(c.key, c.mods, c.locks), c.word) << c.name;
  }
}

TEST(PcKeyboardTest, EveryKeyHasItsOwnScanCode) {
  for (const PcKeyInfo& k : kPcKeys) {
    // KeyWithScan answers kNone for a scan code without a key, so an entry for kNone has nothing
    // to look up.
    if (k.key == PcKey::kNone) continue;
    // The E0 flag must go along with the scan code, because a grey key can share its code with a
    // keypad key.
    EXPECT_EQ(KeyWithScan(k.scan, k.e0), k.key) << int(k.scan) << (k.e0 ? " E0" : "");
    // A key's plain character comes with its own scan code (keypad Enter and / with E0).
    if ((k.plain & 0xFF) != 0 && k.plain >> 8 != 0xE0) {
      EXPECT_EQ(k.plain >> 8, k.scan) << int(k.scan);
    }
  }
  // Scan 0x48 is the grey Up with the E0 prefix and keypad 8 without it; 0x7F belongs to no key.
  EXPECT_EQ(KeyWithScan(0x48, true), PcKey::kUp);
  EXPECT_EQ(KeyWithScan(0x48), PcKey::kKp8);
  EXPECT_EQ(KeyWithScan(0x7F), PcKey::kNone);
}

TEST(PcKeyboardTest, UsKeystrokeTypesTheCharacterBack) {
  int typeable = 0;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int c = 0; c < 256; ++c) {
    const auto us = UsKeystrokeFor(static_cast<uint8_t>(c));
    // Characters without a US keystroke are passed over here; the count after the loop catches a
    // table that has lost or gained some.
    if (!us) continue;
    ++typeable;
    const auto got = BiosKeystrokeFor(us->key, us->mods, kNoLocks);
    // This has to be an ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(got) << c;
    EXPECT_EQ(got->character, c);
  }
  // The 95 printable ASCII characters and 33 control codes (0-31 and 127).
  EXPECT_EQ(typeable, 128);

  // The round trip accepts whichever key produces the character, so these cases pin the choice
  // where several would do: 13 must come from Enter and not Ctrl+M, and '*' from Shift+8 and not
  // the keypad.
  struct Case {
    uint8_t c;
    PcKey key;
    KeyModifiers mods;
  };
  for (const Case& c :
       {Case{'a', PcKey::kA, kPlain}, Case{'A', PcKey::kA, kShift}, Case{'*', PcKey::k8, kShift},
        Case{'+', PcKey::kEquals, kShift}, Case{' ', PcKey::kSpace, kPlain},
        Case{9, PcKey::kTab, kPlain}, Case{13, PcKey::kEnter, kPlain},
        Case{27, PcKey::kEsc, kPlain}, Case{8, PcKey::kBackspace, kPlain},
        Case{1, PcKey::kA, kCtrl}, Case{0, PcKey::k2, kCtrl}}) {
    const auto us = UsKeystrokeFor(c.c);
    ASSERT_TRUE(us) << int(c.c);
    EXPECT_EQ(us->key, c.key) << int(c.c);
    EXPECT_EQ(us->mods.shift, c.mods.shift) << int(c.c);
    EXPECT_EQ(us->mods.ctrl, c.mods.ctrl) << int(c.c);
  }
  EXPECT_FALSE(UsKeystrokeFor(0x82));  // é: no US key
}

}  // namespace
}  // namespace osb
