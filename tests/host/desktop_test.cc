#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/desktop/screen_feed.h"
#include "host/desktop/screen_painter.h"
#include "show/closing_credits.h"

namespace osb {
namespace {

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

// The feed on a machine in emulated time: each retrace posts what changed, and the window's
// thread gets the pixels that differ from its frame, in rectangles merged along a row of cells.
TEST(ScreenFeedTest, HandsOverThePixelsThatChanged) {
  Machine m;
  ScreenFeed feed([] {});
  feed.Attach(m);
  m.SetMode(ScreenMode::kVga640x480x2);
  m.WaitRetrace();
  ScreenFrame frame;
  FrameChanges changed;
  ASSERT_TRUE(feed.Take(frame, changed));
  EXPECT_TRUE(changed.all);
  EXPECT_EQ(frame.mode, ScreenMode::kVga640x480x2);
  EXPECT_FALSE(feed.Take(frame, changed));  // nothing new

  m.WaitRetrace();
  EXPECT_FALSE(feed.Take(frame, changed));  // nothing drawn, nothing posted
  m.PlotPixel(60, 60, 1);
  m.PlotPixel(60, 60, 0);
  m.WaitRetrace();
  EXPECT_FALSE(feed.Take(frame, changed));  // drawn and taken back before the retrace

  m.PlotPixel(300, 200, 1);
  m.PlotPixel(301, 200, 1);
  m.PlotPixel(300 + PictureCopy::kMergeGap + 2, 205, 1);  // near in the same row of cells
  m.PlotPixel(500, 200, 1);                               // far in it
  m.PlotPixel(40, 40, 1);
  m.WaitRetrace();
  m.PlotPixel(10, 10, 1);  // two retraces before the window looks: the rectangles of both
  m.PlotPixel(40, 40, 0);
  m.WaitRetrace();
  ASSERT_TRUE(feed.Take(frame, changed));
  ASSERT_FALSE(changed.all);
  const std::vector<PixelRect> expected_rects = {{40, 40, 41, 41},
                                                 {300, 200, 300 + PictureCopy::kMergeGap + 3, 206},
                                                 {500, 200, 501, 201},
                                                 {10, 10, 11, 11},
                                                 {40, 40, 41, 41}};
  EXPECT_EQ(changed.rects, expected_rects);
  std::vector<uint8_t> expected;
  m.display().RenderIndexed(expected, m.Now());
  EXPECT_EQ(frame.index, expected);
}

// Painting only what the feed hands over leaves the window as a painting of the whole frame
// would, whatever the drawing and the window's scale (blended edges included).
TEST(ScreenFeedTest, PaintingWhatChangedGivesTheWholePicture) {
  for (const ScreenMode mode :
       {ScreenMode::kText80x25, ScreenMode::kEga640x350x16, ScreenMode::kVga640x480x16}) {
    for (const auto& [w, h] : {std::pair{1280, 960}, std::pair{1000, 777}}) {
      SCOPED_TRACE(testing::Message() << InfoFor(mode).width << "x" << InfoFor(mode).height
                                      << " at " << w << "x" << h);
      Machine m;
      ScreenFeed feed([] {});
      feed.Attach(m);
      m.SetMode(mode);
      uint32_t seed = 99;
      const auto next = [&](uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) % n;
      };
      ScreenFrame frame;
      FrameChanges changed;
      std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
      ScreenPainter painter;
      for (int step = 0; step < 40; ++step) {
        for (int k = 0; k < 12; ++k) {
          if (next(3) == 0 || mode == ScreenMode::kText80x25) {
            m.SetCursor(1 + next(InfoFor(mode).rows), 1 + next(70));
            m.SetColour(next(16));
            m.PrintLine(std::string(1 + next(4), "AB.\xDB"[next(4)]));
          } else {
            m.PlotPixel(next(InfoFor(mode).width), next(InfoFor(mode).height), next(16));
          }
        }
        m.WaitRetrace();
        if (!feed.Take(frame, changed)) continue;
        painter.Paint(frame, step == 0 ? nullptr : &changed, {pixels.data(), w, h, w});
        ASSERT_EQ(pixels, PaintWhole(frame, w, h)) << "step " << step;
      }
    }
  }
}

// In text mode the cursor's blink is a change of its underline alone.
TEST(ScreenFeedTest, TheBlinkingCursorIsPostedAsItsUnderline) {
  Machine m;
  ScreenFeed feed([] {});
  feed.Attach(m);
  m.SetCursor(5, 9);
  ScreenFrame frame;
  FrameChanges changed;
  const bool lit = Display::CursorLit(m.Now());
  m.WaitRetrace();
  ASSERT_TRUE(feed.Take(frame, changed));
  while (Display::CursorLit(m.Now()) == lit) m.WaitRetrace();
  ASSERT_TRUE(feed.Take(frame, changed));
  ASSERT_FALSE(changed.all);
  ASSERT_EQ(changed.rects.size(), 1u);
  const PixelRect r = changed.rects[0];
  EXPECT_EQ(r.y0, 4 * 16 + 13);  // scan lines 13 and 14 of the cell in row 5
  EXPECT_EQ(r.y1, 4 * 16 + 15);
  EXPECT_GE(r.x0, 8 * 9);
  EXPECT_LE(r.x1, 9 * 9);
  std::vector<uint8_t> expected;
  m.display().RenderIndexed(expected, m.Now());
  EXPECT_EQ(frame.index, expected);
}

// A retrace can fall inside a print's check point, before the print acts: the print must
// still reach the next post.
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
  FrameChanges changed;
  feed.Take(frame, changed);
  m.WaitRetrace();
  ASSERT_TRUE(feed.Take(frame, changed));
  int lit = 0;
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 24; ++x) lit += frame.index[y * 640 + x] != 0;
  }
  EXPECT_GT(lit, 20);
}

}  // namespace
}  // namespace osb
