#include "host/desktop/screen_feed.h"

#include <algorithm>
#include <cstring>

namespace osb {

namespace {

// Copies the pixel rows of every cell row that changed.
void CopyChangedRows(const ScreenFrame& from, const Damage& changed, ScreenFrame& to) {
  for (int row = 1; row <= changed.rows; ++row) {
    if (!changed.RowChanged(row)) continue;
    const int y0 = (row - 1) * changed.cell_height;
    const int y1 = std::min(from.height, y0 + changed.cell_height);
    const size_t at = static_cast<size_t>(y0) * from.width;
    std::memcpy(&to.index[at], &from.index[at], static_cast<size_t>(y1 - y0) * from.width);
  }
}

}  // namespace

void MergeDamage(Damage& into, const Damage& more) {
  if (!more.any) return;
  into.any = true;
  if (into.all) return;
  if (more.all || more.rows != into.rows || more.columns != into.columns) {
    into.all = true;
    return;
  }
  for (int row = 0; row < into.rows; ++row) {
    if (!more.row_any[row]) continue;
    into.row_any[row] = 1;
    const size_t at = static_cast<size_t>(row) * into.columns;
    for (int c = 0; c < into.columns; ++c) into.cells[at + c] |= more.cells[at + c];
  }
}

void ScreenFeed::Attach(Machine& machine) {
  machine.OnRetrace([this, &machine] { Post(machine.display(), machine.Now()); });
}

void ScreenFeed::Post(const Display& display, int64_t now_us) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    const PictureId id = display.Picture(now_us);
    if (id == posted_id_) return;
    display.ChangesSince(posted_id_, now_us, changes_);
    if (!changes_.any) {
      posted_id_ = id;
      return;
    }
    const bool reshaped = posted_.mode != display.mode() || posted_.index.empty();
    posted_.mode = display.mode();
    posted_.width = display.width();
    posted_.height = display.height();
    if (reshaped) changes_.all = true;
    display.RenderIndexed(posted_.index, now_us, changes_);
    if (fresh_) {
      MergeDamage(posted_changes_, changes_);
    } else {
      posted_changes_ = changes_;
    }
    posted_id_ = id;
    wake = !fresh_;
    fresh_ = true;
  }
  if (wake) wake_();
}

bool ScreenFeed::Take(ScreenFrame& frame, Damage& changed) {
  std::lock_guard lock(mutex_);
  if (!fresh_) return false;
  changed = posted_changes_;
  if (changed.all || !frame.SameShape(posted_) || frame.index.size() != posted_.index.size()) {
    frame = posted_;
    changed.all = true;
  } else {
    CopyChangedRows(posted_, changed, frame);
  }
  fresh_ = false;
  return true;
}

}  // namespace osb
