// The capture's video: which names are refused before a render starts, the frames made for it
// (every source pixel the same size, the picture ffmpeg's own scaling made) and what the encoder
// makes of them (size, colour tags, the frame rate, repeats held, read back by ffprobe).
#include "host/capture/video.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/capture/audio_track.h"
#include "host/capture/part_file.h"
#include "host/capture/png_encoder.h"
#include "host/capture/video_encoder.h"
#include "host/capture/video_picture.h"
#include "platform/display.h"
#include "platform/frame_clock.h"
#include "run_program.h"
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
  std::ofstream(root_ / "other.part.mp4")
      << "mine";  // a temporary's old name: no longer in the way
  std::ofstream(root_ / "file") << "mine";
  // The longest name whose temporaries ("x.part-XXXXXX.mp4") still fit NAME_MAX.
  const std::string longest(fs::path::string_type::size_type{NAME_MAX - kVideoPartLonger - 4}, 'v');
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
      {root_ / "other.mp4", {}, ""},
      {root_ / "file" / "show.mp4", {}, "is not a folder"},
      {root_ / (longest + "v.mp4"), {}, "longer than 243 bytes"},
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
  // Whether the folder takes a file is asked apart: not being able to write is no usage error.
  EXPECT_NE(CheckVideoFolderWritable("/proc/show.mp4").find("cannot write in /proc"),
            std::string::npos);
  EXPECT_EQ(CheckVideoFolderWritable((root_ / "new" / "deeper" / "show.avi").string()), "");
  EXPECT_EQ(Listing(), before);
}

TEST_F(VideoTest, TwoRendersOfOneVideoNeverShareATemporaryAndTheSecondReplacesNothing) {
  const std::string video = (root_ / "show.mp4").string();
  std::string a, b, error;
  ASSERT_TRUE(CreateVideoPart(video, ".mp4", a, error)) << error;
  ASSERT_TRUE(CreateVideoPart(video, ".mp4", b, error)) << error;
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).extension(), ".mp4");
  EXPECT_EQ(fs::path(a).filename().string().size(),
            std::string("show.mp4").size() + kVideoPartLonger);
  std::ofstream(a) << "first";
  std::ofstream(b) << "second";
  PartFile first(video, a, /*may_replace=*/false), second(video, b, /*may_replace=*/false);
  EXPECT_TRUE(first.Commit(error)) << error;
  EXPECT_FALSE(second.Commit(error));
  EXPECT_EQ(ReadText(video), "first");
  EXPECT_EQ(Listing(), std::vector<std::string>{"show.mp4"});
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

// ---------------------------------------------------------------- the video's frames

// The EGA screen's size, with lone white pixels spread out: columns in the top half, rows in
// the bottom half, each 8 pixels from the next. Palette index 1 is white.
constexpr int kWidth = 640, kHeight = 350, kSplit = 175, kPitch = 8, kPhase = 3;
const std::vector<uint32_t> kBlackWhite = {0x000000, 0xFFFFFF};

std::vector<uint8_t> Pattern() {
  std::vector<uint8_t> indices(kWidth * kHeight, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool lit = y < kSplit ? x % kPitch == kPhase : y >= kSplit + 2 && y % kPitch == kPhase;
      indices[y * kWidth + x] = lit ? 1 : 0;
    }
  }
  return indices;
}

