#include "host/run/final_screen.h"

#include <algorithm>

#include "host/run/ansi_colour.h"
#include "platform/cp437.h"

namespace osb {

namespace {

void AppendCharacter(uint8_t code, Charset charset, std::string& out) {
  switch (charset) {
    case Charset::kUtf8:
      AppendUtf8(Cp437ToUnicode(code), out);
      return;
    case Charset::kCp437:
      // ANSI terminals act on control codes instead of showing them.
      out += static_cast<char>(code < 0x20 ? ' ' : code);
      return;
    case Charset::kAscii:
      out += Cp437ToAscii(code);
      return;
  }
}

}  // namespace

std::string FinalScreenText(const Display& display, const FinalScreenStyle& style) {
  const bool ansi_sys = style.charset == Charset::kCp437;
  const int columns = display.info().columns;
  const char* line_end = style.crlf ? "\r\n" : "\n";
  std::string out;
  for (int row = 1; row < style.top; ++row) out += line_end;
  for (int row = 1; row <= kFinalScreenRows && row <= display.info().rows; ++row) {
    const auto code_at = [&](int column) {
      const uint8_t code = display.cell(row, column).code;
      return code == 0 ? uint8_t{' '} : code;  // an unwritten cell shows blank
    };
    int used = columns;
    while (used > 0 && code_at(used) == ' ') --used;
    int colour = -1;
    out.append(static_cast<size_t>(std::max(style.left - 1, 0)), ' ');
    if (style.ansi) out += "\x1b[0;40m";
    for (int column = 1; column <= used; ++column) {
      const uint8_t code = code_at(column);
      const int cell_colour = display.cell(row, column).colour & 15;
      if (style.ansi && code != ' ' && cell_colour != colour) {
        AppendAnsiColour(cell_colour, ansi_sys || style.bright_as_bold, out);
        colour = cell_colour;
      }
      AppendCharacter(code, style.charset, out);
    }
    if (style.ansi) {
      // The black to the screen's right edge; ANSI.SYS wraps at once at its last column, so
      // there the erase paints the rest of the line instead.
      if (ansi_sys) {
        out += "\x1b[K";
      } else {
        out.append(static_cast<size_t>(columns - used), ' ');
      }
      out += "\x1b[0m";
    }
    out += line_end;
  }
  return out;
}

}  // namespace osb
