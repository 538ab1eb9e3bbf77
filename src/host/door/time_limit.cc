/*
 * Books machine events that read the show's current phase, schedule the keys leading out of it,
 * and book themselves again so that each pass acts on the phase found then.
 */
#include "host/door/time_limit.h"

namespace osb {
namespace {

void EndShowNow(Machine& m, const ShowProgress& show) {
  const Keyboard& keys = m.keyboard();
  const ShowPhase phase = show.phase();
  // A key sent before and not yet taken is not sent again.
  const bool waiting = phase == ShowPhase::kTune
                           ? keys.pending() != 0
                           : keys.trap_state() != EscTrapState::kArmed || keys.trap_pending();
  if (!waiting) {
    for (const KeyEvent& key : KeysOutOf(phase)) m.ScheduleKey(m.Now(), key);
  }
  // Booked whether or not keys went out; the callback holds both references, so neither object may
  // go while it is pending.
  m.At(m.Now() + kTimeLimitRecheckUs, [&m, &show] { EndShowNow(m, show); });
}

}  // namespace

void EndShowAt(Machine& machine, const ShowProgress& show, int64_t at_us) {
  machine.At(at_us, [&machine, &show] { EndShowNow(machine, show); });
}

void TimeLimit::Arm(Machine& machine, const ShowProgress& show) {
  machine.At(at_us_, [this] { reached_.store(true); });
  EndShowAt(machine, show, at_us_);
}

}  // namespace osb
