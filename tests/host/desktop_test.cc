#include "host/desktop/desktop.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/desktop/final_screen.h"
#include "host/desktop/screen_feed.h"
#include "host/desktop/screen_painter.h"
#include "show/closing_credits.h"

namespace osb {
namespace {

// ---------------------------------------------------------------- keys

SDL_Keysym Sym(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Keysym k{};
  k.scancode = scancode;
  k.sym = sym;
  k.mod = mod;
  return k;
}

// ---------------------------------------------------------------- final screen

TEST(FinalScreenTest, RowsOneToTenPlainOrInColour) {
  Display d;
  d.SetMode(ScreenMode::kText80x25);
  d.SetCursor(2, 1);
  d.SetColour(15);
  d.PrintLine("Hi \xB2  ");
  d.SetCursor(3, 3);
  d.SetColour(7);
  d.PrintLine("ab");
  d.SetCursor(4, 1);
  d.SetColour(8);
  d.PrintLine("x");
  d.SetCursor(11, 1);
  d.PrintLine("row eleven is not written");

  std::string plain = "\nHi \u2593\n  ab\nx\n";
  for (int row = 5; row <= 10; ++row) plain += "\n";
  EXPECT_EQ(FinalScreenText(d, false), plain);

  const std::string ansi = FinalScreenText(d, true);
  EXPECT_EQ(ansi.substr(0, 1), "\n");
  EXPECT_NE(ansi.find("\x1b[97mHi \u2593\x1b[0m\n"), std::string::npos);
  EXPECT_NE(ansi.find("\n  \x1b[37mab\x1b[0m\n"), std::string::npos);
  EXPECT_NE(ansi.find("\n\x1b[90mx\x1b[0m\n"), std::string::npos);
  EXPECT_EQ(ansi.find("eleven"), std::string::npos);
}

// ---------------------------------------------------------------- picture

TEST(ScreenPainterTest, PictureIsTheLargestCentredFourByThree) {
  struct Case {
    int w, h;
    SDL_Rect expected;
  };
  for (const Case& c : {Case{1280, 960, {0, 0, 1280, 960}}, Case{1920, 1080, {240, 0, 1440, 1080}},
                        Case{1000, 1000, {0, 125, 1000, 750}}, Case{641, 480, {0, 0, 640, 480}}}) {
    const SDL_Rect r = ScreenPainter::PictureRect(c.w, c.h);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.w, c.expected.w);
    EXPECT_EQ(r.h, c.expected.h);
  }
}

// Paints one frame into a window-sized buffer and returns it.
std::vector<uint32_t> PaintWhole(const ScreenFrame& frame, int w, int h) {
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0x123456);
  ScreenPainter painter;
  painter.Paint(frame, nullptr, {pixels.data(), w, h, w});
  return pixels;
}

ScreenFrame BlankFrame(ScreenMode mode) {
  ScreenFrame f;
  f.mode = mode;
  f.width = InfoFor(mode).width;
  f.height = InfoFor(mode).height;
  f.index.assign(static_cast<size_t>(f.width) * f.height, 0);
  return f;
}

// At whole multiples the pixels are doubled exactly; otherwise a screen row shows as solid
// window rows with at most one blended row at each edge.
TEST(ScreenPainterTest, PixelsStaySharp) {
  ScreenFrame vga = BlankFrame(ScreenMode::kVga640x480x16);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) vga.index[y * 640 + x] = (x + y) % 2 ? 15 : 1;
  }
  const std::vector<uint32_t> doubled = PaintWhole(vga, 1280, 960);
  for (int y = 0; y < 960; y += 7) {
    for (int x = 0; x < 1280; x += 3) {
      ASSERT_EQ(doubled[y * 1280 + x], kPalette[vga.index[(y / 2) * 640 + x / 2]]) << x << "," << y;
    }
  }

  ScreenFrame ega = BlankFrame(ScreenMode::kEga640x350x16);
  for (int x = 0; x < 640; ++x) ega.index[100 * 640 + x] = 15;
  const std::vector<uint32_t> stretched = PaintWhole(ega, 1280, 960);
  int solid = 0;
  int blended = 0;
  for (int y = 0; y < 960; ++y) {
    const uint32_t c = stretched[y * 1280 + 640];
    for (int x = 0; x < 1280; ++x) ASSERT_EQ(stretched[y * 1280 + x], c);  // whole rows alike
    if (c == 0xFFFFFF) ++solid;
    if (c != 0xFFFFFF && c != 0) ++blended;
  }
  EXPECT_GE(solid, 2);  // 960 / 350 = 2.74 window rows per screen row
  EXPECT_LE(solid, 3);
  EXPECT_LE(blended, 2);
}

