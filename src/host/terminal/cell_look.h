// What one character cell of the emulated screen looks like in a terminal cell.
//
// A cell that holds printed text shows that character in its colour. A cell into which the
// star field plotted pixels shows them as a braille pattern: its 2x4 dots each stand for a
// quarter of the cell's width and height, lit where any pixel of that block is lit, so a
// one-pixel star is one dot that moves across the cell as the star moves. A printed glyph
// stays readable over the stars: while at least half of its own pixels are still lit the cell
// shows the character, and stars passing over it are not drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/display.h"

namespace osb {

struct CellLook {
  uint8_t code = ' ';  // CP437 character, when dots is 0
  uint8_t dots = 0;    // braille dots (bit 0 = dot 1 ... bit 7 = dot 8, Unicode's order)
  uint8_t colour = 7;  // palette index 0-15 (the 2-colour mode: 0 or 15)
  friend bool operator==(const CellLook&, const CellLook&) = default;
};

// The screen as terminal cells, row by row.
struct CellGrid {
  int rows = 0;
  int columns = 0;
  std::vector<CellLook> cells;

  void Reset(int new_rows, int new_columns) {
    rows = new_rows;
    columns = new_columns;
    cells.assign(static_cast<size_t>(rows) * columns, CellLook{});
  }
  CellLook& at(int row, int column) {  // 1-based
    return cells[static_cast<size_t>(row - 1) * columns + (column - 1)];
  }
  const CellLook& at(int row, int column) const {
    return cells[static_cast<size_t>(row - 1) * columns + (column - 1)];
  }
  // The top-left `max_rows` x `max_columns` cells.
  CellGrid Cropped(int max_rows, int max_columns) const;
  friend bool operator==(const CellGrid&, const CellGrid&) = default;
};

// The look of the cell at (row, column), 1-based, of the display as it is now.
CellLook LookOf(const Display& display, int row, int column);

// The braille pattern's Unicode code point.
inline char32_t BrailleCodePoint(uint8_t dots) { return 0x2800 + dots; }

}  // namespace osb
