/*
 * Checks that a WebPicture queues the display pictures it takes and later replays them onto its
 * canvas by time. Take() stores a picture under a timestamp and returns whether it differed from
 * the last; ShowUntil() brings the canvas up to a given time, and changed() then lists the areas
 * to redraw. The expected pixels are rendered from the same Display at the moment of each take,
 * since later plotting alters it.
 */
#include "host/web/web_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/display.h"

namespace osb {
namespace {

// The canvas equals the display as it stood at the time shown.
void ExpectCanvasIs(const WebPicture& p, const std::vector<uint8_t>& display_rgba) {
  // std::equal takes its length from display_rgba alone, so a size mismatch must stop here before
  // it compares past the canvas.
  ASSERT_EQ(display_rgba.size(), static_cast<size_t>(p.width()) * p.height() * 4);
  EXPECT_TRUE(std::equal(display_rgba.begin(), display_rgba.end(), p.rgba()));
}

TEST(WebPictureTest, ShowsEachPictureAtItsTimeAndRedrawsOnlyWhatChanged) {
  Display d;
  d.SetMode(ScreenMode::kEga640x350x16);
  WebPicture p;
  EXPECT_TRUE(p.Take(d, 0));
  std::vector<uint8_t> at0;
  d.RenderRgba(at0, 0);

  d.PlotPixel(100, 40, 4);
  d.PlotPixel(500, 300, 15);
  EXPECT_TRUE(p.Take(d, 1000));
  std::vector<uint8_t> at1000;
  d.RenderRgba(at1000, 1000);
  EXPECT_FALSE(p.Take(d, 2000)) << "the same picture again";
  // Drawn and drawn back before the take: nothing to show.
  d.PlotPixel(300, 100, 7);
  d.PlotPixel(300, 100, 0);
  EXPECT_FALSE(p.Take(d, 3000));
  EXPECT_EQ(p.waiting(), 2u);

  // Shown late: only what was taken by then.
  EXPECT_TRUE(p.ShowUntil(999));
  // The time asked for, not the picture's own time of 0.
  EXPECT_EQ(p.shown_at_us(), 999);
  ASSERT_EQ(p.changed().size(), 1u);
  EXPECT_EQ(p.changed()[0], (PixelRect{0, 0, 640, 350}));
  ExpectCanvasIs(p, at0);

  EXPECT_TRUE(p.ShowUntil(5000));
  EXPECT_EQ(p.waiting(), 0u);
  ExpectCanvasIs(p, at1000);
  ASSERT_EQ(p.changed().size(), 2u) << "one rectangle a changed pixel, far apart";
  // Right and bottom edges are exclusive: pixel (100, 40) gives 100 to 101 by 40 to 41.
  EXPECT_EQ(p.changed()[0], (PixelRect{100, 40, 101, 41}));
  EXPECT_EQ(p.changed()[1], (PixelRect{500, 300, 501, 301}));
  EXPECT_FALSE(p.ShowUntil(6000));
}

TEST(WebPictureTest, AModeSwitchRedrawsTheWholeCanvasAndManyPiecesAreOne) {
  Display d;
  d.SetMode(ScreenMode::kEga640x350x16);
  WebPicture p;
  p.Take(d, 0);
  d.SetMode(ScreenMode::kVga640x480x2);
  p.Take(d, 10);
  // Both waiting pictures are due, so one call goes straight to the 480-line mode.
  EXPECT_TRUE(p.ShowUntil(10));
  EXPECT_EQ(p.width(), 640);
  EXPECT_EQ(p.height(), 480);
  ASSERT_EQ(p.changed().size(), 1u);
  EXPECT_EQ(p.changed()[0], (PixelRect{0, 0, 640, 480}));

  // Stars all over the screen: one rectangle around them.
  for (int i = 0; i <= static_cast<int>(WebPicture::kMostRects); ++i) {
    d.PlotPixel(8 + 16 * (i % 30), 20 + 14 * i, 1);
  }
  p.Take(d, 20);
  EXPECT_TRUE(p.ShowUntil(20));
  ASSERT_EQ(p.changed().size(), 1u);
  const int last = static_cast<int>(WebPicture::kMostRects);
  // These edges need kMostRects between 29 and 32: column 29 must be reached, and 20 + 14 * 32 =
  // 468 is the last row that fits in 480.
  EXPECT_EQ(p.changed()[0], (PixelRect{8, 20, 8 + 16 * 29 + 1, 20 + 14 * last + 1}));
  std::vector<uint8_t> now;
  d.RenderRgba(now, 20);
  ExpectCanvasIs(p, now);
}

}  // namespace
}  // namespace osb
