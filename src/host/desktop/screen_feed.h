// The emulated screen, handed from the show thread to the window's thread at the display's
// refresh.
//
// ScreenFeed watches the machine on the show thread: it notes every service that draws, and at
// the start of each vertical retrace, if something was drawn since the last one (or the text
// cursor blinked), it compares the screen with its last snapshot and posts what changed. The
// star field ends each pass with a retrace wait, so a snapshot always holds whole passes. The
// window's thread takes the newest state with the tiles changed since it last looked; a state
// it was too slow for is merged into the next one, never torn.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/machine.h"

namespace osb {

// The screen at native resolution, as palette indices of its mode.
struct ScreenFrame {
  ScreenMode mode = ScreenMode::kText80x25;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> index;  // width * height, row by row

  // The colour (0xRRGGBB) an index shows in this frame's mode: in the 2-colour mode every
  // index but 0 is white.
  uint32_t Colour(uint8_t i) const;
  bool SameShape(const ScreenFrame& other) const {
    return mode == other.mode && width == other.width && height == other.height;
  }
};

// Which tiles of a frame changed. Tiles are small, so that a star that moves a few pixels
// costs a few window pixels to repaint.
struct TileMask {
  static constexpr int kTileWidth = 16;
  static constexpr int kTileHeight = 2;
  bool all = true;  // everything, whatever the tiles say
  int columns = 0;
  int rows = 0;
  std::vector<uint8_t> tiles;  // rows * columns, 1 where changed
  std::vector<uint8_t> bands;  // rows, 1 where any tile of the band changed

  void Reset(int width, int height);  // nothing changed, for a frame of that size
  void Mark(int band, int column) {
    tiles[static_cast<size_t>(band) * columns + column] = 1;
    bands[band] = 1;
  }
  bool BandChanged(int band) const { return all || bands[band]; }
  void Merge(const TileMask& other);
};

// The screen as the monitor shows it at emulated time `now_us` (text cursor included).
void TakeSnapshot(const Display& display, int64_t now_us, ScreenFrame& frame);

class ScreenFeed {
 public:
  // `wake` runs on the show thread when a new state is posted and the previous one was taken:
  // it tells the window's thread to look.
  explicit ScreenFeed(std::function<void()> wake) : wake_(std::move(wake)) {}

  // Hooks the feed to the machine's retrace; call before the show starts.
  void Attach(Machine& machine);

  // Window's thread: brings `frame` up to the newest state and says which tiles changed since
  // the last call (all of them on the first). False if nothing came since the last call.
  bool Take(ScreenFrame& frame, TileMask& changed);

 private:
  void OnRetrace(const Machine& machine);
  // Brings current_ up to the display; false if nothing changed.
  bool Update(const Display& display, int64_t now_us);

  std::function<void()> wake_;

  // Show thread only.
  uint64_t seen_generation_ = ~uint64_t{0};  // the display's generation last posted
  bool cursor_lit_ = false;
  ScreenFrame current_;  // the screen as last posted
  ScreenFrame scratch_;  // a fresh snapshot, when the display lends no pixels
  TileMask changes_;     // current_ against the previous post

  std::mutex mutex_;
  // Guarded by mutex_:
  ScreenFrame posted_;
  TileMask posted_changes_;  // everything changed since the window's thread last took
  bool fresh_ = false;
};

}  // namespace osb
