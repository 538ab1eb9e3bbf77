// The VGA adapter: four display modes, an indexed-colour framebuffer, the cell contents of
// everything printed, CP437 glyphs, and rendering to RGBA at the mode's native resolution.
//
// The modes, as BIOS INT 10h numbers them:
//
//   mode  name                  grid   cell   pixels    colours  colour after  retrace
//   03h   80x25 colour text     25x80  9x16   720x400   16       7             70 Hz
//   10h   EGA 640x350 16-colour 25x80  8x14   640x350   16       15            70 Hz
//   11h   VGA 640x480 2-colour  30x80  8x16   640x480   2        1             60 Hz
//   12h   VGA 640x480 16-colour 30x80  8x16   640x480   16       15            60 Hz
//
// Rows and columns count from 1; pixels from (0, 0) at the top left. In graphics modes a
// printed character repaints its whole cell: glyph in the colour in force, the rest colour 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/glyphs.h"

namespace osb {

enum class ScreenMode : uint8_t {
  kText80x25,
  kEga640x350x16,
  kVga640x480x2,
  kVga640x480x16,
};

struct ModeInfo {
  uint8_t bios_mode;
  int rows;
  int columns;
  GlyphSet glyphs;
  int width;  // native resolution of the picture (text mode: 720x400)
  int height;
  int colours;
  int colour_after_switch;
  int retrace_hz;
  bool graphics;
  bool needs_vga;
};

const ModeInfo& InfoFor(ScreenMode mode);

struct Cell {
  uint8_t code = ' ';
  uint8_t colour = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The standard 16-colour palette as 0xRRGGBB.
inline constexpr std::array<uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

class Display {
 public:
  Display();

  // ---- state changes (the machine's show face calls these) ----
  void SetMode(ScreenMode mode);  // clears, cursor to 1,1, the mode's own colour
  void Clear();                   // blank screen, cursor to 1,1
  void SetCursor(int row, int column);
  void SetColour(int colour) { colour_ = colour; }
  // Prints from the cursor, then moves to column 1 of the next row (scrolling at the bottom).
  void PrintLine(std::string_view cp437);
  void PlotPixel(int x, int y, int colour);  // graphics modes; off-screen is ignored

  // ---- reading (the host face) ----
  ScreenMode mode() const { return mode_; }
  const ModeInfo& info() const { return InfoFor(mode_); }
  int width() const { return info().width; }
  int height() const { return info().height; }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  int colour() const { return colour_; }
  // The code and colour last printed at a cell (1-based); a blank with colour 7 when untouched.
  Cell cell(int row, int column) const;
  // The cells of a row as text (trailing blanks kept: exactly `columns` bytes).
  std::string RowText(int row) const;
  // Palette index of a pixel in graphics modes (in the 2-colour mode, 0 or 1).
  uint8_t pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width() + x]; }
  // Changes whenever anything that shows on the screen may have changed: a cheap test for hosts
  // that present the picture.
  uint64_t generation() const { return generation_; }
  // The graphics framebuffer's palette indices, row by row (empty in text mode).
  std::span<const uint8_t> pixels() const { return pixels_; }
  // The whole picture as RGBA bytes (width * height * 4), at native resolution.
  void RenderRgba(std::vector<uint8_t>& out) const;
  // The same as the monitor shows it at emulated time `now_us`: in text mode with the blinking
  // underline cursor (scan lines 13-14, on for 8 retraces and off for 8, in the cell's colour).
  void RenderRgba(std::vector<uint8_t>& out, int64_t now_us) const;
  static bool CursorLit(int64_t now_us);

 private:
  void DrawCell(int row, int column, uint8_t code, int colour);
  void ScrollUp();
  int PixelColour(int colour) const;

  ScreenMode mode_ = ScreenMode::kText80x25;
  uint64_t generation_ = 0;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  int colour_ = 7;
  std::vector<Cell> cells_;  // rows x columns
  // Cells whose pixels may differ from what their code and colour draw (a pixel was plotted
  // in them): reprinting an unchanged clean cell can skip its pixels.
  std::vector<uint8_t> cell_dirty_;
  std::vector<uint8_t> pixels_;  // graphics modes: width x height palette indices
};

}  // namespace osb
