// The PC's keyboard and its BIOS: every key of the US enhanced (101/102-key) keyboard, written
// down as data, and the rule that turns a key press into the word the BIOS keyboard handler puts
// in its type-ahead buffer.
//
// The words are those INT 16h AH=10h (the enhanced read) returns: AH the scan code, AL the
// character, as the tables of the period list them (0x1E61 is "a"). So the grey keys that the
// old keyboard did not have come with E0 as their character (grey Up 0x48E0, against keypad 8's
// 0x4800), keypad Enter and keypad / with E0 as their scan code (0xE00D, 0xE02F), and the
// enhanced-only combinations are there (Alt+Enter 0x1C00, Ctrl+Tab 0x9400, F11 0x8500). The old
// read, AH=00h, folds E0 to 00 and drops the enhanced-only words; Keyboard::ReadKey folds E0 the
// same way and keeps every word.
//
// Hosts name keys with PcKey and send them with the modifiers held (key_event.h); the machine
// applies the rule below with its own Num Lock and Caps Lock, which only the lock keys change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace osb {

// The keys in set-1 scan-code order, a keyboard row to a line; the keys sent after an E0
// prefix follow.
// clang-format off
enum class PcKey : uint8_t {
  kNone,  // no key: text that came without one (an input method's commit)
  kEsc,
  k1, k2, k3, k4, k5, k6, k7, k8, k9, k0, kMinus, kEquals, kBackspace,
  kTab, kQ, kW, kE, kR, kT, kY, kU, kI, kO, kP, kLeftBracket, kRightBracket, kEnter,
  kLeftCtrl, kA, kS, kD, kF, kG, kH, kJ, kK, kL, kSemicolon, kApostrophe, kGrave,
  kLeftShift, kBackslash, kZ, kX, kC, kV, kB, kN, kM, kComma, kPeriod, kSlash, kRightShift,
  kKpMultiply, kLeftAlt, kSpace, kCapsLock,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kNumLock, kScrollLock,
  kKp7, kKp8, kKp9, kKpMinus, kKp4, kKp5, kKp6, kKpPlus, kKp1, kKp2, kKp3, kKp0, kKpPeriod,
  kSysRq, kNonUsBackslash, kF11, kF12,
  // E0-prefixed
  kKpEnter, kRightCtrl, kKpDivide, kPrintScreen, kRightAlt,
  kHome, kUp, kPageUp, kLeft, kRight, kEnd, kDown, kPageDown, kInsert, kDelete,
  kLeftGui, kRightGui, kMenu,
  kPause,  // sent as E1 1D 45 (listed as 45 with the prefix): the BIOS pauses, buffers nothing
  kCount
};
// clang-format on
inline constexpr int kPcKeyCount = static_cast<int>(PcKey::kCount);

// What a key is to the BIOS: which state turns its Shift form, or which state it is itself.
enum class PcKeyKind : uint8_t {
  kKey,     // Shift chooses the shifted word
  kLetter,  // Shift or Caps Lock (not both) chooses it
  kKeypad,  // Shift or Num Lock (not both): digits, else cursor keys
  kShift,   // the modifiers: held, never buffered
  kCtrl,
  kAlt,
  kNumLock,  // the locks: toggled by a press, never buffered
  kCapsLock,
  kScrollLock,
  kSilent,  // a key the BIOS buffers nothing for (the Windows keys, Print Screen, Pause)
};

// One key of the table. Words are AH=scan << 8 | AL=character, 0 where the BIOS gives nothing.
struct PcKeyInfo {
  PcKey key;
  uint8_t scan;  // set-1 make code (the break code adds 0x80)
  bool e0;       // sent after an E0 prefix
  PcKeyKind kind;
  uint16_t plain;
  uint16_t shifted;
  uint16_t ctrl;
  uint16_t alt;
};