std::vector<uint8_t> Frame(const VideoPicture& picture, const std::vector<uint8_t>& indices,
                           int width = kWidth, int height = kHeight,
                           std::span<const uint32_t> palette = kBlackWhite) {
  std::vector<uint8_t> out;
  picture.Convert(width, height, palette, indices.data(), out);
  return out;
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

// Checks that in `frame` (I420 of `size`, made from Pattern()) every lit source pixel's light
// covers the same width and height, at its place in the picture, to within `tolerance` output
// pixels, and that the bars around the picture, if any, are black.
void ExpectEvenPixels(const std::vector<uint8_t>& frame, VideoSize size, double tolerance) {
  SCOPED_TRACE(VideoSizeText(size));
  ASSERT_EQ(frame.size(), size_t{1} * size.width * size.height * 3 / 2);
  const auto stored = [&](int x, int y) {
    return static_cast<double>(frame[size_t{1} * size.width * y + x]);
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

TEST(VideoPicture, EverySourcePixelGetsTheSameSizeInAnySizesPicture) {
  // Nearest neighbour straight to the size would make them 2 or 3 pixels wide (3 or 4 high): a
  // spread of a whole pixel. Sizes of other shapes get the 4:3 picture centred between bars.
  const struct {
    VideoSize size;
    double tolerance;
  } cases[] = {{{1440, 1080}, 0.02}, {{1920, 1080}, 0.02}, {{1080, 1080}, 0.06}};
  for (const auto& c : cases) {
    ExpectEvenPixels(Frame(VideoPicture(c.size), Pattern()), c.size, c.tolerance);
  }
}

TEST(VideoPicture, AnUpdateOfTheChangedCellsGivesTheBytesOfAWholeConversion) {
  // The show's 16-colour modes and text mode: cell runs here and there changed, in colours.
  struct Case {
    int width, height, cell_width, cell_height;
    VideoSize size;
  };
  const Case cases[] = {{640, 350, 8, 14, {1440, 1080}},
                        {720, 400, 9, 16, {1920, 1080}},
                        {640, 480, 8, 16, {1080, 1080}}};
  std::span<const uint32_t> palette = kPalette;
  for (const Case& c : cases) {
    SCOPED_TRACE(VideoSizeText(c.size));
    const VideoPicture picture(c.size);
    std::vector<uint8_t> before(size_t{1} * c.width * c.height), after;
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(i * 7 / 5 % 16);
    after = before;
    Damage d;
    d.all = false;
    d.rows = c.height / c.cell_height;
    d.columns = c.width / c.cell_width;
    d.cell_width = c.cell_width;
    d.cell_height = c.cell_height;
    d.cells.assign(size_t{1} * d.rows * d.columns, 0);
    d.row_any.assign(d.rows, 0);
    // A lone cell, a run, the corners and the edges of the picture.
    const int marks[][3] = {{0, 0, 1},
                            {d.rows - 1, d.columns - 1, 1},
                            {3, 10, 7},
                            {d.rows / 2, 0, d.columns},
                            {7, d.columns - 2, 2}};
    for (const auto& m : marks) {
      d.row_any[m[0]] = 1;
      for (int col = m[1]; col < m[1] + m[2]; ++col) {
        d.cells[static_cast<size_t>(m[0]) * d.columns + col] = 1;
        for (int y = 0; y < c.cell_height; ++y) {
          for (int x = 0; x < c.cell_width; ++x) {
            uint8_t& p =
                after[size_t{1} * (m[0] * c.cell_height + y) * c.width + col * c.cell_width + x];
            p = static_cast<uint8_t>((p + 5 + x * y) % 16);
          }
        }
      }
    }
    std::vector<uint8_t> updated = Frame(picture, before, c.width, c.height, palette);
    picture.Update(c.width, c.height, palette, after.data(), d, updated);
    EXPECT_TRUE(updated == Frame(picture, after, c.width, c.height, palette));
  }
}

// ---------------------------------------------------------------- encoding

// What ffprobe says of the file, one key=value a line.
std::string Probe(const fs::path& video, const std::string& entries) {
  std::string said, error;
  EXPECT_TRUE(RunProgram({FindOnPath("ffprobe"), "-v", "error", "-count_packets", "-show_entries",
                          entries, "-of", "default=nw=1", video.string()},
                         error, &said))
      << error;
  return said;
}

// What ffprobe says of a stream at the frame rate.
// ffprobe's line for a rate of kFrameHz frames a second.
std::string FrameRateLine(const std::string& field) {
  return field + "=" + std::to_string(kFrameHz) + "/1";
}

// A short silent track as the render writes it.
void WriteSilence(const fs::path& path, int samples) {
  SF_INFO info{};
  info.samplerate = AudioTrack::kSampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* wav = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(wav, nullptr);
  std::vector<short> silence(static_cast<size_t>(samples), 0);
  sf_write_short(wav, silence.data(), static_cast<sf_count_t>(silence.size()));
  sf_close(wav);
}

// A video of `frames` (each an I420 frame at its number) held to `count` frames, as the frame
// writer makes it.
void MakeVideo(const fs::path& video, VideoSize size,
               const std::vector<std::pair<int, std::vector<uint8_t>>>& frames, int count) {
  VideoEncoder encoder(video.string(), size);
  std::string error;
  ASSERT_TRUE(encoder.Start(error)) << error;
  for (const auto& [index, frame] : frames) ASSERT_TRUE(encoder.WriteFrame(index, frame, error));
  if (frames.back().first < count - 1) {
    ASSERT_TRUE(encoder.WriteFrame(count - 1, frames.back().second, error));
  }
  ASSERT_TRUE(encoder.EndStream(error)) << error;
  const fs::path wav = video.parent_path() / "audio.wav";
  WriteSilence(wav, count * (AudioTrack::kSampleRate / kFrameHz));
  ASSERT_TRUE(encoder.Mux(wav.string(), error)) << error;
  ASSERT_TRUE(encoder.Commit(error)) << error;
  fs::remove(wav);
}

// The video decoded: its frames at the frame rate, I420.
std::vector<std::vector<uint8_t>> Decode(const fs::path& video, VideoSize size) {
  std::string error;
  const fs::path out = video.string() + ".yuv";
  EXPECT_TRUE(RunProgram({FindOnPath("ffmpeg"), "-v", "error", "-nostdin", "-i", video.string(),
                          "-vf", "fps=" + std::to_string(kFrameHz), "-f", "rawvideo", "-pix_fmt",
                          "yuv420p", "file:" + out.string()},
                         error))
      << error;
  const std::string bytes = ReadText(out);
  fs::remove(out);
  const size_t frame = size_t{1} * size.width * size.height * 3 / 2;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + frame <= bytes.size(); at += frame) {
    frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + frame));
  }
  return frames;
}

