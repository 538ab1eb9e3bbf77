/*
 * Checks the Esc trap before the display mode, so a trap that is off means kTune whatever the
 * screen.
 */
#include "host/run/show_phase.h"

#include "show/show_flow.h"

namespace osb {

ShowPhase PhaseOf(const Machine& machine) {
  if (machine.keyboard().trap_state() == EscTrapState::kOff) return ShowPhase::kTune;
  if (machine.display().mode() == kLogoAndStarsMode) return ShowPhase::kLogoAndStars;
  return ShowPhase::kCredits;
}

}  // namespace osb
