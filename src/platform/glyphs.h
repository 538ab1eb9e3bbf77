// The PC's character ROM fonts, generated at build time from fonts-pc (tools/make_glyphs).
#pragma once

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

}  // namespace osb
