#include "platform/picture_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"

namespace osb {
namespace {

// A time at which the text cursor is dark (its 9th retrace at 70 Hz), and one where it is lit.
constexpr int64_t kCursorDark = 8 * kMicrosPerSecond / 70 + 1;
constexpr int64_t kCursorLit = 0;

int MarkedCells(const Damage& d) {
  int n = 0;
  for (int row = 1; row <= d.rows; ++row) {
    for (int column = 1; column <= d.columns; ++column) n += d.Changed(row, column);
  }
  return n;
}

TEST(PictureTrackerTest, LooksSayWhatChangedSinceTheLastLook) {
  Display d;
  d.SetMode(ScreenMode::kVga640x480x16);
  PictureTracker t;
  ASSERT_TRUE(t.Look(d, 0));  // the first look: everything
  EXPECT_TRUE(t.changes().all);
  EXPECT_EQ(t.seen(), d.Picture(0));

  d.PlotPixel(100, 40, 4);  // cell (3, 13)
  ASSERT_TRUE(t.Look(d, 0));
  EXPECT_FALSE(t.changes().all);
  EXPECT_TRUE(t.changes().Changed(3, 13));
  EXPECT_EQ(MarkedCells(t.changes()), 1);

  // The same picture again: nothing, and the last look's marks are not left standing.
  EXPECT_FALSE(t.Look(d, 0));
  EXPECT_FALSE(t.changes().any);
  EXPECT_EQ(MarkedCells(t.changes()), 0);

  // A cell printed again as it was keeps the picture; a pixel drawn and drawn back is marked
  // (no pixel is compared here: PictureCopy finds that nothing differs).
  d.SetCursor(1, 1);
  d.PrintLine("x");
  ASSERT_TRUE(t.Look(d, 0));
  d.SetCursor(1, 1);
  d.PrintLine("x");
  EXPECT_FALSE(t.Look(d, 0));
  d.PlotPixel(200, 200, 7);
  d.PlotPixel(200, 200, 0);
  ASSERT_TRUE(t.Look(d, 0));
  EXPECT_EQ(MarkedCells(t.changes()), 1);

  t.Forget();
  ASSERT_TRUE(t.Look(d, 0));
  EXPECT_TRUE(t.changes().all);

  d.SetMode(ScreenMode::kEga640x350x16);
  ASSERT_TRUE(t.Look(d, 0));
  EXPECT_TRUE(t.changes().all);
  EXPECT_EQ(t.changes().rows, 25);
}

// After any drawing, a copy taken with rectangles is the display's picture, and every pixel
// that differs from the copy before lies in a rectangle; without rectangles the copy is the
// same.
TEST(PictureCopyTest, TakesBringTheCopyUpToThePictureInRectangles) {
  for (const ScreenMode mode : {ScreenMode::kText80x25, ScreenMode::kEga640x350x16,
                                ScreenMode::kVga640x480x2, ScreenMode::kVga640x480x16}) {
    SCOPED_TRACE(InfoFor(mode).bios_mode);
    Display d;
    d.SetMode(mode);
    PictureCopy with_rects;
    PictureCopy without;
    std::vector<PixelRect> rects;
    ASSERT_EQ(with_rects.Take(d, kCursorLit, &rects), PictureChange::kAll);
    ASSERT_EQ(without.Take(d, kCursorLit, nullptr), PictureChange::kAll);
    EXPECT_TRUE(rects.empty());
    uint32_t seed = 7;
    const auto next = [&](uint32_t n) {
      seed = seed * 1103515245 + 12345;
      return static_cast<int>((seed >> 16) % n);
    };
    const ModeInfo& m = d.info();
    for (int step = 0; step < 30; ++step) {
      for (int k = 0; k < 8; ++k) {
        if (next(3) == 0 || !m.graphics) {
          d.SetCursor(1 + next(m.rows), 1 + next(m.columns));
          d.SetColour(next(16));
          d.PrintLine(std::string(1 + next(3), "AB.\xDB "[next(5)]));
        } else {
          d.PlotPixel(next(m.width), next(m.height), next(16));
        }
      }
      const int64_t now = step % 2 ? kCursorLit : kCursorDark;
      const std::vector<uint8_t> before = with_rects.indices();
      rects.clear();
      const PictureChange change = with_rects.Take(d, now, &rects);
      without.Take(d, now, nullptr);
      std::vector<uint8_t> expected;
      d.RenderIndexed(expected, now);
      ASSERT_EQ(with_rects.indices(), expected) << "step " << step;
      ASSERT_EQ(without.indices(), expected) << "step " << step;
      if (change == PictureChange::kAll) continue;
      EXPECT_EQ(change == PictureChange::kNone, rects.empty());
      std::vector<uint8_t> covered(expected.size(), 0);
      for (const PixelRect& r : rects) {
        ASSERT_FALSE(r.empty());
        for (int y = r.y0; y < r.y1; ++y) {
          for (int x = r.x0; x < r.x1; ++x) covered[static_cast<size_t>(y) * m.width + x] = 1;
        }
      }
      for (size_t i = 0; i < expected.size(); ++i) {
        if (before[i] != expected[i]) {
          ASSERT_TRUE(covered[i]) << "step " << step << " at " << i;
        }
      }
    }
  }
}

TEST(PictureCopyTest, RectanglesAreThePixelsThatDifferMergedAlongARowOfCells) {
  Display d;
  d.SetMode(ScreenMode::kVga640x480x2);
  PictureCopy copy;
  std::vector<PixelRect> rects;
  ASSERT_EQ(copy.Take(d, 0, &rects), PictureChange::kAll);
  EXPECT_EQ(copy.whole(), (PixelRect{0, 0, 640, 480}));

  d.PlotPixel(60, 60, 1);
  d.PlotPixel(60, 60, 0);
  EXPECT_EQ(copy.Take(d, 0, &rects), PictureChange::kNone);  // drawn and drawn back
  EXPECT_TRUE(rects.empty());

  d.PlotPixel(300, 200, 1);
  d.PlotPixel(301, 200, 1);
  d.PlotPixel(300 + PictureCopy::kMergeGap + 2, 205, 1);  // near, in the same row of cells
  d.PlotPixel(300 + PictureCopy::kMergeGap + 2, 209, 1);  // near, in the row of cells below
  d.PlotPixel(500, 200, 1);                               // far in it
  d.PlotPixel(40, 40, 1);
  ASSERT_EQ(copy.Take(d, 0, &rects), PictureChange::kSome);
  const std::vector<PixelRect> expected = {{40, 40, 41, 41},
                                           {300, 200, 300 + PictureCopy::kMergeGap + 3, 206},
                                           {500, 200, 501, 201},
                                           {304, 209, 305, 210}};
  EXPECT_EQ(rects, expected);
  EXPECT_EQ(Bounds(rects), (PixelRect{40, 40, 501, 210}));
  EXPECT_EQ(Bounds({}), PixelRect{});

  d.Clear();
  rects.clear();
  EXPECT_EQ(copy.Take(d, 0, &rects), PictureChange::kAll);
  EXPECT_TRUE(rects.empty());
}

// In text mode the cursor's blink changes its underline alone.
TEST(PictureCopyTest, TheCursorsBlinkIsItsUnderline) {
  Display d;
  d.SetCursor(5, 9);
  PictureCopy copy;
  std::vector<PixelRect> rects;
  ASSERT_EQ(copy.Take(d, kCursorLit, &rects), PictureChange::kAll);
  ASSERT_EQ(copy.Take(d, kCursorDark, &rects), PictureChange::kSome);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].y0, 4 * 16 + 13);  // scan lines 13 and 14 of the cell in row 5
  EXPECT_EQ(rects[0].y1, 4 * 16 + 15);
  EXPECT_GE(rects[0].x0, 8 * 9);
  EXPECT_LE(rects[0].x1, 9 * 9);
}

}  // namespace
}  // namespace osb
