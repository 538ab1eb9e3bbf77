/*
 * Encodes an RGBA pixel buffer as a PNG through libpng, building it in a sibling .part file that
 * takes the final name only after encoding and closing both succeed.
 */
#include "platform/png_writer.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace osb {

namespace {

// libpng reports errors by longjmp: keep the jump target in a frame with no state to clobber.
bool Encode(png_structp png, png_infop info, std::FILE* file, int width, int height,
            const uint8_t* rgba, int compression) {
  // Must precede the libpng calls below: an error in one of them returns here with a nonzero
  // value.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_compression_level(png, compression);
  png_set_filter(png, 0, compression <= 1 ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed, four bytes a pixel: at width 320, row 2 starts at byte 2560.
  for (int y = 0; y < height; ++y) png_write_row(png, rgba + static_cast<size_t>(y) * width * 4);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              int compression) {
  // Encode reads rows unchecked, so the buffer must match the dimensions exactly.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) {
    return false;
  }
  const std::string part = path + ".part";
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && Encode(png, info, file, width, height, rgba.data(), compression);
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Closing comes first so it happens even after a failed encode; it also flushes, which can fail
  // on a full disk.
  ok = (std::fclose(file) == 0) && ok;
  if (ok && std::rename(part.c_str(), path.c_str()) == 0) return true;
  std::remove(part.c_str());
  return false;
}

}  // namespace osb
