// The caller's time on the board running out: the show is taken to its closing credits as a
// caller's keys would take it (the keys out of the show's phase, host/run/show_phase.h), and the
// credits play to their end.
//
// Looked at again every kTimeLimitRecheckUs until the show ends, so a key the show has not
// taken yet is not repeated and a scene change in between is caught.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/run/show_phase.h"
#include "platform/machine.h"

namespace osb {

inline constexpr int64_t kTimeLimitRecheckUs = 250'000;

// Once emulated time reaches `at_us`, ends the show on `machine`, whose phase `show` follows,
// as above. Before its show starts, or on the show thread; `show` outlives the run.
void EndShowAt(Machine& machine, const ShowProgress& show, int64_t at_us);

// A caller's time, as a door books it on its machine and asks afterwards whether it ran out.
class TimeLimit {
 public:
  explicit TimeLimit(int64_t at_us) : at_us_(at_us) {}
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

  // Books the limit; before the machine's show starts, whose phase `show` follows. The limit
  // and `show` outlive the run.
  void Arm(Machine& machine, const ShowProgress& show);
  // Whether the show's time ran out; any thread.
  bool reached() const { return reached_.load(); }

 private:
  int64_t at_us_;
  std::atomic<bool> reached_{false};
};

}  // namespace osb
