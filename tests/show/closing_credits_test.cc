#include "show/closing_credits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "golden.h"
#include "platform/machine.h"
#include "scenes/logo_panel.h"
#include "show_harness.h"

namespace osb {
namespace {

struct CreditsRun {
  Machine machine;
  DelayState delay{};
  std::vector<PrintRecord> prints;
  std::vector<std::pair<int64_t, int64_t>> waits;  // each Delay's run of tick reads: start, end
  int64_t start = 0;
  int exit_code = -1;

  CreditsRun() {
    Delay(machine, delay, 0);  // the show's start-up calibration
    machine.OnPrint([this](int row, int column, int colour, std::string_view text) {
      prints.push_back(
          {machine.Now(), machine.display().mode(), row, column, colour, std::string(text)});
    });
    // A Delay is an unbroken run of tick reads, one pass apart.
    machine.OnService([this](Service s) {
      if (s != Service::kBiosTickByte) return;
      const int64_t now = machine.Now();
      if (waits.empty() || now - waits.back().second > kMid90sPc.bios_tick_byte) {
        waits.emplace_back(now, now);
      }
      waits.back().second = now;
    });
    start = machine.Now();
    exit_code = ClosingCredits(machine, delay);
  }
};

TEST(ClosingCreditsTest, EndsOnTheFinalTextScreen) {
  CreditsRun run;
  EXPECT_EQ(run.exit_code, 0);
  const Display& d = run.machine.display();
  EXPECT_EQ(d.mode(), ScreenMode::kText80x25);
  EXPECT_TRUE(MatchesFixture("final_screen.txt", ScreenDump(d)));
  // The logo rows are the panel's own lines.
  for (int row = 3; row <= 10; ++row) {
    const std::string_view line = LogoPanelLine(row);
    EXPECT_EQ(d.RowText(row).substr(1, line.size()), line) << row;
  }
  EXPECT_EQ(d.cursor_row(), 11);
  EXPECT_EQ(d.cursor_column(), 1);
}

TEST(ClosingCreditsTest, TypingAndHighlightLeaveBothLinesDarkGrey) {
  CreditsRun run;
  int typed21 = 0, typed22 = 0;
  std::vector<std::string> grid(3, std::string(30, ' '));
  std::vector<std::vector<int>> colour(3, std::vector<int>(30, 0));
  for (const PrintRecord& p : run.prints) {
    if (p.mode != ScreenMode::kVga640x480x16) continue;
    typed21 += p.row == 21 && p.column == 1 && p.colour == 8;
    typed22 += p.row == 22 && p.column == 1 && p.colour == 8;
    EXPECT_FALSE(p.row == 22 && p.column == 9) << "column 9 of row 22 is never drawn";
    for (size_t i = 0; i < p.text.size(); ++i) {
      grid[static_cast<size_t>(p.row - 20)][static_cast<size_t>(p.column) + i] = p.text[i];
      colour[static_cast<size_t>(p.row - 20)][static_cast<size_t>(p.column) + i] = p.colour;
    }
  }
  // 28 typing passes per line (complete after 26 and 12), then the highlight darkens column 1.
  EXPECT_EQ(typed21, 28 + 1);
  EXPECT_EQ(typed22, 28 + 1);
  EXPECT_EQ(grid[1].substr(1, 26), kFirstCreditText);
  EXPECT_EQ(grid[2].substr(1, 12), kSecondCreditText);  // column 8: the block wiped to a blank
  for (size_t line = 1; line <= 2; ++line) {
    for (size_t c = 1; c < 30; ++c) {
      if (grid[line][c] != ' ') {
        EXPECT_EQ(colour[line][c], 8) << "row " << 20 + line << " column " << c;
      }
    }
  }
  // The block was lit in column 8 once, before the wipe.
  int blocks = 0;
  for (const PrintRecord& p : run.prints)
    blocks += p.row == 22 && p.column == 8 && p.text == "\xB2";
  EXPECT_EQ(blocks, 1);
}

// Every wait is a calibrated Delay: it lasts the milliseconds asked, each "54 ms" of them a
// 54.925 ms tick of the BIOS clock. The waits asked, in order, as runs ("85 x56": 56 waits of
// 85 ms), are in the fixture; the drawing and the three mode switches add little.
TEST(ClosingCreditsTest, ItsPaceComesFromTheCalibratedDelay) {
  CreditsRun run;
  const double scale = 65'536.0 / 1'193'182.0 * 1e3 / 54;
  std::string asked;
  int previous = -1;
  int repeats = 0;
  auto end_run = [&] {
    if (repeats > 1) asked += " x" + std::to_string(repeats);
    if (repeats > 0) asked += "\n";
  };
  double total_waits = 0;
  for (const auto& [start, end] : run.waits) {
    const double ms = (end - start) / 1e3;
    const int ms_asked = static_cast<int>(std::lround(ms / scale));
    EXPECT_NEAR(ms, ms_asked * scale, 0.05) << "a wait of " << ms_asked << " ms";
    total_waits += ms;
    if (ms_asked != previous) {
      end_run();
      asked += std::to_string(ms_asked) + " ms";
      repeats = 0;
      previous = ms_asked;
    }
    ++repeats;
  }
  end_run();
  EXPECT_TRUE(MatchesFixture("credits_waits.txt", asked));
  const double total = (run.machine.Now() - run.start) / 1e3;
  EXPECT_GT(total, total_waits);
  EXPECT_LT(total, total_waits + 150);  // the drawing and three mode switches
  RecordProperty("credits_ms", std::to_string(total));
}

}  // namespace
}  // namespace osb
