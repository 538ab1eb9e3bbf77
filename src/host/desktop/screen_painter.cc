/*
 * Scales a frame of palette indices into a window-sized pixel buffer. Paint() first works out the
 * picture's place and rebuilds the axis tables and palette, then hands PaintRegion() either the
 * whole picture or one block per changed rectangle. PaintRegion() reads those members, so they
 * must already match the same frame and target.
 */
#include "host/desktop/screen_painter.h"

#include <algorithm>
#include <span>

#include "host/run/picture_scale.h"

namespace osb {

SDL_Rect ScreenPainter::PictureRect(int window_width, int window_height) {
  const ScaledRect r = FourThreeRect(window_width, window_height);
  return {r.x, r.y, r.w, r.h};
}

std::vector<SDL_Rect> ScreenPainter::Paint(const ScreenFrame& frame, const FrameChanges* changed,
                                           const Target& target) {
  std::vector<SDL_Rect> painted;
  // The scaler gets the indices as a bare pointer, so their count must match the frame's size
  // exactly.
  if (target.width <= 0 || target.height <= 0 || frame.width <= 0 || frame.height <= 0 ||
      frame.index.size() != static_cast<size_t>(frame.width) * frame.height) {
    return painted;
  }
  picture_ = PictureRect(target.width, target.height);
  if (picture_.w <= 0 || picture_.h <= 0) return painted;
  x_.Build(frame.width, picture_.w);
  y_.Build(frame.height, picture_.h);
  const std::span<const uint32_t> colours = frame.palette();
  // A shorter palette repeats: with 4 colours, entry 5 takes colour 1.
  for (size_t i = 0; i < 16; ++i) palette_[i] = colours[i % colours.size()];

  if (!changed) {
    // Row by row, as the pitch may exceed the width.
    for (int y = 0; y < target.height; ++y) {
      std::fill_n(target.pixels + static_cast<size_t>(y) * target.pitch, target.width, 0u);
    }
    PaintRegion(frame, target, 0, picture_.w, 0, picture_.h);
    painted.push_back({0, 0, target.width, target.height});
    return painted;
  }
  if (changed->all) {
    PaintRegion(frame, target, 0, picture_.w, 0, picture_.h);
    painted.push_back(picture_);
    return painted;
  }
  for (const PixelRect& r : changed->rects) {
    if (r.empty()) continue;
    // Ends are exclusive and kept past their starts: in a 320-wide frame, 318..400 becomes
    // 318..320.
    const int sx0 = std::clamp(r.x0, 0, frame.width - 1);
    const int sx1 = std::clamp(r.x1, sx0 + 1, frame.width);
    const int sy0 = std::clamp(r.y0, 0, frame.height - 1);
    const int sy1 = std::clamp(r.y1, sy0 + 1, frame.height);
    // From frame pixels to window pixels, counted from the picture's corner.
    const int x0 = x_.first[sx0];
    const int x1 = x_.end[sx1 - 1];
    const int y0 = y_.first[sy0];
    const int y1 = y_.end[sy1 - 1];
    if (x1 > x0 && y1 > y0) {
      PaintRegion(frame, target, x0, x1, y0, y1);
      painted.push_back({picture_.x + x0, picture_.y + y0, x1 - x0, y1 - y0});
    }
  }
  return painted;
}

void ScreenPainter::PaintRegion(const ScreenFrame& frame, const Target& target, int x0, int x1,
                                int y0, int y1) {
  const ScaledSource source{.indices = frame.index.data(),
                            .width = frame.width,
                            .height = frame.height,
                            .palette = palette_,
                            .x = &x_,
                            .y = &y_};
  // Starting at the picture's corner keeps the region's coordinates free of the bars.
  PaintScaled(source, target.pixels + static_cast<size_t>(picture_.y) * target.pitch + picture_.x,
              target.pitch, x0, x1, y0, y1);
}

}  // namespace osb
