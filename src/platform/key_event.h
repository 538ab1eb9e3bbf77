// A key event as a host hands it to the machine: what the PC keyboard and BIOS would see.
#pragma once

#include <cstdint>

namespace osb {

enum class KeyYield : uint8_t {
  kNone,      // a modifier or lock key: reaches WaitKey, never the buffer
  kChar,      // an ordinary key: one CP437 character
  kExtended,  // arrows, F-keys, Home...: character 0, then the scan code
};

struct KeyEvent {
  bool pressed = true;  // false for a release
  uint8_t scan = 0;     // PC scan code (set 1), without the E0 prefix
  KeyYield yield = KeyYield::kNone;
  uint8_t character = 0;  // CP437 code when yield is kChar
  bool shift = false;     // modifier state at the time of the event
  bool ctrl = false;
  bool alt = false;
  bool num_lock = false;
  bool caps_lock = false;
  bool extended_prefix = false;  // sent with an E0 prefix (grey cursor keys)
};

// Scan codes the machine itself cares about.
inline constexpr uint8_t kScanEsc = 0x01;

// Convenience constructors for hosts and tests.
inline KeyEvent CharKey(uint8_t scan, uint8_t character) {
  KeyEvent e;
  e.scan = scan;
  e.yield = KeyYield::kChar;
  e.character = character;
  return e;
}
inline KeyEvent EscKey() { return CharKey(kScanEsc, 27); }

// The control code the BIOS gives for Ctrl with a typing key (by its unshifted US character);
// 0 where it gives none.
inline uint8_t BiosControlCharacter(int plain) {
  if (plain >= 'a' && plain <= 'z') return static_cast<uint8_t>(plain - 'a' + 1);
  switch (plain) {
    case '[':
      return 27;
    case '\\':
      return 28;
    case ']':
      return 29;
    case '6':
      return 30;
    case '-':
      return 31;
    default:
      return 0;
  }
}

}  // namespace osb
