#include "host/terminal/cell_look.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace osb {

namespace {

// Unicode's braille dot bits by (dot column, dot row): dots 1-3 and 7 on the left, 4-6 and 8
// on the right.
constexpr uint8_t kDotBit[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

uint8_t ShownColour(const Display& display, int colour) {
  if (display.info().colours == 2) return colour ? 15 : 0;
  return static_cast<uint8_t>(colour & 15);
}

constexpr std::array<uint8_t, 256> kBitCount = [] {
  std::array<uint8_t, 256> counts{};
  for (int i = 0; i < 256; ++i) counts[i] = static_cast<uint8_t>(std::popcount(unsigned(i)));
  return counts;
}();

}  // namespace

CellLook LookOf(const Display& display, int row, int column) {
  const Cell cell = display.cell(row, column);
  const uint8_t code = cell.code == 0 ? ' ' : cell.code;
  const ModeInfo& m = display.info();
  if (!m.graphics) return {code, 0, static_cast<uint8_t>(cell.colour & 15)};

  // The graphics modes' cells are 8 pixels wide: a scan line of a cell is a byte of lit pixels.
  const int h = GlyphHeight(m.glyphs);
  const int x0 = (column - 1) * kGraphicsCellWidth;
  const int y0 = (row - 1) * h;
  const NarrowGlyph& glyph = NarrowGlyphOf(m.glyphs, code);
  const int glyph_pixels = glyph.pixels;
  int glyph_lit = 0;
  uint8_t dots = 0;
  std::array<uint8_t, 16> lit_rows{};  // a glyph is at most 16 rows
  for (int y = 0; y < h; ++y) {
    // Most scan lines of a star cell are black: nothing to count.
    const uint8_t lit = display.LitPixels(x0, y0 + y);
    if (lit == 0) continue;
    lit_rows[y] = lit;
    glyph_lit += kBitCount[lit & glyph.rows[y]];
    if (lit & 0xF0) dots |= kDotBit[0][y * 4 / h];
    if (lit & 0x0F) dots |= kDotBit[1][y * 4 / h];
  }
  if (glyph_pixels > 0 && glyph_lit * 2 >= glyph_pixels) {
    return {code, 0, ShownColour(display, cell.colour)};
  }
  if (dots == 0) return {' ', 0, 7};
  // In the 2-colour mode every lit pixel is white: nothing to count.
  if (m.colours == 2) return {' ', dots, 15};
  // The stars' colour: the one most of the lit pixels have. Stars are a few pixels of a cell:
  // only the lit ones are looked at again.
  std::array<int, 16> lit_colours{};
  for (int y = 0; y < h; ++y) {
    for (unsigned lit = lit_rows[y]; lit != 0; lit &= lit - 1) {
      ++lit_colours[display.pixel(x0 + 7 - std::countr_zero(lit), y0 + y) & 15];
    }
  }
  int colour = 1;
  for (int c = 2; c < 16; ++c) {
    if (lit_colours[c] > lit_colours[colour]) colour = c;
  }
  return {' ', dots, ShownColour(display, colour)};
}

void CellGrid::CropInto(CellGrid& out, int max_rows, int max_columns) const {
  out.rows = std::min(rows, max_rows);
  out.columns = std::min(columns, max_columns);
  out.cells.resize(static_cast<size_t>(out.rows) * out.columns);
  for (int row = 1; row <= out.rows; ++row) {
    const auto start = cells.begin() + static_cast<std::ptrdiff_t>(row - 1) * columns;
    std::copy(start, start + out.columns, out.cells.begin() + (row - 1) * out.columns);
  }
}

}  // namespace osb
