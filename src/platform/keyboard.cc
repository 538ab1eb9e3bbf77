#include "platform/keyboard.h"

namespace osb {

bool Keyboard::IsTrappedEsc(const KeyEvent& e) {
  return e.pressed && e.scan == kScanEsc && !e.extended_prefix && !e.shift && !e.ctrl && !e.alt &&
         !e.num_lock && !e.caps_lock;
}

void Keyboard::Deliver(const KeyEvent& e) {
  if (!e.pressed) return;
  if (trap_ != EscTrapState::kOff && IsTrappedEsc(e)) {
    if (trap_ == EscTrapState::kArmed) {
      trap_pending_ = true;
      ++presses_;  // ends a running WaitKey
    }
    return;
  }
  ++presses_;
  if (e.yield == KeyYield::kNone || buffer_.size() >= kBufferSize) return;
  if (e.yield == KeyYield::kChar) {
    buffer_.emplace_back(1, static_cast<char>(e.character));
  } else {
    buffer_.push_back(std::string{'\0', static_cast<char>(e.scan)});
  }
}

std::string Keyboard::ReadKey() {
  if (buffer_.empty()) return {};
  std::string key = std::move(buffer_.front());
  buffer_.pop_front();
  return key;
}

void Keyboard::ArmEscTrap() {
  if (trap_ == EscTrapState::kOff) trap_ = EscTrapState::kArmed;
}

void Keyboard::FireTrap() {
  trap_pending_ = false;
  trap_ = EscTrapState::kHeld;
}

}  // namespace osb
