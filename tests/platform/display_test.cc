#include "platform/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/machine.h"

namespace osb {
namespace {

constexpr int64_t kCursorDark = 8 * kMicrosPerSecond / 70 + 1;  // the 9th retrace at 70 Hz

constexpr ScreenMode kAllModes[] = {ScreenMode::kText80x25, ScreenMode::kEga640x350x16,
                                    ScreenMode::kVga640x480x2, ScreenMode::kVga640x480x16};

TEST(DisplayTest, ASwitchGivesABlankPictureTheGridCoversExactly) {
  for (const ScreenMode mode : kAllModes) {
    Machine m;
    m.PrintLine("dirt");
    m.SetCursor(5, 5);
    m.SetMode(mode);
    const Display& d = m.display();
    SCOPED_TRACE(d.info().bios_mode);
    EXPECT_EQ(d.info().columns * d.cell_width(), d.width());
    EXPECT_EQ(d.info().rows * d.cell_height(), d.height());
    EXPECT_EQ(d.palette().size(), static_cast<size_t>(d.info().colours));
    // Graphics modes start in their brightest colour, text in light grey.
    EXPECT_EQ(d.colour(), d.info().graphics ? d.info().colours - 1 : 7);
    EXPECT_EQ(d.cursor_row(), 1);
    EXPECT_EQ(d.cursor_column(), 1);
    EXPECT_EQ(d.cell(1, 1), Cell{});
    std::vector<uint8_t> indices;
    d.RenderIndexed(indices, kCursorDark);
    ASSERT_EQ(indices.size(), static_cast<size_t>(d.width()) * d.height());
    EXPECT_EQ(std::count(indices.begin(), indices.end(), 0), static_cast<long>(indices.size()));
  }
}

// Counts the lit pixels of a cell and checks that every pixel is either 0 or `lit`.
int LitPixelsInCell(const Display& d, int row, int column, int lit) {
  const int w = GlyphWidth(d.info().glyphs), h = GlyphHeight(d.info().glyphs);
  int n = 0;
  for (int y = (row - 1) * h; y < row * h; ++y) {
    for (int x = (column - 1) * w; x < column * w; ++x) {
      const int p = d.pixel(x, y);
      EXPECT_TRUE(p == 0 || p == lit) << "pixel " << x << "," << y << " = " << p;
      n += p != 0;
    }
  }
  return n;
}

TEST(DisplayTest, GraphicsPrintsRepaintWholeCellsInTheColourOverBlack) {
  struct Case {
    ScreenMode mode;
    int colour;  // set before the print (none in the 2-colour mode)
    int lit;     // the pixel value the glyph shows
  };
  const Case cases[] = {
      {ScreenMode::kEga640x350x16, 8, 8},
      {ScreenMode::kVga640x480x16, 7, 7},
      {ScreenMode::kVga640x480x2, -1, 1},
  };
  for (const Case& c : cases) {
    Machine m;
    m.SetMode(c.mode);
    if (c.colour >= 0) m.SetColour(c.colour);
    // Dirt under the cell: every pixel of it lit, and a neighbour that must survive.
    const int w = GlyphWidth(m.display().info().glyphs), h = GlyphHeight(m.display().info().glyphs);
    for (int y = 2 * h; y < 3 * h; ++y)
      for (int x = 2 * w; x < 4 * w; ++x) m.PlotPixel(x, y, 1);
    m.SetCursor(3, 3);
    m.PrintLine("A");
    const Display& d = m.display();
    const int lit = LitPixelsInCell(d, 3, 3, c.lit);
    EXPECT_GT(lit, 10);
    EXPECT_LT(lit, w * h / 2);            // the background was repainted black
    EXPECT_EQ(d.pixel(3 * w, 2 * h), 1);  // the next cell is untouched
    EXPECT_EQ(d.cell(3, 3), (Cell{'A', static_cast<uint8_t>(c.colour >= 0 ? c.colour : 1)}));
    EXPECT_EQ(d.cursor_row(), 4);
    EXPECT_EQ(d.cursor_column(), 1);
  }
}

TEST(DisplayTest, PrintLineKeepsBlanksAsCellsAndMovesToTheNextRow) {
  Machine m;
  m.SetMode(ScreenMode::kEga640x350x16);
  m.SetCursor(5, 20);
  m.PrintLine("   O.S.B.");
  m.PrintLine("");
  const Display& d = m.display();
  EXPECT_EQ(d.RowText(5).substr(19, 9), "   O.S.B.");
  EXPECT_EQ(d.cell(5, 23), (Cell{'O', 15}));
  EXPECT_EQ(d.cursor_row(), 7);
  // A blank over a glyph clears it.
  m.SetCursor(5, 23);
  m.PrintLine(" ");
  EXPECT_EQ(LitPixelsInCell(d, 5, 23, 15), 0);
}

TEST(DisplayTest, TwoColourModeLightsEveryNonZeroColourWhite) {
  Machine m;
  m.SetMode(ScreenMode::kVga640x480x2);
  const int colours[] = {1, 2, 4, 14, 15};
  for (int i = 0; i < 5; ++i) m.PlotPixel(i, 0, colours[i]);
  m.PlotPixel(2, 0, 0);
  std::vector<uint8_t> rgba;
  m.display().RenderRgba(rgba);
  const bool white[] = {true, true, false, true, true};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m.display().pixel(i, 0), white[i] ? 1 : 0);
    EXPECT_EQ(rgba[i * 4], white[i] ? 0xFF : 0x00);
  }
}

