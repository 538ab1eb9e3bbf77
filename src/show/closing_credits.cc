/*
 * Types two credit lines by reprinting ever longer prefixes, then replays a table of
 * single-character draws that moves a white highlight along them, and ends on a text screen with
 * the logo. Delay paces the first two parts; the last is printed without waits.
 */
#include "show/closing_credits.h"

#include <algorithm>
#include <array>

#include "scenes/logo_panel.h"

namespace osb {

namespace {

// Passes per line, whatever its length. The first text has 26 characters, so its last 2 passes
// repeat it whole; the second has 12 and repeats for 16. Each line thus waits 28 * 85 = 2380 ms.
constexpr int kTypingPasses = 28;
constexpr float kTypingWaitMs = 85;

struct HighlightDraw {
  int row;
  int column;
  int colour;
  char character;
};

// One step of the highlight: the first `count` draws in order, then a single wait. Unused draws
// are zeroed and must not be drawn, since rows and columns start at 1.
struct HighlightEntry {
  std::array<HighlightDraw, 3> draws;
  int count;  // draws used
  float wait_ms;
};

constexpr char kBlock = '\xB2';  // ▓, lit where the second line has a blank

// Each entry lights the next character white and turns the one lit before it dark grey again.
constexpr std::array<HighlightEntry, 36> kHighlight = {{
    {{{{21, 1, 15, 'C'}}}, 1, 20},
    {{{{21, 2, 15, 'o'}, {21, 1, 8, 'C'}}}, 2, 20},
    {{{{21, 3, 15, 'd'}, {21, 2, 8, 'o'}}}, 2, 20},
    {{{{21, 4, 15, 'e'}, {21, 3, 8, 'd'}}}, 2, 20},
    {{{{21, 5, 15, 'd'}, {21, 4, 8, 'e'}}}, 2, 20},
    {{{{21, 6, 15, ' '}}}, 1, 20},
    {{{{21, 7, 15, 'B'}, {21, 5, 8, 'd'}}}, 2, 20},
    {{{{21, 8, 15, 'y'}, {21, 7, 8, 'B'}}}, 2, 20},
    {{{{21, 9, 15, ' '}, {21, 10, 15, ':'}, {21, 8, 8, 'y'}}}, 3, 20},
    {{{{21, 11, 15, ' '}, {21, 12, 15, 'R'}, {21, 10, 8, ':'}}}, 3, 20},
    {{{{21, 13, 15, 'e'}, {21, 12, 8, 'R'}}}, 2, 20},
    {{{{21, 14, 15, 'g'}, {21, 13, 8, 'e'}}}, 2, 20},
    {{{{21, 15, 15, 'e'}, {21, 14, 8, 'g'}}}, 2, 20},
    {{{{21, 16, 15, 'n'}, {21, 15, 8, 'e'}}}, 2, 20},
    {{{{21, 17, 15, 't'}, {21, 16, 8, 'n'}}}, 2, 20},
    {{{{21, 18, 15, ' '}, {21, 19, 15, 'O'}, {21, 17, 8, 't'}}}, 3, 20},
    {{{{21, 20, 15, 'f'}, {21, 19, 8, 'O'}}}, 2, 20},
    {{{{21, 21, 15, ' '}, {21, 22, 15, 'G'}, {21, 20, 8, 'f'}}}, 3, 20},
    {{{{21, 23, 15, 'l'}, {21, 22, 8, 'G'}}}, 2, 20},
    {{{{21, 24, 15, 'a'}, {21, 23, 8, 'l'}}}, 2, 20},
    {{{{21, 25, 15, 's'}, {21, 24, 8, 'a'}}}, 2, 20},
    {{{{21, 26, 15, 's'}, {21, 25, 8, 's'}}}, 2, 20},
    {{{{21, 26, 8, 's'}}}, 1, 20},
    {{{{22, 1, 15, '['}}}, 1, 20},
    {{{{22, 1, 8, '['}, {22, 2, 15, 'G'}}}, 2, 20},
    {{{{22, 2, 8, 'G'}, {22, 3, 15, 'L'}}}, 2, 20},
    {{{{22, 3, 8, 'L'}, {22, 4, 15, 'I'}}}, 2, 20},
    {{{{22, 4, 8, 'I'}, {22, 5, 15, 'N'}}}, 2, 20},
    {{{{22, 5, 8, 'N'}, {22, 6, 15, 'T'}}}, 2, 20},
    {{{{22, 6, 8, 'T'}, {22, 7, 15, ']'}}}, 2, 20},
    {{{{22, 7, 8, ']'}, {22, 8, 15, kBlock}}}, 2, 20},
    {{{{22, 8, 8, ' '}}}, 1, 40},
    {{{{22, 10, 15, '\''}}}, 1, 20},
    {{{{22, 10, 8, '\''}, {22, 11, 15, '9'}}}, 2, 20},
    {{{{22, 11, 8, '9'}, {22, 12, 15, '5'}}}, 2, 20},
    {{{{22, 12, 8, '5'}}}, 1, 300},
}};

void TypeCredit(ShowFace& m, DelayState& delay, int row, std::string_view text) {
  for (int n = 1; n <= kTypingPasses; ++n) {
    // PrintLine moves on to the next row, so each pass must return to column 1 to overwrite the
    // shorter prefix.
    m.SetCursor(row, 1);
    m.PrintLine(text.substr(0, std::min<size_t>(static_cast<size_t>(n), text.size())));
    Delay(m, delay, kTypingWaitMs);
  }
}

// Both ends are included, and the colour in force is used.
void PrintLogoRows(ShowFace& m, int first, int last) {
  for (int row = first; row <= last; ++row) {
    m.SetCursor(row, kLogoPanelColumn);
    m.PrintLine(LogoPanelLine(row));
  }
}

}  // namespace

// Mode, colours and cursor are all set here, so ShowFlow can run the credits again from the top
// after an Esc has cut them short.
int ClosingCredits(ShowFace& m, DelayState& delay) {
  // 1-5: type both credit lines in dark grey.
  m.SetMode(ScreenMode::kVga640x480x16);
  m.ClearScreen();
  // Must follow SetMode, which puts the mode's own colour in force.
  m.SetColour(8);
  TypeCredit(m, delay, 21, kFirstCreditText);
  m.SetColour(8);
  TypeCredit(m, delay, 22, kSecondCreditText);

  // 6: the highlight.
  for (const HighlightEntry& entry : kHighlight) {
    for (int i = 0; i < entry.count; ++i) {
      const HighlightDraw& d = entry.draws[static_cast<size_t>(i)];
      m.SetCursor(d.row, d.column);
      m.SetColour(d.colour);
      // The character has no terminating zero, so the view is given its length of 1.
      m.PrintLine(std::string_view(&d.character, 1));
    }
    // Waiting once per entry changes the new and the old letter together. The waits add up to 34 *
    // 20 + 40 + 300 = 1020 ms.
    Delay(m, delay, entry.wait_ms);
  }

  // 7-12: back to text, the final credit line and the logo in three shades.
  m.SetMode(ScreenMode::kEga640x350x16);
  m.SetMode(ScreenMode::kText80x25);
  m.SetColour(15);
  m.PrintLine("");
  m.PrintLine(kFinalCreditLine);
  m.SetColour(15);
  PrintLogoRows(m, 3, 5);
  m.SetColour(7);
  PrintLogoRows(m, 6, 8);
  m.SetColour(8);
  // Stops at the banner on row 10; the panel's rows 11 and 12 hold nothing visible.
  PrintLogoRows(m, 9, 10);

  // 13: the program ends; the text screen keeps what was printed.
  return 0;
}

}  // namespace osb
