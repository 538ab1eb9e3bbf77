// Following a display's picture from a host: what changed since the host last looked, as cells
// or as rectangles of pixels. Every host asks it this one way.
//
// - PictureTracker remembers the picture it last saw (its identity, display.h). Look() says
//   whether the display shows another picture now and, when it does, marks the cells whose
//   pixels differ (changes()). The first look, a look after Forget(), and a picture after a mode
//   switch, a clear or a scroll mark everything (changes().all). No pixel is compared.
// - PictureCopy keeps the picture last taken as palette indices at native resolution. Take()
//   brings it up to date, drawing only the cells its tracker marks, and lists the rectangles of
//   the pixels that really differ: a pixel drawn and drawn back before the take is no change.
//   In one row of cells, rectangles at most kMergeGap pixels apart are one rectangle (with the
//   rows of both): a rectangle costs a window system or a canvas about what a few pixels
//   between two do.
//
// A tracker or a copy follows one display (or its copies: their identities agree).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/display.h"

namespace osb {

// Screen pixels [x0, x1) x [y0, y1).
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The smallest rectangle holding all of `rects` (empty ones included); an empty one for none.
PixelRect Bounds(std::span<const PixelRect> rects);

class PictureTracker {
 public:
  // True when `display` shows at `now_us` a picture other than the one last seen, with
  // changes() marking the cells that may differ (a pixel drawn and drawn back is marked). False
  // when it shows the one last seen (a cell printed again as it was keeps it); changes() then
  // marks no cell. Either way the picture shown now is the one seen from here on.
  bool Look(const Display& display, int64_t now_us);
  const Damage& changes() const { return changes_; }
  // The picture last seen; PictureId{} before the first look and after Forget().
  const PictureId& seen() const { return seen_; }
  // The next look marks everything.
  void Forget() { seen_ = PictureId{}; }

 private:
  PictureId seen_;
  Damage changes_;
};

enum class PictureChange {
  kNone,  // the copy already showed this picture
  kSome,  // some pixels changed (their rectangles appended, when asked for)
  kAll,   // the copy was drawn afresh: the first take, a mode switch, a clear, a scroll
};

class PictureCopy {
 public:
  static constexpr int kMergeGap = 2;

  // Brings the copy up to `display`'s picture at `now_us`. On kSome, appends to `*rects` the
  // rectangles of the pixels that changed, in order of rows of cells, then of columns; with
  // `rects` null, no pixel is compared and any picture other than the one taken is kSome.
  // `rects` is left alone on kNone and kAll.
  PictureChange Take(const Display& display, int64_t now_us, std::vector<PixelRect>* rects);

  // The picture taken: its mode, size and palette indices (width * height, row by row; empty
  // before the first take).
  ScreenMode mode() const { return mode_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<uint8_t>& indices() const { return indices_; }
  std::span<const uint32_t> palette() const { return PaletteFor(mode_); }
  // The whole picture as one rectangle.
  PixelRect whole() const { return {0, 0, width_, height_}; }
  // The cells marked at the last take.
  const Damage& changes() const { return tracker_.changes(); }

 private:
  // Brings indices_ up to `now` (a picture of indices_'s size) in the marked cells, appending
  // the rectangles of what differed.
  void CompareMarked(const uint8_t* now, std::vector<PixelRect>& rects);

  PictureTracker tracker_;
  ScreenMode mode_ = ScreenMode::kText80x25;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> indices_;
  std::vector<uint8_t> rendered_;  // scratch: text mode's marked cells drawn afresh
};

}  // namespace osb
