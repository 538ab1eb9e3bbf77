#include "host/desktop/screen_feed.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace osb {

namespace {

// Brings the cell at pixel (x0, y0), cw x ch, of `to` up to `from`; the rectangle of the
// pixels that differed, or an empty one. Memory-bound: a star changes one pixel of a cell,
// whose other rows are only read, so the 8-pixel rows of the graphics modes are compared as
// one word each.
PixelRect UpdateCell(const uint8_t* from, std::vector<uint8_t>& to, int width, int x0, int y0,
                     int cw, int ch) {
  PixelRect r{x0 + cw, y0 + ch, x0, y0};
  for (int y = y0; y < y0 + ch; ++y) {
    const uint8_t* a = &from[static_cast<size_t>(y) * width + x0];
    uint8_t* b = &to[static_cast<size_t>(y) * width + x0];
    int first = 0;
    int last = cw - 1;
    if (cw == 8) {
      uint64_t wa;
      uint64_t wb;
      std::memcpy(&wa, a, 8);
      std::memcpy(&wb, b, 8);
      const uint64_t diff = wa ^ wb;
      if (diff == 0) continue;
      const int low = std::countr_zero(diff) / 8;
      const int high = 7 - std::countl_zero(diff) / 8;
      const bool little = std::endian::native == std::endian::little;  // byte 0 the lowest
      first = little ? low : 7 - high;
      last = little ? high : 7 - low;
      std::memcpy(b, a, 8);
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

void ScreenFeed::Attach(Machine& machine) {
  machine.OnRetrace([this, &machine] { Post(machine.display(), machine.Now()); });
}

void ScreenFeed::Post(const Display& display, int64_t now_us) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    const PictureId id = display.Picture(now_us);
    if (id == posted_id_) return;
    display.ChangesSince(posted_id_, now_us, marks_);
    posted_id_ = id;
    if (!marks_.any) return;
    const bool reshaped = posted_.mode != display.mode() || posted_.index.empty();
    posted_.mode = display.mode();
    posted_.width = display.width();
    posted_.height = display.height();
    if (reshaped || marks_.all || pending_all_) {
      display.RenderIndexed(posted_.index, now_us);
      pending_all_ = true;
      pending_rects_.clear();
    } else {
      // In graphics the framebuffer is the picture's indices: compared as it is, it costs no
      // drawing and half the memory traffic.
      const uint8_t* now = display.pixels().data();
      if (!display.info().graphics) {
        display.RenderIndexed(rendered_, now_us, marks_);
        now = rendered_.data();
      }
      const size_t before = pending_rects_.size();
      AddChangedRects(now);
      if (pending_rects_.size() == before) return;  // drawn and drawn back: nothing to show
      if (pending_rects_.size() > kMostRects) {
        pending_all_ = true;
        pending_rects_.clear();
      }
    }
    wake = !fresh_;
    fresh_ = true;
  }
  if (wake) wake_();
}

void ScreenFeed::AddChangedRects(const uint8_t* now) {
  const int cw = marks_.cell_width;
  const int ch = marks_.cell_height;
  const int width = posted_.width;
  for (int row = 0; row < marks_.rows; ++row) {
    if (!marks_.row_any[row]) continue;
    const int y0 = row * ch;
    const int h = std::min(ch, posted_.height - y0);
    const uint8_t* cells = &marks_.cells[static_cast<size_t>(row) * marks_.columns];
    PixelRect run;  // the rectangle being merged in this row; empty when x1 <= x0
    for (int column = 0; column < marks_.columns; ++column) {
      if (!cells[column]) continue;
      const int x0 = column * cw;
      const PixelRect r =
          UpdateCell(now, posted_.index, width, x0, y0, std::min(cw, width - x0), h);
      if (r.x1 <= r.x0) continue;
      if (run.x1 > run.x0 && r.x0 - run.x1 <= kMergeGap) {
        run = {run.x0, std::min(run.y0, r.y0), r.x1, std::max(run.y1, r.y1)};
        continue;
      }
      if (run.x1 > run.x0) pending_rects_.push_back(run);
      run = r;
    }
    if (run.x1 > run.x0) pending_rects_.push_back(run);
  }
}

bool ScreenFeed::Take(ScreenFrame& frame, FrameChanges& changed) {
  std::lock_guard lock(mutex_);
  if (!fresh_) return false;
  fresh_ = false;
  changed.rects.clear();
  if (pending_all_ || !frame.SameShape(posted_) || frame.index.size() != posted_.index.size()) {
    frame = posted_;
    changed.all = true;
  } else {
    changed.all = false;
    changed.rects.swap(pending_rects_);
    for (const PixelRect& r : changed.rects) {
      for (int y = r.y0; y < r.y1; ++y) {
        const size_t at = static_cast<size_t>(y) * frame.width + r.x0;
        std::memcpy(&frame.index[at], &posted_.index[at], r.x1 - r.x0);
      }
    }
  }
  pending_all_ = false;
  pending_rects_.clear();
  return true;
}

}  // namespace osb
