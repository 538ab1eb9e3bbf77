// The caller's time on the board running out: the show is taken to its closing credits as a
// caller's keys would take it, and the credits play to their end.
//
//   the tune (scenes 1 and 2)        a space bar press, which ends the tune
//   layout 3, the logo and stars     Esc, which the trap takes straight to the credits
//   the credits                      nothing: an Esc now would only start them again
// (the show's phase as host/run/show_phase.h tells it)
//
// Looked at again every kTimeLimitRecheckUs until the show ends, so a key the show has not
// taken yet is not repeated and a scene change in between is caught.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/machine.h"

namespace osb {

inline constexpr int64_t kTimeLimitRecheckUs = 250'000;

// Once emulated time reaches `at_us`, ends the show on `machine` as above. Before its show
// starts, or on the show thread.
void EndShowAt(Machine& machine, int64_t at_us);

// A caller's time, as a door books it on its machine and asks afterwards whether it ran out.
class TimeLimit {
 public:
  explicit TimeLimit(int64_t at_us) : at_us_(at_us) {}
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

  // Books the limit; before the machine's show starts. The limit outlives the show.
  void Arm(Machine& machine);
  // Whether the show's time ran out; any thread.
  bool reached() const { return reached_.load(); }

 private:
  int64_t at_us_;
  std::atomic<bool> reached_{false};
};

}  // namespace osb
