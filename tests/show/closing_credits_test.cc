#include "show/closing_credits.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(d.RowText(1), std::string(80, ' '));
  EXPECT_EQ(d.RowText(2).substr(0, 36), std::string(kFinalCreditLine) + " ");
  for (int c = 1; c <= 35; ++c) EXPECT_EQ(d.cell(2, c).colour, 15);
  const int shade[] = {0, 0, 0, 15, 15, 15, 7, 7, 7, 8, 8};
  for (int row = 3; row <= 10; ++row) {
    const std::string_view line = LogoPanelLine(row);
    EXPECT_EQ(d.RowText(row).substr(1, line.size()), line) << row;
    EXPECT_EQ(d.cell(row, 2).colour, shade[row]) << row;
  }
  EXPECT_EQ(d.RowText(11), std::string(80, ' '));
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

TEST(ClosingCreditsTest, ItsPaceComesFromTheCalibratedDelay) {
  CreditsRun run;
  ASSERT_EQ(run.waits.size(), 56u + 36u);
  const double scale = 65'536.0 / 1'193'182.0 * 1e3 / 54;  // a "54 ms" tick is 54.925 ms
  std::vector<double> asked(56, 85.0);
  for (int i = 0; i < 34; ++i) asked.push_back(20);
  asked.insert(asked.begin() + 56 + 31, 40);  // entry 32
  asked.push_back(300);
  ASSERT_EQ(asked.size(), run.waits.size());
  double total_waits = 0;
  for (size_t i = 0; i < asked.size(); ++i) {
    const double ms = (run.waits[i].second - run.waits[i].first) / 1e3;
    EXPECT_NEAR(ms, asked[i] * scale, 0.05) << "wait " << i;
    total_waits += ms;
  }
  const double total = (run.machine.Now() - run.start) / 1e3;
  EXPECT_NEAR(total_waits, (56 * 85 + 1'020) * scale, 1.0);
  EXPECT_GT(total, total_waits);
  EXPECT_LT(total, total_waits + 150);  // the drawing and three mode switches
  RecordProperty("credits_ms", std::to_string(total));
}

}  // namespace
}  // namespace osb
