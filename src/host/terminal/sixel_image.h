// Pictures in DEC's sixel graphics (xterm, foot, mlterm, WezTerm, Windows Terminal, iTerm2,
// SyncTERM): an image of palette indices drawn at the cursor's cell, six pixel rows a band.
// A VT340 has 16 colour registers: the image's colours are the palette's 16, each given in
// whole percentages as sixel wants them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace osb {

// Appends the bytes that draw `indices` (`width` x `height`, row by row, each below 16) in the
// colours of `palette` (0xRRGGBB) at the cursor.
void AppendSixelImage(std::span<const uint8_t> indices, int width, int height,
                      std::span<const uint32_t> palette, std::string& out);

// A colour's share as the whole percentage sixel takes, nearest first.
inline int SixelPercent(uint32_t channel) { return static_cast<int>((channel * 100 + 127) / 255); }

}  // namespace osb
