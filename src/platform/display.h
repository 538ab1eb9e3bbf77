// The VGA adapter: four display modes, an indexed-colour framebuffer, the cell contents of
// everything printed, CP437 glyphs, and the picture the monitor shows, for every host.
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
//
// The picture, as hosts read it (one answer for the window, the capture and the terminal):
// - Picture(now_us) names what the monitor shows at emulated time now_us: the display's
//   generation and, in text mode, the blinking cursor's phase. Two equal identities from the
//   same display (or from copies of it) show the same pixels. The generation moves only when a
//   pixel, a text cell or the text cursor's place really changes, so that a redraw of what
//   already shows keeps the identity.
// - RenderIndexed() draws it as palette indices at native resolution (text mode and its
//   cursor included); palette() gives their colours. RenderRgba() is built on the two.
// - ChangesSince(id, now_us) marks the cells whose pixels differ from picture `id`, so a host
//   that keeps the picture `id` updates only those cells (RenderIndexed with the marks).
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

// Every graphics mode's cells are 8 pixels wide (the EGA and VGA 8-dot fonts), so a scan line
// of a cell is one 64-bit word: the display draws and readers compare cells a word at a time.
inline constexpr int kGraphicsCellWidth = 8;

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

// The colours (0xRRGGBB) of a mode's palette indices: the 16 above, or in the 2-colour mode
// black and white (index 1 is white, whatever colour was asked for).
std::span<const uint32_t> PaletteFor(ScreenMode mode);

// What the monitor shows at an emulated time, named (see the contract above). The default
// value names no picture: no display gives it.
struct PictureId {
  uint64_t generation = 0;
  bool cursor_lit = false;  // text mode: the cursor's blink phase; always false in graphics
  friend bool operator==(const PictureId&, const PictureId&) = default;
};

// The cells whose pixels changed between two pictures of one display. A cell covers
// cell_width x cell_height pixels: cell (row, column) starts at pixel
// ((column - 1) * cell_width, (row - 1) * cell_height).
struct Damage {
  bool all = true;  // the whole picture (another mode, a clear, a scroll, an unknown id)
  bool any = true;  // anything at all; false: the picture is the same
  int rows = 0;
  int columns = 0;
  int cell_width = 0;
  int cell_height = 0;
  std::vector<uint8_t> cells;    // rows x columns, 1 where changed (filled unless `all`)
  std::vector<uint8_t> row_any;  // rows, 1 where any cell of the row changed

  bool Changed(int row, int column) const {
    return all || cells[static_cast<size_t>(row - 1) * columns + (column - 1)];
  }
  bool RowChanged(int row) const { return all || row_any[row - 1]; }
};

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
  const ModeInfo& info() const { return *info_; }
  int width() const { return info().width; }
  int height() const { return info().height; }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  int colour() const { return colour_; }
  // The code and colour last printed at a cell (1-based); a blank with colour 7 when untouched.
  Cell cell(int row, int column) const {
    if (row < 1 || row > info_->rows || column < 1 || column > info_->columns) return Cell{};
    return cells_[static_cast<size_t>(row - 1) * info_->columns + (column - 1)];
  }
  // The cells of a row as text (trailing blanks kept: exactly `columns` bytes).
  std::string RowText(int row) const;
  // Palette index of a pixel in graphics modes (in the 2-colour mode, 0 or 1).
  uint8_t pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width() + x]; }
  // The graphics framebuffer's palette indices, row by row (empty in text mode).
  std::span<const uint8_t> pixels() const { return pixels_; }
  int cell_width() const { return cell_width_; }
  int cell_height() const { return cell_height_; }

  // ---- the picture at emulated time `now_us`, as the monitor shows it ----
  // In text mode with the blinking underline cursor: scan lines 13-14 of the cursor's cell, on
  // for 8 retraces and off for 8, in the cell's colour.
  PictureId Picture(int64_t now_us) const;
  std::span<const uint32_t> palette() const { return PaletteFor(mode_); }
  // Palette indices, width * height, row by row (out is resized).
  void RenderIndexed(std::vector<uint8_t>& out, int64_t now_us) const;
  // Brings `out`, which holds the picture `changes` were taken against (same size), up to now:
  // redraws only the changed cells (everything when `changes.all`).
  void RenderIndexed(std::vector<uint8_t>& out, int64_t now_us, const Damage& changes) const;
  // RGBA bytes, width * height * 4: the indices through palette().
  void RenderRgba(std::vector<uint8_t>& out, int64_t now_us) const;
  // The same without the text cursor.
  void RenderRgba(std::vector<uint8_t>& out) const;
  // Which cells show differently at `now_us` than in the picture `since` (a Picture() of this
  // display or of the display it was copied from, or PictureId{}). Cheap: no pixel is compared.
  void ChangesSince(const PictureId& since, int64_t now_us, Damage& out) const;
  static bool CursorLit(int64_t now_us);

 private:
  void DrawCell(int row, int column, uint8_t code, int colour);
  void ScrollUp();
  int PixelColour(int colour) const;
  // Records a change of cell `at` (0-based), or of the whole picture.
  void Touch(size_t at) {
    cell_changed_[at] = ++generation_;
    row_changed_[at / info_->columns] = generation_;
  }
  void TouchAll() { all_changed_ = ++generation_; }
  void MoveCursor(int row, int column);
  void RenderCell(uint8_t* out, int row, int column, bool cursor_lit) const;
  void CopyCell(uint8_t* out, int row, int column) const;
  static bool BandIsCheaper(const Damage& changes, int row);
  void Draw(std::vector<uint8_t>& out, bool cursor_lit, const Damage& changes) const;
  void ToRgba(bool cursor_lit, std::vector<uint8_t>& out) const;
  bool CursorShows(int64_t now_us) const { return !info().graphics && CursorLit(now_us); }

  ScreenMode mode_ = ScreenMode::kText80x25;
  // The mode's facts, looked up at every service: kept with the mode.
  const ModeInfo* info_ = nullptr;
  int cell_width_ = 0;
  int cell_height_ = 0;
  uint64_t generation_ = 0;
  // Generation of the last change of each cell's pixels, of each row's (the latest of its
  // cells', so that a frame's changes are found without looking at every cell), and of the
  // whole picture.
  std::vector<uint64_t> cell_changed_;
  std::vector<uint64_t> row_changed_;
  uint64_t all_changed_ = 0;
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
