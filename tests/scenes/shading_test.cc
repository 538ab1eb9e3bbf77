#include "scenes/shading.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "golden.h"
#include "platform/machine.h"
#include "scenes/layouts.h"

namespace osb {
namespace {

class ShadingTest : public ::testing::Test {
 protected:
  ShadingTest() {
    m_.SetMode(ScreenMode::kEga640x350x16);
    DrawLayout1(m_);
  }
  // Every cell of the screen, code and colour.
  std::vector<Cell> Screen() const {
    std::vector<Cell> cells;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) cells.push_back(m_.display().cell(row, column));
    }
    return cells;
  }

  Machine m_;
};

// What each count, in song order, draws: its colour changes ("colour") and prints
// ("5:35 \"O.\" 8": at row 5, column 35, in colour 8), each over the same letters of layout 1, so
// that only colours change on the screen. A count with nothing to draw makes no call at all.
TEST_F(ShadingTest, EachCountRedrawsItsLettersOfLayoutOne) {
  std::string line;
  m_.OnService([&](Service s) {
    if (s == Service::kSetColour) line += " colour,";
  });
  m_.OnPrint([&](int row, int column, int colour, std::string_view text) {
    line += " " + std::to_string(row) + ":" + std::to_string(column) + " \"" + std::string(text) +
            "\" " + std::to_string(colour) + ",";
  });
  std::string record;
  for (int count = 0; count <= 52; ++count) {
    const std::vector<Cell> before = Screen();
    const int64_t start = m_.Now();
    line.clear();
    ShadeLetters(m_, count);
    const std::vector<Cell> after = Screen();
    for (size_t i = 0; i < after.size(); ++i) {
      ASSERT_EQ(after[i].code, before[i].code) << "count " << count << " cell " << i;
    }
    if (line.empty()) {
      EXPECT_EQ(m_.Now(), start) << "count " << count << " made a call";
      line = " nothing,";
    }
    line.pop_back();
    record += "count " + std::to_string(count) + ":" + line + "\n";
  }
  EXPECT_TRUE(MatchesFixture("shading_counts.txt", record));
}

// After count 47: on rows 6 to 17 the outermost characters dark grey, the next ones light
// grey, the rest white; the initials dark grey, light grey, white; nothing else changed.
TEST_F(ShadingTest, FullyShadedLayout) {
  const std::vector<Cell> unshaded = Screen();
  for (int count = 0; count <= 47; ++count) ShadeLetters(m_, count);
  for (int row = 1; row <= 25; ++row) {
    const std::string text = m_.display().RowText(row);
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    for (int column = 1; column <= 80; ++column) {
      Cell want = unshaded[static_cast<size_t>(row - 1) * 80 + column - 1];
      const auto i = static_cast<size_t>(column - 1);
      if (row == 5 && first != std::string::npos) {
        if (i >= first && i <= last) want.colour = i < first + 2 ? 8 : i < first + 4 ? 7 : 15;
      } else if (row >= 6 && row <= 17) {
        if (i == first || i == last) want.colour = 8;
        if (i == first + 1 || i == last - 1) want.colour = 7;
      }
      EXPECT_EQ(m_.display().cell(row, column), want) << "row " << row << " column " << column;
    }
  }
}

// A song left at step 11: the letters up to count 10 are shaded, the rest still white.
TEST_F(ShadingTest, SongLeftAtCount10) {
  for (int count = 0; count <= 10; ++count) ShadeLetters(m_, count);
  EXPECT_TRUE(MatchesFixture("layout1_shaded_to_10.txt", ScreenDump(m_.display())));
}

}  // namespace
}  // namespace osb
