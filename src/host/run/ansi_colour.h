// The PC's 16 text colours as the 16 ANSI colours, for every host that writes escapes.
#pragma once

#include <array>
#include <string>

namespace osb {

// The PC's colour order (blue before red) to ANSI's (red before blue).
inline constexpr std::array<int, 8> kAnsiHue = {0, 4, 2, 6, 1, 5, 3, 7};

// Appends the SGR code that sets the foreground to PC colour `colour` (0-15). Today's
// terminals: 30-37, the bright ones 90-97. ANSI.SYS (`ansi_sys`), which has no bright colours
// of their own: bold gives them, only SGR 0 ends bold, so each code starts with 0 and sets the
// black background again.
inline void AppendAnsiColour(int colour, bool ansi_sys, std::string& out) {
  const char hue = static_cast<char>('0' + kAnsiHue[colour & 7]);
  if (ansi_sys) {
    out += (colour & 8) ? "\x1b[0;1;3" : "\x1b[0;3";
    out += hue;
    out += ";40m";
  } else {
    out += (colour & 8) ? "\x1b[9" : "\x1b[3";
    out += hue;
    out += 'm';
  }
}

}  // namespace osb
