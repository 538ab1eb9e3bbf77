#include "scenes/layouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace osb {
namespace {

struct Line {
  int row;
  int column;
  std::string_view text;
  bool check_after = false;
};

struct Layout {
  const char* name;
  ScreenMode mode;
  int colour;
  std::function<bool(Machine&)> draw;
  std::vector<Line> lines;
};

constexpr bool kCheck = true;

const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      {"layout 1",
       ScreenMode::kEga640x350x16,
       15,
       [](Machine& m) {
         DrawLayout1(m);
         return false;
       },
       {
           {5, 20, "               O.S.B."},
           {6, 20, "      Orbital Starforge Beacon"},
           {7, 20, "            7o7.GeT.MoRE"},
           {8, 20, "          VOXEL Distro BBS"},
           {9, 20, "          zOT Member Board"},
           {10, 20, "         TORUS Member Board"},
           {11, 20, "          0-5 day ENFORCED"},
           {12, 20, "       Newest PC-Board <15.2>"},
           {13, 20, "       Blazing 28.8 / 1.2 GIG"},
           {14, 20, "      SySoP: Nightglass [zOT]"},
           {15, 20, "   Remote : KoRa (VOXEL + TORUS)"},
           {16, 20, "        CoSySoP : Overtone"},
           {17, 20, "      Access manager: Miriel"},
       }},
      {"layout 2",
       ScreenMode::kEga640x350x16,
       15,
       DrawLayout2,
       {
           {5, 37, "   O.S.B."},
           {6, 30, "Orbital Starforge Beacon"},
           {7, 30, "      7o7.GeT.MoRE"},
           {8, 30, "   VOXEL Distro site"},
           {9, 30, "    zOT Member BBS"},
           {10, 30, "  0-5 day ENFORCED", kCheck},
           {11, 30, "PC-Board 15.2/50 Node"},
           {12, 29, "Blazing 28.8 / 1.2 GIGz"},
           {13, 29, "SySoP: Nightglass [zOT]"},
           {14, 26, "Remote: KoRa (VOXEL + TORUS)"},
           {15, 30, "  CoSySoP : Overtone"},
           {16, 30, "Access manager: Miriel", kCheck},
       }},
      {"layout 3",
       ScreenMode::kVga640x480x2,
       1,
       DrawLayout3,
       {
           {5, 47, "   O.S.B.", kCheck},
           {6, 40, " Orbital Starforge Beacon"},
           {7, 40, "       7o7.GeT.MoRE", kCheck},
           {8, 40, "    VOXEL Distro site"},
           {9, 40, "     zOT Member BBS"},
           {10, 40, "   TORUS Member BBS"},
           {11, 40, "   0-5 day ENFORCED", kCheck},
           {12, 40, " PC-Board 15.2/50 Node"},
           {13, 40, "Blazing 28.8 / 1.2 GIGz", kCheck},
           {14, 40, "SySoP: Nightglass [zOT]", kCheck},
           {15, 38, "Remote: KoRa (VOXEL + TORUS)"},
           {16, 40, "  CoSySoP : Overtone"},
           {17, 40, "Access manager: Miriel", kCheck},
       }},
  };
  return layouts;
}

// Every cell of the screen: the first `drawn` lines in the layout's colour, leading blanks
// included, and nothing else touched (an untouched cell is a blank in colour 7).
void ExpectScreen(const Display& d, const Layout& layout, size_t drawn) {
  std::vector<Cell> expected(static_cast<size_t>(d.info().rows) * 80);
  for (size_t i = 0; i < drawn; ++i) {
    const Line& line = layout.lines[i];
    for (size_t j = 0; j < line.text.size(); ++j) {
      expected[static_cast<size_t>(line.row - 1) * 80 + line.column - 1 + j] = {
          static_cast<uint8_t>(line.text[j]), static_cast<uint8_t>(layout.colour)};
    }
  }
  for (int row = 1; row <= d.info().rows; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell want = expected[static_cast<size_t>(row - 1) * 80 + column - 1];
      const Cell got = d.cell(row, column);
      ASSERT_EQ(got, want) << layout.name << " with " << drawn << " lines, row " << row
                           << " column " << column;
    }
  }
}

// When each line's drawing starts, if no key is read: one cursor move, one print, and a key
// check where marked. The last entry is when the layout is done.
std::vector<int64_t> LineStarts(const Layout& layout, int64_t start) {
  const ServiceCosts& c = kMid90sPc;
  std::vector<int64_t> starts = {start};
  for (const Line& line : layout.lines) {
    starts.push_back(starts.back() + c.set_cursor + c.print_line +
                     c.print_char_graphics * static_cast<int64_t>(line.text.size()) +
                     (line.check_after ? c.read_key : 0));
  }
  return starts;
}

TEST(LayoutsTest, DrawsEveryLineAtItsCellsAndRunsEveryCheck) {
  for (const Layout& layout : Layouts()) {
    Machine m;
    m.SetMode(layout.mode);
    const int64_t start = m.Now();
    EXPECT_FALSE(layout.draw(m)) << layout.name;
    ExpectScreen(m.display(), layout, layout.lines.size());
    // The time taken counts the key checks: six in layout 3, two in layout 2, none in layout 1.
    EXPECT_EQ(m.Now(), LineStarts(layout, start).back()) << layout.name;
  }
}

TEST(LayoutsTest, AKeyStopsTheDrawingAtTheFirstCheckAfterIt) {
  for (const Layout& layout : Layouts()) {
    // A key typed while line `typed` is drawn (0: already waiting before the layout).
    for (size_t typed = 0; typed <= layout.lines.size(); ++typed) {
      Machine m;
      if (typed == 0) m.ScheduleKey(0, CharKey(0x1E, 'a'));
      m.SetMode(layout.mode);
      const std::vector<int64_t> starts = LineStarts(layout, m.Now());
      if (typed > 0) m.ScheduleKey(starts[typed - 1] + 1, CharKey(0x1E, 'a'));

      size_t stop = std::max<size_t>(typed, 1);
      while (stop <= layout.lines.size() && !layout.lines[stop - 1].check_after) ++stop;
      const bool stopped = stop <= layout.lines.size();

      EXPECT_EQ(layout.draw(m), stopped) << layout.name << ", key during line " << typed;
      ExpectScreen(m.display(), layout, stopped ? stop : layout.lines.size());
      EXPECT_EQ(m.keyboard().pending(), stopped ? 0u : 1u)
          << layout.name << ", key during line " << typed;
    }
  }
}

}  // namespace
}  // namespace osb
