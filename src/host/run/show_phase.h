// Where a running show is, for hosts that act on it (a door's caller running out of time, a
// key script counting from the star field): asked of this one place, from the machine's Esc
// trap and the show's own screen, never guessed by a host.
//
//   phase            the show                              the Esc trap
//   kTune            layouts 1 and 2 and the tune           off
//   kLogoAndStars    layout 3, the logo panel, the stars    armed (held for the moment
//                    (the show's kLogoAndStarsMode screen)  between taking an Esc and
//                                                           the credits' screen)
//   kCredits         the closing credits, and the moment    armed, or held once it
//                    between scene 2 and layout 3            took an Esc
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace osb {

enum class ShowPhase : uint8_t { kTune, kLogoAndStars, kCredits };

// Show thread (or before its show starts).
ShowPhase PhaseOf(const Machine& machine);

}  // namespace osb