TEST(ScreenPainterTest, LetterboxBarsAreBlack) {
  const std::vector<uint32_t> pixels =
      PaintWhole(BlankFrame(ScreenMode::kVga640x480x2), 1920, 1080);
  for (int y = 0; y < 1080; y += 10) {
    EXPECT_EQ(pixels[y * 1920 + 0], 0u);
    EXPECT_EQ(pixels[y * 1920 + 239], 0u);
    EXPECT_EQ(pixels[y * 1920 + 1919], 0u);
  }
}

// ---------------------------------------------------------------- screen feed

// The feed on a machine in emulated time: each retrace posts what changed, and only that is
// painted again.
TEST(ScreenFeedTest, PostsWhatChangedAtEachRetrace) {
  Machine m;
  ScreenFeed feed([] {});
  feed.Attach(m);
  m.SetMode(ScreenMode::kVga640x480x2);
  m.WaitRetrace();
  ScreenFrame frame;
  TileMask changed;
  ASSERT_TRUE(feed.Take(frame, changed));
  EXPECT_TRUE(changed.all);
  EXPECT_EQ(frame.mode, ScreenMode::kVga640x480x2);
  EXPECT_FALSE(feed.Take(frame, changed));  // nothing new

  m.WaitRetrace();
  EXPECT_FALSE(feed.Take(frame, changed));  // nothing drawn, nothing posted

  m.PlotPixel(300, 200, 1);
  m.PlotPixel(301, 200, 1);
  m.WaitRetrace();
  ASSERT_TRUE(feed.Take(frame, changed));
  ASSERT_FALSE(changed.all);
  EXPECT_EQ(frame.Colour(frame.index[200 * 640 + 300]), 0xFFFFFFu);
  int tiles = 0;
  for (uint8_t t : changed.tiles) tiles += t;
  EXPECT_EQ(tiles, 1);

  std::vector<uint32_t> pixels(1280 * 960, 0);
  ScreenPainter painter;
  painter.Paint(frame, nullptr, {pixels.data(), 1280, 960, 1280});
  const std::vector<SDL_Rect> rects =
      painter.Paint(frame, &changed, {pixels.data(), 1280, 960, 1280});
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_LE(rects[0].w * rects[0].h, 2 * TileMask::kTileWidth * 2 * TileMask::kTileHeight);
  EXPECT_EQ(pixels[400 * 1280 + 600], 0xFFFFFFu);
}

// A retrace can fall inside a print's check point, before the print acts: the print must
// still reach the next snapshot.
TEST(ScreenFeedTest, ADrawingCallCutByARetraceShowsAtTheNext) {
  Machine m;
  ScreenFeed feed([] {});
  feed.Attach(m);
  m.SetMode(ScreenMode::kEga640x350x16);
  m.WaitRetrace();
  const int64_t next = m.NextRetraceAfter(m.Now());
  while (m.Now() + kMid90sPc.set_cursor < next - 100) m.SetCursor(1, 1);
  ASSERT_LT(m.Now(), next);
  m.PrintLine("ABC");  // charged past the retrace, which runs before the print
  ASSERT_GT(m.Now(), next);
  ScreenFrame frame;
  TileMask changed;
  feed.Take(frame, changed);
  m.WaitRetrace();
  ASSERT_TRUE(feed.Take(frame, changed));
  int lit = 0;
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 24; ++x) lit += frame.index[y * 640 + x] != 0;
  }
  EXPECT_GT(lit, 20);
}

