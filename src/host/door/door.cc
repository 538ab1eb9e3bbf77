#include "host/door/door.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

#include "host/door/caller_line.h"
#include "host/door/door32.h"
#include "host/door/time_limit.h"
#include "host/run/nonblocking_output.h"
#include "host/terminal/terminal.h"
#include "platform/machine.h"

namespace osb {

const char kNeedsAnsiLine[] =
    "OSB Advert needs an ANSI terminal: turn ANSI on and open the door again.\r\n";

namespace {

constexpr auto kPlainLineWait = std::chrono::milliseconds(1500);

}  // namespace

int RunDoor(const DoorOptions& options) {
  std::ostream& err = options.err ? *options.err : std::cerr;
  auto refuse = [&](const std::string& why) {
    err << "osb-advert: " << why << "\n";
    return kDoorUsageExit;
  };

  DropFile drop;
  std::string error;
  if (!ReadDropFile(options.drop_file, drop, error)) return refuse(error);

  int in_fd = STDIN_FILENO, out_fd = STDOUT_FILENO;
  switch (drop.connection) {
    case DoorConnection::kLocal:
      break;
    case DoorConnection::kTelnet:
      if (fcntl(drop.handle, F_GETFD) < 0) {
        return refuse(options.drop_file + ": line 2 names descriptor " +
                      std::to_string(drop.handle) + ", which is not open");
      }
      in_fd = out_fd = drop.handle;
      break;
    case DoorConnection::kSerial:
      return refuse(options.drop_file +
                    ": line 1 asks for a serial connection (1), which this door does not serve; "
                    "it serves local (0) and telnet (2) connections");
  }

  if (drop.emulation == DoorEmulation::kAscii) {
    // A connection that does not read gets kPlainLineWait to take it.
    WriteWhole(out_fd, kNeedsAnsiLine, kPlainLineWait);
    return 0;
  }

  const bool telnet = drop.connection == DoorConnection::kTelnet;
  CallerLine line(in_fd, out_fd, /*use_termios=*/!telnet, telnet, options.baud.value_or(drop.baud));
  TerminalOptions terminal;
  terminal.opl =
      OplSynth::kNone;  // the caller is far away: nothing to play on the board's speakers
  terminal.connection = &line;
  terminal.charset = Charset::kCp437;
  terminal.colours = ColourDepth::k16;
  terminal.size = TerminalSize{25, 80};
  terminal.err = options.err;
  // Real-time pacing keeps emulated time on the wall clock from the start: the caller's
  // minutes are counted on it. None left is no time at all: straight to the credits.
  const int64_t limit_us = drop.minutes_left * 60 * kMicrosPerSecond;
  terminal.pacing = options.pacing;
  terminal.on_machine = [limit_us, &options](Machine& machine) {
    EndShowAt(machine, limit_us);
    if (options.on_machine) options.on_machine(machine);
  };
  return RunTerminal(terminal);
}

}  // namespace osb
