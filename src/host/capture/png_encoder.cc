#include "host/capture/png_encoder.h"

#include <png.h>

namespace osb {

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

int DepthFor(size_t colours) {
  if (colours <= 2) return 1;
  if (colours <= 4) return 2;
  if (colours <= 16) return 4;
  return 8;
}

// Packs a row of indices at `depth` bits, the leftmost pixel in the high bits.
void PackRow(const uint8_t* indices, int width, int depth, uint8_t* out) {
  if (depth == 8) {
    std::copy(indices, indices + width, out);
    return;
  }
  const int per_byte = 8 / depth;
  for (int x = 0; x < width; x += per_byte) {
    uint8_t byte = 0;
    for (int k = 0; k < per_byte; ++k) {
      byte = static_cast<uint8_t>(byte << depth);
      if (x + k < width) byte |= indices[x + k];
    }
    out[x / per_byte] = byte;
  }
}

// libpng reports errors by longjmp: keep the jump target in a frame with no state to clobber.
bool Encode(png_structp png, png_infop info, int width, int height, int depth,
            const std::vector<png_color>& palette, const uint8_t* indices, png_bytep row,
            std::vector<uint8_t>* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendBytes, NoFlush);
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    PackRow(indices + static_cast<size_t>(y) * width, width, depth, row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool EncodePng(int width, int height, std::span<const uint32_t> palette, const uint8_t* indices,
               std::vector<uint8_t>& out) {
  out.clear();
  if (width <= 0 || height <= 0 || palette.empty() || palette.size() > 256) return false;
  std::vector<png_color> colours;
  for (const uint32_t c : palette) {
    colours.push_back(
        {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
  }
  const int depth = DepthFor(palette.size());
  std::vector<png_byte> row(static_cast<size_t>(width));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool ok =
      png && info && Encode(png, info, width, height, depth, colours, indices, row.data(), &out);
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  if (!ok) out.clear();
  return ok;
}

}  // namespace osb