// ---------------------------------------------------------------- the whole host

// The host in a window without a screen and a silent audio device, so that it runs anywhere.
class DesktopRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  void TearDown() override {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
  }

  // Types a key as the window system would: key-down, its text, key-up. Any thread.
  static void Type(SDL_Scancode scancode, SDL_Keycode sym, const char* text,
                   Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym = Sym(scancode, sym, mod);
    SDL_PushEvent(&e);
    if (text) {
      SDL_Event t{};
      t.type = SDL_TEXTINPUT;
      SDL_strlcpy(t.text.text, text, sizeof(t.text.text));
      SDL_PushEvent(&t);
    }
    SDL_Event u = e;
    u.type = SDL_KEYUP;
    u.key.state = SDL_RELEASED;
    SDL_PushEvent(&u);
  }
};

// A key during the song leads to the third layout, a key there to the closing credits; the
// show ends by itself and its final text screen is written out.
TEST_F(DesktopRunTest, KeysLeadToTheCreditsAndTheFinalScreenIsWritten) {
  std::ostringstream out;
  DesktopOptions options;
  options.out = &out;
  int star_passes = 0;  // show thread only
  options.on_machine = [&star_passes](Machine& m) {
    m.At(500'000, [] { Type(SDL_SCANCODE_X, 'x', "x"); });
    // In the star field a key may be used up by a frame; keep typing, as the logo panel's
    // drawing starts, until the credits start.
    m.OnService([&m, &star_passes](Service s) {
      if (s == Service::kPrintLine && m.display().mode() == ScreenMode::kVga640x480x2 &&
          m.display().cursor_row() == 3 && star_passes++ % 6 == 0) {
        Type(SDL_SCANCODE_K, 'k', "k");
      }
    });
  };
  EXPECT_EQ(RunDesktop(options), 0);
  std::istringstream lines(out.str());
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], kFinalCreditLine);
  EXPECT_GT(star_passes, 0);
}

// Alt+Enter is the host's: the show never sees the Enter. Closing the window ends the run at
// once, with 0 and nothing written.
TEST_F(DesktopRunTest, AltEnterStaysWithTheHostAndClosingEndsTheRun) {
  std::ostringstream out;
  DesktopOptions options;
  options.out = &out;
  options.opl = "off";
  std::atomic<uint64_t> presses{0};
  std::atomic<size_t> pending{99};
  std::atomic<bool> still_in_song{false};
  options.on_machine = [&](Machine& m) {
    m.At(300'000, [] {
      SDL_Event alt{};
      alt.type = SDL_KEYDOWN;
      alt.key.keysym = Sym(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT);
      SDL_PushEvent(&alt);
      Type(SDL_SCANCODE_RETURN, SDLK_RETURN, nullptr, KMOD_LALT);
    });
    m.At(900'000, [&] {
      presses = m.keyboard().presses();
      pending = m.keyboard().pending();
      still_in_song = m.display().mode() == ScreenMode::kEga640x350x16;
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    });
  };
  EXPECT_EQ(RunDesktop(options), 0);
  EXPECT_EQ(presses.load(), 1u);  // the Alt press alone
  EXPECT_EQ(pending.load(), 0u);
  EXPECT_TRUE(still_in_song.load());
  EXPECT_EQ(out.str(), "");
}

TEST(DesktopNoDisplayTest, EndsWithOneAndNothingWritten) {
  const char* saved_display = std::getenv("DISPLAY");
  const std::string display = saved_display ? saved_display : "";
  const char* saved_wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string wayland = saved_wayland ? saved_wayland : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  std::ostringstream out;
  DesktopOptions options;
  options.out = &out;
  options.opl = "off";
  EXPECT_EQ(RunDesktop(options), 1);
  EXPECT_EQ(out.str(), "");
  if (saved_display) setenv("DISPLAY", display.c_str(), 1);
  if (saved_wayland) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}

}  // namespace
}  // namespace osb
