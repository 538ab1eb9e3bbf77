// Encodes indexed-colour pictures as PNG files in memory (libpng).
//
// The pixels are palette indices, one byte each; the file packs them at the smallest depth the
// palette allows: 1 bit for 2 colours, 2 for 4, 4 for 16, else 8. No filter, and zlib at level
// 1 with run-length matching: the screens are flat colour, and speed matters more than the
// last bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace osb {

// Encodes `indices` (width * height, each below palette.size(), at most 256 colours given as
// 0xRRGGBB) into `out`, replacing what it held. False on failure (out is then empty).
bool EncodePng(int width, int height, std::span<const uint32_t> palette, const uint8_t* indices,
               std::vector<uint8_t>& out);

}  // namespace osb
