// Paints screen snapshots into a window's pixels as a CRT showed every mode: at a 4:3 aspect,
// as large as the window allows, centred between black bars.
//
// Pixels stay sharp: each window pixel takes the screen pixel it lies on, and only a window
// pixel that straddles the edge of two screen pixels blends them, by how much of it each
// covers (the look of an integer pre-scale followed by a linear one). At whole multiples,
// such as 640x480 in 1280x960, that is plain pixel doubling.
//
// Only what changed is painted: the rectangles of pixels the screen feed reports; the window
// rectangles painted are returned for the window update.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "host/desktop/screen_feed.h"

namespace osb {

class ScreenPainter {
 public:
  // A window-sized buffer of 0x00RRGGBB pixels.
  struct Target {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // in pixels
  };

  // The largest 4:3 rectangle that fits the window, centred.
  static SDL_Rect PictureRect(int window_width, int window_height);

  // Paints what `changed` names of `frame`. nullptr when the target's pixels are unknown (a
  // new or resized window): then all is painted, bars included. Returns the rectangles of the
  // target that were painted.
  std::vector<SDL_Rect> Paint(const ScreenFrame& frame, const FrameChanges* changed,
                              const Target& target);

  // Where each window pixel along one axis takes its colour from.
  struct Axis {
    int source = 0;                // screen pixels
    int window = 0;                // window pixels
    std::vector<int> from;         // per window pixel: the screen pixel it starts on
    std::vector<uint16_t> weight;  // per window pixel: share of the next one, 0-256
    std::vector<int> first;        // per screen pixel: the first window pixel it reaches
    std::vector<int> end;          // per screen pixel: one past the last
    void Build(int source_size, int window_size);
  };

 private:
  void PaintRegion(const ScreenFrame& frame, const Target& target, int x0, int x1, int y0, int y1);

  SDL_Rect picture_{};
  Axis x_;
  Axis y_;
  uint32_t palette_[16] = {};
};

}  // namespace osb
