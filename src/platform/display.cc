/*
 * Keeps a grid of character cells and, in graphics modes, a framebuffer of palette indices beside
 * it, and turns them into the picture that hosts read. Printing, plotting, scrolling and text
 * cursor moves stamp what they alter with a rising generation number. ChangesSince compares those
 * stamps with an earlier PictureId to fill a Damage, and Draw repaints what the Damage marks.
 * Graphics glyphs become pixels when printed, whereas text mode stores no pixels and draws its
 * glyphs from the cells at each render. SetMode has to come before any other use, because it sets
 * the mode pointer and sizes the buffers; the constructor sees to that.
 */
#include "platform/display.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace osb {

namespace {

// Indexed directly by ScreenMode in InfoFor, so the rows must stay in the order of that enum.
constexpr std::array<ModeInfo, 4> kModes = {{
    {0x03, 25, 80, GlyphSet::kVga9x16, 720, 400, 16, 7, 70, false, false},
    {0x10, 25, 80, GlyphSet::kEga8x14, 640, 350, 16, 15, 70, true, false},
    {0x11, 30, 80, GlyphSet::kVga8x16, 640, 480, 2, 1, 60, true, true},
    {0x12, 30, 80, GlyphSet::kVga8x16, 640, 480, 16, 15, 60, true, true},
}};

// DrawCell writes 8 bytes per scan line and NarrowGlyphs keeps 8 bits per glyph row, so a graphics
// mode with the 9-pixel font, or a width other than columns * 8 (80 * 8 = 640), would break both.
static_assert([] {
  for (const ModeInfo& m : kModes) {
    if (m.graphics &&
        (m.glyphs == GlyphSet::kVga9x16 || m.width != m.columns * kGraphicsCellWidth)) {
      return false;
    }
  }
  return true;
}());
static_assert(kGraphicsCellWidth == sizeof(uint64_t));

constexpr std::array<uint32_t, 2> kTwoColours = {0x000000, 0xFFFFFF};

// The underline cursor's scan lines, counted from the bottom of the cell.
constexpr int kCursorFirstFromBottom = 3;
constexpr int kCursorLastFromBottom = 2;

// A glyph row's 8 bits (bit 7 is pixel 0) as 8 bytes of 0 or 1 in pixel order: a row of a
// graphics cell is then one multiply by its colour. Built with memcpy, not std::bit_cast, which
// not every standard library has (the web build's).
const std::array<uint64_t, 256> kSpread = [] {
  std::array<uint64_t, 256> words{};
  for (int bits = 0; bits < 256; ++bits) {
    std::array<uint8_t, 8> bytes{};
    for (int x = 0; x < 8; ++x) bytes[x] = (bits >> (7 - x)) & 1;
    // Copying bytes keeps pixel 0 at the lowest address on either byte order: bits 0x81 become the
    // bytes 1,0,0,0,0,0,0,1.
    std::memcpy(&words[bits], bytes.data(), sizeof(uint64_t));
  }
  return words;
}();

// The 8-pixel-wide glyphs of the graphics modes as bytes, built once: every reprint of a cell
// reads them.
struct NarrowGlyphs {
  // Sized for the taller font; with the 14-line one the last two rows stay zero and DrawCell stops
  // before them.
  std::array<std::array<uint8_t, 16>, 256> rows{};
  explicit NarrowGlyphs(GlyphSet set) {
    for (int code = 0; code < 256; ++code) {
      for (int y = 0; y < GlyphHeight(set); ++y) {
        rows[code][y] = static_cast<uint8_t>(GlyphRow(set, static_cast<uint8_t>(code), y));
      }
    }
  }
};

// Any set other than kEga8x14 gets the 8x16 font, so this must be called for graphics modes only.
// The first call builds both tables.
const NarrowGlyphs& NarrowGlyphsOf(GlyphSet set) {
  static const NarrowGlyphs ega(GlyphSet::kEga8x14);
  static const NarrowGlyphs vga(GlyphSet::kVga8x16);
  return set == GlyphSet::kEga8x14 ? ega : vga;
}

}  // namespace

const ModeInfo& InfoFor(ScreenMode mode) { return kModes[static_cast<size_t>(mode)]; }

std::span<const uint32_t> PaletteFor(ScreenMode mode) {
  if (InfoFor(mode).colours == 2) return kTwoColours;
  return kPalette;
}

Display::Display() { SetMode(ScreenMode::kText80x25); }

