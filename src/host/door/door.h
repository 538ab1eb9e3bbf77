// The show as a bulletin board's door, or as a telnet service of its own.
//
// `osb-advert --door PATH` reads the DOOR32.SYS drop file at PATH (door32.h) and runs the
// terminal host on the caller's connection:
//
//   connection type 0 (local)    standard input and output: a terminal, pipes or a connected
//                                stream socket
//   connection type 2 (telnet)   the inherited descriptor of line 2, both ways, which must be
//                                a connected stream socket, through the telnet layer
//                                (telnet.h); character mode asked for first
//   connection type 1 (serial)   refused
//
//   emulation 0 (ASCII)          one plain line: the show needs an ANSI terminal; exit 0
//   emulation 1 and above        CP437 and ANSI.SYS escapes, 16 colours, an 80x25 screen;
//                                the VGA screens' 30 rows are cut to their top 25, which hold
//                                everything the show draws there. A telnet client that tells
//                                its window (NAWS) gets the screens centred in a larger one
//                                (the VGA ones whole), cut to a smaller one
//
// `osb-advert --telnet` is the same as a drop file of type 2 on standard input, which is one
// accepted TCP connection as inetd (nowait) and systemd (Accept=yes) hand it over, with
// `minutes` (kDefaultMinutes unless given) as the caller's time. The process is that socket's
// only holder, so when the show is done it shuts the socket for writing (what was sent goes
// out, then the end of file) and reads and drops what the caller still sends until the caller
// closes, for at most a couple of seconds: a socket closed on unread input (a caller typing
// during the credits) is reset, and the final screen still on its way would be lost. A door's
// socket is the board's, which keeps it: the door leaves it open.
//
// The caller's minutes (line 9, at most `minutes`, kDefaultMinutes unless given: a caller with
// 42 minutes left on the board gets no 42 minutes of stars) run on the wall clock from the
// start, to the microsecond (fractions of a minute are kept); when they are gone the show goes
// to its closing credits as a key would. A baud rate
// below 115,200 (line 3, or `baud` when given) paces the output (line_pacer.h). A caller
// hanging up (end of input, a broken connection, SIGHUP, or gone before the show starts, as a
// port scan is) ends the door at once with exit 0, as boards expect of a door that did its job.
// A stop by signal (SIGTERM, SIGINT, SIGUSR1, ...: kStopSignals) ends it with 128 + the
// signal's number; a signal that comes before the show, or after it, waits for the call's line.
//
// A drop file that is missing or malformed, a connection that is not what its type says, or a
// connection type the door does not serve: one line on standard error, exit 2, nothing sent to
// the caller. Every call, refused ones too, ends with its line in the call log (call_log.h).
// When standard error is the caller's own connection (inetd hands the socket over as all
// three), nothing is said there: the caller would read it.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "host/run/run_observer.h"
#include "host/terminal/pixel_probe.h"
#include "platform/machine.h"

namespace osb {

inline constexpr int kDoorUsageExit = 2;
// The fastest line a baud rate may name, in bits a second.
inline constexpr int64_t kMaxBaud = 1'000'000'000;
// The caller's time unless `minutes` is given, a door's at most.
inline constexpr int64_t kDefaultMinutes = 5;
inline constexpr int64_t kMaxMinutes = 1440;

struct DoorOptions {
  std::string drop_file;          // --door PATH
  bool telnet = false;            // --telnet: standard input is the caller's socket
  std::optional<int64_t> baud;    // overrides the drop file's line 3 (0: not paced)
  std::optional<double> minutes;  // the telnet caller's time; a door caller's at most
  std::string log_file;           // also append the call's line here
  // The show's own pixels for a caller whose terminal draws them (terminal.h); nullopt: cells,
  // as a modem line can carry.
  std::optional<PixelChoice> pixels;
  // Real time for callers; emulated time (as fast as it goes, the caller's minutes on it) for
  // tests, which watch the run through the observer (its `err` for the door's own lines).
  Pacing pacing = Pacing::kRealTime;
  RunObserver observer;
};

// The line an ASCII caller gets, CR LF included.
extern const char kNeedsAnsiLine[];

int RunDoor(const DoorOptions& options);

}  // namespace osb
