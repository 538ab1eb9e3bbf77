#include "platform/display.h"

#include <algorithm>

namespace osb {

namespace {

constexpr std::array<ModeInfo, 4> kModes = {{
    {0x03, 25, 80, GlyphSet::kVga9x16, 720, 400, 16, 7, 70, false, false},
    {0x10, 25, 80, GlyphSet::kEga8x14, 640, 350, 16, 15, 70, true, false},
    {0x11, 30, 80, GlyphSet::kVga8x16, 640, 480, 2, 1, 60, true, true},
    {0x12, 30, 80, GlyphSet::kVga8x16, 640, 480, 16, 15, 60, true, true},
}};

void PutRgb(uint8_t* p, uint32_t rgb) {
  p[0] = static_cast<uint8_t>(rgb >> 16);
  p[1] = static_cast<uint8_t>(rgb >> 8);
  p[2] = static_cast<uint8_t>(rgb);
  p[3] = 0xFF;
}

}  // namespace

const ModeInfo& InfoFor(ScreenMode mode) { return kModes[static_cast<size_t>(mode)]; }

Display::Display() { SetMode(ScreenMode::kText80x25); }

void Display::SetMode(ScreenMode mode) {
  mode_ = mode;
  colour_ = info().colour_after_switch;
  Clear();
}

void Display::Clear() {
  ++generation_;
  const ModeInfo& m = info();
  cells_.assign(static_cast<size_t>(m.rows) * m.columns, Cell{});
  cell_dirty_.assign(cells_.size(), 0);
  pixels_.assign(m.graphics ? static_cast<size_t>(m.width) * m.height : 0, 0);
  cursor_row_ = 1;
  cursor_column_ = 1;
}

void Display::SetCursor(int row, int column) {
  ++generation_;
  cursor_row_ = std::clamp(row, 1, info().rows);
  cursor_column_ = std::clamp(column, 1, info().columns);
}

int Display::PixelColour(int colour) const {
  if (info().colours == 2) return colour != 0 ? 1 : 0;
  return colour & 0x0F;
}

void Display::DrawCell(int row, int column, uint8_t code, int colour) {
  const ModeInfo& m = info();
  const size_t at = static_cast<size_t>(row - 1) * m.columns + (column - 1);
  const Cell drawn{code, static_cast<uint8_t>(colour)};
  if (cells_[at] == drawn && !cell_dirty_[at]) return;  // it already shows exactly this
  cells_[at] = drawn;
  cell_dirty_[at] = 0;
  if (!m.graphics) return;
  const int w = GlyphWidth(m.glyphs);
  const int h = GlyphHeight(m.glyphs);
  const auto fg = static_cast<uint8_t>(PixelColour(colour));
  for (int y = 0; y < h; ++y) {
    const uint16_t bits = GlyphRow(m.glyphs, code, y);
    uint8_t* line = &pixels_[static_cast<size_t>((row - 1) * h + y) * m.width + (column - 1) * w];
    for (int x = 0; x < w; ++x) line[x] = (bits >> (w - 1 - x)) & 1 ? fg : 0;
  }
}

void Display::ScrollUp() {
  const ModeInfo& m = info();
  std::move(cells_.begin() + m.columns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - m.columns, cells_.end(), Cell{});
  std::fill(cell_dirty_.begin(), cell_dirty_.end(), 1);
  if (!m.graphics) return;
  const size_t band = static_cast<size_t>(GlyphHeight(m.glyphs)) * m.width;
  std::move(pixels_.begin() + static_cast<std::ptrdiff_t>(band), pixels_.end(), pixels_.begin());
  std::fill(pixels_.end() - static_cast<std::ptrdiff_t>(band), pixels_.end(), 0);
}

void Display::PrintLine(std::string_view cp437) {
  ++generation_;
  const ModeInfo& m = info();
  for (char c : cp437) {
    if (cursor_column_ > m.columns) {
      cursor_column_ = 1;
      if (++cursor_row_ > m.rows) {
        ScrollUp();
        cursor_row_ = m.rows;
      }
    }
    DrawCell(cursor_row_, cursor_column_++, static_cast<uint8_t>(c), colour_);
  }
  cursor_column_ = 1;
  if (++cursor_row_ > m.rows) {
    ScrollUp();
    cursor_row_ = m.rows;
  }
}

void Display::PlotPixel(int x, int y, int colour) {
  const ModeInfo& m = info();
  if (!m.graphics || x < 0 || y < 0 || x >= m.width || y >= m.height) return;
  pixels_[static_cast<size_t>(y) * m.width + x] = static_cast<uint8_t>(PixelColour(colour));
  ++generation_;
  const int w = GlyphWidth(m.glyphs), h = GlyphHeight(m.glyphs);
  cell_dirty_[static_cast<size_t>(y / h) * m.columns + x / w] = 1;
}

Cell Display::cell(int row, int column) const {
  const ModeInfo& m = info();
  if (row < 1 || row > m.rows || column < 1 || column > m.columns) return Cell{};
  return cells_[static_cast<size_t>(row - 1) * m.columns + (column - 1)];
}

std::string Display::RowText(int row) const {
  std::string text;
  for (int c = 1; c <= info().columns; ++c) text += static_cast<char>(cell(row, c).code);
  return text;
}

void Display::RenderRgba(std::vector<uint8_t>& out) const {
  const ModeInfo& m = info();
  out.resize(static_cast<size_t>(m.width) * m.height * 4);
  if (m.graphics) {
    const bool mono = m.colours == 2;
    for (size_t i = 0; i < pixels_.size(); ++i) {
      PutRgb(&out[i * 4], mono ? (pixels_[i] ? 0xFFFFFF : 0x000000) : kPalette[pixels_[i] & 15]);
    }
    return;
  }
  const int w = GlyphWidth(m.glyphs);
  const int h = GlyphHeight(m.glyphs);
  for (int row = 1; row <= m.rows; ++row) {
    for (int column = 1; column <= m.columns; ++column) {
      const Cell c = cell(row, column);
      const uint32_t fg = kPalette[c.colour & 15];
      for (int y = 0; y < h; ++y) {
        const uint16_t bits = GlyphRow(m.glyphs, c.code, y);
        uint8_t* p =
            &out[(static_cast<size_t>((row - 1) * h + y) * m.width + (column - 1) * w) * 4];
        for (int x = 0; x < w; ++x) PutRgb(p + x * 4, (bits >> (w - 1 - x)) & 1 ? fg : 0x000000);
      }
    }
  }
}

bool Display::CursorLit(int64_t now_us) {
  const int64_t retraces = now_us * InfoFor(ScreenMode::kText80x25).retrace_hz / 1'000'000;
  return (retraces / 8) % 2 == 0;
}

void Display::RenderRgba(std::vector<uint8_t>& out, int64_t now_us) const {
  RenderRgba(out);
  const ModeInfo& m = info();
  if (m.graphics || !CursorLit(now_us)) return;
  const int w = GlyphWidth(m.glyphs);
  const int h = GlyphHeight(m.glyphs);
  const uint32_t fg = kPalette[cell(cursor_row_, cursor_column_).colour & 15];
  for (int y = h - 3; y <= h - 2; ++y) {
    uint8_t* p =
        &out[(static_cast<size_t>((cursor_row_ - 1) * h + y) * m.width + (cursor_column_ - 1) * w) *
             4];
    for (int x = 0; x < w; ++x) PutRgb(p + x * 4, fg);
  }
}

}  // namespace osb
