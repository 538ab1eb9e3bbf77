#include "host/door/time_limit.h"

#include "host/run/show_phase.h"

namespace osb {
namespace {

void EndShowNow(Machine& m) {
  const Keyboard& keys = m.keyboard();
  const ShowPhase phase = PhaseOf(m);
  if (phase == ShowPhase::kTune) {
    if (keys.pending() == 0) {
      m.ScheduleKey(m.Now(), KeyPress(PcKey::kSpace));
      m.ScheduleKey(m.Now(), KeyRelease(PcKey::kSpace));
    }
  } else if (phase == ShowPhase::kLogoAndStars && keys.trap_state() == EscTrapState::kArmed &&
             !keys.trap_pending()) {
    m.ScheduleKey(m.Now(), EscKey());
    m.ScheduleKey(m.Now(), KeyRelease(PcKey::kEsc));
  }
  m.At(m.Now() + kTimeLimitRecheckUs, [&m] { EndShowNow(m); });
}

}  // namespace

void EndShowAt(Machine& machine, int64_t at_us) {
  machine.At(at_us, [&machine] { EndShowNow(machine); });
}

void TimeLimit::Arm(Machine& machine) {
  machine.At(at_us_, [this] { reached_.store(true); });
  EndShowAt(machine, at_us_);
}

}  // namespace osb
