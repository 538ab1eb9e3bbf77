// The letter shading: while the song plays, the ends of layout 1's lines are redrawn in grey,
// a few characters per song step. Row 5's initials become dark grey, light grey, white; on
// rows 6 to 17 the outermost character at each end turns dark grey (8) and the one next to it
// light grey (7).
//
// Each entry redraws the very characters layout 1 shows at its cells, so a draw changes only
// their colour. An entry without a colour of its own draws in the colour left by the draw
// before it; the schedule is ordered so that this is the intended grey.
#pragma once

#include <array>
#include <string_view>

#include "platform/show_face.h"

namespace osb {

inline constexpr int kNoColour = -1;  // draw in the colour already in force

struct ShadeEntry {
  int count;  // the RevealCount at which it is drawn, 1 to 47
  int row;
  int column;
  std::string_view text;  // one or two characters
  int colour;             // set before drawing, or kNoColour
};

// 51 entries in row order, and within a row: first, second, last but one, last character.
// Rows 10 and 11 share the counts 20 to 23, row 10's entry first.
extern const std::array<ShadeEntry, 51> ShadeSchedule;

// Draws the entries scheduled for `count`, in table order: nothing outside 1 to 47, one entry
// for most counts, two for 20 to 23. Never reads the keyboard, never waits. Expects layout 1
// on screen, unchanged.
void ShadeLetters(ShowFace& machine, int count);

}  // namespace osb