bool HaveFfmpeg() { return !FindOnPath("ffmpeg").empty() && !FindOnPath("ffprobe").empty(); }

TEST_F(VideoTest, TheFramesAreEncodedAsTheyAreAndTaggedBt709LimitedAt60FramesASecond) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg on PATH";
  const VideoSize size;  // the default, 1440x1080
  const VideoPicture picture(size);
  // Black, then the pattern held for 3 frames: two frames reach the encoder, which repeats the
  // held one, so the file has 4 frames at a constant 60 a second.
  const std::vector<uint8_t> black = Frame(picture, std::vector<uint8_t>(kWidth * kHeight, 0));
  const std::vector<uint8_t> pattern = Frame(picture, Pattern());
  MakeVideo(root_ / "show.mp4", size, {{0, black}, {1, pattern}}, 4);
  EXPECT_EQ(Listing(), std::vector<std::string>{"show.mp4"});  // no temporary left

  const std::string said =
      Probe(root_ / "show.mp4",
            "stream=codec_name,width,height,color_range,color_space,color_transfer,"
            "color_primaries,r_frame_rate,avg_frame_rate,nb_read_packets:format=duration");
  for (const char* line :
       {"codec_name=h264", "width=1440", "height=1080", "color_range=tv", "color_space=bt709",
        "color_transfer=bt709", "color_primaries=bt709", "r_frame_rate=60/1", "avg_frame_rate=60/1",
        "nb_read_packets=4", "codec_name=aac"}) {
    EXPECT_NE(said.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << said;
  }
  const std::vector<std::vector<uint8_t>> decoded = Decode(root_ / "show.mp4", size);
  ASSERT_EQ(decoded.size(), 4u);
  // The encoder's losses blur a lone pixel's light by a few tenths of a pixel.
  ExpectEvenPixels(decoded[3], size, 0.35);
}

