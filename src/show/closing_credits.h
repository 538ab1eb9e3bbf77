// The closing credits: the author's credit typed in dark grey on a VGA 640x480 16-colour screen,
// a white highlight run along it letter by letter, then 80x25 text with the final credit line
// and the logo in three shades.
#pragma once

#include <string_view>

#include "music/delay.h"
#include "platform/show_face.h"

namespace osb {

inline constexpr std::string_view kFirstCreditText = "Coded By : Regent Of Glass";
inline constexpr std::string_view kSecondCreditText = "[GLINT]  '95";
inline constexpr std::string_view kFinalCreditLine = "Coded By : Regent Of Glass  [GLINT]";

// Runs the credits once, from the mode switch to the final text screen, and returns the
// program's exit code, 0. `delay` must have been calibrated at start-up.
int ClosingCredits(ShowFace& machine, DelayState& delay);

}  // namespace osb
