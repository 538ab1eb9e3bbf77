// How every host that draws the show's pixels scales them: the mode's 4:3 screen as large as the
// area allows, centred; each area pixel takes the screen pixel it lies on, and only an area
// pixel that straddles the edge of two screen pixels blends them, by how much of it each covers
// (the look of a whole-number pre-scale followed by a linear one). At whole multiples, such as
// 640x480 in 1280x960, that is plain pixel doubling.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace osb {

// Pixels [x, x + w) x [y, y + h) of an area.
struct ScaledRect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const ScaledRect&, const ScaledRect&) = default;
};

// The largest 4:3 rectangle that fits an area of `width` x `height`, centred.
ScaledRect FourThreeRect(int width, int height);

// Where each scaled pixel along one axis takes its colour from.
struct ScaleAxis {
  int source = 0;                // screen pixels
  int window = 0;                // scaled pixels
  std::vector<int> from;         // per scaled pixel: the screen pixel it starts on
  std::vector<uint16_t> weight;  // per scaled pixel: share of the next one, 0-256
  std::vector<int> first;        // per screen pixel: the first scaled pixel it reaches
  std::vector<int> end;          // per screen pixel: one past the last
  void Build(int source_size, int window_size);
};

// a and b mixed, with b's share w out of 256.
inline uint32_t MixColours(uint32_t a, uint32_t b, uint32_t w) {
  if (w == 0 || a == b) return a;
  const uint32_t v = 256 - w;
  const uint32_t rb = (((a & 0xFF00FF) * v + (b & 0xFF00FF) * w) >> 8) & 0xFF00FF;
  const uint32_t g = (((a & 0x00FF00) * v + (b & 0x00FF00) * w) >> 8) & 0x00FF00;
  return rb | g;
}

// A screen of palette indices and the axes that scale it.
struct ScaledSource {
  const uint8_t* indices = nullptr;  // width * height, row by row
  int width = 0;
  int height = 0;
  const uint32_t* palette = nullptr;  // 16 colours, 0xRRGGBB
  const ScaleAxis* x = nullptr;
  const ScaleAxis* y = nullptr;
};

// Paints scaled pixels [x0, x1) x [y0, y1) of `source` as 0x00RRGGBB into `out`, whose scaled
// pixel (0, 0) is out[0] and whose rows are `pitch` pixels apart.
void PaintScaled(const ScaledSource& source, uint32_t* out, int pitch, int x0, int x1, int y0,
                 int y1);

}  // namespace osb
