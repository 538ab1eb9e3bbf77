// How a run of the show ended, and what every host makes of that: the exit code, the words of
// its summary, and the message for standard error. One mapping, so that every host reports the
// same ending the same way. Host policy: the show itself only returns or throws.
//
//   ending                                    exit code   standard error
//   the show ended (the closing credits)      its own, 0  nothing
//   quit by the host (window closed, limit)   0           nothing
//   interrupted by signal N                   128 + N     nothing (the host's summary says so)
//   "Illegal function call"                   5           "Illegal function call"
//   stalled: a wait that nothing can end      1           "osb-advert: the show stalled ..."
//   failed (anything else thrown)             1           "osb-advert: " and what failed
#pragma once

#include <cstdint>
#include <string>

#include "host/run/show_phase.h"
#include "platform/machine.h"

namespace osb {

struct ShowOutcome {
  enum class Kind { kEnded, kQuit, kInterrupted, kIllegalFunctionCall, kStalled, kFailed };
  Kind kind = Kind::kQuit;
  int show_exit_code = 0;  // kEnded: what the show returned
  int signal = 0;          // kInterrupted: the signal number
  int64_t at_us = 0;       // the emulated time it ended at
  std::string message;     // kFailed: what went wrong
};

// Runs the show on `machine` to its end and says how it ended; never throws. A quit asked for
// by the host comes back as kQuit: a host that quit because of a signal makes it Interrupted().
// The show says in `progress` which phase it is in as it goes.
ShowOutcome RunShowFlow(Machine& machine, ShowProgress& progress);
ShowOutcome RunShowFlow(Machine& machine);

// The same outcome, as ended by signal `signal` (the host asked the machine to quit for it).
ShowOutcome Interrupted(ShowOutcome outcome, int signal);

// The process exit code for the outcome.
int ExitCode(const ShowOutcome& outcome);

// A clause for the host's summary, in lower case, with the emulated time it happened at:
// "the show ended at 45.217 s", "interrupted by SIGINT at 12.000 s", ...
std::string DescribeOutcome(const ShowOutcome& outcome);

// The line for standard error (without its newline), or empty when the ending is not an error.
std::string OutcomeError(const ShowOutcome& outcome);

// "SIGTERM", or "signal N" for one without a name here.
std::string SignalName(int signal);

// "12.345 s": emulated times as every summary states them.
std::string SecondsText(int64_t us);

}  // namespace osb
