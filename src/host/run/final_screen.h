// The last text screen written out when the show ends, so that the credits stay there as they
// did on the period PC: the window writes it to standard output, the terminal and the door
// leave it on the terminal they give back.
#pragma once

#include <string>

#include "platform/display.h"

namespace osb {

inline constexpr int kFinalScreenRows = 10;

struct FinalScreenStyle {
  // Each run of characters in its cell's colour as an ANSI SGR code (dark grey, light grey and
  // white as the terminal's bright black, white and bright white), colours reset at each
  // line's end.
  bool ansi = false;
  // CP437 bytes (control codes as blanks) and ANSI.SYS colours; else UTF-8.
  bool cp437 = false;
  // Lines end in CR LF (no terminal driver to add the CR), else in LF.
  bool crlf = false;
};

// Rows 1 to kFinalScreenRows of the screen, one line each, trailing blanks trimmed.
std::string FinalScreenText(const Display& display, const FinalScreenStyle& style = {});

}  // namespace osb
