#include "show/show_phase.h"

namespace osb {

std::span<const KeyEvent> KeysOutOf(ShowPhase phase) {
  // Pressed and released with nothing held, so the Esc is one the armed trap takes.
  static constexpr KeyEvent kSpaceBar[] = {{.key = PcKey::kSpace, .pressed = true},
                                           {.key = PcKey::kSpace, .pressed = false}};
  static constexpr KeyEvent kEsc[] = {{.key = PcKey::kEsc, .pressed = true},
                                      {.key = PcKey::kEsc, .pressed = false}};
  switch (phase) {
    case ShowPhase::kTune:
      return kSpaceBar;
    case ShowPhase::kLogoAndStars:
      return kEsc;
    case ShowPhase::kCredits:
      break;
  }
  return {};
}

}  // namespace osb
