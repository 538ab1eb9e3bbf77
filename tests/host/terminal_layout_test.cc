// The terminal's layout: which of its size's sources holds, and where a screen goes at that
// size, cut by the line's rule.
#include "host/terminal/layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
// VGA screens' 30 rows cut to 25 where the terminal has fewer, or, on a caller's line, any
// screen cut to the terminal's size; what is still too large does not fit.
TEST(TerminalLayoutTest, TheScreenIsCutByTheLinesRuleAndCentred) {
  struct Case {
    std::string what;
    Cut cut;
    std::optional<TerminalSize> size;
    int rows, columns;  // the screen's
    Placement at;
  };
  const Case cases[] = {
      {"no size: the screen's own", Cut::kToDrawnRows, std::nullopt, 30, 80,
       {{30, 80}, 30, 80, 1, 1}},
      {"text in a larger terminal", Cut::kToDrawnRows, TerminalSize{31, 90}, 25, 80,
       {{31, 90}, 25, 80, 4, 6}},
      {"VGA whole where it fits", Cut::kToDrawnRows, TerminalSize{32, 100}, 30, 80,
       {{32, 100}, 30, 80, 2, 11}},
      {"VGA cut to 25 rows", Cut::kToDrawnRows, TerminalSize{25, 80}, 30, 80,
       {{25, 80}, 25, 80, 1, 1}},
      {"VGA cut, centred in 29 rows", Cut::kToDrawnRows, TerminalSize{29, 100}, 30, 80,
       {{29, 100}, 25, 80, 3, 11}},
      {"VGA cut, still too large", Cut::kToDrawnRows, TerminalSize{24, 80}, 30, 80,
       {{24, 80}, 25, 80, 0, 0}},
      {"text too large", Cut::kToDrawnRows, TerminalSize{24, 80}, 25, 80,
       {{24, 80}, 25, 80, 0, 0}},
      {"too narrow", Cut::kToDrawnRows, TerminalSize{40, 79}, 25, 80, {{40, 79}, 25, 80, 0, 0}},
      {"a caller's line: cut to its size", Cut::kToSize, TerminalSize{24, 70}, 30, 80,
       {{24, 70}, 24, 70, 1, 1}},
      {"a caller's line: centred in a larger window", Cut::kToSize, TerminalSize{31, 100}, 25,
       80, {{31, 100}, 25, 80, 4, 11}},
      {"a caller's line with no size yet", Cut::kToSize, std::nullopt, 30, 80,
       {{30, 80}, 30, 80, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalLayout layout(c.cut);
    layout.Asked(c.size);
    const Placement at = layout.Place(c.rows, c.columns);
    EXPECT_EQ(at.terminal, c.at.terminal);
    EXPECT_EQ(at.rows, c.at.rows);
    EXPECT_EQ(at.columns, c.at.columns);
    EXPECT_EQ(at.top, c.at.top);
    EXPECT_EQ(at.left, c.at.left);
    EXPECT_EQ(at.fits(), c.at.top > 0);
  }
}

}  // namespace
}  // namespace osb
