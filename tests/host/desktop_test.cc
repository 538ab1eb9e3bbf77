#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/desktop/final_screen.h"
#include "host/desktop/screen_feed.h"
#include "host/desktop/screen_painter.h"
#include "show/closing_credits.h"

namespace osb {
namespace {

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

// Only the changed cells are painted again, in few rectangles, and the window ends up as if
// the whole frame had been painted: whatever the window's scale and the cells' pattern.
TEST(ScreenPainterTest, PaintingTheChangedCellsGivesTheWholePicture) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> cells;  // (row, column), 1-based
    size_t most_rects;
  };
  const Case cases[] = {
      {"one cell", {{12, 38}}, 1},
      {"a run with short gaps", {{3, 10}, {3, 12}, {3, 20}}, 1},
      {"the same run in rows below", {{5, 4}, {5, 5}, {6, 4}, {6, 5}, {7, 4}, {7, 5}}, 1},
      {"far apart", {{1, 1}, {1, 80}, {30, 40}}, 3},
      {"the corners", {{1, 1}, {30, 80}}, 2},
  };
  for (const auto& [w, h] : {std::pair{1280, 960}, std::pair{1000, 777}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << w << "x" << h);
      ScreenFrame before = BlankFrame(ScreenMode::kVga640x480x16);
      for (size_t i = 0; i < before.index.size(); ++i) before.index[i] = (i / 7) % 16;
      ScreenFrame after = before;
      Damage changed;
      changed.all = false;
      changed.rows = 30;
      changed.columns = 80;
      changed.cell_width = 8;
      changed.cell_height = 16;
      changed.cells.assign(30 * 80, 0);
      changed.row_any.assign(30, 0);
      for (auto [row, column] : c.cells) {
        changed.cells[(row - 1) * 80 + (column - 1)] = 1;
        changed.row_any[row - 1] = 1;
        for (int y = (row - 1) * 16; y < row * 16; ++y) {
          for (int x = (column - 1) * 8; x < column * 8; ++x) after.index[y * 640 + x] ^= 9;
        }
      }
      std::vector<uint32_t> pixels = PaintWhole(before, w, h);
      ScreenPainter painter;
      painter.Paint(before, nullptr, {pixels.data(), w, h, w});
      const std::vector<SDL_Rect> rects = painter.Paint(after, &changed, {pixels.data(), w, h, w});
      EXPECT_EQ(pixels, PaintWhole(after, w, h));
      EXPECT_GE(rects.size(), 1u);
      EXPECT_LE(rects.size(), c.most_rects);
    }
  }
}

// ---------------------------------------------------------------- screen feed

// The feed on a machine in emulated time: each retrace posts what changed, and only that.
TEST(ScreenFeedTest, PostsWhatChangedAtEachRetrace) {
  Machine m;
  ScreenFeed feed([] {});
  feed.Attach(m);
  m.SetMode(ScreenMode::kVga640x480x2);
  m.WaitRetrace();
  ScreenFrame frame;
  Damage changed;
  ASSERT_TRUE(feed.Take(frame, changed));
  EXPECT_TRUE(changed.all);
  EXPECT_EQ(frame.mode, ScreenMode::kVga640x480x2);
  EXPECT_FALSE(feed.Take(frame, changed));  // nothing new

  m.WaitRetrace();
  EXPECT_FALSE(feed.Take(frame, changed));  // nothing drawn, nothing posted

  m.PlotPixel(300, 200, 1);
  m.PlotPixel(301, 200, 1);
  m.WaitRetrace();
  m.PlotPixel(10, 10, 1);  // two retraces before the window looks: merged
  m.WaitRetrace();
  ASSERT_TRUE(feed.Take(frame, changed));
  ASSERT_FALSE(changed.all);
  EXPECT_EQ(frame.palette()[frame.index[200 * 640 + 300]], 0xFFFFFFu);
  EXPECT_EQ(frame.palette()[frame.index[10 * 640 + 10]], 0xFFFFFFu);
  int cells = 0;
  for (uint8_t c : changed.cells) cells += c;
  EXPECT_EQ(cells, 2);
  EXPECT_TRUE(changed.Changed(13, 38));
  EXPECT_TRUE(changed.Changed(1, 2));
  std::vector<uint8_t> expected;
  m.display().RenderIndexed(expected, m.Now());
  EXPECT_EQ(frame.index, expected);
}

// In text mode the cursor's blink is a change of its cell alone.
TEST(ScreenFeedTest, TheBlinkingCursorIsPostedAsItsCell) {
  Machine m;
  ScreenFeed feed([] {});
  feed.Attach(m);
  m.SetCursor(5, 9);
  ScreenFrame frame;
  Damage changed;
  const bool lit = Display::CursorLit(m.Now());
  m.WaitRetrace();
  ASSERT_TRUE(feed.Take(frame, changed));
  while (Display::CursorLit(m.Now()) == lit) m.WaitRetrace();
  ASSERT_TRUE(feed.Take(frame, changed));
  ASSERT_FALSE(changed.all);
  int cells = 0;
  for (uint8_t c : changed.cells) cells += c;
  EXPECT_EQ(cells, 1);
  EXPECT_TRUE(changed.Changed(5, 9));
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
  Damage changed;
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
