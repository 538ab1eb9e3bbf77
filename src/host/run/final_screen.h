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
  // With `ansi`, the bright colours as bold, as ANSI.SYS gives them: for a terminal of 8.
  bool bright_as_bold = false;
  // UTF-8, CP437 bytes (control codes as blanks) with ANSI.SYS colours, or ASCII look-alikes.
  Charset charset = Charset::kUtf8;
  // Lines end in CR LF (no terminal driver to add the CR), else in LF.
  bool crlf = false;
  // Where the screen was shown, in a terminal larger than it: empty lines before it, and blanks
  // (in the terminal's own colours) before each of its lines.
  int top = 1;
  int left = 1;
};

// Rows 1 to kFinalScreenRows of the screen, one line each, trailing blanks trimmed when plain.
std::string FinalScreenText(const Display& display, const FinalScreenStyle& style = {});

}  // namespace osb
