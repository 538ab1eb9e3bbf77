/*
 * Keeps two copies of the picture with a queue between them: Take() updates the indexed copy and
 * queues the changed pixels, and ShowUntil() later paints them into the RGBA copy. Each queued
 * entry holds only differences from the one before, so entries must be applied in order and none
 * skipped.
 */
#include "host/web/web_picture.h"

#include <algorithm>

namespace osb {

bool WebPicture::Take(const Display& display, int64_t now_us) {
  const PictureId id = display.Picture(now_us);
  if (id == taken_id_) return false;
  // The changes are asked for against the old identity, so this must come before taken_id_ is
  // replaced.
  display.ChangesSince(taken_id_, now_us, damage_);
  taken_id_ = id;
  if (!damage_.any) return false;
  const int w = display.width();
  const int h = display.height();
  // A buffer of another size cannot be patched; the first picture, finding it empty, is also taken
  // whole.
  if (damage_.all || indices_.size() != static_cast<size_t>(w) * h) damage_.all = true;
  display.RenderIndexed(indices_, now_us, damage_);

  Taken t{now_us, w, h, {}, {}, {}};
  const auto palette = display.palette();
  std::copy(palette.begin(), palette.end(), t.palette.begin());
  if (damage_.all) {
    t.rects.push_back({0, 0, w, h});
  } else {
    // One rectangle a row of cells: from its first changed cell to its last.
    for (int row = 1; row <= damage_.rows; ++row) {
      if (!damage_.RowChanged(row)) continue;
      int first = damage_.columns;
      int last = 0;
      for (int column = 1; column <= damage_.columns; ++column) {
        if (damage_.Changed(row, column)) {
          first = std::min(first, column);
          last = column;
        }
      }
      // Cells count from 1, pixels from 0: with 8 by 16 cells, columns 3 to 5 of row 2 give x 16,
      // y 16, width 24, height 16.
      t.rects.push_back({(first - 1) * damage_.cell_width, (row - 1) * damage_.cell_height,
                         (last - first + 1) * damage_.cell_width, damage_.cell_height});
    }
  }
  for (const PixelRect& r : t.rects) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      // Pixels are packed by rectangle, then line, the order in which ShowUntil() reads them back.
      const uint8_t* line = indices_.data() + static_cast<size_t>(y) * w + r.x;
      t.indices.insert(t.indices.end(), line, line + r.width);
    }
  }
  taken_.push_back(std::move(t));
  return true;
}

bool WebPicture::ShowUntil(int64_t until_us) {
  changed_.clear();
  bool whole = false;
  while (!taken_.empty() && taken_.front().at_us <= until_us) {
    const Taken& t = taken_.front();
    if (t.width != width_ || t.height != height_) {
      width_ = t.width;
      height_ = t.height;
      rgba_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
      whole = true;
    }
    const uint8_t* from = t.indices.data();
    for (const PixelRect& r : t.rects) {
      for (int y = r.y; y < r.y + r.height; ++y) {
        uint8_t* out = rgba_.data() + (static_cast<size_t>(y) * width_ + r.x) * 4;
        for (int x = 0; x < r.width; ++x, out += 4) {
          // The mask keeps the index inside the 16 palette entries; a colour of 0xAA5500 is
          // written as the bytes AA, 55, 00.
          const uint32_t c = t.palette[*from++ & 15];
          out[0] = static_cast<uint8_t>(c >> 16);
          out[1] = static_cast<uint8_t>(c >> 8);
          out[2] = static_cast<uint8_t>(c);
          out[3] = 255;
        }
      }
      if (!whole) changed_.push_back(r);
    }
    taken_.pop_front();
  }
  // Once a picture has been shown the time moves on even if nothing new was due.
  if (width_ > 0) shown_at_us_ = until_us;
  if (whole) {
    // After a size change this replaces rectangles listed earlier in the call, which were measured
    // on the old canvas.
    changed_.assign(1, {0, 0, width_, height_});
  } else if (changed_.size() > 32) {
    // Many small pieces (stars all over the screen): one rectangle around them all.
    PixelRect all = changed_.front();
    int right = all.x + all.width;
    int bottom = all.y + all.height;
    for (const PixelRect& r : changed_) {
      all.x = std::min(all.x, r.x);
      all.y = std::min(all.y, r.y);
      right = std::max(right, r.x + r.width);
      bottom = std::max(bottom, r.y + r.height);
    }
    all.width = right - all.x;
    all.height = bottom - all.y;
    changed_.assign(1, all);
  }
  return !changed_.empty();
}

}  // namespace osb
