#include "host/door/time_limit.h"

namespace osb {
namespace {

void EndShowNow(Machine& m) {
  const Keyboard& keys = m.keyboard();
  if (keys.trap_state() == EscTrapState::kOff) {
    if (keys.pending() == 0) {
      m.ScheduleKey(m.Now(), KeyPress(PcKey::kSpace));
      m.ScheduleKey(m.Now(), KeyRelease(PcKey::kSpace));
    }
  } else if (keys.trap_state() == EscTrapState::kArmed && !keys.trap_pending() &&
             m.display().mode() == ScreenMode::kVga640x480x2) {
    m.ScheduleKey(m.Now(), EscKey());
    m.ScheduleKey(m.Now(), KeyRelease(PcKey::kEsc));
  }
  m.At(m.Now() + kTimeLimitRecheckUs, [&m] { EndShowNow(m); });
}

}  // namespace

void EndShowAt(Machine& machine, int64_t at_us) {
  machine.At(at_us, [&machine] { EndShowNow(machine); });
}

}  // namespace osb
