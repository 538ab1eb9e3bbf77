/*
 * Builds the BIOS keystroke for a key event, and the press for a bare character.
 */
#include "platform/key_event.h"

#include "platform/cp437.h"

namespace osb {

std::optional<BiosKeystroke> BiosKeystrokeFor(const KeyEvent& e, KeyLocks locks) {
  // With Ctrl or Alt held, a typed character counts only when no key came with it.
  if (e.typed != 0 && (e.key == PcKey::kNone || (!e.ctrl && !e.alt))) {
    const uint8_t c = locks.caps_lock ? Cp437OtherCase(e.typed) : e.typed;
    return BiosKeystroke{c, KeyInfo(e.key).scan};
  }
  return BiosKeystrokeFor(e.key, e.modifiers(), locks);
}

KeyEvent CharacterKey(uint8_t cp437) {
  if (const auto us = UsKeystrokeFor(cp437)) return KeyPress(us->key, us->mods);
  return TypedKey(PcKey::kNone, cp437);
}

}  // namespace osb
