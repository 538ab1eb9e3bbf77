/*
 * Draws each layout on a fresh machine and compares the logged steps and final screen with what is
 * expected. An undisturbed run is matched against a fixture; its rows and print times then serve
 * as the reference for runs in which a key arrives before the drawing or during a given line.
 */
#include "scenes/layouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "drawing_log.h"
#include "golden.h"

namespace osb {
namespace {

struct Layout {
  const char* name;
  ScreenMode mode;
  // Returns true when a key stopped the drawing.
  std::function<bool(Machine&)> draw;
  std::vector<int> checks_after;  // the rows whose line a key check follows
  const char* fixture;
};

const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      {"layout 1",
       ScreenMode::kEga640x350x16,
       [](Machine& m) {
         // Layout 1 has no key checks and so cannot be stopped; the wrapper supplies the false
         // that the common signature needs.
         DrawLayout1(m);
         return false;
       },
       {},
       "layout1.txt"},
      {"layout 2", ScreenMode::kEga640x350x16, DrawLayout2, {10, 16}, "layout2.txt"},
      {"layout 3", ScreenMode::kVga640x480x2, DrawLayout3, {5, 7, 11, 13, 14, 17}, "layout3.txt"},
  };
  return layouts;
}

TEST(LayoutsTest, DrawsEveryLineAndRunsTheChecksAfterTheirRows) {
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    const DrawingLog d = LogDrawing(layout.mode, layout.draw);
    EXPECT_FALSE(d.stopped);
    EXPECT_TRUE(MatchesFixture(layout.fixture, d.screen));
    // The expected steps are built from the rows just logged, so this tests only where the checks
    // fall; the fixture covers the lines themselves.
    EXPECT_EQ(d.steps, StepsWithChecks(d.rows, layout.checks_after));
  }
}

TEST(LayoutsTest, AKeyStopsTheDrawingAtTheFirstCheckAfterIt) {
  for (const Layout& layout : Layouts()) {
    const DrawingLog untouched = LogDrawing(layout.mode, layout.draw);
    const size_t lines = untouched.rows.size();
    // A key typed while line `typed` is drawn (0: already waiting before the layout).
    for (size_t typed = 0; typed <= lines; ++typed) {
      SCOPED_TRACE(std::string(layout.name) + ", key during line " + std::to_string(typed));
      const DrawingLog d =
          LogDrawing(layout.mode, layout.draw, typed == 0 ? 0 : untouched.print_times[typed - 1]);
      size_t stop = std::max<size_t>(typed, 1);
      // In layout 2, a key typed after the check at row 10 is noticed at row 16; one typed later
      // still runs the search past the last line.
      while (stop <= lines && !std::ranges::count(layout.checks_after, untouched.rows[stop - 1])) {
        ++stop;
      }
      const bool stopped = stop <= lines;
      EXPECT_EQ(d.stopped, stopped);
      // With no check left, stop is lines + 1, and the min brings it back to the last line, giving
      // the whole drawing.
      EXPECT_EQ(d.screen,
                DumpRowsUpTo(untouched.screen, untouched.rows[std::min(stop, lines) - 1]));
      // The check that stops the drawing takes the key; otherwise it is still pending.
      EXPECT_EQ(d.keys_left, stopped ? 0u : 1u);
    }
  }
}

}  // namespace
}  // namespace osb
