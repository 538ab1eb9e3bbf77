/*
 * Counts screen-changing services as the machine reports them, and compares the count at each
 * frame with the one kept from the frame before.
 */
#include "host/capture/repeat_detector.h"

namespace osb {

RepeatDetector::RepeatDetector(Machine& machine) : machine_(machine) {
  machine.OnService([this](Service s) {
    last_service_changes_ = ChangesScreen(s);
    if (last_service_changes_) ++changes_;
  });
}

bool RepeatDetector::ChangesScreen(Service s) {
  switch (s) {
    case Service::kSetMode:
    case Service::kClearScreen:
    case Service::kSetCursor:
    case Service::kPrintLine:
    case Service::kPlotPixel:
      return true;
    default:
      return false;
  }
}

bool RepeatDetector::TakeFrame(int64_t at_us) {
  const bool text = !machine_.display().info().graphics;
  const bool lit = Display::CursorLit(at_us);
  // Equal counts are not enough: a change counted at the last frame's own check point shows only
  // now, so the pending flag rules out a repeat.
  const bool repeat = taken_ && changes_ == changes_at_frame_ && !pending_at_frame_ &&
                      (!text || lit == lit_at_frame_);
  taken_ = true;
  changes_at_frame_ = changes_;
  pending_at_frame_ = last_service_changes_;
  lit_at_frame_ = lit;
  return repeat;
}

}  // namespace osb
