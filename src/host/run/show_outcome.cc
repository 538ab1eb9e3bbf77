/*
 * Turns one run of the show into a ShowOutcome and derives the exit code and wording from it.
 * RunShowFlow() maps a normal return or whatever was thrown to a kind, then stamps the emulated
 * time. A host may pass the result through Interrupted() before handing it to ExitCode(),
 * DescribeOutcome() and OutcomeError(), which only read it.
 */
#include "host/run/show_outcome.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "show/show_flow.h"

namespace osb {

ShowOutcome RunShowFlow(Machine& machine, ShowProgress& progress) {
  ShowOutcome o;
  // The first matching handler wins, so the specific types stand before std::exception; one
  // derived from it would otherwise be reported as kFailed.
  try {
    o.show_exit_code = ShowFlow(machine, progress);
    o.kind = ShowOutcome::Kind::kEnded;
  } catch (const ShowStalled&) {
    o.kind = ShowOutcome::Kind::kStalled;
  } catch (const QuitRequested&) {
    o.kind = ShowOutcome::Kind::kQuit;
  } catch (const IllegalFunctionCall&) {
    o.kind = ShowOutcome::Kind::kIllegalFunctionCall;
  } catch (const std::exception& e) {
    o.kind = ShowOutcome::Kind::kFailed;
    o.message = e.what();
  } catch (...) {
    o.kind = ShowOutcome::Kind::kFailed;
    o.message = "the show stopped unexpectedly";
  }
  // Read after the try block, so a thrown ending gets its time just as a normal one does.
  o.at_us = machine.Now();
  return o;
}

ShowOutcome RunShowFlow(Machine& machine) {
  ShowProgress progress;
  return RunShowFlow(machine, progress);
}

// Works on its own copy and keeps at_us, so the time is still when the show stopped.
ShowOutcome Interrupted(ShowOutcome outcome, int signal) {
  outcome.kind = ShowOutcome::Kind::kInterrupted;
  outcome.signal = signal;
  return outcome;
}

int ExitCode(const ShowOutcome& o) {
  switch (o.kind) {
    case ShowOutcome::Kind::kEnded:
      return o.show_exit_code;
    case ShowOutcome::Kind::kQuit:
      return 0;
    case ShowOutcome::Kind::kInterrupted:
      // SIGINT, number 2, gives 130.
      return 128 + o.signal;
    case ShowOutcome::Kind::kIllegalFunctionCall:
      return IllegalFunctionCall::kExitCode;
    case ShowOutcome::Kind::kStalled:
    case ShowOutcome::Kind::kFailed:
      return 1;
  }
  // Reached only by a value outside the enum; with no default above, compilers can warn about a
  // kind left unhandled.
  return 1;
}

std::string SecondsText(int64_t us) {
  char text[32];
  // The cast keeps the fraction: 45217000 becomes "45.217 s". Even the largest int64_t needs about
  // 20 characters, so the buffer suffices.
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(us) / kMicrosPerSecond);
  return text;
}

std::string SignalName(int signal) {
#ifdef __GLIBC__
  // Gives the name without its "SIG" prefix, such as "INT", or null for an unknown number, which
  // then reads "signal N".
  const char* abbrev = sigabbrev_np(signal);
#else
  // The signals a host quits for; other libcs have no table of their names.
  const char* abbrev = signal == SIGINT    ? "INT"
                       : signal == SIGTERM ? "TERM"
                       : signal == SIGHUP  ? "HUP"
                       : signal == SIGQUIT ? "QUIT"
                                           : nullptr;
#endif
  return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

std::string DescribeOutcome(const ShowOutcome& o) {
  const std::string at = " at " + SecondsText(o.at_us);
  switch (o.kind) {
    case ShowOutcome::Kind::kEnded:
      return o.show_exit_code == 0
                 ? "the show ended" + at
                 : "the show ended" + at + " with exit code " + std::to_string(o.show_exit_code);
    case ShowOutcome::Kind::kQuit:
      return "stopped" + at + " with the show still running";
    case ShowOutcome::Kind::kInterrupted:
      return "interrupted by " + SignalName(o.signal) + at;
    case ShowOutcome::Kind::kIllegalFunctionCall:
      return "the show stopped" + at + " with \"" + IllegalFunctionCall().what() + "\"";
    case ShowOutcome::Kind::kStalled:
      return "the show stalled" + at + ", waiting for something that can never come";
    case ShowOutcome::Kind::kFailed:
      return "the run failed" + at + ": " + o.message;
  }
  return {};
}

std::string OutcomeError(const ShowOutcome& o) {
  switch (o.kind) {
    case ShowOutcome::Kind::kIllegalFunctionCall:
      // As the period runtime printed it.
      return IllegalFunctionCall().what();
    case ShowOutcome::Kind::kStalled:
    case ShowOutcome::Kind::kFailed:
      return "osb-advert: " + DescribeOutcome(o);
    default:
      return {};
  }
}

}  // namespace osb
