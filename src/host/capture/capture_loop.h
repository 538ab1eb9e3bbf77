// The capture's loop: the show on a machine in emulated time, the screen handed out as frame k
// at FrameTime(k) with the chip's sound rendered up to there, the key script booked (its stars+
// keys once the star field's screen is up), the chip's writes logged for the VGM file, the run
// stopped at its limit and the final screen held. Where the frames and the sound go is the
// caller's: the capture's files, or a test's.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "host/capture/key_script.h"
#include "host/capture/vgm_writer.h"
#include "host/run/show_phase.h"
#include "platform/frame_clock.h"
#include "platform/machine.h"

namespace osb {

// What the loop books on the machine: the keys, and how long the run and its final screen last.
struct CaptureLoopPlan {
  int64_t limit_us = 0;
  int64_t hold_us = 0;
  std::vector<ScriptedKey> keys;       // from power-on
  std::vector<ScriptedKey> star_keys;  // from the star field's screen
};

// Where the loop hands the run. All on the show thread.
struct CaptureSinks {
  // Frame k, the display as it stands at `at_us`; empty when no frame is wanted.
  std::function<void(int k, const Display& display, int64_t at_us)> frame;
  // Each chip write, in time order; then: everything before `until_us` may be rendered.
  std::function<void(const OplRegisterWrite& w)> write;
  std::function<void(int64_t until_us)> sound_until;
  // A sink that failed ends the run at the next frame; empty: none can.
  std::function<bool()> failed;
};

class CaptureLoop {
 public:
  CaptureLoop(CaptureLoopPlan plan, Machine& m, CaptureSinks sinks)
      : plan_(std::move(plan)), m_(m), sinks_(std::move(sinks)) {}

  // Books the chip's log, the keys, the first frame and the limit on the machine, before its
  // show starts.
  void Start();

  // The show has ended at `show_end_us`: its final screen stays for the hold (at least one
  // frame), and the render ends with the last frame. Returns the render's end.
  int64_t HoldFinalScreen(int64_t show_end_us);
  // Stopped early: the render ends with the frames taken.
  int64_t EndWithFramesTaken() const { return std::min(FrameTime(frames_taken_), plan_.limit_us); }

  int64_t frames_taken() const { return frames_taken_; }
  bool failed() const { return sinks_.failed && sinks_.failed(); }
  const VgmLog& vgm() const { return vgm_; }
  // What the show says of its phase as it runs (when the star field's keys start): hand it to
  // the show.
  ShowProgress& show() { return show_; }
  // How far the run has got, for a progress line. Any thread.
  int64_t reached_us() const { return reached_us_.load(std::memory_order_relaxed); }

 private:
  // The screen as frame k, then the next one booked on emulated time.
  void Grab(int64_t k);
  void Take(int64_t k);

  const CaptureLoopPlan plan_;
  Machine& m_;
  const CaptureSinks sinks_;
  VgmLog vgm_;
  int64_t frames_taken_ = 0;
  ShowProgress show_;
  bool stars_seen_ = false;
  std::atomic<int64_t> reached_us_{0};
};

}  // namespace osb
