/*
 * Checks the bitmap glyphs of three text-mode character sets and the conversion of code page 437
 * bytes to Unicode. The glyph tests read pixels through GlyphRow, mostly by way of Rows, which
 * gathers a whole cell for comparison, while Art and Name only make failures readable. Some tests
 * pin exact bitmaps; others sweep codes for rules such as blank cells, full cells and the ninth
 * column. The conversion tests stand apart from the glyphs and cover both whole strings and single
 * codes.
 */
#include "platform/glyphs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace osb {
namespace {

// The loops over sets draw on this list, so a new set goes untested by them until it is added
// here.
constexpr GlyphSet kAllSets[] = {GlyphSet::kEga8x14, GlyphSet::kVga8x16, GlyphSet::kVga9x16};

// The result has GlyphHeight(set) entries, so comparing it with a literal table checks the cell
// height along with the pixels.
std::vector<uint16_t> Rows(GlyphSet set, uint8_t code) {
  std::vector<uint16_t> rows;
  for (int y = 0; y < GlyphHeight(set); ++y) rows.push_back(GlyphRow(set, code, y));
  return rows;
}

// The glyph as '#'/'.' lines, so a failure shows the picture.
std::string Art(GlyphSet set, uint8_t code) {
  std::string art;
  for (uint16_t row : Rows(set, code)) {
    // The highest used bit is the leftmost dot, so the walk runs downwards: 0xC6 in an 8-wide set
    // prints as "##...##.".
    for (int x = GlyphWidth(set) - 1; x >= 0; --x) art += (row >> x) & 1 ? '#' : '.';
    art += '\n';
  }
  return art;
}

std::string Name(GlyphSet set) {
  switch (set) {
    case GlyphSet::kEga8x14:
      return "EGA 8x14";
    case GlyphSet::kVga8x16:
      return "VGA 8x16";
    case GlyphSet::kVga9x16:
      return "VGA 9x16";
  }
  // Reached only by a value that is none of the enumerators above.
  return "?";
}

TEST(GlyphsTest, CellSizes) {
  EXPECT_EQ(GlyphWidth(GlyphSet::kEga8x14), 8);
  EXPECT_EQ(GlyphHeight(GlyphSet::kEga8x14), 14);
  EXPECT_EQ(GlyphWidth(GlyphSet::kVga8x16), 8);
  EXPECT_EQ(GlyphHeight(GlyphSet::kVga8x16), 16);
  EXPECT_EQ(GlyphWidth(GlyphSet::kVga9x16), 9);
  EXPECT_EQ(GlyphHeight(GlyphSet::kVga9x16), 16);
}

TEST(GlyphsTest, BlankCodesAndRowsOutsideTheCellAreEmpty) {
  for (GlyphSet set : kAllSets) {
    SCOPED_TRACE(Name(set));
    // 0xFF is blank like the space, although it is a separate code with its own code point in the
    // conversion tests.
    for (uint8_t code : {0x00, 0x20, 0xFF}) {
      EXPECT_EQ(Rows(set, code), std::vector<uint16_t>(GlyphHeight(set), 0)) << "code " << +code;
    }
    // The solid block is lit in every row of its cell, so an index clamped or wrapped back into
    // the cell would show up as a nonzero row.
    EXPECT_EQ(GlyphRow(set, 0xDB, -1), 0);
    EXPECT_EQ(GlyphRow(set, 0xDB, GlyphHeight(set)), 0);
  }
}

TEST(GlyphsTest, SolidBlockFillsItsWholeCell) {
  for (GlyphSet set : kAllSets) {
    // One bit for each column: 0xFF for the 8-wide sets and 0x1FF for the 9-wide one.
    const auto full = static_cast<uint16_t>((1u << GlyphWidth(set)) - 1);
    EXPECT_EQ(Rows(set, 0xDB), std::vector<uint16_t>(GlyphHeight(set), full)) << Name(set) << "\n"
                                                                              << Art(set, 0xDB);
  }
}

// Pixel-exact glyphs as the IBM ROMs hold them; these also pin each bitmap against the baseline.
TEST(GlyphsTest, GlyphsMatchTheRom) {
  struct Case {
    GlyphSet set;
    uint8_t code;
    std::vector<uint16_t> rows;
  };
  const Case cases[] = {
      {GlyphSet::kVga8x16,
       'A',
       {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00,
        0x00}},
      {GlyphSet::kEga8x14,
       'A',
       {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00}},
      {GlyphSet::kVga8x16,
       0xB2,
       {0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD,
        0x77}},
      {GlyphSet::kVga8x16, 0xF8, {0x00, 0x38, 0x6C, 0x6C, 0x38, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {GlyphSet::kEga8x14, 0xC4, {0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rows(c.set, c.code), c.rows) << Name(c.set) << " code " << +c.code << "\n"
                                           << Art(c.set, c.code);
  }
}

TEST(GlyphsTest, NinthColumnRepeatsTheEighthOnlyForLineDrawingCodes) {
  // The box line runs on through the ninth dot; the letter and the shade, outside 0xC0-0xDF,
  // leave it dark even where their eighth dot is lit.
  EXPECT_EQ(GlyphRow(GlyphSet::kVga9x16, 0xC4, 7), 0x1FF) << Art(GlyphSet::kVga9x16, 0xC4);
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(GlyphRow(GlyphSet::kVga9x16, 'A', y) & 1, 0) << Art(GlyphSet::kVga9x16, 'A');
    EXPECT_EQ(GlyphRow(GlyphSet::kVga9x16, 0xB2, y) & 1, 0) << Art(GlyphSet::kVga9x16, 0xB2);
  }
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int code = 0; code < 256; ++code) {
    const bool repeat = code >= 0xC0 && code <= 0xDF;
    for (int y = 0; y < 16; ++y) {
      const uint16_t row = GlyphRow(GlyphSet::kVga9x16, static_cast<uint8_t>(code), y);
      // Bit 0 is the ninth dot and bit 1 the eighth. Row 0 of 0xB2 is 0xDD in eight dots and 0x1BA
      // in nine, so its lit eighth dot is not copied. The ASSERT stops at the first mismatch
      // instead of reporting up to 4096 rows.
      ASSERT_EQ(row & 1, repeat ? row >> 1 & 1 : 0)
          << "code " << code << "\n"
          << Art(GlyphSet::kVga9x16, static_cast<uint8_t>(code));
    }
  }
}

TEST(GlyphsTest, NineDotSetKeepsTheEightDotShapesButForTheVgasRedrawnOnes) {
  // These codes all lie outside 0xC0-0xDF, so the shift alone gives the nine-dot row: the bar of
  // 'A' goes from 0xFE to 0x1FC. Inside that range a lit eighth dot would also set bit 0, and the
  // equality would fail.
  for (int code : {0x41, 0x65, 0xB2, 0xEE, 0xF8}) {
    for (int y = 0; y < 16; ++y) {
      EXPECT_EQ(GlyphRow(GlyphSet::kVga9x16, code, y), GlyphRow(GlyphSet::kVga8x16, code, y) << 1)
          << "code " << code << "\n"
          << Art(GlyphSet::kVga9x16, code);
    }
  }
  // In 720x400 text the VGA draws M from its own 9-dot pattern, with the wider middle gap.
  const std::vector<uint16_t> m = {0,     0,     0x186, 0x1CE, 0x1FE, 0x1FE, 0x1B6, 0x186,
                                   0x186, 0x186, 0x186, 0x186, 0,     0,     0,     0};
  EXPECT_EQ(Rows(GlyphSet::kVga9x16, 'M'), m) << Art(GlyphSet::kVga9x16, 'M');
}

TEST(GlyphsTest, ShowsSpecialBytesAreDrawnAndDistinct) {
  // The three shapes are compared only within one set, since cell heights differ between sets.
  for (GlyphSet set : kAllSets) {
    SCOPED_TRACE(Name(set));
    const std::vector<uint16_t> blank(GlyphHeight(set), 0);
    const std::vector<uint16_t> shade = Rows(set, 0xB2);
    const std::vector<uint16_t> epsilon = Rows(set, 0xEE);
    const std::vector<uint16_t> degree = Rows(set, 0xF8);
    EXPECT_NE(shade, blank);
    EXPECT_NE(epsilon, blank) << Art(set, 0xEE);
    EXPECT_NE(degree, blank) << Art(set, 0xF8);
    EXPECT_NE(shade, epsilon);
    EXPECT_NE(shade, degree);
    EXPECT_NE(epsilon, degree);
  }
}

TEST(Cp437Test, ConvertsToUtf8) {
  struct Case {
    std::string cp437;
    std::string utf8;
  };
  // The explicit length keeps the NUL byte, which a plain literal would drop, leaving the same
  // input as the empty case after it. Other control codes such as 0x01 become their picture
  // characters.
  const Case cases[] = {
      {"Orbital Starforge Beacon 1995!", "Orbital Starforge Beacon 1995!"},
      {"\xF8", "°"},
      {"\xEE", "ε"},
      {"\xB2", "▓"},
      {"\xC9\xCD\xBB", "╔═╗"},
      {"\x01\x7F", "☺⌂"},
      {"\x80\xE1\xFF", "Ç\u00DF\u00A0"},
      {std::string("\0", 1), std::string("\0", 1)},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUtf8(c.cp437), c.utf8);
}

TEST(Cp437Test, EveryCodeHasItsOwnCodePoint) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) seen.insert(Cp437ToUnicode(static_cast<uint8_t>(code)));
  // Two codes sharing a code point would leave fewer than 256 entries. The count alone would still
  // accept a shuffled table, so the checks below fix three known positions.
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_EQ(Cp437ToUnicode(0x00), U'\0');
  EXPECT_EQ(Cp437ToUnicode(0x41), U'A');
  EXPECT_EQ(Cp437ToUnicode(0xDB), U'█');
}

}  // namespace
}  // namespace osb