// Clear sizes the buffers from info_, so the mode facts must be in place before it runs.
void Display::SetMode(ScreenMode mode) {
  mode_ = mode;
  info_ = &InfoFor(mode);
  cell_width_ = GlyphWidth(info_->glyphs);
  cell_height_ = GlyphHeight(info_->glyphs);
  colour_ = info().colour_after_switch;
  Clear();
}

// The generation keeps rising across clears and mode changes, so older identities stay distinct.
// The per-cell and per-row stamps can restart at 0 because all_changed_ now exceeds every earlier
// identity, which makes ChangesSince report the whole picture. The drawing colour is kept.
void Display::Clear() {
  TouchAll();
  const ModeInfo& m = info();
  cells_.assign(static_cast<size_t>(m.rows) * m.columns, Cell{});
  cell_dirty_.assign(cells_.size(), 0);
  cell_changed_.assign(cells_.size(), 0);
  row_changed_.assign(m.rows, 0);
  pixels_.assign(m.graphics ? static_cast<size_t>(m.width) * m.height : 0, 0);
  cursor_row_ = 1;
  cursor_column_ = 1;
}

// Expects a position inside the grid, since Touch uses it as an index. Both cells are stamped even
// in the cursor's dark phase, as the stamps know nothing of time.
void Display::MoveCursor(int row, int column) {
  if (row == cursor_row_ && column == cursor_column_) return;
  // Only text mode shows the cursor: its old and new cells change.
  if (!info().graphics) {
    Touch(static_cast<size_t>(cursor_row_ - 1) * info().columns + (cursor_column_ - 1));
    Touch(static_cast<size_t>(row - 1) * info().columns + (column - 1));
  }
  cursor_row_ = row;
  cursor_column_ = column;
}

void Display::SetCursor(int row, int column) {
  MoveCursor(std::clamp(row, 1, info().rows), std::clamp(column, 1, info().columns));
}

// The result is at most 15, which DrawCell's multiply relies on. Colour 17 gives 1 in a 16-colour
// mode, and any nonzero colour gives 1 in the 2-colour mode.
int Display::PixelColour(int colour) const {
  if (info().colours == 2) return colour != 0 ? 1 : 0;
  return colour & 0x0F;
}

void Display::DrawCell(int row, int column, uint8_t code, int colour) {
  const ModeInfo& m = info();
  const size_t at = static_cast<size_t>(row - 1) * m.columns + (column - 1);
  const Cell drawn{code, static_cast<uint8_t>(colour)};
  // The dirty flag matters here: a pixel plotted over the cell leaves its code and colour as they
  // were, yet the reprint must wipe it.
  if (cells_[at] == drawn && !cell_dirty_[at]) return;  // it already shows exactly this
  cells_[at] = drawn;
  cell_dirty_[at] = 0;
  if (!m.graphics) return Touch(at);
  // A scan line of a graphics cell is one word (kGraphicsCellWidth).
  const int h = cell_height_;
  const auto fg = static_cast<uint8_t>(PixelColour(colour));
  const std::array<uint8_t, 16>& glyph = NarrowGlyphsOf(m.glyphs).rows[code];
  uint8_t* line =
      &pixels_[static_cast<size_t>((row - 1) * h) * m.width + (column - 1) * kGraphicsCellWidth];
  bool changed = false;
  for (int y = 0; y < h; ++y, line += m.width) {
    // Each byte is 0 or 1 and fg is at most 15, so no product carries into the neighbouring pixel.
    const uint64_t drawn_line = kSpread[glyph[y]] * fg;
    uint64_t shown;
    std::memcpy(&shown, line, sizeof shown);
    changed |= shown != drawn_line;
    std::memcpy(line, &drawn_line, sizeof drawn_line);
  }
  // A cell can change without its pixels doing so: a blank in colour 15 printed over a blank in
  // colour 7 leaves all zeros, and the generation stays put.
  if (changed) Touch(at);
}

// Leaves the cursor alone; PrintLine puts its own row back to the last one afterwards.
void Display::ScrollUp() {
  const ModeInfo& m = info();
  TouchAll();
  std::move(cells_.begin() + m.columns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - m.columns, cells_.end(), Cell{});
  // Plotted pixels move up with the picture, so the old flags no longer match their cells. Marking
  // all of them costs a repaint at the next print but never skips a needed one.
  std::fill(cell_dirty_.begin(), cell_dirty_.end(), 1);
  if (!m.graphics) return;
  // One text row of pixels: 14 * 640 = 8,960 bytes in the EGA mode, 16 * 640 = 10,240 in the VGA
  // ones.
  const size_t band = static_cast<size_t>(GlyphHeight(m.glyphs)) * m.width;
  std::move(pixels_.begin() + static_cast<std::ptrdiff_t>(band), pixels_.end(), pixels_.begin());
  std::fill(pixels_.end() - static_cast<std::ptrdiff_t>(band), pixels_.end(), 0);
}

