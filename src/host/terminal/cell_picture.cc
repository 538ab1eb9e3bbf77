#include "host/terminal/cell_picture.h"

#include <utility>

namespace osb {

void CellPicture::Attach(Machine& machine, std::function<void()> ready) {
  // The screen at power-on, blank, until the first retrace: a show held from its start still
  // has a picture to place, and so a request for a larger terminal to make.
  const ModeInfo& m = machine.display().info();
  grid_.Reset(m.rows, m.columns);
  taken_ = true;
  feed_.Attach(machine, std::move(ready));
}

bool CellPicture::Take() {
  if (!feed_.Take(grid_)) return false;
  taken_ = true;
  return true;
}

void CellPicture::Frame(const TerminalLayout& layout, std::string& out) {
  const Placement at = layout.Place(grid_.rows, grid_.columns);
  if (at.rows == grid_.rows && at.columns == grid_.columns) {
    encoder_.Frame(grid_, at, out);
    return;
  }
  cut_ = grid_.Cropped(at.rows, at.columns);
  encoder_.Frame(cut_, at, out);
}

}  // namespace osb
