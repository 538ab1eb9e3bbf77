/*
 * Runs the capture as a chain of callbacks on the machine's emulated clock: each grab hands over a
 * frame, then releases the sound up to it and books its successor. Start() sets the chain going.
 * HoldFinalScreen() continues from frames_taken_ in a plain loop.
 */
#include "host/capture/capture_loop.h"

#include <algorithm>

namespace osb {

void CaptureLoop::Start() {
  m_.SubscribeOpl([this](const OplRegisterWrite& w) {
    sinks_.write(w);
    vgm_.Add(w);
  });
  for (const ScriptedKey& k : plan_.keys) m_.ScheduleKey(k.at_us, k.event);
  m_.At(0, [this] { Grab(0); });
  m_.At(plan_.limit_us, [this] { m_.RequestQuit(); });
}

int64_t CaptureLoop::HoldFinalScreen(int64_t show_end_us) {
  const int64_t until = std::min(show_end_us + plan_.hold_us, plan_.limit_us);
  int64_t k = frames_taken_;
  // The test comes last so that a zero hold still yields one frame, unless the limit is already
  // reached.
  do {
    if (FrameTime(k) >= plan_.limit_us) return plan_.limit_us;
    Take(k);
    sinks_.sound_until(FrameTime(k));
    ++k;
  } while (FrameTime(k) < until && !failed());
  return std::min(FrameTime(k), plan_.limit_us);
}

void CaptureLoop::Grab(int64_t k) {
  Take(k);
  sinks_.sound_until(FrameTime(k));
  if (failed()) {
    m_.RequestQuit();
    return;
  }
  // Booked once, relative to the first frame that sees this phase.
  if (!stars_seen_ && show_.phase() == ShowPhase::kLogoAndStars) {
    stars_seen_ = true;
    for (const ScriptedKey& key : plan_.star_keys) {
      m_.ScheduleKey(FrameTime(k) + key.at_us, key.event);
    }
  }
  if (FrameTime(k + 1) < plan_.limit_us) m_.At(FrameTime(k + 1), [this, k] { Grab(k + 1); });
}

void CaptureLoop::Take(int64_t k) {
  const int64_t t = FrameTime(k);
  if (sinks_.frame) sinks_.frame(static_cast<int>(k), m_.display(), t);
  frames_taken_ = k + 1;
  reached_us_.store(t, std::memory_order_relaxed);
}

}  // namespace osb
