/*
 * Fits a 4:3 picture into a window and paints palette-indexed pixels there, blending at pixel
 * edges. Each axis is first built into tables giving a scaled pixel's source pixel and the share,
 * in 256ths, of the next one. Painting only looks these up, so a part can be repainted alone.
 */
#include "host/run/picture_scale.h"

#include <algorithm>

namespace osb {

ScaledRect FourThreeRect(int width, int height) {
  // Whole units of 4 by 3 keep the ratio exact: 1920 x 1080 gives k = 360, so 1440 x 1080 at x =
  // 240.
  const int k = std::max(0, std::min(width / 4, height / 3));
  return {(width - 4 * k) / 2, (height - 3 * k) / 2, 4 * k, 3 * k};
}

void ScaleAxis::Build(int source_size, int window_size) {
  if (source == source_size && window == window_size) return;
  source = source_size;
  window = window_size;
  from.assign(window, 0);
  weight.assign(window, 0);
  // A source pixel that no scaled pixel reads keeps first = window and end = 0, an empty range.
  first.assign(source, window);
  end.assign(source, 0);
  // Scaled pixel o covers [o, o + 1) * source / window in screen pixels.
  for (int o = 0; o < window; ++o) {
    const int64_t start = int64_t{o} * source;
    const int64_t stop = start + source;
    const int s = static_cast<int>(start / window);
    const int64_t edge = int64_t{s + 1} * window;
    int next = s;
    if (stop > edge && s + 1 < source) {
      next = s + 1;
      // With source 2 and window 3, pixel 1 spans 2 to 4 across the edge at 3: 1 * 256 / 2 = 128,
      // an even blend.
      weight[o] = static_cast<uint16_t>(std::min<int64_t>(256, (stop - edge) * 256 / source));
    }
    from[o] = s;
    first[s] = std::min(first[s], o);
    end[s] = std::max(end[s], o + 1);
    first[next] = std::min(first[next], o);
    end[next] = std::max(end[next], o + 1);
  }
}

void PaintScaled(const ScaledSource& source, uint32_t* out_origin, int pitch, int x0, int x1,
                 int y0, int y1) {
  const int w = source.width;
  const int last_row = source.height - 1;
  const ScaleAxis& xs = *source.x;
  const ScaleAxis& ys = *source.y;
  const uint32_t* palette = source.palette;
  for (int y = y0; y < y1; ++y) {
    const int r0 = ys.from[y];
    const uint32_t wy = ys.weight[y];
    uint32_t* out = out_origin + static_cast<ptrdiff_t>(y) * pitch;
    // The first row is always computed, since the row above y0 was not painted by this call.
    if (y > y0 && wy == 0 && ys.weight[y - 1] == 0 && ys.from[y - 1] == r0) {
      // The same screen row as the scaled row above: copy that.
      std::copy(out - pitch + x0, out - pitch + x1, out + x0);
      continue;
    }
    const uint8_t* top = &source.indices[static_cast<size_t>(r0) * w];
    const uint8_t* bottom = &source.indices[static_cast<size_t>(std::min(r0 + 1, last_row)) * w];
    for (int x = x0; x < x1; ++x) {
      const int c0 = xs.from[x];
      const uint32_t wx = xs.weight[x];
      const int c1 = std::min(c0 + 1, w - 1);
      uint32_t c = palette[top[c0] & 15];
      if (wx) c = MixColours(c, palette[top[c1] & 15], wx);
      if (wy) {
        uint32_t d = palette[bottom[c0] & 15];
        if (wx) d = MixColours(d, palette[bottom[c1] & 15], wx);
        c = MixColours(c, d, wy);
      }
      out[x] = c;
    }
  }
}

}  // namespace osb
