// The emulated screen, handed from the show thread to the window's thread at the display's
// refresh.
//
// At the start of each vertical retrace the feed brings its posted copy of the picture up to
// date (a PictureCopy, picture_tracker.h: only the cells the display marks as changed are
// drawn, no frame is compared whole) and keeps the rectangles of the pixels that really
// differ. The work is done there, on the show thread, where the pixels were just drawn. The
// star field waits for the retrace once a pass, so a post holds whole passes.
//
// The window's thread takes the newest picture with the rectangles of pixels changed since it
// last took one, and is woken only when there is something to take; a picture it was too
// slow for is merged into the next, never torn.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "platform/display.h"
#include "platform/machine.h"
#include "platform/picture_tracker.h"

namespace osb {

// The screen at native resolution, as palette indices of its mode.
struct ScreenFrame {
  ScreenMode mode = ScreenMode::kText80x25;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> index;  // width * height, row by row

  std::span<const uint32_t> palette() const { return PaletteFor(mode); }
};

// What changed in a frame since the window's thread last took one: everything, or the pixels
// in `rects` (they may overlap).
struct FrameChanges {
  bool all = true;
  std::vector<PixelRect> rects;
};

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

  // Window's thread: brings `frame` up to the newest picture and says which pixels changed
  // since the last call (all of them on the first). False if nothing came since the last call.
  bool Take(ScreenFrame& frame, FrameChanges& changed);

  // More rectangles than this waiting for the window's thread: it takes the whole picture.
  static constexpr size_t kMostRects = 1024;

 private:
  std::function<void()> wake_;

  std::mutex mutex_;
  // Guarded by mutex_:
  PictureCopy posted_;
  bool pending_all_ = false;              // since the window's thread last took: everything...
  std::vector<PixelRect> pending_rects_;  // ...or these
  bool fresh_ = false;
};

}  // namespace osb