// The picture the video had when ffmpeg made it from the PNG files: the colours converted, the
// whole factor, area averaging, bars. From RGB: from palette indices ffmpeg's scaler takes the
// BT.601 matrix whatever it is asked for, which the PNG way's videos did (tagged BT.709).
std::string FfmpegChain(VideoSize size) {
  const VideoArea area = PictureArea(size);
  const std::string w = std::to_string(area.width), h = std::to_string(area.height);
  const std::string factor = "ceil(max(" + w + "/iw," + h + "/ih))";
  std::string chain =
      "format=rgb24,scale=out_color_matrix=bt709:out_range=tv,format=yuv444p,scale=w='iw*" +
      factor + "':h='ih*" + factor + "':flags=neighbor,scale=w=" + w + ":h=" + h + ":flags=area,";
  if (area.width != size.width || area.height != size.height) {
    chain += "pad=w=" + std::to_string(size.width) + ":h=" + std::to_string(size.height) +
             ":x=" + std::to_string(area.x) + ":y=" + std::to_string(area.y) + ":color=black,";
  }
  return chain + "format=yuv420p";
}

TEST_F(VideoTest, ThePictureIsTheOneFfmpegsOwnScalingMadeToWithinAStepAtEdges) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg on PATH";
  // A 16-colour screen of the show's shapes: bands of every colour, lone pixels and edges.
  std::vector<uint8_t> indices(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      indices[y * kWidth + x] = static_cast<uint8_t>((x / 37 + y / 23 + (x * y % 11 == 0)) % 16);
    }
  }
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodePng(kWidth, kHeight, kPalette, indices.data(), png));
  std::ofstream(root_ / "frame.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  for (const VideoSize size : {VideoSize{1440, 1080}, VideoSize{1920, 1080}}) {
    SCOPED_TRACE(VideoSizeText(size));
    std::string error;
    const fs::path out = root_ / "chain.yuv";
    ASSERT_TRUE(RunProgram(
        {FindOnPath("ffmpeg"), "-v", "error", "-nostdin", "-i", (root_ / "frame.png").string(),
         "-vf", FfmpegChain(size), "-f", "rawvideo", "-y", "file:" + out.string()},
        error))
        << error;
    const std::string chain = ReadText(out);
    const std::vector<uint8_t> ours = Frame(VideoPicture(size), indices, kWidth, kHeight, kPalette);
    ASSERT_EQ(chain.size(), ours.size());
    // ffmpeg's scaler rounds its filter's weights to 14 bits: a step at some edges, no more.
    size_t differ = 0;
    int most = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      const int d = std::abs(static_cast<int>(ours[i]) - static_cast<uint8_t>(chain[i]));
      differ += d != 0;
      most = std::max(most, d);
    }
    EXPECT_LE(most, 2);
    EXPECT_LT(differ, ours.size() / 20) << differ << " of " << ours.size();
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

TEST_F(VideoTest, EveryContainerOfferedIsOneFfmpegWritesAtAConstant60FramesASecond) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg on PATH";
  const VideoSize size{320, 240};
  const VideoPicture picture(size);
  const std::vector<uint8_t> frame = Frame(picture, Pattern());
  for (const std::string& ext : VideoExtensions()) {
    SCOPED_TRACE(ext);
    const fs::path video = root_ / ("show." + ext);
    // A frame, then held for the rest of half a second.
    MakeVideo(video, size, {{0, frame}}, 30);
    const std::string said =
        Probe(video, "stream=codec_name,width,height,r_frame_rate,avg_frame_rate,nb_read_packets");
    for (const std::string& line :
         std::vector<std::string>{"codec_name=h264", "codec_name=aac", "width=320\nheight=240",
                                  FrameRateLine("r_frame_rate"), FrameRateLine("avg_frame_rate"),
                                  "nb_read_packets=30"}) {
      EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
    }
  }
}

