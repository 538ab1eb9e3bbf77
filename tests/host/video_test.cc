// The capture's video: which names are refused before a render starts, and what ffmpeg makes of
// the frames (size, colour tags, and every source pixel the same size).
#include "host/capture/video.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_files.h"

namespace osb {
namespace {

namespace fs = std::filesystem;

class VideoTest : public ::testing::Test {
 protected:
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      names.push_back(fs::relative(e.path(), root_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir temp_{"osb_video_test"};
  fs::path root_ = temp_.path();
};

TEST_F(VideoTest, NamesThatCannotBeTheVideoAreRefusedAndNothingIsLeftBehind) {
  const fs::path dir = root_ / "render";
  fs::create_directory(dir);  // as the render finds it: new or empty
  fs::create_directory_symlink(dir, root_ / "link");
  std::ofstream(root_ / "taken.mp4") << "mine";
  std::ofstream(root_ / "other.part.mp4") << "mine";
  std::ofstream(root_ / "file") << "mine";
  // The longest name whose temporary ("x.part.mp4") still fits NAME_MAX.
  const std::string longest(fs::path::string_type::size_type{NAME_MAX - 5 - 4}, 'v');
  struct Case {
    fs::path video;
    std::string render;     // "" for the folder above
    const char* says = "";  // "" for a name that will do
  };
  const Case cases[] = {
      {dir / "audio.wav", {}, "one of the render's own files"},
      {dir / "opl.vgm", {}, "one of the render's own files"},
      {dir / "frames" / "show.mp4", {}, "one of the render's own files"},
      {dir / "audio.wav.part", {}, "one of the render's own files"},
      {dir / "render-incomplete.txt", {}, "one of the render's own files"},
      {root_ / "link" / "audio.wav", {}, "one of the render's own files"},
      {root_ / "render" / ".." / "render" / "opl.vgm", {}, "one of the render's own files"},
      {dir, {}, "the render folder"},
      {root_ / "outer.mp4", (root_ / "outer.mp4" / "render").string(), "a folder it is in"},
      {root_ / "show", {}, "no extension"},
      {root_ / "show.", {}, "no extension"},
      {root_ / "show.webm", {}, ".webm is not a container"},
      {root_ / "show.wav", {}, ".wav is not a container"},
      {root_ / "taken.mp4", {}, "already exists"},
      {root_ / "other.mp4", {}, "already exists"},  // its temporary name is taken
      {root_ / "file" / "show.mp4", {}, "is not a folder"},
      {"/proc/show.mp4", {}, "cannot write in /proc"},
      {root_ / (longest + "v.mp4"), {}, "longer than 250 bytes"},
      {root_ / std::string(NAME_MAX + 1, 'd') / "show.mp4", {}, "longer than 255 bytes"},
      {"", {}, "needs a file name"},
      {root_ / "sub" / "", {}, "needs a file name"},
      {root_ / "show.mp4", {}, ""},
      {root_ / "show.MKV", {}, ""},
      {dir / "show.mov", {}, ""},  // beside the render's files is fine
      {root_ / "new" / "deeper" / "show.avi", {}, ""},
      {root_ / (longest + ".mp4"), {}, ""},
  };
  const std::vector<std::string> before = Listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.video.string());
    const std::string why =
        CheckVideoFile(c.video.string(), c.render.empty() ? dir.string() : c.render);
    if (*c.says == '\0') {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
  }
  EXPECT_EQ(Listing(), before);
}

TEST(VideoSize, IsWidthByHeightInEvenNumbersWithinBounds) {
  struct Case {
    const char* text;
    bool ok;
    int width = 0, height = 0;
  };
  const Case cases[] = {
      {"1440x1080", true, 1440, 1080},
      {"640x480", true, 640, 480},
      {"64x64", true, 64, 64},
      {"7680x4320", true, 7680, 4320},
      {"1441x1080", false},
      {"1440x1081", false},
      {"62x64", false},
      {"7682x4320", false},
      {"1440X1080", false},
      {"1440x", false},
      {"x1080", false},
      {"-640x480", false},
      {"640x480x2", false},
      {"640 x480", false},
      {"", false},
      {"99999999999x2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VideoSize size{1, 1};
    EXPECT_EQ(ParseVideoSize(c.text, size), c.ok);
    if (c.ok) {
      EXPECT_EQ(size.width, c.width);
      EXPECT_EQ(size.height, c.height);
      EXPECT_EQ(VideoSizeText(size), c.text);
    } else {
      EXPECT_EQ(size.width, 1) << "left as it was";
    }
  }
  EXPECT_TRUE(VideoSizeFits(VideoSize{}));
}

// ---------------------------------------------------------------- encoding with ffmpeg

void WritePng(const fs::path& path, int width, int height, const std::vector<uint8_t>& gray) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::fill_n(row.begin() + x * 3, 3, gray[static_cast<size_t>(y) * width + x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// The EGA screen's size, with lone white pixels spread out: columns in the top half, rows in
// the bottom half, each 8 pixels from the next.
constexpr int kWidth = 640, kHeight = 350, kSplit = 175, kPitch = 8, kPhase = 3;

std::vector<uint8_t> Pattern() {
  std::vector<uint8_t> gray(kWidth * kHeight, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool lit = y < kSplit ? x % kPitch == kPhase : y >= kSplit + 2 && y % kPitch == kPhase;
      gray[y * kWidth + x] = lit ? 255 : 0;
    }
  }
  return gray;
}

// A capture folder as the render leaves it: a black text-mode frame, then the pattern at the
// EGA size (the stream changes size as the show does), and a short silent track.
void MakeCapture(const fs::path& dir) {
  fs::create_directories(dir / "frames");
  WritePng(dir / "frames" / "000000.png", 720, 400, std::vector<uint8_t>(720 * 400, 0));
  for (int k = 1; k < 4; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", k);
    WritePng(dir / "frames" / name, kWidth, kHeight, Pattern());
  }
  SF_INFO info{};
  info.samplerate = 48'000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* wav = sf_open((dir / "audio.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(wav, nullptr);
  std::vector<short> silence(3'200, 0);
  sf_write_short(wav, silence.data(), static_cast<sf_count_t>(silence.size()));
  sf_close(wav);
}

// What ffprobe says of the file's streams, one key=value a line.
std::string Probe(const fs::path& video) {
  const std::string ffprobe = FindOnPath("ffprobe");
  const fs::path out = video.string() + ".probe";
  std::string error;
  EXPECT_TRUE(RunProgram({ffprobe, "-v", "error", "-show_entries",
                          "stream=codec_name,width,height,color_range,color_space,color_transfer,"
                          "color_primaries",
                          "-of", "default=nw=1", "-o", out.string(), video.string()},
                         "/", error))
      << error;
  const std::string said = ReadText(out);
  fs::remove(out);
  return said;
}

// How much of one source pixel's light landed in the video: the coverage of the output pixels
// around `centre`, from the limited-range luma profile `p`.
struct Spot {
  double width;     // in output pixels
  double position;  // the centre of the light, in output pixels
};
Spot Measure(const std::vector<double>& p, double from, double to) {
  double sum = 0, moment = 0;
  for (int i = std::max(0, static_cast<int>(from) - 3);
       i < std::min(static_cast<int>(p.size()), static_cast<int>(to) + 4); ++i) {
    const double c = std::max(0.0, (p[i] - 16) / 219);
    sum += c;
    moment += c * (i + 0.5);
  }
  return {sum, sum > 0 ? moment / sum : 0};
}

// Decodes the last of four frames of `size` that `source` (an ffmpeg command up to its output)
// gives for MakeCapture's folder, and checks that every lit source pixel's light covers the
// same width and height, at its place in the picture, to within `tolerance` output pixels, and
// that the bars around the picture, if any, are black.
void ExpectEvenPixels(const fs::path& dir, std::vector<std::string> source, VideoSize size,
                      double tolerance) {
  SCOPED_TRACE(source.back());
  // The luma as stored: yuv420p out is what the chain makes, so nothing is converted.
  source.insert(source.end(), {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-y", "file:out.yuv"});
  std::string error;
  ASSERT_TRUE(RunProgram(source, dir.string(), error)) << error;
  const std::string yuv = ReadText(dir / "out.yuv");
  fs::remove(dir / "out.yuv");
  const size_t frame = size_t{1} * size.width * size.height * 3 / 2;
  ASSERT_EQ(yuv.size(), 4 * frame);
  const auto stored = [&](int x, int y) {
    return static_cast<double>(
        static_cast<uint8_t>(yuv[3 * frame + size_t{1} * size.width * y + x]));
  };
  const VideoArea area = PictureArea(size);
  const int pw = area.width, ph = area.height;
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const bool bar = x < area.x || x >= area.x + pw || y < area.y || y >= area.y + ph;
      if (bar && std::abs(stored(x, y) - 16) > 1) {
        ADD_FAILURE() << "the bar is not black at " << x << "," << y << ": " << stored(x, y);
        return;
      }
    }
  }
  // In the picture's own coordinates.
  const auto luma = [&](int x, int y) { return stored(area.x + x, area.y + y); };

  const double sx = static_cast<double>(pw) / kWidth, sy = static_cast<double>(ph) / kHeight;
  // Each output column's mean over rows well inside the top half; each row's over most columns.
  std::vector<double> columns(pw, 0), rows(ph, 0);
  const int top_from = static_cast<int>(10 * sy), top_to = static_cast<int>((kSplit - 10) * sy);
  for (int y = top_from; y < top_to; ++y) {
    for (int x = 0; x < pw; ++x) columns[x] += luma(x, y) / (top_to - top_from);
  }
  const int left = pw / 14, right = pw - pw / 14;
  for (int y = 0; y < ph; ++y) {
    for (int x = left; x < right; ++x) rows[y] += luma(x, y) / (right - left);
  }
  int first_row = kSplit + 2;
  while (first_row % kPitch != kPhase) ++first_row;
  struct Axis {
    const char* name;
    const std::vector<double>& profile;
    double scale;
    int first, last;  // the source pixels lit along it
  };
  const Axis axes[] = {
      {"columns", columns, sx, kPhase, kWidth},
      {"rows", rows, sy, first_row, kHeight},
  };
  for (const Axis& a : axes) {
    SCOPED_TRACE(a.name);
    std::vector<double> widths, shifts;
    for (int s = a.first; s < a.last; s += kPitch) {
      const Spot spot = Measure(a.profile, s * a.scale, (s + 1) * a.scale);
      widths.push_back(spot.width);
      shifts.push_back(spot.position - (s + 0.5) * a.scale);
      EXPECT_NEAR(spot.width, a.scale, tolerance) << "source pixel " << s;
      // The scaler may place the whole picture a fraction of a pixel off: the same for all.
      EXPECT_NEAR(shifts.back(), 0, 0.1 + tolerance) << "source pixel " << s;
    }
    EXPECT_GT(widths.size(), 15u);
    const auto [narrowest, widest] = std::minmax_element(widths.begin(), widths.end());
    EXPECT_LT(*widest - *narrowest, 1.5 * tolerance);
    const auto [least, most] = std::minmax_element(shifts.begin(), shifts.end());
    EXPECT_LT(*most - *least, 1.5 * tolerance);
  }
  // Limited range: black near 16 and a fully covered white near 235, not 0 and 255.
  EXPECT_NEAR(luma(pw / 2, top_from + 2) + luma(pw / 2 + 1, top_from + 2), 2 * 16, 2 * 3);
  double brightest = 0;
  for (int x = 0; x < pw; ++x) brightest = std::max(brightest, luma(x, ph / 4));
  EXPECT_NEAR(brightest, 235, 6);
}

TEST_F(VideoTest, EverySourcePixelGetsTheSameSizeAndTheColoursAreTaggedBt709Limited) {
  const std::string ffmpeg = FindOnPath("ffmpeg");
  if (ffmpeg.empty() || FindOnPath("ffprobe").empty()) GTEST_SKIP() << "no ffmpeg on PATH";
  const fs::path dir = root_ / "capture";
  MakeCapture(dir);
  const VideoSize size;  // the default, 1440x1080
  std::string error;
  ASSERT_TRUE(RunProgram(FfmpegCommand(ffmpeg, "show.mp4", size), dir.string(), error)) << error;

  const std::string said = Probe(dir / "show.mp4");
  for (const char* line :
       {"codec_name=h264", "width=1440", "height=1080", "color_range=tv", "color_space=bt709",
        "color_transfer=bt709", "color_primaries=bt709", "codec_name=aac"}) {
    EXPECT_NE(said.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << said;
  }

  // The encoder's losses blur a lone pixel's light by a few tenths of a pixel; the filter's
  // own output is exact. Nearest neighbour straight to the size would make them 2 or 3 pixels
  // wide (3 or 4 high): a spread of a whole pixel.
  ExpectEvenPixels(dir, {ffmpeg, "-v", "error", "-nostdin", "-i", "show.mp4"}, size, 0.35);
  // Sizes of other shapes get the 4:3 picture centred between black bars. At some ratios the
  // scaler places pixels to a few hundredths of a pixel only.
  const struct {
    VideoSize size;
    double tolerance;
  } filtered[] = {{size, 0.02}, {{1920, 1080}, 0.02}, {{1080, 1080}, 0.06}};
  for (const auto& f : filtered) {
    ExpectEvenPixels(dir,
                     {ffmpeg, "-v", "error", "-nostdin", "-framerate", "60", "-start_number", "0",
                      "-i", "frames/%06d.png", "-vf", VideoFilter(f.size)},
                     f.size, f.tolerance);
  }
}

TEST(PictureArea, IsTheLargestCentredFourByThreeAreaInEvenNumbers) {
  struct Case {
    VideoSize size;
    VideoArea area;
  };
  const Case cases[] = {
      {{1440, 1080}, {0, 0, 1440, 1080}}, {{1920, 1080}, {240, 0, 1440, 1080}},
      {{1280, 720}, {160, 0, 960, 720}},  {{1080, 1080}, {0, 134, 1080, 810}},
      {{1442, 1080}, {0, 0, 1440, 1080}}, {{64, 64}, {0, 8, 64, 48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VideoSizeText(c.size));
    const VideoArea a = PictureArea(c.size);
    EXPECT_EQ(a.x, c.area.x);
    EXPECT_EQ(a.y, c.area.y);
    EXPECT_EQ(a.width, c.area.width);
    EXPECT_EQ(a.height, c.area.height);
  }
}

TEST_F(VideoTest, EveryContainerOfferedIsOneFfmpegWrites) {
  const std::string ffmpeg = FindOnPath("ffmpeg");
  if (ffmpeg.empty() || FindOnPath("ffprobe").empty()) GTEST_SKIP() << "no ffmpeg on PATH";
  const fs::path dir = root_ / "capture";
  MakeCapture(dir);
  for (const std::string& ext : VideoExtensions()) {
    SCOPED_TRACE(ext);
    const std::string name = VideoPartName("show." + ext);
    std::string error;
    ASSERT_TRUE(RunProgram(FfmpegCommand(ffmpeg, name, VideoSize{320, 240}), dir.string(), error))
        << error;
    const std::string said = Probe(dir / name);
    EXPECT_NE(said.find("codec_name=h264\n"), std::string::npos) << said;
    EXPECT_NE(said.find("codec_name=aac\n"), std::string::npos) << said;
    EXPECT_NE(said.find("width=320\nheight=240\n"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace osb
