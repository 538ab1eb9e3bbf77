#include "platform/picture_tracker.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace osb {

namespace {

// Brings the cell at pixel (x0, y0), cw x ch, of `to` up to `from`; the rectangle of the
// pixels that differed, or an empty one. Memory-bound: a star changes one pixel of a cell,
// whose other rows are only read, so the rows of the graphics modes' cells are compared as
// one word each (kGraphicsCellWidth).
PixelRect UpdateCell(const uint8_t* from, std::vector<uint8_t>& to, int width, int x0, int y0,
                     int cw, int ch) {
  PixelRect r{x0 + cw, y0 + ch, x0, y0};
  for (int y = y0; y < y0 + ch; ++y) {
    const uint8_t* a = &from[static_cast<size_t>(y) * width + x0];
    uint8_t* b = &to[static_cast<size_t>(y) * width + x0];
    int first = 0;
    int last = cw - 1;
    if (cw == kGraphicsCellWidth) {
      uint64_t wa;
      uint64_t wb;
      std::memcpy(&wa, a, sizeof wa);
      std::memcpy(&wb, b, sizeof wb);
      const uint64_t diff = wa ^ wb;
      if (diff == 0) continue;
      const int low = std::countr_zero(diff) / 8;
      const int high = 7 - std::countl_zero(diff) / 8;
      const bool little = std::endian::native == std::endian::little;  // byte 0 the lowest
      first = little ? low : 7 - high;
      last = little ? high : 7 - low;
      std::memcpy(b, a, sizeof wa);
    } else {
      while (first < cw && a[first] == b[first]) ++first;
      if (first == cw) continue;
      while (a[last] == b[last]) --last;
      for (int x = first; x <= last; ++x) b[x] = a[x];
    }
    r.x0 = std::min(r.x0, x0 + first);
    r.x1 = std::max(r.x1, x0 + last + 1);
    r.y0 = std::min(r.y0, y);
    r.y1 = y + 1;
  }
  return r;
}

}  // namespace

PixelRect Bounds(std::span<const PixelRect> rects) {
  if (rects.empty()) return {};
  PixelRect all = rects.front();
  for (const PixelRect& r : rects) {
    all.x0 = std::min(all.x0, r.x0);
    all.y0 = std::min(all.y0, r.y0);
    all.x1 = std::max(all.x1, r.x1);
    all.y1 = std::max(all.y1, r.y1);
  }
  return all;
}

bool PictureTracker::Look(const Display& display, int64_t now_us) {
  const PictureId id = display.Picture(now_us);
  if (id == seen_) {
    // Marks from an earlier look would say this one changed something.
    if (changes_.any || changes_.all) display.ChangesSince(seen_, now_us, changes_);
    return false;
  }
  display.ChangesSince(seen_, now_us, changes_);
  seen_ = id;
  return changes_.any;
}

PictureChange PictureCopy::Take(const Display& display, int64_t now_us,
                                std::vector<PixelRect>* rects) {
  if (!tracker_.Look(display, now_us)) return PictureChange::kNone;
  const Damage& marks = tracker_.changes();
  const bool reshaped = mode_ != display.mode() || width_ != display.width() ||
                        height_ != display.height() || indices_.empty();
  mode_ = display.mode();
  width_ = display.width();
  height_ = display.height();
  if (reshaped || marks.all) {
    display.RenderIndexed(indices_, now_us);
    return PictureChange::kAll;
  }
  if (!rects) {
    display.RenderIndexed(indices_, now_us, marks);
    return PictureChange::kSome;
  }
  // In graphics the framebuffer is the picture's indices: compared as it is, it costs no
  // drawing and half the memory traffic.
  const uint8_t* now = display.pixels().data();
  if (!display.info().graphics) {
    display.RenderIndexed(rendered_, now_us, marks);
    now = rendered_.data();
  }
  const size_t before = rects->size();
  CompareMarked(now, *rects);
  return rects->size() == before ? PictureChange::kNone : PictureChange::kSome;
}

void PictureCopy::CompareMarked(const uint8_t* now, std::vector<PixelRect>& rects) {
  const Damage& marks = tracker_.changes();
  const int cw = marks.cell_width;
  const int ch = marks.cell_height;
  for (int row = 0; row < marks.rows; ++row) {
    if (!marks.row_any[row]) continue;
    const int y0 = row * ch;
    const int h = std::min(ch, height_ - y0);
    const uint8_t* cells = &marks.cells[static_cast<size_t>(row) * marks.columns];
    PixelRect run;  // the rectangle being merged in this row; empty when x1 <= x0
    for (int column = 0; column < marks.columns; ++column) {
      if (!cells[column]) continue;
      const int x0 = column * cw;
      const PixelRect r = UpdateCell(now, indices_, width_, x0, y0, std::min(cw, width_ - x0), h);
      if (r.x1 <= r.x0) continue;
      if (run.x1 > run.x0 && r.x0 - run.x1 <= kMergeGap) {
        run = {run.x0, std::min(run.y0, r.y0), r.x1, std::max(run.y1, r.y1)};
        continue;
      }
      if (run.x1 > run.x0) rects.push_back(run);
      run = r;
    }
    if (run.x1 > run.x0) rects.push_back(run);
  }
}

}  // namespace osb
