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

// The lit pixels of 8 palette indices, pixel x as bit 7 - x (the glyph rows' order): each
// byte's top bit set where it is not 0, then the eight top bits gathered by one multiply.
uint8_t LitPixels(const uint8_t* pixels) {
  uint64_t v;
  std::memcpy(&v, pixels, sizeof v);
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const uint64_t nonzero = (((v & kLow7) + kLow7) | v) & ~kLow7;
  return static_cast<uint8_t>(((nonzero >> 7) * 0x8040201008040201ULL) >> 56);
}

// The graphics glyphs as bytes, and each glyph's count of pixels: looked up for every changed
// cell at every retrace, so built once.
struct GraphicsGlyphs {
  std::array<std::array<uint8_t, 16>, 256> rows{};
  std::array<uint8_t, 256> pixels{};
  explicit GraphicsGlyphs(GlyphSet set) {
    for (int code = 0; code < 256; ++code) {
      for (int y = 0; y < GlyphHeight(set); ++y) {
        rows[code][y] = static_cast<uint8_t>(GlyphRow(set, static_cast<uint8_t>(code), y));
        pixels[code] += kBitCount[rows[code][y]];
      }
    }
  }
  static constexpr std::array<uint8_t, 256> kBitCount = [] {
    std::array<uint8_t, 256> counts{};
    for (int i = 0; i < 256; ++i) counts[i] = static_cast<uint8_t>(std::popcount(unsigned(i)));
    return counts;
  }();
};

const GraphicsGlyphs& GlyphsOf(GlyphSet set) {
  static const GraphicsGlyphs ega(GlyphSet::kEga8x14);
  static const GraphicsGlyphs vga(GlyphSet::kVga8x16);
  return set == GlyphSet::kEga8x14 ? ega : vga;
}

}  // namespace

CellLook LookOf(const Display& display, int row, int column) {
  const Cell cell = display.cell(row, column);
  const uint8_t code = cell.code == 0 ? ' ' : cell.code;
  const ModeInfo& m = display.info();
  if (!m.graphics) return {code, 0, static_cast<uint8_t>(cell.colour & 15)};

  // The graphics modes' cells are 8 pixels wide: a row of a cell is one 64-bit word.
  static_assert(kGraphicsCellWidth == sizeof(uint64_t));
  const int h = GlyphHeight(m.glyphs);
  const uint8_t* first = &display.pixels()[static_cast<size_t>((row - 1) * h) * m.width +
                                           (column - 1) * kGraphicsCellWidth];
  const GraphicsGlyphs& glyphs = GlyphsOf(m.glyphs);
  const int glyph_pixels = glyphs.pixels[code];
  int glyph_lit = 0;
  uint8_t dots = 0;
  std::array<uint8_t, 16> lit_rows{};  // a glyph is at most 16 rows
  const uint8_t* line = first;
  for (int y = 0; y < h; ++y, line += m.width) {
    // Most scan lines of a star cell are black: nothing to gather.
    uint64_t shown;
    std::memcpy(&shown, line, sizeof shown);
    if (shown == 0) continue;
    const uint8_t lit = LitPixels(line);
    lit_rows[y] = lit;
    glyph_lit += GraphicsGlyphs::kBitCount[lit & glyphs.rows[code][y]];
    if (lit & 0xF0) dots |= kDotBit[0][y * 4 / h];
    if (lit & 0x0F) dots |= kDotBit[1][y * 4 / h];
  }
  if (glyph_pixels > 0 && glyph_lit * 2 >= glyph_pixels) {
    return {code, 0, ShownColour(display, cell.colour)};
  }
  if (dots == 0) return {' ', 0, 7};
  // The stars' colour: the one most of the lit pixels have. Stars are a few pixels of a cell:
  // only the lit ones are looked at again.
  std::array<int, 16> lit_colours{};
  line = first;
  for (int y = 0; y < h; ++y, line += m.width) {
    for (unsigned lit = lit_rows[y]; lit != 0; lit &= lit - 1) {
      ++lit_colours[line[7 - std::countr_zero(lit)] & 15];
    }
  }
  int colour = 1;
  for (int c = 2; c < 16; ++c) {
    if (lit_colours[c] > lit_colours[colour]) colour = c;
  }
  return {' ', dots, ShownColour(display, colour)};
}

CellGrid CellGrid::Cropped(int max_rows, int max_columns) const {
  CellGrid kept;
  kept.Reset(std::min(rows, max_rows), std::min(columns, max_columns));
  for (int row = 1; row <= kept.rows; ++row) {
    const auto start = cells.begin() + static_cast<std::ptrdiff_t>(row - 1) * columns;
    std::copy(start, start + kept.columns, kept.cells.begin() + (row - 1) * kept.columns);
  }
  return kept;
}

}  // namespace osb
