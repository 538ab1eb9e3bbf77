// The picture as the display's own pixels, for a terminal that draws images (kitty_image.h,
// sixel_image.h): at 4:3, as large as the terminal's cells allow, scaled as the window scales
// (picture_scale.h) and centred on black.
//
// Only what changed is sent, a strip per changed row of the display's text: the show thread
// copies the display's pixels at each retrace that changed them (picture_tracker.h) and marks
// the text rows they lie in, in kTiles tiles across; the terminal's thread draws those. In kitty
// a strip is its changed tiles, each an image of its own placed at its pixel inside a cell and
// replaced under a second number, so the old one goes only once the new one is there: the
// static text beside a moving star is not sent again. A sixel image covers a run of changed
// tiles in a strip widened to whole cells (sixel draws from a cell's top left), in the palette's
// 16 colours with each terminal pixel the screen pixel it lies on (a VT340 has 16 colour
// registers: no blends), and keeps off the terminal's last row so that no image scrolls it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/run/picture_scale.h"
#include "host/terminal/pixel_probe.h"
#include "host/terminal/terminal_picture.h"
#include "platform/picture_tracker.h"

namespace osb {

class PixelPicture final : public TerminalPicture {
 public:
  // `fd`, when a terminal, is asked its cell size again at each redraw (a resize may change
  // the font); -1 keeps `cell`.
  PixelPicture(PixelProtocol protocol, CellPixels cell, int fd = -1)
      : protocol_(protocol), cell_(cell), fd_(fd) {}

  void Attach(Machine& machine, std::function<void()> ready) override;
  bool Take() override;
  bool has_picture() const override { return taken_any_; }
  std::string Enter() const override;
  std::string Leave() const override;
  void Frame(const TerminalLayout& layout, std::string& out) override;
  void Invalidate() override;

  // The picture's place in the terminal's pixels at the last frame.
  ScaledRect placed() const { return rect_; }

 private:
  // A picture of palette indices and the text rows it changed in since the last frame.
  struct Shot {
    ScreenMode mode = ScreenMode::kText80x25;
    int width = 0, height = 0, rows = 0;
    std::vector<uint8_t> indices;
    std::vector<bool> dirty;  // per text row, kTiles tiles
    bool all = true;
  };

  void Update(const Machine& machine);  // show thread
  // `tiles`: per text row, kTiles flags, the tiles to draw.
  void DrawKitty(const std::vector<bool>& tiles, bool all, std::string& out);
  void DrawSixel(const std::vector<bool>& tiles, bool all, std::string& out);
  // Sixel: cells [row0, row1) x [column0, column1), 0-based, drawn as one image.
  void DrawSixelCells(int row0, int row1, int column0, int column1, std::string& out);

  // The tiles across a strip.
  static constexpr int kTiles = 8;

  const PixelProtocol protocol_;
  CellPixels cell_;
  const int fd_;
  std::function<void()> ready_;

  PictureCopy copy_;              // show thread only
  std::vector<PixelRect> rects_;  // show thread only
  std::mutex mutex_;
  Shot latest_;  // guarded by mutex_
  bool fresh_ = false;

  Shot taken_;
  bool taken_any_ = false;
  bool invalid_ = true;
  ScaledRect rect_;  // in the terminal's pixels
  TerminalSize cells_;
  ScaleAxis x_, y_;
  std::vector<int> band_start_;   // per text row, and one past the last: its first scaled row
  std::vector<int> tile_start_;   // per tile, and one past the last: its first scaled column
  std::vector<uint32_t> scaled_;  // the picture scaled, rect_.w x rect_.h
  std::vector<uint8_t> parity_;   // kitty: which of each tile's two numbers is shown
  std::vector<uint8_t> strip_;    // sixel: one strip's indices
};

}  // namespace osb
