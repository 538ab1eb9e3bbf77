#include "scenes/star_field.h"

#include <cmath>
#include <string>

namespace osb {

namespace {

constexpr float kRightmostX = 319;
constexpr int kLayerColours = 16;  // StarColour 16 means "each layer's own colour"
constexpr float kColourAfterWrap = 1;
constexpr float kColourWrapsAt = 17;

// The frames have no timed wait of their own, so unpaced they would run far faster than the
// screen refreshes. This is the one place their rate is set: one retrace wait per run of
// fifteen frames makes each pass of logo panel and stars one displayed frame, 60 passes a
// second in the 640x480 modes, on every host alike since the retrace is the emulated PC's.
//
// The wait comes before the last frame. A key typed during it is read by that frame, as on a
// PC that never waited, so the panel's checks see only keys typed while the panel is drawn. And
// the picture at the retrace is the finished pass: the panel and slots 1 to 14 are drawn afresh,
// and slot 15, never placed, is about to move to where slots 11 to 14 already stand, on the
// top row, which the panel never covers.
void PaceRun(ShowFace& machine) { machine.WaitRetrace(); }
constexpr int kPacedFrame = kFramesPerRun;
static_assert(kPacedFrame > kPlacedSlots, "the slot moved after the wait must stay on the top row");

int Pixel(float coordinate) { return static_cast<int>(coordinate); }

}  // namespace

void ResetStarField(StarFieldState& stars) { stars.StarColour = 15; }

void PlaceStars(ShowFace& machine, StarFieldState& stars) {
  for (int k = 1; k <= kPlacedSlots; ++k) {
    machine.Randomize(machine.ClockSeconds());
    for (StarLayer& layer : stars.layers) layer.x[k] = std::floor(machine.Random() * 319.0f);
    for (StarLayer& layer : stars.layers) layer.y[k] = std::floor(machine.Random() * 199.0f);
  }
}

void RunStarFrames(ShowFace& machine, StarFieldState& stars) {
  for (int k = 1; k <= kFramesPerRun; ++k) {
    if (k == kPacedFrame) PaceRun(machine);
    for (StarLayer& layer : stars.layers)
      machine.PlotPixel(Pixel(layer.x[k]), Pixel(layer.y[k]), 0);
    for (int l = 0; l < kStarLayers; ++l) stars.layers[l].x[k] += kStarLayerSpeed[l];
    for (StarLayer& layer : stars.layers) {
      if (layer.x[k] > kRightmostX) layer.x[k] = 0;
    }
    const std::string key = machine.ReadKey();
    if (key == "\r") {
      stars.StarColour += 1;
      if (stars.StarColour == kColourWrapsAt) stars.StarColour = kColourAfterWrap;
    }
    for (int l = 0; l < kStarLayers; ++l) {
      const int colour = stars.StarColour < kLayerColours ? static_cast<int>(stars.StarColour)
                                                          : kStarLayerColour[l];
      machine.PlotPixel(Pixel(stars.layers[l].x[k]), Pixel(stars.layers[l].y[k]), colour);
    }
    if (key == " ") machine.WaitKey();
    // Any other key is dropped here.
  }
}

}  // namespace osb
