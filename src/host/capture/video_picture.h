// The video's frames made from the display's own pictures, in the form the encoder takes them:
// planar YUV 4:2:0 (I420) at the video's size, so that the encoder only encodes.
//
// The picture as video.h describes it: the mode's 4:3 screen fills the largest 4:3 area of the
// video (PictureArea), the rest black; each source pixel is first enlarged by the smallest whole
// factor that reaches that area's size, then the enlargement is reduced to it by area
// averaging, so every source pixel covers the same width and height to within a pixel. Colours
// are BT.709 at limited range. Chroma is the area average at half the size in each direction
// (sited at the centre of its four luma samples), which is what averaging the full-size chroma
// by twos would give.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/capture/video.h"
#include "platform/display.h"

namespace osb {

class VideoPicture {
 public:
  explicit VideoPicture(VideoSize size);

  // Bytes of one frame: a luma plane, then the two quarter-size chroma planes.
  size_t frame_bytes() const { return frame_bytes_; }

  // Draws `indices` (width * height palette indices, each below palette.size(), colours
  // 0xRRGGBB) into `out`, resized to frame_bytes(). The same input gives the same bytes.
  // Const and free of shared state: several threads may convert at once.
  void Convert(int width, int height, std::span<const uint32_t> palette, const uint8_t* indices,
               std::vector<uint8_t>& out) const;
  // The same, where `out` holds the conversion of a picture of the same size and palette that
  // differs from `indices` only in the cells `changed` marks: only the samples those cells reach
  // are made again, to the same bytes Convert() gives.
  void Update(int width, int height, std::span<const uint32_t> palette, const uint8_t* indices,
              const Damage& changed, std::vector<uint8_t>& out) const;

 private:
  // How one axis of the source maps onto `out_size` samples of the video: each output sample's
  // first source pixel and the weights (summing to 1) of the pixels from there on.
  struct Axis {
    std::vector<int> first;
    std::vector<int> offset;  // into weights, out_size + 1 entries
    std::vector<float> weights;
    std::vector<int> low, high;  // for each source pixel, the output samples [low, high) it reaches
  };
  struct Planes;
  static Axis MakeAxis(int source, int factor, int out_size);
  struct Plan {
    int width = 0, height = 0;
    Axis luma_x, luma_y, chroma_x, chroma_y;
  };
  Plan MakePlan(int width, int height) const;
  const Plan& PlanFor(int width, int height) const;

  VideoSize size_;
  VideoArea area_;
  size_t frame_bytes_;
  // A plan for each source size met (the show has three): made at construction.
  std::vector<Plan> plans_;
};

}  // namespace osb
