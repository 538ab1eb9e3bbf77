#include "scenes/logo_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "scenes/star_field.h"

namespace osb {
namespace {

// Rows 3 to 10 as the panel shows them, with ° and ε written in UTF-8 here and turned into
// their CP437 bytes below.
constexpr std::string_view kArt = R"( ================================
 ________   ________   _______
/  ____ °\ /  ______| |  ___  °\
| |    | | \  \______ |  |__>  /
| |    | |  \_____  \ |   ___  \
| |____| |  _____>  | |  |___> |
\________/.|________/.|_______/.
====ORBiTAL STARFORGε BεACON====)";

// Rows 3 to 12 in CP437.
std::vector<std::string> ExpectedRows() {
  std::vector<std::string> rows(1);
  for (size_t i = 0; i < kArt.size(); ++i) {
    if (kArt.substr(i, 2) == "°") {
      rows.back() += '\xF8';
      ++i;
    } else if (kArt.substr(i, 2) == "ε") {
      rows.back() += '\xEE';
      ++i;
    } else if (kArt[i] == '\n') {
      rows.emplace_back();
    } else {
      rows.back() += kArt[i];
    }
  }
  rows.emplace_back(10, ' ');
  rows.emplace_back();
  return rows;
}

constexpr int kChecksAfter[] = {3, 4, 6, 8};

bool CheckAfter(int row) {
  for (int r : kChecksAfter) {
    if (r == row) return true;
  }
  return false;
}

// When the drawing of each row 3 to 12 starts, if no key is read; [10] is the end.
std::vector<int64_t> RowStarts(int64_t start) {
  const ServiceCosts& c = kMid90sPc;
  std::vector<int64_t> starts = {start + c.print_line};  // the empty print first
  const std::vector<std::string> rows = ExpectedRows();
  for (int row = 3; row <= 12; ++row) {
    starts.push_back(starts.back() + c.set_cursor + c.print_line +
                     c.print_char_graphics * static_cast<int64_t>(rows[row - 3].size()) +
                     (CheckAfter(row) ? c.read_key : 0));
  }
  return starts;
}

// Rows 3 to `last` show their texts at column 2 in colour 1 and no cell around them is touched.
void ExpectPanel(const Display& d, int last) {
  const std::vector<std::string> rows = ExpectedRows();
  for (int row = 1; row <= 30; ++row) {
    const std::string text = row >= 3 && row <= last ? rows[row - 3] : "";
    for (int column = 1; column <= 80; ++column) {
      const auto i = static_cast<size_t>(column - 2);
      const Cell want =
          column >= 2 && i < text.size() ? Cell{static_cast<uint8_t>(text[i]), 1} : Cell{};
      ASSERT_EQ(d.cell(row, column), want)
          << "drawn to row " << last << ": row " << row << " column " << column;
    }
  }
}

TEST(LogoPanelTest, DrawsTheTenRowsAndTheirTexts) {
  const std::vector<std::string> rows = ExpectedRows();
  const size_t lengths[] = {33, 30, 32, 32, 32, 32, 32, 32, 10, 0};
  for (int row = 3; row <= 12; ++row) {
    EXPECT_EQ(LogoPanelLine(row), rows[row - 3]) << row;
    EXPECT_EQ(LogoPanelLine(row).size(), lengths[row - 3]) << row;
  }
  EXPECT_EQ(LogoPanelLine(2), "");
  EXPECT_EQ(LogoPanelLine(13), "");

  Machine m;
  m.SetMode(ScreenMode::kVga640x480x2);
  m.SetCursor(18, 1);
  const int64_t start = m.Now();
  EXPECT_FALSE(DrawLogoPanel(m));
  ExpectPanel(m.display(), 12);
  EXPECT_EQ(m.display().cell(5, 10).code, 0xF8);
  EXPECT_EQ(m.display().cell(5, 32).code, 0xF8);
  EXPECT_EQ(m.display().cell(10, 22).code, 0xEE);
  EXPECT_EQ(m.display().cell(10, 25).code, 0xEE);
  EXPECT_EQ(m.display().cursor_row(), 13);
  EXPECT_EQ(m.display().cursor_column(), 1);
  EXPECT_EQ(m.Now(), RowStarts(start).back());  // the empty print and four checks included
}

TEST(LogoPanelTest, AKeyStopsItAtTheNextCheck) {
  // A key typed while row `typed` is drawn (2: already waiting); checks follow rows 3, 4, 6, 8.
  for (int typed = 2; typed <= 12; ++typed) {
    Machine m;
    m.SetMode(ScreenMode::kVga640x480x2);
    const std::vector<int64_t> starts = RowStarts(m.Now());
    m.ScheduleKey(typed == 2 ? m.Now() : starts[typed - 3] + 1, CharKey(0x1E, 'a'));
    int stop = std::max(typed, 3);
    while (stop <= 12 && !CheckAfter(stop)) ++stop;
    const bool stopped = stop <= 12;
    EXPECT_EQ(DrawLogoPanel(m), stopped) << "key during row " << typed;
    ExpectPanel(m.display(), stopped ? stop : 12);
    EXPECT_EQ(m.keyboard().pending(), stopped ? 0u : 1u) << "key during row " << typed;
  }
}

// The star field cuts pixels out of glyphs and leaves stars in cells; the next drawing repaints
// every cell a panel line covers, and leaves alone the cells it does not cover.
TEST(LogoPanelTest, NextDrawingRestoresWhatTheStarsDamaged) {
  Machine m;
  m.SetMode(ScreenMode::kVga640x480x2);
  ASSERT_FALSE(DrawLogoPanel(m));
  std::vector<uint8_t> clean;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) clean.push_back(m.display().pixel(x, y));
  }
  auto covered = [](int x, int y) {
    const int row = y / 16 + 1;
    const int column = x / 8 + 1;
    return row >= 3 && row <= 11 && column >= 2 &&
           column < 2 + static_cast<int>(LogoPanelLine(row).size());
  };

  StarFieldState stars{};
  ResetStarField(stars);
  PlaceStars(m, stars);
  // Slot 1 erases a lit pixel of the rule's glyphs; slot 2 lands in row 4, column 32, which
  // the panel does not cover.
  int lit = 32 * 320 + 16;  // from the rule row's top left, column 3
  while (!clean[lit]) ++lit;
  const int lit_x = lit % 320;
  const int lit_y = lit / 320;
  ASSERT_EQ((lit_y - 32) / 16, 0);
  stars.layers[0].x[1] = static_cast<float>(lit_x);
  stars.layers[0].y[1] = static_cast<float>(lit_y);
  stars.layers[0].x[2] = 246;
  stars.layers[0].y[2] = 50;
  RunStarFrames(m, stars);
  RunStarFrames(m, stars);
  EXPECT_EQ(m.display().pixel(lit_x, lit_y), 0);
  EXPECT_EQ(m.display().pixel(250, 50), 1);

  ASSERT_FALSE(DrawLogoPanel(m));
  int damaged_outside = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (covered(x, y)) {
        ASSERT_EQ(m.display().pixel(x, y), clean[static_cast<size_t>(y) * 320 + x])
            << x << "," << y;
      } else if (m.display().pixel(x, y) != clean[static_cast<size_t>(y) * 320 + x]) {
        ++damaged_outside;
      }
    }
  }
  EXPECT_EQ(m.display().pixel(250, 50), 1);
  EXPECT_GT(damaged_outside, 0);
}

}  // namespace
}  // namespace osb
