/*
 * Keeps the terminal size from the highest-ranked source heard so far and works out where the
 * picture goes in it. Place and ShowFits read that size, and take an unknown one as large enough.
 */
#include "host/terminal/layout.h"

#include <algorithm>

namespace osb {

// Rank is the order of Source's values: a lower one is refused, an equal one replaces the size.
bool TerminalLayout::Take(Source source, TerminalSize size) {
  if (source < source_) return false;
  source_ = source;
  size_ = size;
  return true;
}

void TerminalLayout::Given(TerminalSize size) { Take(Source::kGiven, size); }

bool TerminalLayout::Asked(std::optional<TerminalSize> size) {
  return size && Take(Source::kAsked, *size);
}

bool TerminalLayout::Window(TerminalSize size) {
  return size_ != size && Take(Source::kWindow, size);
}

Placement TerminalLayout::Place(int rows, int columns) const {
  Placement at;
  at.terminal = size_.value_or(TerminalSize{rows, columns});
  at.given = source_ == Source::kGiven;
  at.rows = rows;
  at.columns = columns;
  if (size_ && cut_ == Cut::kToSize) {
    at.rows = std::min(rows, at.terminal.rows);
    at.columns = std::min(columns, at.terminal.columns);
  } else if (size_ && at.terminal.rows < rows) {
    // Stays at kLeastSize.rows or more unless the picture itself is shorter, so a terminal below
    // that fails the fit test.
    at.rows = std::min(rows, std::clamp(at.terminal.rows, kLeastSize.rows, kDrawnRows));
  }
  if (at.terminal.rows >= at.rows && at.terminal.columns >= at.columns) {
    // Centred and 1-based: 80 columns in 101 start at 21 / 2 + 1 = 11, the odd column falling on
    // the right.
    at.top = (at.terminal.rows - at.rows) / 2 + 1;
    at.left = (at.terminal.columns - at.columns) / 2 + 1;
  } else {
    at.rows = std::min(rows, kLeastSize.rows);  // the request names the least that would do
  }
  return at;
}

bool TerminalLayout::ShowFits() const {
  if (!size_ || cut_ == Cut::kToSize) return true;
  return size_->rows >= kLeastSize.rows && size_->columns >= kLeastSize.columns;
}

}  // namespace osb
