/*
 * Encodes an image of palette indices as one sixel sequence: size and colours first, then bands of
 * six rows, each drawn once per colour it uses, equal columns run together.
 */
#include "host/terminal/sixel_image.h"

#include <algorithm>
#include <array>
#include <vector>

namespace osb {

namespace {

// A repeat takes at least three bytes, so it pays only from four on: DDD stays as it is, DDDD
// becomes !4D.
void AppendRun(int count, char sixel, std::string& out) {
  if (count > 3) {
    out += '!';
    out += std::to_string(count);
    out += sixel;
  } else {
    out.append(count, sixel);
  }
}

}  // namespace

void AppendSixelImage(std::span<const uint8_t> indices, int width, int height,
                      std::span<const uint32_t> palette, std::string& out) {
  // Pixels it leaves unset keep what is under them; its size given, so nothing scrolls for it.
  out += "\x1bP0;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(height);
  const int colours = static_cast<int>(std::min<size_t>(16, palette.size()));
  for (int c = 0; c < colours; ++c) {
    const uint32_t rgb = palette[c];
    out += "#" + std::to_string(c) + ";2;" + std::to_string(SixelPercent(rgb >> 16)) + ";" +
           std::to_string(SixelPercent((rgb >> 8) & 0xFF)) + ";" +
           std::to_string(SixelPercent(rgb & 0xFF));
  }
  std::vector<uint8_t> bits(width);
  for (int band = 0; band < height; band += 6) {
    // The last band may be short: a height of 13 gives bands of 6, 6 and 1 rows.
    const int rows = std::min(6, height - band);
    std::array<bool, 16> used{};
    for (int r = 0; r < rows; ++r) {
      const uint8_t* row = &indices[static_cast<size_t>(band + r) * width];
      for (int x = 0; x < width; ++x) used[row[x] & 15] = true;
    }
    bool first = true;
    for (int c = 0; c < 16; ++c) {
      if (!used[c]) continue;
      for (int x = 0; x < width; ++x) {
        uint8_t b = 0;
        for (int r = 0; r < rows; ++r) {
          // The top row is the lowest bit: colour c in rows 0 and 2 gives 5, sent as 63 + 5 = 68,
          // a D.
          if ((indices[static_cast<size_t>(band + r) * width + x] & 15) == c) b |= 1 << r;
        }
        bits[x] = b;
      }
      // Back to the band's left edge, so the next colour fills in the pixels the earlier ones left
      // unset.
      if (!first) out += '$';
      first = false;
      out += '#';
      out += std::to_string(c);
      int run = 0;
      char last = 0;
      for (int x = 0; x < width; ++x) {
        const char sixel = static_cast<char>(63 + bits[x]);
        // At the first column run is 0 and last holds no sixel yet.
        if (sixel != last && run > 0) {
          AppendRun(run, last, out);
          run = 0;
        }
        last = sixel;
        ++run;
      }
      // A trailing run of nothing is left out.
      if (run > 0 && last != 63) AppendRun(run, last, out);
    }
    if (band + 6 < height) out += '-';
  }
  out += "\x1b\\";
}

}  // namespace osb
