#include "host/capture/png_encoder.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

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

// Packs a row of indices at `depth` bits, the leftmost pixel in the high bits. This runs for
// every pixel of every frame: the 1- and 4-bit cases take whole bytes at a time.
void PackRow(const uint8_t* indices, int width, int depth, uint8_t* out) {
  const int per_byte = 8 / depth;
  const int whole = width / per_byte;
  int done = 0;
  if (depth == 1) {
    for (int i = 0; i < whole; ++i, indices += 8) {
      uint64_t eight;
      std::memcpy(&eight, indices, 8);
      // Bytes of 0 or 1 in reading order, the first in the top byte: the multiplication
      // gathers bit 0 of each byte into the top byte, the first pixel highest.
      eight = __builtin_bswap64(eight) & 0x0101010101010101u;
      out[i] = static_cast<uint8_t>((eight * 0x0102040810204080u) >> 56);
    }
    done = whole;
  } else if (depth == 4) {
    for (int i = 0; i < whole; ++i, indices += 2) {
      out[i] = static_cast<uint8_t>((indices[0] & 15) << 4 | (indices[1] & 15));
    }
    done = whole;
  } else if (depth == 8) {
    std::copy(indices, indices + width, out);
    return;
  }
  // What is left: the last byte of a row whose width the byte does not divide, or any row at 2
  // bits (no screen mode has 4 colours).
  const unsigned mask = (1u << depth) - 1;
  for (int x = done * per_byte; x < width; x += per_byte) {
    unsigned byte = 0;
    for (int k = 0; k < per_byte; ++k) {
      byte = (byte << depth) | (x + k < width ? indices[x - done * per_byte + k] & mask : 0);
    }
    out[x / per_byte] = static_cast<uint8_t>(byte);
  }
}

// libpng reports errors by longjmp: keep the jump target in a frame with no state to clobber.
bool Encode(png_structp png, png_infop info, int width, int height, int depth,
            const std::vector<png_color>& palette, const uint8_t* indices, png_bytep row,
            std::vector<uint8_t>* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendBytes, NoFlush);
  png_set_compression_level(png, 1);
  // Runs of one byte are what these pictures are made of: run-length matching finds nearly
  // all there is to find, faster than the general search, and the files come out smaller.
  png_set_compression_strategy(png, Z_RLE);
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
