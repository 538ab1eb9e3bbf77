#include "scenes/logo_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drawing_log.h"
#include "golden.h"
#include "platform/machine.h"
#include "scenes/star_field.h"

namespace osb {
namespace {

constexpr int kChecksAfter[] = {3, 4, 6, 8};

// The first pass's drawing: the cursor is left on row 18 by layout 3.
bool DrawFirstPanel(Machine& m) {
  m.SetCursor(18, 1);
  return DrawLogoPanel(m);
}

TEST(LogoPanelTest, DrawsTheTenRowsWithTheirChecks) {
  const DrawingLog d = LogDrawing(ScreenMode::kVga640x480x2, [](Machine& m) {
    EXPECT_FALSE(DrawFirstPanel(m));
    EXPECT_EQ(m.display().cursor_row(), 13);
    EXPECT_EQ(m.display().cursor_column(), 1);
    // The degree signs and the epsilons are single cells holding their CP437 bytes.
    EXPECT_EQ(m.display().cell(5, 10).code, 0xF8);
    EXPECT_EQ(m.display().cell(5, 32).code, 0xF8);
    EXPECT_EQ(m.display().cell(10, 22).code, 0xEE);
    EXPECT_EQ(m.display().cell(10, 25).code, 0xEE);
    // What the closing credits reprint is what the panel drew.
    for (int row = 3; row <= 12; ++row) {
      const std::string_view line = LogoPanelLine(row);
      EXPECT_EQ(m.display().RowText(row).substr(1, line.size()), line) << row;
    }
    return false;
  });
  EXPECT_TRUE(MatchesFixture("logo_panel.txt", d.screen));
  // The empty print at the cursor first, then rows 3 to 12.
  EXPECT_EQ(d.steps,
            StepsWithChecks({18, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                            std::vector<int>(std::begin(kChecksAfter), std::end(kChecksAfter))));
  EXPECT_EQ(LogoPanelLine(2), "");
  EXPECT_EQ(LogoPanelLine(13), "");
}

TEST(LogoPanelTest, AKeyStopsItAtTheNextCheck) {
  const DrawingLog untouched = LogDrawing(ScreenMode::kVga640x480x2, DrawFirstPanel);
  const size_t prints = untouched.rows.size();  // the empty print, then rows 3 to 12
  // A key typed during print `typed` (0: already waiting when the panel starts).
  for (size_t typed = 0; typed <= prints; ++typed) {
    SCOPED_TRACE("key during print " + std::to_string(typed));
    const DrawingLog d = LogDrawing(ScreenMode::kVga640x480x2, DrawFirstPanel,
                                    typed == 0 ? 0 : untouched.print_times[typed - 1]);
    int stop = typed <= 1 ? 3 : untouched.rows[typed - 1];
    while (stop <= 12 && !std::ranges::count(kChecksAfter, stop)) ++stop;
    const bool stopped = stop <= 12;
    EXPECT_EQ(d.stopped, stopped);
    EXPECT_EQ(d.screen, DumpRowsUpTo(untouched.screen, stopped ? stop : 12));
    EXPECT_EQ(d.keys_left, stopped ? 0u : 1u);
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
