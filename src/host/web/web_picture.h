// The canvas's picture, shown a little after the machine made it: the page plays its sound
// some time behind emulated time (so that a busy page does not make it stutter), and shows
// each picture as late, so that picture and sound stay in step.
//
// Take() brings a copy of the display's picture up to date (PictureCopy) and queues the pixels
// that changed, as palette indices with their palette. ShowUntil() applies, in order, every
// picture taken at or before a time to an RGBA copy of the canvas and lists the rectangles that
// changed, so the page redraws only those.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/display.h"
#include "platform/picture_tracker.h"

namespace osb {

class WebPicture {
 public:
  // More changed rectangles than this in one refresh (stars all over the screen) are redrawn
  // as the one rectangle around them.
  static constexpr size_t kMostRects = 32;

  // Notes the picture at `now_us`, if any pixel differs from the last one taken; true if one did.
  bool Take(const Display& display, int64_t now_us);
  // Brings the canvas up to the last picture taken at or before `until_us`. False when
  // nothing changed.
  bool ShowUntil(int64_t until_us);

  // The canvas: its size, its RGBA pixels, the rectangles the last ShowUntil() changed, and
  // the emulated time of the display's picture it shows (ShowUntil's time; -1 before the
  // first).
  int width() const { return width_; }
  int height() const { return height_; }
  const uint8_t* rgba() const { return rgba_.data(); }
  const std::vector<PixelRect>& changed() const { return changed_; }
  int64_t shown_at_us() const { return shown_at_us_; }
  // Pictures taken and not shown yet.
  size_t waiting() const { return taken_.size(); }

 private:
  struct Taken {
    int64_t at_us;
    int width;
    int height;
    std::array<uint32_t, 16> palette;
    std::vector<PixelRect> rects;
    std::vector<uint8_t> indices;  // the rects' pixels, one after the other
  };

  PictureCopy copy_;
  std::vector<PixelRect> rects_;  // scratch: the rectangles of a take
  std::deque<Taken> taken_;

  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> rgba_;
  std::vector<PixelRect> changed_;
  int64_t shown_at_us_ = -1;
};

}  // namespace osb