TEST(DisplayTest, OffScreenPixelsAreIgnored) {
  Machine m;
  m.SetMode(ScreenMode::kEga640x350x16);
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {640, 0}, {0, 350}, {5000, 5000}})
    m.PlotPixel(x, y, 15);
  std::vector<uint8_t> rgba;
  m.display().RenderRgba(rgba);
  for (uint8_t b : rgba) ASSERT_TRUE(b == 0 || b == 0xFF);
  for (int x = 0; x < 640; ++x) ASSERT_EQ(m.display().pixel(x, 0), 0);
}

TEST(DisplayTest, TextModeRendersCellsWithTheirColours) {
  Machine m;
  m.SetMode(ScreenMode::kText80x25);
  m.SetColour(15);
  m.PrintLine("");
  m.PrintLine("\xDB");
  m.SetColour(8);
  m.PrintLine("\xDB");
  std::vector<uint8_t> rgba;
  m.display().RenderRgba(rgba);
  auto at = [&](int x, int y) { return rgba[(static_cast<size_t>(y) * 720 + x) * 4]; };
  EXPECT_EQ(at(4, 16 + 8), 0xFF);  // row 2: white block
  EXPECT_EQ(at(4, 32 + 8), 0x55);  // row 3: dark grey block
  EXPECT_EQ(at(4, 8), 0x00);       // row 1 blank
  EXPECT_EQ(m.display().cell(2, 1), (Cell{0xDB, 15}));
  EXPECT_EQ(m.display().cursor_row(), 4);
}

TEST(DisplayTest, PrintingOnTheLastRowScrollsUp) {
  Machine m;
  m.SetMode(ScreenMode::kText80x25);
  m.SetCursor(25, 1);
  m.PrintLine("bottom");
  EXPECT_EQ(m.display().RowText(24).substr(0, 6), "bottom");
  EXPECT_EQ(m.display().cursor_row(), 25);
}

TEST(DisplayTest, IllegalCallsFail) {
  const struct {
    const char* what;
    Adapter adapter;
    ScreenMode mode;
    std::function<void(Machine&)> call;
  } cases[] = {
      {"a pixel in text mode", Adapter::kVga, ScreenMode::kText80x25,
       [](Machine& m) { m.PlotPixel(0, 0, 1); }},
      {"a colour in the 2-colour mode", Adapter::kVga, ScreenMode::kVga640x480x2,
       [](Machine& m) { m.SetColour(15); }},
      {"the 2-colour mode on an EGA", Adapter::kEga, ScreenMode::kEga640x350x16,
       [](Machine& m) { m.SetMode(ScreenMode::kVga640x480x2); }},
      {"the 16-colour VGA mode on an EGA", Adapter::kEga, ScreenMode::kEga640x350x16,
       [](Machine& m) { m.SetMode(ScreenMode::kVga640x480x16); }},
  };
  for (const auto& c : cases) {
    MachineSettings settings;
    settings.adapter = c.adapter;
    Machine m(settings);
    m.SetMode(c.mode);
    EXPECT_THROW(c.call(m), IllegalFunctionCall) << c.what;
    EXPECT_EQ(m.display().mode(), c.mode) << c.what;  // and the screen stays as it was
  }
}

