/*
 * Works as a queue with two ends: Take packs each changed rectangle row by row with the palette of
 * that moment, and ShowUntil unpacks the bytes in the same order into RGBA. Entries hold
 * differences, so they are applied oldest first and none is skipped.
 */
#include "host/web/web_picture.h"

#include <algorithm>

namespace osb {

bool WebPicture::Take(const Display& display, int64_t now_us) {
  rects_.clear();
  const PictureChange change = copy_.Take(display, now_us, &rects_);
  if (change == PictureChange::kNone || (change == PictureChange::kSome && rects_.empty())) {
    return false;
  }
  // A full change becomes one rectangle over the picture, so ShowUntil needs no separate case.
  if (change == PictureChange::kAll) rects_.assign(1, copy_.whole());
  const int w = copy_.width();
  Taken t{now_us, w, copy_.height(), {}, rects_, {}};
  const auto palette = copy_.palette();
  std::copy(palette.begin(), palette.end(), t.palette.begin());
  for (const PixelRect& r : t.rects) {
    for (int y = r.y0; y < r.y1; ++y) {
      const uint8_t* line = copy_.indices().data() + static_cast<size_t>(y) * w + r.x0;
      t.indices.insert(t.indices.end(), line, line + r.width());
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
    // A new size makes the old row offsets meaningless, so the canvas restarts zeroed and is
    // reported whole.
    if (t.width != width_ || t.height != height_) {
      width_ = t.width;
      height_ = t.height;
      rgba_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
      whole = true;
    }
    const uint8_t* from = t.indices.data();
    for (const PixelRect& r : t.rects) {
      for (int y = r.y0; y < r.y1; ++y) {
        uint8_t* out = rgba_.data() + (static_cast<size_t>(y) * width_ + r.x0) * 4;
        for (int x = r.x0; x < r.x1; ++x, out += 4) {
          // The mask keeps the index inside the 16 entries; 0x0055AA comes out as bytes 0, 85,
          // 170, 255.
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
  // Advances even when no picture was due, once a first one has set the size.
  if (width_ > 0) shown_at_us_ = until_us;
  if (whole) {
    changed_.assign(1, {0, 0, width_, height_});
  } else if (changed_.size() > kMostRects) {
    changed_.assign(1, Bounds(changed_));
  }
  return !changed_.empty();
}

}  // namespace osb
