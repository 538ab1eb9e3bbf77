/*
 * Carries the display's pixels from the show thread to the terminal's and turns what changed into
 * kitty or sixel bytes. Update merges each change into latest_ under mutex_, Take moves the result
 * to taken_, and Frame draws from taken_ without the lock. Changes pile up in both shots until
 * they are drawn, so a skipped Take or Frame loses none. Frame maps text rows and tiles to scaled
 * pixels through band_start_ and tile_start_, chooses the tiles to send and hands them to
 * DrawKitty or DrawSixel. Nothing is drawn before the first successful Take.
 */
#include "host/terminal/pixel_picture.h"

#include <algorithm>
#include <utility>

#include "host/terminal/kitty_image.h"
#include "host/terminal/sixel_image.h"

namespace osb {

namespace {

// The cells of a terminal whose size no one knows (plain pipes): the PC's own screen.
constexpr TerminalSize kUnknownSize{25, 80};

// Rows and columns count from 1 here, while the sixel code counts its cells from 0.
void MoveTo(int row, int column, std::string& out) {
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

// The retrace hook keeps this object's address and a reference to the machine, so both must
// outlive its last call.
void PixelPicture::Attach(Machine& machine, std::function<void()> ready) {
  ready_ = std::move(ready);
  machine.OnRetrace([this, &machine] { Update(machine); });
}

void PixelPicture::Update(const Machine& machine) {
  const Display& display = machine.display();
  rects_.clear();
  const PictureChange change = copy_.Take(display, machine.Now(), &rects_);
  if (change == PictureChange::kNone || (change == PictureChange::kSome && rects_.empty())) {
    return;
  }
  const int rows = display.info().rows;
  {
    std::lock_guard lock(mutex_);
    // Marks made for another mode or size belong to another grid, so a change of shape forces a
    // full redraw. The flag is only ever set here and stays until Take clears it, however many
    // updates come between.
    if (change == PictureChange::kAll || latest_.mode != copy_.mode() ||
        latest_.width != copy_.width() || latest_.height != copy_.height() ||
        latest_.rows != rows) {
      latest_.all = true;
    }
    latest_.mode = copy_.mode();
    latest_.width = copy_.width();
    latest_.height = copy_.height();
    latest_.rows = rows;
    latest_.indices = copy_.indices();
    // Resizing, not clearing, keeps the marks of earlier updates that Take has not collected yet.
    latest_.dirty.resize(static_cast<size_t>(rows) * kTiles, false);
    if (!latest_.all) {
      for (const PixelRect& r : rects_) {
        if (r.empty()) continue;
        // A rectangle's far edges are exclusive, hence the - 1 on them. With 25 rows in 400 lines,
        // y0 = 30 and y1 = 49 mark rows 30 * 25 / 400 = 1 to 48 * 25 / 400 = 3.
        const int first = r.y0 * rows / latest_.height;
        const int last = std::min(rows - 1, (r.y1 - 1) * rows / latest_.height);
        const int left = r.x0 * kTiles / latest_.width;
        const int right = std::min(kTiles - 1, (r.x1 - 1) * kTiles / latest_.width);
        for (int row = first; row <= last; ++row) {
          for (int tile = left; tile <= right; ++tile) latest_.dirty[row * kTiles + tile] = true;
        }
      }
    }
    fresh_ = true;
  }
  // Called after the lock is released, so the callback may itself call Take without deadlock.
  if (ready_) ready_();
}

bool PixelPicture::Take() {
  std::lock_guard lock(mutex_);
  if (!fresh_) return false;
  fresh_ = false;
  // Must be compared before the fields below are copied, or a change of shape would go unseen.
  const bool same = taken_.mode == latest_.mode && taken_.width == latest_.width &&
                    taken_.height == latest_.height && taken_.rows == latest_.rows;
  // An earlier take that no Frame has drawn may still ask for everything, so its flag is kept; the
  // tile marks below are added together for the same reason.
  taken_.all = taken_.all || latest_.all || !same;
  taken_.mode = latest_.mode;
  taken_.width = latest_.width;
  taken_.height = latest_.height;
  taken_.rows = latest_.rows;
  std::swap(taken_.indices, latest_.indices);  // the next Update writes latest_'s whole again
  taken_.dirty.resize(static_cast<size_t>(taken_.rows) * kTiles, false);
  for (size_t i = 0; i < taken_.dirty.size(); ++i) {
    if (latest_.dirty[i]) taken_.dirty[i] = true;
  }
  latest_.dirty.assign(latest_.dirty.size(), false);
  latest_.all = false;
  taken_any_ = true;
  return true;
}

std::string PixelPicture::Enter() const {
  // The alternate screen, no cursor, black behind the picture, and the keyboard protocol that
  // sends Esc as a sequence of its own, as the cells do.
  return "\x1b[?1049h\x1b[?25l\x1b[>1u\x1b[0;40m\x1b[2J\x1b[H";
}

// The keyboard mode is popped before the alternate screen is left, because each screen keeps its
// own stack of modes.
std::string PixelPicture::Leave() const {
  std::string out;
  if (protocol_ == PixelProtocol::kKitty) AppendKittyDeleteAll(out);
  out += "\x1b[0m\x1b[2J\x1b[H\x1b[<u\x1b[?25h\x1b[?1049l";
  return out;
}

// The next Frame draws everything. If the device reports no cell size, the last known one stays in
// use.
void PixelPicture::Invalidate() {
  invalid_ = true;
  if (fd_ >= 0) {
    if (const CellPixels cell = QueryCellPixels(fd_); cell.known()) cell_ = cell;
  }
}

void PixelPicture::Frame(const TerminalLayout& layout, std::string& out) {
  // Returning here or just below leaves the marks in taken_ alone, so they are still there for the
  // next frame.
  if (!taken_any_ || taken_.width <= 0 || taken_.height <= 0 || !cell_.known()) return;
  const TerminalSize cells = layout.size().value_or(kUnknownSize);
  // Sixel keeps off the last row: an image that reaches it scrolls the screen.
  const int usable_rows = protocol_ == PixelProtocol::kSixel ? cells.rows - 1 : cells.rows;
  // For 80x24 cells of 10x20 pixels, sixel has 800 x 460 to fit the picture in, 23 rows of 20.
  const ScaledRect rect = FourThreeRect(cells.columns * cell_.width, usable_rows * cell_.height);
  if (rect.w <= 0 || rect.h <= 0) return;
  // Compares with the last frame's placement, so it must come before rect_, cells_ and the axes
  // are overwritten. On the first frame band_start_ is empty, which also counts as moved.
  const bool moved = rect != rect_ || cells != cells_ || x_.source != taken_.width ||
                     y_.source != taken_.height ||
                     static_cast<int>(band_start_.size()) != taken_.rows + 1;
  const bool all = invalid_ || moved || taken_.all;
  rect_ = rect;
  cells_ = cells;
  x_.Build(taken_.width, rect.w);
  y_.Build(taken_.height, rect.h);
  if (moved) {
    // Walking upwards leaves in each entry the first scaled row that falls in that text row. A
    // text row that no scaled row reaches then takes the next one's start and becomes an empty
    // band: if two scaled rows fall in text rows 0 and 2 of three, the starts go from 0, 2, 1, 2
    // to 0, 1, 1, 2.
    band_start_.assign(taken_.rows + 1, rect.h);
    const int cell_height = taken_.height / taken_.rows;
    for (int o = rect.h - 1; o >= 0; --o) band_start_[y_.from[o] / cell_height] = o;
    band_start_[0] = 0;
    for (int row = taken_.rows - 1; row > 0; --row) {
      band_start_[row] = std::min(band_start_[row], band_start_[row + 1]);
    }
    tile_start_.assign(kTiles + 1, rect.w);
    // The same division as in Update, so the marks and these starts agree on where a tile begins.
    for (int o = rect.w - 1; o >= 0; --o) tile_start_[x_.from[o] * kTiles / taken_.width] = o;
    tile_start_[0] = 0;
    for (int tile = kTiles - 1; tile > 0; --tile) {
      tile_start_[tile] = std::min(tile_start_[tile], tile_start_[tile + 1]);
    }
  }

  std::vector<bool> tiles(static_cast<size_t>(taken_.rows) * kTiles, all);
  if (!all) {
    for (int row = 0; row < taken_.rows; ++row) {
      for (int tile = 0; tile < kTiles; ++tile) {
        if (!taken_.dirty[row * kTiles + tile]) continue;
        tiles[row * kTiles + tile] = true;
        // The tiles above and to the left blend into this one at their last scaled pixels.
        const int above = band_start_[row] - 1;
        const int left = tile_start_[tile] - 1;
        // A zero weight means that the neighbour's last scaled pixel takes nothing from this tile,
        // so the neighbour need not be sent again.
        const bool up = row > 0 && above >= 0 && y_.weight[above] != 0;
        const bool back = tile > 0 && left >= 0 && x_.weight[left] != 0;
        if (up) tiles[(row - 1) * kTiles + tile] = true;
        if (back) tiles[row * kTiles + tile - 1] = true;
        // The corner pixel blends in both directions, so the diagonal tile changes too.
        if (up && back) tiles[(row - 1) * kTiles + tile - 1] = true;
      }
    }
  }
  taken_.dirty.assign(taken_.dirty.size(), false);
  taken_.all = false;
  invalid_ = false;

  // The scaled picture, brought up to date where the strips are drawn.
  scaled_.resize(static_cast<size_t>(rect.w) * rect.h);
  const std::span<const uint32_t> palette = PaletteFor(taken_.mode);
  uint32_t colours[16];
  // A shorter palette repeats to fill the 16 entries: with 4 colours, index 5 takes colour 1.
  for (size_t i = 0; i < 16; ++i) colours[i] = palette[i % palette.size()];
  const ScaledSource source{.indices = taken_.indices.data(),
                            .width = taken_.width,
                            .height = taken_.height,
                            .palette = colours,
                            .x = &x_,
                            .y = &y_};
  if (all) out += "\x1b[0;40m\x1b[2J";
  if (protocol_ == PixelProtocol::kKitty) {
    // Tiles left out keep their pixels in scaled_ from earlier frames. That holds because a move
    // or a change of size sets `all`, which paints every tile anew.
    for (int row = 0; row < taken_.rows; ++row) {
      for (int tile = 0; tile < kTiles; ++tile) {
        if (!tiles[row * kTiles + tile]) continue;
        PaintScaled(source, scaled_.data(), rect.w, tile_start_[tile], tile_start_[tile + 1],
                    band_start_[row], band_start_[row + 1]);
      }
    }
    DrawKitty(tiles, all, out);
  } else {
    DrawSixel(tiles, all, out);
  }
}

// Tile i owns the numbers 1 + 2i and 2 + 2i, and parity_ tells which is on screen. Tile 3 is first
// shown as 8, then as 7, then as 8 again.
void PixelPicture::DrawKitty(const std::vector<bool>& tiles, bool all, std::string& out) {
  if (all) {
    AppendKittyDeleteAll(out);
    parity_.assign(tiles.size(), 0);
  }
  for (size_t i = 0; i < tiles.size(); ++i) {
    const size_t row = i / kTiles, tile = i % kTiles;
    const int y0 = band_start_[row], y1 = band_start_[row + 1];
    const int x0 = tile_start_[tile], x1 = tile_start_[tile + 1];
    // Skipped before the parity flips, so parity_ still names the image that is on screen.
    if (!tiles[i] || y1 <= y0 || x1 <= x0) continue;
    const uint32_t old_id = static_cast<uint32_t>(1 + 2 * i + parity_[i]);
    parity_[i] ^= 1;
    const uint32_t id = static_cast<uint32_t>(1 + 2 * i + parity_[i]);
    const int top = rect_.y + y0;
    const int left = rect_.x + x0;
    // With cells of 10x20, the pixel at left 613, top 45 goes to column 62, row 3, at offset 3, 5
    // inside that cell.
    const KittyPlace at{.id = id,
                        .row = top / cell_.height + 1,
                        .column = left / cell_.width + 1,
                        .x = left % cell_.width,
                        .y = top % cell_.height};
    AppendKittyImage(scaled_.data() + static_cast<size_t>(y0) * rect_.w + x0, rect_.w, x1 - x0,
                     y1 - y0, at, out);
    if (!all) AppendKittyDelete(old_id, out);
  }
}

void PixelPicture::DrawSixel(const std::vector<bool>& tiles, bool all, std::string& out) {
  const int column0 = rect_.x / cell_.width;
  // Rounded up so that a partly covered last cell is drawn: x = 94 and w = 613 with cells 10 wide
  // give columns 9 to 71, the end exclusive.
  const int column1 = std::min(cells_.columns, (rect_.x + rect_.w + cell_.width - 1) / cell_.width);
  auto cell_of = [this](int x) { return (rect_.x + x) / cell_.width; };
  auto row_of = [this](int y) { return (rect_.y + y) / cell_.height; };
  if (!all) {
    // Each changed run of tiles in a strip, widened to the cells it reaches; where two strips
    // share a row of cells, both draw it, alike.
    for (size_t row = 0; row + 1 < band_start_.size(); ++row) {
      const int y0 = band_start_[row], y1 = band_start_[row + 1];
      if (y1 <= y0) continue;
      for (int tile = 0; tile < kTiles;) {
        if (!tiles[row * kTiles + tile]) {
          ++tile;
          continue;
        }
        int end = tile;
        while (end < kTiles && tiles[row * kTiles + end]) ++end;
        const int x0 = tile_start_[tile], x1 = tile_start_[end];
        if (x1 > x0) {
          // The ends come from the last pixel inside, plus one cell; taking x1 itself would add a
          // needless cell whenever the run stops on a cell's edge.
          DrawSixelCells(row_of(y0), row_of(y1 - 1) + 1, cell_of(x0),
                         std::min(column1, cell_of(x1 - 1) + 1), out);
        }
        tile = end;
      }
    }
    return;
  }
  // Everything: the rows of cells the picture reaches, drawn in one run, across.
  DrawSixelCells(row_of(0), row_of(rect_.h - 1) + 1, column0, column1, out);
}

// Fills whole cells from the current picture, not just the changed tiles, so unchanged pixels that
// share a cell with changed ones are redrawn as they were. Pixels outside the picture stay at
// index 0.
void PixelPicture::DrawSixelCells(int row0, int row1, int column0, int column1, std::string& out) {
  const int px0 = column0 * cell_.width;
  const int py0 = row0 * cell_.height;
  const int width = (column1 - column0) * cell_.width;
  const int height = (row1 - row0) * cell_.height;
  if (width <= 0 || height <= 0) return;
  strip_.assign(static_cast<size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    // Negative in the margin above the picture: with rect_.y = 7, the first 7 lines of cell row 0
    // are skipped.
    const int sy = py0 + y - rect_.y;
    if (sy < 0 || sy >= rect_.h) continue;
    const uint8_t* source = &taken_.indices[static_cast<size_t>(y_.from[sy]) * taken_.width];
    uint8_t* line = &strip_[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      const int sx = px0 + x - rect_.x;
      // Takes the one source pixel under each terminal pixel and ignores the axes' weights; the
      // mask keeps the index within 16 colours.
      if (sx >= 0 && sx < rect_.w) line[x] = source[x_.from[sx]] & 15;
    }
  }
  MoveTo(row0 + 1, column0 + 1, out);
  AppendSixelImage(strip_, width, height, PaletteFor(taken_.mode), out);
}

}  // namespace osb