TEST(DisplayTest, TextModeCursorBlinksAtTheCursorCell) {
  Machine m;
  m.SetMode(ScreenMode::kText80x25);
  m.SetCursor(11, 1);
  std::vector<uint8_t> on, off;
  ASSERT_TRUE(Display::CursorLit(0));
  ASSERT_FALSE(Display::CursorLit(kCursorDark));
  m.display().RenderRgba(on, 0);
  m.display().RenderRgba(off, kCursorDark);
  auto at = [](const std::vector<uint8_t>& v, int x, int y) {
    return v[(static_cast<size_t>(y) * 720 + x) * 4];
  };
  EXPECT_EQ(at(on, 0, 10 * 16 + 13), 0xAA);  // light grey underline, scan lines 13 and 14
  EXPECT_EQ(at(on, 8, 10 * 16 + 14), 0xAA);
  EXPECT_EQ(at(on, 0, 10 * 16 + 12), 0x00);
  EXPECT_EQ(at(off, 0, 10 * 16 + 13), 0x00);
  // No cursor in graphics modes.
  m.SetMode(ScreenMode::kEga640x350x16);
  m.display().RenderRgba(on, 0);
  for (uint8_t b : on) ASSERT_TRUE(b == 0 || b == 0xFF);
}

TEST(DisplayPicture, TheIdentityMovesWithRealChangesOnly) {
  Display d;
  d.SetMode(ScreenMode::kEga640x350x16);
  d.PrintLine("HELLO");
  const PictureId before = d.Picture(0);
  EXPECT_NE(before, PictureId{});
  // Drawing what already shows changes nothing.
  d.SetCursor(1, 1);
  d.PrintLine("HELLO");
  d.PlotPixel(600, 300, 0);
  EXPECT_EQ(d.Picture(kCursorDark), before);  // and no cursor blinks in graphics modes
  const Display copy = d;
  EXPECT_EQ(copy.Picture(0), before);
  d.PlotPixel(600, 300, 3);
  EXPECT_NE(d.Picture(0), before);

  Display text;  // power-on text mode: the blink is part of the picture
  EXPECT_NE(text.Picture(0), text.Picture(kCursorDark));
  EXPECT_EQ(text.Picture(0), text.Picture(1000));
}

TEST(DisplayPicture, PalettesAndTheRgbaFollowTheIndices) {
  for (const ScreenMode mode : {ScreenMode::kText80x25, ScreenMode::kEga640x350x16,
                                ScreenMode::kVga640x480x2, ScreenMode::kVga640x480x16}) {
    Display d;
    d.SetMode(mode);
    if (mode != ScreenMode::kVga640x480x2) d.SetColour(12);
    d.PrintLine("\xDB\xB1 A");
    if (d.info().graphics) d.PlotPixel(100, 100, 9);
    std::vector<uint8_t> indices, rgba;
    d.RenderIndexed(indices, 0);
    d.RenderRgba(rgba, 0);
    ASSERT_EQ(indices.size(), static_cast<size_t>(d.width()) * d.height());
    ASSERT_EQ(rgba.size(), indices.size() * 4);
    ASSERT_EQ(d.palette().size(), static_cast<size_t>(d.info().colours));
    for (size_t i = 0; i < indices.size(); ++i) {
      ASSERT_LT(indices[i], d.palette().size());
      const uint32_t rgb = d.palette()[indices[i]];
      ASSERT_EQ(rgba[i * 4], rgb >> 16);
      ASSERT_EQ(rgba[i * 4 + 1], (rgb >> 8) & 0xFF);
      ASSERT_EQ(rgba[i * 4 + 2], rgb & 0xFF);
      ASSERT_EQ(rgba[i * 4 + 3], 0xFF);
    }
    EXPECT_EQ(indices[2], mode == ScreenMode::kVga640x480x2 ? 1 : 12);  // the solid block
  }
  EXPECT_EQ(PaletteFor(ScreenMode::kVga640x480x2)[1], 0xFFFFFFu);
}

TEST(DisplayPicture, TextCursorIsInTheIndexedPicture) {
  Display d;
  d.SetColour(14);
  d.SetCursor(3, 5);
  d.PrintLine("");  // the cursor goes to 4,1: cells there have colour 7
  std::vector<uint8_t> lit, dark;
  d.RenderIndexed(lit, 0);
  d.RenderIndexed(dark, kCursorDark);
  const auto at = [](const std::vector<uint8_t>& v, int x, int y) { return v[y * 720 + x]; };
  for (int x = 0; x < 9; ++x) {
    EXPECT_EQ(at(lit, x, 3 * 16 + 13), 7);
    EXPECT_EQ(at(lit, x, 3 * 16 + 14), 7);
    EXPECT_EQ(at(lit, x, 3 * 16 + 15), 0);
    EXPECT_EQ(at(dark, x, 3 * 16 + 13), 0);
  }
  EXPECT_EQ(at(lit, 9, 3 * 16 + 13), 0);  // the next cell
}

