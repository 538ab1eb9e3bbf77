#include "host/run/final_screen.h"

#include "host/run/ansi_colour.h"
#include "platform/cp437.h"

namespace osb {

std::string FinalScreenText(const Display& display, const FinalScreenStyle& style) {
  std::string out;
  for (int row = 1; row <= kFinalScreenRows && row <= display.info().rows; ++row) {
    const auto code_at = [&](int column) {
      const uint8_t code = display.cell(row, column).code;
      return code == 0 ? uint8_t{' '} : code;  // an unwritten cell shows blank
    };
    int used = display.info().columns;
    while (used > 0 && code_at(used) == ' ') --used;
    int colour = -1;
    for (int column = 1; column <= used; ++column) {
      const uint8_t code = code_at(column);
      const int cell_colour = display.cell(row, column).colour & 15;
      if (style.ansi && code != ' ' && cell_colour != colour) {
        AppendAnsiColour(cell_colour, style.cp437, out);
        colour = cell_colour;
      }
      if (!style.cp437) {
        AppendUtf8(Cp437ToUnicode(code), out);
      } else {
        // ANSI terminals act on control codes instead of showing them.
        out += static_cast<char>(code < 0x20 ? ' ' : code);
      }
    }
    if (colour >= 0) out += "\x1b[0m";
    out += style.crlf ? "\r\n" : "\n";
  }
  return out;
}

}  // namespace osb
