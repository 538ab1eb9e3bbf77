// Paints screen snapshots into a window's pixels as a CRT showed every mode: at a 4:3 aspect,
// as large as the window allows, centred between black bars.
//
// Pixels stay sharp, scaled as every host that draws pixels scales them (picture_scale.h).
//
// Only what changed is painted: the rectangles of pixels the screen feed reports; the window
// rectangles painted are returned for the window update.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "host/desktop/screen_feed.h"
#include "host/run/picture_scale.h"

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

 private:
  void PaintRegion(const ScreenFrame& frame, const Target& target, int x0, int x1, int y0, int y1);

  SDL_Rect picture_{};
  // Where each window pixel along either axis takes its colour from.
  ScaleAxis x_;
  ScaleAxis y_;
  uint32_t palette_[16] = {};
};

}  // namespace osb
