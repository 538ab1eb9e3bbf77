// The last text screen written to the console when the show ends, so that the credits stay
// there as they did on the period PC.
#pragma once

#include <string>

#include "platform/display.h"

namespace osb {

inline constexpr int kFinalScreenRows = 10;

// Rows 1 to 10 of the screen, one line each, CP437 turned into UTF-8, trailing blanks
// trimmed. With `ansi`, each run of characters carries its cell's colour as an ANSI SGR code
// (dark grey, light grey and white as the terminal's bright black, white and bright white),
// and each line ends with the colours reset.
std::string FinalScreenText(const Display& display, bool ansi);

}  // namespace osb
