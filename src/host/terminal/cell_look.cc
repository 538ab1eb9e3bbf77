#include "host/terminal/cell_look.h"

#include <array>

namespace osb {

namespace {

// Unicode's braille dot bits by (dot column, dot row): dots 1-3 and 7 on the left, 4-6 and 8
// on the right.
constexpr uint8_t kDotBit[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

uint8_t ShownColour(const Display& display, int colour) {
  if (display.info().colours == 2) return colour ? 15 : 0;
  return static_cast<uint8_t>(colour & 15);
}

}  // namespace

CellLook LookOf(const Display& display, int row, int column) {
  const Cell cell = display.cell(row, column);
  const uint8_t code = cell.code == 0 ? ' ' : cell.code;
  const ModeInfo& m = display.info();
  if (!m.graphics) return {code, 0, static_cast<uint8_t>(cell.colour & 15)};

  const int w = GlyphWidth(m.glyphs);
  const int h = GlyphHeight(m.glyphs);
  const int x0 = (column - 1) * w;
  const int y0 = (row - 1) * h;
  int glyph_pixels = 0;
  int glyph_lit = 0;
  uint8_t dots = 0;
  std::array<int, 16> lit_colours{};
  for (int y = 0; y < h; ++y) {
    const uint16_t bits = GlyphRow(m.glyphs, code, y);
    for (int x = 0; x < w; ++x) {
      const uint8_t p = display.pixel(x0 + x, y0 + y);
      const bool in_glyph = (bits >> (w - 1 - x)) & 1;
      glyph_pixels += in_glyph;
      if (p == 0) continue;
      glyph_lit += in_glyph;
      dots |= kDotBit[x * 2 / w][y * 4 / h];
      ++lit_colours[p & 15];
    }
  }
  if (glyph_pixels > 0 && glyph_lit * 2 >= glyph_pixels) {
    return {code, 0, ShownColour(display, cell.colour)};
  }
  if (dots == 0) return {' ', 0, 7};
  int colour = 1;
  for (int c = 2; c < 16; ++c) {
    if (lit_colours[c] > lit_colours[colour]) colour = c;
  }
  return {' ', dots, ShownColour(display, colour)};
}

}  // namespace osb
