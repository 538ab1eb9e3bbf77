/*
 * Merges each posted picture into one shared copy, with the changes still owed to the window, and
 * hands both over under a single lock. Post() adds to that debt and Take() settles it, so a slow
 * taker loses intermediate pictures but no changes.
 */
#include "host/desktop/screen_feed.h"

#include <cstring>

namespace osb {

void ScreenFeed::Attach(Machine& machine) {
  machine.OnRetrace([this, &machine] { Post(machine.display(), machine.Now()); });
}

void ScreenFeed::Post(const Display& display, int64_t now_us) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    // Once the window's thread takes the whole picture anyway, no pixel is compared.
    const PictureChange change =
        posted_.Take(display, now_us, pending_all_ ? nullptr : &pending_rects_);
    if (change == PictureChange::kNone) return;  // the same, or drawn and drawn back
    if (change == PictureChange::kAll || pending_rects_.size() > kMostRects) {
      pending_all_ = true;
      pending_rects_.clear();
    }
    // A picture still untaken has already had its wake.
    wake = !fresh_;
    fresh_ = true;
  }
  // Called with the mutex released, because a wake that calls Take() on this thread would
  // otherwise deadlock.
  if (wake) wake_();
}

bool ScreenFeed::Take(ScreenFrame& frame, FrameChanges& changed) {
  std::lock_guard lock(mutex_);
  if (!fresh_) return false;
  fresh_ = false;
  changed.rects.clear();
  const std::vector<uint8_t>& posted = posted_.indices();
  // The rectangles are relative to the last take, so pass the same frame each time; only a
  // mismatch in mode or size forces a full copy.
  if (pending_all_ || frame.mode != posted_.mode() || frame.width != posted_.width() ||
      frame.height != posted_.height() || frame.index.size() != posted.size()) {
    frame.mode = posted_.mode();
    frame.width = posted_.width();
    frame.height = posted_.height();
    frame.index = posted;
    changed.all = true;
  } else {
    changed.all = false;
    changed.rects.swap(pending_rects_);
    for (const PixelRect& r : changed.rects) {
      for (int y = r.y0; y < r.y1; ++y) {
        // At width 320, x0 = 5 and y = 2 give index 645.
        const size_t at = static_cast<size_t>(y) * frame.width + r.x0;
        std::memcpy(&frame.index[at], &posted[at], r.width());
      }
    }
  }
  pending_all_ = false;
  pending_rects_.clear();
  return true;
}

}  // namespace osb
