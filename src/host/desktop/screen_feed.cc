#include "host/desktop/screen_feed.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace osb {

namespace {

// Back from RGBA to the palette index: the picture only ever holds palette colours.
void IndexFromRgba(const std::vector<uint8_t>& rgba, std::vector<uint8_t>& index) {
  index.resize(rgba.size() / 4);
  uint32_t last_rgb = 0;
  uint8_t last_index = 0;
  for (size_t i = 0; i < index.size(); ++i) {
    const uint8_t* p = &rgba[i * 4];
    const uint32_t rgb = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    if (rgb != last_rgb) {
      const auto it = std::find(kPalette.begin(), kPalette.end(), rgb);
      last_rgb = rgb;
      last_index = it == kPalette.end() ? 15 : static_cast<uint8_t>(it - kPalette.begin());
    }
    index[i] = last_index;
  }
}

void CopyBands(const ScreenFrame& from, const TileMask& bands, ScreenFrame& to) {
  for (int band = 0; band < bands.rows; ++band) {
    if (!bands.BandChanged(band)) continue;
    const int y0 = band * TileMask::kTileHeight;
    const int y1 = std::min(from.height, y0 + TileMask::kTileHeight);
    const size_t at = static_cast<size_t>(y0) * from.width;
    std::memcpy(&to.index[at], &from.index[at], static_cast<size_t>(y1 - y0) * from.width);
  }
}

}  // namespace

uint32_t ScreenFrame::Colour(uint8_t i) const {
  if (InfoFor(mode).colours == 2) return i ? 0xFFFFFF : 0x000000;
  return kPalette[i & 15];
}

void TileMask::Reset(int width, int height) {
  all = false;
  columns = (width + kTileWidth - 1) / kTileWidth;
  rows = (height + kTileHeight - 1) / kTileHeight;
  tiles.assign(static_cast<size_t>(columns) * rows, 0);
  bands.assign(rows, 0);
}

void TileMask::Merge(const TileMask& other) {
  if (other.all || other.columns != columns || other.rows != rows) {
    all = true;
    return;
  }
  for (int band = 0; band < rows; ++band) {
    if (!other.bands[band]) continue;
    bands[band] = 1;
    const size_t at = static_cast<size_t>(band) * columns;
    for (int t = 0; t < columns; ++t) tiles[at + t] |= other.tiles[at + t];
  }
}

void TakeSnapshot(const Display& display, int64_t now_us, ScreenFrame& frame) {
  frame.mode = display.mode();
  frame.width = display.width();
  frame.height = display.height();
  // Graphics modes lend their framebuffer; text mode is rendered and read back.
  if (display.info().graphics) {
    frame.index.assign(display.pixels().begin(), display.pixels().end());
    return;
  }
  thread_local std::vector<uint8_t> rgba;
  display.RenderRgba(rgba, now_us);
  IndexFromRgba(rgba, frame.index);
}

void ScreenFeed::Attach(Machine& machine) {
  machine.OnRetrace([this, &machine] { OnRetrace(machine); });
}

bool ScreenFeed::Update(const Display& display, int64_t now_us) {
  const uint8_t* source = display.info().graphics ? display.pixels().data() : nullptr;
  if (!source) {
    TakeSnapshot(display, now_us, scratch_);
    source = scratch_.index.data();
  }
  const int w = display.width();
  const int h = display.height();
  if (current_.mode != display.mode() || current_.width != w || current_.height != h ||
      current_.index.empty()) {
    current_.mode = display.mode();
    current_.width = w;
    current_.height = h;
    current_.index.assign(source, source + static_cast<size_t>(w) * h);
    changes_.Reset(w, h);
    changes_.all = true;
    return true;
  }
  changes_.Reset(w, h);
  bool any = false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* now = source + static_cast<size_t>(y) * w;
    uint8_t* was = &current_.index[static_cast<size_t>(y) * w];
    if (std::memcmp(now, was, w) == 0) continue;
    const int band = y / TileMask::kTileHeight;
    for (int t = 0; t < changes_.columns; ++t) {
      const int x0 = t * TileMask::kTileWidth;
      const int n = std::min(TileMask::kTileWidth, w - x0);
      if (std::memcmp(now + x0, was + x0, n) != 0) changes_.Mark(band, t);
    }
    std::memcpy(was, now, w);
    any = true;
  }
  return any;
}

void ScreenFeed::OnRetrace(const Machine& machine) {
  const Display& display = machine.display();
  const bool lit = !display.info().graphics && Display::CursorLit(machine.Now());
  if (display.generation() == seen_generation_ && lit == cursor_lit_) return;
  seen_generation_ = display.generation();
  cursor_lit_ = lit;
  const bool changed = Update(display, machine.Now());
  if (!changed) return;
  bool wake;
  {
    std::lock_guard lock(mutex_);
    if (changes_.all || !posted_.SameShape(current_) || posted_.index.empty()) {
      posted_ = current_;
      posted_changes_.Reset(current_.width, current_.height);
      posted_changes_.all = true;
    } else {
      CopyBands(current_, changes_, posted_);
      posted_changes_.Merge(changes_);
    }
    wake = !fresh_;
    fresh_ = true;
  }
  if (wake) wake_();
}

bool ScreenFeed::Take(ScreenFrame& frame, TileMask& changed) {
  std::lock_guard lock(mutex_);
  if (!fresh_) return false;
  changed = posted_changes_;
  if (changed.all || !frame.SameShape(posted_) || frame.index.size() != posted_.index.size()) {
    frame = posted_;
    changed.all = true;
  } else {
    CopyBands(posted_, changed, frame);
  }
  posted_changes_.Reset(posted_.width, posted_.height);
  fresh_ = false;
  return true;
}

}  // namespace osb
