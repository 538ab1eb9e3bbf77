// A key event as a host hands it to the machine: which PC key went down or up, with the
// modifiers held. The machine turns presses into BIOS keystrokes (pc_keyboard.h) with its own
// Num Lock and Caps Lock, which start off and are toggled by presses of the lock keys; hosts
// never send lock states, so a host's lock lights cannot change what the show reads.
//
// Characters that do not come from a US key:
// - TypedKey: a host whose layout typed a character with a key (the window's text input) sends
//   the key with that CP437 character. The character replaces the US one wherever the key would
//   type one (no Ctrl or Alt held); the machine's Caps Lock still turns its case if it is a
//   letter. Send the character as typed with the host's own Caps Lock off.
// - CharacterKey: a host that only has the character (a terminal's byte, UTF-8 folded to CP437)
//   gets the US key and modifiers that type it (UsKeystrokeFor), or, for a character no US key
//   types, the character with no key (PcKey::kNone, scan code 0).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/pc_keyboard.h"

namespace osb {

struct KeyEvent {
  PcKey key = PcKey::kNone;
  bool pressed = true;  // false for a release
  bool shift = false;   // modifiers held at the time of the event
  bool ctrl = false;
  bool alt = false;
  uint8_t typed = 0;  // CP437 character the host's layout typed with the key; 0: the US one

  KeyModifiers modifiers() const { return {shift, ctrl, alt}; }
};

// What the BIOS buffers for the press `event` with the machine's `locks`: BiosKeystrokeFor,
// with the typed character in place of the US one.
std::optional<BiosKeystroke> BiosKeystrokeFor(const KeyEvent& event, KeyLocks locks);

// Convenience constructors for hosts and tests.
inline KeyEvent KeyPress(PcKey key, KeyModifiers mods = {}) {
  return {key, true, mods.shift, mods.ctrl, mods.alt, 0};
}
inline KeyEvent KeyRelease(PcKey key, KeyModifiers mods = {}) {
  return {key, false, mods.shift, mods.ctrl, mods.alt, 0};
}
inline KeyEvent TypedKey(PcKey key, uint8_t cp437, KeyModifiers mods = {}) {
  KeyEvent e = KeyPress(key, mods);
  e.typed = cp437;
  return e;
}
// The press that types `cp437` (see above).
KeyEvent CharacterKey(uint8_t cp437);
inline KeyEvent EscKey() { return KeyPress(PcKey::kEsc); }

}  // namespace osb
