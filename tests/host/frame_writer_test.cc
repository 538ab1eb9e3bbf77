// The frame writer and its PNG encoder: files that decode to the display's pixels, repeats
// as links, and a folder of whole frames after a failure or an abandon.
#include "host/capture/frame_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/capture/png_encoder.h"
#include "platform/clock.h"
#include "test_files.h"

namespace osb {
namespace {

namespace fs = std::filesystem;

// The RGB pixels of a PNG in memory.
std::vector<uint8_t> DecodeRgb(const std::vector<uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> out;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return out;
  image.format = PNG_FORMAT_RGB;
  out.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) out.clear();
  return out;
}

// The picture of `d` at `now_us` as RGB, as a PNG reader gives it back.
std::vector<uint8_t> ExpectedRgb(const Display& d, int64_t now_us) {
  std::vector<uint8_t> rgba, rgb;
  d.RenderRgba(rgba, now_us);
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
  return rgb;
}

// Something in every colour the mode has, and a glyph.
void Scribble(Display& d, int seed) {
  if (d.info().graphics) {
    for (int i = 0; i < 200; ++i)
      d.PlotPixel((i * 37 + seed) % d.width(), (i * 11) % d.height(), i);
  } else {
    for (int c = 0; c < 16; ++c) {
      d.SetColour(c);
      d.PrintLine(std::string(1 + (c + seed) % 7, static_cast<char>('A' + c)));
    }
  }
  d.SetCursor(3, 2);
  d.PrintLine("\xDB\xB0 OSB");
}

TEST(PngEncoder, FilesDecodeToTheDisplaysPixelsAtTheSmallestDepth) {
  const struct {
    ScreenMode mode;
    int depth;
  } cases[] = {{ScreenMode::kText80x25, 4},
               {ScreenMode::kEga640x350x16, 4},
               {ScreenMode::kVga640x480x2, 1},
               {ScreenMode::kVga640x480x16, 4}};
  for (const auto& c : cases) {
    Display d;
    d.SetMode(c.mode);
    Scribble(d, 0);
    std::vector<uint8_t> indices, png;
    d.RenderIndexed(indices, 0);
    ASSERT_TRUE(EncodePng(d.width(), d.height(), d.palette(), indices.data(), png));
    ASSERT_GT(png.size(), 25u);
    EXPECT_EQ(png[24], c.depth);  // IHDR bit depth
    EXPECT_EQ(png[25], 3);        // indexed colour
    EXPECT_TRUE(DecodeRgb(png) == ExpectedRgb(d, 0)) << d.info().bios_mode;
  }
  // Odd widths pack their last byte; more than 16 colours take a byte a pixel.
  std::vector<uint32_t> grey(40);
  for (uint32_t i = 0; i < grey.size(); ++i) grey[i] = i * 0x060606;
  const uint8_t pixels[] = {1, 0, 1, 39, 2, 3, 17, 0, 5, 8};
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodePng(5, 2, std::span(grey).first(2),
                        std::vector<uint8_t>{1, 0, 1, 1, 0, 0, 1, 1, 0, 1}.data(), png));
  const std::vector<uint8_t> mono = DecodeRgb(png);
  ASSERT_EQ(mono.size(), 30u);
  EXPECT_EQ(mono[0 * 3], 6);
  EXPECT_EQ(mono[1 * 3], 0);
  EXPECT_EQ(mono[9 * 3], 6);
  ASSERT_TRUE(EncodePng(5, 2, grey, pixels, png));
  EXPECT_EQ(png[24], 8);
  const std::vector<uint8_t> wide = DecodeRgb(png);
  ASSERT_EQ(wide.size(), 30u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(wide[i * 3], grey[pixels[i]] & 0xFF) << i;
  EXPECT_FALSE(EncodePng(0, 2, grey, pixels, png));
  EXPECT_TRUE(png.empty());
}

class FrameFiles : public ::testing::Test {
 protected:
  fs::path Frame(int k) const { return dir_ / FrameWriter::FileName(k); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> FirstNames(int n) const {
    std::vector<std::string> names;
    for (int k = 0; k < n; ++k) names.push_back(FrameWriter::FileName(k));
    return names;
  }
  TempDir temp_{"osb_frames_test"};
  fs::path dir_ = temp_.path();
};

constexpr int64_t kDark = 8 * kMicrosPerSecond / 70 + 1;  // the text cursor's dark phase

TEST_F(FrameFiles, EachFrameShowsItsPictureAndRepeatsAreLinks) {
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "linked" : "all encoded");
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    Display d;
    std::vector<std::vector<uint8_t>> expected;
    {
      FrameWriter writer(dir_.string(), 3, 2, link);
      const auto add = [&](int64_t t) {
        writer.Add(static_cast<int>(expected.size()), d, t);
        expected.push_back(ExpectedRgb(d, t));
      };
      add(0);
      add(1000);   // 1: the same
      add(kDark);  // 2: the cursor went dark
      Scribble(d, 1);
      add(kDark);  // 3
      d.SetMode(ScreenMode::kVga640x480x2);
      add(kDark);  // 4
      Scribble(d, 2);
      add(0);  // 5
      add(0);  // 6: the same
      d.PlotPixel(5, 5, 1);
      d.PlotPixel(5, 5, 0);
      add(0);  // 7: drawn and taken back, the same picture again
      ASSERT_TRUE(writer.Finish()) << writer.error();
      EXPECT_EQ(writer.written(), 8);
    }
    ASSERT_EQ(Names(), FirstNames(8));
    for (int k = 0; k < 8; ++k) {
      EXPECT_TRUE(DecodeRgb(ReadBytes(Frame(k))) == expected[k]) << "frame " << k;
    }
    const auto same_file = [&](int a, int b) { return fs::equivalent(Frame(a), Frame(b)); };
    EXPECT_EQ(same_file(0, 1), link);
    EXPECT_EQ(same_file(5, 6), link);
    EXPECT_FALSE(same_file(1, 2));
    EXPECT_FALSE(same_file(4, 5));
    EXPECT_TRUE(ReadBytes(Frame(5)) == ReadBytes(Frame(7)));
  }
}

TEST_F(FrameFiles, AFailedWriteRemovesItsFileAndEndsTheFrames) {
  // Frame 2's name leads to a device that is always full: the write fails part way.
  fs::create_symlink("/dev/full", Frame(2));
  FrameWriter writer(dir_.string(), 2, 2);
  Display d;
  for (int k = 0; k < 6; ++k) {
    Scribble(d, k);
    writer.Add(k, d, 0);
  }
  EXPECT_FALSE(writer.Finish());
  EXPECT_TRUE(writer.failed());
  EXPECT_NE(writer.error().find(FrameWriter::FileName(2)), std::string::npos) << writer.error();
  EXPECT_EQ(writer.written(), 2);
  EXPECT_EQ(Names(), FirstNames(2));
  EXPECT_FALSE(DecodeRgb(ReadBytes(Frame(1))).empty());
}

TEST_F(FrameFiles, AbandonedFramesLeaveOnlyWholeFiles) {
  FrameWriter writer(dir_.string(), 4, 8);
  Display d;
  d.SetMode(ScreenMode::kVga640x480x16);
  for (int k = 0; k < 40; ++k) {
    Scribble(d, k);
    writer.Add(k, d, 0);
  }
  writer.Abandon();
  writer.Add(40, d, 0);  // dropped
  const int n = writer.written();
  EXPECT_EQ(Names(), FirstNames(n));
  for (int k = 0; k < n; ++k) EXPECT_FALSE(DecodeRgb(ReadBytes(Frame(k))).empty()) << k;
}

}  // namespace
}  // namespace osb
