// Spots frames that cannot differ from the frame before, without looking at a pixel: it counts
// the services that change what the screen shows, as the show calls them.
//
// Service observers run at a check point before the service acts, and frames are taken at
// check points too; so a change seen at the very check point of a frame shows only from the
// next frame on. In text mode the blinking cursor also counts as a change.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace osb {

class RepeatDetector {
 public:
  // Observes `machine`'s services from now on.
  explicit RepeatDetector(Machine& machine);
  RepeatDetector(const RepeatDetector&) = delete;
  RepeatDetector& operator=(const RepeatDetector&) = delete;

  // A frame is being taken now, as the screen looks at emulated time `at_us`. True when it is
  // certainly the same picture as the frame taken before it (false for the first frame).
  bool TakeFrame(int64_t at_us);

  // Whether a service changes the screen. The cursor shows in text mode only, but moving it is
  // counted in every mode.
  static bool ChangesScreen(Service s);

 private:
  const Machine& machine_;
  uint64_t changes_ = 0;
  bool last_service_changes_ = false;
  bool taken_ = false;
  uint64_t changes_at_frame_ = 0;
  bool pending_at_frame_ = false;  // the service of the last frame's check point changes it
  bool lit_at_frame_ = false;
};

}  // namespace osb
