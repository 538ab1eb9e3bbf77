// The capture host: key scripts, the VGM log, and real renders of the show in emulated time.
#include "host/capture/capture.h"

#include <ebur128.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <png.h>
#include <pty.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/audio_track.h"
#include "host/capture/capture_options.h"
#include "host/capture/frame_writer.h"
#include "host/capture/key_script.h"
#include "host/capture/vgm_writer.h"
#include "host/capture/video.h"
#include "host/synth/opl_synth.h"
#include "loud_note.h"
#include "platform/frame_clock.h"
#include "platform/opl2_registers.h"
#include "run_program.h"
#include "test_files.h"

namespace osb {
namespace {

namespace fs = std::filesystem;

constexpr double kFrameSeconds = 1.0 / kFrameHz;
constexpr size_t kSamplesPerFrame = AudioTrack::kSampleRate / kFrameHz;

// ---------------------------------------------------------------- key scripts

struct GoodItem {
  const char* item;
  int64_t at_us;
  PcKey key;
  bool shift, ctrl, alt;
};

TEST(KeyScript, ItemsBecomeThePcKeysTheyName) {
  const GoodItem cases[] = {
      {"1:a", 1'000'000, PcKey::kA, false, false, false},
      {"0.5:A", 500'000, PcKey::kA, true, false, false},
      {"2.25:7", 2'250'000, PcKey::k7, false, false, false},
      {"0:;", 0, PcKey::kSemicolon, false, false, false},
      {"0:,", 0, PcKey::kComma, false, false, false},
      {"0:shift+1", 0, PcKey::k1, true, false, false},
      {"0:shift+/", 0, PcKey::kSlash, true, false, false},
      {"0:space", 0, PcKey::kSpace, false, false, false},
      {"0:Enter", 0, PcKey::kEnter, false, false, false},
      {"0:RETURN", 0, PcKey::kEnter, false, false, false},
      {"0:esc", 0, PcKey::kEsc, false, false, false},
      {"0:shift+tab", 0, PcKey::kTab, true, false, false},
      {"0:backspace", 0, PcKey::kBackspace, false, false, false},
      {"0:ctrl+z", 0, PcKey::kZ, false, true, false},
      {"0:alt+x", 0, PcKey::kX, false, false, true},
      {"0:ctrl+alt+shift+x", 0, PcKey::kX, true, true, true},
      {"0:up", 0, PcKey::kUp, false, false, false},
      {"0:pgdn", 0, PcKey::kPageDown, false, false, false},
      {"0:del", 0, PcKey::kDelete, false, false, false},
      {"0:ctrl+left", 0, PcKey::kLeft, false, true, false},
      {"0:f1", 0, PcKey::kF1, false, false, false},
      {"0:F12", 0, PcKey::kF12, false, false, false},
      {"0:shift", 0, PcKey::kLeftShift, true, false, false},
      {"0:ctrl", 0, PcKey::kLeftCtrl, false, true, false},
      {"0:alt", 0, PcKey::kLeftAlt, false, false, true},
      {"0:numlock", 0, PcKey::kNumLock, false, false, false},
      {"0:CapsLock", 0, PcKey::kCapsLock, false, false, false},
      {"0:shift+,", 0, PcKey::kComma, true, false, false},
      {"0:shift++", 0, PcKey::kEquals, true, false, false},
  };
  for (const GoodItem& c : cases) {
    SCOPED_TRACE(c.item);
    std::vector<ScriptedKey> events;
    std::string error;
    ASSERT_TRUE(ParseKeyScript(c.item, events, error)) << error;
    ASSERT_EQ(events.size(), 2u);
    const KeyEvent& press = events[0].event;
    EXPECT_EQ(events[0].at_us, c.at_us);
    EXPECT_TRUE(press.pressed);
    EXPECT_EQ(press.key, c.key);
    EXPECT_EQ(press.shift, c.shift);
    EXPECT_EQ(press.ctrl, c.ctrl);
    EXPECT_EQ(press.alt, c.alt);
    // The release of the same key follows 50 ms later.
    const KeyEvent& release = events[1].event;
    EXPECT_EQ(events[1].at_us, c.at_us + 50'000);
    EXPECT_FALSE(release.pressed);
    EXPECT_EQ(release.key, c.key);
  }
}

// A key may be pressed up to the end of the longest render, and not after it.
TEST(KeyScript, TimesReachTheLongestRender) {
  const std::string longest = std::to_string(static_cast<int64_t>(kMaxCaptureSeconds));
  std::vector<ScriptedKey> events;
  std::string error;
  ASSERT_TRUE(ParseKeyScript(longest + ":a", events, error)) << error;
  EXPECT_EQ(events[0].at_us, static_cast<int64_t>(kMaxCaptureSeconds) * kMicrosPerSecond);
  EXPECT_FALSE(ParseKeyScript(longest + ".000001:a", events, error));
}

TEST(KeyScript, BadItemsAreNamedInTheError) {
  const char* cases[][2] = {
      {"1:a x", "\"x\""},            // no time
      {"1:a 2:", "\"2:\""},          // no key
      {"abc:a", "\"abc:a\""},        // time not a number
      {"-1:a", "\"-1:a\""},          // negative time
      {"1.:a", "\"1.:a\""},          // dangling decimal point
      {"1e3:a", "\"1e3:a\""},        // no exponents
      {"100000:a", "\"100000:a\""},  // longer than the longest render
      {"1:foo", "\"1:foo\""},        // unknown key name
      {"1:meta+a", "\"1:meta+a\""},  // unknown modifier
      {"1:ctrl+ctrl+a", "\"1:ctrl+ctrl+a\""},
      {"1:f13", "\"1:f13\""},
      {"1:\xE9", "\"1:\xE9\""},  // not on the keyboard
  };
  for (const auto& [script, named] : cases) {
    SCOPED_TRACE(script);
    std::vector<ScriptedKey> events;
    std::string error;
    EXPECT_FALSE(ParseKeyScript(script, events, error));
    EXPECT_NE(error.find(named), std::string::npos) << error;
  }
}

TEST(KeyScript, ItemsAreSortedInTime) {
  std::vector<ScriptedKey> events;
  std::string error;
  ASSERT_TRUE(ParseKeyScript(" 3:esc,1:numlock  2:b, 2:a 1.01:c ", events, error)) << error;
  std::vector<std::pair<int64_t, PcKey>> presses;
  for (const ScriptedKey& k : events)
    if (k.event.pressed) presses.emplace_back(k.at_us, k.event.key);
  const std::vector<std::pair<int64_t, PcKey>> expected = {{1'000'000, PcKey::kNumLock},
                                                           {1'010'000, PcKey::kC},
                                                           {2'000'000, PcKey::kB},
                                                           {2'000'000, PcKey::kA},
                                                           {3'000'000, PcKey::kEsc}};
  EXPECT_EQ(presses, expected);
  ASSERT_EQ(events.size(), 10u);
  for (size_t i = 1; i < events.size(); ++i) EXPECT_LE(events[i - 1].at_us, events[i].at_us);

  EXPECT_TRUE(ParseKeyScript("", events, error));
  EXPECT_TRUE(events.empty());

  // Times from the star field's screen come after all the others, whatever their numbers.
  ASSERT_TRUE(ParseKeyScript("stars+1:esc 3:a", events, error)) << error;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_FALSE(events[0].after_stars);
  EXPECT_EQ(events[0].event.key, PcKey::kA);
  EXPECT_TRUE(events[2].after_stars);
  EXPECT_EQ(events[2].at_us, 1'000'000);
  EXPECT_EQ(events[2].event.key, PcKey::kEsc);
  EXPECT_FALSE(ParseKeyScript("stars+:esc", events, error));
  EXPECT_FALSE(ParseKeyScript("stars1:esc", events, error));
}

// ---------------------------------------------------------------- the VGM log

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

TEST(VgmLog, WritesLandOnAbsoluteSamplePositionsWithTheShortestWaits) {
  VgmLog log;
  log.Add({0, 0x01, 0x20});
  log.Add({10, 0xA0, 0x41});  // still sample 0: no wait
  // 1 s / 44100 ~ 22.68 us: sample 1 starts at 23 us, sample 16 at 363 us.
  log.Add({23, 0xB0, 0x32});
  log.Add({363, 0xB0, 0x12});           // +15 samples: 0x7E
  log.Add({363 + 16'667, 0xB1, 0x01});  // sample 16 + 735 = 751: 0x62
  log.Add({1'000'000, 0xB2, 0x02});     // sample 44100: 0x61 with 44100 - 751
  log.Add({2'000'000, 0xB3, 0x03});     // +44100 samples
  const std::vector<uint8_t> f = log.Finish(4'000'000, VgmTags{"T", "G", "S", "A", "D", "C", ""});

  ASSERT_GE(f.size(), 0x80u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "Vgm ");
  EXPECT_EQ(Le32(f, 0x04), f.size() - 4);
  EXPECT_EQ(Le32(f, 0x08), 0x151u);
  EXPECT_EQ(Le32(f, 0x18), 4u * 44'100);
  EXPECT_EQ(Le32(f, 0x34) + 0x34, 0x80u);
  EXPECT_EQ(Le32(f, 0x50), opl2::kChipClockHz);
  const std::vector<uint8_t> expected = {0x5A,
                                         0x01,
                                         0x20,
                                         0x5A,
                                         0xA0,
                                         0x41,  // sample 0
                                         0x70,
                                         0x5A,
                                         0xB0,
                                         0x32,  // 1 sample
                                         0x7E,
                                         0x5A,
                                         0xB0,
                                         0x12,  // 15 samples
                                         0x62,
                                         0x5A,
                                         0xB1,
                                         0x01,  // 735
                                         0x61,
                                         (44'100 - 751) & 0xFF,
                                         (44'100 - 751) >> 8,
                                         0x5A,
                                         0xB2,
                                         0x02,
                                         0x61,
                                         44'100 & 0xFF,
                                         44'100 >> 8,
                                         0x5A,
                                         0xB3,
                                         0x03,
                                         0x61,
                                         0xFF,
                                         0xFF,
                                         0x61,
                                         (88'200 - 0xFFFF) & 0xFF,
                                         (88'200 - 0xFFFF) >> 8,  // to 4 s
                                         0x66};
  ASSERT_GE(f.size(), 0x80 + expected.size());
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 0x80, f.begin() + 0x80 + expected.size()), expected);

  const size_t gd3 = Le32(f, 0x14) + 0x14;
  EXPECT_EQ(gd3, 0x80 + expected.size());
  EXPECT_EQ(std::string(f.begin() + gd3, f.begin() + gd3 + 4), "Gd3 ");
  EXPECT_EQ(Le32(f, gd3 + 4), 0x100u);
  EXPECT_EQ(Le32(f, gd3 + 8), f.size() - gd3 - 12);
  // Track "T", its empty Japanese twin, then game "G": UTF-16LE with NULs.
  const std::vector<uint8_t> head = {'T', 0, 0, 0, 0, 0, 'G', 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + gd3 + 12, f.begin() + gd3 + 22), head);
}

TEST(VgmLog, ManyWritesDoNotDrift) {
  VgmLog log;
  for (int k = 1; k <= 10'000; ++k) log.Add({k * int64_t{1'000}, 0xA0, 0});
  const std::vector<uint8_t> f = log.Finish(10'000'000, {});
  // Replay the waits: every write must sit at floor(k * 1000 us * 44100 / 1e6).
  size_t i = 0x80;
  int64_t position = 0;
  int k = 0;
  while (f[i] != 0x66) {
    const uint8_t c = f[i];
    if (c == 0x5A) {
      ++k;
      ASSERT_EQ(position, k * int64_t{441} / 10) << "write " << k;
      i += 3;
    } else if (c == 0x61) {
      position += f[i + 1] | f[i + 2] << 8;
      i += 3;
    } else if (c >= 0x70 && c <= 0x7F) {
      position += c - 0x6F;
      ++i;
    } else {
      position += c == 0x62 ? 735 : 882;
      ++i;
    }
  }
  EXPECT_EQ(k, 10'000);
  EXPECT_EQ(position, 441'000);
}

// ---------------------------------------------------------------- the audio file

// A silent track of `seconds` written into `path` with `settings`; the file is closed after.
bool WriteTrack(const fs::path& path, double seconds, const AudioTrack::Settings& settings,
                std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  AudioTrack track(nullptr);
  bool ok = track.Open(fd, path.string(), settings);
  if (ok) {
    const auto end = static_cast<int64_t>(seconds * kMicrosPerSecond);
    track.RenderUntil(end / 2);
    ok = track.Finish(end);
  }
  error = track.error();
  ::close(fd);
  return ok;
}

std::string Magic(const fs::path& p) {
  const std::vector<uint8_t> d = ReadBytes(p);
  return d.size() < 4 ? "" : std::string(d.begin(), d.begin() + 4);
}

TEST(AudioTrack, ATrackThatCanOutgrowAWavIsRf64AndAPlainWavWhileSmall) {
  // 4 GiB of 16-bit mono at 48 kHz is 44,739 s: a longer track needs RF64.
  EXPECT_FALSE(NeedsRf64(3600 * kMicrosPerSecond));
  EXPECT_FALSE(NeedsRf64(44'700 * kMicrosPerSecond));
  EXPECT_TRUE(NeedsRf64(44'800 * kMicrosPerSecond));
  EXPECT_TRUE(NeedsRf64(86'400 * kMicrosPerSecond));

  const TempDir temp("osb_audio_test");
  const fs::path& dir = temp.path();
  struct Case {
    const char* what;
    int64_t wav_limit_bytes;
    bool downgrade;
    const char* magic;
    int type;
  };
  const Case cases[] = {
      {"fits a WAV", AudioTrack::kWavLimitBytes, true, "RIFF", SF_FORMAT_WAV},
      // libsndfile's downgrade of RF64 is the extensible WAV format.
      {"could outgrow it, stayed small", 1000, true, "RIFF", SF_FORMAT_WAVEX},
      {"RF64 kept", 1000, false, "RF64", SF_FORMAT_RF64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioTrack::Settings settings;
    settings.tags = {"Title", "Artist", "1995", "A comment"};
    settings.longest_us = 60 * kMicrosPerSecond;
    settings.wav_limit_bytes = c.wav_limit_bytes;
    settings.rf64_downgrade = c.downgrade;
    const fs::path path = dir / "audio.wav";
    std::string error;
    ASSERT_TRUE(WriteTrack(path, 0.5, settings, error)) << error;
    EXPECT_EQ(Magic(path), c.magic);
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.type);
    EXPECT_EQ(info.frames, 24'000);
    EXPECT_STREQ(sf_get_string(f, SF_STR_TITLE), "Title");
    EXPECT_STREQ(sf_get_string(f, SF_STR_ARTIST), "Artist");
    EXPECT_STREQ(sf_get_string(f, SF_STR_DATE), "1995");
    EXPECT_STREQ(sf_get_string(f, SF_STR_COMMENT), "A comment");
    sf_close(f);
    fs::remove(path);
  }
}

TEST(AudioTrack, AFailedWriteIsReportedInOurWordsWithTheSystemsReason) {
  // A full disk, as /dev/full is.
  std::string error;
  EXPECT_FALSE(WriteTrack("/dev/full", 2, {}, error));
  EXPECT_NE(error.find("the audio file /dev/full"), std::string::npos) << error;
  EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
  EXPECT_EQ(error.find("libsndfile"), std::string::npos) << error;
}

TEST(AudioTrack, TheLoudnessGainMeetsTheTargetUnlessTheTruePeakWouldPassTheCeiling) {
  struct Case {
    double lufs, peak, target, gain;
  };
  const Case cases[] = {
      {-21.8, -10.2, -16, 5.8},  // the chip's own level to a video site's
      {-21.8, -10.2, -14, 7.8},  // its peak then -2.4 dBTP, still under the ceiling
      {-21.8, -3.0, -16, 2.0},   // the peak allows only 2 dB
      {-10.0, -0.5, -16, -6.0},  // louder than the target: turned down
      {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), -16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_NEAR(LoudnessGain({c.lufs, c.peak}, c.target), c.gain, 1e-9);
  }
}

// ---------------------------------------------------------------- renders

struct PngSize {
  int width = 0;
  int height = 0;
};
PngSize SizeOf(const fs::path& p) {
  const std::vector<uint8_t> d = ReadBytes(p);
  if (d.size() < 24) return {};
  const auto be = [&](size_t at) {
    return d[at] << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
  };
  return {be(16), be(20)};
}

// The RGB pixels of a PNG file.
std::vector<uint8_t> DecodeRgb(const fs::path& p, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> out;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) out.clear();
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return out;
}

std::vector<int16_t> ReadWav(const fs::path& p, SF_INFO& info) {
  info = {};
  SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
  std::vector<int16_t> samples;
  if (!f) return samples;
  samples.resize(static_cast<size_t>(info.frames));
  samples.resize(static_cast<size_t>(sf_read_short(f, samples.data(), info.frames)));
  sf_close(f);
  return samples;
}

class CaptureRun : public ::testing::Test {
 protected:
  // Renders into a fresh folder under the test's root and returns RunCapture's code.
  int Render(const std::string& name, double seconds, const std::string& keys = "",
             bool reuse_repeats = true) {
    CaptureOptions o;
    o.dir = (root_ / name).string();
    o.seconds = seconds;
    o.keys = keys;
    o.reuse_repeated_frames = reuse_repeats;
    return RunCapture(o);
  }
  fs::path Dir(const std::string& name) const { return root_ / name; }

  static std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      names.push_back(fs::relative(e.path(), dir).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static void ExpectSameFiles(const fs::path& a, const fs::path& b) {
    const std::vector<std::string> names = Listing(a);
    ASSERT_EQ(names, Listing(b));
    for (const std::string& n : names) {
      if (fs::is_directory(a / n)) continue;
      EXPECT_TRUE(ReadBytes(a / n) == ReadBytes(b / n)) << n << " differs";
    }
  }

  TempDir temp_{"osb_capture_test"};
  fs::path root_ = temp_.path();
};

// A key at 0.3 s ends the song after its first step and goes to the third layout, the logo
// and the star field: every mode of the show but the last within 2.5 s.
constexpr const char* kToTheStars = "0.3:x";

TEST_F(CaptureRun, WritesAFrameForEverySixtiethOfASecondAtEachModesSize) {
  testing::internal::CaptureStdout();
  ASSERT_EQ(Render("run", 2.5, kToTheStars), 0);
  const std::string summary = testing::internal::GetCapturedStdout();
  EXPECT_NE(summary.find("2.500 s"), std::string::npos) << summary;
  EXPECT_NE(summary.find("150 frames"), std::string::npos) << summary;
  EXPECT_NE(summary.find("stopped at 2.500 s with the show still running"), std::string::npos)
      << summary;

  const fs::path frames = Dir("run") / "frames";
  std::vector<std::string> expected;
  for (int k = 0; k < 150; ++k) expected.push_back(FrameWriter::FileName(k));
  EXPECT_EQ(Listing(frames), expected);  // and no .part left behind
  const std::vector<std::string> top = {"audio.wav", "frames", "opl.vgm"};
  std::vector<std::string> listed;
  for (const auto& e : fs::directory_iterator(Dir("run"))) listed.push_back(e.path().filename());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, top);

  // Power-on text mode first, then EGA for the first layout, then the 2-colour VGA mode.
  const PngSize first = SizeOf(frames / "000000.png");
  EXPECT_EQ(first.width, 720);
  EXPECT_EQ(first.height, 400);
  const PngSize ega = SizeOf(frames / "000012.png");
  EXPECT_EQ(ega.width, 640);
  EXPECT_EQ(ega.height, 350);
  const PngSize vga = SizeOf(frames / "000149.png");
  EXPECT_EQ(vga.width, 640);
  EXPECT_EQ(vga.height, 480);

  // Frame 0 is the blank power-on screen: nothing lit but, perhaps, the cursor's scan lines.
  int w = 0, h = 0;
  const std::vector<uint8_t> blank = DecodeRgb(frames / "000000.png", w, h);
  ASSERT_EQ(blank.size(), 720u * 400 * 3);
  for (int y = 0; y < 400; ++y) {
    for (int x = 9; x < 720; ++x) ASSERT_EQ(blank[(y * 720 + x) * 3], 0) << x << "," << y;
  }
  // The last frame shows layout 3 in white on black.
  const std::vector<uint8_t> stars = DecodeRgb(frames / "000149.png", w, h);
  ASSERT_EQ(stars.size(), 640u * 480 * 3);
  size_t lit = 0;
  for (size_t i = 0; i < stars.size(); i += 3) lit += stars[i] == 0xFF;
  EXPECT_GT(lit, 1000u);
}

TEST_F(CaptureRun, SameArgumentsGiveTheSameBytesAndRepeatedFramesChangeNothing) {
  ASSERT_EQ(Render("a", 2.5, kToTheStars), 0);
  ASSERT_EQ(Render("b", 2.5, kToTheStars), 0);
  ExpectSameFiles(Dir("a"), Dir("b"));
  // Every frame encoded on its own gives the same files as the shortcut for repeats.
  ASSERT_EQ(Render("c", 2.5, kToTheStars, /*reuse_repeats=*/false), 0);
  ExpectSameFiles(Dir("a"), Dir("c"));
}

TEST_F(CaptureRun, AudioCoversTheRunAndTheSongSounds) {
  ASSERT_EQ(Render("run", 2), 0);
  SF_INFO info;
  const std::vector<int16_t> samples = ReadWav(Dir("run") / "audio.wav", info);
  EXPECT_EQ(info.samplerate, 48'000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(samples.size(), 2u * 48'000);
  // The song starts within the first quarter second: the last second is far from silent.
  double sum = 0;
  for (size_t i = 48'000; i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
  EXPECT_GT(std::sqrt(sum / 48'000), 100.0);

  // Without a synthesizer the track is as long, and silent; the chip log is the same.
  CaptureOptions off;
  off.dir = Dir("off").string();
  off.seconds = 2;
  off.opl = "off";
  ASSERT_EQ(RunCapture(off), 0);
  const std::vector<int16_t> silence = ReadWav(Dir("off") / "audio.wav", info);
  ASSERT_EQ(silence.size(), 2u * 48'000);
  EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](int16_t v) { return v == 0; }));
  EXPECT_TRUE(ReadBytes(Dir("off") / "opl.vgm") == ReadBytes(Dir("run") / "opl.vgm"));
}

TEST_F(CaptureRun, TheTrackFallsToExactZerosOnceTheChipIsSilent) {
  // A key ends the tune at 0.3 s; its last notes fade out within seconds.
  CaptureOptions o;
  o.dir = Dir("run").string();
  o.seconds = 12;
  o.keys = kToTheStars;
  o.frames = "none";
  testing::internal::CaptureStdout();
  ASSERT_EQ(RunCapture(o), 0);
  testing::internal::GetCapturedStdout();
  SF_INFO info;
  const std::vector<int16_t> samples = ReadWav(Dir("run") / "audio.wav", info);
  ASSERT_EQ(samples.size(), 12u * 48'000);
  EXPECT_TRUE(std::any_of(samples.begin() + 48'000, samples.begin() + 96'000,
                          [](int16_t v) { return std::abs(v) > 100; }));
  EXPECT_TRUE(
      std::all_of(samples.begin() + 10 * 48'000, samples.end(), [](int16_t v) { return v == 0; }));
}

TEST_F(CaptureRun, TheVgmLogStartsWithTheChipResetAndEndsWithTheRun) {
  ASSERT_EQ(Render("run", 2), 0);
  const std::vector<uint8_t> f = ReadBytes(Dir("run") / "opl.vgm");
  ASSERT_GT(f.size(), 0x80u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "Vgm ");
  EXPECT_EQ(Le32(f, 0x04), f.size() - 4);
  EXPECT_EQ(Le32(f, 0x08), 0x151u);
  EXPECT_EQ(Le32(f, 0x18), 2u * 44'100);
  EXPECT_EQ(Le32(f, 0x50), opl2::kChipClockHz);
  const size_t data = Le32(f, 0x34) + 0x34;
  ASSERT_GE(data, 0x80u);

  // The writes in order, waits skipped: first the reset, 0 to every register.
  std::vector<std::pair<uint8_t, uint8_t>> writes;
  for (size_t i = data; i < f.size() && f[i] != 0x66;) {
    if (f[i] == 0x5A) {
      writes.emplace_back(f[i + 1], f[i + 2]);
      i += 3;
    } else {
      i += f[i] == 0x61 ? 3 : 1;
    }
  }
  ASSERT_GT(writes.size(), size_t{opl2::kRegisterCount} + 11 * 4);
  for (int r = 0; r <= opl2::kLastRegister; ++r) {
    ASSERT_EQ(writes[r].first, r);
    ASSERT_EQ(writes[r].second, 0);
  }
  // Then the instruments, channel 0's modulator first.
  EXPECT_EQ(writes[opl2::kRegisterCount].first, opl2::kTremoloVibratoSustainKsrMultiple);
  const size_t gd3 = Le32(f, 0x14) + 0x14;
  EXPECT_EQ(std::string(f.begin() + gd3, f.begin() + gd3 + 4), "Gd3 ");
}

// The emulated time a summary states after `words`, such as "the show ended at ": 6.976 s.
double StatedSeconds(const std::string& summary, const std::string& words) {
  const size_t at = summary.find(words);
  return at == std::string::npos ? -1 : std::atof(summary.c_str() + at + words.size());
}

TEST_F(CaptureRun, TheRenderEndsWithTheShowAndItsLastScreenHeld) {
  // Esc once the trap is armed goes to the credits, which end the program in text mode.
  for (const double hold : {3.0, 0.0}) {
    SCOPED_TRACE(hold);
    const std::string name = "hold" + std::to_string(static_cast<int>(hold));
    CaptureOptions o;
    o.dir = Dir(name).string();
    o.seconds = 30;
    o.keys = "0.3:x 1:esc";
    o.hold = hold;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(RunCapture(o), 0);
    const std::string summary = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no progress off a terminal
    const double ended = StatedSeconds(summary, "the show ended at ");
    ASSERT_GT(ended, 1) << summary;
    const std::vector<std::string> frames = Listing(Dir(name) / "frames");
    // The final screen stands for the hold, to the next frame, and at least one frame.
    const double length = frames.size() * kFrameSeconds;
    EXPECT_GE(length, ended + hold - 0.0005);
    EXPECT_LE(length, ended + std::max(hold, kFrameSeconds) + kFrameSeconds + 0.0005);
    EXPECT_NEAR(StatedSeconds(summary, "Rendered "), length, 0.0005) << summary;
    const PngSize last = SizeOf(Dir(name) / "frames" / frames.back());
    EXPECT_EQ(last.width, 720);
    EXPECT_EQ(last.height, 400);
    // The audio ends with the last frame.
    SF_INFO info;
    EXPECT_EQ(ReadWav(Dir(name) / "audio.wav", info).size(), frames.size() * kSamplesPerFrame);
  }

  // Without frame files the audio and the chip log are the same.
  CaptureOptions o;
  o.dir = Dir("none").string();
  o.seconds = 30;
  o.keys = "0.3:x 1:esc";
  o.frames = "none";
  testing::internal::CaptureStdout();
  ASSERT_EQ(RunCapture(o), 0);
  const std::string summary = testing::internal::GetCapturedStdout();
  EXPECT_EQ(summary.find("frames"), std::string::npos) << summary;
  const std::vector<std::string> written = {"audio.wav", "opl.vgm"};
  EXPECT_EQ(Listing(Dir("none")), written);
  for (const char* f : {"audio.wav", "opl.vgm"}) {
    EXPECT_TRUE(ReadBytes(Dir("none") / f) == ReadBytes(Dir("hold3") / f)) << f;
  }
}

TEST_F(CaptureRun, AKeyTimedFromTheStarFieldRendersTheWholeShow) {
  CaptureOptions o;
  o.dir = Dir("run").string();
  o.seconds = 120;
  o.keys = "stars+2:esc";
  o.frames = "none";
  testing::internal::CaptureStdout();
  ASSERT_EQ(RunCapture(o), 0);
  const std::string summary = testing::internal::GetCapturedStdout();
  // The whole tune (17.7 s), two seconds of stars, the credits.
  EXPECT_GT(StatedSeconds(summary, "the show ended at "), 19.7) << summary;
}

TEST_F(CaptureRun, AnIllegalFunctionCallEndsTheRenderWithItsExitCode) {
  CaptureOptions o;
  o.dir = Dir("run").string();
  o.seconds = 5;
  // As the display throws it when the show asks for what it lacks.
  o.observer.on_machine = [](Machine& m) { m.At(1'000'000, [] { throw IllegalFunctionCall(); }); };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunCapture(o), IllegalFunctionCall::kExitCode);
  const std::string summary = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Illegal function call\n");
  EXPECT_NE(summary.find("Illegal function call"), std::string::npos) << summary;
  // What was shown up to the call is kept, its last screen held for three seconds.
  SF_INFO info;
  const size_t frames = Listing(Dir("run") / "frames").size();
  EXPECT_NEAR(frames, 4 * kFrameHz, 1);
  EXPECT_EQ(ReadWav(Dir("run") / "audio.wav", info).size(), frames * kSamplesPerFrame);
}

TEST_F(CaptureRun, BadInputIsRefusedAndNothingIsWritten) {
  fs::create_directory(Dir("full"));
  std::ofstream(Dir("full") / "keep.txt") << "mine";
  std::ofstream(Dir("file")) << "a file";
  struct Case {
    const char* what;
    CaptureOptions options;
  };
  const auto with = [&](auto change) {
    CaptureOptions o;
    o.dir = (root_ / "new").string();
    o.seconds = 1;
    change(o);
    return o;
  };
  const Case cases[] = {
      {"keys", with([](CaptureOptions& o) { o.keys = "1:a 2:nokey"; })},
      {"time", with([](CaptureOptions& o) { o.keys = "x:a"; })},
      {"start", with([](CaptureOptions& o) { o.start = "24:00:00"; })},
      {"start", with([](CaptureOptions& o) { o.start = "12:60"; })},
      {"seconds", with([](CaptureOptions& o) { o.seconds = 0; })},
      {"seconds", with([](CaptureOptions& o) { o.seconds = -3; })},
      // Not one audio sample long: the track would be a WAV with no sample in it.
      {"seconds", with([](CaptureOptions& o) { o.seconds = 0.00002; })},
      {"opl", with([](CaptureOptions& o) { o.opl = "sb16"; })},
      {"not empty", with([&](CaptureOptions& o) { o.dir = (root_ / "full").string(); })},
      {"not a folder", with([&](CaptureOptions& o) { o.dir = (root_ / "file").string(); })},
      {"video exists", with([&](CaptureOptions& o) { o.video = (root_ / "file").string(); })},
      {"frames", with([](CaptureOptions& o) { o.frames = "jpeg"; })},
      {"hold", with([](CaptureOptions& o) { o.hold = -1; })},
      {"gain", with([](CaptureOptions& o) { o.gain_db = 100; })},
      {"loudness", with([](CaptureOptions& o) { o.loudness = 3; })},
      {"gain and loudness", with([](CaptureOptions& o) {
         o.gain_db = 3;
         o.loudness = -16;
       })},
      // No room left under PATH_MAX for the names of the files in it.
      {"long folder", with([&](CaptureOptions& o) {
         o.dir = (root_ / "new").string() + "/" + std::string(200, 'd');
         while (o.dir.size() < PATH_MAX - 10) o.dir += "/" + std::string(200, 'd');
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunCapture(c.options), 2);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(message.empty());
    EXPECT_FALSE(fs::exists(root_ / "new"));
  }
  const std::vector<std::string> kept = {"keep.txt"};
  EXPECT_EQ(Listing(Dir("full")), kept);
  EXPECT_EQ(ReadBytes(Dir("file")).size(), 6u);
}

TEST_F(CaptureRun, AFailedRunLeavesTheFolderAsItWas) {
  struct Case {
    const char* what;
    bool folder_existed;  // empty before the run, else made by it with a parent
    std::function<void(const fs::path& dir, Machine& m)> upset;
  };
  const Case cases[] = {
      {"the show fails", false,
       [](const fs::path&, Machine& m) {
         m.At(1'000'000, [] { throw std::runtime_error("a fault"); });
       }},
      {"the show fails in a folder of the user's", true,
       [](const fs::path&, Machine& m) {
         m.At(1'000'000, [] { throw std::runtime_error("a fault"); });
       }},
      // A frame that cannot be written, as on a full or failing disk.
      {"a write fails", false,
       [](const fs::path& dir, Machine& m) {
         m.At(500'000, [dir] { fs::remove_all(dir / "frames"); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path parent = root_ / "parent";
    const fs::path dir = parent / "run";
    if (c.folder_existed) fs::create_directories(dir);
    CaptureOptions o;
    o.dir = dir.string();
    o.seconds = 600;
    o.observer.on_machine = [&](Machine& m) { c.upset(dir, m); };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunCapture(o), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("osb-advert: "), std::string::npos);
    if (c.folder_existed) {
      EXPECT_TRUE(Listing(dir).empty());
    } else {
      EXPECT_FALSE(fs::exists(parent));
    }
    fs::remove_all(parent);
  }
}

TEST_F(CaptureRun, AFolderNameUpToTheSystemsLimitWorksAndLeavesNoStrayName) {
  // As long as the names of the files in it allow: "/frames/000000.png.part" is the longest.
  std::string dir = root_.string();
  const size_t longest = PATH_MAX - 1 - std::string("/frames/000000.png.part").size();
  while (dir.size() + 201 <= longest) dir += "/" + std::string(200, 'd');
  dir += "/" + std::string(longest - dir.size() - 1, 'e');
  ASSERT_EQ(dir.size(), longest);
  CaptureOptions o;
  o.dir = dir;
  o.seconds = 0.25;
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunCapture(o), 0);
  testing::internal::GetCapturedStdout();
  // Through a shorter way in: the folder's parent as the current folder.
  const fs::path here = fs::current_path();
  fs::current_path(fs::path(dir).parent_path());
  const fs::path name = fs::path(dir).filename();
  SF_INFO info;
  EXPECT_EQ(ReadWav(name / "audio.wav", info).size(), 15 * kSamplesPerFrame);
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(name)) top.push_back(e.path().filename());
  std::sort(top.begin(), top.end());
  const std::vector<std::string> expected = {"audio.wav", "frames", "opl.vgm"};
  EXPECT_EQ(top, expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(name / "frames"), fs::directory_iterator{}), 15);
  fs::current_path(here);
}

// The chip log's length in samples at 44.1 kHz (its header's total), or 0 when the file is not
// whole: its header's size, the end of its commands and its tag must agree.
uint32_t VgmSamples(const fs::path& p) {
  const std::vector<uint8_t> f = ReadBytes(p);
  if (f.size() < 0x40 || std::string(f.begin(), f.begin() + 4) != "Vgm ") return 0;
  const size_t gd3 = Le32(f, 0x14) + 0x14;
  const bool whole = Le32(f, 0x04) == f.size() - 4 && gd3 < f.size() && f[gd3 - 1] == 0x66 &&
                     std::string(f.begin() + gd3, f.begin() + gd3 + 4) == "Gd3 ";
  return whole ? Le32(f, 0x18) : 0;
}

TEST_F(CaptureRun, ASignalStopsTheRenderWithEveryFileWholeAtTheTimeReached) {
  CaptureOptions o;
  o.dir = Dir("run").string();
  o.seconds = 600;
  // A real signal to the process, as kill or a terminal's Ctrl+C sends it.
  o.observer.on_machine = [](Machine& m) { m.At(1'000'000, [] { ::kill(::getpid(), SIGTERM); }); };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunCapture(o), 128 + SIGTERM);
  const std::string summary = testing::internal::GetCapturedStdout();
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("stopping"), std::string::npos) << message;
  const double stopped = StatedSeconds(summary, "interrupted by SIGTERM at ");
  EXPECT_GE(stopped, 1) << summary;
  const double length = StatedSeconds(summary, "Rendered ");

  const std::vector<std::string> frames = Listing(Dir("run") / "frames");
  EXPECT_NEAR(frames.size() * kFrameSeconds, length, 0.0005) << summary;
  SF_INFO info;
  EXPECT_EQ(ReadWav(Dir("run") / "audio.wav", info).size(), frames.size() * kSamplesPerFrame);
  EXPECT_EQ(VgmSamples(Dir("run") / "opl.vgm"), frames.size() * 735);
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(Dir("run"))) top.push_back(e.path().filename());
  std::sort(top.begin(), top.end());
  const std::vector<std::string> expected = {"audio.wav", "frames", "opl.vgm"};
  EXPECT_EQ(top, expected);
}

TEST_F(CaptureRun, ASecondSignalEndsAtOnceAndTheNextRenderClearsWhatWasLeft) {
  CaptureOptions o;
  o.dir = Dir("run").string();
  o.seconds = 600;
  // The second signal once the first is taken, again until it counts as a second one (a
  // repeat at once is the same request); the show thread then waits for the end.
  o.observer.on_machine = [](Machine& m) {
    m.At(1'000'000, [&m] {
      ::kill(::getpid(), SIGINT);
      while (!m.quit_requested()) std::this_thread::yield();
      for (;;) {
        ::kill(::getpid(), SIGHUP);
        std::this_thread::yield();
      }
    });
  };
  EXPECT_EXIT(RunCapture(o), testing::ExitedWithCode(128 + SIGHUP), "stopped at once");
  // No temporary: the note, and frames from the first on, each whole.
  std::vector<std::string> left = Listing(Dir("run"));
  ASSERT_GE(left.size(), 2u);
  EXPECT_EQ(left[0], "frames");
  EXPECT_EQ(left.back(), kIncompleteNote);
  for (size_t i = 1; i + 1 < left.size(); ++i) {
    ASSERT_EQ(left[i], "frames/" + FrameWriter::FileName(static_cast<int>(i - 1)));
    int w = 0, h = 0;
    ASSERT_FALSE(DecodeRgb(Dir("run") / left[i], w, h).empty()) << left[i];
  }

  o.observer.on_machine = nullptr;
  o.seconds = 0.5;
  o.frames = "none";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunCapture(o), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("clearing"), std::string::npos);
  const std::vector<std::string> written = {"audio.wav", "opl.vgm"};
  EXPECT_EQ(Listing(Dir("run")), written);
}

TEST_F(CaptureRun, ProgressIsShownOnATerminalAndGivesWayToTheSummary) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    CaptureOptions o;
    o.dir = Dir("run").string();
    o.seconds = 1;
    o.frames = "none";
    std::_Exit(RunCapture(o));
  }
  std::string seen;
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);) {
    if (n > 0) seen.append(buffer, static_cast<size_t>(n));
  }
  ::close(master);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  const size_t progress = seen.find("Rendering: ");
  const size_t summary = seen.find("Rendered 1.000 s");
  ASSERT_NE(progress, std::string::npos) << seen;
  ASSERT_NE(summary, std::string::npos) << seen;
  EXPECT_LT(progress, summary);
  // The line is cleared before the summary takes its place.
  EXPECT_EQ(seen.substr(summary - 4, 4), "\r\033[K") << seen;
}

// The GD3 tag's strings (English and Japanese names, then date, converter, notes), read as
// ASCII.
std::vector<std::string> Gd3Strings(const std::vector<uint8_t>& f) {
  std::vector<std::string> out(1);
  for (size_t i = Le32(f, 0x14) + 0x14 + 12; i + 1 < f.size(); i += 2) {
    if (f[i] == 0 && f[i + 1] == 0) {
      out.emplace_back();
    } else {
      out.back() += static_cast<char>(f[i]);
    }
  }
  out.pop_back();
  return out;
}

struct Measured {
  double lufs = 0;
  double true_peak_dbtp = 0;
};
Measured Measure(const std::vector<int16_t>& samples) {
  ebur128_state* m = ebur128_init(1, 48'000, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  ebur128_add_frames_short(m, samples.data(), samples.size());
  Measured r;
  double peak = 0;
  ebur128_loudness_global(m, &r.lufs);
  ebur128_true_peak(m, 0, &peak);
  r.true_peak_dbtp = 20 * std::log10(peak);
  ebur128_destroy(&m);
  return r;
}

TEST(AudioTrack, ItsMeasurementIsTheWholeTracksThroughLongSilences) {
  // Two notes with seconds of exact zeros between them, which the peak meter is spared.
  const TempDir temp("osb_audio_test");
  const fs::path path = temp.path() / "audio.wav";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  AudioTrack track(OplSynth::Create("nuked", AudioTrack::kSampleRate));
  AudioTrack::Settings settings;
  settings.measure_loudness = true;
  ASSERT_TRUE(track.Open(fd, path.string(), settings)) << track.error();
  for (const int64_t at : {0, 12'000'000}) {
    for (const OplRegisterWrite& w : LoudNote(at, at + 300'000)) track.Write(w);
    track.RenderUntil(at + 4'000'000);
  }
  ASSERT_TRUE(track.Finish(20'000'000)) << track.error();
  ::close(fd);
  SF_INFO info;
  const std::vector<int16_t> samples = ReadWav(path, info);
  ASSERT_EQ(samples.size(), 20u * 48'000);
  ASSERT_TRUE(std::all_of(samples.begin() + 9 * 48'000, samples.begin() + 12 * 48'000,
                          [](int16_t v) { return v == 0; }));  // resting between the notes
  const Measured whole = Measure(samples);
  ASSERT_TRUE(track.loudness().has_value());
  EXPECT_EQ(track.loudness()->integrated_lufs, whole.lufs);
  EXPECT_EQ(track.loudness()->true_peak_dbtp, whole.true_peak_dbtp);
}

TEST_F(CaptureRun, TheAudioCarriesTheTunesTagsAndOneGainGivenOrMeasured) {
  const auto render = [&](const std::string& name, double gain_db, std::optional<double> loudness) {
    CaptureOptions o;
    o.dir = Dir(name).string();
    o.seconds = 3;
    o.frames = "none";
    o.gain_db = gain_db;
    o.loudness = loudness;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = RunCapture(o);
    const std::string summary = testing::internal::GetCapturedStdout();
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << message;
    SF_INFO info;
    return ReadWav(Dir(name) / "audio.wav", info);
  };
  const std::vector<int16_t> plain = render("plain", 0, std::nullopt);
  const std::vector<int16_t> doubled = render("doubled", 20 * std::log10(2.0), std::nullopt);
  ASSERT_EQ(doubled.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(doubled[i], std::clamp(2 * plain[i], -32768, 32767)) << i;
  }

  const Measured own = Measure(plain);
  EXPECT_LT(own.lufs, -17);  // the chip's own level: quieter than the target below
  const Measured loud = Measure(render("loud", 0, -16.0));
  EXPECT_NEAR(loud.lufs, -16, 0.05);
  // A target the peak does not allow: the gain stops at -1 dBTP, short of it.
  const Measured capped = Measure(render("capped", 0, -3.0));
  EXPECT_NEAR(capped.true_peak_dbtp, -1, 0.05);
  EXPECT_LT(capped.lufs, -4);

  // The WAV's tags are the VGM's.
  SF_INFO info{};
  SNDFILE* f = sf_open((Dir("plain") / "audio.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  const std::vector<std::string> gd3 = Gd3Strings(ReadBytes(Dir("plain") / "opl.vgm"));
  ASSERT_EQ(gd3.size(), 11u);
  EXPECT_EQ(sf_get_string(f, SF_STR_TITLE), gd3[0]);
  EXPECT_EQ(sf_get_string(f, SF_STR_ARTIST), gd3[6]);
  EXPECT_EQ(sf_get_string(f, SF_STR_DATE), gd3[8]);
  EXPECT_EQ(sf_get_string(f, SF_STR_COMMENT), gd3[10]);
  sf_close(f);
}

TEST_F(CaptureRun, AVideoIsMadeInThisProcessAndTheSameRunAfterRun) {
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  CaptureOptions o;
  o.dir = (root_ / "run").string();
  o.seconds = 0.5;
  o.video = (root_ / "show.mp4").string();

  // No program is run for it: none needs to be on PATH.
  setenv("PATH", (root_ / "nowhere").c_str(), 1);
  testing::internal::CaptureStdout();
  const int code = RunCapture(o);
  testing::internal::GetCapturedStdout();
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(code, 0);
  EXPECT_GT(fs::file_size(o.video), 1000u);

  // The same arguments give the same video, byte for byte, however the frames' conversions fall
  // among the workers (a whole frame or only its changed cells): every mode, repeats and changes.
  std::vector<uint8_t> videos[2];
  for (int i = 0; i < 2; ++i) {
    CaptureOptions again;
    again.dir = (root_ / ("again" + std::to_string(i))).string();
    again.seconds = 2.5;
    again.keys = kToTheStars;
    again.frames = "none";
    again.video = again.dir + ".mkv";
    again.video_size = {320, 240};
    testing::internal::CaptureStdout();
    ASSERT_EQ(RunCapture(again), 0);
    testing::internal::GetCapturedStdout();
    videos[i] = ReadBytes(again.video);
  }
  EXPECT_GT(videos[0].size(), 1000u);
  EXPECT_TRUE(videos[0] == videos[1]);
}

// Half a second into run/ with the video show.mp4 beside it, and no frame files.
CaptureOptions VideoRender(const fs::path& root) {
  CaptureOptions o;
  o.dir = (root / "run").string();
  o.seconds = 0.5;
  o.frames = "none";
  o.video = (root / "show.mp4").string();
  return o;
}

// What a render with a video leaves beside the video: nothing but the video, if made.
std::vector<std::string> Beside(const fs::path& video) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(video.parent_path(), ec)) {
    names.push_back(e.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(CaptureRun, WhenTheVideoCannotBeWrittenItAndItsFoldersGoAndTheRenderStays) {
  // A disk that takes the render's files (the WAV is 48 KB) but not the video's (about 100 KB
  // of pictures): files may grow no larger than 72 KB, and a write past that fails (EFBIG), as
  // on a full disk.
  const fs::path made = root_ / "made", said = root_ / "said.txt";
  CaptureOptions o = VideoRender(root_);
  o.video = (made / "for" / "show.mp4").string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{72 << 10, 72 << 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::_Exit(RunCapture(o));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::string message = ReadText(said);
  ASSERT_TRUE(WIFEXITED(status)) << message;
  EXPECT_EQ(WEXITSTATUS(status), 1) << message;
  EXPECT_NE(message.find("osb-advert: the video was not made: "), std::string::npos) << message;
  EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(made)) << "the folders made for the video stay";
  const std::vector<std::string> written = {"audio.wav", "opl.vgm"};
  EXPECT_EQ(Listing(o.dir), written);
  fs::remove_all(o.dir);

  // A render that fails takes the video's folders with it, as it takes its own.
  o = CaptureOptions();
  o.dir = (root_ / "run").string();
  o.seconds = 5;
  o.video = (root_ / "made" / "for" / "show.mp4").string();
  o.observer.on_machine = [](Machine& m) {
    m.At(200'000, [] { throw std::runtime_error("a fault"); });
  };
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunCapture(o), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(root_ / "made"));
  EXPECT_FALSE(fs::exists(o.dir));
}

// Forked into a process group of its own, as a shell runs a command: a signal to the group is
// one to the program and all it started, as a terminal's Ctrl+C or timeout(1) sends it.
TEST_F(CaptureRun, ASignalToTheProgramsGroupStopsTheRenderAndTheVideoIsWholeAtItsEnd) {
  if (FindOnPath("ffprobe").empty()) GTEST_SKIP() << "no ffprobe on PATH to read the video";
  const fs::path video = root_ / "show.mkv", summary = root_ / "summary.txt";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setpgid(0, 0);
    const int out = ::open(summary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    CaptureOptions o;
    o.dir = (root_ / "run").string();
    o.seconds = 600;
    o.frames = "none";
    o.video = video.string();
    o.video_size = {320, 240};
    // While the video is encoded: its stream runs with the show.
    o.observer.on_machine = [](Machine& m) { m.At(1'000'000, [] { ::kill(0, SIGINT); }); };
    std::_Exit(RunCapture(o));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::string said = ReadText(summary);
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT) << said;
  EXPECT_NE(said.find("and the video " + video.string() + ": interrupted by SIGINT"),
            std::string::npos)
      << said;
  std::string duration, error;
  ASSERT_TRUE(RunProgram({FindOnPath("ffprobe"), "-v", "error", "-show_entries", "format=duration",
                          "-of", "default=nw=1:nk=1", video.string()},
                         error, &duration))
      << error;
  EXPECT_NEAR(std::atof(duration.c_str()), StatedSeconds(said, "Rendered "), 0.1) << said;
  const std::vector<std::string> beside = {"run", "show.mkv", "summary.txt"};
  EXPECT_EQ(Beside(video), beside);
}

TEST_F(CaptureRun, ClearingAnUnfinishedRenderTakesOnlyWhatARenderWrites) {
  const fs::path dir = Dir("run");
  fs::create_directories(dir / "frames");
  std::ofstream(dir / kIncompleteNote) << "left";
  std::ofstream(dir / "audio.wav.part") << "left";
  for (const char* frame : {"000000.png", "000001.png"}) std::ofstream(dir / "frames" / frame);
  std::ofstream(dir / "frames" / "my-edit.jpg") << "mine";
  CaptureOptions o;
  o.dir = dir.string();
  o.seconds = 0.25;
  o.frames = "none";
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunCapture(o), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is not empty"), std::string::npos);
  EXPECT_EQ(ReadText(dir / "frames" / "my-edit.jpg"), "mine");
  EXPECT_TRUE(fs::exists(dir / "frames" / "000001.png"));

  fs::remove(dir / "frames" / "my-edit.jpg");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunCapture(o), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("clearing"), std::string::npos);
  const std::vector<std::string> written = {"audio.wav", "opl.vgm"};
  EXPECT_EQ(Listing(dir), written);
}

TEST_F(CaptureRun, AFolderThatCannotBeMadeIsAFailureNotBadUsage) {
  // /proc takes no new folder and no new file, root or not.
  CaptureOptions o;
  o.dir = "/proc/osb-advert-render";
  o.seconds = 0.25;
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunCapture(o), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot create /proc/"), std::string::npos);
  o.dir = Dir("run").string();
  o.video = "/proc/show.mp4";
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunCapture(o), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write in /proc"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(o.dir));
}

}  // namespace
}  // namespace osb