void Display::PrintLine(std::string_view cp437) {
  const ModeInfo& m = info();
  int row = cursor_row_;
  int column = cursor_column_;
  for (char c : cp437) {
    // Wrapping waits for a next character, so exactly 80 characters from column 1 fill one row and
    // the final step down leaves no empty row after them.
    if (column > m.columns) {
      column = 1;
      if (++row > m.rows) {
        ScrollUp();
        row = m.rows;
      }
    }
    DrawCell(row, column++, static_cast<uint8_t>(c), colour_);
  }
  // Happens for an empty string too, which therefore just moves down a row.
  if (++row > m.rows) {
    ScrollUp();
    row = m.rows;
  }
  MoveCursor(row, 1);
}

void Display::PlotPixel(int x, int y, int colour) {
  const ModeInfo& m = info();
  if (!m.graphics || x < 0 || y < 0 || x >= m.width || y >= m.height) return;
  uint8_t& p = pixels_[static_cast<size_t>(y) * m.width + x];
  const auto c = static_cast<uint8_t>(PixelColour(colour));
  if (p == c) return;
  p = c;
  // With 14-line cells, pixel (100, 100) lies in 0-based row 7, column 12, so the index is 7 * 80
  // + 12 = 572.
  const size_t at = static_cast<size_t>(y / cell_height_) * m.columns + x / kGraphicsCellWidth;
  cell_dirty_[at] = 1;
  Touch(at);
}

std::string Display::RowText(int row) const {
  std::string text;
  for (int c = 1; c <= info().columns; ++c) text += static_cast<char>(cell(row, c).code);
  return text;
}

bool Display::CursorLit(int64_t now_us) {
  // At 70 Hz, 8 retraces last about 114 ms: the cursor is lit up to 114,285 us and dark from
  // 114,286 us.
  const int64_t retraces = now_us * InfoFor(ScreenMode::kText80x25).retrace_hz / 1'000'000;
  return (retraces / 8) % 2 == 0;
}

PictureId Display::Picture(int64_t now_us) const { return {generation_, CursorShows(now_us)}; }

void Display::ChangesSince(const PictureId& since, int64_t now_us, Damage& out) const {
  const ModeInfo& m = info();
  out.rows = m.rows;
  out.columns = m.columns;
  out.cell_width = cell_width();
  out.cell_height = cell_height();
  const PictureId now = Picture(now_us);
  // Every field is still filled in, since the caller may pass a Damage left from an earlier frame.
  if (since == now) {
    out.all = false;
    out.any = false;
    out.cells.assign(static_cast<size_t>(m.rows) * m.columns, 0);
    out.row_any.assign(m.rows, 0);
    return;
  }
  out.any = true;
  // Generation 0 is the default identity, and one above our own cannot be traced through these
  // stamps. In either case, or after a whole-picture change, the cell lists are left unfilled and
  // must not be read without checking `all`.
  out.all =
      since.generation == 0 || since.generation > generation_ || all_changed_ > since.generation;
  if (out.all) return;
  out.cells.assign(static_cast<size_t>(m.rows) * m.columns, 0);
  out.row_any.assign(m.rows, 0);
  bool any = false;
  for (int row = 0; row < m.rows; ++row) {
    if (row_changed_[row] <= since.generation) continue;
    const size_t first = static_cast<size_t>(row) * m.columns;
    for (size_t i = first; i < first + m.columns; ++i) {
      if (cell_changed_[i] <= since.generation) continue;
      out.cells[i] = 1;
      out.row_any[row] = 1;
      any = true;
    }
  }
  // Blinking does not move the generation, so the cursor's cell has to be marked here. If the
  // cursor also moved, MoveCursor has stamped both places.
  if (since.cursor_lit != now.cursor_lit) {
    const size_t at = static_cast<size_t>(cursor_row_ - 1) * m.columns + (cursor_column_ - 1);
    out.cells[at] = 1;
    out.row_any[cursor_row_ - 1] = 1;
    any = true;
  }
  out.any = any;
}

// Graphics modes: a row with many changed cells is copied as one band of scan lines, a row
// with a few (a star moving) cell by cell.
bool Display::BandIsCheaper(const Damage& changes, int row) {
  int changed = 0;
  for (int column = 1; column <= changes.columns; ++column) changed += changes.Changed(row, column);
  // In 80 columns, 21 changed cells choose the band and 20 are still copied one by one.
  return changed * 4 > changes.columns;
}

