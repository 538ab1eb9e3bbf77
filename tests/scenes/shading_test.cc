#include "scenes/shading.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "scenes/layouts.h"

namespace osb {
namespace {

struct Expected {
  int count;
  int row;
  int column;
  std::string_view text;
  int colour_set;    // kNoColour when the entry sets none
  int colour_drawn;  // what the cells show afterwards
};

// The schedule as tabled: row 5's three pairs, then four entries per row for rows 6 to 17,
// drawn 8, 7, 7, 8. A colour is set before the second and the last character of every row,
// and before the first character of rows 6 and 10 only.
std::vector<Expected> ExpectedSchedule() {
  std::vector<Expected> e = {
      {1, 5, 35, "O.", 8, 8},
      {2, 5, 37, "S.", 7, 7},
      {3, 5, 39, "B.", 15, 15},
  };
  struct Char {
    int count;
    int column;
    std::string_view text;
  };
  struct Row {
    int row;
    Char chars[4];
  };
  const Row rows[] = {
      {6, {{4, 26, "O"}, {5, 27, "r"}, {6, 48, "o"}, {7, 49, "n"}}},
      {7, {{8, 32, "7"}, {9, 33, "o"}, {10, 42, "R"}, {11, 43, "E"}}},
      {8, {{12, 30, "V"}, {13, 31, "O"}, {14, 44, "B"}, {15, 45, "S"}}},
      {9, {{16, 30, "z"}, {17, 31, "O"}, {18, 44, "r"}, {19, 45, "d"}}},
      {10, {{20, 29, "T"}, {21, 30, "O"}, {22, 45, "r"}, {23, 46, "d"}}},
      {11, {{20, 30, "0"}, {21, 31, "-"}, {22, 44, "E"}, {23, 45, "D"}}},
      {12, {{24, 27, "N"}, {25, 28, "e"}, {26, 47, "2"}, {27, 48, ">"}}},
      {13, {{28, 27, "B"}, {29, 28, "l"}, {30, 47, "I"}, {31, 48, "G"}}},
      {14, {{32, 26, "S"}, {33, 27, "y"}, {34, 47, "T"}, {35, 48, "]"}}},
      {15, {{36, 23, "R"}, {37, 24, "e"}, {38, 50, "S"}, {39, 51, ")"}}},
      {16, {{40, 28, "C"}, {41, 29, "o"}, {42, 44, "n"}, {43, 45, "e"}}},
      {17, {{44, 26, "A"}, {45, 27, "c"}, {46, 46, "e"}, {47, 47, "l"}}},
  };
  for (const Row& r : rows) {
    const int first_set = (r.row == 6 || r.row == 10) ? 8 : kNoColour;
    const int set[4] = {first_set, 7, kNoColour, 8};
    const int drawn[4] = {8, 7, 7, 8};
    for (int i = 0; i < 4; ++i) {
      e.push_back({r.chars[i].count, r.row, r.chars[i].column, r.chars[i].text, set[i], drawn[i]});
    }
  }
  return e;
}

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
  static Cell& At(std::vector<Cell>& cells, int row, int column) {
    return cells[static_cast<size_t>(row - 1) * 80 + column - 1];
  }

  Machine m_;
};

TEST_F(ShadingTest, ScheduleHoldsTheTabledEntriesInOrder) {
  const std::vector<Expected> expected = ExpectedSchedule();
  ASSERT_EQ(ShadeSchedule.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const ShadeEntry& got = ShadeSchedule[i];
    const Expected& want = expected[i];
    EXPECT_EQ(got.count, want.count) << "entry " << i;
    EXPECT_EQ(got.row, want.row) << "entry " << i;
    EXPECT_EQ(got.column, want.column) << "entry " << i;
    EXPECT_EQ(got.text, want.text) << "entry " << i;
    EXPECT_EQ(got.colour, want.colour_set) << "entry " << i;
    // The text is what layout 1 shows there, so a draw changes colours only.
    for (size_t j = 0; j < want.text.size(); ++j) {
      EXPECT_EQ(m_.display().cell(want.row, want.column + static_cast<int>(j)).code,
                static_cast<uint8_t>(want.text[j]))
          << "entry " << i;
    }
  }
}

// Each count, in song order, recolours exactly its entries' cells (rows 10 and 11 together for
// 20 to 23) and leaves the last draw's colour in force; 0 and 48 on make no call at all.
TEST_F(ShadingTest, EachCountRecoloursExactlyItsEntries) {
  std::vector<Cell> expected = Screen();
  int colour = 15;
  for (int count = 0; count <= 52; ++count) {
    int draws = 0;
    for (const Expected& e : ExpectedSchedule()) {
      if (e.count != count) continue;
      for (size_t j = 0; j < e.text.size(); ++j) {
        At(expected, e.row, e.column + static_cast<int>(j)).colour =
            static_cast<uint8_t>(e.colour_drawn);
      }
      colour = e.colour_drawn;
      ++draws;
    }
    EXPECT_EQ(draws, count == 0 || count >= 48 ? 0 : (count >= 20 && count <= 23 ? 2 : 1));
    const int64_t before = m_.Now();
    ShadeLetters(m_, count);
    EXPECT_EQ(Screen(), expected) << "count " << count;
    EXPECT_EQ(m_.display().colour(), colour) << "count " << count;
    if (draws == 0) {
      EXPECT_EQ(m_.Now(), before) << "count " << count;
    }
  }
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

TEST_F(ShadingTest, SongLeftAtCount10) {
  for (int count = 0; count <= 10; ++count) ShadeLetters(m_, count);
  const Display& d = m_.display();
  EXPECT_EQ(d.cell(5, 36).colour, 8);
  EXPECT_EQ(d.cell(5, 38).colour, 7);
  EXPECT_EQ(d.cell(5, 39).colour, 15);
  for (int column : {26, 49}) EXPECT_EQ(d.cell(6, column).colour, 8);
  for (int column : {27, 48}) EXPECT_EQ(d.cell(6, column).colour, 7);
  EXPECT_EQ(d.cell(7, 32).colour, 8);
  EXPECT_EQ(d.cell(7, 33).colour, 7);
  EXPECT_EQ(d.cell(7, 42).colour, 7);
  EXPECT_EQ(d.cell(7, 43).colour, 15);
  for (int row = 8; row <= 17; ++row) {
    const std::string text = d.RowText(row);
    EXPECT_EQ(d.cell(row, static_cast<int>(text.find_first_not_of(' ')) + 1).colour, 15);
    EXPECT_EQ(d.cell(row, static_cast<int>(text.find_last_not_of(' ')) + 1).colour, 15);
  }
}

}  // namespace
}  // namespace osb