// Keeps a picture up to date from the display's marks alone and checks it against a whole
// render after each step: a change the marks miss shows as a wrong pixel.
class Follower {
 public:
  explicit Follower(const Display& d) : d_(d) {}
  // Returns the number of cells marked.
  int Step(int64_t now_us) {
    d_.ChangesSince(id_, now_us, changes_);
    d_.RenderIndexed(picture_, now_us, changes_);
    id_ = d_.Picture(now_us);
    d_.RenderIndexed(whole_, now_us);
    EXPECT_TRUE(picture_ == whole_) << "the marks missed a change at " << now_us;
    if (changes_.all) return changes_.rows * changes_.columns;
    int n = 0;
    for (uint8_t c : changes_.cells) n += c;
    EXPECT_EQ(changes_.any, n > 0);
    return n;
  }
  const Damage& changes() const { return changes_; }

 private:
  const Display& d_;
  PictureId id_;
  Damage changes_;
  std::vector<uint8_t> picture_, whole_;
};

TEST(DisplayPicture, ChangeMarksNameEveryChangedCellAndLittleElse) {
  Display d;
  Follower f(d);
  EXPECT_EQ(f.Step(0), 25 * 80);  // the first look takes everything
  EXPECT_TRUE(f.changes().all);
  EXPECT_EQ(f.Step(1000), 0);
  EXPECT_EQ(f.Step(kCursorDark), 1);  // the blink: the cursor's cell
  EXPECT_TRUE(f.changes().Changed(1, 1));
  d.PrintLine("AB");  // two cells, and the cursor from 1,1 to 2,1
  EXPECT_EQ(f.Step(kCursorDark), 3);
  EXPECT_TRUE(f.changes().Changed(1, 2) && f.changes().Changed(2, 1));
  EXPECT_TRUE(f.changes().RowChanged(2) && !f.changes().RowChanged(3));
  d.SetCursor(10, 40);
  EXPECT_EQ(f.Step(0), 2);  // lit again, at its new place (the old cell no longer shows it)
  d.SetColour(4);
  d.SetCursor(2, 1);
  d.PrintLine("AB");  // the same letters in another colour
  EXPECT_EQ(f.Step(0), 4);

  d.SetMode(ScreenMode::kVga640x480x16);
  EXPECT_EQ(f.Step(0), 30 * 80);
  d.PlotPixel(8 * 5 + 3, 16 * 2 + 1, 9);  // row 3, column 6
  d.PlotPixel(8 * 5 + 4, 16 * 2 + 1, 0);  // already black
  d.SetCursor(20, 20);                    // no cursor shows here
  EXPECT_EQ(f.Step(kCursorDark), 1);
  EXPECT_TRUE(f.changes().Changed(3, 6));
  d.SetCursor(3, 6);
  d.PrintLine("\xDB");
  d.PlotPixel(0, 479, 2);
  d.PlotPixel(0, 479, 0);  // set and taken back: still marked, the picture still right
  EXPECT_EQ(f.Step(0), 2);
  d.SetCursor(30, 1);
  d.PrintLine("scroll");
  EXPECT_TRUE(f.Step(0) == 30 * 80 && f.changes().all);
  d.Clear();
  EXPECT_TRUE(f.Step(0) == 30 * 80 && f.changes().all);
}

TEST(DisplayPicture, MarksKeepAFollowerRightThroughRandomDrawing) {
  for (const ScreenMode mode : {ScreenMode::kText80x25, ScreenMode::kEga640x350x16,
                                ScreenMode::kVga640x480x2, ScreenMode::kVga640x480x16}) {
    Display d;
    d.SetMode(mode);
    Follower f(d);
    uint32_t seed = 12345;
    const auto next = [&](uint32_t n) {
      seed = seed * 1103515245 + 12345;
      return (seed >> 16) % n;
    };
    int64_t now = 0;
    for (int step = 0; step < 300; ++step) {
      for (int k = 0, n = static_cast<int>(next(6)); k < n; ++k) {
        switch (next(10)) {
          case 0:
            d.SetCursor(1 + next(d.info().rows), 1 + next(d.info().columns));
            break;
          case 1:
            // Short prints change a few cells of a row, long ones most of it.
            d.PrintLine(std::string(next(2) ? next(5) : next(80), "A .\xDB"[next(4)]));
            break;
          case 2:
            if (mode != ScreenMode::kVga640x480x2) d.SetColour(next(16));
            break;
          default:
            if (d.info().graphics) d.PlotPixel(next(d.width()), next(d.height()), next(16));
        }
      }
      now += 1 + next(40'000);
      f.Step(now);
      if (testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace osb