// clang-format off
inline constexpr std::array<PcKeyInfo, kPcKeyCount> kPcKeys = {{
    // key                     scan  e0     kind                   plain   shifted ctrl    alt
    {PcKey::kNone,             0x00, false, PcKeyKind::kSilent,    0,      0,      0,      0},
    {PcKey::kEsc,              0x01, false, PcKeyKind::kKey,       0x011B, 0x011B, 0x011B, 0x0100},
    {PcKey::k1,                0x02, false, PcKeyKind::kKey,       0x0231, 0x0221, 0,      0x7800},
    {PcKey::k2,                0x03, false, PcKeyKind::kKey,       0x0332, 0x0340, 0x0300, 0x7900},
    {PcKey::k3,                0x04, false, PcKeyKind::kKey,       0x0433, 0x0423, 0,      0x7A00},
    {PcKey::k4,                0x05, false, PcKeyKind::kKey,       0x0534, 0x0524, 0,      0x7B00},
    {PcKey::k5,                0x06, false, PcKeyKind::kKey,       0x0635, 0x0625, 0,      0x7C00},
    {PcKey::k6,                0x07, false, PcKeyKind::kKey,       0x0736, 0x075E, 0x071E, 0x7D00},
    {PcKey::k7,                0x08, false, PcKeyKind::kKey,       0x0837, 0x0826, 0,      0x7E00},
    {PcKey::k8,                0x09, false, PcKeyKind::kKey,       0x0938, 0x092A, 0,      0x7F00},
    {PcKey::k9,                0x0A, false, PcKeyKind::kKey,       0x0A39, 0x0A28, 0,      0x8000},
    {PcKey::k0,                0x0B, false, PcKeyKind::kKey,       0x0B30, 0x0B29, 0,      0x8100},
    {PcKey::kMinus,            0x0C, false, PcKeyKind::kKey,       0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
    {PcKey::kEquals,           0x0D, false, PcKeyKind::kKey,       0x0D3D, 0x0D2B, 0,      0x8300},
    {PcKey::kBackspace,        0x0E, false, PcKeyKind::kKey,       0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {PcKey::kTab,              0x0F, false, PcKeyKind::kKey,       0x0F09, 0x0F00, 0x9400, 0xA500},
    {PcKey::kQ,                0x10, false, PcKeyKind::kLetter,    0x1071, 0x1051, 0x1011, 0x1000},
    {PcKey::kW,                0x11, false, PcKeyKind::kLetter,    0x1177, 0x1157, 0x1117, 0x1100},
    {PcKey::kE,                0x12, false, PcKeyKind::kLetter,    0x1265, 0x1245, 0x1205, 0x1200},
    {PcKey::kR,                0x13, false, PcKeyKind::kLetter,    0x1372, 0x1352, 0x1312, 0x1300},
    {PcKey::kT,                0x14, false, PcKeyKind::kLetter,    0x1474, 0x1454, 0x1414, 0x1400},
    {PcKey::kY,                0x15, false, PcKeyKind::kLetter,    0x1579, 0x1559, 0x1519, 0x1500},
    {PcKey::kU,                0x16, false, PcKeyKind::kLetter,    0x1675, 0x1655, 0x1615, 0x1600},
    {PcKey::kI,                0x17, false, PcKeyKind::kLetter,    0x1769, 0x1749, 0x1709, 0x1700},
    {PcKey::kO,                0x18, false, PcKeyKind::kLetter,    0x186F, 0x184F, 0x180F, 0x1800},
    {PcKey::kP,                0x19, false, PcKeyKind::kLetter,    0x1970, 0x1950, 0x1910, 0x1900},
    {PcKey::kLeftBracket,      0x1A, false, PcKeyKind::kKey,       0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},
    {PcKey::kRightBracket,     0x1B, false, PcKeyKind::kKey,       0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},
    {PcKey::kEnter,            0x1C, false, PcKeyKind::kKey,       0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {PcKey::kLeftCtrl,         0x1D, false, PcKeyKind::kCtrl,      0,      0,      0,      0},
    {PcKey::kA,                0x1E, false, PcKeyKind::kLetter,    0x1E61, 0x1E41, 0x1E01, 0x1E00},
    {PcKey::kS,                0x1F, false, PcKeyKind::kLetter,    0x1F73, 0x1F53, 0x1F13, 0x1F00},
    {PcKey::kD,                0x20, false, PcKeyKind::kLetter,    0x2064, 0x2044, 0x2004, 0x2000},
    {PcKey::kF,                0x21, false, PcKeyKind::kLetter,    0x2166, 0x2146, 0x2106, 0x2100},
    {PcKey::kG,                0x22, false, PcKeyKind::kLetter,    0x2267, 0x2247, 0x2207, 0x2200},
    {PcKey::kH,                0x23, false, PcKeyKind::kLetter,    0x2368, 0x2348, 0x2308, 0x2300},
    {PcKey::kJ,                0x24, false, PcKeyKind::kLetter,    0x246A, 0x244A, 0x240A, 0x2400},
    {PcKey::kK,                0x25, false, PcKeyKind::kLetter,    0x256B, 0x254B, 0x250B, 0x2500},
    {PcKey::kL,                0x26, false, PcKeyKind::kLetter,    0x266C, 0x264C, 0x260C, 0x2600},
    {PcKey::kSemicolon,        0x27, false, PcKeyKind::kKey,       0x273B, 0x273A, 0,      0x2700},
    {PcKey::kApostrophe,       0x28, false, PcKeyKind::kKey,       0x2827, 0x2822, 0,      0x2800},
    {PcKey::kGrave,            0x29, false, PcKeyKind::kKey,       0x2960, 0x297E, 0,      0x2900},
    {PcKey::kLeftShift,        0x2A, false, PcKeyKind::kShift,     0,      0,      0,      0},
    {PcKey::kBackslash,        0x2B, false, PcKeyKind::kKey,       0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
    {PcKey::kZ,                0x2C, false, PcKeyKind::kLetter,    0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},
    {PcKey::kX,                0x2D, false, PcKeyKind::kLetter,    0x2D78, 0x2D58, 0x2D18, 0x2D00},
    {PcKey::kC,                0x2E, false, PcKeyKind::kLetter,    0x2E63, 0x2E43, 0x2E03, 0x2E00},
    {PcKey::kV,                0x2F, false, PcKeyKind::kLetter,    0x2F76, 0x2F56, 0x2F16, 0x2F00},
    {PcKey::kB,                0x30, false, PcKeyKind::kLetter,    0x3062, 0x3042, 0x3002, 0x3000},
    {PcKey::kN,                0x31, false, PcKeyKind::kLetter,    0x316E, 0x314E, 0x310E, 0x3100},
    {PcKey::kM,                0x32, false, PcKeyKind::kLetter,    0x326D, 0x324D, 0x320D, 0x3200},
    {PcKey::kComma,            0x33, false, PcKeyKind::kKey,       0x332C, 0x333C, 0,      0x3300},
    {PcKey::kPeriod,           0x34, false, PcKeyKind::kKey,       0x342E, 0x343E, 0,      0x3400},
    {PcKey::kSlash,            0x35, false, PcKeyKind::kKey,       0x352F, 0x353F, 0,      0x3500},
    {PcKey::kRightShift,       0x36, false, PcKeyKind::kShift,     0,      0,      0,      0},
    {PcKey::kKpMultiply,       0x37, false, PcKeyKind::kKey,       0x372A, 0x372A, 0x9600, 0x3700},
    {PcKey::kLeftAlt,          0x38, false, PcKeyKind::kAlt,       0,      0,      0,      0},
    {PcKey::kSpace,            0x39, false, PcKeyKind::kKey,       0x3920, 0x3920, 0x3920, 0x3920},
    {PcKey::kCapsLock,         0x3A, false, PcKeyKind::kCapsLock,  0,      0,      0,      0},
    {PcKey::kF1,               0x3B, false, PcKeyKind::kKey,       0x3B00, 0x5400, 0x5E00, 0x6800},
    {PcKey::kF2,               0x3C, false, PcKeyKind::kKey,       0x3C00, 0x5500, 0x5F00, 0x6900},
    {PcKey::kF3,               0x3D, false, PcKeyKind::kKey,       0x3D00, 0x5600, 0x6000, 0x6A00},
    {PcKey::kF4,               0x3E, false, PcKeyKind::kKey,       0x3E00, 0x5700, 0x6100, 0x6B00},
    {PcKey::kF5,               0x3F, false, PcKeyKind::kKey,       0x3F00, 0x5800, 0x6200, 0x6C00},
    {PcKey::kF6,               0x40, false, PcKeyKind::kKey,       0x4000, 0x5900, 0x6300, 0x6D00},
    {PcKey::kF7,               0x41, false, PcKeyKind::kKey,       0x4100, 0x5A00, 0x6400, 0x6E00},
    {PcKey::kF8,               0x42, false, PcKeyKind::kKey,       0x4200, 0x5B00, 0x6500, 0x6F00},
    {PcKey::kF9,               0x43, false, PcKeyKind::kKey,       0x4300, 0x5C00, 0x6600, 0x7000},
    {PcKey::kF10,              0x44, false, PcKeyKind::kKey,       0x4400, 0x5D00, 0x6700, 0x7100},
    {PcKey::kNumLock,          0x45, false, PcKeyKind::kNumLock,   0,      0,      0,      0},
    {PcKey::kScrollLock,       0x46, false, PcKeyKind::kScrollLock, 0,     0,      0,      0},
    // The keypad: Alt with a digit is the BIOS's Alt+number entry, which buffers nothing here.
    {PcKey::kKp7,              0x47, false, PcKeyKind::kKeypad,    0x4700, 0x4737, 0x7700, 0},
    {PcKey::kKp8,              0x48, false, PcKeyKind::kKeypad,    0x4800, 0x4838, 0x8D00, 0},
    {PcKey::kKp9,              0x49, false, PcKeyKind::kKeypad,    0x4900, 0x4939, 0x8400, 0},
    {PcKey::kKpMinus,          0x4A, false, PcKeyKind::kKey,       0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    {PcKey::kKp4,              0x4B, false, PcKeyKind::kKeypad,    0x4B00, 0x4B34, 0x7300, 0},
    {PcKey::kKp5,              0x4C, false, PcKeyKind::kKeypad,    0,      0x4C35, 0x8F00, 0},
    {PcKey::kKp6,              0x4D, false, PcKeyKind::kKeypad,    0x4D00, 0x4D36, 0x7400, 0},
    {PcKey::kKpPlus,           0x4E, false, PcKeyKind::kKey,       0x4E2B, 0x4E2B, 0x9000, 0x4E00},
    {PcKey::kKp1,              0x4F, false, PcKeyKind::kKeypad,    0x4F00, 0x4F31, 0x7500, 0},
    {PcKey::kKp2,              0x50, false, PcKeyKind::kKeypad,    0x5000, 0x5032, 0x9100, 0},
    {PcKey::kKp3,              0x51, false, PcKeyKind::kKeypad,    0x5100, 0x5133, 0x7600, 0},
    {PcKey::kKp0,              0x52, false, PcKeyKind::kKeypad,    0x5200, 0x5230, 0x9200, 0},
    {PcKey::kKpPeriod,         0x53, false, PcKeyKind::kKeypad,    0x5300, 0x532E, 0x9300, 0},
    {PcKey::kSysRq,            0x54, false, PcKeyKind::kSilent,    0,      0,      0,      0},
    // The 102nd key of European keyboards: no word in a US BIOS; its layout's text types it.
    {PcKey::kNonUsBackslash,   0x56, false, PcKeyKind::kKey,       0,      0,      0,      0},
    {PcKey::kF11,              0x57, false, PcKeyKind::kKey,       0x8500, 0x8700, 0x8900, 0x8B00},
    {PcKey::kF12,              0x58, false, PcKeyKind::kKey,       0x8600, 0x8800, 0x8A00, 0x8C00},
    {PcKey::kKpEnter,          0x1C, true,  PcKeyKind::kKey,       0xE00D, 0xE00D, 0xE00A, 0xA600},
    {PcKey::kRightCtrl,        0x1D, true,  PcKeyKind::kCtrl,      0,      0,      0,      0},
    {PcKey::kKpDivide,         0x35, true,  PcKeyKind::kKey,       0xE02F, 0xE02F, 0x9500, 0xA400},
    {PcKey::kPrintScreen,      0x37, true,  PcKeyKind::kSilent,    0,      0,      0,      0},
    {PcKey::kRightAlt,         0x38, true,  PcKeyKind::kAlt,       0,      0,      0,      0},
    {PcKey::kHome,             0x47, true,  PcKeyKind::kKey,       0x47E0, 0x47E0, 0x77E0, 0x9700},
    {PcKey::kUp,               0x48, true,  PcKeyKind::kKey,       0x48E0, 0x48E0, 0x8DE0, 0x9800},
    {PcKey::kPageUp,           0x49, true,  PcKeyKind::kKey,       0x49E0, 0x49E0, 0x84E0, 0x9900},
    {PcKey::kLeft,             0x4B, true,  PcKeyKind::kKey,       0x4BE0, 0x4BE0, 0x73E0, 0x9B00},
    {PcKey::kRight,            0x4D, true,  PcKeyKind::kKey,       0x4DE0, 0x4DE0, 0x74E0, 0x9D00},
    {PcKey::kEnd,              0x4F, true,  PcKeyKind::kKey,       0x4FE0, 0x4FE0, 0x75E0, 0x9F00},
    {PcKey::kDown,             0x50, true,  PcKeyKind::kKey,       0x50E0, 0x50E0, 0x91E0, 0xA000},
    {PcKey::kPageDown,         0x51, true,  PcKeyKind::kKey,       0x51E0, 0x51E0, 0x76E0, 0xA100},
    {PcKey::kInsert,           0x52, true,  PcKeyKind::kKey,       0x52E0, 0x52E0, 0x92E0, 0xA200},
    {PcKey::kDelete,           0x53, true,  PcKeyKind::kKey,       0x53E0, 0x53E0, 0x93E0, 0xA300},
    {PcKey::kLeftGui,          0x5B, true,  PcKeyKind::kSilent,    0,      0,      0,      0},
    {PcKey::kRightGui,         0x5C, true,  PcKeyKind::kSilent,    0,      0,      0,      0},
    {PcKey::kMenu,             0x5D, true,  PcKeyKind::kSilent,    0,      0,      0,      0},
    {PcKey::kPause,            0x45, true,  PcKeyKind::kSilent,    0,      0,      0,      0},
}};
// clang-format on

constexpr bool PcKeysInEnumOrder() {
  for (int i = 0; i < kPcKeyCount; ++i) {
    if (static_cast<int>(kPcKeys[i].key) != i) return false;
  }
  return true;
}
static_assert(PcKeysInEnumOrder(), "kPcKeys must list the keys in PcKey order");

constexpr const PcKeyInfo& KeyInfo(PcKey key) { return kPcKeys[static_cast<int>(key)]; }

// The key with this set-1 make code (and prefix); kNone if there is none.
PcKey KeyWithScan(uint8_t scan, bool e0 = false);

// Shift, Ctrl and Alt as held with a key: either key of a pair counts.
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The machine's lock states (both off at power-on).
struct KeyLocks {
  bool num_lock = false;
  bool caps_lock = false;
};

// A word of the BIOS's type-ahead buffer.
struct BiosKeystroke {
  uint8_t character = 0;  // AL
  uint8_t scan = 0;       // AH
  bool operator==(const BiosKeystroke&) const = default;
};

// What the BIOS buffers for a press of `key`: Alt rules over Ctrl, Ctrl over Shift (Alt+letter
// 00 scan, Alt+digit 00 78..81, Ctrl+letter 1..26 with the key's scan); Caps Lock turns letters
// only; Shift and Num Lock each turn the keypad. Nothing for modifiers, locks, silent keys and
// combinations the BIOS ignores (Ctrl+1, Alt+keypad digit).
std::optional<BiosKeystroke> BiosKeystrokeFor(PcKey key, KeyModifiers mods, KeyLocks locks);

// The key and modifiers that type a CP437 character on a US keyboard with the locks off: the
// main block first (so '*' is Shift+8, not keypad *), then its Shift forms, then its Ctrl forms
// (1 = Ctrl+A, 10 = Ctrl+Enter, 27 = Esc, 0 = Ctrl+2). Nothing for characters no key types
// (most above 127). For every character it returns, BiosKeystrokeFor gives that character back.
struct UsKeystroke {
  PcKey key = PcKey::kNone;
  KeyModifiers mods;
};
std::optional<UsKeystroke> UsKeystrokeFor(uint8_t cp437);

}  // namespace osb