TEST(CheckStreams, AVideoIsWholeOnlyWhenBothStreamsLastTheRendersLength) {
  // 25.6 s of the show: 1536 frames, and 1,228,800 samples, which the encoder's delay of 1024
  // samples makes 1201 AAC frames.
  constexpr int kFrames = 1536, kAac = 1201;
  struct Case {
    int video, audio, rate;
    const char* says;  // "" for whole
  };
  const Case cases[] = {
      {kFrames, kAac, 48000, ""},
      {kFrames + 1, kAac, 48000, ""},  // within a frame
      {kFrames - 1, kAac, 48000, ""},
      {kFrames - 2, kAac, 48000, "its picture lasts 25.567 s of the render's 25.600 s"},
      {89, kAac, 48000, "its picture lasts 1.483 s of the render's 25.600 s"},
      {kFrames, kAac - 1, 48000, "its sound lasts 25.579 s of the render's 25.600 s"},
      {kFrames, kAac + 1, 48000, "its sound lasts 25.621 s of the render's 25.600 s"},
      {kFrames, 70, 48000, "its sound lasts 1.472 s"},
      {kFrames, kAac, 0, "no video and audio stream"},
      {-1, kAac, 48000, "no video and audio stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.video) + " " + std::to_string(c.audio));
    const std::string why = CheckStreams(c.video, c.audio, c.rate, kFrames);
    if (*c.says == '\0') {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find("falls short: "), std::string::npos) << why;
      EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
  }
}

TEST_F(VideoTest, AFileWhoseSoundEndsEarlyIsNeverNamed) {
  // Half a second of picture with a tenth of a second of sound: a muxer writes it without a word.
  const VideoSize size{320, 240};
  const fs::path video = root_ / "show.mp4", wav = root_ / "audio.wav";
  VideoEncoder encoder(video.string(), size);
  std::string error;
  ASSERT_TRUE(encoder.Start(error)) << error;
  const std::vector<uint8_t> frame = Frame(encoder.picture(), Pattern());
  ASSERT_TRUE(encoder.WriteFrame(0, frame, error));
  ASSERT_TRUE(encoder.WriteFrame(29, frame, error));
  ASSERT_TRUE(encoder.EndStream(error)) << error;
  WriteSilence(wav, 4800);
  ASSERT_TRUE(encoder.Mux(wav.string(), error)) << error;
  EXPECT_FALSE(encoder.Commit(error));
  EXPECT_NE(error.find("its sound lasts 0.107 s of the render's 0.500 s"), std::string::npos)
      << error;
  encoder.Discard();
  fs::remove(wav);
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(VideoTest, AVideoTheDiskCannotHoldFailsAndLeavesNothing) {
  // Files may grow to 16 KB here, as a disk that fills: the pictures' own temporary, then the
  // container, fail with EFBIG.
  const VideoSize size{1440, 1080};
  const fs::path wav = root_ / "audio.wav";
  WriteSilence(wav, 4800);
  const fs::path video = root_ / "show.mkv";
  {
    VideoEncoder encoder(video.string(), size);
    std::string error;
    ASSERT_TRUE(encoder.Start(error)) << error;
    bool ok = true;
    {
      const FileSizeLimit disk(16 << 10);
      // A picture of its own each time.
      std::vector<std::vector<uint8_t>> frames(6, Frame(encoder.picture(), Pattern()));
      for (size_t i = 0; i < frames.size(); ++i) frames[i][i * 1441] ^= 0xFF;
      for (size_t i = 0; ok && i < frames.size(); ++i) {
        ok = encoder.WriteFrame(static_cast<int64_t>(i), frames[i], error);
      }
      ok = ok && encoder.EndStream(error) && encoder.Mux(wav.string(), error);
    }
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
    encoder.Discard();
  }
  fs::remove(wav);
  EXPECT_TRUE(fs::is_empty(root_)) << "a temporary is left";
}

TEST_F(VideoTest, KillTakesTheTemporarysNameAwayAtAnyPoint) {
  // A second signal ends the process at once: whatever the encoder was doing, no name is left.
  const VideoSize size{320, 240};
  VideoEncoder encoder((root_ / "show.mp4").string(), size);
  std::string error;
  ASSERT_TRUE(encoder.Start(error)) << error;
  ASSERT_TRUE(encoder.WriteFrame(0, Frame(encoder.picture(), Pattern()), error)) << error;
  EXPECT_FALSE(fs::is_empty(root_));
  encoder.Kill();
  EXPECT_TRUE(fs::is_empty(root_));
  // And nothing is muxed or named after it.
  ASSERT_TRUE(encoder.EndStream(error)) << error;
  const fs::path wav = temp_.path().parent_path() / "osb_video_test_kill.wav";
  WriteSilence(wav, 800);
  EXPECT_FALSE(encoder.Mux(wav.string(), error));
  fs::remove(wav);
  EXPECT_FALSE(encoder.Commit(error));
  EXPECT_TRUE(fs::is_empty(root_));
}

}  // namespace
}  // namespace osb
