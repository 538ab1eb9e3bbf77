#include "host/terminal/screen_encoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/run/ansi_colour.h"
#include "platform/cp437.h"

namespace osb {

namespace {

// CP437's middle dot: the stars where there is no braille.
constexpr uint8_t kCp437Star = 0xFA;

// The xterm colour (16-255) nearest to 0xRRGGBB.
int Nearest256(uint32_t rgb) {
  constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  int best = 16;
  int best_distance = INT_MAX;
  auto consider = [&](int index, int cr, int cg, int cb) {
    const int d = (r - cr) * (r - cr) + (g - cg) * (g - cg) + (b - cb) * (b - cb);
    // Strictly less, so a tie keeps the earlier index: the cube wins over the grey ramp.
    if (d < best_distance) {
      best_distance = d;
      best = index;
    }
  };
  // The index is read as three base-6 digits, red first. 0xAA5500 (170, 85, 0) is nearest to the
  // levels 175, 95 and 0, digits 3, 1 and 0, so it gives 16 + 108 + 6 = 130.
  for (int i = 0; i < 216; ++i)
    consider(16 + i, kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]);
  for (int i = 0; i < 24; ++i) consider(232 + i, 8 + 10 * i, 8 + 10 * i, 8 + 10 * i);
  return best;
}

// A number's decimal digits, appended without a temporary string: every frame moves the
// cursor and sets colours.
void AppendNumber(unsigned value, std::string& out) {
  // A 32-bit unsigned has at most 10 digits, so to_chars cannot run out of room; it writes no
  // terminator, hence the append up to its end pointer.
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Rows of cells are compared as bytes: a frame looks at every row of the grid.
static_assert(std::has_unique_object_representations_v<CellLook>);
bool SameRow(const CellGrid& a, const CellGrid& b, int row) {
  // Rows count from 1 and lie one after another: row 3 of 80 columns starts at cell 160. Both
  // grids must have the same size, which Frame checks before it compares.
  const size_t first = static_cast<size_t>(row - 1) * a.columns;
  return std::memcmp(&a.cells[first], &b.cells[first], a.columns * sizeof(CellLook)) == 0;
}

// A space shows only background, so Put need not send its colour. Code 0 does not count as blank,
// though Glyph draws it as a space too.
bool IsBlank(const CellLook& look) { return look.dots == 0 && look.code == ' '; }

// `text` in lines of at most `width` characters, broken between words; only a word longer than
// a whole line is cut.
std::vector<std::string> WrapWords(std::string_view text, int width) {
  // At least 1, since a width of 0 would keep the loop that cuts long words from ever ending.
  const size_t w = static_cast<size_t>(std::max(width, 1));
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const size_t end = std::min(text.find(' ', i), text.size());
    std::string_view word = text.substr(i, end - i);
    i = end;
    if (!line.empty() && line.size() + 1 + word.size() <= w) {
      line += ' ';
      line += word;
      continue;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    // A remainder of exactly w characters stays in the word and becomes the current line: at width
    // 4, "terminal" pushes "term" and leaves "inal".
    for (; word.size() > w; word.remove_prefix(w)) lines.emplace_back(word.substr(0, w));
    line = std::string(word);
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

ScreenEncoder::ScreenEncoder(Charset charset, ColourDepth colours, bool braille, Escapes escapes)
    : charset_(charset),
      escapes_(charset == Charset::kCp437 ? Escapes::kAnsiSys : escapes),
      // ANSI.SYS's colours are 16 (8 and bold), or none for a terminal without colours.
      colours_(escapes_ == Escapes::kAnsiSys && colours > ColourDepth::k16 ? ColourDepth::k16
                                                                           : colours),
      braille_(braille) {}

std::string ScreenEncoder::Background() const {
  switch (colours_) {
    case ColourDepth::kTrueColour:
      return "\x1b[48;2;0;0;0m";
    case ColourDepth::k256:
      return "\x1b[48;5;16m";
    case ColourDepth::kNone:
      return "";
    case ColourDepth::k8:
    case ColourDepth::k16:
      break;
  }
  return "\x1b[40m";
}

std::string ScreenEncoder::Enter() const {
  std::string out;
  // The alternate screen, no cursor, and the keyboard protocol that sends Esc as a sequence of
  // its own (CSI 27 u), pushed on the alternate screen's stack; terminals without it ignore it.
  if (escapes_ == Escapes::kToday) out += "\x1b[?1049h\x1b[?25l\x1b[>1u";
  // SGR 0 would undo the background, so it goes first; the erase goes after both because terminals
  // commonly fill with the current background. The model is not touched here, so entering again
  // later needs Invalidate() too.
  out += "\x1b[0m" + Background() + "\x1b[2J\x1b[H";
  return out;
}

std::string ScreenEncoder::Leave() const {
  if (escapes_ == Escapes::kAnsiSys) return "\x1b[0m\x1b[2J\x1b[H";
  // The keyboard mode is popped before the main screen returns, because it was pushed on the
  // alternate screen's own stack.
  return "\x1b[<u\x1b[0m\x1b[?25h\x1b[?1049l";
}

void ScreenEncoder::SetColour(int colour, std::string& out) {
  if (colour == colour_) return;
  colour_ = colour;
  const uint32_t rgb = kPalette[colour & 15];
  switch (colours_) {
    case ColourDepth::kTrueColour:
      out += "\x1b[38;2;";
      AppendNumber(rgb >> 16, out);
      out += ';';
      AppendNumber((rgb >> 8) & 0xFF, out);
      out += ';';
      AppendNumber(rgb & 0xFF, out);
      out += 'm';
      return;
    case ColourDepth::k256:
      out += "\x1b[38;5;";
      AppendNumber(Nearest256(rgb), out);
      out += 'm';
      return;
    case ColourDepth::kNone:
      return;
    case ColourDepth::k8:
    case ColourDepth::k16:
      break;
  }
  AppendAnsiColour(colour, escapes_ == Escapes::kAnsiSys || colours_ == ColourDepth::k8, out);
}

void ScreenEncoder::MoveTo(int row, int column, std::string& out) {
  if (row == cursor_row_ && column == cursor_column_) return;
  out += "\x1b[";
  AppendNumber(placed_.top + row - 1, out);
  out += ';';
  AppendNumber(placed_.left + column - 1, out);
  out += 'H';
  cursor_row_ = row;
  cursor_column_ = column;
}

void ScreenEncoder::Glyph(const CellLook& look, std::string& out) const {
  if (charset_ == Charset::kCp437) {
    uint8_t byte = look.dots ? kCp437Star : look.code;
    if (byte < 0x20) byte = ' ';  // ANSI terminals act on control codes instead of showing them
    out += static_cast<char>(byte);
  } else if (charset_ == Charset::kAscii) {
    out += look.dots ? '.' : Cp437ToAscii(look.code);
  } else if (look.dots) {
    AppendUtf8(braille_ ? BrailleCodePoint(look.dots) : Cp437ToUnicode(kCp437Star), out);
  } else {
    AppendUtf8(look.code == 0 ? U' ' : Cp437ToUnicode(look.code), out);
  }
}

void ScreenEncoder::Put(const CellLook& look, std::string& out) {
  if (!IsBlank(look)) SetColour(look.colour, out);
  Glyph(look, out);
  // At the terminal's last column the cursor waits to wrap: its place is then unknown.
  if (placed_.left + cursor_column_ - 1 >= placed_.terminal.columns) {
    cursor_row_ = 0;
    cursor_column_ = 0;
  } else {
    ++cursor_column_;
  }
}

void ScreenEncoder::Request(std::string& out) {
  const int term_rows = placed_.terminal.rows, term_columns = placed_.terminal.columns;
  const std::string least = std::to_string(placed_.columns) + "x" + std::to_string(placed_.rows);
  const std::string now = std::to_string(term_columns) + "x" + std::to_string(term_rows);
  // A size given on the command line does not change with the terminal's: name the option.
  const std::string text =
      placed_.given ? "Please give --size " + least + " or larger (it is " + now + ")"
                    : "Please make the terminal at least " + least + " (it is " + now + ")";
  std::vector<std::string> lines = WrapWords(text, term_columns);
  if (static_cast<int>(lines.size()) > term_rows) lines.resize(std::max(term_rows, 1));
  out += "\x1b[0m" + Background() + "\x1b[2J";
  if (colours_ != ColourDepth::kNone) out += "\x1b[37m";
  int row = std::max(1, (term_rows - static_cast<int>(lines.size())) / 2 + 1);
  for (const std::string& line : lines) {
    const int column = std::max(1, (term_columns - static_cast<int>(line.size())) / 2 + 1);
    out += "\x1b[" + std::to_string(row++) + ';' + std::to_string(column) + 'H' + line;
  }
  colour_ = -1;
  cursor_row_ = 0;
  cursor_column_ = 0;
}

void ScreenEncoder::Redraw(const CellGrid& grid, std::string& out) {
  colour_ = -1;
  out += "\x1b[0m" + Background() + "\x1b[2J";
  cursor_row_ = 0;
  cursor_column_ = 0;
  for (int row = 1; row <= grid.rows; ++row) {
    // The cursor does not reach the next grid row by itself: a wider terminal leaves it just past
    // the grid's edge.
    MoveTo(row, 1, out);
    for (int column = 1; column <= grid.columns; ++column) Put(grid.at(row, column), out);
  }
  shown_ = grid;
  valid_ = true;
}

void ScreenEncoder::Frame(const CellGrid& grid, const Placement& at, std::string& out) {
  const bool same_place = valid_ && placed_ == at;
  if (!at.fits()) {
    if (requesting_ && same_place && shown_.rows == grid.rows && shown_.columns == grid.columns) {
      return;
    }
    placed_ = at;
    Request(out);
    requesting_ = true;
    shown_.Reset(grid.rows, grid.columns);
    valid_ = true;
    return;
  }
  const bool redraw =
      requesting_ || !same_place || shown_.rows != grid.rows || shown_.columns != grid.columns;
  if (!redraw) {
    int row = 1;
    while (row <= grid.rows && SameRow(grid, shown_, row)) ++row;
    if (row > grid.rows) return;
  }
  if (escapes_ == Escapes::kToday) out += "\x1b[?2026h";
  if (redraw) {
    requesting_ = false;
    placed_ = at;
    Redraw(grid, out);
  } else {
    // A short run of unchanged cells is cheaper rewritten than jumped over.
    constexpr int kLongestRewrite = 4;
    for (int row = 1; row <= grid.rows; ++row) {
      if (SameRow(grid, shown_, row)) continue;
      for (int column = 1; column <= grid.columns; ++column) {
        const CellLook& look = grid.at(row, column);
        if (look == shown_.at(row, column)) continue;
        if (row == cursor_row_ && column > cursor_column_ &&
            column - cursor_column_ <= kLongestRewrite) {
          while (cursor_column_ < column) Put(grid.at(row, cursor_column_), out);
        }
        MoveTo(row, column, out);
        Put(look, out);
        shown_.at(row, column) = look;
      }
    }
  }
  if (escapes_ == Escapes::kToday) out += "\x1b[?2026l";
}

}  // namespace osb
