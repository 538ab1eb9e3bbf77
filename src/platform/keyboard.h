// The keyboard as the BIOS presents it: a 15-key type-ahead buffer, a count of key presses
// (modifiers included) for WaitKey, and the Esc trap.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/key_event.h"

namespace osb {

enum class EscTrapState : uint8_t {
  kOff,    // Esc is an ordinary key
  kArmed,  // a plain Esc press never reaches the buffer; it fires the trap at a check point
  kHeld,   // the trap has fired; plain Esc presses are swallowed
};

class Keyboard {
 public:
  static constexpr size_t kBufferSize = 15;  // the BIOS buffer's 16 slots hold 15 keys

  // A key event reaching the machine. Releases only matter to nobody here; presses count for
  // WaitKey, and keys that yield a character join the buffer unless it is full or trapped.
  void Deliver(const KeyEvent& event);

  // "" when nothing is pending, one character, or character 0 and the scan code.
  std::string ReadKey();

  uint64_t presses() const { return presses_; }
  size_t pending() const { return buffer_.size(); }

  void ArmEscTrap();
  EscTrapState trap_state() const { return trap_; }
  bool trap_pending() const { return trap_pending_; }
  // The trap is acted upon: it becomes held and no longer pending.
  void FireTrap();

  // True for an Esc press with an empty shift state (no Shift, Ctrl, Alt, Num Lock, Caps Lock
  // and no E0 prefix): the only Esc the trap takes.
  static bool IsTrappedEsc(const KeyEvent& event);

 private:
  std::deque<std::string> buffer_;
  uint64_t presses_ = 0;
  EscTrapState trap_ = EscTrapState::kOff;
  bool trap_pending_ = false;
};

}  // namespace osb