void Display::CopyCell(uint8_t* out, int row, int column) const {
  const ModeInfo& m = info();
  const int w = cell_width();
  const int h = cell_height();
  const size_t origin = static_cast<size_t>((row - 1) * h) * m.width + (column - 1) * w;
  for (int y = 0; y < h; ++y) {
    const size_t at = origin + static_cast<size_t>(y) * m.width;
    if (w == kGraphicsCellWidth) {
      // Every graphics mode: one move a scan line.
      std::memcpy(out + at, &pixels_[at], kGraphicsCellWidth);
    } else {
      std::memcpy(out + at, &pixels_[at], w);
    }
  }
}

// Text mode: the cell's glyph in its colour over black, and the cursor if it is here and lit.
void Display::RenderCell(uint8_t* out, int row, int column, bool cursor_lit) const {
  const ModeInfo& m = info();
  const int w = GlyphWidth(m.glyphs);
  const int h = GlyphHeight(m.glyphs);
  const size_t origin = static_cast<size_t>((row - 1) * h) * m.width + (column - 1) * w;
  const Cell c = cell(row, column);
  const auto fg = static_cast<uint8_t>(c.colour & 15);
  const bool cursor = cursor_lit && row == cursor_row_ && column == cursor_column_;
  for (int y = 0; y < h; ++y) {
    uint8_t* line = out + origin + static_cast<size_t>(y) * m.width;
    if (cursor && y >= h - kCursorFirstFromBottom && y <= h - kCursorLastFromBottom) {
      // The cursor replaces the glyph on these lines across the full cell width, ninth column
      // included.
      std::memset(line, fg, w);
      continue;
    }
    const uint16_t bits = GlyphRow(m.glyphs, c.code, y);
    for (int x = 0; x < w; ++x) line[x] = (bits >> (w - 1 - x)) & 1 ? fg : 0;
  }
}

void Display::RenderIndexed(std::vector<uint8_t>& out, int64_t now_us) const {
  // A default Damage has `all` set, so everything is drawn.
  Draw(out, CursorShows(now_us), Damage{});
}

void Display::RenderIndexed(std::vector<uint8_t>& out, int64_t now_us,
                            const Damage& changes) const {
  Draw(out, CursorShows(now_us), changes);
}

void Display::Draw(std::vector<uint8_t>& out, bool cursor_lit, const Damage& changes) const {
  const ModeInfo& m = info();
  const size_t size = static_cast<size_t>(m.width) * m.height;
  // A buffer of the wrong size cannot hold the earlier picture, so the marks are ignored and all
  // of it is redrawn.
  const bool all = changes.all || out.size() != size;
  if (all && m.graphics) {
    out.assign(pixels_.begin(), pixels_.end());
    return;
  }
  out.resize(size);
  for (int row = 1; row <= m.rows; ++row) {
    if (!all && !changes.RowChanged(row)) continue;
    if (m.graphics && BandIsCheaper(changes, row)) {
      const size_t band = static_cast<size_t>(cell_height()) * m.width;
      std::memcpy(out.data() + (row - 1) * band, pixels_.data() + (row - 1) * band, band);
      continue;
    }
    for (int column = 1; column <= m.columns; ++column) {
      if (!all && !changes.Changed(row, column)) continue;
      if (m.graphics) {
        CopyCell(out.data(), row, column);
      } else {
        RenderCell(out.data(), row, column, cursor_lit);
      }
    }
  }
}

void Display::ToRgba(bool cursor_lit, std::vector<uint8_t>& out) const {
  // Kept per thread so that the allocation is reused between frames without concurrent callers
  // sharing it.
  thread_local std::vector<uint8_t> indices;
  Draw(indices, cursor_lit, Damage{});
  const std::span<const uint32_t> colours = palette();
  out.resize(indices.size() * 4);
  for (size_t i = 0; i < indices.size(); ++i) {
    // The palette has 2 or 16 entries, and the remainder keeps the lookup inside it. Brown,
    // 0xAA5500, comes out as the bytes AA 55 00 FF.
    const uint32_t rgb = colours[indices[i] % colours.size()];
    out[i * 4] = static_cast<uint8_t>(rgb >> 16);
    out[i * 4 + 1] = static_cast<uint8_t>(rgb >> 8);
    out[i * 4 + 2] = static_cast<uint8_t>(rgb);
    out[i * 4 + 3] = 0xFF;
  }
}

void Display::RenderRgba(std::vector<uint8_t>& out, int64_t now_us) const {
  ToRgba(CursorShows(now_us), out);
}

void Display::RenderRgba(std::vector<uint8_t>& out) const { ToRgba(false, out); }

}  // namespace osb
