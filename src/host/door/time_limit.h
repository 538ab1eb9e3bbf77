// The caller's time on the board running out: the show is taken to its closing credits as a
// caller's keys would take it (the keys out of the show's phase, host/run/show_phase.h), and the
// credits play to their end.
//
// Looked at again every kTimeLimitRecheckUs until the show ends, so a key the show has not
// taken yet is not repeated and a scene change in between is caught.
#pragma once

#include <cstdint>

#include "host/run/show_phase.h"
#include "platform/machine.h"

namespace osb {

inline constexpr int64_t kTimeLimitRecheckUs = 250'000;

// Once emulated time reaches `at_us`, ends the show on `machine`, whose phase `show` follows,
// as above. Before its show starts, or on the show thread; `show` outlives the run.
void EndShowAt(Machine& machine, const ShowProgress& show, int64_t at_us);

}  // namespace osb
