// The terminal's layout: which of its size's sources holds, and where a screen goes at that
// size, cut by the line's rule.
#include <gtest/gtest.h>

#include <optional>

#include "host/terminal/layout.h"

namespace osb {
namespace {

using Cut = TerminalLayout::Cut;

// The sources in the order a run meets them: each report, whether it asks for a redraw, and
// the size that holds after it.
TEST(TerminalLayoutTest, AStrongerSourceIsNotReplacedByAWeaker) {
  TerminalLayout layout;
  EXPECT_EQ(layout.size(), std::nullopt);
  EXPECT_FALSE(layout.Asked(std::nullopt));  // a terminal that does not know: nothing changes
  EXPECT_EQ(layout.size(), std::nullopt);
  EXPECT_TRUE(layout.Asked(TerminalSize{30, 90}));
  EXPECT_TRUE(layout.Asked(TerminalSize{30, 90}));  // asked again: drawn afresh all the same
  EXPECT_TRUE(layout.Asked(TerminalSize{40, 100}));
  EXPECT_EQ(layout.size(), (TerminalSize{40, 100}));

  TerminalLayout given;
  given.Given(TerminalSize{25, 80});
  EXPECT_FALSE(given.Asked(TerminalSize{50, 132}));  // --size holds over the terminal's own
  EXPECT_EQ(given.size(), (TerminalSize{25, 80}));
  EXPECT_TRUE(given.Place(25, 80).given);
  EXPECT_FALSE(given.Window(TerminalSize{25, 80}));  // the same size: nothing to redraw
  EXPECT_TRUE(given.Window(TerminalSize{31, 100}));  // a caller's window holds over --size
  EXPECT_FALSE(given.Place(25, 80).given);
  EXPECT_FALSE(given.Asked(TerminalSize{50, 132}));
  EXPECT_EQ(given.size(), (TerminalSize{31, 100}));
}

// Where a screen of the show goes: centred; a terminal without a size follows the screen; the
// VGA screens' 30 rows cut to 25 where the terminal has fewer, any screen to 24 in a terminal of
// 24, or, on a caller's line, any screen cut to the terminal's size; what is still too large
// does not fit, and names the least size that would do.
TEST(TerminalLayoutTest, TheScreenIsCutByTheLinesRuleAndCentred) {
  struct Case {
    const char* what;
    Cut cut;
    int term_rows, term_columns;               // 0x0: no size known
    int rows, columns;                         // the screen's
    int shown_rows, shown_columns, top, left;  // top 0: it does not fit
  };
  constexpr Cut kRows = Cut::kToDrawnRows, kSize = Cut::kToSize;
  const Case cases[] = {
      // clang-format off
      {"no size: the screen's own",          kRows, 0, 0,    30, 80, 30, 80, 1, 1},
      {"text in a larger terminal",          kRows, 31, 90,  25, 80, 25, 80, 4, 6},
      {"VGA whole where it fits",            kRows, 32, 100, 30, 80, 30, 80, 2, 11},
      {"VGA cut to 25 rows",                 kRows, 25, 80,  30, 80, 25, 80, 1, 1},
      {"VGA cut, centred in 29 rows",        kRows, 29, 100, 30, 80, 25, 80, 3, 11},
      {"VGA cut to 24 rows",                 kRows, 24, 80,  30, 80, 24, 80, 1, 1},
      {"text cut to 24 rows, centred across", kRows, 24, 100, 25, 80, 24, 80, 1, 11},
      {"too small: the least size named",    kRows, 20, 70,  30, 80, 24, 80, 0, 0},
      {"23 rows",                            kRows, 23, 80,  25, 80, 24, 80, 0, 0},
      {"too narrow",                         kRows, 40, 79,  30, 80, 24, 80, 0, 0},
      {"a caller's line: cut to its size",   kSize, 24, 70,  30, 80, 24, 70, 1, 1},
      {"a caller's line: centred in more",   kSize, 31, 100, 25, 80, 25, 80, 4, 11},
      {"a caller's line with no size yet",   kSize, 0, 0,    30, 80, 30, 80, 1, 1},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalLayout layout(c.cut);
    if (c.term_rows > 0) layout.Asked(TerminalSize{c.term_rows, c.term_columns});
    const Placement at = layout.Place(c.rows, c.columns);
    const TerminalSize terminal = c.term_rows > 0 ? TerminalSize{c.term_rows, c.term_columns}
                                                  : TerminalSize{c.rows, c.columns};
    EXPECT_EQ(at.terminal, terminal);
    EXPECT_EQ(at.rows, c.shown_rows);
    EXPECT_EQ(at.columns, c.shown_columns);
    EXPECT_EQ(at.top, c.top);
    EXPECT_EQ(at.left, c.left);
    EXPECT_EQ(at.fits(), c.top > 0);
    // The show runs exactly where every screen of it fits.
    if (c.rows == 30) {
      EXPECT_EQ(layout.ShowFits(), at.fits());
    }
  }
}

}  // namespace
}  // namespace osb
