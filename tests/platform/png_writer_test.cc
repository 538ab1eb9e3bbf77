/*
 * Writes a small picture with WritePng, reads it back through libpng to compare size and pixels,
 * then makes two writes fail and looks for leftover files.
 */
#include "platform/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>

namespace osb {
namespace {

namespace fs = std::filesystem;

TEST(PngWriterTest, WritesAPictureThatReadsBackExactly) {
  const fs::path dir = fs::temp_directory_path() / ("osb_png_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "a.png").string();
  std::vector<uint8_t> rgba(3 * 2 * 4);
  // The 24 bytes run from 0 to 253 without repeating, so swapped channels, pixels or rows would
  // show.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 11);
  ASSERT_TRUE(WritePng(path, 3, 2, rgba));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  // PNG_IMAGE_SIZE depends on the format, so this must come before the buffer is sized.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  EXPECT_EQ(back, rgba);

  // A failure leaves nothing behind under either name.
  const std::string bad = (dir / "missing" / "b.png").string();
  EXPECT_FALSE(WritePng(bad, 3, 2, rgba));
  // A 4x2 picture needs 32 bytes and the buffer holds 24.
  EXPECT_FALSE(WritePng((dir / "c.png").string(), 4, 2, rgba));  // wrong size
  EXPECT_FALSE(fs::exists(dir / "c.png"));
  EXPECT_FALSE(fs::exists(dir / "c.png.part"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace osb
