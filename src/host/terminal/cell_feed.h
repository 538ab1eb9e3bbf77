// The emulated screen as terminal cells, handed from the show thread to the terminal's.
//
// At the start of each vertical retrace, when the picture changed since the last one, the
// feed brings its cell grid up to date (only the cells the picture tracker marks as changed
// are looked at again) and calls `ready`. The star field waits for the retrace just before a
// pass's last frame, when the panel and the pass's other stars are drawn afresh, so the grid
// always holds whole passes. The terminal's thread takes the newest grid; grids it was too slow
// for are simply replaced, never queued.
#pragma once

#include <functional>
#include <mutex>

#include "host/terminal/cell_look.h"
#include "platform/machine.h"
#include "platform/picture_tracker.h"

namespace osb {

class CellFeed {
 public:
  // Watches `machine` (before its show starts); `ready` runs on the show thread when a new
  // grid is there.
  void Attach(Machine& machine, std::function<void()> ready = nullptr);

  // Hands the newest grid to `out` if it changed since the last Take; false otherwise.
  bool Take(CellGrid& out);

 private:
  // Brings the grid up to date with the display now: at each retrace, on the show thread.
  void Update(const Machine& machine);

  std::function<void()> ready_;
  PictureTracker tracker_;  // show thread only
  CellGrid building_;       // show thread only

  std::mutex mutex_;
  CellGrid latest_;  // guarded by mutex_
  bool fresh_ = false;
};

}  // namespace osb
