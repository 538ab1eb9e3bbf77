// The last text screen written out when the show ends, so that the credits stay there as they
// did on the period PC: the window writes it to standard output, the terminal and the door
// leave it on the terminal they give back.
#pragma once

#include <string>

#include "host/run/charset.h"
#include "platform/display.h"

namespace osb {

inline constexpr int kFinalScreenRows = 10;

struct FinalScreenStyle {
  // As the PC showed it, on black: each line starts by setting a black background, each run
  // of characters takes its cell's colour as an ANSI SGR code (dark grey, light grey and white
  // as the terminal's bright black, white and bright white), the black runs to the screen's
  // width, and colours are reset at the line's end; so it reads on any terminal's theme.
  bool ansi = false;
  // UTF-8, CP437 bytes (control codes as blanks) with ANSI.SYS colours, or ASCII look-alikes.
  Charset charset = Charset::kUtf8;
  // Lines end in CR LF (no terminal driver to add the CR), else in LF.
  bool crlf = false;
};

// Rows 1 to kFinalScreenRows of the screen, one line each, trailing blanks trimmed when plain.
std::string FinalScreenText(const Display& display, const FinalScreenStyle& style = {});

}  // namespace osb
