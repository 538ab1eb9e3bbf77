#include "host/desktop/final_screen.h"

#include <array>

#include "platform/cp437.h"

namespace osb {

namespace {

// The PC's colour order (blue before red) to ANSI's (red before blue).
constexpr std::array<int, 8> kAnsiHue = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Sgr(int colour) {
  const int base = colour < 8 ? 30 : 90;
  return "\x1b[" + std::to_string(base + kAnsiHue[colour & 7]) + "m";
}

}  // namespace

std::string FinalScreenText(const Display& display, bool ansi) {
  std::string out;
  for (int row = 1; row <= kFinalScreenRows && row <= display.info().rows; ++row) {
    std::string text = display.RowText(row);
    for (char& c : text) {
      if (c == '\0') c = ' ';  // an unwritten cell shows blank
    }
    const size_t used = text.find_last_not_of(' ') + 1;  // 0 for a blank row
    int colour = -1;
    for (size_t i = 0; i < used; ++i) {
      const int cell_colour = display.cell(row, static_cast<int>(i) + 1).colour & 15;
      if (ansi && text[i] != ' ' && cell_colour != colour) {
        out += Sgr(cell_colour);
        colour = cell_colour;
      }
      out += Cp437ToUtf8(std::string_view(&text[i], 1));
    }
    if (ansi && colour >= 0) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

}  // namespace osb
