// The star field: four layers of stars drifting right at four speeds in the top-left 320x200
// pixels of the VGA 640x480 2-colour screen, over the logo panel. Enter steps the star colour,
// the space bar pauses until the next key press.
//
// Slot k of every layer is moved in frame k of a run; slots 1 to 10 are placed at random,
// slots 11 to 15 start at (0, 0) and travel together along the top row. Slots 0 and 16 to 20
// exist but are never used.
#pragma once

#include <array>

#include "platform/show_face.h"

namespace osb {

inline constexpr int kStarLayers = 4;
inline constexpr int kStarSlots = 21;  // entries 0 to 20
inline constexpr int kPlacedSlots = 10;
inline constexpr int kFramesPerRun = 15;

// Layer 1 to 4 (index 0 to 3): pixels to the right per frame of its slot, and its colour.
inline constexpr std::array<float, kStarLayers> kStarLayerSpeed = {2, 6, 10, 14};
inline constexpr std::array<int, kStarLayers> kStarLayerColour = {1, 2, 4, 14};

// A layer's star positions: whole pixel coordinates, x within 0 to 319 whenever drawn, y
// fixed at placement within 0 to 198.
struct StarLayer {
  std::array<float, kStarSlots> x;
  std::array<float, kStarSlots> y;
};

// Zeroed when the show starts and never cleared; shared by every run of the frames.
struct StarFieldState {
  std::array<StarLayer, kStarLayers> layers;  // layer n is layers[n - 1]
  // 1 to 15: every star in this colour; 16: each star in its layer's colour.
  float StarColour;
};

// StarColour = 15.
void ResetStarField(StarFieldState& stars);

// Places slots 1 to 10 of every layer, reseeding the generator from ClockSeconds before each
// slot; draws nothing.
void PlaceStars(ShowFace& machine, StarFieldState& stars);

// Frames 1 to 15, frame k moving slot k of every layer (erase, move, wrap to 0, read one key,
// draw; Enter steps StarColour, the space bar waits for a key press, other keys are dropped).
// Before frame 15 it waits for the vertical retrace once, so that each pass of logo panel and
// stars is one displayed frame holding every star, and a key typed during the wait still
// reaches a frame's key read.
void RunStarFrames(ShowFace& machine, StarFieldState& stars);

}  // namespace osb
