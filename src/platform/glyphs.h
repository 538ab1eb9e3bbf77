// The PC's character ROM fonts, generated at build time from fonts-pc (tools/make_glyphs).
#pragma once

#include <array>
#include <cstdint>

namespace osb {

enum class GlyphSet : uint8_t {
  kEga8x14,  // EGA 640x350 modes
  kVga8x16,  // VGA 640x480 modes
  kVga9x16,  // 80x25 text on VGA (720x400); the ninth column as the VGA draws it
};

int GlyphWidth(GlyphSet set);   // 8 or 9
int GlyphHeight(GlyphSet set);  // 14 or 16

// Row `row` (0 = top) of the glyph for `code`: bit (width - 1 - x) is set where pixel x is lit.
uint16_t GlyphRow(GlyphSet set, uint8_t code, int row);

// A glyph of the graphics modes' 8-pixel sets as they draw it: a byte a row (bit 7 is pixel 0;
// the rows past the set's height 0) and its count of lit pixels.
struct NarrowGlyph {
  std::array<uint8_t, 16> rows;
  uint8_t pixels;
};
// kEga8x14 and kVga8x16 (kVga9x16, the text mode's, gives kVga8x16's).
const NarrowGlyph& NarrowGlyphOf(GlyphSet set, uint8_t code);

}  // namespace osb
