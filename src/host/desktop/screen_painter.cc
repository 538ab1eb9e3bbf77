#include "host/desktop/screen_painter.h"

#include <algorithm>
#include <span>

namespace osb {

namespace {

// a and b mixed, with b's share w out of 256.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
  if (w == 0 || a == b) return a;
  const uint32_t v = 256 - w;
  const uint32_t rb = (((a & 0xFF00FF) * v + (b & 0xFF00FF) * w) >> 8) & 0xFF00FF;
  const uint32_t g = (((a & 0x00FF00) * v + (b & 0x00FF00) * w) >> 8) & 0x00FF00;
  return rb | g;
}

}  // namespace

SDL_Rect ScreenPainter::PictureRect(int window_width, int window_height) {
  const int k = std::max(0, std::min(window_width / 4, window_height / 3));
  return {(window_width - 4 * k) / 2, (window_height - 3 * k) / 2, 4 * k, 3 * k};
}

void ScreenPainter::Axis::Build(int source_size, int window_size) {
  if (source == source_size && window == window_size) return;
  source = source_size;
  window = window_size;
  from.assign(window, 0);
  weight.assign(window, 0);
  first.assign(source, window);
  end.assign(source, 0);
  // Window pixel o covers [o, o + 1) * source / window in screen pixels.
  for (int o = 0; o < window; ++o) {
    const int64_t start = int64_t{o} * source;
    const int64_t stop = start + source;
    const int s = static_cast<int>(start / window);
    const int64_t edge = int64_t{s + 1} * window;
    int next = s;
    if (stop > edge && s + 1 < source) {
      next = s + 1;
      weight[o] = static_cast<uint16_t>(std::min<int64_t>(256, (stop - edge) * 256 / source));
    }
    from[o] = s;
    first[s] = std::min(first[s], o);
    end[s] = std::max(end[s], o + 1);
    first[next] = std::min(first[next], o);
    end[next] = std::max(end[next], o + 1);
  }
}

std::vector<SDL_Rect> ScreenPainter::Paint(const ScreenFrame& frame, const FrameChanges* changed,
                                           const Target& target) {
  std::vector<SDL_Rect> painted;
  if (target.width <= 0 || target.height <= 0 || frame.width <= 0 || frame.height <= 0 ||
      frame.index.size() != static_cast<size_t>(frame.width) * frame.height) {
    return painted;
  }
  picture_ = PictureRect(target.width, target.height);
  if (picture_.w <= 0 || picture_.h <= 0) return painted;
  x_.Build(frame.width, picture_.w);
  y_.Build(frame.height, picture_.h);
  const std::span<const uint32_t> colours = frame.palette();
  for (size_t i = 0; i < 16; ++i) palette_[i] = colours[i % colours.size()];

  if (!changed) {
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
    const int sx0 = std::clamp(r.x0, 0, frame.width - 1);
    const int sx1 = std::clamp(r.x1, sx0 + 1, frame.width);
    const int sy0 = std::clamp(r.y0, 0, frame.height - 1);
    const int sy1 = std::clamp(r.y1, sy0 + 1, frame.height);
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
  const int w = frame.width;
  const int last_row = frame.height - 1;
  for (int y = y0; y < y1; ++y) {
    const int r0 = y_.from[y];
    const uint32_t wy = y_.weight[y];
    uint32_t* out = target.pixels + static_cast<size_t>(picture_.y + y) * target.pitch + picture_.x;
    if (y > y0 && wy == 0 && y_.weight[y - 1] == 0 && y_.from[y - 1] == r0) {
      // The same screen row as the window row above: copy that.
      std::copy(out - target.pitch + x0, out - target.pitch + x1, out + x0);
      continue;
    }
    const uint8_t* top = &frame.index[static_cast<size_t>(r0) * w];
    const uint8_t* bottom = &frame.index[static_cast<size_t>(std::min(r0 + 1, last_row)) * w];
    for (int x = x0; x < x1; ++x) {
      const int c0 = x_.from[x];
      const uint32_t wx = x_.weight[x];
      const int c1 = std::min(c0 + 1, w - 1);
      uint32_t c = palette_[top[c0] & 15];
      if (wx) c = Mix(c, palette_[top[c1] & 15], wx);
      if (wy) {
        uint32_t d = palette_[bottom[c0] & 15];
        if (wx) d = Mix(d, palette_[bottom[c1] & 15], wx);
        c = Mix(c, d, wy);
      }
      out[x] = c;
    }
  }
}

}  // namespace osb
