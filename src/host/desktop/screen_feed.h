// The emulated screen, handed from the show thread to the window's thread at the display's
// refresh.
//
// At the start of each vertical retrace the feed asks the display for the picture's identity;
// when it differs from the one last posted, it brings its posted copy up to date, redrawing
// only the cells the display marks as changed, and wakes the window's thread. No frame is
// compared. The star field waits for the retrace once a pass, so a post holds whole passes. The
// window's thread takes the newest picture with the cells changed since it last took one; a picture
// it was too slow for is merged into the next, never torn.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "platform/display.h"
#include "platform/machine.h"

namespace osb {

// The screen at native resolution, as palette indices of its mode.
struct ScreenFrame {
  ScreenMode mode = ScreenMode::kText80x25;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> index;  // width * height, row by row

  std::span<const uint32_t> palette() const { return PaletteFor(mode); }
  bool SameShape(const ScreenFrame& other) const {
    return mode == other.mode && width == other.width && height == other.height;
  }
};

// Adds the cells `more` marks to `into` (both of pictures of one display).
void MergeDamage(Damage& into, const Damage& more);

class ScreenFeed {
 public:
  // `wake` runs on the show thread when a picture is posted and the previous one was taken:
  // it tells the window's thread to look.
  explicit ScreenFeed(std::function<void()> wake) : wake_(std::move(wake)) {}

  // Hooks the feed to the machine's retrace; call before the show starts.
  void Attach(Machine& machine);
  // Posts the display's picture at `now_us` if it is not the one last posted. The retrace
  // hook's work; also for the window's thread once the show thread has ended.
  void Post(const Display& display, int64_t now_us);

  // Window's thread: brings `frame` up to the newest picture and says which cells changed
  // since the last call (all of them on the first). False if nothing came since the last call.
  bool Take(ScreenFrame& frame, Damage& changed);

 private:
  std::function<void()> wake_;

  std::mutex mutex_;
  // Guarded by mutex_:
  PictureId posted_id_;
  ScreenFrame posted_;
  Damage posted_changes_;  // everything changed since the window's thread last took
  Damage changes_;         // scratch: the display's marks against posted_id_
  bool fresh_ = false;
};

}  // namespace osb
