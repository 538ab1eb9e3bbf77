// Pictures in the kitty graphics protocol (kitty, WezTerm, Ghostty, Konsole): an image of
// 24-bit pixels sent zlib-compressed in base64 chunks and placed at the cursor's cell, at a
// pixel offset inside it, without moving the cursor; its answers silenced. Images are named
// by number: sending one under a number in use replaces it.
#pragma once

#include <cstdint>
#include <string>

namespace osb {

struct KittyPlace {
  uint32_t id = 1;
  int row = 1, column = 1;  // 1-based: the cell its top-left pixel lands in
  int x = 0, y = 0;         // pixels into that cell
};

// Appends the bytes that draw `width` x `height` pixels (0x00RRGGBB, rows `pitch` pixels apart
// from `pixels`) at `at`.
void AppendKittyImage(const uint32_t* pixels, int pitch, int width, int height,
                      const KittyPlace& at, std::string& out);
// Appends the bytes that delete image `id` and its placement.
void AppendKittyDelete(uint32_t id, std::string& out);
// Appends the bytes that delete every image.
void AppendKittyDeleteAll(std::string& out);

}  // namespace osb
