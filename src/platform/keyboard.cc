/*
 * Turns delivered key events into lock states, a press count and buffered keystrokes. Locks change
 * first, because both the Esc test and the keystroke translation read them. A trapped Esc only
 * sets a flag, which the caller polls and clears with FireTrap.
 */
#include "platform/keyboard.h"

namespace osb {

namespace {

// A lock key toggles its lock on the press that takes it down, not on typematic repeats.
void PressLock(bool pressed, bool& held, bool& lock) {
  if (pressed && !held) lock = !lock;
  held = pressed;
}

}  // namespace

bool Keyboard::IsTrappedEsc(const KeyEvent& e) const {
  return e.pressed && e.key == PcKey::kEsc && !e.shift && !e.ctrl && !e.alt && !locks_.num_lock &&
         !locks_.caps_lock;
}

void Keyboard::Deliver(const KeyEvent& e) {
  switch (KeyInfo(e.key).kind) {
    case PcKeyKind::kNumLock:
      PressLock(e.pressed, num_lock_held_, locks_.num_lock);
      break;
    case PcKeyKind::kCapsLock:
      PressLock(e.pressed, caps_lock_held_, locks_.caps_lock);
      break;
    default:
      break;
  }
  if (!e.pressed) return;
  if (trap_ != EscTrapState::kOff && IsTrappedEsc(e)) {
    if (trap_ == EscTrapState::kArmed) {
      trap_pending_ = true;
      ++presses_;  // ends a running WaitKey
    }
    return;
  }
  // Counted before the full-buffer test, so a press whose keystroke is dropped still ends a
  // WaitKey.
  ++presses_;
  if (buffer_.size() >= kBufferSize) return;
  if (const auto keystroke = BiosKeystrokeFor(e, locks_)) buffer_.push_back(*keystroke);
}

std::string Keyboard::ReadKey() {
  if (buffer_.empty()) return {};
  const BiosKeystroke k = buffer_.front();
  buffer_.pop_front();
  // E0 with scan code 0 is a character typed without a key, so it is returned as one byte.
  if (k.character == 0 || (k.character == 0xE0 && k.scan != 0)) {
    return std::string{'\0', static_cast<char>(k.scan)};
  }
  return std::string(1, static_cast<char>(k.character));
}

void Keyboard::ArmEscTrap() {
  if (trap_ == EscTrapState::kOff) trap_ = EscTrapState::kArmed;
}

void Keyboard::FireTrap() {
  trap_pending_ = false;
  trap_ = EscTrapState::kHeld;
}

}  // namespace osb
