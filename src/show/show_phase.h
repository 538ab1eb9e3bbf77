// Where a running show is, as the show itself says it, for hosts that act on it (a door's
// caller running out of time, a key script counting from the star field): no host works it
// out from the screen or the Esc trap.
//
//   phase            from                                     keys that take it on
//   kTune            power-on: layouts 1 and 2 and the tune    the space bar: the song ends
//                    (and the moment the trap is armed, still   and layout 3 follows (a key
//                    on the EGA screen)                        waiting there reads as one)
//   kLogoAndStars    layout 3's screen set: layout 3, the      Esc, which the trap takes
//                    logo panel and the stars                  straight to the credits
//   kCredits         the closing credits, however entered,     none: an Esc would only
//                    to the end                                start them again
//
// The phases only go forward.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "platform/key_event.h"

namespace osb {

enum class ShowPhase : uint8_t { kTune, kLogoAndStars, kCredits };

// The presses and releases, as a viewer makes them, that take the show out of `phase` on its
// way to the closing credits (the table above).
std::span<const KeyEvent> KeysOutOf(ShowPhase phase);

// The show's phase as it runs: written by the show, read by anyone.
class ShowProgress {
 public:
  // Any thread.
  ShowPhase phase() const { return phase_.load(std::memory_order_relaxed); }
  // The show, as it enters the phase.
  void Enter(ShowPhase phase) { phase_.store(phase, std::memory_order_relaxed); }

 private:
  std::atomic<ShowPhase> phase_{ShowPhase::kTune};
};

}  // namespace osb
