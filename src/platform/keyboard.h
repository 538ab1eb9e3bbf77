// The keyboard as the BIOS presents it: the machine's Num Lock and Caps Lock, a 15-key
// type-ahead buffer of BIOS keystrokes, a count of key presses (modifiers included) for
// WaitKey, and the Esc trap.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/key_event.h"
#include "platform/pc_keyboard.h"

namespace osb {

enum class EscTrapState : uint8_t {
  kOff,    // Esc is an ordinary key
  kArmed,  // a plain Esc press never reaches the buffer; it fires the trap at a check point
  kHeld,   // the trap has fired; plain Esc presses are swallowed
};

class Keyboard {
 public:
  static constexpr size_t kBufferSize = 15;  // the BIOS buffer's 16 slots hold 15 keys

  // A key event reaching the machine. A press of a lock key toggles its lock (a repeat while
  // it is held does not); every press counts for WaitKey; the keystroke a press gives joins
  // the buffer unless it is full or the press is a trapped Esc. Releases matter only to the
  // lock keys.
  void Deliver(const KeyEvent& event);

  // "" when nothing is pending, else the oldest keystroke as the period's BASIC reads it: its
  // character, or character 0 and the scan code where the character is 0 or the grey keys' E0.
  std::string ReadKey();

  uint64_t presses() const { return presses_; }
  size_t pending() const { return buffer_.size(); }
  KeyLocks locks() const { return locks_; }

  void ArmEscTrap();
  EscTrapState trap_state() const { return trap_; }
  bool trap_pending() const { return trap_pending_; }
  // The trap is acted upon: it becomes held and no longer pending.
  void FireTrap();

  // True for an Esc press (scan code 1, no E0 prefix) with an empty shift state: no Shift,
  // Ctrl or Alt held and this machine's Num Lock and Caps Lock off. The only Esc the trap takes.
  bool IsTrappedEsc(const KeyEvent& event) const;

 private:
  std::deque<BiosKeystroke> buffer_;
  uint64_t presses_ = 0;
  KeyLocks locks_;  // off at power-on
  bool num_lock_held_ = false;
  bool caps_lock_held_ = false;
  EscTrapState trap_ = EscTrapState::kOff;
  bool trap_pending_ = false;
};

}  // namespace osb
